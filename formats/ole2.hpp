#pragma once
// Our compound-file (OLE2 / CFB) reader over bytes in memory.
//
// Built for hostile input: nothing recurses on the file's structure, every
// sector chain is loop-checked, every declared size is checked against the
// bytes that exist before anything is allocated for it, and storages nested
// deeper than kMaxDepth are not listed.
//
// Usage:
//   auto cf = tavix_formats::CompoundFile::open(bytes);   // bytes borrowed
//   if (!cf) ... cf.error() is an OleError
//   if (cf->exists("/WordDocument")) {
//     auto data = cf->read("/WordDocument");            // Result<bytes, OleError>
//   }
//   for (const OleEntry& e : cf->entries()) ...          // every listed entry
//   for (size_t c : cf->entries()[i].children) ...      // walk a storage
//
// Paths are "/" + names joined by "/" ("/ObjectPool/_1234/\x01Ole"); the
// leading "/" is optional. Names compare case-insensitively (ASCII letters
// and the other letters of the Basic Multilingual Plane that have a simple
// one-to-one upper case), as compound files themselves compare them.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"

namespace tavix_formats {

enum class OleError {
  NotCompound,  // no compound-file signature
  Damaged,      // header, allocation table, directory or a chain is broken
  NotFound,     // no stream (or storage) of that path
  TooLarge,     // the stream is larger than the caller's cap
};

enum class OleType : uint8_t { Storage = 1, Stream = 2, Root = 5 };

struct OleEntry {
  std::string name;            // UTF-8 (decoded from the stored UTF-16)
  OleType type = OleType::Stream;
  uint64_t size = 0;           // declared stream size (0 for storages)
  uint32_t start = 0;          // first sector (mini sector for small streams)
  std::array<uint8_t, 16> clsid{};
  size_t parent = 0;           // index into entries(); the root is its own parent
  std::vector<size_t> children;  // indexes into entries(), in directory-tree order
};

class CompoundFile {
 public:
  static constexpr size_t kMaxDepth = 32;

  // The bytes are borrowed and must outlive the CompoundFile.
  static tavix_core::Result<CompoundFile, OleError> open(std::span<const uint8_t> bytes);

  // entries()[0] is the root storage; every other entry is reachable from it
  // through `children`.
  const std::vector<OleEntry>& entries() const { return entries_; }

  // The entry at a path ("/" or "" is the root), or nullptr.
  const OleEntry* find(std::string_view path) const;
  // Whether a stream (not a storage) exists at the path.
  bool exists(std::string_view path) const;
  // The full path of an entry, e.g. "/ObjectPool/_1234".
  std::string path(const OleEntry& e) const;

  // A stream's whole bytes. TooLarge when its declared size exceeds `cap`;
  // NotFound when the path names no stream.
  tavix_core::Result<std::vector<uint8_t>, OleError> read(const OleEntry& e,
                                                          uint64_t cap = UINT64_MAX) const;
  tavix_core::Result<std::vector<uint8_t>, OleError> read(std::string_view path,
                                                          uint64_t cap = UINT64_MAX) const;
  // The first min(size, limit) bytes of a stream: a longer stream is cut.
  tavix_core::Result<std::vector<uint8_t>, OleError> read_prefix(const OleEntry& e, uint64_t limit) const;

 private:
  CompoundFile() = default;
  // The first `need` sectors of a chain (need 0: the whole chain); nothing
  // when the chain leaves the file, loops, or ends before `need`.
  std::optional<std::vector<uint32_t>> chain(uint32_t start, size_t need) const;
  std::optional<std::vector<uint32_t>> mini_chain(uint32_t start, size_t need) const;
  // The first n bytes (n at most the declared size) of a stream.
  tavix_core::Result<std::vector<uint8_t>, OleError> read_first(const OleEntry& e, uint64_t n) const;

  std::span<const uint8_t> bytes_;
  uint32_t shift_ = 9;
  uint32_t mini_shift_ = 6;
  uint64_t mini_cutoff_ = 4096;
  uint64_t sectors_ = 0;       // sectors present (a last partial one included)
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> mini_fat_;
  std::vector<uint32_t> mini_stream_;  // the root's chain: sectors of the mini stream
  uint64_t mini_stream_size_ = 0;
  std::vector<OleEntry> entries_;
  std::unordered_map<std::string, size_t> by_key_;  // parent index + "/" + folded name
};

}  // namespace tavix_formats
