#include "formats/rtf_text.hpp"

#include "formats/codepage.hpp"
#include "formats/symbol_font.hpp"
#include "formats/text_codec.hpp"
#include "formats/word_symbols.hpp"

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
      if (has_code_table(symbol_face(name_))) f.face = symbol_face(name_);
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
      else append_utf8(out, word::unicode_in(f->face, b).value_or(char32_t(0xF000 + b)));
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
  if (const Font* f = find(font); f && has_code_table(f->face) && ((c >= 0xF021 && c <= 0xF0FF) || (c >= 0x21 && c <= 0xFF)))
    c = word::unicode_in(f->face, c).value_or(c <= 0xFF ? 0xF000 + c : c);
  append_utf8(out, c);
}

std::optional<std::string> TextDecoder::symbol_field(std::string_view instr, std::optional<int64_t> font) {
  // Its words: the field's name, the code, then switches.
  auto word = [&instr]() -> std::string_view {
    while (!instr.empty() && (instr.front() == ' ' || instr.front() == '\t')) instr.remove_prefix(1);
    if (!instr.empty() && instr.front() == '"') {
      const size_t end = instr.find('"', 1);
      std::string_view w = instr.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
      instr.remove_prefix(end == std::string_view::npos ? instr.size() : end + 1);
      return w;
    }
    size_t n = 0;
    while (n < instr.size() && instr[n] != ' ' && instr[n] != '\t') ++n;
    std::string_view w = instr.substr(0, n);
    instr.remove_prefix(n);
    return w;
  };
  std::string_view name = word();
  static constexpr std::string_view kSymbol = "SYMBOL";
  if (name.size() != kSymbol.size()) return std::nullopt;
  for (size_t i = 0; i < name.size(); ++i)
    if ((name[i] >= 'a' && name[i] <= 'z' ? name[i] - 'a' + 'A' : name[i]) != kSymbol[i]) return std::nullopt;
  std::string_view digits = word();
  unsigned base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  uint32_t code = 0;
  for (char ch : digits) {
    const int d = hex_value(static_cast<uint8_t>(ch));
    if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
    code = code * base + static_cast<uint32_t>(d);
  }
  std::optional<std::string_view> face_name;
  bool unicode_code = false;
  for (std::string_view w = word(); !w.empty(); w = word()) {
    if (w == "\\f") face_name = word();
    else if (w == "\\u") unicode_code = true;
  }
  SymbolFace face = SymbolFace::None;
  if (face_name) face = symbol_face(*face_name);
  else if (const Font* f = find(font)) face = f->face;
  char32_t c = 0;
  if (code > 0xFFFF) return std::nullopt;
  if (has_code_table(face) && (code <= 0xFF || (code >= 0xF020 && code <= 0xF0FF))) {
    // A glyph with no Unicode form keeps its code.
    c = word::unicode_in(face, code).value_or(code <= 0xFF ? 0xF000 + code : code);
  } else if (code <= 0xFF && !unicode_code) {
    const uint8_t b = static_cast<uint8_t>(code);
    std::string out = ansi_.decode_without_bom(std::span<const uint8_t>(&b, 1));
    if (b < 0x20) return std::string{};
    return out;
  } else {
    c = code;
  }
  if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) return std::string{};
  std::string out;
  append_utf8(out, c);
  return out;
}

}  // namespace tavix_formats::rtf
