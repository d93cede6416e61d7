#pragma once
// Writes small compound files (version 3, 512-byte sectors) for tests, with
// the directory given entry by entry so tests can also build broken trees.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace cfb_test {

constexpr uint32_t kNone = 0xFFFFFFFF;

struct Ent {
  std::string name;  // ASCII
  uint8_t type = 2;  // 1 storage, 2 stream, 5 root
  uint32_t left = kNone, right = kNone, child = kNone;
  std::string data;
  // Written as the declared size when set, instead of data.size().
  uint64_t size_override = UINT64_MAX;
};

struct Built {
  std::vector<uint8_t> bytes;
  // First sector of each big stream (by directory index), for damaging chains.
  std::vector<uint32_t> start;
  uint32_t fat_first = 0;  // sector index of the first FAT sector
};

inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline size_t sector_off(uint32_t s) { return (size_t{s} + 1) * 512; }

inline Built build(std::vector<Ent> dir) {
  const size_t n = dir.size();
  std::vector<uint32_t> mini_start(n, kNone), big_start(n, kNone);
  std::string mini;
  std::vector<uint32_t> mini_fat;
  for (size_t i = 1; i < n; ++i) {
    auto& e = dir[i];
    if (e.type != 2 || e.data.empty() || e.data.size() >= 4096) continue;
    uint32_t first = static_cast<uint32_t>(mini.size() / 64);
    size_t k = (e.data.size() + 63) / 64;
    for (size_t j = 0; j < k; ++j)
      mini_fat.push_back(j + 1 == k ? 0xFFFFFFFE : static_cast<uint32_t>(first + j + 1));
    mini += e.data;
    mini.resize((first + k) * 64, '\0');
    mini_start[i] = first;
  }
  auto secs = [](size_t bytes) { return (bytes + 511) / 512; };
  size_t dir_secs = secs(n * 128);
  size_t minifat_secs = secs(mini_fat.size() * 4);
  size_t mini_secs = secs(mini.size());
  size_t big_secs = 0;
  for (size_t i = 1; i < n; ++i)
    if (dir[i].type == 2 && dir[i].data.size() >= 4096) big_secs += secs(dir[i].data.size());
  size_t data = dir_secs + minifat_secs + mini_secs + big_secs;
  // Past 109 FAT sectors (about 7 MB) the rest are listed in DIFAT sectors,
  // 127 to a sector, which follow the FAT.
  size_t fat_secs = 1, difat_secs = 0;
  for (;; ++fat_secs) {
    difat_secs = fat_secs > 109 ? (fat_secs - 109 + 126) / 127 : 0;
    if (fat_secs * 128 >= data + fat_secs + difat_secs) break;
  }
  size_t total = data + fat_secs + difat_secs;

  Built out;
  out.bytes.assign(512 + total * 512, 0);
  auto& b = out.bytes;
  const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(b.data(), sig, 8);
  put16(b, 24, 0x3E);
  put16(b, 26, 3);
  put16(b, 28, 0xFFFE);
  put16(b, 30, 9);
  put16(b, 32, 6);
  put32(b, 44, static_cast<uint32_t>(fat_secs));
  put32(b, 56, 4096);
  put32(b, 68, difat_secs ? static_cast<uint32_t>(fat_secs) : 0xFFFFFFFE);
  put32(b, 72, static_cast<uint32_t>(difat_secs));
  for (size_t i = 0; i < 109; ++i) put32(b, 76 + 4 * i, i < fat_secs ? static_cast<uint32_t>(i) : kNone);
  for (size_t d = 0; d < difat_secs; ++d) {
    const size_t at = sector_off(static_cast<uint32_t>(fat_secs + d));
    for (size_t j = 0; j < 127; ++j) {
      const size_t id = 109 + d * 127 + j;
      put32(b, at + 4 * j, id < fat_secs ? static_cast<uint32_t>(id) : kNone);
    }
    put32(b, at + 508, d + 1 < difat_secs ? static_cast<uint32_t>(fat_secs + d + 1) : 0xFFFFFFFE);
  }

  std::vector<uint32_t> fat(fat_secs * 128, kNone);
  for (size_t i = 0; i < fat_secs; ++i) fat[i] = 0xFFFFFFFD;
  for (size_t d = 0; d < difat_secs; ++d) fat[fat_secs + d] = 0xFFFFFFFC;
  uint32_t next = static_cast<uint32_t>(fat_secs + difat_secs);
  auto alloc = [&](size_t count) {
    uint32_t first = next;
    for (size_t j = 0; j < count; ++j) fat[first + j] = j + 1 == count ? 0xFFFFFFFE : first + j + 1;
    next += static_cast<uint32_t>(count);
    return count ? first : 0xFFFFFFFE;
  };
  uint32_t dir_first = alloc(dir_secs);
  uint32_t minifat_first = alloc(minifat_secs);
  uint32_t mini_first = alloc(mini_secs);
  out.start.assign(n, kNone);
  for (size_t i = 1; i < n; ++i)
    if (dir[i].type == 2 && dir[i].data.size() >= 4096) {
      big_start[i] = alloc(secs(dir[i].data.size()));
      std::memcpy(&b[sector_off(big_start[i])], dir[i].data.data(), dir[i].data.size());
      out.start[i] = big_start[i];
    }
  put32(b, 48, dir_first);
  put32(b, 60, minifat_first);
  put32(b, 64, static_cast<uint32_t>(minifat_secs));
  for (size_t i = 0; i < fat.size(); ++i) put32(b, sector_off(static_cast<uint32_t>(i / 128)) + 4 * (i % 128), fat[i]);
  for (size_t i = 0; i < mini_fat.size(); ++i) put32(b, sector_off(minifat_first) + 4 * i, mini_fat[i]);
  if (!mini.empty()) std::memcpy(&b[sector_off(mini_first)], mini.data(), mini.size());
  if (minifat_secs)
    for (size_t i = mini_fat.size(); i < minifat_secs * 128; ++i) put32(b, sector_off(minifat_first) + 4 * i, kNone);

  for (size_t i = 0; i < n; ++i) {
    auto& e = dir[i];
    size_t at = sector_off(dir_first) + i * 128;  // directory sectors are contiguous
    size_t len = std::min<size_t>(e.name.size(), 31);
    for (size_t k = 0; k < len; ++k) put16(b, at + 2 * k, static_cast<uint8_t>(e.name[k]));
    put16(b, at + 64, static_cast<uint16_t>((len + 1) * 2));
    b[at + 66] = i == 0 ? 5 : e.type;
    b[at + 67] = 1;
    put32(b, at + 68, e.left);
    put32(b, at + 72, e.right);
    put32(b, at + 76, e.child);
    uint64_t size = i == 0 ? mini.size() : e.data.size();
    if (e.size_override != UINT64_MAX) size = e.size_override;
    uint32_t start = i == 0 ? (mini.empty() ? 0xFFFFFFFE : mini_first)
                            : (mini_start[i] != kNone ? mini_start[i] : big_start[i] != kNone ? big_start[i] : 0);
    put32(b, at + 116, start);
    put32(b, at + 120, static_cast<uint32_t>(size));
    put32(b, at + 124, static_cast<uint32_t>(size >> 32));
  }
  for (size_t i = n; i < dir_secs * 4; ++i) {
    size_t at = sector_off(dir_first) + i * 128;
    put32(b, at + 68, kNone);
    put32(b, at + 72, kNone);
    put32(b, at + 76, kNone);
  }
  out.fat_first = 0;
  return out;
}

// Chains the given entries as siblings (each the right sibling of the one
// before) under `parent`.
inline void chain_children(std::vector<Ent>& dir, size_t parent, const std::vector<uint32_t>& kids) {
  if (kids.empty()) return;
  dir[parent].child = kids[0];
  for (size_t i = 0; i + 1 < kids.size(); ++i) dir[kids[i]].right = kids[i + 1];
}

}  // namespace cfb_test
