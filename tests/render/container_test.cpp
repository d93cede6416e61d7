#include "render/container.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/text_codec.hpp"
#include "tests/formats/cfb_builder.hpp"
#include "tests/render/zip_writer.hpp"

namespace {

using namespace tavix_render;
using namespace tavix_render::container;

std::string str(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

TEST(Container, ZipSizeGateAndExemptions) {
  Limits limits;
  const uint64_t big = 300ull << 20;
  struct Case {
    const char* name;
    uint64_t declared;
    bool too_large;
  };
  for (Case c : {Case{"word/media/image1.png", big, true}, Case{"xl/worksheets/sheet1.xml", big, false},
                 Case{"xl/pivotCache/pivotCacheRecords1.xml", big, false},
                 Case{"xl/worksheetsX.xml", big, true}, Case{"XL/worksheets/sheet1.xml", big, true},
                 Case{"word/document.xml", limits.max_part, false},
                 Case{"word/document.xml", limits.max_part + 1, true}}) {
    auto bytes = zip_test::write({{"a.xml", "<a/>"}, {c.name, "x", c.declared}});
    auto zip = open_zip(bytes, limits);
    if (c.too_large) {
      ASSERT_FALSE(zip.ok()) << c.name;
      EXPECT_EQ(zip.error(), RenderError::too_large()) << c.name;
    } else {
      EXPECT_TRUE(zip.ok()) << c.name << " " << c.declared;
    }
  }
}

TEST(Container, ZipDamagedContainer) {
  auto bytes = zip_test::write({{"a.xml", "<a/>"}});
  // The signature of a local header but no end-of-central-directory record.
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 30);
  for (auto& b : {cut, std::vector<uint8_t>{0x50, 0x4B, 0x03, 0x04}}) {
    auto zip = open_zip(b, Limits{});
    ASSERT_FALSE(zip.ok());
    EXPECT_EQ(zip.error(), RenderError::unreadable("the file's zip container is damaged"));
  }
}

TEST(Container, ZipPartsStreamsAndSizes) {
  auto bytes = zip_test::write({{"exact.xml", std::string(100, 'e')},
                                {"over.xml", std::string(101, 'o')},
                                {"bad.xml", "whatever it was", UINT64_MAX, true},
                                {"caf\x82.txt", "cp437 name"}});
  auto zip = open_zip(bytes, Limits{});
  ASSERT_TRUE(zip.ok());
  const auto& z = **zip;

  auto missing = zip_part(z, "word/styles.xml", UINT64_MAX);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
  auto exact = zip_part(z, "exact.xml", 100);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(str(**exact), std::string(100, 'e'));
  auto over = zip_part(z, "over.xml", 100);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), RenderError::too_large());
  auto bad = zip_part(z, "bad.xml", UINT64_MAX);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), RenderError::unreadable("a part of the file is damaged"));
  // A name that is not UTF-8 is found by its code page 437 reading.
  auto cp = zip_part(z, "caf\xc3\xa9.txt", UINT64_MAX);
  ASSERT_TRUE(cp.ok());
  ASSERT_TRUE(cp->has_value());
  EXPECT_EQ(str(**cp), "cp437 name");

  // A stream ends quietly at its cap.
  auto s = zip_stream(z, "over.xml", 60);
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(*s);
  std::string got;
  uint8_t buf[7];
  for (size_t n; (n = (*s)->read(buf, sizeof buf)) > 0;) got.append(reinterpret_cast<char*>(buf), n);
  EXPECT_EQ(got, std::string(60, 'o'));
  EXPECT_FALSE((*s)->failed());
  auto none = zip_stream(z, "nothing.xml", 60);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);

  EXPECT_EQ(zip_size(z, "over.xml"), 101u);
  EXPECT_EQ(zip_size(z, "nothing.xml"), std::nullopt);
}

TEST(Container, OleStreamsAndErrors) {
  std::vector<cfb_test::Ent> d(2);
  d[0].name = "Root Entry";
  d[1].name = "Book";
  d[1].data = "biff";
  d[0].child = 1;
  auto built = cfb_test::build(d);
  auto ole = open_ole(built.bytes);
  ASSERT_TRUE(ole.ok());
  auto book = stream(*ole, "/Book");
  ASSERT_TRUE(book.ok());
  EXPECT_EQ(str(*book), "biff");
  auto wb = stream(*ole, "/Workbook");
  ASSERT_FALSE(wb.ok());
  EXPECT_EQ(wb.error(), RenderError::unreadable("a part of the Office file is missing or damaged"));

  std::vector<uint8_t> junk(built.bytes.begin(), built.bytes.begin() + 600);
  cfb_test::put32(junk, 48, 77);
  auto bad = open_ole(junk);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), RenderError::unreadable("the Office file's container is damaged"));
}

// A summary-information stream with one section of the given properties:
// (pid, value bytes starting with the type).
std::string summary(const std::vector<std::pair<uint32_t, std::string>>& props, size_t claimed = SIZE_MAX) {
  std::string o;
  zip_test::le(o, 0xFFFE, 2);
  zip_test::le(o, 0, 2);
  zip_test::le(o, 0, 4);
  o += std::string(16, '\0');
  zip_test::le(o, 1, 4);
  o += std::string(16, '\1');
  zip_test::le(o, 48, 4);
  std::string sec, vals;
  size_t header = 8 + 8 * props.size();
  for (auto& [pid, v] : props) {
    zip_test::le(sec, pid, 4);
    zip_test::le(sec, header + vals.size(), 4);
    vals += v;
    while (vals.size() % 4) vals += '\0';
  }
  std::string s;
  zip_test::le(s, header + vals.size(), 4);
  zip_test::le(s, claimed == SIZE_MAX ? props.size() : claimed, 4);
  return o + s + sec + vals;
}

std::string i2(uint16_t v) {
  std::string o;
  zip_test::le(o, 2, 4);
  zip_test::le(o, v, 2);
  return o;
}
std::string lpstr(const std::string& t) {
  std::string o;
  zip_test::le(o, 30, 4);
  zip_test::le(o, t.size(), 4);
  return o + t;
}
std::string lpwstr(const std::u16string& t) {
  std::string o;
  zip_test::le(o, 31, 4);
  zip_test::le(o, t.size(), 4);
  for (char16_t c : t) zip_test::le(o, c, 2);
  return o;
}

std::optional<std::string> title_of(const std::string& info) {
  std::vector<cfb_test::Ent> d(2);
  d[0].name = "Root Entry";
  d[1].name = "\x05SummaryInformation";
  d[1].data = info;
  d[0].child = 1;
  auto built = cfb_test::build(d);
  auto ole = open_ole(built.bytes);
  EXPECT_TRUE(ole.ok());
  return ole_title(*ole);
}

TEST(Container, OleTitle) {
  struct Case {
    const char* what;
    std::string info;
    std::optional<std::string> want;
  };
  std::vector<Case> cases = {
      {"47 bytes", std::string(47, '\0'), std::nullopt},
      {"no properties", summary({}), std::nullopt},
      {"plain", summary({{2, lpstr(std::string("Report\0", 7))}}), "Report"},
      {"1252", summary({{1, i2(1252)}, {2, lpstr("\xE9t\xE9")}}), "\xC3\xA9t\xC3\xA9"},
      {"65001", summary({{1, i2(65001)}, {2, lpstr("\xE9t\xE9")}}), "\xEF\xBF\xBDt\xEF\xBF\xBD"},
      {"1251", summary({{1, i2(1251)}, {2, lpstr("\xCF\xF0\xE8")}}), "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"BOM wins", summary({{1, i2(1251)}, {2, lpstr("\xEF\xBB\xBFok")}}), "ok"},
      {"wide", summary({{2, lpwstr(u"  Wide title \0")}}), "Wide title"},
      {"only spaces", summary({{2, lpstr("   ")}}), std::nullopt},
      {"later replaces", summary({{2, lpstr("first")}, {2, lpstr("second")}}), "second"},
      {"other types skipped", summary({{2, i2(5)}, {3, lpstr("subject")}}), std::nullopt},
  };
  // Claims 10 properties but holds 9 entries: nothing, though the title was seen.
  {
    std::vector<std::pair<uint32_t, std::string>> nine = {{2, lpstr("Seen")}};
    for (int i = 0; i < 8; ++i) nine.push_back({4, lpstr("x")});
    std::string s = summary(nine, 10);
    // Cut the stream right after the ninth entry.
    s.resize(48 + 8 + 8 * 9);
    cases.push_back({"short list", s, std::nullopt});
  }
  for (auto& c : cases) EXPECT_EQ(title_of(c.info), c.want) << c.what;
}

TEST(Container, CodepagesAndUtf16) {
  struct Case {
    uint16_t cp;
    const char* want;
  };
  for (Case c : {Case{1251, "windows-1251"}, Case{0, "windows-1252"}, Case{65001, "UTF-8"},
                 Case{1200, "windows-1252"}, Case{874, "windows-874"}, Case{932, "Shift_JIS"}, Case{936, "GBK"},
                 Case{949, "EUC-KR"}, Case{950, "Big5"}, Case{10000, "macintosh"}})
    EXPECT_EQ(codepage_encoding(c.cp).name(), c.want) << c.cp;

  struct Dec {
    std::string bytes;
    const char* enc;
    std::string want;
  };
  for (const Dec& c : std::vector<Dec>{
           {"\x82\xA0", "Shift_JIS", "\xE3\x81\x82"},
           {"\xC4\xE3", "GBK", "\xE4\xBD\xA0"},
           {"\xB0\xA1", "EUC-KR", "\xEA\xB0\x80"},
           {"\xA4\x40", "Big5", "\xE4\xB8\x80"},
           {"\x8E", "macintosh", "\xC3\xA9"},
           {"\x80", "windows-1252", "\xE2\x82\xAC"},
           {std::string("\xFF\xFE" "A\0", 4), "windows-1251", "A"},
       })
    EXPECT_EQ(tavix_formats::Encoding::for_label(c.enc)->decode(tavix_formats::as_bytes(c.bytes)), c.want) << c.enc;

  EXPECT_EQ(utf16(tavix_formats::as_bytes(std::string("A\0B", 3))), "A");
  EXPECT_EQ(utf16(tavix_formats::as_bytes(std::string("\x00\xD8\x41\x00", 4))), "\xEF\xBF\xBD" "A");
  EXPECT_EQ(utf16(tavix_formats::as_bytes(std::string("A\0\0\0", 4))), std::string("A\0", 2));
}

}  // namespace
