/*
 * Reads the text, title and page or slide count of a zipped Office document. The part names decide
 * the format: Word and PowerPoint parts are unpacked by part and passed through runs, which
 * appends to one shared string, while workbooks and OpenDocument files go to their own readers as
 * whole bytes. Parts are visited in a fixed order, with numbered ones sorted by value. Throughout,
 * a part that is too large fails the whole file, whereas a missing or unreadable one merely adds
 * nothing.
 */
#include "extract/ooxml.hpp"

#include <algorithm>
#include <vector>

#include "core/deadline_thread.hpp"
#include "extract/odf.hpp"
#include "extract/readers.hpp"
#include "extract/sheet.hpp"
#include "formats/codepage.hpp"
#include "formats/text_codec.hpp"
#include "formats/unicode.hpp"
#include "formats/word_symbols.hpp"
#include "formats/xml.hpp"

namespace tavix_extract::ooxml {

namespace xml = tavix_formats::xml;
using tavix_formats::SymbolFace;

namespace {

// The entry is borrowed from the open archive, and group returns pointers into the vector of
// members, so the archive must outlive both and the vector must not grow after grouping.
struct Member {
  std::string name;
  const tavix_formats::ZipEntry* entry;
};

// Comparing the number by value puts slide2 before slide10, which plain string order would
// reverse.
bool key_less(const std::string& a, const std::string& b) {
  auto ka = numbered(a), kb = numbered(b);
  if (ka.first != kb.first) return ka.first < kb.first;
  return ka.second < kb.second;
}

// The members whose names pass `take`, in order-key order (archive order among equals).
template <class Pred>
std::vector<const Member*> group(const std::vector<Member>& members, Pred take) {
  std::vector<const Member*> out;
  for (const Member& m : members)
    if (take(m.name)) out.push_back(&m);
  std::stable_sort(out.begin(), out.end(), [](const Member* a, const Member* b) { return key_less(a->name, b->name); });
  return out;
}

}  // namespace

PartText part(const tavix_formats::ZipArchive& zip, const tavix_formats::ZipEntry& member) {
  auto bytes = zip.read_text(member, kPartCap);
  // Callers have two tests to make: a failed result means too large, while a successful one may
  // still hold no text.
  if (!bytes) {
    if (bytes.error() == tavix_formats::ZipError::TooLarge) return tavix_core::fail(TooLarge{});
    return std::optional<std::string>{};
  }
  std::string text = std::move(*bytes);
  if (!tavix_formats::is_valid_utf8(tavix_formats::as_bytes(text)))
    text = tavix_formats::decode_utf8(tavix_formats::as_bytes(text));
  return std::optional<std::string>(std::move(text));
}

PartText part(const tavix_formats::ZipArchive& zip, std::string_view name) {
  const tavix_formats::ZipEntry* e = zip.find(name);
  if (!e) return std::optional<std::string>{};
  return part(zip, *e);
}

std::optional<char32_t> reference(std::string_view name) {
  // The XML reader also reads character references; these are not one.
  if (!name.empty() && name[0] == '#') return std::nullopt;
  return xml::reference_char(name);
}

std::optional<std::string> element_text(std::string_view doc, std::string_view local_name) {
  xml::Parser p(doc);
  size_t events = 0;
  // Polls for a stop once every 4096 events; the counter is shared by both loops, so the search
  // and the collecting count together.
  auto stop = [&events] { return (++events & 0xFFF) == 0 && tavix_core::stop_requested(); };
  for (;;) {
    const xml::Event& e = p.next();
    if (e.kind == xml::Kind::Eof || e.kind == xml::Kind::Error || stop()) return std::nullopt;
    // Only an opening tag matches; a self-closing element of this name is passed over and the
    // search goes on.
    if (e.kind == xml::Kind::Start && e.local_name() == local_name) break;
  }
  std::string out;
  for (;;) {
    const xml::Event& e = p.next();
    if (stop()) return std::nullopt;
    switch (e.kind) {
      case xml::Kind::Eof:
      case xml::Kind::Error:
        return std::nullopt;
      case xml::Kind::End:
        // The first end tag of this name finishes the text, as nesting is not counted. End tags of
        // other elements inside are ignored and their text is kept.
        if (e.local_name() == local_name) return out;
        break;
      case xml::Kind::Text:
        out += e.text;
        break;
      case xml::Kind::GeneralRef:
        // References arrive as events of their own, so "A &amp; B" is put together from text,
        // reference and text.
        if (auto c = e.ref_char()) tavix_formats::append_utf8(out, *c);
        break;
      default:
        break;
    }
  }
}

namespace {

// A w:char value: up to four hexadecimal digits.
std::optional<uint16_t> hex_u16(std::string_view v) {
  // Four digits at most keep the value within 16 bits: F0B7 gives 61623.
  if (v.empty() || v.size() > 4) return std::nullopt;
  uint16_t n = 0;
  for (char c : v) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return std::nullopt;
    n = static_cast<uint16_t>(n * 16 + d);
  }
  return n;
}

void append_in(std::string& out, std::string_view text, SymbolFace face) {
  if (!tavix_formats::has_code_table(face)) {
    append_text(out, text);
    return;
  }
  std::string mapped;
  mapped.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char32_t c = tavix_formats::next_char(text, i);
    // A character the face has no mapping for is kept as it is.
    tavix_formats::append_utf8(mapped, tavix_formats::word::unicode_in(face, c).value_or(c));
  }
  append_text(out, mapped);
}

std::string symbol_text(std::string_view font, std::string_view code, SymbolFace run_face) {
  auto xchar = hex_u16(code);
  if (!xchar) return {};
  // A font named on the symbol itself overrides the run's face, even when the named one is not a
  // face of symbols.
  const SymbolFace face = font.empty() ? run_face : tavix_formats::symbol_face(font);
  const auto in = tavix_formats::word::inserted(face, *xchar);
  // Without a face a private-use code draws nothing.
  const bool faceless = font.empty() && face == SymbolFace::None;
  // A code under a named but unknown font is not faceless, so it is kept even in the private-use
  // range.
  if (!in.shown || (faceless && tavix_formats::is_private_use(in.c))) return {};
  std::string out;
  tavix_formats::append_utf8(out, in.c);
  return out;
}

}  // namespace

void runs(std::string_view doc, std::string& out, bool word) {
  xml::Parser p(doc);
  size_t in_t = 0;
  // Word's runs: the face of the open run's direct font, when it is one of
  // symbols, and the symbols inserted in it.
  bool in_r = false;
  // A w:sym among the run's properties (rPr, nested in a tracked change) is
  // not shown: LibreOffice draws only the one among the run's content.
  size_t in_rpr = 0;
  SymbolFace face = SymbolFace::None;
  // DrawingML's runs: the faces of symbols of the open run's own face and
  // of its symbols (a:sym), which draws its private-use codes.
  SymbolFace own = SymbolFace::None, sym = SymbolFace::None;
  auto drawing_tag = [&](std::string_view n) {
    if (n != "latin" && n != "sym") return;
    // The typeface is read from the parser's current tag, so this must run before the next event
    // is fetched. A face without a code table clears the earlier choice.
    const SymbolFace f = tavix_formats::symbol_face(p.attribute("typeface").value_or(""));
    (n == "sym" ? sym : own) = tavix_formats::has_code_table(f) ? f : SymbolFace::None;
  };
  auto append_run = [&](std::string_view text) {
    // Word maps by the run's single face. In DrawingML the symbol face takes precedence over the
    // run's own, and text with neither is appended unchanged.
    if (word) append_in(out, text, face);
    else if (own == SymbolFace::None && sym == SymbolFace::None) append_text(out, text);
    else append_text(out, tavix_formats::word::shown_in(text, sym != SymbolFace::None ? sym : own, own));
  };
  auto run_tag = [&](std::string_view n) {
    if (n == "rFonts") {
      auto ascii = p.attribute("ascii");
      // An rFonts tag without an ascii attribute clears the face instead of keeping the earlier
      // one.
      face = ascii ? tavix_formats::symbol_face(*ascii) : SymbolFace::None;
    } else if (n == "sym" && !in_rpr) {
      append_text(out, symbol_text(p.attribute("font").value_or(""), p.attribute("char").value_or(""), face));
    }
  };
  for (size_t events = 0;; ++events) {
    // Stopping here, or on a stop request below, leaves the text gathered so far in the caller's
    // string.
    if (text_full(out)) return;
    if ((events & 0xFFF) == 0 && tavix_core::stop_requested()) return;
    const xml::Event& e = p.next();
    switch (e.kind) {
      case xml::Kind::Eof:
      case xml::Kind::Error:
        return;
      case xml::Kind::Start:
        if (e.local_name() == "t") ++in_t;
        // The run's state is reset before run_tag sees any tag inside it, so a face cannot leak
        // from one run into the next.
        if (word && e.local_name() == "r") {
          in_r = true;
          in_rpr = 0;
          face = SymbolFace::None;
        }
        // Counted only inside a run: the rPr of a paragraph mark lies outside one, and its fonts
        // do not change the face either.
        if (word && in_r && e.local_name() == "rPr") ++in_rpr;
        if (word && in_r) run_tag(e.local_name());
        if (!word && (e.local_name() == "r" || e.local_name() == "fld")) own = sym = SymbolFace::None;
        if (!word) drawing_tag(e.local_name());
        break;
      case xml::Kind::End: {
        std::string_view n = e.local_name();
        // The test for zero keeps the unsigned counter from wrapping on a stray end tag.
        if (n == "t" && in_t > 0) --in_t;
        if (n == "p") out += '\n';
        if (n == "r") in_r = false;
        if (n == "rPr" && in_rpr > 0) --in_rpr;
        break;
      }
      case xml::Kind::Empty: {
        std::string_view n = e.local_name();
        if (n == "p" || n == "br" || n == "cr") out += '\n';
        if (n == "tab") out += '\t';
        // A position tab keeps the words on either side apart.
        if (n == "ptab") out += '\t';
        // Font and symbol tags are usually self-closing, so both helpers are called here as well
        // as for opening tags.
        if (word && in_r) run_tag(n);
        if (!word) drawing_tag(n);
        break;
      }
      case xml::Kind::Text:
      case xml::Kind::CData:
        if (in_t > 0) append_run(e.text);
        break;
      case xml::Kind::GeneralRef:
        if (in_t > 0)
          if (auto c = e.ref_char()) {
            std::string one;
            tavix_formats::append_utf8(one, *c);
            // Going through append_run maps a private-use code written as a character reference
            // just like the same character written directly.
            append_run(one);
          }
        break;
      default:
        break;
    }
  }
}

// A name without digits gets 0, so word/header.xml sorts ahead of word/header1.xml. A number too
// big for 64 bits also becomes 0.
std::pair<std::string, uint64_t> numbered(std::string_view name) {
  while (name.ends_with(".xml")) name.remove_suffix(4);
  size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  std::string_view run = name.substr(digits);
  uint64_t n = 0;
  for (char c : run) {
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying: after 1844674407370955161 the digit 5 still fits, giving the
    // largest 64-bit value, but 6 does not.
    if (n > (UINT64_MAX - d) / 10) {
      n = 0;
      break;
    }
    n = n * 10 + d;
  }
  return {std::string(name.substr(0, digits)), n};
}

std::optional<uint32_t> parse_count(std::string_view text) {
  auto n = tavix_formats::parse_decimal(tavix_formats::trim_white_space(text), UINT32_MAX);
  if (!n) return std::nullopt;
  // The limit passed to parse_decimal makes this narrowing lossless.
  return static_cast<uint32_t>(*n);
}

ReadResult read(std::span<const uint8_t> bytes) {
  auto zip = tavix_formats::ZipArchive::open(bytes);
  if (!zip) return corrupt("the Office file is damaged (its zip container could not be opened)");
  // Refused before anything is inflated, as the preview does.
  if (tavix_formats::oversized_part(*zip, kPartCap)) return ReadFailure::too_large();

  std::vector<Member> members;
  // Member names as the archive decoded them (code page 437 when not UTF-8).
  for (const auto& e : zip->entries()) members.push_back({e.name, &e});
  auto has = [&](std::string_view name) {
    return std::any_of(members.begin(), members.end(), [&](const Member& m) { return m.name == name; });
  };

  std::optional<std::string> title;
  auto core = part(*zip, "docProps/core.xml");
  if (!core) return ReadFailure::too_large();
  // Matching is by local name, so the prefix on the title element does not matter.
  if (*core) title = element_text(**core, "title");

  if (members.empty()) return ReadFailure::unsupported();

  DocText doc;
  doc.title = title;
  // False when the member is too large: so is the file.
  auto read_runs = [&](const tavix_formats::ZipEntry& e, bool word) {
    // Once the text is full or a stop is requested, the remaining parts count as read without
    // being unpacked.
    if (text_full(doc.text) || tavix_core::stop_requested()) return true;
    auto text = part(*zip, e);
    if (!text) return false;
    if (*text) runs(**text, doc.text, word);
    return true;
  };

  if (has("word/document.xml")) {
    if (const auto* main = zip->find("word/document.xml"); main && !read_runs(*main, true)) return ReadFailure::too_large();
    // The body comes first, then all headers, footers, footnotes and endnotes, each group in
    // number order.
    for (std::string_view prefix : {"word/header", "word/footer", "word/footnotes", "word/endnotes"})
      for (const Member* m : group(members, [&](const std::string& n) {
             return n.starts_with(prefix) && n.ends_with(".xml");
           }))
        if (!read_runs(*m->entry, true)) return ReadFailure::too_large();
    auto app = part(*zip, "docProps/app.xml");
    if (!app) return ReadFailure::too_large();
    // The page count is the one stored in the file, not computed; if it is absent or not a number,
    // pages stays unset.
    if (*app)
      if (auto pages = element_text(**app, "Pages")) doc.pages = parse_count(*pages);
    return doc;
  }
  if (has("ppt/presentation.xml")) {
    auto in_folder = [](std::string_view prefix) {
      return [prefix](const std::string& n) {
        // A further slash after the prefix means a subfolder: ppt/slides/slide1.xml passes,
        // ppt/slides/old/slide1.xml does not.
        return n.starts_with(prefix) && n.ends_with(".xml") &&
               n.find('/', prefix.size()) == std::string::npos;
      };
    };
    auto slides = group(members, in_folder("ppt/slides/"));
    auto notes = group(members, in_folder("ppt/notesSlides/"));
    for (const Member* m : slides)
      if (!read_runs(*m->entry, false)) return ReadFailure::too_large();
    // Notes follow after the last slide; they are not interleaved with the slides they belong to.
    for (const Member* m : notes)
      if (!read_runs(*m->entry, false)) return ReadFailure::too_large();
    // Counts slide parts by name, including those skipped because the text was full.
    doc.pages = static_cast<uint32_t>(std::min<size_t>(slides.size(), UINT32_MAX));
    return doc;
  }
  if (has("xl/workbook.xml")) {
    ReadResult r = sheet::xlsx(bytes);
    // The title found above replaces the sheet reader's, and a workbook reports no page count.
    if (auto* d = std::get_if<DocText>(&r)) {
      d->title = title;
      d->pages.reset();
    }
    return r;
  }
  // Tested last, so an archive that also holds one of the main parts above is read as that format.
  if (has("content.xml")) return odf::read(bytes);
  return ReadFailure::unsupported();
}

}  // namespace tavix_extract::ooxml
