#include "formats/zip.hpp"

#include <zip.h>

#include <algorithm>

#include "core/deadline_thread.hpp"
#include "formats/codepage.hpp"
#include "formats/text_codec.hpp"

namespace tavix_formats {

ZipStream::~ZipStream() {
  if (f_) zip_fclose(f_);
}

size_t ZipStream::read(uint8_t* buf, size_t n) {
  if (!f_ || failed_ || n == 0) return 0;
  if (left_ == 0) {
    // One byte past the cap tells a part that was cut from one that ended there.
    if (!probed_) {
      probed_ = true;
      uint8_t one;
      cut_ = zip_fread(f_, &one, 1) > 0;
    }
    return 0;
  }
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
  // Not ZIP_CHECKCONS: intact packages with trailing bytes, or whose local
  // headers disagree with the central directory (streamed writers, data
  // descriptors), are common and read by every other tool. Reads stay bounded
  // by the caps; a part whose data cannot be read fails on its own.
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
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

template <class Out>
tavix_core::Result<Out, ZipError> ZipArchive::read_whole(const ZipEntry& e, uint64_t cap) const {
  using tavix_core::fail;
  if (e.size > cap) return fail(ZipError::TooLarge);
  const bool capped = cap != UINT64_MAX;
  auto s = stream(e, capped ? cap + 1 : cap);
  if (!s) return fail(ZipError::Damaged);
  Out out;
  // Under a cap the declared size (at most the cap here) is the room given;
  // without one it is only a hint.
  out.reserve(static_cast<size_t>(capped ? e.size : std::min<uint64_t>(e.size, uint64_t{64} << 20)));
  uint8_t buf[65536];
  auto append = [&out, &buf](size_t got) { out.insert(out.end(), buf, buf + got); };
  uint64_t real = 0;  // past the declared size: the bytes counted so far
  for (;;) {
    if (tavix_core::stop_requested()) return fail(ZipError::TooLarge);
    size_t got = s->read(buf, sizeof buf);
    if (got == 0) break;
    if (real > 0 || (capped && out.size() + got > e.size)) {
      // The declared size lies: count the rest instead of growing the room.
      if (real == 0) {
        real = out.size();
        Out().swap(out);
      }
      real += got;
      if (real > cap) return fail(ZipError::TooLarge);
      continue;
    }
    append(got);
    if (out.size() > cap) return fail(ZipError::TooLarge);
  }
  if (s->failed()) return fail(ZipError::Damaged);
  if (real == 0) return out;

  // It fits under the cap after all: read it again into its real size.
  s = stream(e, real);
  if (!s) return fail(ZipError::Damaged);
  out.reserve(static_cast<size_t>(real));
  for (;;) {
    if (tavix_core::stop_requested()) return fail(ZipError::TooLarge);
    size_t got = s->read(buf, sizeof buf);
    if (got == 0) break;
    append(got);
  }
  if (s->failed() || out.size() != real) return fail(ZipError::Damaged);
  return out;
}

tavix_core::Result<std::vector<uint8_t>, ZipError> ZipArchive::read(const ZipEntry& e, uint64_t cap) const {
  return read_whole<std::vector<uint8_t>>(e, cap);
}

tavix_core::Result<std::string, ZipError> ZipArchive::read_text(const ZipEntry& e, uint64_t cap) const {
  return read_whole<std::string>(e, cap);
}

const ZipEntry* oversized_part(const ZipArchive& zip, uint64_t cap) {
  for (const auto& e : zip.entries()) {
    std::string_view name = e.name;
    if (name.starts_with("xl/worksheets/") || name.starts_with("xl/pivotCache/")) continue;
    if (e.size > cap) return &e;
  }
  return nullptr;
}

}  // namespace tavix_formats
