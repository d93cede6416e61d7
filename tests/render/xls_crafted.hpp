#pragma once
// Excel BIFF files for the reader's tests and benchmarks: a workbook stream
// wrapped in a compound file, and crafted workbooks that once asked the
// preview for gigabytes or for the same sheet thousands of times.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/formats/biff_builder.hpp"
#include "tests/extract/office_builders.hpp"
#include "tests/render/crafted.hpp"

namespace xls_crafted {

using biff_test::Bytes;

// A compound file holding `stream` as "/Workbook" (or another name).
inline Bytes xls_file(const Bytes& stream, const std::string& name = "Workbook") {
  return office_test::compound({{name, stream}});
}

// An SST of one string of `chars` one-byte characters, split over CONTINUE
// records of at most 8,224 bytes as Excel writes them.
inline std::vector<Bytes> one_shared_string(size_t chars, char c = 'x') {
  Bytes head;
  biff_test::add32(head, 1);
  biff_test::add32(head, 1);
  biff_test::add16(head, static_cast<uint16_t>(chars));
  head.push_back(0);
  std::vector<Bytes> out;
  size_t left = chars;
  size_t room = 8224 - head.size();
  Bytes part = head;
  while (left > 0) {
    const size_t take = left < room ? left : room;
    part.insert(part.end(), take, static_cast<uint8_t>(c));
    left -= take;
    out.push_back(biff_test::rec(out.empty() ? 0x00FC : 0x003C, part));
    part = {0};  // a continued string starts with its flags byte
    room = 8223;
  }
  return out;
}

// One 65,535-character shared string shown by 100,000 cells: copied into
// each it would make 20 GB of model from a 1.5 MB file.
inline crafted::File shared_string_everywhere(size_t cells = 100'000) {
  biff_test::Sheet s{"S", {}};
  s.records.reserve(cells);
  for (size_t r = 0; r < cells; ++r) s.records.push_back(biff_test::labelsst(static_cast<uint16_t>(r % 65536), 0, 0));
  return {"shared string everywhere", "xls", xls_file(biff_test::workbook(true, one_shared_string(65535), {s}))};
}

// The padded workbooks in BIFF8: 100 column widths over a far row, or a
// first row 100 cells wide over many rows of one cell.
inline crafted::File xls_padded(bool far_row, size_t rows = 50'000) {
  using namespace biff_test;
  Sheet s{"Padded", {}};
  if (far_row) {
    Bytes col;
    for (uint16_t v : {0, 99, 9 * 256, 15, 0, 0}) add16(col, v);
    s.records.push_back(rec(0x007D, col));
    s.records.push_back(number(65535, 0, 1));
  } else {
    s.records.push_back(number(0, 0, 1));
    s.records.push_back(number(0, 99, 2));
    for (size_t r = 1; r < rows; ++r) s.records.push_back(number(static_cast<uint16_t>(r), 0, double(r)));
  }
  return {far_row ? "xls far row under widths" : "xls padded rows", "xls", xls_file(workbook(true, {}, {s}))};
}

// A sheet whose cells follow `filler` empty records, listed `entries` times
// under one offset; with `inside`, the entries point into the filler instead
// (each at its own offset), so every walk would run on to the sheet's end.
inline crafted::File sheet_listed_again(size_t entries = 5000, size_t filler = 300'000, bool inside = false) {
  using namespace biff_test;
  Bytes body = bof(0x0600, 0x0010);
  const size_t first_filler = body.size();
  for (size_t i = 0; i < filler; ++i) {
    Bytes e = rec(0x0001, {});
    body.insert(body.end(), e.begin(), e.end());
  }
  for (uint16_t r = 0; r < 200; ++r) {
    Bytes n = number(r, 0, r);
    body.insert(body.end(), n.begin(), n.end());
  }
  Bytes e = eof();
  body.insert(body.end(), e.begin(), e.end());

  // The globals: BOF, the entries, EOF; the sheet follows them.
  size_t head = bof(0x0600).size() + eof().size();
  for (size_t i = 0; i < entries; ++i) head += boundsheet(true, 0, "Sheet " + std::to_string(i)).size();
  Bytes out = bof(0x0600);
  for (size_t i = 0; i < entries; ++i) {
    const size_t at = inside ? head + first_filler + 4 * (i % filler) : head;
    Bytes b = boundsheet(true, static_cast<uint32_t>(at), "Sheet " + std::to_string(i));
    out.insert(out.end(), b.begin(), b.end());
  }
  out.insert(out.end(), e.begin(), e.end());
  out.insert(out.end(), body.begin(), body.end());
  return {inside ? "sheets inside one another" : "one sheet listed again", "xls", xls_file(out)};
}

}  // namespace xls_crafted
