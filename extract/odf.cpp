#include "extract/odf.hpp"

#include <algorithm>
#include <map>
#include <vector>

#include "core/deadline_thread.hpp"
#include "extract/ooxml.hpp"
#include "formats/symbol_font.hpp"
#include "formats/text_codec.hpp"
#include "formats/unicode.hpp"
#include "formats/word_symbols.hpp"

namespace tavix_extract::odf {

namespace xml = tavix_formats::xml;

namespace {

// The spaces of a space run: its count "c" up to 1,000, one space when the
// count is missing or unreadable.
size_t space_count(const xml::Parser& p) {
  auto c = attr(p, "c");
  if (!c) return 1;
  std::string_view s = *c;
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return 1;
  uint64_t n = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return 1;
    uint64_t d = static_cast<uint64_t>(ch - '0');
    if (n > (UINT64_MAX - d) / 10) return 1;
    n = n * 10 + d;
  }
  return static_cast<size_t>(std::min<uint64_t>(n, 1000));
}

// What a face's characters are: a face of symbols with a table of its codes,
// OpenSymbol (Unicode with marks of its own), or text.
struct Face {
  tavix_formats::SymbolFace table = tavix_formats::SymbolFace::None;
  bool open_symbol = false;
  bool plain() const { return !open_symbol && !tavix_formats::has_code_table(table); }
};

Face face_of(std::string_view family) {
  while (!family.empty() && (family.front() == '\'' || family.front() == '"')) family.remove_prefix(1);
  while (!family.empty() && (family.back() == '\'' || family.back() == '"')) family.remove_suffix(1);
  Face f;
  f.table = tavix_formats::symbol_face(family);
  if (!tavix_formats::has_code_table(f.table)) f.table = tavix_formats::SymbolFace::None;
  f.open_symbol = tavix_formats::is_open_symbol(family);
  return f;
}

// The text of a span in a face of symbols as the characters the face shows,
// as the preview shows them.
void append_shown(std::string& out, std::string_view text, const Face& face) {
  if (face.plain()) {
    append_text(out, text);
    return;
  }
  if (!face.open_symbol) {
    append_text(out, tavix_formats::word::shown_in(text, face.table, face.table));
    return;
  }
  std::string mapped;
  mapped.reserve(text.size());
  for (size_t i = 0; i < text.size();)
    tavix_formats::append_utf8(mapped, tavix_formats::open_symbol_char(tavix_formats::next_char(text, i)));
  append_text(out, mapped);
}

}  // namespace

ooxml::PartText part(const tavix_formats::ZipArchive& zip, std::string_view name) { return ooxml::part(zip, name); }

std::optional<std::string> attr(const xml::Parser& tag, std::string_view local_name) {
  return tag.attribute(local_name);
}

std::optional<char32_t> reference(std::string_view name) { return ooxml::reference(name); }

uint32_t paragraphs(std::string_view doc, std::string& out) {
  xml::Parser p(doc);
  size_t open = 0;
  uint32_t pages = 0;
  // The declared faces and the text styles set in a face of symbols, met
  // before the body; each open span's face.
  std::map<std::string, Face, std::less<>> faces, styles;
  std::optional<std::string> style;
  std::vector<Face> spans;
  auto start = [&](std::string_view n) {
    if (n == "font-face") {
      auto name = attr(p, "name"), family = attr(p, "font-family");
      if (name && family)
        if (Face f = face_of(*family); !f.plain()) faces.insert_or_assign(*name, f);
    } else if (n == "style") {
      style = attr(p, "name");
    } else if (n == "text-properties" && style) {
      Face f;
      if (auto name = attr(p, "font-name")) {
        auto it = faces.find(*name);
        f = it != faces.end() ? it->second : face_of(*name);
      } else if (auto family = attr(p, "font-family")) {
        f = face_of(*family);
      }
      if (!f.plain()) styles.insert_or_assign(*style, f);
    }
  };
  for (size_t events = 0;; ++events) {
    // Past the text cap only the page count is still wanted.
    bool full = text_full(out);
    if ((events & 0xFFF) == 0 && tavix_core::stop_requested()) return pages;
    const xml::Event& e = p.next();
    if (full && e.kind != xml::Kind::Eof && e.kind != xml::Kind::Error &&
        !((e.kind == xml::Kind::Start || e.kind == xml::Kind::Empty) && e.local_name() == "page"))
      continue;
    switch (e.kind) {
      case xml::Kind::Eof:
      case xml::Kind::Error:
        return pages;
      case xml::Kind::Start: {
        std::string_view n = e.local_name();
        if (n == "p" || n == "h") ++open;
        if (n == "tab" && open > 0) out += '\t';
        if (n == "line-break" && open > 0) out += '\n';
        if (n == "page" && pages < UINT32_MAX) ++pages;
        if (n == "span") {
          auto name = attr(p, "style-name");
          auto it = name ? styles.find(*name) : styles.end();
          spans.push_back(it != styles.end() ? it->second : spans.empty() ? Face{} : spans.back());
        }
        start(n);
        break;
      }
      case xml::Kind::Empty: {
        std::string_view n = e.local_name();
        start(n);
        if (n == "p" || n == "h") out += '\n';
        if (n == "tab" && open > 0) out += '\t';
        if (n == "line-break" && open > 0) out += '\n';
        if (n == "s" && open > 0) out.append(space_count(p), ' ');
        if (n == "page" && pages < UINT32_MAX) ++pages;
        break;
      }
      case xml::Kind::End: {
        std::string_view n = e.local_name();
        if (n == "p" || n == "h") {
          out += '\n';
          if (open > 0) --open;
        }
        if (n == "span" && !spans.empty()) spans.pop_back();
        if (n == "style") style.reset();
        break;
      }
      case xml::Kind::Text:
      case xml::Kind::CData:
        if (open > 0) append_shown(out, e.text, spans.empty() ? Face{} : spans.back());
        break;
      case xml::Kind::GeneralRef:
        if (open > 0)
          if (auto c = e.ref_char()) {
            std::string one;
            tavix_formats::append_utf8(one, *c);
            append_shown(out, one, spans.empty() ? Face{} : spans.back());
          }
        break;
      default:
        break;
    }
  }
}

ReadResult read(std::span<const uint8_t> bytes) {
  auto zip = tavix_formats::ZipArchive::open(bytes);
  if (!zip) return corrupt("the OpenDocument file is damaged (its zip container could not be opened)");
  auto manifest = part(*zip, "META-INF/manifest.xml");
  if (!manifest) return ReadFailure::too_large();
  if (*manifest && (*manifest)->find("encryption-data") != std::string::npos) return ReadFailure::encrypted();
  auto content = part(*zip, "content.xml");
  if (!content) return ReadFailure::too_large();
  if (!*content) return corrupt("the OpenDocument file has no content");

  DocText doc;
  uint32_t slides = paragraphs(**content, doc.text);
  content->reset();
  if (!text_full(doc.text)) {
    auto styles = part(*zip, "styles.xml");
    if (!styles) return ReadFailure::too_large();
    if (*styles) paragraphs(**styles, doc.text);
  }

  auto meta_part = part(*zip, "meta.xml");
  if (!meta_part) return ReadFailure::too_large();
  const auto& meta = *meta_part;
  if (!meta) {
    if (slides > 0) doc.pages = slides;
    return doc;
  }
  doc.title = ooxml::element_text(*meta, "title");
  if (slides > 0) {
    doc.pages = slides;
  } else {
    xml::Parser p(*meta);
    for (size_t events = 1;; ++events) {
      const xml::Event& e = p.next();
      if (e.kind == xml::Kind::Eof || e.kind == xml::Kind::Error) break;
      if ((events & 0xFFF) == 0 && tavix_core::stop_requested()) break;
      if ((e.kind == xml::Kind::Start || e.kind == xml::Kind::Empty) && e.local_name() == "document-statistic") {
        if (auto count = attr(p, "page-count")) {
          // Digits only here: no white space is allowed around an attribute's number.
          std::string_view s = *count;
          bool plain = !s.empty() && std::all_of(s.begin() + (s.starts_with('+') ? 1 : 0), s.end(),
                                                 [](char c) { return c >= '0' && c <= '9'; });
          if (plain)
            if (auto n = ooxml::parse_count(s); n && *n > 0) doc.pages = *n;
        }
        break;
      }
    }
  }
  return doc;
}

}  // namespace tavix_extract::odf
