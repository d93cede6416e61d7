#pragma once
// Character encodings by their WHATWG Encoding Standard labels, and the
// Windows and Mac code page numbers that binary formats store. UTF-8, UTF-16
// and windows-1252 are decoded by hand (text_codec.hpp); every other encoding
// goes through ICU. Decoding never fails: malformed or unmapped input becomes
// U+FFFD, and the output is always valid UTF-8.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavix_formats {

class Encoding {
 public:
  // A WHATWG label, compared ASCII case-blind with ASCII white space around
  // it removed ("latin1", " UTF8 ", "Shift_JIS"). Nothing for an unknown label.
  static std::optional<Encoding> for_label(std::string_view label);
  // for_label, or windows-1252 for an unknown label.
  static Encoding for_label_or_1252(std::string_view label);

  static Encoding utf8();
  static Encoding utf16le();
  static Encoding utf16be();
  static Encoding windows1252();

  // The encoding's WHATWG name: "UTF-8", "windows-1251", "Shift_JIS", "EUC-KR"...
  std::string_view name() const;

  // The WHATWG "decode": a UTF-8, UTF-16LE or UTF-16BE byte-order mark at the
  // start wins over this encoding and is removed.
  std::string decode(std::span<const uint8_t> bytes) const;
  // The bytes in this encoding alone: a leading mark is decoded as a character.
  std::string decode_without_bom(std::span<const uint8_t> bytes) const;

  friend bool operator==(Encoding a, Encoding b) { return a.index_ == b.index_; }

 private:
  explicit Encoding(uint8_t index) : index_(index) {}
  uint8_t index_;
};

// A Windows code page number as stored in Office summary information:
// 874 and 1250-1258 → windows-N, 932 Shift_JIS, 936 GBK, 949 EUC-KR, 950 Big5,
// 10000 macintosh, 65001 UTF-8; anything else windows-1252.
Encoding codepage_encoding(uint16_t codepage);

// The Windows code page of a font's non-ANSI character set (Word's chs, RTF's
// \fcharset): 0 for ANSI, Mac, symbol, OEM and any set of no code page of its own.
uint16_t charset_code_page(int64_t charset);

// IBM code page 437, the legacy encoding of ZIP member names (not a WHATWG
// encoding). Every byte maps to a character.
std::string decode_cp437(std::span<const uint8_t> bytes);

}  // namespace tavix_formats
