#pragma once
// A Word 6 file saved fast: a piece table of many short pieces in file order
// with a few long ones among them that reach the end of the text, over
// paragraph pages whose runs follow the short pieces. A search that takes
// the pieces' ends to be in order as their starts are lands on a long piece
// and walks from there. The bound tests and the bounds benchmark read it.

#include <cstdint>
#include <vector>

#include "tests/extract/office_builders.hpp"

namespace crafted_doc {

using office_test::Bytes;

inline constexpr uint32_t kText = 512;  // where the text starts in "/WordDocument"
inline constexpr uint32_t kPiece = 10;  // bytes of a short piece
inline constexpr size_t kRunsPerPage = 46;  // the most a Word 6 paragraph page holds

struct FastSaved {
  Bytes word;  // "/WordDocument"
  std::vector<office_test::PieceSpec> pieces;  // as the piece table lists them
  size_t runs = 0;  // paragraph runs of the pages
  Bytes file() const { return office_test::compound({{"WordDocument", word}}); }
};

// `short_pieces` pieces of kPiece bytes after one leading byte, then
// `long_pieces` pieces that start where short pieces 0, S/L, 2S/L, ... do,
// one byte before, and reach the end of the text; one paragraph run a short
// piece, the first taking the leading byte too.
inline FastSaved fast_saved(size_t short_pieces = 50'000, size_t long_pieces = 4) {
  using office_test::put16;
  using office_test::put32;
  FastSaved out;
  const uint32_t text_len = static_cast<uint32_t>(1 + short_pieces * kPiece);
  Bytes& w = out.word;
  w.assign(kText, 0);
  put16(w, 0, 0xA5DC);
  put16(w, 2, 101);
  put16(w, 10, 0x0004);  // complex: the piece table gives the text
  put32(w, 24, kText);
  put32(w, 28, kText + text_len);
  for (uint32_t i = 0; i < text_len; ++i) w.push_back(i % 100 == 99 ? '\r' : static_cast<uint8_t>('a' + i % 26));

  uint32_t cp = 0;
  auto piece = [&](uint32_t fc, uint32_t len) {
    out.pieces.push_back({cp, cp + len, fc});
    cp += len;
  };
  for (size_t k = 0; k < short_pieces; ++k) piece(static_cast<uint32_t>(kText + 1 + k * kPiece), kPiece);
  for (size_t j = 0; j < long_pieces; ++j) {
    const auto fc = static_cast<uint32_t>(kText + j * short_pieces / long_pieces * kPiece);
    piece(fc, kText + text_len - fc);
  }
  const Bytes table = office_test::clx(out.pieces);
  put32(w, 352, static_cast<uint32_t>(w.size()));
  put32(w, 356, static_cast<uint32_t>(table.size()));
  office_test::append(w, table);
  w.resize((w.size() + 511) / 512 * 512, 0);

  // Paragraph pages: crun + 1 file offsets, 7-byte entries of no properties.
  auto edge = [&](size_t k) { return k == 0 ? kText : static_cast<uint32_t>(kText + 1 + k * kPiece); };
  Bytes bte;
  std::vector<uint16_t> pns;
  for (size_t first = 0; first < short_pieces; first += kRunsPerPage) {
    const size_t n = std::min(kRunsPerPage, short_pieces - first);
    Bytes pg(512, 0);
    for (size_t k = 0; k <= n; ++k) put32(pg, 4 * k, edge(first + k));
    pg[511] = static_cast<uint8_t>(n);
    put32(bte, 4 * pns.size(), edge(first));
    pns.push_back(static_cast<uint16_t>(w.size() / 512));
    office_test::append(w, pg);
    out.runs += n;
  }
  put32(bte, 4 * pns.size(), edge(short_pieces));
  for (uint16_t pn : pns) put16(bte, bte.size(), pn);
  put32(w, 0xC0, static_cast<uint32_t>(w.size()));
  put32(w, 0xC4, static_cast<uint32_t>(bte.size()));
  put16(w, 0x190, static_cast<uint16_t>(pns.size()));
  office_test::append(w, bte);
  return out;
}

}  // namespace crafted_doc
