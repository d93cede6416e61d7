#include "formats/biff.hpp"

#include <algorithm>
#include <cstring>
#include <set>

#include "core/deadline_thread.hpp"
#include "formats/codepage.hpp"
#include "formats/le.hpp"
#include "formats/text_codec.hpp"

namespace tavix_formats::biff {

using tavix_core::fail;

std::optional<Record> record_at(Bytes s, uint64_t pos) {
  if (!le::fits(s, pos, 4)) return std::nullopt;
  uint16_t len = le::u16(s, pos + 2);
  auto data = le::slice(s, pos + 4, len);
  if (!data) return std::nullopt;
  return Record{le::u16(s, pos), pos, *data};
}

namespace {

std::optional<uint16_t> length_at(Bytes d, uint64_t pos, int width) {
  if (width == 1) {
    auto v = le::u8_at(d, pos);
    if (!v) return std::nullopt;
    return uint16_t{*v};
  }
  return le::u16_at(d, pos);
}

void append_chars(std::string& out, Bytes b, bool high) {
  if (high) {
    out += decode_utf16(b.first(b.size() & ~size_t{1}), true);
  } else {
    for (uint8_t c : b) append_utf8(out, c);
  }
}

// Reads across a record and the CONTINUE records after it.
class Chunks {
 public:
  explicit Chunks(std::vector<Bytes> chunks) : chunks_(std::move(chunks)) {}

  bool done() {
    skip_empty();
    return chunk_ >= chunks_.size();
  }
  std::optional<uint8_t> u8() {
    skip_empty();
    if (chunk_ >= chunks_.size()) return std::nullopt;
    return chunks_[chunk_][pos_++];
  }
  std::optional<uint16_t> u16() {
    auto a = u8();
    auto b = a ? u8() : std::nullopt;
    if (!b) return std::nullopt;
    return static_cast<uint16_t>(*a | (*b << 8));
  }
  std::optional<uint32_t> u32() {
    auto lo = u16();
    auto hi = lo ? u16() : std::nullopt;
    if (!hi) return std::nullopt;
    return static_cast<uint32_t>(*lo) | (static_cast<uint32_t>(*hi) << 16);
  }
  // `count` characters; a chunk boundary inside them starts with a new
  // flags byte that says whether the rest are one or two bytes each.
  bool chars(uint64_t count, bool high, std::string& out) {
    bool first = true;
    while (count > 0) {
      if (!first) {
        // The chunk is used up (a stray odd byte included): the next
        // non-empty one begins with a flags byte for the rest.
        pos_ = size();
        skip_empty();
        if (chunk_ >= chunks_.size()) return false;
        high = chunks_[chunk_][pos_++] & 1;
      }
      first = false;
      if (chunk_ >= chunks_.size()) return false;
      uint64_t width = high ? 2 : 1;
      uint64_t fit = (size() - pos_) / width;
      uint64_t take = fit < count ? fit : count;
      append_chars(out, chunks_[chunk_].subspan(pos_, take * width), high);
      pos_ += take * width;
      count -= take;
    }
    return true;
  }
  bool skip(uint64_t n) {
    while (n > 0) {
      skip_empty();
      if (chunk_ >= chunks_.size()) return false;
      uint64_t left = size() - pos_;
      uint64_t k = left < n ? left : n;
      pos_ += k;
      n -= k;
    }
    return true;
  }

 private:
  uint64_t size() const { return chunk_ < chunks_.size() ? chunks_[chunk_].size() : 0; }
  void skip_empty() {
    while (chunk_ < chunks_.size() && pos_ >= chunks_[chunk_].size()) {
      ++chunk_;
      pos_ = 0;
    }
  }
  std::vector<Bytes> chunks_;
  size_t chunk_ = 0;
  uint64_t pos_ = 0;
};

void read_sst(Chunks& c, std::vector<std::string>& out) {
  if (!c.u32()) return;  // total count
  auto unique = c.u32();
  if (!unique) return;
  uint32_t n = *unique < kMaxSharedStrings ? *unique : kMaxSharedStrings;
  out.reserve(n < 65536 ? n : 65536);
  while (out.size() < n) {
    if ((out.size() & 0xFFF) == 0xFFF && tavix_core::stop_requested()) return;
    auto count = c.u16();
    auto flags = count ? c.u8() : std::nullopt;
    if (!flags) return;
    uint16_t runs = 0;
    uint32_t ext = 0;
    if (*flags & 0x08) {
      auto r = c.u16();
      if (!r) return;
      runs = *r;
    }
    if (*flags & 0x04) {
      auto e = c.u32();
      if (!e) return;
      ext = *e;
    }
    std::string text;
    if (!c.chars(*count, *flags & 1, text)) return;
    if (!c.skip(4 * uint64_t{runs} + ext)) return;  // a string cut in its run data is dropped
    out.push_back(std::move(text));
  }
}

// BIFF5 text: a length field of `width` bytes, then that many 8-bit bytes.
std::optional<std::string> text8_at(const Book& book, Bytes d, uint64_t pos, int width) {
  auto len = length_at(d, pos, width);
  if (!len) return std::nullopt;
  auto bytes = le::slice(d, pos + width, *len);
  if (!bytes) return std::nullopt;
  return book.text8(*bytes);
}

}  // namespace

std::optional<UnicodeString> unicode_string(Bytes d, uint64_t pos, int width) {
  auto count = length_at(d, pos, width);
  if (!count) return std::nullopt;
  uint64_t p = pos + width;
  auto flags = le::u8_at(d, p++);
  if (!flags) return std::nullopt;
  uint64_t runs = 0, ext = 0;
  if (*flags & 0x08) {
    auto r = le::u16_at(d, p);
    if (!r) return std::nullopt;
    runs = *r;
    p += 2;
  }
  if (*flags & 0x04) {
    auto e = le::u32_at(d, p);
    if (!e) return std::nullopt;
    ext = *e;
    p += 4;
  }
  bool high = *flags & 1;
  uint64_t bytes = uint64_t{*count} * (high ? 2 : 1);
  auto chars = le::slice(d, p, bytes);
  if (!chars) return std::nullopt;
  uint64_t end = p + bytes + 4 * runs + ext;
  if (end > d.size()) return std::nullopt;
  UnicodeString out;
  append_chars(out.text, *chars, high);
  out.end = end;
  return out;
}

std::string Book::text8(Bytes bytes) const { return codepage_encoding(codepage).decode(bytes); }

tavix_core::Result<Book, Error> read_globals(Bytes s) {
  auto first = record_at(s, 0);
  if (!first) return fail(Error::Empty);
  if (first->id == 0x0009 || first->id == 0x0209 || first->id == 0x0409) return fail(Error::Unsupported);
  if (first->id != id::kBof) return fail(Error::NotBiff);
  auto version = le::u16_at(first->data, 0);
  if (!version || *version < 0x0500) return fail(Error::Unsupported);
  Book book;
  book.version = *version;
  book.biff8 = *version > 0x05FF;
  uint64_t pos = first->next();
  int depth = 1;
  std::set<uint32_t> offsets;  // of the sheets kept
  for (size_t records = 1; auto r = record_at(s, pos); ++records) {
    if ((records & 0xFFF) == 0 && tavix_core::stop_requested()) break;
    pos = r->next();
    if (r->id == id::kBof) {
      ++depth;
      continue;
    }
    if (r->id == id::kEof) {
      if (depth == 1) break;
      --depth;
      continue;
    }
    if (depth != 1) continue;
    const Bytes d = r->data;
    switch (r->id) {
      case id::kFilepass:
        return fail(Error::Encrypted);
      case id::kDatemode:
        book.date1904 = d.size() == 2 && le::u16(d, 0) == 1;
        break;
      case id::kCodepage:
        book.codepage = d.size() >= 2 ? le::u16(d, 0) : 1252;
        break;
      case id::kXf: {
        if (book.xfs.size() >= kMaxIndexed) break;
        RawXf xf;
        xf.font = le::u16(d, 0);
        xf.format = le::u16(d, 2);
        if (d.size() >= 7) {
          xf.halign = d[6] & 0x07;
          if (book.biff8 && d.size() >= 18 && (le::u32(d, 14) >> 26) == 1) {
            xf.fill = true;
            xf.fill_color = d.size() >= 20 ? (le::u16(d, 18) & 0x7F) : 64;
          }
        }
        book.xfs.push_back(xf);
        break;
      }
      case id::kFont: {
        if (book.fonts.size() >= kMaxIndexed) break;
        Font f;
        if (d.size() >= 4) f.italic = le::u16(d, 2) & 0x02;
        if (d.size() >= 6) f.color = le::u16(d, 4);
        if (d.size() >= 8) f.bold = le::u16(d, 6) > 699;
        book.fonts.push_back(f);
        break;
      }
      case id::kPalette: {
        std::vector<Rgb> colors;
        uint64_t n = le::u16(d, 0);
        for (uint64_t i = 0; i < n; ++i) {
          uint64_t at = 2 + 4 * i;
          if (at + 3 > d.size()) break;
          colors.push_back({d[at], d[at + 1], d[at + 2]});
        }
        book.palette = std::move(colors);
        break;
      }
      case id::kFormat: {
        uint16_t index = d.size() >= 2 ? le::u16(d, 0) : 0xFFFF;
        std::optional<std::string> code;
        if (book.biff8) {
          if (auto u = unicode_string(d, 2, 2)) code = std::move(u->text);
        } else {
          code = text8_at(book, d, 2, 1);
        }
        if (code) book.formats[index] = std::move(*code);
        break;
      }
      case id::kBoundsheet: {
        if (d.size() < 6) break;
        SheetRef ref;
        ref.offset = le::u32(d, 0);
        ref.hidden = d[4] != 0;
        ref.kind = d[5];
        std::optional<std::string> name;
        if (book.biff8) {
          if (auto u = unicode_string(d, 6, 1)) name = std::move(u->text);
        } else {
          name = text8_at(book, d, 6, 1);
        }
        if (!name) break;
        if (book.sheets.size() >= kMaxSheets) break;
        if (!offsets.insert(ref.offset).second) break;
        ref.name = std::move(*name);
        book.sheets.push_back(std::move(ref));
        break;
      }
      case id::kSst: {
        std::vector<Bytes> chunks{d};
        uint64_t next = pos;
        while (auto c = record_at(s, next)) {
          if (c->id != id::kContinue || ((chunks.size() & 0xFFF) == 0 && tavix_core::stop_requested())) break;
          chunks.push_back(c->data);
          next = c->next();
        }
        Chunks cursor(std::move(chunks));
        read_sst(cursor, book.sst);
        pos = next;
        break;
      }
      default:
        break;
    }
  }
  return book;
}

const char* error_text(uint8_t code) {
  switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    default: return "#ERROR!";
  }
}

double rk_number(uint32_t rk) {
  double v;
  if (rk & 2) {
    v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 1) ? v / 100 : v;
}

uint64_t walk_sheet(Bytes s, const Book& book, uint32_t offset, const std::function<bool(const Cell&)>& on_cell,
                    const std::function<bool(const Record&)>& on_other) {
  struct Pending {
    uint16_t row = 0, col = 0, xf = 0;
  };
  // An optional<Pending> here trips GCC 12's maybe-uninitialized at -O3.
  Pending pending_cell;
  bool pending = false;
  auto put = [&](uint16_t row, uint16_t col, uint16_t xf, Value v) { return on_cell(Cell{row, col, xf, std::move(v)}); };
  auto string_at = [&](Bytes d, uint64_t pos) -> std::string {
    if (book.biff8) {
      auto u = unicode_string(d, pos, 2);
      return u ? std::move(u->text) : std::string();
    }
    return text8_at(book, d, pos, 2).value_or(std::string());
  };

  uint64_t pos = offset;
  int depth = 0;
  for (size_t records = 1; auto r = record_at(s, pos); ++records) {
    if ((records & 0xFFF) == 0 && tavix_core::stop_requested()) break;
    pos = r->next();
    const uint16_t rid = r->id;
    if (rid == id::kBof) {
      ++depth;
      continue;
    }
    if (rid == id::kEof) {
      if (depth <= 1) break;
      --depth;
      continue;
    }
    if (depth != 1) continue;
    const Bytes d = r->data;
    if (pending) {
      if (rid == id::kString) {
        Pending p = pending_cell;
        pending = false;
        if (!put(p.row, p.col, p.xf, string_at(d, 0))) return pos;
        continue;
      }
      if (rid == id::kContinue || rid == id::kArray || rid == id::kShrfmla || rid == id::kTable) continue;
      Pending p = pending_cell;
      pending = false;
      if (!put(p.row, p.col, p.xf, std::string())) return pos;
    }
    uint16_t row = le::u16(d, 0), col = le::u16(d, 2), xf = le::u16(d, 4);
    bool go = true;
    switch (rid) {
      case id::kNumber:
        if (d.size() >= 14) go = put(row, col, xf, *le::f64_at(d, 6));
        break;
      case id::kRk:
        go = put(row, col, xf, d.size() >= 10 ? rk_number(le::u32(d, 6)) : 0.0);
        break;
      case id::kMulrk: {
        if (d.size() < 12) break;
        uint64_t n = (d.size() - 6) / 6;
        for (uint64_t j = 0; j < n && go; ++j) {
          uint64_t at = 4 + 6 * j;
          if (at + 6 > d.size()) break;
          uint32_t c = col + j > 65535 ? 65535 : static_cast<uint32_t>(col + j);
          go = put(row, static_cast<uint16_t>(c), le::u16(d, at), rk_number(le::u32(d, at + 2)));
        }
        break;
      }
      case id::kMulblank: {
        if (d.size() < 8) break;
        uint64_t n = (d.size() - 6) / 2;
        for (uint64_t j = 0; j < n && go; ++j) {
          uint64_t at = 4 + 2 * j;
          if (at + 2 > d.size()) break;
          uint32_t c = col + j > 65535 ? 65535 : static_cast<uint32_t>(col + j);
          go = put(row, static_cast<uint16_t>(c), le::u16(d, at), Blank{});
        }
        break;
      }
      case id::kLabel:
        go = put(row, col, xf, string_at(d, 6));
        break;
      case id::kLabelsst: {
        if (d.size() >= 10) {
          uint32_t i = le::u32(d, 6);
          if (i < book.sst.size()) {
            go = put(row, col, xf, SharedText{&book.sst[i]});
            break;
          }
        }
        go = put(row, col, xf, std::string("\xE2\x80\xA6"));
        break;
      }
      case id::kBoolerr:
        if (d.size() < 7) go = put(row, col, xf, false);
        else if (d.size() >= 8 && d[7] != 0) go = put(row, col, xf, ErrorCode{d[6]});
        else go = put(row, col, xf, d[6] != 0);
        break;
      case id::kBlank:
        go = put(row, col, xf, Blank{});
        break;
      case id::kFormula:
        if (d.size() < 14) break;
        if (le::u16(d, 12) == 0xFFFF) {
          switch (d[6]) {
            case 0: pending_cell = Pending{row, col, xf}, pending = true; break;
            case 1: go = put(row, col, xf, d[8] != 0); break;
            case 2: go = put(row, col, xf, ErrorCode{d[8]}); break;
            default: go = put(row, col, xf, std::string()); break;
          }
        } else {
          go = put(row, col, xf, *le::f64_at(d, 6));
        }
        break;
      default:
        if (on_other) go = on_other(*r);
        break;
    }
    if (!go) return pos;
  }
  if (pending) put(pending_cell.row, pending_cell.col, pending_cell.xf, std::string());
  return pos;
}

Dimensions dimensions(Bytes d) {
  if (d.size() >= 14) return {le::u32(d, 4), le::u16(d, 10)};
  return {le::u16(d, 2), le::u16(d, 6)};
}

std::optional<ColInfo> colinfo(Bytes d) {
  if (d.size() < 6) return std::nullopt;
  return ColInfo{le::u16(d, 0), le::u16(d, 2), le::u16(d, 4)};
}

std::vector<MergedRange> merged_cells(Bytes d) {
  std::vector<MergedRange> out;
  const uint64_t count = le::u16(d, 0);
  for (uint64_t k = 0; k < count; ++k) {
    const uint64_t at = 2 + 8 * k;
    if (!le::fits(d, at, 8)) break;
    MergedRange m{le::u16(d, at), le::u16(d, at + 2), le::u16(d, at + 4), le::u16(d, at + 6)};
    if (m.last_row >= m.first_row && m.last_col >= m.first_col) out.push_back(m);
  }
  return out;
}

}  // namespace tavix_formats::biff

