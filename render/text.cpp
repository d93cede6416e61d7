#include "render/text.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "core/deadline_thread.hpp"
#include "formats/text_codec.hpp"

namespace tavix_render::text {

using namespace tavix_formats;

Run mono(std::string_view t) {
  Run r;
  r.text = std::string(t);
  r.font = "monospace";
  return r;
}

std::string decode(std::span<const uint8_t> b, bool& cut) {
  std::string s;
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    s = decode_utf8(b.subspan(3));
  } else if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    s = decode_utf16(b.subspan(2), true);
  } else if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    s = decode_utf16(b.subspan(2), false);
  } else if (is_valid_utf8(b)) {
    s.assign(reinterpret_cast<const char*>(b.data()), b.size());
  } else {
    s = decode_windows1252(b);
  }
  cut = s.size() > kMaxBytes;
  if (cut) {
    size_t end = kMaxBytes;
    // Back up to the start of the character that straddles the cut.
    while (end > 0 && (static_cast<uint8_t>(s[end]) & 0xC0) == 0x80) --end;
    s.resize(end);
  }
  return s;
}

namespace {

void plain(Document& doc, const std::string& s) {
  auto& flow = std::get<Flow>(doc.content);
  size_t pos = 0;
  bool first = true;
  while (first || pos < s.size()) {
    first = false;
    if (flow.size() % 4096 == 0 && tavix_core::stop_requested()) return;
    if (flow.size() == kMaxBlocks) {
      doc.notices.push_back(kLongNotice);
      return;
    }
    size_t nl = s.find('\n', pos);
    size_t end = nl == std::string::npos ? s.size() : nl;
    size_t e = end;
    while (e > pos && s[e - 1] == '\r') --e;
    Para p;
    if (e > pos) p.runs.push_back(mono(std::string_view(s).substr(pos, e - pos)));
    flow.push_back(std::move(p));
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
}

void ensure_extensions() {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

struct ParserDeleter {
  void operator()(cmark_parser* p) const { cmark_parser_free(p); }
};
struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterDeleter {
  void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

bool is(cmark_node* n, const char* type) {
  const char* t = cmark_node_get_type_string(n);
  return t && std::strcmp(t, type) == 0;
}

void dec(uint32_t& c) {
  if (c > 0) --c;
}

// Whether the table extension may see this text: its table parsing grows
// faster than the input with the columns of a row and is slow per cell, so
// text with more pipes than a preview can afford is read without tables.
bool tables_affordable(const std::string& s) {
  size_t total = 0, line = 0;
  for (char c : s) {
    if (c == '\n') {
      line = 0;
    } else if (c == '|') {
      if (++total > kMaxTablePipes || ++line > kMaxRowPipes) return false;
    }
  }
  return true;
}

void markdown(Document& doc, const std::string& s) {
  ensure_extensions();
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  const bool tables = tables_affordable(s);
  for (const char* name : {"table", "strikethrough", "tasklist"}) {
    if (!tables && std::strcmp(name, "table") == 0) continue;
    if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser.get(), ext);
  }
  cmark_parser_feed(parser.get(), s.data(), s.size());
  std::unique_ptr<cmark_node, NodeDeleter> root(cmark_parser_finish(parser.get()));
  std::unique_ptr<cmark_iter, IterDeleter> it(cmark_iter_new(root.get()));

  Md md;
  bool stopped = false;
  cmark_event_type ev;
  size_t events = 0;
  while ((ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE) {
    if (++events % 4096 == 0 && tavix_core::stop_requested()) {
      stopped = true;
      break;
    }
    if (md.count >= kMaxBlocks) {
      doc.notices.push_back(kLongNotice);
      md.runs.clear();
      md.table.reset();
      stopped = true;
      break;
    }
    cmark_node* n = cmark_iter_get_node(it.get());
    const bool enter = ev == CMARK_EVENT_ENTER;
    const cmark_node_type type = cmark_node_get_type(n);
    auto literal = [&] {
      const char* l = cmark_node_get_literal(n);
      return std::string(l ? l : "");
    };
    if (is(n, "table")) {
      if (enter) {
        md.flush();
        md.table.emplace();
      } else if (md.table) {
        Table t;
        t.rows = std::move(*md.table);
        t.borders = true;
        md.blocks.push_back(std::move(t));
        md.count++;
        md.table.reset();
      }
    } else if (is(n, "table_row") || is(n, "table_header")) {
      if (enter) {
        md.head = cmark_gfm_extensions_get_table_row_is_header(n) != 0;
        md.row.clear();
      } else {
        if (md.table) md.table->push_back(std::move(md.row));
        md.row.clear();
        md.head = false;
      }
    } else if (is(n, "table_cell")) {
      if (!enter) {
        Para p;
        p.runs = std::move(md.runs);
        md.runs.clear();
        Cell c;
        c.blocks.push_back(std::move(p));
        md.row.push_back(std::move(c));
      }
    } else if (is(n, "strikethrough")) {
      if (enter) md.strike++;
      else dec(md.strike);
    } else {
      switch (type) {
        case CMARK_NODE_PARAGRAPH:
          if (!enter) md.flush();
          break;
        case CMARK_NODE_ITEM:
          if (enter) {
            if (is(n, "tasklist"))
              md.runs.push_back(md.run(cmark_gfm_extensions_get_tasklist_item_checked(n) ? "[x] " : "[ ] "));
          } else {
            md.flush();
          }
          break;
        case CMARK_NODE_HEADING:
          md.flush();
          if (enter) md.heading = static_cast<uint8_t>(cmark_node_get_heading_level(n));
          else md.heading.reset();
          break;
        case CMARK_NODE_CODE_BLOCK: {
          // A leaf: its whole text comes with the one event.
          md.flush();
          std::string t = literal();
          size_t pos = 0;
          // Each line is a block of its own and counts against the cap.
          while (pos < t.size() && md.count < kMaxBlocks) {
            size_t nl = t.find('\n', pos);
            size_t end = nl == std::string::npos ? t.size() : nl;
            size_t e = end;
            if (nl != std::string::npos && e > pos && t[e - 1] == '\r') --e;
            Para p;
            p.runs.push_back(mono(std::string_view(t).substr(pos, e - pos)));
            md.blocks.push_back(std::move(p));
            md.count++;
            if (nl == std::string::npos) break;
            pos = nl + 1;
          }
          break;
        }
        case CMARK_NODE_LIST:
          md.flush();
          if (enter) md.lists.push_back(cmark_node_get_list_type(n) == CMARK_ORDERED_LIST);
          else if (!md.lists.empty()) md.lists.pop_back();
          break;
        case CMARK_NODE_EMPH:
          if (enter) md.italic++;
          else dec(md.italic);
          break;
        case CMARK_NODE_STRONG:
          if (enter) md.bold++;
          else dec(md.bold);
          break;
        case CMARK_NODE_TEXT:
          md.runs.push_back(md.run(literal()));
          break;
        case CMARK_NODE_CODE: {
          Run r = md.run(literal());
          r.font = "monospace";
          md.runs.push_back(std::move(r));
          break;
        }
        case CMARK_NODE_SOFTBREAK:
          md.runs.push_back(md.run(" "));
          break;
        case CMARK_NODE_LINEBREAK:
          md.runs.push_back(md.run("\n"));
          break;
        default:
          break;
      }
    }
  }
  if (!stopped) md.flush();
  doc.content = std::move(md.blocks);
}

}  // namespace

Run Md::run(std::string text) const {
  Run r;
  r.text = std::move(text);
  r.bold = bold > 0 || head;
  r.italic = italic > 0;
  r.strike = strike > 0;
  return r;
}

void Md::flush() {
  if (runs.empty()) return;
  Para p;
  p.runs = std::move(runs);
  runs.clear();
  p.heading = heading;
  if (!lists.empty()) {
    p.list = lists.back() ? ListKind::Numbered : ListKind::Bulleted;
    p.level = static_cast<uint8_t>(std::min<size_t>(lists.size() - 1, 255));
  }
  blocks.push_back(std::move(p));
  count++;
}

Document read(std::span<const uint8_t> bytes, bool md) {
  Document doc;
  bool cut = false;
  std::string s = decode(bytes, cut);
  if (cut) doc.notices.push_back(kLongNotice);
  if (md) markdown(doc, s);
  else plain(doc, s);
  // One notice at most, whichever limit was reached first.
  if (doc.notices.size() > 1) doc.notices.resize(1);
  return doc;
}

}  // namespace tavix_render::text
