#include "extract/rtf.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/deadline_thread.hpp"
#include "extract/ole_text.hpp"
#include "formats/rtf_lexer.hpp"
#include "formats/text_codec.hpp"
#include "formats/unicode.hpp"

namespace tavix_extract::rtf {

namespace lex = tavix_formats::rtf;

enum class Dest : uint8_t { Body = 0, Title = 1, Skip = 2 };

struct Group {
  uint64_t uc = 1;
  Dest dest = Dest::Body;
};

struct Out {
  std::string body;
  std::string title;
  std::vector<uint8_t> pending;
  tavix_formats::Encoding encoding = tavix_formats::Encoding::windows1252();

  void flush(Dest dest) {
    if (pending.empty()) return;
    if (dest != Dest::Skip) {
      std::string text = encoding.decode_without_bom(pending);
      append_text(dest == Dest::Body ? body : title, text);
    }
    pending.clear();
  }
};

namespace {

constexpr std::array<std::string_view, 29> kSkipped = {
    "fonttbl",    "colortbl",  "stylesheet",   "listtable",          "listoverridetable", "revtbl",
    "rsidtbl",    "generator", "xmlnstbl",     "pict",               "object",            "objdata",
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
      {"tab", U'\t'},        {"cell", U'\t'},      {"emdash", 0x2014},   {"endash", 0x2013},   {"bullet", 0x2022},
      {"lquote", 0x2018},    {"rquote", 0x2019},   {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", U' '},
      {"enspace", U' '},     {"qmspace", U' '},
  };
  for (const auto& m : maps)
    if (m.word == w) return m.c;
  return 0;
}

}  // namespace

ReadResult read(std::span<const uint8_t> bytes) {
  lex::Lexer lexer(bytes);
  lex::GroupStack<Group> stack;
  lex::UnicodeSkip skip;
  Out out;
  Dest dest = Dest::Body;
  uint64_t uc = 1;

  auto put = [&](char32_t c) {
    out.flush(dest);
    if (dest == Dest::Body) tavix_formats::append_utf8(out.body, c);
    else if (dest == Dest::Title) tavix_formats::append_utf8(out.title, c);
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
        stack.push({uc, dest});
        skip.reset();
        break;
      case K::GroupClose:
        out.flush(dest);
        if (auto g = stack.pop()) {
          uc = g->uc;
          dest = g->dest;
        }
        skip.reset();
        break;
      case K::Text: {
        size_t dropped = skip.take(t.bytes.size());
        out.pending.insert(out.pending.end(), t.bytes.begin() + static_cast<std::ptrdiff_t>(dropped), t.bytes.end());
        break;
      }
      case K::Hex:
        if (skip.take(1) == 0) out.pending.push_back(t.byte);
        break;
      case K::Symbol:
        switch (t.byte) {
          case '\\': case '{': case '}':
            out.flush(dest);
            out.pending.push_back(t.byte);
            break;
          case '~': put(U' '); break;
          case '_': put(U'-'); break;
          case '*': dest = Dest::Skip; break;  // no flush: the rest of the group is dropped
          case '\r': case '\n': put(U'\n'); break;
          default: break;
        }
        break;
      case K::Bin:
        out.flush(dest);
        break;
      case K::Word: {
        std::string_view w = t.name;
        if (char32_t c = written_char(w)) {
          put(c);
        } else if (w == "u") {
          if (t.param) {
            int64_t n = *t.param;
            if (n < 0) n += 65536;
            char32_t c = (n < 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) ? 0xFFFD : static_cast<char32_t>(n);
            put(c);
            skip.start(uc);
          }
        } else if (w == "uc") {
          uc = !t.param ? 1 : (*t.param < 0 ? 0 : static_cast<uint64_t>(*t.param));
        } else if (w == "ansicpg") {
          out.flush(dest);
          out.encoding = ole::encoding(t.param ? static_cast<uint16_t>(static_cast<uint64_t>(*t.param) & 0xFFFF) : 1252);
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
  DocText doc;
  doc.text = std::move(out.body);
  std::string title(tavix_formats::trim_white_space(out.title));
  if (!title.empty()) doc.title = std::move(title);
  return doc;
}

}  // namespace tavix_extract::rtf
