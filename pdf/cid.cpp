/*
 * Turns the bytes of a composite font's strings into CIDs, and builds the tables that lead from
 * CIDs or glyph ids to characters. A string is walked with CodeMap::next, which yields a code and
 * its length; CodeMap::cid needs both, since one number can stand for different CIDs at different
 * lengths. parse_code_map builds such a map and calls itself for the CMaps that "usecmap" names.
 * predefined and collection keep their results in static maps, each behind its own mutex. The font
 * readers work on raw bytes and test a range with has before they read from it.
 */
#include "pdf/cid.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "pdf/cmap.hpp"
#include "pdf/content.hpp"

namespace tavix_pdf::cid {

using content::Operand;

namespace {

constexpr uint64_t kMaxFileBytes = 4u << 20;  // the largest predefined CMap is a few hundred KiB
constexpr size_t kMaxCollection = 100000;     // CIDs of one collection table

// Reads up to four bytes, high byte first, and ignores the rest: 81 40 gives 0x8140, no bytes give
// 0. The length is lost here, so it has to be kept beside the code.
uint32_t code_of(std::string_view bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes.size() && i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return v;
}

// The length goes in the upper half so that equal numbers of different lengths stay apart: <41>
// becomes 0x100000041 and <0041> becomes 0x200000041.
uint64_t key(unsigned len, uint32_t code) { return (static_cast<uint64_t>(len) << 32) | code; }

// The negated comparison also turns away NaN, and the upper bound comes before the cast because
// converting a double that does not fit is undefined. A fraction is cut off.
std::optional<uint32_t> cid_number(const Operand& o) {
  if (!o.is(Operand::Kind::Number) || !(o.number >= 0) || o.number > 4294967295.0) return std::nullopt;
  return static_cast<uint32_t>(o.number);
}

// A resource name as poppler-data spells its files: no path, nothing hidden.
bool safe_name(std::string_view name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '+';
  });
}

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  // The size is tested first, so an oversized file is never loaded. An empty file is a success and
  // gives an empty string, unlike a missing one.
  if (ec || size > kMaxFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The predefined CMap files sit in one folder per collection.
std::optional<std::string> cmap_file(std::string_view name) {
  // The name can come straight from a CMap's "usecmap", and it becomes part of a path below; a
  // slash or a leading dot must not get that far.
  if (!safe_name(name)) return std::nullopt;
  std::error_code ec;
  std::filesystem::directory_iterator it(std::filesystem::path(kDataDir) / "cMap", ec), end;
  // Looks at no more than 64 directory entries and uses error codes throughout, so a missing
  // directory ends the search without an exception. The first folder that has the file decides,
  // even if reading it then fails.
  for (int folders = 0; !ec && it != end && folders < 64; it.increment(ec), ++folders) {
    auto candidate = it->path() / std::string(name);
    std::error_code fec;
    if (std::filesystem::is_regular_file(candidate, fec)) return read_small_file(candidate);
  }
  return std::nullopt;
}

// Entries already in `into` win over singles of the same key, because emplace does not overwrite.
// Ranges are only appended, which breaks their sort order: the caller must sort before
// CodeMap::cid is used.
void merge(CodeMap& into, const CodeMap& from) {
  into.identity = into.identity || from.identity;
  into.spaces.insert(into.spaces.end(), from.spaces.begin(), from.spaces.end());
  into.ranges.insert(into.ranges.end(), from.ranges.begin(), from.ranges.end());
  for (const auto& [k, v] : from.singles) into.singles.emplace(k, v);
}

// Does no bounds check of its own: two bytes at `at` must have been confirmed with has. The casts
// keep bytes of 0x80 and up from being sign-extended.
uint16_t u16(std::string_view d, size_t at) {
  return static_cast<uint16_t>((static_cast<unsigned char>(d[at]) << 8) | static_cast<unsigned char>(d[at + 1]));
}

uint32_t u32(std::string_view d, size_t at) { return (static_cast<uint32_t>(u16(d, at)) << 16) | u16(d, at + 2); }

// Subtracts instead of adding at and len, since that sum could wrap for large values taken from a
// font and then seem to fit.
bool has(std::string_view d, size_t at, size_t len) { return at <= d.size() && len <= d.size() - at; }

// Drops glyph 0, the missing glyph, along with ids beyond 16 bits, surrogates and values that are
// no Unicode character. When several characters share a glyph the first one added stays; the
// readers below go upwards within a segment or group, so there the lowest wins.
void add_glyph(std::unordered_map<uint16_t, char32_t>& out, uint32_t gid, uint32_t c) {
  if (gid == 0 || gid > 0xFFFF || c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
  out.emplace(static_cast<uint16_t>(gid), static_cast<char32_t>(c));
}

// The four parallel arrays follow a 14-byte header, with two padding bytes after the end codes.
// For two segments the ends are at 14, the starts at 20, the deltas at 24 and the range offsets at
// 28. Checking that the last array fits covers the other three.
void read_format4(std::string_view t, std::unordered_map<uint16_t, char32_t>& out) {
  if (!has(t, 0, 14)) return;
  const size_t segs = u16(t, 6) / 2;
  const size_t ends = 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs, offsets = deltas + 2 * segs;
  if (!has(t, offsets, 2 * segs)) return;
  size_t mapped = 0;
  for (size_t s = 0; s < segs; ++s) {
    uint32_t first = u16(t, starts + 2 * s), last = u16(t, ends + 2 * s);
    uint16_t delta = u16(t, deltas + 2 * s);
    uint16_t range_offset = u16(t, offsets + 2 * s);
    // Code 0xFFFF is left out because the closing segment uses it as a terminator. The count runs
    // across all segments, so overlapping ones cannot multiply the work without limit.
    for (uint32_t c = first; c <= last && c != 0xFFFF; ++c) {
      if (++mapped > kMaxGlyphMappings) return;
      uint32_t gid;
      if (range_offset == 0) {
        // The delta is added modulo 65536, which lets it act as a negative number: code 0x41 with
        // delta 0xFFE4 gives glyph 0x25.
        gid = (c + delta) & 0xFFFF;
      } else {
        // The range offset counts from its own place in the table, not from the table's start.
        // With two segments, segment 0 and a range offset of 4, the first code reads at 28 + 4 =
        // 32, just behind the offsets array.
        size_t at = offsets + 2 * s + range_offset + 2 * static_cast<size_t>(c - first);
        if (!has(t, at, 2)) break;
        gid = u16(t, at);
        // A stored 0 means no glyph and must stay 0; adding the delta would turn it into a real
        // glyph.
        if (gid != 0) gid = (gid + delta) & 0xFFFF;
      }
      add_glyph(out, gid, c);
    }
  }
}

// Each 12-byte group maps a run of codes to consecutive glyphs: 0x4E00 to 0x4E02 starting at glyph
// 100 gives 100, 101 and 102. The group count is not trusted, as reading stops at the first group
// that does not fit.
void read_format12(std::string_view t, std::unordered_map<uint16_t, char32_t>& out) {
  if (!has(t, 0, 16)) return;
  const uint32_t groups = u32(t, 12);
  size_t mapped = 0;
  for (uint32_t g = 0; g < groups; ++g) {
    size_t at = 16 + 12 * static_cast<size_t>(g);
    if (!has(t, at, 12)) return;
    uint32_t first = u32(t, at), last = u32(t, at + 4), gid = u32(t, at + 8);
    // Bounding `last` also keeps the 32-bit loop counter below from wrapping past its end.
    if (last < first || last > 0x10FFFF) continue;
    for (uint32_t c = first; c <= last; ++c, ++gid) {
      if (++mapped > kMaxGlyphMappings) return;
      add_glyph(out, gid, c);
    }
  }
}

// The offset just past a CFF INDEX at `at`, and where its first object
// starts; nothing when it does not fit.
struct CffIndex {
  size_t count = 0, data = 0, end = 0;
  std::vector<size_t> offsets;  // count + 1, relative to data - 1
};

// Stored offsets count from the byte before the data, so 1 means the first data byte. An INDEX at
// 4 with one object, one-byte offsets and the values 1 and 5 has its table at 7, its data at 9 and
// its end at 9 - 1 + 5 = 13.
std::optional<CffIndex> cff_index(std::string_view d, size_t at, bool keep_offsets) {
  if (!has(d, at, 2)) return std::nullopt;
  CffIndex ix;
  ix.count = u16(d, at);
  // An empty INDEX is the two count bytes alone, with no offset size or table behind them.
  if (ix.count == 0) {
    ix.end = at + 2;
    return ix;
  }
  if (!has(d, at + 2, 1)) return std::nullopt;
  const unsigned size = static_cast<unsigned char>(d[at + 2]);
  if (size < 1 || size > 4) return std::nullopt;
  const size_t table = at + 3;
  if (!has(d, table, (ix.count + 1) * size)) return std::nullopt;
  auto offset = [&](size_t i) {
    size_t v = 0;
    for (unsigned k = 0; k < size; ++k) v = (v << 8) | static_cast<unsigned char>(d[table + i * size + k]);
    return v;
  };
  ix.data = table + (ix.count + 1) * size;
  size_t last = offset(ix.count);
  if (last < 1 || !has(d, ix.data - 1, last)) return std::nullopt;
  ix.end = ix.data - 1 + last;
  // Two offsets are enough to bound the first object, the only one whose content is read here.
  if (keep_offsets) {
    ix.offsets.reserve(std::min<size_t>(ix.count + 1, 2));
    ix.offsets.push_back(offset(0));
    ix.offsets.push_back(offset(1));
  }
  return ix;
}

// The CFF program inside an OpenType font, or the program itself.
std::string_view cff_of(std::string_view program) {
  if (program.substr(0, 4) != "OTTO" || !has(program, 0, 12)) return program;
  const size_t tables = u16(program, 4);
  for (size_t i = 0; i < tables; ++i) {
    size_t rec = 12 + 16 * i;
    if (!has(program, rec, 16)) break;
    if (program.substr(rec, 4) != "CFF ") continue;
    size_t off = u32(program, rec + 8), len = u32(program, rec + 12);
    if (has(program, off, len)) return program.substr(off, len);
    break;
  }
  return {};
}

}  // namespace

// Walks header, Name INDEX and Top DICT INDEX in file order, because each INDEX is found only from
// the end of the one before. The Top DICT then gives the offsets of the charset and of the
// CharStrings, whose count says how many glyphs the charset covers.
std::optional<std::unordered_map<uint32_t, uint16_t>> cff_cid_glyphs(std::string_view program) {
  std::string_view d = cff_of(program);
  if (!has(d, 0, 4)) return std::nullopt;
  auto names = cff_index(d, static_cast<unsigned char>(d[2]), false);
  if (!names) return std::nullopt;
  auto top = cff_index(d, names->end, true);
  if (!top || top->count == 0 || top->offsets.size() < 2 || top->offsets[1] < top->offsets[0]) return std::nullopt;
  // The first Top DICT: operands are numbers, operators one or two bytes.
  const size_t from = top->data - 1 + top->offsets[0], to = top->data - 1 + top->offsets[1];
  bool cid_keyed = false;
  int64_t charset = 0, charstrings = 0;
  std::vector<int64_t> operands;
  for (size_t i = from; i < to && i < d.size();) {
    auto b = static_cast<unsigned char>(d[i]);
    if (b <= 21) {
      int op = b;
      if (b == 12) {
        if (i + 1 >= to) break;
        // Two-byte operators start with 12 and are moved to 1200 and up, clear of the one-byte
        // ones. 1230 is therefore 12 30, the operator that marks a CID-keyed font.
        op = 1200 + static_cast<unsigned char>(d[i + 1]);
        ++i;
      }
      ++i;
      if (op == 1230) cid_keyed = true;
      if (op == 15 && !operands.empty()) charset = operands.back();
      if (op == 17 && !operands.empty()) charstrings = operands.back();
      operands.clear();
    } else if (b == 28 && i + 2 < to) {
      operands.push_back(static_cast<int16_t>(u16(d, i + 1)));
      i += 3;
    } else if (b == 29 && i + 4 < to) {
      operands.push_back(static_cast<int32_t>(u32(d, i + 1)));
      i += 5;
    } else if (b == 30) {
      // A real number: nibbles up to an end nibble; only skipped.
      ++i;
      while (i < to && (static_cast<unsigned char>(d[i]) & 0x0F) != 0x0F &&
             (static_cast<unsigned char>(d[i]) & 0xF0) != 0xF0)
        ++i;
      ++i;
      // The placeholder keeps the operand's position; its value is not needed for the operators
      // looked at here.
      operands.push_back(0);
    } else if (b >= 32 && b <= 246) {
      operands.push_back(b - 139);
      ++i;
    } else if (b >= 247 && b <= 250 && i + 1 < to) {
      // The two-byte forms carry on where the one-byte form stops at 107: bytes 247 0 give 108,
      // and 251 0 give -108.
      operands.push_back((b - 247) * 256 + static_cast<unsigned char>(d[i + 1]) + 108);
      i += 2;
    } else if (b >= 251 && b <= 254 && i + 1 < to) {
      operands.push_back(-(b - 251) * 256 - static_cast<unsigned char>(d[i + 1]) - 108);
      i += 2;
    } else {
      break;
    }
  }
  // Charset values 0 to 2 name built-in charsets rather than offsets, so there is nothing in the
  // program to read for them.
  if (!cid_keyed || charset <= 2 || charstrings <= 0) return std::nullopt;
  auto glyphs = cff_index(d, static_cast<size_t>(charstrings), false);
  if (!glyphs) return std::nullopt;
  // The cap keeps every glyph id within the 16 bits of the map's values.
  const size_t n = std::min<size_t>(glyphs->count, 65536);
  std::unordered_map<uint32_t, uint16_t> out;
  size_t at = static_cast<size_t>(charset);
  if (!has(d, at, 1)) return std::nullopt;
  const auto format = static_cast<unsigned char>(d[at++]);
  // Glyph 0 is always CID 0; the charset lists the rest in glyph order.
  for (size_t gid = 1; gid < n;) {
    if (format == 0) {
      if (!has(d, at, 2)) break;
      out.emplace(u16(d, at), static_cast<uint16_t>(gid++));
      at += 2;
    } else if (format == 1 || format == 2) {
      // Both formats store a first CID and how many more follow it, in one byte for format 1 and
      // in two for format 2. First 100 with 2 left gives CIDs 100, 101 and 102 to the next three
      // glyphs. A charset that breaks off leaves the glyphs read so far.
      const size_t width = format == 1 ? 3 : 4;
      if (!has(d, at, width)) break;
      uint32_t first = u16(d, at);
      uint32_t left = format == 1 ? static_cast<unsigned char>(d[at + 2]) : u16(d, at + 2);
      at += width;
      for (uint32_t k = 0; k <= left && gid < n; ++k) out.emplace(first + k, static_cast<uint16_t>(gid++));
    } else {
      break;
    }
  }
  return out;
}

// `at` must not lie past the end of `bytes`, or the subtraction wraps. A return of 0 means the
// remaining bytes are too few for a code and `code` was not set, so a loop over a string has to
// stop there.
size_t CodeMap::next(std::string_view bytes, size_t at, uint32_t& code) const {
  const size_t left = bytes.size() - at;
  if (identity || spaces.empty()) {
    if (left < 2) return 0;
    code = code_of(bytes.substr(at, 2));
    return 2;
  }
  unsigned shortest = 4;
  for (unsigned n = 1; n <= 4 && n <= left; ++n) {
    for (const auto& s : spaces) {
      if (s.len != n) continue;
      shortest = std::min(shortest, s.len);
      bool inside = true;
      // Each byte is tested against its own bounds, not the code as one number. With spaces
      // <00>-<80> and <8140>-<9FFC>, the bytes 82 A0 fail at length 1 and match at length 2,
      // giving 0x82A0.
      for (unsigned k = 0; k < n && inside; ++k) {
        auto b = static_cast<unsigned char>(bytes[at + k]);
        inside = b >= s.low[k] && b <= s.high[k];
      }
      if (inside) {
        code = code_of(bytes.substr(at, n));
        return n;
      }
    }
  }
  // A code outside every codespace takes as many bytes as the shortest one.
  for (const auto& s : spaces) shortest = std::min(shortest, s.len);
  if (shortest > left) return 0;
  code = code_of(bytes.substr(at, shortest));
  return shortest;
}

// Single entries take precedence over ranges. In a range the CID grows with the code: <8140> to
// <817E> from CID 633 maps 0x8142 to 635.
std::optional<uint32_t> CodeMap::cid(uint32_t code, unsigned len) const {
  if (identity) return code;
  if (auto it = singles.find(key(len, code)); it != singles.end()) return it->second;
  // Ranges are sorted by length and first code: the last one that starts at
  // or before the code is the only one that can hold it.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(len, code),
                             [](const std::pair<unsigned, uint32_t>& v, const CidRange& r) {
                               return v.first < r.len || (v.first == r.len && v.second < r.low);
                             });
  if (it == ranges.begin()) return std::nullopt;
  --it;
  // The search ensures only that the range does not sort after the code; it may belong to a
  // shorter length or end too early.
  if (it->len != len || code > it->high) return std::nullopt;
  uint64_t cid = static_cast<uint64_t>(it->cid) + (code - it->low);
  if (cid > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<uint32_t>(cid);
}

// Works on the operators that content::parse finds. The count before "begincidrange" goes to that
// operator, so the operands of "endcidrange" are exactly the entries and can be taken in threes
// from index 0. Malformed entries are skipped one by one.
CodeMap parse_code_map(std::string_view data, int depth) {
  CodeMap map;
  size_t entries = 0;
  for (auto& op : content::parse(data, cmap::kMaxCMapOps)) {
    auto& v = op.operands;
    if (op.op == "usecmap") {
      // The depth limit also ends a CMap that names itself: with a limit of 4, the maps at depths
      // 0 to 2 may load another and the one at depth 3 may not.
      if (depth + 1 >= kMaxUseDepth || v.empty() || !v.back().is(Operand::Kind::Name)) continue;
      if (auto base = cmap_file(v.back().bytes)) merge(map, parse_code_map(*base, depth + 1));
    } else if (op.op == "endcodespacerange") {
      for (size_t i = 0; i + 1 < v.size(); i += 2) {
        if (!v[i].is(Operand::Kind::String) || !v[i + 1].is(Operand::Kind::String)) continue;
        const auto& lo = v[i].bytes;
        const auto& hi = v[i + 1].bytes;
        if (lo.empty() || lo.size() > 4 || lo.size() != hi.size() || map.spaces.size() >= 64) continue;
        CodeSpace s;
        s.len = static_cast<unsigned>(lo.size());
        for (size_t k = 0; k < lo.size(); ++k) {
          s.low[k] = static_cast<uint8_t>(lo[k]);
          s.high[k] = static_cast<uint8_t>(hi[k]);
        }
        map.spaces.push_back(s);
      }
    } else if (op.op == "endcidrange") {
      for (size_t i = 0; i + 2 < v.size(); i += 3) {
        if (!v[i].is(Operand::Kind::String) || !v[i + 1].is(Operand::Kind::String)) continue;
        auto cid = cid_number(v[i + 2]);
        const auto& lo = v[i].bytes;
        if (!cid || lo.empty() || lo.size() > 4 || lo.size() != v[i + 1].bytes.size()) continue;
        uint32_t low = code_of(lo), high = code_of(v[i + 1].bytes);
        if (high < low) continue;
        map.ranges.push_back(CidRange{low, high, *cid, static_cast<unsigned>(lo.size())});
        ++entries;
      }
    } else if (op.op == "endcidchar") {
      for (size_t i = 0; i + 1 < v.size(); i += 2) {
        if (!v[i].is(Operand::Kind::String)) continue;
        auto cid = cid_number(v[i + 1]);
        const auto& c = v[i].bytes;
        if (!cid || c.empty() || c.size() > 4) continue;
        // Assignment lets a later entry replace an earlier one, including one brought in by
        // "usecmap".
        map.singles[key(static_cast<unsigned>(c.size()), code_of(c))] = *cid;
        ++entries;
      }
    } else {
      continue;
    }
    if (entries > kMaxCidEntries) break;
  }
  // CodeMap::cid searches by bisection and depends on this order. The sort is stable, so of two
  // ranges with the same length and start the later one stays last, and that is the one the search
  // lands on.
  std::stable_sort(map.ranges.begin(), map.ranges.end(), [](const CidRange& a, const CidRange& b) {
    return a.len < b.len || (a.len == b.len && a.low < b.low);
  });
  return map;
}

// The lock is held while the file is read and parsed, so callers asking for the same name at once
// do not read it twice. parse_code_map must not call back into this function, as the mutex is not
// recursive.
std::shared_ptr<const CodeMap> predefined(std::string_view name) {
  static std::mutex m;
  static std::map<std::string, std::shared_ptr<const CodeMap>, std::less<>> cache;
  std::lock_guard<std::mutex> lock(m);
  if (auto it = cache.find(name); it != cache.end()) return it->second;
  std::shared_ptr<const CodeMap> map;
  if (auto data = cmap_file(name)) {
    auto parsed = parse_code_map(*data);
    if (!parsed.spaces.empty() || parsed.identity) map = std::make_shared<const CodeMap>(std::move(parsed));
  }
  // A failed lookup is stored as a null pointer too and is not tried again. Once 256 names are
  // held, further ones still work but are read anew each time.
  if (cache.size() < 256) cache.emplace(std::string(name), map);
  return map;
}

// The ordering has to match the fixed list before it becomes part of a file name. A missing file
// is remembered as null.
std::shared_ptr<const std::vector<char32_t>> collection(std::string_view ordering) {
  static constexpr std::string_view kKnown[] = {"Japan1", "GB1", "CNS1", "Korea1"};
  if (std::find(std::begin(kKnown), std::end(kKnown), ordering) == std::end(kKnown)) return nullptr;
  static std::mutex m;
  static std::map<std::string, std::shared_ptr<const std::vector<char32_t>>, std::less<>> cache;
  std::lock_guard<std::mutex> lock(m);
  if (auto it = cache.find(ordering); it != cache.end()) return it->second;
  std::shared_ptr<const std::vector<char32_t>> table;
  auto data = read_small_file(std::filesystem::path(kDataDir) / "cidToUnicode" / ("Adobe-" + std::string(ordering)));
  if (data) {
    // One line per CID: the hexadecimal code of its character, 0 for none.
    std::vector<char32_t> chars;
    size_t at = 0;
    while (at < data->size() && chars.size() < kMaxCollection) {
      size_t end = data->find('\n', at);
      if (end == std::string::npos) end = data->size();
      uint32_t v = 0;
      bool ok = end > at;
      for (size_t i = at; i < end && ok; ++i) {
        char c = (*data)[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (c == '\r') break;
        // Testing v before it is multiplied keeps it within 32 bits: at most 0x10FFFF * 16 + 15.
        if (d < 0 || v > 0x10FFFF) ok = false;
        else v = v * 16 + static_cast<uint32_t>(d);
      }
      // A bad or empty line still adds an entry, since the position in the table is the CID and a
      // dropped line would shift all later ones.
      chars.push_back(ok && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF) ? static_cast<char32_t>(v) : 0);
      at = end + 1;
    }
    table = std::make_shared<const std::vector<char32_t>>(std::move(chars));
  }
  cache.emplace(std::string(ordering), table);
  return table;
}

std::unordered_map<uint16_t, char32_t> glyph_chars(std::string_view font) {
  std::unordered_map<uint16_t, char32_t> out;
  if (!has(font, 0, 12)) return out;
  size_t base = 0;
  if (font.substr(0, 4) == "ttcf") {
    // A collection: its first font.
    if (!has(font, 0, 16)) return out;
    base = u32(font, 12);
    if (!has(font, base, 12)) return out;
  }
  const size_t tables = u16(font, base + 4);
  std::optional<std::string_view> cmap;
  for (size_t i = 0; i < tables; ++i) {
    size_t rec = base + 12 + 16 * i;
    if (!has(font, rec, 16)) return out;
    if (font.substr(rec, 4) != "cmap") continue;
    // Table offsets count from the start of the whole file even inside a collection, so `base` is
    // not added.
    size_t off = u32(font, rec + 8), len = u32(font, rec + 12);
    if (!has(font, off, len)) return out;
    cmap = font.substr(off, len);
    break;
  }
  if (!cmap || !has(*cmap, 0, 4)) return out;
  // The best Unicode subtable: full repertoire first, then the basic plane.
  std::optional<std::string_view> best;
  int best_rank = 0;
  const size_t subtables = u16(*cmap, 2);
  for (size_t i = 0; i < subtables; ++i) {
    size_t rec = 4 + 8 * i;
    if (!has(*cmap, rec, 8)) break;
    uint16_t platform = u16(*cmap, rec), encoding = u16(*cmap, rec + 2);
    size_t off = u32(*cmap, rec + 4);
    if (!has(*cmap, off, 4)) continue;
    uint16_t format = u16(*cmap, off);
    bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
    if (!unicode || (format != 4 && format != 12)) continue;
    int rank = format == 12 ? 2 : 1;
    // Only a higher rank replaces the choice, so among subtables of equal rank the first one
    // listed is kept.
    if (rank > best_rank) {
      best_rank = rank;
      // The subtable runs to the end of the 'cmap' table; the readers find their own limits inside
      // it.
      best = cmap->substr(off);
    }
  }
  if (!best) return out;
  if (best_rank == 2) {
    read_format12(*best, out);
  } else {
    read_format4(*best, out);
  }
  return out;
}

}  // namespace tavix_pdf::cid
