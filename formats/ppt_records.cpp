#include "formats/ppt_records.hpp"

#include <algorithm>
#include <set>

#include "core/deadline_thread.hpp"
#include "formats/le.hpp"
#include "formats/text_codec.hpp"

namespace tavix_formats::ppt {

std::optional<RecordHeader> header_at(Bytes s, uint64_t pos) {
  if (!le::fits(s, pos, 8)) return std::nullopt;
  uint16_t vi = le::u16(s, pos);
  RecordHeader h;
  h.version = vi & 0x0F;
  h.instance = vi >> 4;
  h.type = le::u16(s, pos + 2);
  h.length = le::u32(s, pos + 4);
  return h;
}

std::vector<Record> records(Bytes s, uint64_t from, uint64_t to) {
  std::vector<Record> out;
  if (to > s.size()) to = s.size();
  uint64_t pos = from;
  while (pos <= to && to - pos >= 8) {
    auto h = header_at(s, pos);
    if (!h) break;
    uint64_t begin = pos + 8;
    uint64_t end = begin + h->length;  // no overflow: both below 2^33
    if (end > to) end = to;
    out.push_back({*h, begin, end});
    pos = end;
  }
  return out;
}

std::string text_chars(Bytes body) { return decode_utf16(body.first(body.size() & ~size_t{1}), true); }

std::string text_bytes(Bytes body) {
  std::string out;
  out.reserve(body.size());
  for (uint8_t b : body) append_utf8(out, b);
  return out;
}

std::vector<uint16_t> char_units(Bytes body) {
  std::vector<uint16_t> out(body.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint16_t>(body[2 * i] | (body[2 * i + 1] << 8));
  return out;
}

std::vector<uint16_t> byte_units(Bytes body) { return std::vector<uint16_t>(body.begin(), body.end()); }

namespace {

// The length of a TextPFException's fields after its mask, nothing when
// they run past the end.
std::optional<size_t> pf_size(Bytes b, size_t at, uint32_t m) {
  size_t n = 0;
  for (auto [bits, size] : {std::pair<uint32_t, size_t>{0xF, 2}, {0x80, 2}, {0x10, 2}, {0x40, 2}, {0x20, 4},
                            {0x800, 2}, {0x1000, 2}, {0x2000, 2}, {0x4000, 2}, {0x100, 2}, {0x400, 2}, {0x8000, 2}})
    if (m & bits) n += size;
  if (m & 0x100000) {
    auto count = le::u16_at(b, at + n);
    if (!count) return std::nullopt;
    n += 2 + size_t{*count} * 4;
  }
  for (uint32_t bits : {0x10000u, 0xE0000u, 0x200000u})
    if (m & bits) n += 2;
  if (!le::fits(b, at, n)) return std::nullopt;
  return n;
}

}  // namespace

std::vector<CharFaces> char_faces(Bytes b, size_t length) {
  std::vector<CharFaces> out;
  size_t pos = 0;
  // Paragraph runs: a count, a level and an exception each, up to the text's end.
  for (uint64_t total = 0; total <= length;) {
    auto count = le::u32_at(b, pos);
    auto mask = le::u32_at(b, pos + 6);
    if (!count || !mask || *count == 0) return out;
    auto n = pf_size(b, pos + 10, *mask);
    if (!n) return out;
    pos += 10 + *n;
    total += *count;
  }
  for (uint64_t total = 0; total <= length;) {
    auto count = le::u32_at(b, pos);
    auto mask = le::u32_at(b, pos + 4);
    if (!count || !mask || *count == 0) return out;
    const uint32_t m = *mask;
    size_t at = pos + 8;
    CharFaces run;
    if (m & 0x3FFF) at += 2;
    if (m & 0x10000) {
      auto f = le::u16_at(b, at);
      if (!f) return out;
      run.font = *f;
      at += 2;
    }
    if (m & 0x200000) at += 2;
    if (m & 0x400000) at += 2;
    if (m & 0x800000) {
      auto f = le::u16_at(b, at);
      if (!f) return out;
      run.symbol_font = *f;
      at += 2;
    }
    for (auto [bits, size] : {std::pair<uint32_t, size_t>{0x20000, 2}, {0x40000, 4}, {0x80000, 2}, {0x100000, 4},
                              {0x1000000, 2}, {0x2000000, 2}, {0x4000000, 4}})
      if (m & bits) at += size;
    if (!le::fits(b, pos, at - pos)) return out;
    pos = at;
    total += *count;
    run.end = total;
    out.push_back(run);
  }
  return out;
}

std::string storage_of(const CompoundFile& cf) {
  return cf.exists("/PP97_DUALSTORAGE/PowerPoint Document") ? "/PP97_DUALSTORAGE" : "";
}

bool encrypted(Bytes user, Bytes s) {
  if (user.size() < 20) return false;
  if (le::u32(user, 12) == kEncryptedToken) return true;
  auto h = header_at(s, le::u32(user, 16));
  return h && h->type == kUserEditAtom && h->length >= 32;
}

std::optional<EditChain> edit_chain(Bytes s, uint64_t offset) {
  EditChain chain;
  std::set<uint64_t> edits, directories;
  for (size_t n = 0; n < kMaxEdits; ++n) {
    if (tavix_core::stop_requested()) return std::nullopt;
    auto h = header_at(s, offset);
    if (!h || h->type != kUserEditAtom || h->length < 20 || !le::fits(s, offset, 28)) return std::nullopt;
    edits.insert(offset);
    const uint32_t last = le::u32(s, offset + 16), dir_at = le::u32(s, offset + 20);
    if (n == 0) chain.document = le::u32(s, offset + 24);
    auto d = header_at(s, dir_at);
    if (!d || d->type != kPersistDirectoryAtom) return std::nullopt;
    // A directory read once has entered all its ids; the newer edit won.
    if (directories.insert(dir_at).second) {
      const uint64_t end = std::min<uint64_t>(uint64_t{dir_at} + 8 + d->length, s.size());
      uint64_t at = uint64_t{dir_at} + 8;
      while (at + 4 <= end) {
        const uint32_t entry = le::u32(s, at);
        const uint32_t first = entry & 0xFFFFF, count = entry >> 20;
        at += 4;
        for (uint32_t k = 0; k < count; ++k, at += 4) {
          if (!le::fits(s, at, 4)) return std::nullopt;
          chain.persist.emplace(first + k, le::u32(s, at));
        }
      }
    }
    // Older edits lie before newer ones: an offset that repeats or does not
    // go back ends the chain instead of walking a loop.
    if (last == 0 || last >= offset || edits.count(last)) break;
    offset = last;
  }
  return chain;
}

}  // namespace tavix_formats::ppt
