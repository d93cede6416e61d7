#pragma once
// The two files of the sentence model: where they come from, their check by
// SHA-256, and their download into the model folder (each written as
// "<name>.part" and renamed only once its digest matched).

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tavix_analysis {

struct ModelFile {
  std::string_view name;    // inside the model folder
  std::string_view url;     // pinned to one revision
  std::string_view sha256;  // 64 lower-case hex characters
  uint64_t size = 0;
};

extern const std::array<ModelFile, 2> MODEL_FILES;

// The size of the whole download, as the status reports it.
inline constexpr uint64_t kDownloadBytes = 135'391'039;

// Takes one chunk of the response body; answers whether to go on.
using Sink = std::function<bool(std::span<const uint8_t> chunk)>;

class Downloader {
 public:
  virtual ~Downloader() = default;
  // Hands the body of url to sink in order. A sink that answers false ends
  // the transfer, which is then a success.
  virtual tavix_core::Result<void, std::string> fetch(std::string_view url, const Sink& sink) = 0;
};

// (bytes done, bytes in all) → whether to go on.
using DownloadProgress = std::function<bool(uint64_t done, uint64_t total)>;

namespace model {

// Two lower-case hex digits per byte.
std::string hex(std::span<const uint8_t, 32> digest);

// The file can be read and its SHA-256 in lower-case hex is exactly sha256.
bool file_ok(const std::filesystem::path& path, std::string_view sha256);

// Every file is in folder and passes file_ok; stops at the first that does
// not.
bool models_ready(const std::filesystem::path& folder, std::span<const ModelFile> files);

// Downloads every file that does not pass its check. Progress counts the
// bytes of all files (those already correct count whole); an answer of false
// ends it with "cancelled". No ".part" file is left behind on failure.
tavix_core::Result<void, std::string> ensure_models(const std::filesystem::path& folder,
                                                    std::span<const ModelFile> files, Downloader& downloader,
                                                    const DownloadProgress& progress);

}  // namespace model
}  // namespace tavix_analysis
