#pragma once
// Builds Word for Windows 2.0 files for tests: a 384-byte header, the text
// at fcMin = 384, optional character formatting pages (512 bytes each, on
// 512-byte boundaries after the text) with their bin table, and an optional
// piece table appended at the end.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/extract/office_builders.hpp"

namespace word2_test {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kText = 384;  // fcMin

using office_test::put16;
using office_test::put32;

// Bits of a CHPX's first byte.
inline constexpr uint8_t kBold = 0x01, kItalic = 0x02, kStrike = 0x04, kSmallCaps = 0x20, kCaps = 0x40,
                         kHidden = 0x80;

// Character properties: byte 0's bits and a size in half-points (0: none
// stored, a one-byte CHPX).
struct Chp {
  uint8_t bits = 0;
  uint8_t half_points = 0;
};

// Characters [first, end) of the text with these properties; nothing: the
// default format (a CHPX offset of 0).
struct Span {
  uint32_t first = 0, end = 0;
  std::optional<Chp> chp;
};

struct Word2 {
  Word2() = default;
  explicit Word2(std::string t, uint16_t f = 0, uint32_t ccp = 0) : text(std::move(t)), flags(f), ccp_text(ccp) {}

  std::string text;
  uint16_t flags = 0;
  uint32_t ccp_text = 0;
  uint16_t nfib = 0x2D;
  uint16_t ident = 0xA59B;
  std::vector<std::vector<Span>> pages;  // formatting pages, each at most 101 spans

  // Where formatting page k starts in the built file.
  size_t page_at(size_t k) const { return (first_page() + k) * 512; }

  Bytes build() const {
    Bytes b(kText, 0);
    put16(b, 0, ident);
    put16(b, 2, nfib);
    put16(b, 10, flags);
    put32(b, 24, kText);
    put32(b, 28, static_cast<uint32_t>(kText + text.size()));
    put32(b, 52, ccp_text);
    b.insert(b.end(), text.begin(), text.end());
    if (pages.empty()) return b;
    b.resize(page_at(0), 0);
    std::vector<uint16_t> numbers;
    std::vector<uint32_t> firsts;
    for (const auto& spans : pages) {
      numbers.push_back(static_cast<uint16_t>(b.size() / 512));
      firsts.push_back(spans.empty() ? kText : kText + spans.front().first);
      const Bytes pg = page(spans);
      b.insert(b.end(), pg.begin(), pg.end());
    }
    // The bin table: n + 1 offsets, then the n page numbers.
    const size_t table = b.size();
    const size_t n = numbers.size();
    for (size_t i = 0; i < n; ++i) put32(b, table + 4 * i, firsts[i]);
    put32(b, table + 4 * n, static_cast<uint32_t>(kText + text.size()));
    for (size_t i = 0; i < n; ++i) put16(b, table + 4 * (n + 1) + 2 * i, numbers[i]);
    put32(b, 0xA0, static_cast<uint32_t>(table));
    put16(b, 0xA4, static_cast<uint16_t>(4 * (n + 1) + 2 * n));
    return b;
  }

 private:
  size_t first_page() const { return (kText + text.size() + 511) / 512; }

  // One 512-byte page: the c + 1 run offsets, c CHPX word offsets, the CHPXs
  // packed from the end, and the run count in the last byte.
  static Bytes page(const std::vector<Span>& spans) {
    const size_t c = spans.size();
    Bytes out(512, 0);
    for (size_t j = 0; j < c; ++j) {
      put32(out, 4 * j, kText + spans[j].first);
      put32(out, 4 * (j + 1), kText + spans[j].end);
    }
    size_t top = 511;
    for (size_t j = 0; j < c; ++j) {
      if (!spans[j].chp) continue;
      const Chp& chp = *spans[j].chp;
      const size_t len = chp.half_points ? 7 : 1;
      top = (top - (len + 1)) & ~size_t{1};
      out[top] = static_cast<uint8_t>(len);
      out[top + 1] = chp.bits;
      if (chp.half_points) out[top + 7] = chp.half_points;
      out[4 * (c + 1) + j] = static_cast<uint8_t>(top / 2);
    }
    out[511] = static_cast<uint8_t>(c);
    return out;
  }
};

// Appends a piece table block after the file's bytes and points the FIB at
// it; pieces are (cp first, cp end, fc).
inline void add_pieces(Bytes& b, std::vector<std::array<uint32_t, 3>> pieces, bool with_prc = true) {
  Bytes blk;
  if (with_prc) blk = {1, 2, 0, 0xAA, 0xBB};
  uint16_t l = static_cast<uint16_t>(4 + 12 * pieces.size());
  size_t at = blk.size();
  blk.push_back(2);
  put16(blk, at + 1, l);
  size_t plc = at + 3;
  for (size_t i = 0; i < pieces.size(); ++i) {
    put32(blk, plc + 4 * i, pieces[i][0]);
    put32(blk, plc + 4 * (i + 1), pieces[i][1]);
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    size_t d = plc + 4 * (pieces.size() + 1) + 8 * i;
    put16(blk, d, 0);
    put32(blk, d + 2, pieces[i][2]);
    put16(blk, d + 6, 0);
  }
  put32(b, 286, static_cast<uint32_t>(b.size()));
  put16(b, 290, static_cast<uint16_t>(blk.size()));
  put16(b, 10, static_cast<uint16_t>(b[10] | (b[11] << 8) | 0x0004));
  b.insert(b.end(), blk.begin(), blk.end());
}

}  // namespace word2_test
