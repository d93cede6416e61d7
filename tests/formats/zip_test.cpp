#include "formats/zip.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/render/zip_writer.hpp"
#include "tests/support/zip_maker.hpp"

namespace {

using tavix_formats::ZipArchive;
using tavix_formats::ZipError;
using tavix_test::make_zip;

TEST(Zip, ReadsEntriesInOrderWithCaps) {
  std::string big(100000, 'x');
  auto bytes = make_zip({{"a.xml", "<a/>"}, {"dir/B.bin", big}});
  auto za = ZipArchive::open(bytes);
  ASSERT_TRUE(za);
  ASSERT_EQ(za->entries().size(), 2u);
  EXPECT_EQ(za->entries()[0].raw_name, "a.xml");
  EXPECT_EQ(za->entries()[1].size, big.size());
  EXPECT_EQ(za->find("dir/b.bin"), nullptr);  // case-sensitive

  auto* b = za->find("dir/B.bin");
  ASSERT_TRUE(b);
  auto whole = za->read(*b);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->size(), big.size());
  EXPECT_TRUE(za->read(*b, big.size()).ok());  // exactly the cap passes
  auto capped = za->read(*b, big.size() - 1);
  ASSERT_FALSE(capped.ok());
  EXPECT_EQ(capped.error(), ZipError::TooLarge);

  auto s = za->stream(*b, 10);
  ASSERT_TRUE(s);
  uint8_t buf[64];
  EXPECT_EQ(s->read(buf, sizeof buf), 10u);
  EXPECT_EQ(s->read(buf, sizeof buf), 0u);
  EXPECT_FALSE(s->failed());
}

// The declared size is checked before anything is inflated; a size that lies
// is caught by counting. The workbook parts that are streamed never count.
TEST(Zip, DeclaredAndInflatedSizesAgainstTheCap) {
  auto bytes = zip_test::write({{"big.xml", "<small/>", 1u << 30},
                                {"liar.xml", std::string(5000, 'l'), 10},
                                {"xl/worksheets/sheet1.xml", "<w/>", 1u << 30}});
  auto za = ZipArchive::open(bytes);
  ASSERT_TRUE(za);
  auto big = za->read(*za->find("big.xml"), 1000);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), ZipError::TooLarge);
  auto liar = za->read(*za->find("liar.xml"), 1000);
  ASSERT_FALSE(liar.ok());
  EXPECT_EQ(liar.error(), ZipError::TooLarge);
  // Under the cap it is measured, then read again whole into its real size.
  auto fits = za->read_text(*za->find("liar.xml"), 5000);
  ASSERT_TRUE(fits.ok());
  EXPECT_EQ(*fits, std::string(5000, 'l'));
  // A stream stops at its cap and then tells whether the entry went on.
  uint8_t buf[8192];
  for (uint64_t cap : {uint64_t{4999}, uint64_t{5000}}) {
    auto s = za->stream(*za->find("liar.xml"), cap);
    ASSERT_TRUE(s);
    size_t got = 0;
    while (size_t n = s->read(buf, sizeof buf)) got += n;
    EXPECT_EQ(got, cap);
    EXPECT_EQ(s->cut(), cap < 5000) << cap;
  }

  EXPECT_EQ(tavix_formats::oversized_part(*za, 1000), za->find("big.xml"));
  auto sheets_only = zip_test::write({{"a.xml", "<a/>"}, {"xl/worksheets/sheet1.xml", "<w/>", 1u << 30}});
  auto sheets = ZipArchive::open(sheets_only);
  ASSERT_TRUE(sheets);
  EXPECT_EQ(tavix_formats::oversized_part(*sheets, 1000), nullptr);
}

TEST(Zip, RefusesDamagedArchives) {
  auto bytes = make_zip({{"a.txt", std::string(5000, 'q')}});
  std::vector<std::vector<uint8_t>> bad = {
      {}, {'P', 'K', 3, 4}, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2)};
  for (auto& b : bad) EXPECT_FALSE(ZipArchive::open(b)) << b.size();
}

TEST(Zip, BrokenDeflateIsDamagedNotACrash) {
  auto bytes = make_zip({{"a.txt", std::string(5000, 'q') + std::string(5000, 'r')}});
  // Corrupt the compressed data just after the local header (30 bytes + name).
  for (size_t i = 40; i < 60; ++i) bytes[i] ^= 0x5A;
  auto za = ZipArchive::open(bytes);
  ASSERT_TRUE(za);
  auto r = za->read(za->entries()[0]);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), ZipError::Damaged);
}

TEST(Zip, OpensIntactArchivesThatAreNotStrictlyConsistent) {
  auto clean = make_zip({{"a.txt", std::string(3000, 'a')}, {"b.txt", "bee"}});
  auto trailing = clean;
  trailing.insert(trailing.end(), 600, 0x1A);
  // The first local header leaves its checksum and sizes to a data
  // descriptor, as streaming writers do: it disagrees with the central directory.
  auto streamed = clean;
  streamed[6] |= 0x08;
  for (size_t i = 14; i < 26; ++i) streamed[i] = 0;
  for (const auto* bytes : {&trailing, &streamed}) {
    auto za = ZipArchive::open(*bytes);
    ASSERT_TRUE(za);
    ASSERT_EQ(za->entries().size(), 2u);
    auto a = za->read(za->entries()[0]);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a->size(), 3000u);
    auto b = za->read(za->entries()[1]);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(std::string(b->begin(), b->end()), "bee");
  }
  // A member whose data is damaged fails alone; the others stay readable.
  auto lost = clean;
  for (size_t i = 36; i < 44; ++i) lost[i] ^= 0x5A;
  auto za = ZipArchive::open(lost);
  ASSERT_TRUE(za);
  EXPECT_FALSE(za->read(za->entries()[0]).ok());
  EXPECT_TRUE(za->read(za->entries()[1]).ok());
}

}  // namespace
