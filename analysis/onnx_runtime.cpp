/*
 * Opens the ONNX Runtime shared library with dlopen and turns its versioned function table into an
 * Api of typed pointers. load_default chooses a path, load looks it up in a map guarded by
 * g_mutex, and open_library opens and binds a path that is not in the map yet. A bound Api is not
 * freed, so the raw pointers handed out stay valid until the process ends. Calls made through the
 * table report by OrtStatus, which Api::take turns into text and releases.
 */
#include "analysis/onnx_runtime.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tavix_analysis::ort {
namespace {

constexpr const char* kLibraryName = "libonnxruntime.so.1";

// Laid over memory that belongs to the library, so the order and types of the two members must
// match the C API.
struct ApiBase {
  const void* (*GetApi)(uint32_t version);
  const char* (*GetVersionString)();
};

// Positions in the OrtApi table of ONNX Runtime's C API.
enum Slot : size_t {
  // The gaps are entries that are not bound here. A number that is off by one would bind a
  // different function.
  kGetErrorMessage = 2,
  kCreateEnv = 3,
  kCreateSession = 7,
  kRun = 9,
  kCreateSessionOptions = 10,
  kSetIntraOpNumThreads = 24,
  kSessionGetInputCount = 30,
  kSessionGetOutputCount = 31,
  kSessionGetInputName = 36,
  kSessionGetOutputName = 37,
  kCreateTensorWithDataAsOrtValue = 49,
  kGetTensorMutableData = 51,
  kGetTensorElementType = 60,
  kGetDimensionsCount = 61,
  kGetDimensions = 62,
  kGetTensorShapeElementCount = 64,
  kGetTensorTypeAndShape = 65,
  kCreateCpuMemoryInfo = 69,
  kAllocatorFree = 76,
  kGetAllocatorWithDefaultOptions = 78,
  kReleaseEnv = 92,
  kReleaseStatus = 93,
  kReleaseMemoryInfo = 94,
  kReleaseSession = 95,
  kReleaseValue = 96,
  kReleaseTensorTypeAndShapeInfo = 99,
  kReleaseSessionOptions = 100,
};

using AnyFn = void (*)();

template <class F>
void bind(F& target, const AnyFn* table, Slot slot) {
  // The table's entries carry no type, and the compiler cannot tell whether slot and F belong
  // together. A new entry needs its position and its signature from the same place in the C API.
  target = reinterpret_cast<F>(table[slot]);
}

std::string loader_error() {
  // dlerror clears the message as it hands it out, so it is read once and kept in e.
  const char* e = dlerror();
  return e ? std::string(e) : std::string("unknown error");
}

tavix_core::Result<const Api*, std::string> open_library(const std::string& path) {
  // Drops an older message, so that loader_error reports on this dlopen.
  dlerror();
  // Never closed: the runtime keeps threads and globals for the process.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    return tavix_core::fail("the ONNX Runtime library " + std::string(kLibraryName) +
                            " could not be loaded (" + loader_error() + ")");
  }
  using GetApiBase = const ApiBase* (*)();
  auto get_base = reinterpret_cast<GetApiBase>(dlsym(handle, "OrtGetApiBase"));
  const ApiBase* base = get_base ? get_base() : nullptr;
  if (!base || !base->GetApi) {
    dlclose(handle);
    return tavix_core::fail("the library " + path + " is not ONNX Runtime");
  }
  // GetApi answers null for a table version the library does not know. A 1.21 library has none for
  // version 22 and ends in the error below.
  const auto* table = static_cast<const AnyFn*>(base->GetApi(kApiVersion));
  if (!table) {
    const char* version = base->GetVersionString ? base->GetVersionString() : "unknown";
    return tavix_core::fail("ONNX Runtime " + std::string(version ? version : "unknown") +
                            " is too old: version 1.22 or later is needed");
  }
  auto api = std::make_unique<Api>();
  bind(api->GetErrorMessage, table, kGetErrorMessage);
  bind(api->CreateEnv, table, kCreateEnv);
  bind(api->CreateSession, table, kCreateSession);
  bind(api->Run, table, kRun);
  bind(api->CreateSessionOptions, table, kCreateSessionOptions);
  bind(api->SetIntraOpNumThreads, table, kSetIntraOpNumThreads);
  bind(api->SessionGetInputCount, table, kSessionGetInputCount);
  bind(api->SessionGetOutputCount, table, kSessionGetOutputCount);
  bind(api->SessionGetInputName, table, kSessionGetInputName);
  bind(api->SessionGetOutputName, table, kSessionGetOutputName);
  bind(api->CreateTensorWithDataAsOrtValue, table, kCreateTensorWithDataAsOrtValue);
  bind(api->GetTensorMutableData, table, kGetTensorMutableData);
  bind(api->GetTensorElementType, table, kGetTensorElementType);
  bind(api->GetDimensionsCount, table, kGetDimensionsCount);
  bind(api->GetDimensions, table, kGetDimensions);
  bind(api->GetTensorShapeElementCount, table, kGetTensorShapeElementCount);
  bind(api->GetTensorTypeAndShape, table, kGetTensorTypeAndShape);
  bind(api->CreateCpuMemoryInfo, table, kCreateCpuMemoryInfo);
  bind(api->AllocatorFree, table, kAllocatorFree);
  bind(api->GetAllocatorWithDefaultOptions, table, kGetAllocatorWithDefaultOptions);
  bind(api->ReleaseEnv, table, kReleaseEnv);
  bind(api->ReleaseStatus, table, kReleaseStatus);
  bind(api->ReleaseMemoryInfo, table, kReleaseMemoryInfo);
  bind(api->ReleaseSession, table, kReleaseSession);
  bind(api->ReleaseValue, table, kReleaseValue);
  bind(api->ReleaseTensorTypeAndShapeInfo, table, kReleaseTensorTypeAndShapeInfo);
  bind(api->ReleaseSessionOptions, table, kReleaseSessionOptions);
  return api.release();  // kept with the library for the process's life
}

std::mutex g_mutex;
std::map<std::string, const Api*>& loaded() {
  // The map is allocated and not destroyed, so it is still there for a call made while static
  // objects are being torn down.
  static auto* m = new std::map<std::string, const Api*>();
  return *m;
}

std::filesystem::path program_folder() {
  std::vector<char> buf(4096);
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  // readlink adds no terminating NUL, so the length has to come from n.
  return std::filesystem::path(std::string(buf.data(), static_cast<size_t>(n))).parent_path();
}

}  // namespace

std::optional<std::string> Api::take(OrtStatus* status) const {
  if (!status) return std::nullopt;
  const char* m = GetErrorMessage(status);
  // The text belongs to the status, so it is copied before ReleaseStatus frees it.
  std::string message = m ? m : "ONNX Runtime failed without a message";
  ReleaseStatus(status);
  return message;
}

tavix_core::Result<const Api*, std::string> load(const std::filesystem::path& library) {
  // Held while the library is opened, so two threads that ask for the same new path open it once.
  const std::lock_guard lock(g_mutex);
  const std::string key = library.string();
  if (auto it = loaded().find(key); it != loaded().end()) return it->second;
  auto api = open_library(key);
  // Failures are not stored, so a later call with the same path tries again.
  if (api) loaded().emplace(key, *api);
  return api;
}

tavix_core::Result<const Api*, std::string> load_default() {
  std::vector<std::filesystem::path> candidates;
  if (auto dir = program_folder(); !dir.empty()) candidates.push_back(dir / kLibraryName);
#ifdef TAVIX_ONNXRUNTIME_LIB
  candidates.emplace_back(TAVIX_ONNXRUNTIME_LIB);
#endif
  for (const auto& c : candidates) {
    std::error_code ec;
    // The first candidate that exists decides: if it cannot be loaded, its error is returned and
    // the next ones are not tried.
    if (std::filesystem::exists(c, ec)) return load(c);
  }
  return load(kLibraryName);  // the system's search path
}

}  // namespace tavix_analysis::ort
