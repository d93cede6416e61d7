#include "formats/codepage.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <memory>
#include <vector>

#include "formats/text_codec.hpp"

namespace tavix_formats {

namespace {

enum class Kind : uint8_t { Utf8, Utf16Le, Utf16Be, Windows1252, UserDefined, Replacement, Icu };

struct Info {
  std::string_view name;
  Kind kind;
  const char* icu;  // the converter opened for Kind::Icu
  std::initializer_list<std::string_view> labels;
};

// The WHATWG encodings with their labels. The ICU converter names are chosen
// for the WHATWG mapping: EUC-KR is Microsoft's superset, GBK decodes as
// gb18030 (a superset), Shift_JIS as Windows-31J and Big5 with HKSCS.
const std::array<Info, 40> kEncodings{{
    {"UTF-8", Kind::Utf8, nullptr,
     {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
    {"IBM866", Kind::Icu, "IBM866", {"866", "cp866", "csibm866", "ibm866"}},
    {"ISO-8859-2", Kind::Icu, "ISO-8859-2",
     {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987", "l2",
      "latin2"}},
    {"ISO-8859-3", Kind::Icu, "ISO-8859-3",
     {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988", "l3",
      "latin3"}},
    {"ISO-8859-4", Kind::Icu, "ISO-8859-4",
     {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988", "l4",
      "latin4"}},
    {"ISO-8859-5", Kind::Icu, "ISO-8859-5",
     {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
      "iso_8859-5:1988"}},
    {"ISO-8859-6", Kind::Icu, "ISO-8859-6",
     {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
      "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"}},
    {"ISO-8859-7", Kind::Icu, "ISO-8859-7",
     {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
      "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
    {"ISO-8859-8", Kind::Icu, "ISO-8859-8",
     {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
      "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
    {"ISO-8859-8-I", Kind::Icu, "ISO-8859-8", {"csiso88598i", "iso-8859-8-i", "logical"}},
    {"ISO-8859-10", Kind::Icu, "ISO-8859-10",
     {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
    {"ISO-8859-13", Kind::Icu, "ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
    {"ISO-8859-14", Kind::Icu, "ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
    {"ISO-8859-15", Kind::Icu, "ISO-8859-15",
     {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
    {"ISO-8859-16", Kind::Icu, "ISO-8859-16", {"iso-8859-16"}},
    {"KOI8-R", Kind::Icu, "KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
    {"KOI8-U", Kind::Icu, "KOI8-U", {"koi8-ru", "koi8-u"}},
    {"macintosh", Kind::Icu, "macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
    {"windows-874", Kind::Icu, "windows-874",
     {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
    {"windows-1250", Kind::Icu, "windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
    {"windows-1251", Kind::Icu, "windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
    {"windows-1252", Kind::Windows1252, nullptr,
     {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
      "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
      "x-cp1252"}},
    {"windows-1253", Kind::Icu, "windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
    {"windows-1254", Kind::Icu, "windows-1254",
     {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9",
      "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
    {"windows-1255", Kind::Icu, "windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
    {"windows-1256", Kind::Icu, "windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
    {"windows-1257", Kind::Icu, "windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
    {"windows-1258", Kind::Icu, "windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
    {"x-mac-cyrillic", Kind::Icu, "x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
    {"GBK", Kind::Icu, "gb18030",
     {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58", "x-gbk"}},
    {"gb18030", Kind::Icu, "gb18030", {"gb18030"}},
    {"Big5", Kind::Icu, "Big5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
    {"EUC-JP", Kind::Icu, "EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
    {"ISO-2022-JP", Kind::Icu, "ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
    {"Shift_JIS", Kind::Icu, "windows-31j",
     {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
    {"EUC-KR", Kind::Icu, "windows-949",
     {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601",
      "ksc_5601", "windows-949"}},
    {"replacement", Kind::Replacement, nullptr,
     {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
    {"UTF-16BE", Kind::Utf16Be, nullptr, {"unicodefffe", "utf-16be"}},
    {"UTF-16LE", Kind::Utf16Le, nullptr,
     {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
    {"x-user-defined", Kind::UserDefined, nullptr, {"x-user-defined"}},
}};

uint8_t index_of(std::string_view name) {
  for (size_t i = 0; i < kEncodings.size(); ++i)
    if (kEncodings[i].name == name) return static_cast<uint8_t>(i);
  return 0;
}

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_label(std::string_view given, std::string_view label) {
  if (given.size() != label.size()) return false;
  for (size_t i = 0; i < given.size(); ++i)
    if (ascii_lower(given[i]) != label[i]) return false;
  return true;
}

// Writes U+FFFD for every illegal, irregular or unmapped input sequence (ICU's
// own substitute is U+001A for some single-byte converters).
void replacement_callback(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                          UErrorCode* err) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  static const UChar fffd = 0xFFFD;
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &fffd, 1, 0, err);
}

// Appends UTF-16 code units as UTF-8, carrying a high surrogate that ends one
// chunk over to the next.
class Utf16Sink {
 public:
  explicit Utf16Sink(std::string& out) : out_(out) {}
  void put(const UChar* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      char16_t u = p[i];
      if (high_) {
        char16_t h = high_;
        high_ = 0;
        if (u >= 0xDC00 && u <= 0xDFFF) {
          append_utf8(out_, 0x10000 + ((char32_t(h) - 0xD800) << 10) + (char32_t(u) - 0xDC00));
          continue;
        }
        append_utf8(out_, 0xFFFD);
      }
      if (u >= 0xD800 && u <= 0xDBFF) {
        high_ = u;
      } else {
        append_utf8(out_, (u >= 0xDC00 && u <= 0xDFFF) ? 0xFFFD : char32_t(u));
      }
    }
  }
  void finish() {
    if (high_) append_utf8(out_, 0xFFFD);
    high_ = 0;
  }

 private:
  std::string& out_;
  char16_t high_ = 0;
};

// Opened converters, kept per thread: readers decode many short runs (an RTF
// file flushes its pending bytes at every control word).
class ConverterCache {
 public:
  ~ConverterCache() {
    for (auto& e : entries_) ucnv_close(e.conv);
  }
  // Nothing when ICU has no such converter.
  UConverter* get(const char* name) {
    for (auto& e : entries_)
      if (e.name == name) {
        ucnv_resetToUnicode(e.conv);
        return e.conv;
      }
    UErrorCode err = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(name, &err);
    if (U_FAILURE(err) || !conv) return nullptr;
    ucnv_setToUCallBack(conv, replacement_callback, nullptr, nullptr, nullptr, &err);
    if (U_FAILURE(err)) {
      ucnv_close(conv);
      return nullptr;
    }
    if (entries_.size() == kMax) {
      ucnv_close(entries_.front().conv);
      entries_.erase(entries_.begin());
    }
    entries_.push_back({name, conv});
    return conv;
  }

 private:
  static constexpr size_t kMax = 8;
  struct Entry {
    std::string_view name;
    UConverter* conv;
  };
  std::vector<Entry> entries_;
};

std::optional<std::string> icu_decode(const char* name, std::span<const uint8_t> bytes) {
  static thread_local ConverterCache cache;
  UConverter* conv = cache.get(name);
  if (!conv) return std::nullopt;
  UErrorCode err = U_ZERO_ERROR;
  std::string out;
  out.reserve(bytes.size());
  Utf16Sink sink(out);
  UChar buf[4096];
  const char* src = reinterpret_cast<const char*>(bytes.data());
  const char* src_end = src + bytes.size();
  for (;;) {
    UChar* dst = buf;
    err = U_ZERO_ERROR;
    ucnv_toUnicode(conv, &dst, buf + std::size(buf), &src, src_end, nullptr, true, &err);
    sink.put(buf, static_cast<size_t>(dst - buf));
    if (err == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(err)) append_utf8(out, 0xFFFD);  // cannot happen with the callback; never lose it silently
    break;
  }
  sink.finish();
  return out;
}

std::string decode_kind(uint8_t index, std::span<const uint8_t> bytes) {
  const Info& info = kEncodings[index];
  switch (info.kind) {
    case Kind::Utf8:
      return decode_utf8(bytes);
    case Kind::Utf16Le:
      return decode_utf16(bytes, true);
    case Kind::Utf16Be:
      return decode_utf16(bytes, false);
    case Kind::Windows1252:
      return decode_windows1252(bytes);
    case Kind::UserDefined: {
      std::string out;
      for (uint8_t b : bytes) append_utf8(out, b < 0x80 ? char32_t(b) : char32_t(0xF780 + b - 0x80));
      return out;
    }
    case Kind::Replacement:
      return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
    case Kind::Icu:
      break;
  }
  if (auto text = icu_decode(info.icu, bytes)) return std::move(*text);
  return decode_windows1252(bytes);
}

}  // namespace

std::optional<Encoding> Encoding::for_label(std::string_view label) {
  while (!label.empty() && ascii_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && ascii_space(label.back())) label.remove_suffix(1);
  for (size_t i = 0; i < kEncodings.size(); ++i)
    for (std::string_view l : kEncodings[i].labels)
      if (same_label(label, l)) return Encoding(static_cast<uint8_t>(i));
  return std::nullopt;
}

Encoding Encoding::for_label_or_1252(std::string_view label) {
  if (auto e = for_label(label)) return *e;
  return windows1252();
}

Encoding Encoding::utf8() { return Encoding(index_of("UTF-8")); }
Encoding Encoding::utf16le() { return Encoding(index_of("UTF-16LE")); }
Encoding Encoding::utf16be() { return Encoding(index_of("UTF-16BE")); }
Encoding Encoding::windows1252() { return Encoding(index_of("windows-1252")); }

std::string_view Encoding::name() const { return kEncodings[index_].name; }

std::string Encoding::decode(std::span<const uint8_t> bytes) const {
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    return decode_utf8(bytes.subspan(3));
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return decode_utf16(bytes.subspan(2), true);
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return decode_utf16(bytes.subspan(2), false);
  return decode_kind(index_, bytes);
}

std::string Encoding::decode_without_bom(std::span<const uint8_t> bytes) const { return decode_kind(index_, bytes); }

uint16_t charset_code_page(int64_t charset) {
  switch (charset) {
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
  }
}

Encoding codepage_encoding(uint16_t codepage) {
  std::string label;
  switch (codepage) {
    case 874:
    case 1250:
    case 1251:
    case 1252:
    case 1253:
    case 1254:
    case 1255:
    case 1256:
    case 1257:
    case 1258:
      label = "windows-" + std::to_string(codepage);
      break;
    case 932:
      label = "shift_jis";
      break;
    case 936:
      label = "gbk";
      break;
    case 949:
      label = "euc-kr";
      break;
    case 950:
      label = "big5";
      break;
    case 10000:
      label = "macintosh";
      break;
    case 65001:
      label = "utf-8";
      break;
    default:
      return Encoding::windows1252();
  }
  return Encoding::for_label_or_1252(label);
}

std::string decode_cp437(std::span<const uint8_t> bytes) {
  // ICU's table maps a few control bytes to graphic symbols; the low half is
  // kept as ASCII, as ZIP tools do.
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    size_t j = i;
    while (j < bytes.size() && bytes[j] < 0x80) ++j;
    out.append(reinterpret_cast<const char*>(bytes.data() + i), j - i);
    i = j;
    while (j < bytes.size() && bytes[j] >= 0x80) ++j;
    if (j > i) {
      auto high = icu_decode("ibm-437_P100-1995", bytes.subspan(i, j - i));
      out += high ? *high : decode_windows1252(bytes.subspan(i, j - i));
      i = j;
    }
  }
  return out;
}

}  // namespace tavix_formats
