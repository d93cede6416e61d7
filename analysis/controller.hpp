#pragma once
// The controller of the Auto tags: at most one analysis thread, which fetches
// and checks the model, loads the embedder, builds the category vectors and
// has the library analyse every waiting document, pass after pass. Every
// change of phase or count goes out as "analysis-progress" with a Status;
// the end of a run sends "library-changed".

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/embedder.hpp"
#include "analysis/model_files.hpp"
#include "core/result.hpp"
#include "index/db.hpp"

namespace tavix_analysis {

inline constexpr std::string_view kModelName = "paraphrase-multilingual-MiniLM-L12-v2 (Apache 2.0)";

struct Status {
  bool enabled = false;
  bool model_ready = false;
  std::string phase;
  uint64_t done = 0;
  uint64_t total = 0;
  uint32_t pending = 0;
  std::optional<std::string> message;

  // enabled, modelReady, phase, done, total, pending, message, modelName,
  // downloadBytes: in this order.
  nlohmann::ordered_json to_json() const;
};

// Sends an event with its payload to every window; failures are ignored.
using Emit = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

class Analysis : public std::enable_shared_from_this<Analysis> {
 public:
  using Loader = std::function<tavix_core::Result<std::unique_ptr<Embedder>, std::string>(
      const std::filesystem::path& model_dir)>;

  // What a test puts in place of the real model files, network and model.
  struct Parts {
    // Their texts must outlive the controller.
    std::vector<ModelFile> files{MODEL_FILES.begin(), MODEL_FILES.end()};
    std::shared_ptr<Downloader> downloader;  // null: HTTPS
    Loader load;                             // null: the ONNX embedder
  };

  // "minilm" inside "models" inside the application's data folder.
  static std::filesystem::path model_dir_in(const std::filesystem::path& data_dir);

  static std::shared_ptr<Analysis> create(std::filesystem::path model_dir);
  static std::shared_ptr<Analysis> create(std::filesystem::path model_dir, Parts parts);

  Analysis(const Analysis&) = delete;
  Analysis& operator=(const Analysis&) = delete;

  // Starts an analysis thread when the setting "analysis" is "on" and none
  // runs; returns at once. A running thread takes up new documents itself.
  void start(std::shared_ptr<tavix_index::db::Db> db, std::shared_ptr<std::atomic<bool>> cancel, Emit emit);

  // Built afresh; callable from any thread.
  Status status(tavix_index::db::Db& db);

  // Replaces the progress record, then sends "analysis-progress".
  void set(const Emit& emit, tavix_index::db::Db& db, std::string_view phase, uint64_t done, uint64_t total,
           std::optional<std::string> message);

  // One run on the calling thread: model files, embedder, categories, passes.
  tavix_core::Result<void, std::string> run(tavix_index::db::Db& db, const std::atomic<bool>& cancel,
                                            const Emit& emit);

  bool running() const { return running_.load(); }
  // Blocks until no analysis thread is left (tests, shutdown).
  void wait();

  const std::filesystem::path& model_dir() const { return model_dir_; }

 private:
  Analysis(std::filesystem::path model_dir, Parts parts);

  struct Progress {
    std::string_view phase = "off";
    uint64_t done = 0;
    uint64_t total = 0;
    std::optional<std::string> message;
  };
  // What a file looked like when it was last checked.
  struct Seen {
    uint64_t dev = 0, ino = 0, size = 0;
    int64_t mtime_ns = 0;
    bool ok = false;
  };

  void thread_body(const std::shared_ptr<tavix_index::db::Db>& db, const std::atomic<bool>& cancel,
                   const Emit& emit);
  // The model files' check, remembered per file while its size, time and
  // inode stay the same.
  bool model_ready();

  const std::filesystem::path model_dir_;
  Parts parts_;

  std::mutex progress_lock_;
  Progress progress_;
  std::atomic<bool> running_{false};

  std::mutex seen_lock_;
  std::map<std::string, Seen> seen_;

  std::mutex threads_lock_;
  std::condition_variable threads_done_;
  int threads_ = 0;
};

}  // namespace tavix_analysis
