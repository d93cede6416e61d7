/*
 * Turns XML bytes into events with one forward cursor, pos_, over the view d_, which is either the
 * caller's whole document or the filled part of buf_. next() drops input already consumed, looks
 * at the byte under the cursor and hands over to the reader for that construct. The reader scans
 * ahead by index into d_, moves pos_ only when the construct is complete, and ends in emit() or
 * fail(). Scanning may call fill(), which can move the buffer, so readers keep positions and cut
 * their views last. tag() and end_tag() share the stack of open names in names_ and open_.
 */
#include "formats/xml.hpp"

#include <algorithm>
#include <cstring>

#include "core/deadline_thread.hpp"
#include "formats/text_codec.hpp"

namespace tavix_formats::xml {

namespace {

// How much fill() asks of the source at a time, and how much must be consumed before next() shifts
// the buffer, so that small events do not each pay for a move.
constexpr size_t kChunk = 1 << 16;
// The longest text event of a streamed document.
constexpr size_t kTextPiece = 1 << 20;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_name_start(char ch) {
  auto c = static_cast<unsigned char>(ch);
  // Bytes from 0x80 up count as name bytes, so a name in UTF-8 passes whole without being decoded.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool is_name_char(char ch) {
  auto c = static_cast<unsigned char>(ch);
  return is_name_start(ch) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The length of a well-formed reference body at s[0] (after the "&", up to
// and without the ";"), or 0. `s` must hold the ";" when there is one.
size_t reference_length(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '#') {
    ++i;
    bool hex = i < s.size() && s[i] == 'x';
    if (hex) ++i;
    size_t digits = i;
    while (i < s.size() && (hex ? is_hex(s[i]) : is_digit(s[i]))) ++i;
    // At least one digit is needed: "#xE9;" gives 4, "#;" and "#x;" give 0. Only the form is
    // checked, so "#0;" gives 2 although reference_char has no character for it.
    if (i == digits) return 0;
  } else {
    if (i >= s.size() || !is_name_start(s[i])) return 0;
    while (i < s.size() && is_name_char(s[i])) ++i;
  }
  return (i < s.size() && s[i] == ';') ? i : 0;
}

}  // namespace

std::string_view local_name(std::string_view qualified) {
  size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::optional<char32_t> reference_char(std::string_view name) {
  // The size test lets name[1] be read; a lone "#" falls through to the entity names and gives
  // nothing.
  if (name.size() >= 2 && name[0] == '#') {
    bool hex = name[1] == 'x';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    uint32_t v = 0;
    for (char c : digits) {
      uint32_t d;
      if (is_digit(c)) {
        d = static_cast<uint32_t>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        d = static_cast<uint32_t>(c - 'a' + 10);
      } else if (hex && c >= 'A' && c <= 'F') {
        d = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
      v = v * (hex ? 16 : 10) + d;
      // Tested after each digit, so v never exceeds 0x10FFFF before the next multiplication and
      // cannot overflow 32 bits, however many digits follow. "#xE9" goes 14, then 14 * 16 + 9 =
      // 233.
      if (v > 0x10FFFF) return std::nullopt;
    }
    if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(v);
  }
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "amp") return U'&';
  if (name == "quot") return U'"';
  if (name == "apos") return U'\'';
  return std::nullopt;
}

std::optional<std::string> Attribute::value() const {
  std::string out;
  // A reference is never shorter than the UTF-8 it becomes, so the raw length is room enough.
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '&') {
      size_t semi = raw.find(';', i + 1);
      if (semi == std::string_view::npos) return std::nullopt;
      auto ch = reference_char(raw.substr(i + 1, semi - i - 1));
      if (!ch) return std::nullopt;
      // A character from a reference goes in as it is: "&#10;" stays a line feed, while a line
      // feed written directly becomes a space below.
      append_utf8(out, *ch);
      i = semi;
    } else if (c == '\r') {
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      out += ' ';
    } else if (c == '\t' || c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

Parser::Parser(std::string_view document) : d_(document) {}

Parser::Parser(ChunkSource source) : source_(std::move(source)), streaming_(true), more_(true) {}

// Tells whether bytes were added. After a true, views cut from d_ earlier may dangle, because the
// resize can move buf_; indexes into d_ still hold. Once the source has given 0 it is not asked
// again.
bool Parser::fill() {
  if (!streaming_ || !more_) return false;
  // The buffer only grows (zeroing what is new once); each fill writes just
  // what the source gives into the room already there.
  if (buf_.size() - held_ < kChunk) buf_.resize(std::max(buf_.size() * 2, held_ + kChunk));
  size_t n = source_(buf_.data() + held_, kChunk);
  // Keeps held_ inside buf_ even if the source reports more than it was offered.
  if (n > kChunk) n = kChunk;
  held_ += n;
  d_ = std::string_view(buf_.data(), held_);
  if (n == 0) more_ = false;
  return n > 0;
}

// k counts from d_[0], not from pos_. The byte is returned unsigned, so 0xFF is 255 and cannot be
// confused with the -1 for the end.
int Parser::peek(size_t k) {
  while (k >= d_.size())
    if (!fill()) return -1;
  return static_cast<unsigned char>(d_[k]);
}

bool Parser::need(size_t n) {
  while (d_.size() - pos_ < n)
    if (!fill()) return false;
  return true;
}

size_t Parser::find(std::string_view what, size_t from) {
  for (;;) {
    size_t at = d_.find(what, from);
    if (at != std::string_view::npos) return at;
    size_t size = d_.size();
    if (!fill()) return std::string_view::npos;
    // Resumes just far enough back to catch a match split between two fills: for "-->" with 100
    // bytes searched, at 98, since the last two may be "--". The max keeps the search from going
    // back before where it was asked to begin.
    if (size >= what.size()) from = std::max(from, size - what.size() + 1);
  }
}

// With "a" and "bc" open, names_ is "abc" and open_ is {0, 1}, so the top is "bc". open_ must not
// be empty.
std::string_view Parser::top() const {
  return std::string_view(names_).substr(open_.back());
}

const Event& Parser::fail(std::string_view message) {
  error_ = message;
  // The Error kind kept in ev_ is what makes next() repeat itself. pos_ is not moved, so offset()
  // stays at the start of the construct that failed.
  ev_ = Event{Kind::Error, {}, {}};
  attrs_.clear();
  return ev_;
}

const Event& Parser::emit(Kind kind, std::string_view name, std::string_view text) {
  ev_ = Event{kind, name, text};
  return ev_;
}

const Event& Parser::next() {
  if (ev_.kind == Kind::Error) return ev_;
  // ev_ also begins as Eof, so started_ is needed to tell a parser not yet used from one that has
  // finished.
  if (started_ && ev_.kind == Kind::Eof) return ev_;
  attrs_.clear();
  if (streaming_ && pos_ >= kChunk) {
    // Drop what has been read; the last event's views end here anyway.
    std::memmove(buf_.data(), buf_.data() + pos_, held_ - pos_);
    // base_ gains what pos_ loses, so offset() is unchanged by the move. This is done only between
    // events, when no reader holds an index into d_.
    held_ -= pos_;
    base_ += pos_;
    pos_ = 0;
    d_ = std::string_view(buf_.data(), held_);
  }
  if (!started_) {
    started_ = true;
    // A document shorter than three bytes fails need(), but what was read stays in d_ and is
    // parsed as usual.
    if (need(3) && d_.substr(pos_, 3) == "\xEF\xBB\xBF") pos_ += 3;
  }
  if (!need(1)) {
    if (!open_.empty()) return fail("the document ends inside an element");
    return emit(Kind::Eof);
  }
  char c = d_[pos_];
  if (c == '<') return markup();
  if (c == '&') return reference();
  return text();
}

const Event& Parser::text() {
  size_t from = pos_;
  size_t end;
  for (;;) {
    end = d_.find_first_of("<&", from);
    if (end != std::string_view::npos) break;
    // What has been searched holds no "<" or "&", so the next round looks only at new bytes.
    from = d_.size();
    // With exactly 1,048,576 bytes held from pos_, the cut is first set 1,048,572 bytes in and
    // moves back while it stands on a continuation byte. At least one byte is given, so the parser
    // advances, and the bytes after the cut begin the next event.
    if (streaming_ && d_.size() - pos_ >= kTextPiece) {
      // A streamed text that runs on is given in pieces, each cut before a
      // UTF-8 lead byte: what is held stays small however long the text.
      end = d_.size() - 4;
      while (end > pos_ + 1 && (static_cast<unsigned char>(d_[end]) & 0xC0) == 0x80) --end;
      break;
    }
    if (!fill()) {
      end = d_.size();
      break;
    }
  }
  size_t start = pos_;
  pos_ = end;
  return emit(Kind::Text, {}, d_.substr(start, end - start));
}

const Event& Parser::reference() {
  // A reference is short; look at most this far for its ";".
  constexpr size_t kMaxRef = 4096;
  size_t semi = std::string_view::npos;
  for (;;) {
    size_t limit = std::min(d_.size(), pos_ + kMaxRef);
    // The view is cut at its end only, so the position found is still an index into d_.
    size_t at = d_.substr(0, limit).find(';', pos_ + 1);
    if (at != std::string_view::npos) {
      semi = at;
      break;
    }
    if (limit == pos_ + kMaxRef || !fill()) break;
  }
  // For "&amp;" at 10 the ";" is at 14: the four bytes "amp;" are passed and the length is 3,
  // which is 14 - 10 - 1.
  size_t len = semi == std::string_view::npos ? 0 : reference_length(d_.substr(pos_ + 1, semi - pos_));
  if (len == 0 || len != semi - pos_ - 1) return fail("an \"&\" does not begin a reference");
  size_t start = pos_ + 1;
  pos_ = semi + 1;
  return emit(Kind::GeneralRef, d_.substr(start, len));
}

const Event& Parser::markup() {
  if (!need(2)) return fail("the document ends inside a tag");
  char c = d_[pos_ + 1];
  if (c == '/') return end_tag();
  if (c == '!') return bang();
  if (c == '?') return pi();
  return tag();
}

const Event& Parser::tag() {
  std::vector<Span>& spans = spans_;
  spans.clear();
  size_t i = pos_ + 1;

  if (peek(i) < 0 || !is_name_start(static_cast<char>(peek(i)))) return fail("a tag has no valid name");
  size_t name_start = i;
  while (peek(i) >= 0 && is_name_char(static_cast<char>(peek(i)))) ++i;
  size_t name_end = i;
  bool empty = false;
  for (;;) {
    // Reset for each attribute, so a="1"b="2" fails for want of a space between the two.
    bool space = false;
    while (peek(i) >= 0 && is_space(static_cast<char>(peek(i)))) {
      ++i;
      space = true;
    }
    int c = peek(i);
    if (c < 0) return fail("the document ends inside a tag");
    if (c == '>') {
      ++i;
      break;
    }
    if (c == '/') {
      if (peek(i + 1) != '>') return fail("a tag is malformed");
      i += 2;
      empty = true;
      break;
    }
    if (!space || !is_name_start(static_cast<char>(c))) return fail("an attribute is malformed");
    Span s{};
    s.ns = i;
    while (peek(i) >= 0 && is_name_char(static_cast<char>(peek(i)))) ++i;
    s.ne = i;
    while (peek(i) >= 0 && is_space(static_cast<char>(peek(i)))) ++i;
    if (peek(i) != '=') return fail("an attribute is malformed");
    ++i;
    while (peek(i) >= 0 && is_space(static_cast<char>(peek(i)))) ++i;
    int q = peek(i);
    if (q != '"' && q != '\'') return fail("an attribute value is not quoted");
    ++i;
    // Only the quote that opened the value closes it, so the other kind may stand inside.
    size_t close = find(std::string_view(q == '"' ? "\"" : "'"), i);
    if (close == std::string_view::npos) return fail("the document ends inside a tag");
    std::string_view value = d_.substr(i, close - i);
    if (value.find('<') != std::string_view::npos) return fail("an attribute value holds \"<\"");
    for (size_t amp = value.find('&'); amp != std::string_view::npos; amp = value.find('&', amp + 1)) {
      // The view ends with the value, so a ";" beyond the closing quote cannot complete a
      // reference. An entity such as "&nbsp;" is well formed and passes here; it is value() that
      // then gives nothing.
      size_t len = reference_length(value.substr(amp + 1));
      if (len == 0) return fail("an \"&\" does not begin a reference");
    }
    s.vs = i;
    s.ve = close;
    spans.push_back(s);
    i = close + 1;
  }
  // Positions only now become views: reading more input may have moved the buffer.
  std::string_view name = d_.substr(name_start, name_end - name_start);
  for (const Span& s : spans)
    attrs_.push_back(Attribute{d_.substr(s.ns, s.ne - s.ns), d_.substr(s.vs, s.ve - s.vs)});
  pos_ = i;
  // An empty tag returns before the push, so it leaves depth() alone and needs no end tag.
  if (empty) return emit(Kind::Empty, name);
  // The start of the name is its offset in names_ before the name is appended, so this line must
  // come first.
  open_.push_back(names_.size());
  names_.append(name);
  return emit(Kind::Start, name);
}

const Event& Parser::end_tag() {
  size_t i = pos_ + 2;
  if (peek(i) < 0 || !is_name_start(static_cast<char>(peek(i)))) return fail("an end tag has no valid name");
  size_t name_start = i;
  while (peek(i) >= 0 && is_name_char(static_cast<char>(peek(i)))) ++i;
  size_t name_end = i;
  while (peek(i) >= 0 && is_space(static_cast<char>(peek(i)))) ++i;
  if (peek(i) != '>') return fail("an end tag is malformed");
  std::string_view name = d_.substr(name_start, name_end - name_start);
  // Must precede top(), which reads open_.back().
  if (open_.empty()) return fail("an end tag has no start tag");
  if (name != top()) return fail("an end tag does not match its start tag");
  // The element is closed before its End is given, so depth() at an End no longer counts it;
  // skip() relies on this. name views d_, not names_, and survives the resize.
  names_.resize(open_.back());
  open_.pop_back();
  pos_ = i + 1;
  return emit(Kind::End, name);
}

const Event& Parser::bang() {
  auto starts = [&](std::string_view s) { return need(s.size()) && d_.substr(pos_, s.size()) == s; };
  if (starts("<!--")) {
    // The search begins after the opening four bytes, so the dashes of "<!-->" do not also close
    // it.
    size_t end = find("-->", pos_ + 4);
    if (end == std::string_view::npos) return fail("the document ends inside a comment");
    size_t start = pos_ + 4;
    pos_ = end + 3;
    return emit(Kind::Comment, {}, d_.substr(start, end - start));
  }
  if (starts("<![CDATA[")) {
    size_t end = find("]]>", pos_ + 9);
    if (end == std::string_view::npos) return fail("the document ends inside a CDATA section");
    size_t start = pos_ + 9;
    pos_ = end + 3;
    return emit(Kind::CData, {}, d_.substr(start, end - start));
  }
  if (starts("<!DOCTYPE")) return doctype();
  return fail("unknown markup after \"<!\"");
}

const Event& Parser::pi() {
  size_t i = pos_ + 2;
  if (peek(i) < 0 || !is_name_start(static_cast<char>(peek(i)))) return fail("a processing instruction has no target");
  size_t target_start = i;
  while (peek(i) >= 0 && is_name_char(static_cast<char>(peek(i)))) ++i;
  size_t target_end = i;
  if (peek(i) != '?' && !(peek(i) >= 0 && is_space(static_cast<char>(peek(i)))))
    return fail("a processing instruction is malformed");
  while (peek(i) >= 0 && is_space(static_cast<char>(peek(i)))) ++i;
  size_t end = find("?>", i);
  if (end == std::string_view::npos) return fail("the document ends inside a processing instruction");
  std::string_view target = d_.substr(target_start, target_end - target_start);
  // The space after the target is dropped, but space before "?>" stays in the data. For "<?a?>"
  // the data is empty.
  std::string_view data = d_.substr(i, end - i);
  pos_ = end + 2;
  if (target == "xml") return emit(Kind::Decl, {}, data);
  return emit(Kind::PI, target, data);
}

const Event& Parser::doctype() {
  if (!open_.empty()) return fail("a document type declaration stands inside an element");
  size_t i = pos_ + 9;
  if (peek(i) < 0 || !is_space(static_cast<char>(peek(i)))) return fail("a document type declaration is malformed");
  while (peek(i) >= 0 && is_space(static_cast<char>(peek(i)))) ++i;
  if (peek(i) < 0 || !is_name_start(static_cast<char>(peek(i)))) return fail("a document type declaration is malformed");
  size_t name_start = i;
  while (peek(i) >= 0 && is_name_char(static_cast<char>(peek(i)))) ++i;
  size_t name_end = i;
  // Walk to the closing ">", passing over quoted literals and, inside the
  // internal subset, comments and processing instructions. Nothing in it is
  // interpreted.
  bool subset = false;
  // In <!DOCTYPE a [<!ENTITY b "]>">]> the quoted "]>" is passed over as a literal, the next "]"
  // closes the subset and only the last ">" ends the walk.
  for (;;) {
    int c = peek(i);
    if (c < 0) return fail("the document ends inside a document type declaration");
    if (c == '"' || c == '\'') {
      size_t close = find(std::string_view(c == '"' ? "\"" : "'"), i + 1);
      if (close == std::string_view::npos) return fail("the document ends inside a document type declaration");
      i = close + 1;
    } else if (subset && c == '<' && peek(i + 1) == '!' && peek(i + 2) == '-' && peek(i + 3) == '-') {
      // Comments are passed over whole because an apostrophe in one would otherwise open a
      // literal.
      size_t close = find("-->", i + 4);
      if (close == std::string_view::npos) return fail("the document ends inside a document type declaration");
      i = close + 3;
    } else if (subset && c == '<' && peek(i + 1) == '?') {
      size_t close = find("?>", i + 2);
      if (close == std::string_view::npos) return fail("the document ends inside a document type declaration");
      i = close + 2;
    } else if (!subset && c == '[') {
      subset = true;
      ++i;
    } else if (subset && c == ']') {
      subset = false;
      ++i;
    } else if (!subset && c == '>') {
      break;
    } else {
      ++i;
    }
  }
  std::string_view name = d_.substr(name_start, name_end - name_start);
  // The text starts right after "<!DOCTYPE" and stops before the ">": for "<!DOCTYPE html>" it is
  // " html", with its space, and the name is "html".
  std::string_view decl = d_.substr(pos_ + 9, i - pos_ - 9);
  pos_ = i + 1;
  return emit(Kind::DocType, name, decl);
}

// Prefixes are ignored, so "a:id" and "id" both answer to "id". The first match decides, even when
// its value cannot be normalised.
std::optional<std::string> Parser::attribute(std::string_view local) const {
  for (const Attribute& a : attrs_)
    if (a.local_name() == local) return a.value();
  return std::nullopt;
}

bool Parser::skip() {
  if (ev_.kind == Kind::Empty) return true;
  if (ev_.kind != Kind::Start) return false;
  // The depth around the element. If its Start made the depth 3, outer is 2; an End nested inside
  // leaves 3 or more, so only the matching End brings it to 2.
  size_t outer = open_.size() - 1;
  for (size_t events = 1;; ++events) {
    const Event& e = next();
    if (e.kind == Kind::Error || e.kind == Kind::Eof) return false;
    // A long element passed over is a long loop of its own.
    if ((events & 0xFFF) == 0 && tavix_core::stop_requested()) return false;
    if (e.kind == Kind::End && open_.size() == outer) return true;
  }
}

}  // namespace tavix_formats::xml
