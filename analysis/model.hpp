#pragma once
// The sentence embedder over the downloaded multilingual model: tokenizer,
// one ONNX Runtime session, masked mean pooling, unit length.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/embedder.hpp"
#include "analysis/onnx_runtime.hpp"
#include "analysis/tokenizer.hpp"
#include "core/result.hpp"

namespace tavix_analysis {

class OnnxEmbedder final : public Embedder {
 public:
  static constexpr std::string_view kVersion = "paraphrase-multilingual-MiniLM-L12-v2-int8";
  static constexpr size_t kMaxTokens = 256;

  // From "model.onnx" and "tokenizer.json" in folder, with the runtime found
  // beside the program (or where the build put it).
  static tavix_core::Result<std::unique_ptr<OnnxEmbedder>, std::string> load(const std::filesystem::path& folder);
  // The same with the runtime library at a given path.
  static tavix_core::Result<std::unique_ptr<OnnxEmbedder>, std::string> load(
      const std::filesystem::path& folder, const std::filesystem::path& runtime_library);

  ~OnnxEmbedder() override;
  OnnxEmbedder(const OnnxEmbedder&) = delete;
  OnnxEmbedder& operator=(const OnnxEmbedder&) = delete;

  tavix_core::Result<std::vector<float>, std::string> embed(std::string_view text) override;
  std::string_view version() const override { return kVersion; }

  bool has_token_type_ids() const { return has_token_type_ids_; }

 private:
  OnnxEmbedder(const ort::Api* api, Tokenizer tokenizer);
  static tavix_core::Result<std::unique_ptr<OnnxEmbedder>, std::string> load_with(
      const std::filesystem::path& folder, tavix_core::Result<const ort::Api*, std::string> api);

  const ort::Api* api_;
  Tokenizer tokenizer_;
  ort::OrtEnv* env_ = nullptr;
  ort::OrtSession* session_ = nullptr;
  ort::OrtMemoryInfo* memory_ = nullptr;
  std::string output_name_;
  bool has_token_type_ids_ = false;
  std::mutex session_lock_;
};

}  // namespace tavix_analysis
