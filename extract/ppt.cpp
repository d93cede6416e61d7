#include "extract/ppt.hpp"

#include "extract/ole.hpp"

#include <set>
#include <unordered_set>

#include "core/deadline_thread.hpp"
#include "formats/le.hpp"
#include "formats/ppt_records.hpp"
#include "formats/symbol_font.hpp"
#include "formats/text_codec.hpp"
#include "formats/unicode.hpp"
#include "formats/word_symbols.hpp"

namespace tavix_extract::legacy_ppt {

namespace ppt = tavix_formats::ppt;

namespace {

constexpr const char* kDamaged = "the PowerPoint file is damaged";

// Line ends become line feeds; other controls (C0 but tab and line feed, and C1) go.
std::string clean(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    size_t start = i;
    char32_t c = tavix_formats::next_char(in, i);
    if (c == 0x0B || c == 0x0D) out += '\n';
    else if (c == 0x09 || c == 0x0A) out += static_cast<char>(c);
    else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
    else out.append(in, start, i - start);
  }
  return out;
}

// A notes container whose notes atom refers to no slide, or to a master's id
// (the top bit set, as LibreOffice writes it): the notes master.
bool notes_master(std::span<const uint8_t> s, uint64_t pos, const ppt::RecordHeader& h) {
  if (h.type != ppt::kNotes || !h.container()) return false;
  auto atom = ppt::header_at(s, pos + 8);
  if (!atom || atom->type != ppt::kNotesAtom || atom->length < 4 || pos + 20 > s.size()) return false;
  const uint32_t slide = tavix_formats::le::u32(s, pos + 16);
  return slide == 0 || (slide & 0x80000000u);
}

// The stream offsets of the masters the document names: its main and title
// masters (the master list), its notes master and its handout master. Their
// placeholder prompts are left out wherever the record walk meets them.
std::set<uint64_t> named_masters(std::span<const uint8_t> s, const ppt::EditChain& chain) {
  namespace le = tavix_formats::le;
  constexpr uint16_t kDocument = 1000, kDocumentAtom = 1001, kSlidePersist = 1011, kSlideList = 4080;
  std::set<uint64_t> out;
  auto doc = chain.persist.find(chain.document);
  if (doc == chain.persist.end()) return out;
  auto h = ppt::header_at(s, doc->second);
  if (!h || h->type != kDocument) return out;
  auto add = [&](uint32_t persist) {
    if (auto at = chain.persist.find(persist); persist != 0 && at != chain.persist.end()) out.insert(at->second);
  };
  const uint64_t start = uint64_t{doc->second} + 8;
  for (const auto& r : ppt::records(s, start, start + h->length)) {
    if (r.header.type == kDocumentAtom && r.end - r.begin >= 32) {
      add(le::u32(s, r.begin + 24));  // notes master
      add(le::u32(s, r.begin + 28));  // handout master
    } else if (r.header.type == kSlideList && r.header.instance == 1) {
      for (const auto& m : ppt::records(s, r.begin, r.end))
        if (m.header.type == kSlidePersist && m.end - m.begin >= 4) add(le::u32(s, m.begin));
    }
  }
  return out;
}

using tavix_formats::SymbolFace;

// The faces of the document's font list that are faces of symbols; at most
// as many as a font index reaches.
void add_face(std::span<const uint8_t> body, std::vector<SymbolFace>& faces) {
  if (faces.size() > 0xFFFF) return;
  std::string name;
  for (size_t i = 0; i + 1 < body.size() && i < 64; i += 2) {
    const uint16_t c = static_cast<uint16_t>(body[i] | (body[i + 1] << 8));
    if (c == 0) break;
    name += c < 0x80 ? static_cast<char>(c) : '?';
  }
  faces.push_back(tavix_formats::symbol_face(name));
}

// A text atom's units as a reader sees them, its runs' faces (its style
// atom's) given: private-use codes U+F020-U+F0FF as characters of the run's
// symbol face, else of its own face when that is one of symbols, else of
// Symbol; a run in a face of symbols shows its bytes as that face's
// characters. The preview reads them the same way.
std::string shown_text(const std::vector<uint16_t>& units, std::span<const tavix_formats::ppt::CharFaces> runs,
                       std::span<const SymbolFace> faces) {
  auto face = [&](uint16_t index) {
    const SymbolFace f = index < faces.size() ? faces[index] : SymbolFace::None;
    return tavix_formats::has_code_table(f) ? f : SymbolFace::None;
  };
  std::string out;
  size_t run = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    const char32_t c = tavix_formats::utf16_char_at(units, i);
    while (run < runs.size() && runs[run].end <= i) ++run;
    const SymbolFace own = run < runs.size() ? face(runs[run].font) : SymbolFace::None;
    const SymbolFace sym = run < runs.size() ? face(runs[run].symbol_font) : SymbolFace::None;
    tavix_formats::append_utf8(out, tavix_formats::word::shown_char(c, tavix_formats::word::code_face(sym, own), own));
  }
  return out;
}

}  // namespace

std::variant<std::string, ReadFailure> stream_text(std::span<const uint8_t> s, const std::set<uint64_t>& masters) {
  if (s.empty()) return std::string();
  if (s.size() < 8) return corrupt(kDamaged);
  std::string out;
  std::unordered_set<std::string> seen;
  uint64_t size = s.size(), pos = 0;
  bool first = true;
  std::vector<SymbolFace> faces;
  // A text atom's units wait for the style atom after it, which says their faces.
  std::optional<std::vector<uint16_t>> pending;
  auto flush = [&](std::span<const tavix_formats::ppt::CharFaces> runs) {
    if (!pending) return;
    std::string t(tavix_formats::trim_white_space(clean(shown_text(*pending, runs, faces))));
    pending.reset();
    if (!t.empty() && seen.insert(t).second) {
      append_text(out, t);
      out += '\n';
    }
  };
  for (size_t records = 0; pos <= size && size - pos >= 8; ++records) {
    if ((records & 0xFFF) == 0 && tavix_core::stop_requested()) break;
    auto h = ppt::header_at(s, pos);
    uint64_t end = pos + 8 + uint64_t{h->length};
    if (!h->container() && end > size) {
      if (first) return corrupt(kDamaged);
      break;
    }
    first = false;
    // An encryption header (the records that say where the key is are
    // stored in the clear; the text is not).
    if (h->type == ppt::kCryptSession10 || (h->type == ppt::kUserEditAtom && h->length >= 32))
      return ReadFailure::encrypted();
    if (h->type == ppt::kMainMaster || h->type == ppt::kHandout || notes_master(s, pos, *h) ||
        (h->container() && masters.count(pos))) {
      pos = end;  // masters hold only placeholder prompts ("Click to edit Master text styles")
      continue;
    }
    if (h->container()) {
      pos += 8;
      continue;
    }
    auto body = s.subspan(pos + 8, h->length);
    if (h->type == ppt::kStyleTextPropAtom && pending) {
      flush(ppt::char_faces(body, pending->size()));
    } else {
      flush({});
      if (h->type == ppt::kFontEntityAtom) add_face(body, faces);
    }
    if (!text_full(out) && (h->type == ppt::kTextCharsAtom || h->type == ppt::kTextBytesAtom))
      pending = h->type == ppt::kTextCharsAtom ? ppt::char_units(body) : ppt::byte_units(body);
    pos = end;
  }
  flush({});
  return out;
}

}  // namespace tavix_extract::legacy_ppt

namespace tavix_extract::legacy_ppt {

tavix_core::Result<std::string, ReadFailure> text(const tavix_formats::CompoundFile& cf) {
  if (cf.exists("/EncryptedSummary")) return tavix_core::fail(ReadFailure::encrypted());
  // A PowerPoint 95 stream at the root may have a PowerPoint 97 copy beside it.
  const std::string dir = ppt::storage_of(cf);
  std::vector<uint8_t> user;
  for (const std::string& path : {dir + "/Current User", std::string("/Current User")})
    if (cf.exists(path))
      if (auto got = cf.read(path)) {
        user = std::move(*got);
        break;
      }
  auto s = ole::stream(cf, dir + "/PowerPoint Document");
  if (!s) return tavix_core::fail(s.error());
  // The newest edit's record tells whether the document is encrypted even
  // when the walk cannot reach it through the encrypted records before it.
  if (ppt::encrypted(user, *s)) return tavix_core::fail(ReadFailure::encrypted());
  std::set<uint64_t> masters;
  if (user.size() >= 20)
    if (auto chain = ppt::edit_chain(*s, tavix_formats::le::u32(user, 16))) masters = named_masters(*s, *chain);
  auto r = stream_text(*s, masters);
  if (auto* f = std::get_if<ReadFailure>(&r)) return tavix_core::fail(std::move(*f));
  return std::get<std::string>(std::move(r));
}

}  // namespace tavix_extract::legacy_ppt
