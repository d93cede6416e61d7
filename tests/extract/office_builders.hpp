#pragma once
// Builders for the binary Office structures the reader tests need: compound
// files of named streams, property sets, Word FIBs and piece tables.

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/formats/cfb_builder.hpp"

namespace office_test {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
inline void put32(Bytes& b, size_t at, uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }
inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes utf16le(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(c & 0xFF);
    b.push_back(c >> 8);
  }
  return b;
}

// A compound file of these streams (name, content); a name "S/N" puts the
// stream N in the storage S under the root.
inline Bytes compound(const std::vector<std::pair<std::string, Bytes>>& streams) {
  std::vector<cfb_test::Ent> dir(1);
  dir[0].name = "Root Entry";
  dir[0].type = 5;
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> parents{{0, {}}};
  auto kids_of = [&](const std::string& storage) -> std::vector<uint32_t>& {
    if (storage.empty()) return parents[0].second;
    for (auto& [at, kids] : parents)
      if (dir[at].name == storage) return kids;
    cfb_test::Ent e;
    e.name = storage;
    e.type = 1;
    parents[0].second.push_back(static_cast<uint32_t>(dir.size()));
    parents.push_back({static_cast<uint32_t>(dir.size()), {}});
    dir.push_back(e);
    return parents.back().second;
  };
  for (const auto& [name, data] : streams) {
    const size_t slash = name.find('/');
    cfb_test::Ent e;
    e.name = slash == std::string::npos ? name : name.substr(slash + 1);
    e.data = str(data);
    std::vector<uint32_t>& kids = kids_of(slash == std::string::npos ? "" : name.substr(0, slash));
    kids.push_back(static_cast<uint32_t>(dir.size()));
    dir.push_back(e);
  }
  for (const auto& [at, kids] : parents) cfb_test::chain_children(dir, at, kids);
  return cfb_test::build(dir).bytes;
}

// One property: id, VT type and the value bytes after the type word.
struct Prop {
  uint32_t id;
  uint32_t type;
  Bytes value;
};
inline Prop i4(uint32_t id, int32_t v) {
  Bytes b;
  put32(b, 0, static_cast<uint32_t>(v));
  return {id, 3, b};
}
inline Prop i2(uint32_t id, int16_t v) {
  Bytes b;
  put16(b, 0, static_cast<uint16_t>(v));
  put16(b, 2, 0);
  return {id, 2, b};
}
inline Prop lpstr(uint32_t id, const Bytes& s) {
  Bytes b;
  put32(b, 0, static_cast<uint32_t>(s.size()));
  append(b, s);
  return {id, 30, b};
}
inline Prop lpwstr(uint32_t id, const std::u16string& s) {
  Bytes b;
  put32(b, 0, static_cast<uint32_t>(s.size()));
  append(b, utf16le(s));
  return {id, 31, b};
}

// A property-set stream with one section holding `props`; `count` overrides
// the stored number of properties.
inline Bytes property_set(const std::vector<Prop>& props, int64_t count = -1) {
  Bytes b(48, 0);
  put16(b, 0, 0xFFFE);
  put32(b, 24, 1);
  put32(b, 44, 48);
  Bytes sec(8 + 8 * props.size(), 0);
  put32(sec, 4, count < 0 ? static_cast<uint32_t>(props.size()) : static_cast<uint32_t>(count));
  for (size_t i = 0; i < props.size(); ++i) {
    put32(sec, 8 + 8 * i, props[i].id);
    put32(sec, 12 + 8 * i, static_cast<uint32_t>(sec.size()));
    Bytes v;
    put32(v, 0, props[i].type);
    append(v, props[i].value);
    while (v.size() % 4) v.push_back(0);
    append(sec, v);
  }
  put32(sec, 0, static_cast<uint32_t>(sec.size()));
  append(b, sec);
  return b;
}

// A CLX: Prc blocks of the given sizes, then a Pcdt of pieces (cp start,
// cp end, fc word).
struct PieceSpec {
  uint32_t cp0, cp1, fc;
};
inline Bytes clx(const std::vector<PieceSpec>& pieces, const std::vector<uint16_t>& prcs = {}) {
  Bytes b;
  for (uint16_t k : prcs) {
    b.push_back(1);
    put16(b, b.size(), k);
    b.resize(b.size() + k, 0x55);
  }
  size_t at = b.size();
  b.push_back(2);
  put32(b, at + 1, static_cast<uint32_t>(4 + 12 * pieces.size()));
  size_t plc = at + 5;
  put32(b, plc, pieces.empty() ? 0 : pieces[0].cp0);
  for (size_t i = 0; i < pieces.size(); ++i) {
    put32(b, plc + 4 * i, pieces[i].cp0);
    put32(b, plc + 4 * (i + 1), pieces[i].cp1);
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    size_t d = plc + 4 * (pieces.size() + 1) + 8 * i;
    put16(b, d, 0);
    put32(b, d + 2, pieces[i].fc);
    put16(b, d + 6, 0);
  }
  return b;
}

inline constexpr size_t kWord97Text = 1024;  // where the built Word 97 streams keep their text

// A Word 97 "/WordDocument" stream (csw 14, cslw 22) with `text` bytes at
// 1024 and a CLX of `clx_len` bytes at `fc_clx` of the table stream.
inline Bytes word97(uint16_t flags, const Bytes& text, uint32_t fc_clx, uint32_t clx_len) {
  Bytes w(kWord97Text, 0);
  put16(w, 0, 0xA5EC);
  put16(w, 2, 193);
  put16(w, 10, flags);
  put16(w, 32, 14);
  put16(w, 62, 22);
  put32(w, 152 + 266, fc_clx);
  put32(w, 152 + 270, clx_len);
  append(w, text);
  return w;
}

// A Word 6/95 "/WordDocument": the text at fcMin = 512, with an optional
// CLX (complex) at 360.
inline Bytes word6(uint16_t flags, const Bytes& text, const Bytes& piece_table = {}) {
  Bytes w(512, 0);
  put16(w, 0, 0xA5DC);
  put16(w, 2, 101);
  put16(w, 10, flags);
  put32(w, 24, 512);
  put32(w, 28, static_cast<uint32_t>(512 + text.size()));
  if (!piece_table.empty()) {
    put32(w, 352, 360);
    put32(w, 356, static_cast<uint32_t>(piece_table.size()));
    for (size_t i = 0; i < piece_table.size(); ++i) w[360 + i] = piece_table[i];
  }
  append(w, text);
  return w;
}

// A formatted Word 6/95 "/WordDocument" laid out as Word 6 writes one: the
// FIB, the text at fcMin = 768, a character page and a paragraph page, then
// the style sheet (the one Normal style, whose characters are set in font
// `normal_ftc`), the two bin tables and the font table (a u16 length, then
// FFNs with their character set at 4), each named by its fc/lcb pair.
struct Word6Doc {
  uint16_t lid = 0x0409;
  std::string text;
  std::vector<std::pair<std::string, uint8_t>> fonts;  // name, character set
  uint16_t normal_ftc = 0;
  // Runs by the text offset each ends at, with their grpprl of Word 6 sprms
  // (for paragraphs, the sprms after the istd).
  std::vector<std::pair<uint32_t, Bytes>> chars, paras;

  Bytes build() const {
    constexpr uint32_t kText = 768;
    Bytes w(kText, 0);
    put16(w, 0, 0xA5DC);
    put16(w, 2, 101);
    put16(w, 6, lid);
    put32(w, 24, kText);
    put32(w, 28, static_cast<uint32_t>(kText + text.size()));
    put32(w, 0x34, static_cast<uint32_t>(text.size()));
    append(w, bytes(text));
    w.resize((w.size() + 511) / 512 * 512, 0);
    // A formatting page: crun + 1 file offsets, crun entries of `entry`
    // bytes whose first is the word offset of the run's properties, which
    // are placed from the page's end down.
    auto page = [&](const std::vector<std::pair<uint32_t, Bytes>>& runs, size_t entry, bool para) {
      Bytes pg(512, 0);
      const size_t n = runs.size();
      uint32_t at = kText;
      size_t top = 511;
      for (size_t k = 0; k < n; ++k) {
        put32(pg, 4 * k, at);
        at = kText + runs[k].first;
        Bytes props;
        if (para) {
          props.push_back(static_cast<uint8_t>((2 + runs[k].second.size() + 1) / 2));
          props.push_back(0), props.push_back(0);  // istd 0
        } else {
          props.push_back(static_cast<uint8_t>(runs[k].second.size()));
        }
        append(props, runs[k].second);
        if (props.size() % 2) props.push_back(0);
        top = (top - props.size()) & ~size_t{1};
        std::copy(props.begin(), props.end(), pg.begin() + static_cast<long>(top));
        pg[4 * (n + 1) + entry * k] = static_cast<uint8_t>(top / 2);
      }
      put32(pg, 4 * n, at);
      pg[511] = static_cast<uint8_t>(n);
      return pg;
    };
    const uint16_t chp_pn = static_cast<uint16_t>(w.size() / 512);
    append(w, page(chars, 1, false));
    append(w, page(paras, 7, true));
    auto table_at = [&](size_t pair, const Bytes& t) {
      put32(w, pair, static_cast<uint32_t>(w.size()));
      put32(w, pair + 4, static_cast<uint32_t>(t.size()));
      append(w, t);
    };
    Bytes stsh;
    put16(stsh, 0, 14);
    put16(stsh, 2, 1);  // cstd
    put16(stsh, 4, 8);  // cbSTDBaseInFile
    put16(stsh, 6, 1);
    put16(stsh, 8, 75);
    Bytes std_ = {0, 0, 0xF1, 0xFF, 0x02, 0x00, 0, 0, 6, 'N', 'o', 'r', 'm', 'a', 'l', 0};
    append(std_, {2, 0, 0, 0});                 // the paragraph UPX: istd 0
    append(std_, {3, 0, 93, static_cast<uint8_t>(normal_ftc & 0xFF), static_cast<uint8_t>(normal_ftc >> 8), 0});
    put16(stsh, 16, static_cast<uint16_t>(std_.size()));
    append(stsh, std_);
    table_at(0x60, stsh);
    for (auto [pair, pn, count] : {std::tuple{size_t{0xB8}, chp_pn, size_t{0x18E}},
                                   std::tuple{size_t{0xC0}, static_cast<uint16_t>(chp_pn + 1), size_t{0x190}}}) {
      Bytes bte;
      put32(bte, 0, kText);
      put32(bte, 4, static_cast<uint32_t>(kText + text.size()));
      put16(bte, 8, pn);
      table_at(pair, bte);
      put16(w, count, 1);
    }
    Bytes ffn(2, 0);
    for (const auto& [name, chs] : fonts) {
      Bytes f = {0, 0x12, 0x90, 0x01, chs, 0};
      append(f, bytes(name));
      f.push_back(0);
      f[0] = static_cast<uint8_t>(f.size() - 1);
      append(ffn, f);
    }
    put16(ffn, 0, static_cast<uint16_t>(ffn.size()));
    table_at(0xD0, ffn);
    return w;
  }
};

// A Word 6 table row's end paragraph: sprmPFInTable, sprmPTtp and
// sprmTDefTable with the cells' edges (twips) and merge flags, each TC's
// four borders single lines.
inline Bytes word6_row_end(const std::vector<int16_t>& edges, const std::vector<uint16_t>& merge) {
  Bytes op;
  op.push_back(static_cast<uint8_t>(merge.size()));
  for (int16_t e : edges) put16(op, op.size(), static_cast<uint16_t>(e));
  for (uint16_t m : merge) {
    put16(op, op.size(), m);
    for (int b = 0; b < 4; ++b) put16(op, op.size(), 0x0009);
  }
  Bytes g = {24, 1, 25, 1, 190};
  put16(g, g.size(), static_cast<uint16_t>(op.size() + 1));
  append(g, op);
  return g;
}

// Greek fonts under an English language id, as Word 6 writes a document typed
// on a Greek system: the Normal style's font is the Greek one, one run names
// the Western font itself.
inline Word6Doc word6_greek() {
  Word6Doc d;
  d.fonts = {{"Times New Roman", 0}, {"Times New Roman Greek", 161}, {"Symbol", 2}};
  d.normal_ftc = 1;
  d.text = "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1 caf\xE9\r\xCF\xED\xEF\xEC\xE1\x07\xD4\xE9\xEC\xDE\x07\x07\x07"
           "\xD4\xDD\xEB\xEF\xF2\r";
  d.chars = {{9, {}}, {13, {93, 0, 0}}, {static_cast<uint32_t>(d.text.size()), {}}};
  // One row of three cells, the last two merged.
  d.paras = {{14, {}}, {20, {24, 1}}, {25, {24, 1}}, {26, {24, 1}},
             {27, word6_row_end({0, 1440, 2880, 4320}, {0, 1, 2})}, {33, {}}};
  return d;
}

// Symbols in Word 6: the placeholder "(" of a symbol inserted from the
// Symbol font (sprmCSymbol, 74: a size byte, the font, the character), a
// letter set in the Symbol face (sprmCFtc) and the document's own "(".
inline Word6Doc word6_symbols() {
  Word6Doc d;
  d.fonts = {{"Times New Roman", 0}, {"Symbol", 2}};
  d.text = "at 100(C, angle q (measured)\r";
  d.chars = {{6, {}}, {7, {74, 3, 1, 0, 0xB0}}, {16, {}}, {17, {93, 1, 0}}, {static_cast<uint32_t>(d.text.size()), {}}};
  d.paras = {{static_cast<uint32_t>(d.text.size()), {}}};
  return d;
}

// A Word 97 file whose 8-bit `text` is cut into about `pieces` pieces of
// equal length, as heavily edited or fast-saved documents are.
inline Bytes word97_in_pieces(const std::string& text, size_t pieces) {
  std::vector<PieceSpec> specs;
  size_t per = text.size() / (pieces ? pieces : 1);
  if (per == 0) per = 1;
  for (size_t at = 0; at < text.size(); at += per) {
    size_t end = at + per < text.size() ? at + per : text.size();
    uint32_t fc = (static_cast<uint32_t>(kWord97Text + at) << 1) | 0x40000000u;
    specs.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(end), fc});
  }
  Bytes table = clx(specs);
  return compound({{"WordDocument", word97(0, bytes(text), 0, static_cast<uint32_t>(table.size()))}, {"0Table", table}});
}

}  // namespace office_test
