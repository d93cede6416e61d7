#pragma once
// Builds small Word 97 files for the .doc reader's tests: one 8-bit or
// UTF-16 piece of text, property pages made from CP ranges, and the table
// stream structures given pair by pair.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "tests/extract/office_builders.hpp"

namespace doc_test {

using office_test::Bytes;
using office_test::put16;
using office_test::put32;

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes u16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
inline Bytes u32(uint32_t v) { return cat({u16(v & 0xFFFF), u16(v >> 16)}); }
// One sprm with its operand.
inline Bytes sprm(uint16_t code, Bytes operand) { return cat({u16(code), operand}); }
inline Bytes sprm8(uint16_t code, uint8_t v) { return sprm(code, {v}); }
inline Bytes sprm16(uint16_t code, uint16_t v) { return sprm(code, u16(v)); }

struct Span {
  uint32_t cp0, cp1;
  Bytes grpprl = {};
  uint16_t istd = 0;  // paragraph runs only
};

struct Style {
  std::string name;
  uint8_t stk = 1;  // 1 paragraph, 2 character
  uint16_t base = 0xFFF;
  Bytes pap = {}, chp = {};  // grpprls
};

// A style sheet: STSHI of 18 bytes, cbSTDBaseInFile 10; empty names leave
// the slot empty.
inline Bytes stsh(const std::vector<Style>& styles, uint16_t ftc = 0) {
  Bytes b = u16(18);
  Bytes stshi(18, 0);
  put16(stshi, 0, static_cast<uint16_t>(styles.size()));
  put16(stshi, 2, 10);
  put16(stshi, 12, ftc);
  b = cat({b, stshi});
  for (const auto& s : styles) {
    if (s.name.empty()) {
      b = cat({b, u16(0)});
      continue;
    }
    Bytes std_(10, 0);
    put16(std_, 2, static_cast<uint16_t>(s.stk | (s.base << 4)));
    put16(std_, 4, s.stk == 1 ? 2 : 1);
    std_ = cat({std_, u16(static_cast<uint16_t>(s.name.size()))});
    for (char c : s.name) std_ = cat({std_, u16(static_cast<uint8_t>(c))});
    std_ = cat({std_, u16(0)});
    if (std_.size() & 1) std_.push_back(0);
    auto upx = [&](const Bytes& g) {
      std_ = cat({std_, u16(static_cast<uint16_t>(g.size())), g});
      if (g.size() & 1) std_.push_back(0);
    };
    if (s.stk == 1) {
      upx(cat({u16(0), s.pap}));
      upx(s.chp);
    } else {
      upx(s.chp);
    }
    b = cat({b, u16(static_cast<uint16_t>(std_.size())), std_});
  }
  return b;
}

// A font table of these names.
inline Bytes fonts(const std::vector<std::string>& names) {
  Bytes b = cat({u16(static_cast<uint16_t>(names.size())), u16(0)});
  for (const auto& n : names) {
    Bytes ffn(40, 0);
    for (char c : n) ffn = cat({ffn, u16(static_cast<uint8_t>(c))});
    ffn = cat({ffn, u16(0)});
    ffn[0] = static_cast<uint8_t>(ffn.size() - 1);
    b = cat({b, ffn});
  }
  return b;
}

// A PLC of n + 1 positions and n data entries.
inline Bytes plc(const std::vector<uint32_t>& cps, const std::vector<Bytes>& data) {
  Bytes b;
  for (uint32_t c : cps) office_test::append(b, u32(c));
  for (const auto& d : data) office_test::append(b, d);
  return b;
}

// List definitions: one list (simple or nine levels) per entry, each level
// (start, nfc, number text); and the overrides' list ids.
struct ListDef {
  int32_t id;
  std::vector<std::tuple<int32_t, uint8_t, std::u16string>> levels;  // one: a simple list
};
inline Bytes plf_lst(const std::vector<ListDef>& lists) {
  Bytes b = u16(static_cast<uint16_t>(lists.size()));
  for (const auto& l : lists) {
    Bytes lstf(28, 0);
    put32(lstf, 0, static_cast<uint32_t>(l.id));
    lstf[26] = l.levels.size() == 1 ? 1 : 0;
    b = cat({b, lstf});
  }
  for (const auto& l : lists)
    for (const auto& [start, nfc, text] : l.levels) {
      Bytes lvl(28, 0);
      put32(lvl, 0, static_cast<uint32_t>(start));
      lvl[4] = nfc;
      b = cat({b, lvl, u16(static_cast<uint16_t>(text.size()))});
      for (char16_t u : text) b = cat({b, u16(u)});
    }
  return b;
}
inline Bytes plf_lfo(const std::vector<int32_t>& ids) {
  Bytes b = u32(static_cast<uint32_t>(ids.size()));
  for (int32_t id : ids) {
    Bytes lfo(16, 0);
    put32(lfo, 0, static_cast<uint32_t>(id));
    b = cat({b, lfo});
  }
  return b;
}

struct Word97 {
  std::string text;       // one 8-bit piece, unless `wide` is set
  std::u16string wide;    // one UTF-16 piece
  uint32_t ccp_text = 0;  // 0: the whole text
  uint32_t ccp_ftn = 0, ccp_hdd = 0;
  std::vector<Span> chars, paras;  // property runs by CP
  std::map<uint32_t, Bytes> pairs;  // table-stream structures by pair number
  // Sections: the CP after each one and its SEPX grpprl.
  std::vector<std::pair<uint32_t, Bytes>> sections;
  std::vector<std::pair<std::string, Bytes>> streams;  // more streams of the file
  uint16_t flags = 0x0200;
  std::optional<uint8_t> para_crun, char_crun;  // written over the pages' run counts

  static constexpr uint32_t kText = 1024;

  bool unicode() const { return !wide.empty(); }
  uint32_t fc_of(uint32_t cp) const { return kText + (unicode() ? 2 * cp : cp); }

  Bytes word_document(Bytes& table) const {
    Bytes body = unicode() ? office_test::utf16le(wide) : office_test::bytes(text);
    uint32_t chars_n = static_cast<uint32_t>(unicode() ? wide.size() : text.size());
    Bytes w = office_test::word97(flags, body, 0, 0);
    put32(w, 36 + 28 + 12, ccp_text ? ccp_text : chars_n);
    put32(w, 36 + 28 + 16, ccp_ftn);
    put32(w, 36 + 28 + 20, ccp_hdd);
    while (w.size() % 512) w.push_back(0);
    std::map<uint32_t, Bytes> all = pairs;
    // Property pages after the text: one per run list, or as many as its
    // runs fill.
    auto one_page = [&](std::span<const Span> runs, bool para) {
      Bytes pg(512, 0);
      size_t crun = runs.size();
      pg[511] = static_cast<uint8_t>(crun);
      size_t top = 510;
      for (size_t k = 0; k < crun; ++k) {
        put32(pg, 4 * k, fc_of(runs[k].cp0));
        put32(pg, 4 * (k + 1), fc_of(runs[k].cp1));
      }
      for (size_t k = 0; k < crun; ++k) {
        const Span& r = runs[k];
        size_t entry = para ? 4 * (crun + 1) + 13 * k : 4 * (crun + 1) + k;
        Bytes g = para ? cat({u16(r.istd), r.grpprl}) : r.grpprl;
        if (para && g.size() % 2 == 0) g.push_back(0);  // 2 * cb - 1 bytes
        size_t need = 1 + g.size();
        top = (top - need) & ~size_t{1};
        pg[entry] = static_cast<uint8_t>(top / 2);
        pg[top] = static_cast<uint8_t>(para ? (g.size() + 1) / 2 : g.size());
        for (size_t i = 0; i < g.size(); ++i) pg[top + 1 + i] = g[i];
      }
      if (auto over = para ? para_crun : char_crun) pg[511] = *over;
      uint32_t pn = static_cast<uint32_t>(w.size() / 512);
      office_test::append(w, pg);
      return pn;
    };
    // The runs from `first` that fit one page.
    auto fitting = [](const std::vector<Span>& runs, size_t first, bool para) {
      size_t k = 0, used = 0;
      while (first + k < runs.size()) {
        const Span& r = runs[first + k];
        const size_t g = para ? (r.grpprl.size() + 2) | 1 : r.grpprl.size();
        const size_t heap = used + ((1 + g + 1) & ~size_t{1});
        if (k > 0 && 4 * (k + 2) + (para ? 13 : 1) * (k + 1) + heap > 510) break;
        used = heap;
        ++k;
      }
      return std::max<size_t>(k, 1);
    };
    auto page = [&](const std::vector<Span>& runs, bool para) {
      std::vector<uint32_t> fcs;
      std::vector<Bytes> pns;
      for (size_t first = 0; first < runs.size() || first == 0;) {
        const size_t n = runs.empty() ? 0 : fitting(runs, first, para);
        fcs.push_back(fc_of(runs.empty() ? 0 : runs[first].cp0));
        pns.push_back(u32(one_page(std::span<const Span>(runs).subspan(first, n), para)));
        first += n;
        if (runs.empty()) break;
      }
      fcs.push_back(fc_of(runs.empty() ? 0 : runs.back().cp1));
      return plc(fcs, pns);
    };
    if (!chars.empty()) all[12] = page(chars, false);
    if (!paras.empty()) all[13] = page(paras, true);
    if (!sections.empty()) {
      std::vector<uint32_t> cps{0};
      std::vector<Bytes> seds;
      for (const auto& [end, g] : sections) {
        cps.push_back(end);
        Bytes sed(12, 0);
        put32(sed, 2, static_cast<uint32_t>(w.size()));
        office_test::append(w, cat({u16(static_cast<uint16_t>(g.size())), g}));
        seds.push_back(sed);
      }
      all[6] = plc(cps, seds);
    }
    Bytes clx = office_test::clx({{0, chars_n, unicode() ? kText : ((kText << 1) | 0x40000000u)}});
    all[33] = clx;
    for (auto& [k, blob] : all) {
      uint32_t fc = static_cast<uint32_t>(table.size());
      office_test::append(table, blob);
      put32(w, 152 + 2 + 8 * k, fc);
      put32(w, 152 + 6 + 8 * k, static_cast<uint32_t>(blob.size()));
    }
    return w;
  }

  Bytes build() const {
    Bytes table;
    Bytes w = word_document(table);
    std::vector<std::pair<std::string, Bytes>> s = {{"WordDocument", w}, {(flags & 0x0200) ? "1Table" : "0Table", table}};
    for (const auto& e : streams) s.push_back(e);
    return office_test::compound(s);
  }
};

// A compound file of the document's streams and an "ObjectPool" storage
// holding, for each (number, streams), a storage "_number" of those streams.
using ObjectStreams = std::vector<std::pair<std::string, Bytes>>;
inline Bytes with_objects(const Word97& d, const std::vector<std::pair<uint32_t, ObjectStreams>>& objects) {
  Bytes table;
  Bytes w = d.word_document(table);
  std::vector<cfb_test::Ent> dir(4);
  dir[0].name = "Root Entry";
  dir[0].type = 5;
  dir[1].name = "WordDocument";
  dir[1].data = office_test::str(w);
  dir[2].name = (d.flags & 0x0200) ? "1Table" : "0Table";
  dir[2].data = office_test::str(table);
  dir[3].name = "ObjectPool";
  dir[3].type = 1;
  auto add = [&](const std::string& name, const Bytes& data, uint8_t type) {
    cfb_test::Ent e;
    e.name = name;
    e.type = type;
    e.data = office_test::str(data);
    dir.push_back(e);
    return static_cast<uint32_t>(dir.size() - 1);
  };
  std::vector<uint32_t> root = {1, 2, 3}, pool;
  for (const auto& [number, streams] : objects) {
    const uint32_t at = add("_" + std::to_string(number), {}, 1);
    pool.push_back(at);
    std::vector<uint32_t> kids;
    for (const auto& [name, data] : streams) kids.push_back(add(name, data, 2));
    cfb_test::chain_children(dir, at, kids);
  }
  for (const auto& [name, data] : d.streams) root.push_back(add(name, data, 2));
  cfb_test::chain_children(dir, 0, root);
  cfb_test::chain_children(dir, 3, pool);
  return cfb_test::build(dir).bytes;
}

}  // namespace doc_test
