/*
 * Takes pending files one at a time from stored text to stored categories: the text is loaded and
 * prepared, its vector comes from the cache or the embedder, and the scores are written back.
 * Vectors are cached by content hash and model, so a second file with the same hash skips the
 * embedder. The embedder runs outside the database lock, so a slow model does not hold up other
 * writers. Each file is stored before the next begins, so stopping early keeps what is done.
 */
#include "index/analysis_driver.hpp"

#include <bit>
#include <cstring>

namespace tavix_index::analysis {

using tavix_core::Error;
using tavix_core::fail;

std::vector<uint8_t> to_blob(std::span<const float> vec) {
  std::vector<uint8_t> out(vec.size() * 4);
  for (size_t i = 0; i < vec.size(); ++i) {
    const uint32_t bits = std::bit_cast<uint32_t>(vec[i]);
    // Shifting puts the low byte first whatever the host's byte order: 1.0f has the bits
    // 0x3F800000 and is stored as 00 00 80 3F.
    for (int k = 0; k < 4; ++k) out[i * 4 + k] = static_cast<uint8_t>(bits >> (8 * k));
  }
  return out;
}

std::vector<float> from_blob(std::span<const uint8_t> blob) {
  std::vector<float> out(blob.size() / 4);
  for (size_t i = 0; i < out.size(); ++i) {
    uint32_t bits = 0;
    // Widened before the shift: a plain uint8_t would promote to signed int, and a byte of 128 or
    // more shifted by 24 would reach its sign bit.
    for (int k = 0; k < 4; ++k) bits |= static_cast<uint32_t>(blob[i * 4 + k]) << (8 * k);
    out[i] = std::bit_cast<float>(bits);
  }
  return out;
}

namespace {

using db::Conn;

Res<void> store_vector(db::Db& d, const std::string& hash, std::string_view model, std::span<const float> vec) {
  const auto blob = to_blob(vec);
  return d.with_lock([&](Conn& c) -> Res<void> {
    auto st = c.prepare("INSERT OR REPLACE INTO embeddings (hash, model, vec) VALUES (?1, ?2, ?3)");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, std::string_view(hash)); !b) return b;
    if (auto b = st->bind(2, model); !b) return b;
    if (auto b = st->bind_blob(3, blob.data(), blob.size()); !b) return b;
    auto row = st->step();
    if (!row) return fail(row.error());
    if (*row) return fail(db::db("the statement returned a row"));
    return {};
  });
}

// The categories of one pending file, or the error that ends the call.
Res<Categories> categories_of(db::Db& d, Embedder& embedder, const Scoring& scoring,
                              const db::Db::PendingAnalysis& file, std::string_view model) {
  // Empty categories are a result, not an error: the caller stores them and marks the file, so a
  // file without usable text does not stay pending.
  if (!file.has_text) return Categories{};
  auto text = d.content_text(file.id);
  if (!text) return fail(text.error());
  if (!*text) return Categories{};
  auto prepared = scoring.prepare(**text);
  if (!prepared) return Categories{};

  std::optional<std::vector<float>> vec;
  // Without a hash there is no cache key, so such a file is embedded on each analysis and its
  // vector is not kept.
  if (file.hash) {
    auto cached = d.cached_vector(*file.hash, model);
    if (!cached) return fail(cached.error());
    vec = std::move(*cached);
  }
  if (!vec) {
    auto fresh = embedder.embed(*prepared);
    if (!fresh) return fail(Error::analysis(fresh.error()));
    if (file.hash) {
      if (auto r = store_vector(d, *file.hash, model, *fresh); !r) return fail(r.error());
    }
    // Moved only after store_vector has read it.
    vec = std::move(*fresh);
  }
  return scoring.score(*vec);
}

}  // namespace

Res<uint32_t> analyse_pending(db::Db& d, Embedder& embedder, const Scoring& scoring, const std::atomic<bool>& cancel,
                              const Progress& progress) {
  auto pending = d.pending_analysis();
  if (!pending) return fail(pending.error());
  const auto total = static_cast<uint32_t>(pending->size());
  const std::string model(embedder.version());
  uint32_t done = 0;
  for (const auto& file : *pending) {
    // A cancel is a normal end: the count so far is returned, not an error.
    if (cancel.load(std::memory_order_relaxed)) break;
    auto categories = categories_of(d, embedder, scoring, file, model);
    if (!categories) return fail(categories.error());
    if (auto r = d.set_auto_tags(file.id, *categories); !r) return fail(r.error());
    ++done;
    if (progress) progress({done, total});
  }
  return done;
}

}  // namespace tavix_index::analysis
