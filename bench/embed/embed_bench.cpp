// Embeddings per second of 256-token inputs through ONNX Runtime and the
// pooling, with a generated model of the real input and output shape
// ([1, 256] ids and mask, [1, 256, 384] floats) and the test word list.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "analysis/model.hpp"
#include "tests/analysis/onnx_writer.hpp"

namespace {

namespace fs = std::filesystem;

constexpr size_t kVocab = 300;  // the pieces of the test word list
constexpr size_t kHidden = 384;

fs::path prepare_folder() {
  const fs::path dir = fs::path(TAVIX_BUILD_DIR) / "bench-embed-model";
  fs::create_directories(dir);
  tavix_test::onnx::EmbeddingModel m;
  m.vocab = kVocab;
  m.hidden = kHidden;
  m.rows.resize(kVocab * kHidden);
  for (size_t i = 0; i < m.rows.size(); ++i) m.rows[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
  m.token_type_ids = true;
  m.type_rows.assign(2 * kHidden, 0.01f);
  m.extra_layers = 2;  // some real work per token, far from the 12 layers
  std::ofstream(dir / "model.onnx", std::ios::binary) << tavix_test::onnx::embedding_model(m);
  fs::copy_file(fs::path(TAVIX_FIXTURES) / "analysis" / "tokenizer.json", dir / "tokenizer.json",
                fs::copy_options::overwrite_existing);
  return dir;
}

void BM_Embed256Tokens(benchmark::State& state) {
  static const fs::path dir = prepare_folder();
  auto e = tavix_analysis::OnnxEmbedder::load(dir);
  if (!e) {
    state.SkipWithError(e.error().c_str());
    return;
  }
  std::string text;
  while (text.size() < 4000) text += "Invoice number 4711, amount due for goods or services supplied. ";
  for (auto _ : state) {
    auto v = (*e)->embed(text);
    if (!v) {
      state.SkipWithError(v.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(v->data());
  }
  state.counters["embeddings_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Embed256Tokens)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
