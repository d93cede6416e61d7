/*
 * Turns raw bytes from OLE2 streams into UTF-8 text and a list of typed properties. The table walk
 * in properties checks bounds before its reads; title and positive_int then search the finished
 * list. Narrow strings stay raw in that list because the code page that decodes them is itself a
 * property, which title looks up first and passes to encoding.
 */
#include "extract/ole_text.hpp"

#include <string>

#include "formats/unicode.hpp"
#include "formats/le.hpp"
#include "formats/text_codec.hpp"

namespace tavix_extract::ole {

namespace le = tavix_formats::le;

std::string utf16(std::span<const uint8_t> bytes) {
  return tavix_formats::decode_utf16(bytes.first(bytes.size() & ~size_t{1}), true);
}

tavix_formats::Encoding encoding(uint16_t cp) {
  std::string label;
  switch (cp) {
    case 874: label = "windows-874"; break;
    case 932: label = "shift_jis"; break;
    case 936: label = "gbk"; break;
    case 949: label = "euc-kr"; break;
    case 950: label = "big5"; break;
    case 10000: label = "macintosh"; break;
    case 20866: label = "koi8-r"; break;
    case 28591: label = "iso-8859-1"; break;
    case 65001: label = "utf-8"; break;
    default:
      label = (cp >= 1250 && cp <= 1258) ? "windows-" + std::to_string(cp) : "windows-1252";
      break;
  }
  return tavix_formats::Encoding::for_label_or_1252(label);
}

std::vector<Prop> properties(std::span<const uint8_t> b) {
  std::vector<Prop> out;
  uint64_t size = b.size();
  if (size < 48) return out;
  uint64_t s = le::u32(b, 44);
  if (s + 8 > size) return out;
  uint64_t n = le::u32(b, s + 4);
  if (n > 1000) n = 1000;
  for (uint64_t i = 0; i < n; ++i) {
    // Entry i ends at s + 16 + 8 * i, so entry 2 needs s + 32 bytes. Later entries lie further on,
    // hence the break; a bad value offset skips just its own entry.
    if (s + 16 + 8 * i > size) break;
    uint32_t id = le::u32(b, s + 8 + 8 * i);
    // Both terms come from 32-bit fields, so the 64-bit sum cannot wrap past the check below.
    uint64_t at = s + le::u32(b, s + 12 + 8 * i);
    if (at + 4 > size) continue;
    uint32_t type = le::u32(b, at);
    switch (type) {
      case 2:
        if (at + 6 <= size) out.push_back({id, Int{static_cast<int16_t>(le::u16(b, at + 4))}});
        break;
      case 3:
        if (at + 8 <= size) out.push_back({id, Int{static_cast<int32_t>(le::u32(b, at + 4))}});
        break;
      case 30: {
        if (at + 8 > size) break;
        uint64_t c = le::u32(b, at + 4);
        if (auto v = le::slice(b, at + 8, c)) out.push_back({id, Str8{std::vector<uint8_t>(v->begin(), v->end())}});
        break;
      }
      case 31: {
        if (at + 8 > size) break;
        uint64_t c = le::u32(b, at + 4);
        // The count is in two-byte units; as a 64-bit value it can be doubled without overflow.
        if (auto v = le::slice(b, at + 8, 2 * c)) out.push_back({id, Text{utf16(*v)}});
        break;
      }
      default:
        break;
    }
  }
  return out;
}

std::optional<std::string> title(const std::vector<Prop>& props) {
  std::optional<uint16_t> cp;
  for (const auto& p : props)
    if (p.id == 1)
      if (auto* i = std::get_if<Int>(&p.value)) {
        // The code page may have been read as a signed 16-bit number: 65001 arrives as -535, and
        // the mask restores 65001.
        cp = static_cast<uint16_t>(static_cast<uint32_t>(i->value) & 0xFFFF);
        break;
      }
  std::string raw;
  bool found = false;
  for (const auto& p : props) {
    if (p.id != 2) continue;
    if (auto* t = std::get_if<Text>(&p.value)) {
      raw = t->text;
      found = true;
    } else if (auto* s = std::get_if<Str8>(&p.value)) {
      // Code page 1200 is UTF-16, which encoding has no case for and would treat as windows-1252.
      raw = (cp && *cp == 1200) ? utf16(s->bytes) : encoding(cp.value_or(1252)).decode_without_bom(s->bytes);
      found = true;
    }
    if (found) break;
  }
  if (!found) return std::nullopt;
  std::string_view v = raw;
  while (!v.empty() && v.back() == '\0') v.remove_suffix(1);
  std::string t(tavix_formats::trim_white_space(v));
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<uint32_t> positive_int(const std::vector<Prop>& props, uint32_t id) {
  for (const auto& p : props)
    if (p.id == id)
      if (auto* i = std::get_if<Int>(&p.value))
        if (i->value > 0) return static_cast<uint32_t>(i->value);
  return std::nullopt;
}

}  // namespace tavix_extract::ole
