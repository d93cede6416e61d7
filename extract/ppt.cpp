#include "extract/ppt.hpp"

#include "extract/ole.hpp"

#include <unordered_set>

#include "core/deadline_thread.hpp"
#include "formats/le.hpp"
#include "formats/ppt_records.hpp"
#include "formats/text_codec.hpp"
#include "formats/unicode.hpp"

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

// A notes container whose notes atom refers to no slide: the notes master.
bool notes_master(std::span<const uint8_t> s, uint64_t pos, const ppt::RecordHeader& h) {
  if (h.type != ppt::kNotes || !h.container()) return false;
  auto atom = ppt::header_at(s, pos + 8);
  if (!atom || atom->type != ppt::kNotesAtom || atom->length < 4 || pos + 20 > s.size()) return false;
  return tavix_formats::le::u32(s, pos + 16) == 0;
}

}  // namespace

std::variant<std::string, ReadFailure> stream_text(std::span<const uint8_t> s) {
  if (s.empty()) return std::string();
  if (s.size() < 8) return corrupt(kDamaged);
  std::string out;
  std::unordered_set<std::string> seen;
  uint64_t size = s.size(), pos = 0;
  bool first = true;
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
    if (h->type == ppt::kMainMaster || h->type == ppt::kHandout || notes_master(s, pos, *h)) {
      pos = end;  // masters hold only placeholder prompts ("Click to edit Master text styles")
      continue;
    }
    if (h->container()) {
      pos += 8;
      continue;
    }
    if (!text_full(out) && (h->type == ppt::kTextCharsAtom || h->type == ppt::kTextBytesAtom)) {
      auto body = s.subspan(pos + 8, h->length);
      std::string t(tavix_formats::trim_white_space(clean(h->type == ppt::kTextCharsAtom ? ppt::text_chars(body)
                                                                              : ppt::text_bytes(body))));
      if (!t.empty() && seen.insert(t).second) {
        append_text(out, t);
        out += '\n';
      }
    }
    pos = end;
  }
  return out;
}

}  // namespace tavix_extract::legacy_ppt

namespace tavix_extract::legacy_ppt {

tavix_core::Result<std::string, ReadFailure> text(const tavix_formats::CompoundFile& cf) {
  if (cf.exists("/EncryptedSummary")) return tavix_core::fail(ReadFailure::encrypted());
  std::optional<uint32_t> current_edit;
  if (cf.exists("/Current User"))
    if (auto user = cf.read("/Current User"); user && user->size() >= 20) {
      if (tavix_formats::le::u32(*user, 12) == ppt::kEncryptedToken) return tavix_core::fail(ReadFailure::encrypted());
      current_edit = tavix_formats::le::u32(*user, 16);
    }
  auto s = ole::stream(cf, "/PowerPoint Document");
  if (!s) return tavix_core::fail(s.error());
  // The newest edit's record tells whether the document is encrypted even
  // when the walk cannot reach it through the encrypted records before it.
  if (current_edit)
    if (auto h = ppt::header_at(*s, *current_edit); h && h->type == ppt::kUserEditAtom && h->length >= 32)
      return tavix_core::fail(ReadFailure::encrypted());
  auto r = stream_text(*s);
  if (auto* f = std::get_if<ReadFailure>(&r)) return tavix_core::fail(std::move(*f));
  return std::get<std::string>(std::move(r));
}

}  // namespace tavix_extract::legacy_ppt
