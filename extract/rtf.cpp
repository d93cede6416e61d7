#include "extract/rtf.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/deadline_thread.hpp"
#include "extract/ole_text.hpp"
#include "formats/rtf_lexer.hpp"
#include "formats/rtf_text.hpp"
#include "formats/text_codec.hpp"
#include "formats/unicode.hpp"

namespace tavix_extract::rtf {

namespace lex = tavix_formats::rtf;

// Note: the text of a footnote or endnote, kept apart from the sentence
// its mark stands in.
enum class Dest : uint8_t { Body = 0, Title = 1, Skip = 2, Fonts = 3, Note = 4 };

struct Group {
  uint64_t uc = 1;
  Dest dest = Dest::Body;
  std::optional<int64_t> font;
  size_t instr = 0;
  bool object = false;
};

struct Out {
  std::string body;
  std::string title;
  std::string notes;  // each note on a line of its own, after the body
  std::vector<uint8_t> pending;
  lex::TextDecoder chars;
  std::optional<int64_t> font;  // nothing: the default font

  // Also ends a surrogate pair still waiting: its halves are adjacent.
  void flush(Dest dest) {
    if (pending.empty() && !chars.waiting()) return;  // most control words
    std::string text;
    if (pending.empty()) chars.end_pair(text);
    else chars.decode(pending, font, text);
    pending.clear();
    if (std::string* to = into(dest); to && !text.empty()) append_text(*to, text);
  }

  std::string* into(Dest dest) {
    if (dest == Dest::Body) return &body;
    if (dest == Dest::Title) return &title;
    if (dest == Dest::Note) return &notes;
    return nullptr;
  }
};

namespace {

constexpr size_t kMaxFields = 256;  // fields open in one another
constexpr size_t kMaxInstr = 64;    // characters kept of a field's instruction

// "nonesttables" repeats nested tables' text for readers without them.
constexpr std::array<std::string_view, 28> kSkipped = {
    "nonesttables", "colortbl",  "stylesheet", "listtable", "listoverridetable", "revtbl",
    "rsidtbl",    "generator", "xmlnstbl",     "pict",               "objdata",
    "themedata",  "colorschememapping",        "datastore",          "latentstyles",      "fldinst",
    "mmathPr",    "pgdsctbl",  "filetbl",      "bkmkstart",          "bkmkend",           "protusertbl",
    "wgrffmtfilter", "nonshppict", "shpinst",  "sp",                 "sn",                "sv"};

// The character a control word writes, if it is one of those that do.
char32_t written_char(std::string_view w) {
  struct Map {
    std::string_view word;
    char32_t c;
  };
  static constexpr Map maps[] = {
      {"par", U'\n'},        {"row", U'\n'},       {"line", U'\n'},      {"sect", U'\n'},      {"page", U'\n'},
      {"tab", U'\t'},        {"cell", U'\t'},      {"nestcell", U'\t'},  {"emdash", 0x2014},   {"endash", 0x2013},
      {"bullet", 0x2022},
      {"lquote", 0x2018},    {"rquote", 0x2019},   {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", U' '},
      {"enspace", U' '},     {"qmspace", U' '},
  };
  for (const auto& m : maps)
    if (m.word == w) return m.c;
  return 0;
}

bool is_story(std::string_view w) {
  static constexpr std::string_view kStories[] = {"header",  "headerl", "headerr", "headerf",
                                                  "footer",  "footerl", "footerr", "footerf"};
  for (auto s : kStories)
    if (s == w) return true;
  return false;
}

// Headers and footers are text of the document, but a file repeats them per
// section and per kind of page: each text is kept once.
class Stories {
 public:
  bool open() const { return depth_ != 0; }
  void begin(size_t depth, size_t at) {
    depth_ = depth;
    start_ = at;
  }
  // At a closing brace, with the depth left: drops a story's repeated text.
  void close(size_t depth, std::string& body) {
    if (!depth_ || depth >= depth_) return;
    depth_ = 0;
    if (start_ > body.size()) return;
    const size_t h = std::hash<std::string_view>{}(std::string_view(body).substr(start_));
    if (seen_.count(h)) body.resize(start_);
    else if (seen_.size() < kMaxSeen) seen_.insert(h);
  }

 private:
  static constexpr size_t kMaxSeen = 1024;
  size_t depth_ = 0, start_ = 0;
  std::unordered_set<size_t> seen_;
};

}  // namespace

ReadResult read(std::span<const uint8_t> bytes) {
  lex::Lexer lexer(bytes);
  lex::GroupStack<Group> stack;
  lex::UnicodeSkip skip;
  Out out;
  Dest dest = Dest::Body;
  uint64_t uc = 1;
  Stories stories;
  bool star_body = false;  // the \* just read opens a group of body text
  // The open fields, innermost last: the depth of each one's group, the
  // start of its instruction (for the symbols Word inserts as SYMBOL fields)
  // and whether its result was read. Fields deeper than kMaxFields are read
  // as plain groups.
  struct Field {
    size_t depth = 0;
    std::string instr;
    bool result = false;
  };
  std::vector<Field> fields;
  size_t instr = 0;     // the field whose instruction is read, 1-based; 0 none
  bool object = false;  // in an object's group, whose result is its text
  auto own_field = [&]() -> Field* {
    return !fields.empty() && fields.back().depth + 1 == stack.depth() ? &fields.back() : nullptr;
  };
  auto append_instr = [&](std::span<const uint8_t> b) {
    if (instr == 0 || instr > fields.size()) return;
    std::string& s = fields[instr - 1].instr;
    const size_t n = std::min(b.size(), kMaxInstr - std::min(kMaxInstr, s.size()));
    s.append(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
  };

  auto put = [&](char32_t c) {
    out.flush(dest);
    std::string* to = out.into(dest);
    if (!to) return;
    std::string s;
    tavix_formats::append_utf8(s, c);
    append_text(*to, s);
  };
  auto set_dest = [&](Dest d) {
    out.flush(dest);
    dest = d;
  };

  for (size_t tokens = 0;; ++tokens) {
    if (text_full(out.body)) break;
    if ((tokens & 0xFFF) == 0 && tavix_core::stop_requested()) break;
    lex::Token t = lexer.next();
    using K = lex::Token::Kind;
    if (t.kind == K::End) break;
    switch (t.kind) {
      case K::GroupOpen:
        out.flush(dest);
        stack.push({uc, dest, out.font, instr, object});
        skip.reset();
        break;
      case K::GroupClose:
        out.flush(dest);
        if (auto g = stack.pop()) {
          uc = g->uc;
          dest = g->dest;
          out.font = g->font;
          instr = g->instr;
          object = g->object;
        }
        // A field that ends without a result still gives the symbol its
        // instruction inserts, where it stands.
        if (!fields.empty() && stack.depth() < fields.back().depth) {
          Field f = std::move(fields.back());
          fields.pop_back();
          if (instr > fields.size()) instr = 0;
          if (!f.result && out.into(dest))
            if (auto sym = out.chars.symbol_field(f.instr, out.font)) append_text(*out.into(dest), *sym);
        }
        stories.close(stack.depth(), out.body);
        skip.reset();
        break;
      case K::Text: {
        if (dest == Dest::Fonts) {
          out.chars.table_token(t);
          break;
        }
        size_t dropped = skip.take(t.bytes.size());
        if (instr) append_instr(t.bytes);
        out.pending.insert(out.pending.end(), t.bytes.begin() + static_cast<std::ptrdiff_t>(dropped), t.bytes.end());
        break;
      }
      case K::Hex:
        if (dest == Dest::Fonts) out.chars.table_token(t);
        else if (skip.take(1) == 0) out.pending.push_back(t.byte);
        break;
      case K::Symbol:
        switch (t.byte) {
          case '\\': case '{': case '}':
            out.flush(dest);
            out.pending.push_back(t.byte);
            if (instr) append_instr(std::span<const uint8_t>(&t.byte, 1));
            break;
          case '~': put(U' '); break;
          case '_': put(U'-'); break;
          case '*':  // no flush: the rest of the group is dropped
            star_body = dest == Dest::Body;
            dest = Dest::Skip;
            break;
          case '\r': case '\n': put(U'\n'); break;
          default: break;
        }
        break;
      case K::Bin:
        out.flush(dest);
        break;
      case K::Word: {
        std::string_view w = t.name;
        const bool starred = std::exchange(star_body, false);
        if (dest == Dest::Fonts) {
          out.chars.table_token(t);
        } else if (char32_t c = written_char(w)) {
          put(c);
        } else if (w == "u") {
          if (t.param) {
            // Not flushed when nothing is pending: a low surrogate joins the
            // high one before it.
            if (!out.pending.empty()) out.flush(dest);
            std::string c;
            std::string* to = out.into(dest);
            if (to) out.chars.unicode(*t.param, out.font, c);
            if (to && !c.empty()) append_text(*to, c);
            skip.start(uc);
          }
        } else if (w == "f") {
          out.flush(dest);
          out.font = t.param;
        } else if (w == "plain") {
          out.flush(dest);
          out.font.reset();
        } else if (w == "deff") {
          out.flush(dest);
          out.chars.set_default_font(t);
        } else if (w == "fonttbl") {
          set_dest(Dest::Fonts);
        } else if (is_story(w)) {
          if (dest == Dest::Body && !stories.open()) {
            out.flush(dest);
            stories.begin(stack.depth(), out.body.size());
          }
        } else if (w == "uc") {
          uc = !t.param ? 1 : (*t.param < 0 ? 0 : static_cast<uint64_t>(*t.param));
        } else if (w == "ansicpg") {
          out.flush(dest);
          const uint64_t cp = t.param ? static_cast<uint64_t>(*t.param) & 0xFFFF : 1252;
          out.chars.set_ansi(ole::encoding(static_cast<uint16_t>(cp)));
        } else if (w == "footnote") {
          // LibreOffice writes it after \*, Word without.
          if (dest == Dest::Body || (dest == Dest::Skip && starred)) {
            out.flush(dest);
            if (!out.notes.empty() && out.notes.back() != '\n') append_text(out.notes, "\n");
            dest = Dest::Note;
          } else if (dest != Dest::Note) {
            set_dest(Dest::Skip);
          }
        } else if (w == "field") {
          // A second \field word in one group starts that group's field again.
          if (!fields.empty() && fields.back().depth == stack.depth()) fields.pop_back();
          if (stack.depth() > 0 && fields.size() < kMaxFields) fields.push_back(Field{stack.depth(), {}, false});
        } else if (w == "fldinst") {
          set_dest(Dest::Skip);
          Field* f = own_field();
          instr = f && f->instr.empty() ? fields.size() : 0;
        } else if (w == "fldrslt") {
          instr = 0;
          Field* f = own_field();
          if (f && !f->result) {
            f->result = true;
            // An inserted symbol: Word may leave the result empty.
            if (auto sym = out.chars.symbol_field(f->instr, out.font); sym && out.into(dest)) {
              out.flush(dest);
              append_text(*out.into(dest), *sym);
              set_dest(Dest::Skip);
            }
          }
        } else if (w == "object") {
          // Its data is skipped; its result is the text Word shows for it.
          object = dest == Dest::Body;
          set_dest(Dest::Skip);
        } else if (w == "result") {
          if (object) {
            object = false;
            set_dest(Dest::Body);
          }
        } else if (w == "info") {
          set_dest(Dest::Skip);
        } else if (w == "title") {
          if (dest == Dest::Skip) set_dest(Dest::Title);
        } else {
          for (auto s : kSkipped)
            if (s == w) {
              set_dest(Dest::Skip);
              break;
            }
        }
        break;
      }
      case K::End:
        break;
    }
  }
  out.flush(dest);
  if (!out.notes.empty()) {
    if (!out.body.empty() && out.body.back() != '\n') append_text(out.body, "\n");
    append_text(out.body, out.notes);
  }
  DocText doc;
  doc.text = std::move(out.body);
  std::string title(tavix_formats::trim_white_space(out.title));
  if (!title.empty()) doc.title = std::move(title);
  return doc;
}

}  // namespace tavix_extract::rtf
