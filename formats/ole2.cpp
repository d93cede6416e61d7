#include "formats/ole2.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>

#include "formats/text_codec.hpp"

namespace tavix_formats {

namespace {

constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kMaxReg = 0xFFFFFFFA;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

uint16_t u16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t u32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint64_t u64(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint64_t>(u32(b, at)) | (static_cast<uint64_t>(u32(b, at + 4)) << 32);
}

// Next code point of valid UTF-8 (our own decoders' output).
char32_t next_cp(std::string_view s, size_t& i) {
  auto c = static_cast<uint8_t>(s[i]);
  int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
  i += static_cast<size_t>(len);
  return cp;
}

// Compound files compare names by their simple upper case.
std::string fold(std::string_view name) {
  std::string valid = decode_utf8(as_bytes(name));
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size();) {
    char32_t cp = next_cp(valid, i);
    if (cp < 0x10000) cp = static_cast<char32_t>(u_toupper(static_cast<UChar32>(cp)));
    append_utf8(out, cp);
  }
  return out;
}

std::string key(size_t parent, std::string_view folded) {
  std::string k = std::to_string(parent);
  k += '/';
  k += folded;
  return k;
}

}  // namespace

tavix_core::Result<CompoundFile, OleError> CompoundFile::open(std::span<const uint8_t> b) {
  using tavix_core::fail;
  if (b.size() < 8 || std::memcmp(b.data(), kSignature, 8) != 0) return fail(OleError::NotCompound);
  if (b.size() < 512) return fail(OleError::Damaged);
  if (u16(b, 28) != 0xFFFE) return fail(OleError::Damaged);

  CompoundFile cf;
  cf.bytes_ = b;
  cf.shift_ = u16(b, 30);
  if (cf.shift_ != 9 && cf.shift_ != 12) return fail(OleError::Damaged);
  cf.mini_shift_ = u16(b, 32);
  if (cf.mini_shift_ < 2 || cf.mini_shift_ >= cf.shift_) return fail(OleError::Damaged);
  uint32_t cutoff = u32(b, 56);
  cf.mini_cutoff_ = (cutoff == 0 || cutoff > (1u << 20)) ? 4096 : cutoff;

  const uint64_t ssize = uint64_t{1} << cf.shift_;
  // The header fills the first sector; sector n starts at (n + 1) * size.
  if (b.size() <= ssize) return fail(OleError::Damaged);
  cf.sectors_ = (b.size() - ssize + ssize - 1) / ssize;
  const size_t per = static_cast<size_t>(ssize / 4);

  // Allocation-table sectors: 109 in the header, the rest in a loop-checked
  // chain of DIFAT sectors. There cannot be more of them than sectors exist.
  uint64_t nfat = std::min<uint64_t>(u32(b, 44), cf.sectors_);
  std::vector<uint32_t> fat_sectors;
  fat_sectors.reserve(static_cast<size_t>(nfat));
  for (size_t i = 0; i < 109 && fat_sectors.size() < nfat; ++i) {
    uint32_t s = u32(b, 76 + 4 * i);
    if (s > kMaxReg) break;
    fat_sectors.push_back(s);
  }
  {
    uint32_t d = u32(b, 68);
    std::vector<bool> seen(static_cast<size_t>(cf.sectors_), false);
    while (fat_sectors.size() < nfat && d <= kMaxReg) {
      if (d >= cf.sectors_ || seen[d]) return fail(OleError::Damaged);
      seen[d] = true;
      uint64_t off = (uint64_t{d} + 1) * ssize;
      if (off + ssize > b.size()) return fail(OleError::Damaged);
      for (size_t i = 0; i + 1 < per && fat_sectors.size() < nfat; ++i) {
        uint32_t s = u32(b, static_cast<size_t>(off + 4 * i));
        if (s > kMaxReg) continue;
        fat_sectors.push_back(s);
      }
      d = u32(b, static_cast<size_t>(off + ssize - 4));
    }
  }
  cf.fat_.assign(fat_sectors.size() * per, kFree);
  for (size_t k = 0; k < fat_sectors.size(); ++k) {
    uint32_t s = fat_sectors[k];
    uint64_t off = (uint64_t{s} + 1) * ssize;
    if (s >= cf.sectors_ || off + ssize > b.size()) return fail(OleError::Damaged);
    for (size_t i = 0; i < per; ++i) cf.fat_[k * per + i] = u32(b, static_cast<size_t>(off + 4 * i));
  }

  // Directory.
  auto dir = cf.chain(u32(b, 48), 0);
  if (!dir || dir->empty()) return fail(OleError::Damaged);
  const size_t per_dir = static_cast<size_t>(ssize / 128);
  const size_t ndir = dir->size() * per_dir;
  auto entry_at = [&](uint32_t id) -> std::span<const uint8_t> {
    uint64_t off = (uint64_t{(*dir)[id / per_dir]} + 1) * ssize + (id % per_dir) * 128;
    if (off + 128 > b.size()) return {};
    return b.subspan(static_cast<size_t>(off), 128);
  };
  const bool v3 = cf.shift_ == 9;
  auto make = [&](std::span<const uint8_t> d) {
    OleEntry e;
    size_t nlen = std::min<size_t>(u16(d, 64), 64);
    nlen &= ~size_t{1};
    std::string name = decode_utf16(d.subspan(0, nlen), true);
    while (!name.empty() && name.back() == '\0') name.pop_back();
    e.name = std::move(name);
    e.type = static_cast<OleType>(d[66]);
    e.start = u32(d, 116);
    // Version 3 files may leave garbage in the size's upper half.
    e.size = v3 ? u32(d, 120) : u64(d, 120);
    std::copy(d.begin() + 80, d.begin() + 96, e.clsid.begin());
    return e;
  };

  auto root_bytes = entry_at(0);
  if (root_bytes.empty()) return fail(OleError::Damaged);
  OleEntry root = make(root_bytes);
  if (root.type != OleType::Root) return fail(OleError::Damaged);
  root.parent = 0;
  cf.mini_stream_size_ = root.size;
  cf.entries_.push_back(std::move(root));

  // Walk the sibling trees with an explicit stack; an entry is listed once.
  struct Todo {
    uint32_t id;
    size_t parent;
    size_t depth;
  };
  std::vector<bool> seen(ndir, false);
  seen[0] = true;
  std::vector<Todo> stack;
  stack.push_back({u32(root_bytes, 76), 0, 1});
  while (!stack.empty()) {
    Todo t = stack.back();
    stack.pop_back();
    if (t.id == kNoStream || t.id >= ndir || seen[t.id]) continue;
    seen[t.id] = true;
    auto d = entry_at(t.id);
    if (d.empty()) continue;
    uint8_t type = d[66];
    if (type != 1 && type != 2) continue;
    OleEntry e = make(d);
    e.parent = t.parent;
    size_t idx = cf.entries_.size();
    // Right pushed first so the left subtree is listed first.
    stack.push_back({u32(d, 72), t.parent, t.depth});
    stack.push_back({u32(d, 68), t.parent, t.depth});
    if (type == 1) {
      e.size = 0;
      if (t.depth < kMaxDepth) stack.push_back({u32(d, 76), idx, t.depth + 1});
    }
    cf.by_key_.emplace(key(t.parent, fold(e.name)), idx);  // the first of a repeated name wins
    cf.entries_[t.parent].children.push_back(idx);
    cf.entries_.push_back(std::move(e));
  }

  // The mini stream (the root's chain) and its allocation table, only when
  // some stream lives there.
  bool has_mini = false;
  for (auto& e : cf.entries_)
    if (e.type == OleType::Stream && e.size > 0 && e.size < cf.mini_cutoff_) has_mini = true;
  if (has_mini && cf.mini_stream_size_ > 0) {
    uint64_t need = (cf.mini_stream_size_ + ssize - 1) / ssize;
    if (need <= cf.sectors_) {
      auto ms = cf.chain(cf.entries_[0].start, static_cast<size_t>(need));
      if (ms) cf.mini_stream_ = std::move(*ms);
    }
    uint64_t nmini = std::min<uint64_t>(u32(b, 64), cf.sectors_);
    auto mf = cf.chain(u32(b, 60), 0);
    if (mf) {
      if (mf->size() > nmini && nmini > 0) mf->resize(static_cast<size_t>(nmini));
      cf.mini_fat_.reserve(mf->size() * per);
      for (uint32_t s : *mf) {
        uint64_t off = (uint64_t{s} + 1) * ssize;
        for (size_t i = 0; i < per; ++i)
          cf.mini_fat_.push_back(off + 4 * i + 4 <= b.size() ? u32(b, static_cast<size_t>(off + 4 * i)) : kFree);
      }
    }
  }
  return cf;
}

std::optional<std::vector<uint32_t>> CompoundFile::chain(uint32_t start, size_t need) const {
  // need == 0: follow to the end of the chain.
  std::vector<uint32_t> out;
  std::vector<bool> seen(static_cast<size_t>(sectors_), false);
  uint32_t s = start;
  while (s != kEnd && (need == 0 || out.size() < need)) {
    if (s >= sectors_ || s >= fat_.size() || seen[s]) return std::nullopt;
    seen[s] = true;
    out.push_back(s);
    s = fat_[s];
  }
  if (need != 0 && out.size() < need) return std::nullopt;
  return out;
}

std::optional<std::vector<uint32_t>> CompoundFile::mini_chain(uint32_t start, size_t need) const {
  std::vector<uint32_t> out;
  const uint64_t count = std::min<uint64_t>(mini_fat_.size(), mini_stream_size_ >> mini_shift_);
  std::vector<bool> seen(static_cast<size_t>(count), false);
  uint32_t s = start;
  while (out.size() < need) {
    if (s >= count || seen[s]) return std::nullopt;
    seen[s] = true;
    out.push_back(s);
    s = mini_fat_[s];
  }
  return out;
}

const OleEntry* CompoundFile::find(std::string_view path) const {
  size_t cur = 0;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    auto it = by_key_.find(key(cur, fold(path.substr(i, j - i))));
    if (it == by_key_.end()) return nullptr;
    cur = it->second;
    i = j;
  }
  return &entries_[cur];
}

bool CompoundFile::exists(std::string_view path) const {
  const OleEntry* e = find(path);
  return e && e->type == OleType::Stream;
}

std::string CompoundFile::path(const OleEntry& e) const {
  std::vector<const OleEntry*> up;
  const OleEntry* cur = &e;
  while (cur != &entries_[0] && up.size() <= kMaxDepth + 1) {
    up.push_back(cur);
    cur = &entries_[cur->parent];
  }
  std::string out;
  for (auto it = up.rbegin(); it != up.rend(); ++it) {
    out += '/';
    out += (*it)->name;
  }
  return out.empty() ? "/" : out;
}

tavix_core::Result<std::vector<uint8_t>, OleError> CompoundFile::read(std::string_view p, uint64_t cap) const {
  const OleEntry* e = find(p);
  if (!e || e->type != OleType::Stream) return tavix_core::fail(OleError::NotFound);
  return read(*e, cap);
}

tavix_core::Result<std::vector<uint8_t>, OleError> CompoundFile::read(const OleEntry& e, uint64_t cap) const {
  using tavix_core::fail;
  if (e.type != OleType::Stream) return fail(OleError::NotFound);
  if (e.size > cap) return fail(OleError::TooLarge);
  return read_first(e, e.size);
}

tavix_core::Result<std::vector<uint8_t>, OleError> CompoundFile::read_prefix(const OleEntry& e, uint64_t limit) const {
  if (e.type != OleType::Stream) return tavix_core::fail(OleError::NotFound);
  return read_first(e, std::min(e.size, limit));
}

tavix_core::Result<std::vector<uint8_t>, OleError> CompoundFile::read_first(const OleEntry& e, uint64_t want) const {
  using tavix_core::fail;
  std::vector<uint8_t> out;
  if (want == 0) return out;
  const uint64_t ssize = uint64_t{1} << shift_;
  if (e.size < mini_cutoff_) {
    const uint64_t msize = uint64_t{1} << mini_shift_;
    if (e.size > mini_stream_size_ || mini_stream_.empty()) return fail(OleError::Damaged);
    auto ch = mini_chain(e.start, static_cast<size_t>((want + msize - 1) / msize));
    if (!ch) return fail(OleError::Damaged);
    out.reserve(static_cast<size_t>(want));
    for (uint32_t m : *ch) {
      uint64_t pos = uint64_t{m} << mini_shift_;  // offset inside the mini stream
      uint64_t k = pos >> shift_;
      if (k >= mini_stream_.size()) return fail(OleError::Damaged);
      uint64_t off = (uint64_t{mini_stream_[k]} + 1) * ssize + (pos & (ssize - 1));
      uint64_t n = std::min<uint64_t>(msize, want - out.size());
      if (off + n > bytes_.size()) return fail(OleError::Damaged);
      out.insert(out.end(), bytes_.begin() + static_cast<ptrdiff_t>(off),
                 bytes_.begin() + static_cast<ptrdiff_t>(off + n));
    }
    return out;
  }
  // The size read must fit in the sectors that exist before we trust it.
  if (want > sectors_ * ssize) return fail(OleError::Damaged);
  auto ch = chain(e.start, static_cast<size_t>((want + ssize - 1) / ssize));
  if (!ch) return fail(OleError::Damaged);
  out.reserve(static_cast<size_t>(want));
  for (uint32_t s : *ch) {
    uint64_t off = (uint64_t{s} + 1) * ssize;
    uint64_t n = std::min<uint64_t>(ssize, want - out.size());
    if (off + n > bytes_.size()) return fail(OleError::Damaged);
    out.insert(out.end(), bytes_.begin() + static_cast<ptrdiff_t>(off),
               bytes_.begin() + static_cast<ptrdiff_t>(off + n));
  }
  return out;
}

}  // namespace tavix_formats
