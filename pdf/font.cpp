/*
 * Loads a PDF font dictionary into lookup tables and turns string bytes into glyphs, each with its
 * text and a width of the PDF value divided by 1000. The ToUnicode map is read first, because a
 * composite font takes its code length from it and loads CID text tables only when it is absent.
 * Simple fonts are the ones that fill codes, and decode picks its path by that and then by the
 * maps present. Faults are caught within each loading step, so a damaged entry leaves defaults or
 * whatever was read before it.
 */
#include "pdf/font.hpp"

#include <cmath>
#include <limits>

#include "core/deadline_thread.hpp"
#include "pdf/document.hpp"
#include "pdf/encoding.hpp"
#include "pdf/unicode.hpp"

namespace tavix_pdf::font {

namespace {

// Number to code: fractions cut, negative values as 0, saturating above.
uint64_t to_code(double v) {
  // Written as a negated test so that NaN gives 0 too. 3.9 becomes 3 and -2 becomes 0.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<uint64_t>(v);
}

std::optional<cmap::CMap> read_to_unicode(QPDFObjectHandle dict, uint64_t cap) {
  try {
    auto s = dict.getKey("/ToUnicode");
    if (!s.isStream()) return std::nullopt;
    std::string data;
    if (stream_data(s, cap, data) != Decoded::Ok) return std::nullopt;
    auto map = cmap::parse_cmap(data);
    // An empty map counts as none, which lets a composite font fall back to its CMap and CID
    // tables.
    if (map.empty()) return std::nullopt;
    return map;
  } catch (...) {
    return std::nullopt;
  }
}

void fill(std::array<std::optional<char32_t>, 256>& table, uint8_t base) {
  for (int b = 0; b < 256; ++b) table[static_cast<size_t>(b)] = encoding::byte_to_char(base, static_cast<uint8_t>(b));
}

// Overrides base encoding entries from a list where an integer sets the code and each name takes
// the current code and moves it on by one: [65 /A /B 97 /a] sets 65, 66 and 97.
void apply_differences(std::array<std::optional<char32_t>, 256>& table, QPDFObjectHandle diffs) {
  if (!diffs.isArray()) return;
  uint64_t code = 0;
  int n = diffs.getArrayNItems();
  for (int i = 0; i < n; ++i) {
    auto item = diffs.getArrayItem(i);
    if (item.isInteger()) {
      long long v = item.getIntValue();
      code = v < 0 ? 0 : static_cast<uint64_t>(v);
    } else if (item.isName()) {
      if (code <= 255) {
        std::string name = name_of(item);
        std::optional<char32_t> c;
        // A name that sanitizing would change is not looked up. Like an unknown name it stores an
        // empty entry, which removes the base encoding's character for that code.
        if (unicode::sanitize_utf8(name) == name) c = encoding::glyph_to_char(name);
        table[code] = c;
      }
      // Counting goes on past 255 so that surplus names fall outside the table, and stops at the
      // maximum so that the code cannot wrap round to 0.
      if (code < std::numeric_limits<uint64_t>::max()) ++code;
    }
  }
}

void load_simple(Font& f, QPDFObjectHandle dict, bool truetype) {
  std::array<std::optional<char32_t>, 256> table{};
  const uint8_t fallback = truetype ? encoding::WinAnsi : encoding::Standard;
  try {
    auto enc = dict.getKey("/Encoding");
    if (enc.isNull()) {
      fill(table, fallback);
    } else if (enc.isName()) {
      // An encoding name that base_of does not know leaves the table empty; the fallback serves
      // only a missing /Encoding or a dictionary without a usable base.
      if (auto b = base_of(name_of(enc))) fill(table, *b);
    } else if (enc.isDictionary()) {
      auto be = enc.getKey("/BaseEncoding");
      std::optional<uint8_t> b;
      if (be.isName()) b = base_of(name_of(be));
      fill(table, b.value_or(fallback));
      apply_differences(table, enc.getKey("/Differences"));
    }
  } catch (...) {
    // keep what the table holds so far
  }
  f.codes = table;

  double first = 0;
  double missing = 0.6;
  // Filled before anything can throw, so there are 256 widths even after a fault; filled again
  // below once /MissingWidth is known.
  f.widths.assign(256, missing);
  try {
    auto fc = dict.getKey("/FirstChar");
    if (is_number(fc)) {
      // Kept as a double until the range test below, so a huge /FirstChar is rejected before the
      // conversion to int.
      double v = std::trunc(number_of(fc));
      first = v > 0 ? v : 0;
    }
    auto desc = dict.getKey("/FontDescriptor");
    if (desc.isDictionary()) {
      auto mw = desc.getKey("/MissingWidth");
      if (is_number(mw)) missing = number_of(mw) / 1000.0;
    }
    f.widths.assign(256, missing);
    auto w = dict.getKey("/Widths");
    if (w.isArray() && first <= 255) {
      int n = w.getArrayNItems();
      auto start = static_cast<int>(first);
      // Entry i belongs to byte start + i: with /FirstChar 32, a first entry of 250 gives byte 32
      // the width 0.25. Entries past byte 255 are ignored, and one that is not a number keeps the
      // missing width.
      for (int i = 0; i < n && start + i <= 255; ++i) {
        auto item = w.getArrayItem(i);
        if (is_number(item)) f.widths[static_cast<size_t>(start + i)] = number_of(item) / 1000.0;
      }
    }
  } catch (...) {
  }
  f.default_width = missing;
  f.code_len = 1;
}

// Built once on first use and shared by the fonts that need it; it is const because they all point
// to the same object.
std::shared_ptr<const cid::CodeMap> identity_map() {
  static const auto map = [] {
    cid::CodeMap m;
    m.identity = true;
    return std::make_shared<const cid::CodeMap>(std::move(m));
  }();
  return map;
}

// Where text comes from when a composite font has no ToUnicode map.
void load_cid_text(Font& f, QPDFObjectHandle dict, QPDFObjectHandle descendant, uint64_t cap) {
  // Identity is the starting value and stays in place when the encoding is absent, unknown,
  // unreadable or defines no code spaces.
  f.code_map = identity_map();
  try {
    auto enc = dict.getKey("/Encoding");
    if (enc.isName()) {
      std::string name = name_of(enc);
      if (name != "Identity-H" && name != "Identity-V") {
        if (auto m = cid::predefined(name)) f.code_map = std::move(m);
      }
    } else if (enc.isStream()) {
      std::string data;
      if (stream_data(enc, cap, data) == Decoded::Ok) {
        auto m = cid::parse_code_map(data);
        if (!m.spaces.empty()) f.code_map = std::make_shared<const cid::CodeMap>(std::move(m));
      }
    }
  } catch (...) {
  }
  if (!descendant.isDictionary()) return;
  try {
    auto info = descendant.getKey("/CIDSystemInfo");
    if (info.isDictionary()) {
      auto registry = info.getKey("/Registry"), ordering = info.getKey("/Ordering");
      if (registry.isString() && ordering.isString() && registry.getStringValue() == "Adobe")
        f.collection = cid::collection(ordering.getStringValue());
    }
  } catch (...) {
  }
  try {
    auto subtype = descendant.getKey("/Subtype");
    if (!subtype.isName()) return;
    const bool truetype = subtype.getName() == "/CIDFontType2";
    if (!truetype && subtype.getName() != "/CIDFontType0") return;
    auto fd = descendant.getKey("/FontDescriptor");
    if (!fd.isDictionary()) return;
    auto file = fd.getKey("/FontFile2");
    if (!file.isStream()) file = fd.getKey("/FontFile3");
    if (!file.isStream()) return;
    std::string program;
    if (stream_data(file, cap, program) != Decoded::Ok) return;
    // Only TrueType and OpenType programs have a 'cmap' table; a bare CFF
    // program has none and gives nothing here.
    f.glyph_chars = cid::glyph_chars(program);
    // The glyph maps below only lead to keys of this table, so without it they are not worth
    // loading.
    if (f.glyph_chars.empty()) return;
    if (!truetype) {
      // CFF outlines: glyphs by the charset when the program is CID-keyed,
      // else CIDs are glyph ids.
      f.cff_glyphs = cid::cff_cid_glyphs(program);
      // /CIDToGIDMap is read only for CIDFontType2 descendants.
      return;
    }
    auto map = descendant.getKey("/CIDToGIDMap");
    if (map.isStream()) {
      // Two bytes of glyph id per CID.
      std::string data;
      // Glyph ids are 16-bit, and the limit leaves room for 65536 CIDs. A longer stream is refused
      // whole, and CIDs then serve directly as glyph ids.
      if (stream_data(map, std::min<uint64_t>(cap, 2 * 65536), data) != Decoded::Ok) return;
      // High byte first: bytes 01 02 at the start map CID 0 to glyph 258. An odd last byte is
      // dropped.
      std::vector<uint16_t> gids(data.size() / 2);
      for (size_t i = 0; i < gids.size(); ++i)
        gids[i] = static_cast<uint16_t>((static_cast<unsigned char>(data[2 * i]) << 8) |
                                        static_cast<unsigned char>(data[2 * i + 1]));
      f.cid_to_gid = std::move(gids);
    }
  } catch (...) {
  }
}

void load_composite(Font& f, QPDFObjectHandle dict, uint64_t cap) {
  f.default_width = 1.0;
  // Without a ToUnicode map, decode normally steps by code_map instead, and the 2 matters only if
  // a fault came before that was set.
  f.code_len = f.to_unicode ? std::max(1u, f.to_unicode->code_len) : 2;
  try {
    auto desc = dict.getKey("/DescendantFonts");
    QPDFObjectHandle d;
    if (desc.isArray() && desc.getArrayNItems() > 0) d = desc.getArrayItem(0);
    if (!f.to_unicode) load_cid_text(f, dict, d, cap);
    if (!d.isInitialized() || !d.isDictionary()) return;
    auto dw = d.getKey("/DW");
    if (is_number(dw)) f.default_width = number_of(dw) / 1000.0;
    auto w = d.getKey("/W");
    if (!w.isArray()) return;
    int n = w.getArrayNItems();
    int i = 0;
    // Groups come in two forms, a first CID with an array of widths, or first CID, last CID and
    // one width. [10 [500 600] 20 22 250] gives 0.5 to 10, 0.6 to 11 and 0.25 to 20 through 22. A
    // malformed group ends the reading and keeps the widths before it.
    while (i < n && f.cid_widths.size() < kMaxCidWidths) {
      if (i % 4096 == 0 && tavix_core::stop_requested()) break;
      auto first = w.getArrayItem(i);
      if (!is_number(first) || i + 1 >= n) break;
      uint64_t c = to_code(number_of(first));
      auto second = w.getArrayItem(i + 1);
      if (second.isArray()) {
        int m = second.getArrayNItems();
        for (int k = 0; k < m; ++k) {
          auto e = second.getArrayItem(k);
          // Added in 64 bits, so a code past the 32-bit range is dropped below instead of wrapping
          // to a low CID.
          uint64_t code = c + static_cast<uint64_t>(k);
          if (is_number(e) && code <= 0xFFFFFFFFu) f.cid_widths[static_cast<uint32_t>(code)] = number_of(e) / 1000.0;
        }
        i += 2;
      } else if (is_number(second)) {
        if (i + 2 >= n) break;
        auto third = w.getArrayItem(i + 2);
        if (!is_number(third)) break;
        uint64_t c2 = to_code(number_of(second));
        double width = number_of(third) / 1000.0;
        // Limits how many entries one range can add, whatever last CID it claims. A range whose
        // end lies before its start adds none.
        uint64_t last = std::min(c2, c + kMaxRangeSpan);
        for (uint64_t code = c; c2 >= c && code <= last; ++code) f.cid_widths[static_cast<uint32_t>(code)] = width;
        i += 3;
      } else {
        break;
      }
    }
  } catch (...) {
  }
}

}  // namespace

// Tries the embedded program first, going from CID to glyph to character, then the character
// collection. A glyph without a character in the program also falls through to the collection.
std::optional<char32_t> Font::cid_char(uint32_t cid) const {
  if (!glyph_chars.empty()) {
    uint32_t gid = cid;
    // A CID beyond the end of the map becomes glyph 0.
    if (cid_to_gid) gid = cid < cid_to_gid->size() ? (*cid_to_gid)[cid] : 0;
    if (cff_glyphs) {
      auto it = cff_glyphs->find(cid);
      gid = it != cff_glyphs->end() ? it->second : 0;
    }
    // Tested before the cast, which would otherwise cut glyph 0x10041 to 0x41 and find the wrong
    // character.
    if (gid <= 0xFFFF) {
      if (auto it = glyph_chars.find(static_cast<uint16_t>(gid)); it != glyph_chars.end()) return it->second;
    }
  }
  if (!collection || cid >= collection->size() || (*collection)[cid] == 0) return std::nullopt;
  // The collections' space (CID 1 of Japan1) is listed as a no-break space;
  // it separates words like any space, as 0xA0 of WinAnsiEncoding does.
  char32_t c = (*collection)[cid];
  return c == 0xA0 ? U' ' : c;
}

std::optional<uint8_t> base_of(std::string_view name) {
  if (name == "WinAnsiEncoding") return encoding::WinAnsi;
  if (name == "MacRomanEncoding") return encoding::MacRoman;
  if (name == "StandardEncoding") return encoding::Standard;
  return std::nullopt;
}

Font Font::load(QPDFObjectHandle dict, uint64_t cap) {
  Font f;
  f.to_unicode = read_to_unicode(dict, cap);
  std::string subtype;
  try {
    auto st = dict.getKey("/Subtype");
    if (st.isName()) subtype = name_of(st);
  } catch (...) {
  }
  // If the subtype could not be read the string is empty, and the font is loaded as a simple one
  // with the Standard fallback.
  if (subtype == "Type0") {
    load_composite(f, dict, cap);
  } else {
    load_simple(f, dict, subtype == "TrueType");
  }
  return f;
}

// ToUnicode wins byte by byte, and a byte it does not map falls back to the encoding table. With
// neither, the text is empty but the width still counts. Needs codes to be set.
Glyph Font::simple_glyph(unsigned char b) const {
  Glyph g;
  std::optional<std::string> mapped;
  if (to_unicode) mapped = to_unicode->lookup(b);
  if (mapped) {
    g.text = std::move(*mapped);
  } else if (auto c = (*codes)[b]) {
    unicode::append_utf8(g.text, *c);
  }
  g.width = b < widths.size() ? widths[b] : default_width;
  return g;
}

std::vector<Glyph> Font::decode(std::string_view bytes) const {
  std::vector<Glyph> out;
  decode(bytes, out);
  return out;
}

// Replaces the contents of out, so a caller can reuse one vector between strings.
void Font::decode(std::string_view bytes, std::vector<Glyph>& out) const {
  out.clear();
  if (codes) {
    out.reserve(bytes.size());
    for (char ch : bytes) {
      auto b = static_cast<unsigned char>(ch);
      // Each byte's glyph is worked out on first use and copied afterwards. The cache is written
      // here without a lock although the method is const, so one font must not be decoded on two
      // threads at once.
      if (!simple_known_[b]) {
        simple_[b] = simple_glyph(b);
        simple_known_.set(b);
      }
      out.push_back(simple_[b]);
    }
    return;
  }
  if (!to_unicode && code_map) {
    // Codes of the font's CMap (possibly of mixed lengths), widths by CID.
    for (size_t i = 0; i < bytes.size();) {
      uint32_t code = 0;
      size_t n = code_map->next(bytes, i, code);
      // No code could be taken, so the rest of the string is dropped; going on would never
      // advance.
      if (n == 0) break;
      i += n;
      Glyph g;
      // The length goes along with the code because 41 and 00 41 have the same value but are
      // different codes.
      auto cid = code_map->cid(code, static_cast<unsigned>(n));
      if (cid) {
        if (auto c = cid_char(*cid)) unicode::append_utf8(g.text, *c);
      }
      // A code without a CID gets no text but still yields a glyph, with the width of CID 0.
      auto it = cid_widths.find(cid.value_or(0));
      g.width = it != cid_widths.end() ? it->second : default_width;
      out.push_back(std::move(g));
    }
    return;
  }
  // A length of 0 would divide by zero below and keep the loop from advancing.
  const size_t len = code_len == 0 ? 1 : code_len;
  out.reserve(bytes.size() / len);
  // Takes whole codes only, high byte first: with a length of 2, bytes 00 41 00 give one glyph for
  // code 0x41 and the last byte is dropped. The code itself is the key for the width.
  for (size_t i = 0; i + len <= bytes.size(); i += len) {
    uint32_t code = 0;
    for (size_t k = 0; k < len; ++k) code = (code << 8) | static_cast<unsigned char>(bytes[i + k]);
    Glyph g;
    if (to_unicode) {
      if (auto t = to_unicode->lookup(code)) g.text = std::move(*t);
    }
    auto it = cid_widths.find(code);
    g.width = it != cid_widths.end() ? it->second : default_width;
    out.push_back(std::move(g));
  }
}

}  // namespace tavix_pdf::font
