#pragma once
// A Word 6 file saved fast: a piece table of many short pieces in file order
// with a few long ones among them that reach the end of the text, over
// paragraph pages whose runs follow the short pieces. A search that takes
// the pieces' ends to be in order as their starts are lands on a long piece
// and walks from there. Beside it, Word 97 and Word 6 piece tables whose long
// pieces overlap many short ones, and texts of more property runs than a
// document maps. The bound tests and the bounds benchmark read them.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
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

// Where the text starts in "/WordDocument".
inline uint32_t text_at(bool word97) { return word97 ? office_test::kWord97Text : kText; }

// A Word 97 file of the WordDocument stream `w`, its "0Table" the piece
// table `clx` and then the character pages' bin table `bte`, both named in
// the FIB.
// A font table (`fonts`) may follow, named in the FIB too.
inline Bytes word97_file(Bytes w, const Bytes& clx, const Bytes& bte, const Bytes& fonts = {}) {
  using office_test::put32;
  Bytes table = clx;
  put32(w, 152 + 2 + 8 * 33, 0);
  put32(w, 152 + 6 + 8 * 33, static_cast<uint32_t>(clx.size()));
  put32(w, 152 + 2 + 8 * 12, static_cast<uint32_t>(table.size()));
  put32(w, 152 + 6 + 8 * 12, static_cast<uint32_t>(bte.size()));
  office_test::append(table, bte);
  if (!fonts.empty()) {
    put32(w, 152 + 2 + 8 * 15, static_cast<uint32_t>(table.size()));
    put32(w, 152 + 6 + 8 * 15, static_cast<uint32_t>(fonts.size()));
    office_test::append(table, fonts);
  }
  return office_test::compound({{"WordDocument", w}, {"0Table", table}});
}

// A Word 97 or Word 6 file of 8-bit `text` in these pieces (`fc` a file
// offset) and these runs (the file offset each ends at, the first starting
// at the text), on pages of a hundred or forty: Word 97 bold character runs;
// Word 6 paragraph runs of table cells, those marked ending a row of one
// cell.
inline Bytes paged(bool word97, const std::string& text, std::vector<office_test::PieceSpec> pieces,
                   const std::vector<std::pair<uint32_t, bool>>& runs) {
  using office_test::put16;
  using office_test::put32;
  const uint32_t at = text_at(word97);
  // Word 97 marks 8-bit text by bit 30 of a doubled offset.
  if (word97)
    for (auto& p : pieces) p.fc = (p.fc << 1) | 0x40000000u;
  const Bytes clx = office_test::clx(pieces);
  // Word 97: sprmCFBold on. Word 6: sprmPFInTable for a cell; for a row's
  // end sprmPFInTable, sprmPTtp and its cell edges.
  const Bytes bold = {0x35, 0x08, 0x01};
  const Bytes cell = {2, 0, 0, 24, 1};
  Bytes row_end = {0, 0, 0};
  office_test::append(row_end, office_test::word6_row_end({0, 4320}, {0}));
  row_end[0] = static_cast<uint8_t>((row_end.size() - 1) / 2);
  if (row_end.size() % 2 == 0) row_end.push_back(0);
  const size_t per_page = word97 ? 100 : 40;

  Bytes w;
  if (word97) {
    w = office_test::word97(0, office_test::bytes(text), 0, 0);
    put32(w, 36 + 28 + 12, pieces.empty() ? 0 : pieces.back().cp1);  // ccpText: the whole text
  } else {
    w.assign(kText, 0);
    put16(w, 0, 0xA5DC);
    put16(w, 2, 101);
    put16(w, 10, 0x0004);
    put32(w, 24, kText);
    put32(w, 28, kText + static_cast<uint32_t>(text.size()));
    office_test::append(w, office_test::bytes(text));
    put32(w, 352, static_cast<uint32_t>(w.size()));
    put32(w, 356, static_cast<uint32_t>(clx.size()));
    office_test::append(w, clx);
  }
  w.resize((w.size() + 511) / 512 * 512, 0);
  Bytes bte;
  std::vector<uint32_t> pns;
  for (size_t first = 0; first < runs.size(); first += per_page) {
    const size_t n = std::min(per_page, runs.size() - first);
    Bytes pg(512, 0);
    put32(pg, 0, first == 0 ? at : runs[first - 1].first);
    for (size_t k = 0; k < n; ++k) {
      put32(pg, 4 * (k + 1), runs[first + k].first);
      if (word97) {
        pg[4 * (n + 1) + k] = 252;  // the CHPX at 504
      } else {
        pg[4 * (n + 1) + 7 * k] = runs[first + k].second ? 240 : 235;  // the row's PAPX at 480, the cell's at 470
      }
    }
    if (word97) {
      pg[504] = static_cast<uint8_t>(bold.size());
      std::copy(bold.begin(), bold.end(), pg.begin() + 505);
    } else {
      std::copy(cell.begin(), cell.end(), pg.begin() + 470);
      std::copy(row_end.begin(), row_end.end(), pg.begin() + 480);
    }
    pg[511] = static_cast<uint8_t>(n);
    put32(bte, 4 * pns.size(), first == 0 ? at : runs[first - 1].first);
    pns.push_back(static_cast<uint32_t>(w.size() / 512));
    office_test::append(w, pg);
  }
  put32(bte, 4 * pns.size(), runs.back().first);
  for (uint32_t pn : pns) {
    if (word97) {
      put32(bte, bte.size(), pn);
    } else {
      put16(bte, bte.size(), static_cast<uint16_t>(pn));
    }
  }
  if (!word97) {
    put32(w, 0xC0, static_cast<uint32_t>(w.size()));
    put32(w, 0xC4, static_cast<uint32_t>(bte.size()));
    put16(w, 0x190, static_cast<uint16_t>(pns.size()));
    office_test::append(w, bte);
    return office_test::compound({{"WordDocument", w}});
  }
  return word97_file(std::move(w), clx, bte);
}

// Bold Word 97 paragraphs, each its own character run, or one-cell Word 6
// table rows, each a cell and a row-end paragraph run; each paragraph or row
// is its own piece, and `long_pieces` pieces listed after them start at
// paragraphs 0, P/L, 2P/L, ... and reach the end of the text, as repeated
// fast saves leave them. With `overlap` false those paragraphs are split in
// two pieces instead: as many pieces and runs, none overlapping.
inline constexpr size_t kParagraph = 32;  // bytes of a paragraph or row

inline std::string paragraph_text(size_t k, bool rows) {
  char line[kParagraph + 1];
  if (rows) {
    std::snprintf(line, sizeof line, "row %07zu in the long table:\a\a", k);
  } else {
    std::snprintf(line, sizeof line, "paragraph %07zu of bold words\r", k);
  }
  return std::string(line, kParagraph);
}

inline Bytes long_over_short(bool word97, size_t paragraphs = 20'000, size_t long_pieces = 400,
                             bool overlap = true) {
  std::string text;
  for (size_t k = 0; k < paragraphs; ++k) text += paragraph_text(k, !word97);
  const auto fc_of = [&](size_t k) { return static_cast<uint32_t>(text_at(word97) + k * kParagraph); };
  const size_t every = paragraphs / (long_pieces ? long_pieces : 1);
  std::vector<office_test::PieceSpec> pieces;
  uint32_t cp = 0;
  auto piece = [&](uint32_t fc, uint32_t len) {
    pieces.push_back({cp, cp + len, fc});
    cp += len;
  };
  for (size_t k = 0; k < paragraphs; ++k) {
    if (!overlap && long_pieces && k % every == 0 && k / every < long_pieces) {
      piece(fc_of(k), kParagraph / 2);
      piece(fc_of(k) + kParagraph / 2, kParagraph / 2);
    } else {
      piece(fc_of(k), kParagraph);
    }
  }
  if (overlap)
    for (size_t j = 0; j < long_pieces; ++j) piece(fc_of(j * every), fc_of(paragraphs) - fc_of(j * every));
  std::vector<std::pair<uint32_t, bool>> runs;
  for (size_t k = 0; k < paragraphs; ++k) {
    if (!word97) runs.push_back({fc_of(k) + kParagraph - 1, false});
    runs.push_back({fc_of(k + 1), true});
  }
  return paged(word97, text, std::move(pieces), runs);
}

// Word 6 rows of one cell ("r" and six digits), each byte a paragraph run of
// its own, shown by one piece over the whole text and, after it, one piece a
// row: every run is reached through the long piece, past the rows before
// it, so that the mapping's steps run out on the text kept.
inline constexpr size_t kLetterRow = 9;

inline std::string letter_row(size_t k) {
  char line[kLetterRow + 1];
  std::snprintf(line, sizeof line, "r%06zu\a\a", k);
  return std::string(line, kLetterRow);
}

inline Bytes rows_of_letter_runs(size_t rows) {
  std::string text;
  for (size_t k = 0; k < rows; ++k) text += letter_row(k);
  const uint32_t at = text_at(false);
  const auto len = static_cast<uint32_t>(text.size());
  std::vector<office_test::PieceSpec> pieces = {{0, len, at}};
  for (uint32_t k = 0; k < rows; ++k)
    pieces.push_back({len + k * uint32_t{kLetterRow}, len + (k + 1) * uint32_t{kLetterRow}, at + k * uint32_t{kLetterRow}});
  std::vector<std::pair<uint32_t, bool>> runs;
  for (uint32_t i = 1; i <= len; ++i) runs.push_back({at + i, i % kLetterRow == 0});
  return paged(false, text, std::move(pieces), runs);
}

// A Word 97 text of one piece whose every character is a character run of
// its own, in paragraphs of 100 characters, bold and not in turn (letters a
// and b): a page of little text and few runs, over more character runs
// than a document's properties may take.
inline Bytes char_per_run(size_t chars) {
  using office_test::put32;
  constexpr uint32_t at = office_test::kWord97Text;
  std::string text(chars, 'a');
  for (size_t i = 0; i < chars; ++i) text[i] = i % 100 == 99 ? '\r' : (i / 100 % 2 ? 'b' : 'a');
  const Bytes clx = office_test::clx({{0, static_cast<uint32_t>(chars), (at << 1) | 0x40000000u}});
  Bytes w = office_test::word97(0, office_test::bytes(text), 0, 0);
  put32(w, 36 + 28 + 12, static_cast<uint32_t>(chars));
  w.resize((w.size() + 511) / 512 * 512, 0);
  constexpr size_t per_page = 99;
  Bytes bte;
  std::vector<uint32_t> pns;
  for (size_t first = 0; first < chars; first += per_page) {
    const size_t n = std::min(per_page, chars - first);
    Bytes pg(512, 0);
    for (size_t k = 0; k <= n; ++k) put32(pg, 4 * k, static_cast<uint32_t>(at + first + k));
    // Bold on at 500, off at 504.
    for (size_t k = 0; k < n; ++k) pg[4 * (n + 1) + k] = (first + k) / 100 % 2 ? 252 : 250;
    for (auto [where, on] : {std::pair{500, 1}, std::pair{504, 0}}) {
      pg[where] = 3;
      pg[where + 1] = 0x35, pg[where + 2] = 0x08, pg[where + 3] = static_cast<uint8_t>(on);
    }
    pg[511] = static_cast<uint8_t>(n);
    put32(bte, 4 * pns.size(), static_cast<uint32_t>(at + first));
    pns.push_back(static_cast<uint32_t>(w.size() / 512));
    office_test::append(w, pg);
  }
  put32(bte, 4 * pns.size(), static_cast<uint32_t>(at + chars));
  for (uint32_t pn : pns) put32(bte, bte.size(), pn);
  return word97_file(std::move(w), clx, bte);
}

// A Word 97 text of one piece whose every character is a symbol inserted
// from Symbol (the placeholder "(" with sprmCSymbol naming alpha), each a
// character run of its own, in paragraphs of 100 characters; the bin table
// lists the character pages in text order or, with `last_first`, from the
// last page to the first, as nothing in the format forbids.
inline constexpr char kSymbolPerRun[] = "\xCE\xB1";  // what each symbol shows

inline Bytes symbol_per_run(size_t chars, bool last_first) {
  using office_test::put16;
  using office_test::put32;
  constexpr uint32_t at = office_test::kWord97Text;
  std::string text(chars, '(');
  for (size_t i = 99; i < chars; i += 100) text[i] = '\r';
  const Bytes clx = office_test::clx({{0, static_cast<uint32_t>(chars), (at << 1) | 0x40000000u}});
  Bytes w = office_test::word97(0, office_test::bytes(text), 0, 0);
  put32(w, 36 + 28 + 12, static_cast<uint32_t>(chars));
  w.resize((w.size() + 511) / 512 * 512, 0);
  constexpr size_t per_page = 99;
  std::vector<std::pair<uint32_t, uint32_t>> pages;  // first file offset, page number
  for (size_t first = 0; first < chars; first += per_page) {
    const size_t n = std::min(per_page, chars - first);
    Bytes pg(512, 0);
    for (size_t k = 0; k <= n; ++k) put32(pg, 4 * k, static_cast<uint32_t>(at + first + k));
    // sprmCSymbol at 500: font 0, U+F061; a paragraph mark's run is empty (504).
    for (size_t k = 0; k < n; ++k) pg[4 * (n + 1) + k] = text[first + k] == '(' ? 250 : 252;
    pg[500] = 6;
    put16(pg, 501, 0x6A09);
    put16(pg, 503, 0);
    put16(pg, 505, 0xF061);
    pg[511] = static_cast<uint8_t>(n);
    pages.push_back({static_cast<uint32_t>(at + first), static_cast<uint32_t>(w.size() / 512)});
    office_test::append(w, pg);
  }
  if (last_first) std::reverse(pages.begin(), pages.end());
  // The bin table's offsets follow the order it lists its pages in.
  Bytes bte;
  for (size_t i = 0; i < pages.size(); ++i) put32(bte, 4 * i, pages[i].first);
  put32(bte, 4 * pages.size(), last_first ? at : static_cast<uint32_t>(at + chars));
  for (auto [fc, pn] : pages) put32(bte, bte.size(), pn);
  // One font, Symbol: a count, the extra-data size, one FFN.
  Bytes fonts = {1, 0, 0, 0};
  Bytes ffn(40, 0);
  for (char c : std::string("Symbol")) ffn.push_back(static_cast<uint8_t>(c)), ffn.push_back(0);
  ffn.push_back(0), ffn.push_back(0);
  ffn[0] = static_cast<uint8_t>(ffn.size() - 1);
  office_test::append(fonts, ffn);
  return word97_file(std::move(w), clx, bte, fonts);
}

}  // namespace crafted_doc
