#include "formats/ppt_records.hpp"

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

}  // namespace tavix_formats::ppt
