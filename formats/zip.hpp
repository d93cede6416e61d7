#pragma once
// A ZIP archive read over bytes in memory (libzip), with size caps on every
// read. Higher layers (text extraction, previews) add their own error texts.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"

struct zip;
struct zip_file;

namespace tavix_formats {

struct ZipEntry {
  std::string raw_name;   // the name's bytes as stored in the central directory
  uint64_t size = 0;      // declared uncompressed size
  uint64_t index = 0;     // position in central-directory order
  std::string name;       // raw_name when it is valid UTF-8, else decoded from code page 437
};


enum class ZipError {
  Damaged,   // cannot be opened or read (bad deflate, checksum, encrypted entry)
  TooLarge,  // holds more than the cap
};

// Reads an entry's uncompressed bytes in pieces; ends after at most `cap`
// bytes without an error at the cap.
class ZipStream {
 public:
  ~ZipStream();
  ZipStream(const ZipStream&) = delete;
  ZipStream& operator=(const ZipStream&) = delete;
  // Up to n bytes into buf; 0 at the end, at the cap or after a failure.
  size_t read(uint8_t* buf, size_t n);
  bool failed() const { return failed_; }
  // The entry went on past the cap: known once a read has been asked for
  // more at the cap.
  bool cut() const { return cut_; }

 private:
  friend class ZipArchive;
  ZipStream(zip_file* f, uint64_t cap) : f_(f), left_(cap) {}
  zip_file* f_;
  uint64_t left_;
  bool failed_ = false;
  bool probed_ = false;
  bool cut_ = false;
};

class ZipArchive {
 public:
  // The bytes are borrowed: they must outlive the archive. Nothing when no
  // central directory can be read; bytes after it and local headers that
  // disagree with it are allowed.
  static std::unique_ptr<ZipArchive> open(std::span<const uint8_t> bytes);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  const std::vector<ZipEntry>& entries() const { return entries_; }
  // Exact, case-sensitive lookup by raw name.
  const ZipEntry* find(std::string_view name) const;
  // Exact, case-sensitive lookup by decoded name (ZipEntry::name); a raw-name
  // match wins. nullptr means the archive has no such entry.
  const ZipEntry* find_name(std::string_view name) const;
  // The whole entry, at most `cap` bytes (UINT64_MAX: no cap): TooLarge at
  // once when it declares more, and when it inflates past the cap whatever it
  // declares. Under a cap, what it holds on the way never passes the cap
  // either: an entry that inflates past its declared size is measured without
  // being kept, then read again into room of its real size. TooLarge too when
  // the thread is told to stop.
  tavix_core::Result<std::vector<uint8_t>, ZipError> read(const ZipEntry& e, uint64_t cap = UINT64_MAX) const;
  // The same into text (the bytes as they are, not checked as UTF-8).
  tavix_core::Result<std::string, ZipError> read_text(const ZipEntry& e, uint64_t cap = UINT64_MAX) const;
  // A reader over the entry limited to `cap` bytes; nullptr when it cannot be opened.
  std::unique_ptr<ZipStream> stream(const ZipEntry& e, uint64_t cap = UINT64_MAX) const;

 private:
  template <class Out>
  tavix_core::Result<Out, ZipError> read_whole(const ZipEntry& e, uint64_t cap) const;
  ZipArchive() = default;
  zip* za_ = nullptr;
  std::vector<ZipEntry> entries_;
  std::unordered_map<std::string, size_t> by_name_;
  std::unordered_map<std::string, size_t> by_decoded_;
};

// The first entry that declares more than `cap` bytes, leaving out the
// worksheets and pivot caches of a workbook, which are only ever streamed
// under the cap; nullptr when there is none. Lets a reader refuse a package
// before it inflates anything.
const ZipEntry* oversized_part(const ZipArchive& zip, uint64_t cap);

}  // namespace tavix_formats
