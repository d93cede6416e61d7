#include "formats/zip.hpp"

#include <zip.h>

#include <algorithm>

#include "formats/text_codec.hpp"

namespace tavix_formats {

namespace {
// The upper half of code page 437.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
}  // namespace

std::string decode_cp437(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (uint8_t b : bytes) append_utf8(out, b < 0x80 ? char32_t{b} : char32_t{kCp437High[b - 0x80]});
  return out;
}

ZipStream::~ZipStream() {
  if (f_) zip_fclose(f_);
}

size_t ZipStream::read(uint8_t* buf, size_t n) {
  if (!f_ || failed_ || left_ == 0 || n == 0) return 0;
  size_t want = static_cast<size_t>(std::min<uint64_t>(n, left_));
  zip_int64_t got = zip_fread(f_, buf, want);
  if (got < 0) {
    failed_ = true;
    return 0;
  }
  left_ -= static_cast<uint64_t>(got);
  return static_cast<size_t>(got);
}

std::unique_ptr<ZipArchive> ZipArchive::open(std::span<const uint8_t> bytes) {
  // libzip takes an empty buffer for a new, empty archive; for us it is no archive.
  if (bytes.empty()) return nullptr;
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!src) {
    zip_error_fini(&err);
    return nullptr;
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
  zip_error_fini(&err);
  if (!za) {
    zip_source_free(src);
    return nullptr;
  }
  std::unique_ptr<ZipArchive> a(new ZipArchive);
  a->za_ = za;
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0) continue;
    ZipEntry e;
    e.raw_name = st.name ? st.name : "";
    e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    e.index = static_cast<uint64_t>(i);
    e.name = is_valid_utf8(as_bytes(e.raw_name)) ? e.raw_name : decode_cp437(as_bytes(e.raw_name));
    a->by_name_.emplace(e.raw_name, a->entries_.size());  // the first of a repeated name wins
    a->by_decoded_.emplace(e.name, a->entries_.size());
    a->entries_.push_back(std::move(e));
  }
  return a;
}

ZipArchive::~ZipArchive() {
  if (za_) zip_discard(za_);
}

const ZipEntry* ZipArchive::find(std::string_view name) const {
  auto it = by_name_.find(std::string(name));
  return it == by_name_.end() ? nullptr : &entries_[it->second];
}

const ZipEntry* ZipArchive::find_name(std::string_view name) const {
  if (const ZipEntry* e = find(name)) return e;
  auto it = by_decoded_.find(std::string(name));
  return it == by_decoded_.end() ? nullptr : &entries_[it->second];
}

std::unique_ptr<ZipStream> ZipArchive::stream(const ZipEntry& e, uint64_t cap) const {
  zip_file_t* f = zip_fopen_index(za_, e.index, 0);
  if (!f) return nullptr;
  return std::unique_ptr<ZipStream>(new ZipStream(f, cap));
}

tavix_core::Result<std::vector<uint8_t>, ZipError> ZipArchive::read(const ZipEntry& e, uint64_t cap) const {
  auto s = stream(e, cap == UINT64_MAX ? cap : cap + 1);
  if (!s) return tavix_core::fail(ZipError::Damaged);
  std::vector<uint8_t> out;
  // The declared size is only a hint: never trust it for more than the cap.
  out.reserve(static_cast<size_t>(std::min<uint64_t>({e.size, cap, uint64_t{64} << 20})));
  uint8_t buf[65536];
  for (;;) {
    size_t got = s->read(buf, sizeof buf);
    if (got == 0) break;
    out.insert(out.end(), buf, buf + got);
    if (out.size() > cap) return tavix_core::fail(ZipError::TooLarge);
  }
  if (s->failed()) return tavix_core::fail(ZipError::Damaged);
  return out;
}

}  // namespace tavix_formats
