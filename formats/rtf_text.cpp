#include "formats/rtf_text.hpp"

#include "formats/codepage.hpp"
#include "formats/symbol_font.hpp"
#include "formats/text_codec.hpp"

namespace tavix_formats::rtf {

namespace {

// A file may name many fonts; past this many, text in the others is read in
// the document's code page.
constexpr size_t kMaxFonts = 16'384;
constexpr size_t kMaxName = 64;

// Whether a code page is one the code page table knows (it answers
// windows-1252 for the rest).
bool known_codepage(int64_t cp) {
  if (cp <= 0 || cp > 0xFFFF) return false;
  return cp == 1252 || !(codepage_encoding(static_cast<uint16_t>(cp)) == Encoding::windows1252());
}

bool is_symbol_face(const std::string& name) {
  size_t a = 0, b = name.size();
  while (a < b && name[a] == ' ') ++a;
  while (b > a && name[b - 1] == ' ') --b;
  static constexpr std::string_view kSymbol = "symbol";
  if (b - a != kSymbol.size()) return false;
  for (size_t i = 0; i < kSymbol.size(); ++i) {
    char c = name[a + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSymbol[i]) return false;
  }
  return true;
}

bool double_byte(Encoding e) {
  for (std::string_view n : {"Shift_JIS", "EUC-JP", "ISO-2022-JP", "GBK", "gb18030", "Big5", "EUC-KR"})
    if (e.name() == n) return true;
  return false;
}

}  // namespace

void TextDecoder::set_default_font(const Token& t) { default_font_ = t.param; }

void TextDecoder::table_token(const Token& t) {
  using K = Token::Kind;
  if (t.kind == K::Word) {
    if (t.name == "f") {
      if (number_) end_entry();  // the entry before ended without its ";"
      number_ = t.param;
    } else if (t.name == "fcharset") {
      charset_ = t.param;
    } else if (t.name == "cpg") {
      cpg_ = t.param;
    }
    return;
  }
  if (t.kind == K::Hex) {
    if (name_.size() < kMaxName) name_.push_back(static_cast<char>(t.byte));
    return;
  }
  if (t.kind != K::Text) return;
  for (uint8_t c : t.bytes) {
    if (c == ';') end_entry();
    else if (name_.size() < kMaxName) name_.push_back(static_cast<char>(c));
  }
}

void TextDecoder::end_entry() {
  if (number_ && (fonts_.size() < kMaxFonts || fonts_.count(*number_))) {
    Font f;
    if (cpg_ && known_codepage(*cpg_)) {
      f.encoding = codepage_encoding(static_cast<uint16_t>(*cpg_));
      f.from_ansi = false;
    } else if (charset_ && *charset_ == 2) {
      f.symbol = true;
      f.symbol_face = is_symbol_face(name_);
    } else if (uint16_t cp = charset_ ? charset_code_page(*charset_) : 0) {
      f.encoding = codepage_encoding(cp);
      f.from_ansi = false;
    }
    f.symbol_name = is_symbol_face_name(name_);
    fonts_[*number_] = f;
    last_ = std::nullopt;  // an insert may move the entries
  }
  number_.reset();
  charset_.reset();
  cpg_.reset();
  name_.clear();
}

const TextDecoder::Font* TextDecoder::find(std::optional<int64_t> font) {
  if (number_) end_entry();  // the table's last entry ended without its ";"
  if (!font) font = default_font_;
  if (!font) return nullptr;
  // Runs mostly stay in one font.
  if (last_ && last_->first == *font) return last_->second;
  auto it = fonts_.find(*font);
  const Font* f = it == fonts_.end() ? nullptr : &it->second;
  last_.emplace(*font, f);
  return f;
}

void TextDecoder::end_pair(std::string& out) {
  if (!high_) return;
  high_ = 0;
  append_utf8(out, 0xFFFD);
}

void TextDecoder::decode(std::span<const uint8_t> bytes, std::optional<int64_t> font, std::string& out) {
  if (bytes.empty()) return;
  end_pair(out);
  const Font* f = find(font);
  if (f && f->symbol) {
    for (uint8_t b : bytes) {
      if (b <= 0x20) append_utf8(out, b);
      else append_utf8(out, f->symbol_face ? symbol_char(b) : char32_t(0xF000 + b));
    }
    return;
  }
  Encoding e = f && !f->from_ansi ? f->encoding : ansi_;
  if (f && f->symbol_name && double_byte(e)) e = Encoding::windows1252();
  if (out.empty()) out = e.decode_without_bom(bytes);
  else out += e.decode_without_bom(bytes);
}

void TextDecoder::unicode(int64_t n, std::optional<int64_t> font, std::string& out) {
  if (n < 0) n += 65536;
  if (n >= 0xDC00 && n <= 0xDFFF && high_) {
    const char32_t c = 0x10000 + ((char32_t(high_) - 0xD800) << 10) + (char32_t(n) - 0xDC00);
    high_ = 0;
    append_utf8(out, c);
    return;
  }
  end_pair(out);
  if (n >= 0xD800 && n <= 0xDBFF) {
    high_ = static_cast<char16_t>(n);
    return;
  }
  if (n < 0 || n > 0x10FFFF || (n >= 0xDC00 && n <= 0xDFFF)) {
    append_utf8(out, 0xFFFD);
    return;
  }
  char32_t c = static_cast<char32_t>(n);
  if (const Font* f = find(font); f && f->symbol_face) {
    if (c >= 0xF021 && c <= 0xF0FF) c = symbol_char(static_cast<uint16_t>(c - 0xF000));
    else if (c >= 0x21 && c <= 0xFF) c = symbol_char(static_cast<uint16_t>(c));
  }
  append_utf8(out, c);
}

}  // namespace tavix_formats::rtf
