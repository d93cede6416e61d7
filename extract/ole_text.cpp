#include "extract/ole_text.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/ustring.h>

#include <memory>

#include "extract/legacy_text.hpp"
#include "formats/le.hpp"
#include "formats/text_codec.hpp"

namespace tavix_extract::ole {

namespace le = tavix_formats::le;

std::string utf16(std::span<const uint8_t> bytes) {
  return tavix_formats::decode_utf16(bytes.first(bytes.size() & ~size_t{1}), true);
}

Encoding encoding(uint16_t cp) {
  switch (cp) {
    case 874: return {"windows-874"};
    case 932: return {"shift_jis"};
    case 936: return {"gbk"};
    case 949: return {"euc-kr"};
    case 950: return {"big5"};
    case 1250: return {"windows-1250"};
    case 1251: return {"windows-1251"};
    case 1252: return {"windows-1252"};
    case 1253: return {"windows-1253"};
    case 1254: return {"windows-1254"};
    case 1255: return {"windows-1255"};
    case 1256: return {"windows-1256"};
    case 1257: return {"windows-1257"};
    case 1258: return {"windows-1258"};
    case 10000: return {"macintosh"};
    case 20866: return {"koi8-r"};
    case 28591: return {"iso-8859-1"};
    case 65001: return {"utf-8"};
    default: return {"windows-1252"};
  }
}

namespace {

// The ICU converter for a WHATWG label; empty for the labels decoded by hand.
const char* icu_name(std::string_view label) {
  struct Map {
    std::string_view label;
    const char* icu;
  };
  static constexpr Map maps[] = {
      {"windows-874", "windows-874-2000"}, {"shift_jis", "windows-31j"}, {"gbk", "gb18030"},
      {"euc-kr", "windows-949"},           {"big5", "windows-950-2000"}, {"windows-1250", "windows-1250"},
      {"windows-1251", "windows-1251"},    {"windows-1253", "windows-1253"}, {"windows-1254", "windows-1254"},
      {"windows-1255", "windows-1255"},    {"windows-1256", "windows-1256"}, {"windows-1257", "windows-1257"},
      {"windows-1258", "windows-1258"},    {"macintosh", "macintosh"},       {"koi8-r", "KOI8-R"},
  };
  for (const auto& m : maps)
    if (m.label == label) return m.icu;
  return nullptr;
}

void to_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                    UErrorCode* err) {
  if (reason > UCNV_IRREGULAR) return;
  static const UChar fffd = 0xFFFD;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &fffd, 1, 0, err);
}

struct CloseConverter {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

}  // namespace

std::string decode(Encoding enc, std::span<const uint8_t> bytes) {
  if (enc.label == "utf-8") return tavix_formats::decode_utf8(bytes);
  const char* name = icu_name(enc.label);
  if (!name || bytes.empty()) return tavix_formats::decode_windows1252(bytes);
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UConverter, CloseConverter> conv(ucnv_open(name, &err));
  if (U_FAILURE(err) || !conv) return tavix_formats::decode_windows1252(bytes);
  ucnv_setToUCallBack(conv.get(), to_replacement, nullptr, nullptr, nullptr, &err);
  if (U_FAILURE(err)) return tavix_formats::decode_windows1252(bytes);
  std::u16string wide(bytes.size() * 2 + 2, u'\0');
  const char* src = reinterpret_cast<const char*>(bytes.data());
  const char* src_end = src + bytes.size();
  UChar* dst = reinterpret_cast<UChar*>(wide.data());
  UChar* dst_end = dst + wide.size();
  ucnv_toUnicode(conv.get(), &dst, dst_end, &src, src_end, nullptr, true, &err);
  if (U_FAILURE(err)) return tavix_formats::decode_windows1252(bytes);
  size_t units = static_cast<size_t>(dst - reinterpret_cast<UChar*>(wide.data()));
  std::span<const uint8_t> raw(reinterpret_cast<const uint8_t*>(wide.data()), units * 2);
  // Code units are in host order; the hosts we build for are little-endian.
  return tavix_formats::decode_utf16(raw, true);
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
    if (s + 16 + 8 * i > size) break;
    uint32_t id = le::u32(b, s + 8 + 8 * i);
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
      raw = (cp && *cp == 1200) ? utf16(s->bytes) : decode(encoding(cp.value_or(1252)), s->bytes);
      found = true;
    }
    if (found) break;
  }
  if (!found) return std::nullopt;
  std::string t = legacy_text::trim(legacy_text::strip_trailing_nul(raw));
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
