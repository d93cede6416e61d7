/*
 * Turns text into a unit-length vector by running a sentence model through ONNX Runtime. Loading
 * opens the session, notes the names the model uses and reads the tokenizer, and hands over an
 * embedder once all of that has worked. Embedding then goes from tokens to integer tensors,
 * through the session, and averages the rows of the answer. Runtime objects are held by scoped
 * owners until the finished embedder takes them over, so an early return at any step releases what
 * was created.
 */
#include "analysis/model.hpp"

#include <algorithm>
#include <array>

#include "analysis/score.hpp"

namespace tavix_analysis {

using tavix_core::fail;
using tavix_core::Result;

namespace {

const std::string kLoadError = "Tavix could not load the language model: ";
const std::string kWordListError = "Tavix could not load the language model's word list: ";

// Owns one runtime object and releases it on every path.
template <class T, void (*ort::Api::*Release)(T*)>
class Owned {
 public:
  explicit Owned(const ort::Api* api) : api_(api) {}
  ~Owned() { reset(); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  // Gives the runtime an empty slot to write to; an object already held is released first so that
  // it does not leak.
  T** out() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  // Gives up ownership: the destructor then finds null and releases nothing.
  T* release() { return std::exchange(p_, nullptr); }
  void reset() {
    if (p_) (api_->*Release)(std::exchange(p_, nullptr));
  }

 private:
  const ort::Api* api_;
  T* p_ = nullptr;
};

using Env = Owned<ort::OrtEnv, &ort::Api::ReleaseEnv>;
using Options = Owned<ort::OrtSessionOptions, &ort::Api::ReleaseSessionOptions>;
using Session = Owned<ort::OrtSession, &ort::Api::ReleaseSession>;
using Memory = Owned<ort::OrtMemoryInfo, &ort::Api::ReleaseMemoryInfo>;
using Value = Owned<ort::OrtValue, &ort::Api::ReleaseValue>;
using Shape = Owned<ort::OrtTensorTypeAndShapeInfo, &ort::Api::ReleaseTensorTypeAndShapeInfo>;

// A name the runtime allocated, freed with its allocator.
template <class Get>
Result<std::string, std::string> take_name(const ort::Api* api, ort::OrtAllocator* alloc, Get get) {
  char* name = nullptr;
  if (auto e = api->take(get(&name))) return fail(std::move(*e));
  // Copied before the runtime's memory is freed; a null name becomes an empty string.
  std::string out = name ? name : "";
  // A failure to free is ignored, as the name has already been copied.
  if (name) api->take(api->AllocatorFree(alloc, name));
  return out;
}

}  // namespace

OnnxEmbedder::OnnxEmbedder(const ort::Api* api, Tokenizer tokenizer) : api_(api), tokenizer_(std::move(tokenizer)) {}

OnnxEmbedder::~OnnxEmbedder() {
  // Null handles are skipped, and the environment goes last because the session was created in it.
  if (memory_) api_->ReleaseMemoryInfo(memory_);
  if (session_) api_->ReleaseSession(session_);
  if (env_) api_->ReleaseEnv(env_);
}

Result<std::unique_ptr<OnnxEmbedder>, std::string> OnnxEmbedder::load(const std::filesystem::path& folder) {
  return load_with(folder, ort::load_default());
}

Result<std::unique_ptr<OnnxEmbedder>, std::string> OnnxEmbedder::load(const std::filesystem::path& folder,
                                                                      const std::filesystem::path& runtime_library) {
  return load_with(folder, ort::load(runtime_library));
}

Result<std::unique_ptr<OnnxEmbedder>, std::string> OnnxEmbedder::load_with(
    const std::filesystem::path& folder, Result<const ort::Api*, std::string> loaded) {
  // Both load() overloads end here with their runtime already looked up, so a missing library is
  // reported in the same way for either.
  if (!loaded) return fail(kLoadError + loaded.error());
  const ort::Api* api = *loaded;

  // The session first, then the word list.
  Env env(api);
  // Declared after the environment, as are the session and memory owners: locals are destroyed in
  // reverse order, so the environment outlives them on an early return.
  Options options(api);
  Session session(api);
  Memory memory(api);
  if (auto e = api->take(api->CreateEnv(ort::kLoggingLevelError, "tavix", env.out()))) return fail(kLoadError + *e);
  if (auto e = api->take(api->CreateSessionOptions(options.out()))) return fail(kLoadError + *e);
  if (auto e = api->take(api->SetIntraOpNumThreads(options.get(), 2))) return fail(kLoadError + *e);
  // Kept in a variable so that the pointer from c_str() stays valid during the call.
  const std::string model_path = (folder / "model.onnx").string();
  if (auto e = api->take(api->CreateSession(env.get(), model_path.c_str(), options.get(), session.out()))) {
    return fail(kLoadError + *e);
  }
  options.reset();

  // The default allocator belongs to the runtime and is not released here.
  ort::OrtAllocator* alloc = nullptr;
  if (auto e = api->take(api->GetAllocatorWithDefaultOptions(&alloc))) return fail(kLoadError + *e);
  size_t outputs = 0;
  if (auto e = api->take(api->SessionGetOutputCount(session.get(), &outputs))) return fail(kLoadError + *e);
  if (outputs == 0) return fail(kLoadError + "the model has no output");
  auto output_name =
      take_name(api, alloc, [&](char** out) { return api->SessionGetOutputName(session.get(), 0, alloc, out); });
  if (!output_name) return fail(kLoadError + output_name.error());
  size_t inputs = 0;
  if (auto e = api->take(api->SessionGetInputCount(session.get(), &inputs))) return fail(kLoadError + *e);
  // Some models take a third input. Its presence is noted once here, so that embed() supplies
  // exactly the inputs the model declares.
  bool token_types = false;
  for (size_t i = 0; i < inputs; ++i) {
    auto name =
        take_name(api, alloc, [&](char** out) { return api->SessionGetInputName(session.get(), i, alloc, out); });
    if (!name) return fail(kLoadError + name.error());
    if (*name == "token_type_ids") token_types = true;
  }
  if (auto e = api->take(api->CreateCpuMemoryInfo(ort::kArenaAllocator, ort::kMemTypeDefault, memory.out()))) {
    return fail(kLoadError + *e);
  }

  auto tokenizer = Tokenizer::from_file(folder / "tokenizer.json");
  if (!tokenizer) return fail(kWordListError + tokenizer.error());
  Truncation t;
  t.max_length = kMaxTokens;
  t.stride = 0;
  t.strategy = TruncationStrategy::LongestFirst;
  // Cuts at the end, so a text that is too long is represented by its beginning.
  t.direction = Side::Right;
  if (auto r = tokenizer->set_truncation(t); !r) return fail(r.error());

  std::unique_ptr<OnnxEmbedder> e(new OnnxEmbedder(api, std::move(*tokenizer)));
  e->output_name_ = std::move(*output_name);
  e->has_token_type_ids_ = token_types;
  // Ownership moves once no failing step is left. Until here the scoped owners would release these
  // objects, from now on the embedder's destructor does.
  e->memory_ = memory.release();
  e->session_ = session.release();
  e->env_ = env.release();
  return e;
}

// Averages the token rows of the model's first output and scales the mean to unit length. Errors
// come back without the prefix used while loading.
Result<std::vector<float>, std::string> OnnxEmbedder::embed(std::string_view text) {
  auto encoded = tokenizer_.encode(text, true);
  if (!encoded) return fail(std::move(encoded).error());
  const size_t n = encoded->ids.size();
  std::vector<int64_t> ids(encoded->ids.begin(), encoded->ids.end());
  std::vector<int64_t> mask(encoded->attention_mask.begin(), encoded->attention_mask.end());
  // All zeros, since the text is a single segment; left empty when the model has no such input.
  std::vector<int64_t> types(has_token_type_ids_ ? n : 0, 0);
  const std::array<int64_t, 2> shape{1, static_cast<int64_t>(n)};

  // Taken after tokenizing and held to the end, so calls from several threads go through the
  // session one at a time.
  const std::lock_guard lock(session_lock_);
  Value in_ids(api_), in_mask(api_), in_types(api_), out(api_);
  // The tensor borrows the vector's memory instead of copying it. The vectors are declared before
  // the values and so outlive them; they must not be resized while in use. The size is passed in
  // bytes: 5 tokens make 40.
  const auto tensor = [&](std::vector<int64_t>& data, Value& v) {
    return api_->take(api_->CreateTensorWithDataAsOrtValue(memory_, data.data(), data.size() * sizeof(int64_t),
                                                           shape.data(), shape.size(), ort::kElementInt64,
                                                           v.out()));
  };
  if (auto e = tensor(ids, in_ids)) return fail(std::move(*e));
  if (auto e = tensor(mask, in_mask)) return fail(std::move(*e));
  std::vector<const char*> names{"input_ids", "attention_mask"};
  std::vector<const ort::OrtValue*> values{in_ids.get(), in_mask.get()};
  // Names and values are matched by position, so both lists must grow together.
  if (has_token_type_ids_) {
    if (auto e = tensor(types, in_types)) return fail(std::move(*e));
    names.push_back("token_type_ids");
    values.push_back(in_types.get());
  }
  const char* output_names[] = {output_name_.c_str()};
  if (auto e = api_->take(api_->Run(session_, nullptr, names.data(), values.data(), names.size(), output_names, 1,
                                    out.out()))) {
    return fail(std::move(*e));
  }

  Shape info(api_);
  if (auto e = api_->take(api_->GetTensorTypeAndShape(out.get(), info.out()))) return fail(std::move(*e));
  int type = 0;
  if (auto e = api_->take(api_->GetTensorElementType(info.get(), &type))) return fail(std::move(*e));
  // The raw memory is read as float below, which would give nonsense for another element type.
  if (type != ort::kElementFloat) {
    return fail("the language model's answer is not made of 32-bit floating-point numbers (element type " +
                std::to_string(type) + ")");
  }
  size_t rank = 0;
  if (auto e = api_->take(api_->GetDimensionsCount(info.get(), &rank))) return fail(std::move(*e));
  // Without this, dims.back() below would read from an empty vector.
  if (rank == 0) return fail(std::string("the language model gave an empty answer"));
  std::vector<int64_t> dims(rank);
  if (auto e = api_->take(api_->GetDimensions(info.get(), dims.data(), rank))) return fail(std::move(*e));
  size_t count = 0;
  if (auto e = api_->take(api_->GetTensorShapeElementCount(info.get(), &count))) return fail(std::move(*e));
  const int64_t last = dims.back();
  // The runtime marks an unknown dimension with a negative number, which would become huge as a
  // size_t.
  if (last < 0) return fail(std::string("the language model's answer has no definite size"));
  const auto h = static_cast<size_t>(last);
  // Makes sure there is a row for each token before memory is read. A shape of 1 x 5 x 4 has 20
  // numbers, and 20 / 4 = 5 rows are enough for 5 tokens but not for 6. A width of 0 skips the
  // division and leads to an empty vector, which category_vectors() passes over.
  if (h != 0 && count / h < n) {
    return fail(std::string("the language model's answer is shorter than its input: the model is of another shape"));
  }
  void* raw = nullptr;
  if (auto e = api_->take(api_->GetTensorMutableData(out.get(), &raw))) return fail(std::move(*e));
  const float* data = static_cast<const float*>(raw);

  std::vector<float> sum(h, 0.0f);
  float tokens = 0.0f;
  for (size_t t = 0; t < n && h > 0; ++t) {
    // Positions masked out must not pull the mean towards them.
    if (mask[t] != 1) continue;
    // Rows lie one after another: with a width of 4, token 2 starts at number 8.
    const float* row = data + t * h;
    for (size_t k = 0; k < h; ++k) sum[k] += row[k];
    tokens += 1.0f;
  }
  // With no token counted the divisor is 1, so the zeros stay zeros instead of becoming 0 / 0.
  // Otherwise a sum of (6, 8) over 2 tokens gives (3, 4), then (0.6, 0.8) at unit length.
  const float divisor = std::max(tokens, 1.0f);
  for (float& x : sum) x /= divisor;
  score::normalize(sum);
  return sum;
}

}  // namespace tavix_analysis
