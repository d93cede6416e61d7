#include "render/container.hpp"

#include <algorithm>

#include "formats/text_codec.hpp"

namespace tavix_render::container {

using tavix_core::fail;
using tavix_formats::ZipArchive;

RenderResult<Zip> open_zip(std::span<const uint8_t> bytes, const Limits& limits) {
  auto zip = ZipArchive::open(bytes);
  if (!zip) return fail(RenderError::unreadable(kZipDamaged));
  if (tavix_formats::oversized_part(*zip, limits.max_part)) return fail(RenderError::too_large());
  return zip;
}

namespace {

template <class Out, class Read>
RenderResult<std::optional<Out>> whole(const ZipArchive& zip, std::string_view name, Read read) {
  const auto* e = zip.find_name(name);
  if (!e) return std::optional<Out>{};
  auto r = read(*e);
  if (!r) {
    if (r.error() == tavix_formats::ZipError::TooLarge) return fail(RenderError::too_large());
    return fail(RenderError::unreadable(kPartDamaged));
  }
  return std::optional<Out>(std::move(*r));
}

}  // namespace

RenderResult<std::optional<std::vector<uint8_t>>> zip_part(const ZipArchive& zip, std::string_view name,
                                                           uint64_t cap) {
  return whole<std::vector<uint8_t>>(zip, name, [&](const tavix_formats::ZipEntry& e) { return zip.read(e, cap); });
}

RenderResult<std::optional<std::string>> zip_text(const ZipArchive& zip, std::string_view name, uint64_t cap) {
  return whole<std::string>(zip, name, [&](const tavix_formats::ZipEntry& e) { return zip.read_text(e, cap); });
}

RenderResult<std::unique_ptr<tavix_formats::ZipStream>> zip_stream(const ZipArchive& zip, std::string_view name,
                                                                   uint64_t cap) {
  const auto* e = zip.find_name(name);
  if (!e) return std::unique_ptr<tavix_formats::ZipStream>{};
  auto s = zip.stream(*e, cap);
  if (!s) return fail(RenderError::unreadable(kPartDamaged));
  return s;
}

std::optional<uint64_t> zip_size(const ZipArchive& zip, std::string_view name) {
  const auto* e = zip.find_name(name);
  if (!e) return std::nullopt;
  return e->size;
}

RenderResult<Ole> open_ole(std::span<const uint8_t> bytes) {
  auto cf = tavix_formats::CompoundFile::open(bytes);
  if (!cf) return fail(RenderError::unreadable(kOleDamaged));
  return std::move(*cf);
}

RenderResult<std::vector<uint8_t>> stream(const Ole& ole, std::string_view path) {
  auto r = ole.read(path);
  if (!r) return fail(RenderError::unreadable(kStreamDamaged));
  return std::move(*r);
}

namespace {

uint32_t rd32(const std::vector<uint8_t>& d, uint64_t at) {
  return static_cast<uint32_t>(d[at]) | (static_cast<uint32_t>(d[at + 1]) << 8) |
         (static_cast<uint32_t>(d[at + 2]) << 16) | (static_cast<uint32_t>(d[at + 3]) << 24);
}

bool is_space(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0x85 ||
         c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// Removes white space at both ends of valid UTF-8.
std::string trim(const std::string& s) {
  auto cp_at = [&](size_t i, size_t& len) {
    auto c = static_cast<uint8_t>(s[i]);
    len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    return cp;
  };
  size_t b = 0;
  while (b < s.size()) {
    size_t len;
    if (!is_space(cp_at(b, len))) break;
    b += len;
  }
  size_t e = s.size();
  while (e > b) {
    size_t start = e - 1;
    while (start > b && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    size_t len;
    if (!is_space(cp_at(start, len))) break;
    e = start;
  }
  return s.substr(b, e - b);
}

}  // namespace

std::optional<std::string> ole_title(const Ole& ole) {
  auto r = ole.read("/\x05SummaryInformation");
  if (!r) return std::nullopt;
  const std::vector<uint8_t>& d = *r;
  const uint64_t n = d.size();
  if (n < 48) return std::nullopt;
  uint64_t s = rd32(d, 44);
  if (n < s + 8) return std::nullopt;
  uint32_t c = rd32(d, s + 4);
  if (c == 0) return std::nullopt;
  uint16_t codepage = 1252;
  std::optional<std::pair<uint64_t, uint64_t>> title;  // offset, length
  bool wide = false;
  for (uint64_t i = 0; i < std::min<uint32_t>(c, 1000); ++i) {
    uint64_t e = s + 8 + 8 * i;
    if (e + 8 > n) return std::nullopt;
    uint32_t pid = rd32(d, e);
    uint64_t v = s + rd32(d, e + 4);
    if (v + 4 > n) return std::nullopt;
    uint32_t type = rd32(d, v);
    if (pid == 1 && type == 2) {
      if (v + 6 > n) return std::nullopt;
      codepage = static_cast<uint16_t>(d[v + 4] | (d[v + 5] << 8));
    } else if (pid == 2 && type == 30) {
      if (v + 8 > n) return std::nullopt;
      uint64_t len = rd32(d, v + 4);
      if (v + 8 + len > n) return std::nullopt;
      title = {v + 8, len};
      wide = false;
    } else if (pid == 2 && type == 31) {
      if (v + 8 > n) return std::nullopt;
      uint64_t len = rd32(d, v + 4);
      if (v + 8 + 2 * len > n) return std::nullopt;
      title = {v + 8, 2 * len};
      wide = true;
    }
  }
  if (!title) return std::nullopt;
  std::span<const uint8_t> raw(d.data() + title->first, static_cast<size_t>(title->second));
  std::string text = wide ? utf16(raw) : codepage_encoding(codepage).decode(raw);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  text = trim(text);
  if (text.empty()) return std::nullopt;
  return text;
}

tavix_formats::Encoding codepage_encoding(uint16_t cp) { return tavix_formats::codepage_encoding(cp); }

std::string utf16(std::span<const uint8_t> bytes) {
  return tavix_formats::decode_utf16(bytes.subspan(0, bytes.size() & ~size_t{1}), true);
}

}  // namespace tavix_render::container
