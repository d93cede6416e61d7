#include "extract/word2.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/deadline_thread.hpp"
#include "formats/le.hpp"
#include "formats/text_codec.hpp"
#include "formats/word_fib.hpp"

namespace tavix_extract::word2 {

namespace word = tavix_formats::word;
namespace le = tavix_formats::le;

namespace {

constexpr uint64_t kMaxTextBytes = 4194304;
constexpr const char* kHeaderDamaged = "the Word document header is damaged";

struct Range {
  uint64_t length;
  uint64_t fc;
};

// The text ranges of the piece table, or nothing when it is not usable.
std::optional<std::vector<Range>> piece_ranges(std::span<const uint8_t> file, const word::Fib2& fib) {
  auto pieces = word::pieces2(file, fib);
  if (!pieces) return std::nullopt;
  std::vector<Range> out;
  for (const auto& p : *pieces) {
    if (p.cp_first > p.cp_end) return std::nullopt;
    uint64_t len = p.cp_end - p.cp_first;
    if (uint64_t{p.fc} + len > file.size()) return std::nullopt;
    out.push_back({len, p.fc});
  }
  return out;
}

std::string convert(const std::vector<uint8_t>& buf) {
  std::string out;
  out.reserve(buf.size());
  word::FieldMarks fields;
  size_t n = buf.size();
  for (size_t i = 0; i < n; ++i) {
    if ((i & 0xFFFF) == 0 && tavix_core::stop_requested()) break;
    uint8_t b = buf[i];
    if (fields.take(b) || fields.in_instructions()) continue;
    if (b == 0x0B || b == 0x0C) {
      out += '\n';
    } else if (b == 0x0D) {
      if (i + 1 < n && buf[i + 1] == 0x0A) ++i;
      if (i + 1 < n && buf[i + 1] == 0x07) {
        ++i;
        if (!out.empty() && out.back() == '\t') out.back() = '\n';
        else if (!out.empty() && out.back() == '\n') out += '\n';
        else out += '\t';
      } else {
        out += '\n';
      }
    } else if (b == 0x09 || b >= 0x20) {
      tavix_formats::append_utf8(out, tavix_formats::windows1252_char(b));
    }
  }
  return out;
}

}  // namespace

ReadResult read(std::span<const uint8_t> file) {
  if (file.size() < 12) return corrupt(kHeaderDamaged);
  if (le::u16(file, 10) & word::kEncrypted) return ReadFailure::encrypted();
  auto fib = word::fib2(file);
  if (!fib) return corrupt(kHeaderDamaged);

  std::optional<std::vector<Range>> ranges;
  if (fib->flags & word::kComplex) ranges = piece_ranges(file, *fib);
  if (!ranges) {
    if (fib->fc_min > fib->fc_mac || fib->fc_mac > file.size()) return corrupt(kHeaderDamaged);
    uint64_t len = fib->fc_mac - fib->fc_min;
    if (fib->ccp_text != 0 && fib->ccp_text < len) len = fib->ccp_text;
    ranges = std::vector<Range>{{len, fib->fc_min}};
  }

  std::vector<uint8_t> buf;
  for (const auto& r : *ranges) {
    const uint64_t most = std::min<uint64_t>(kMaxTextBytes, text_cap());
    uint64_t room = buf.size() < most ? most - buf.size() : 0;
    if (room == 0) break;
    uint64_t take = r.length < room ? r.length : room;
    auto bytes = le::slice(file, r.fc, take);
    if (!bytes) continue;
    buf.insert(buf.end(), bytes->begin(), bytes->end());
  }
  DocText doc;
  doc.text = convert(buf);
  return doc;
}

}  // namespace tavix_extract::word2
