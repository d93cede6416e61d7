#include "render/emf_svg.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/render/metafile_bytes.hpp"
#include "tests/support/well_formed.hpp"

namespace {

using metafile_test::put16;
using metafile_test::put32;
using metafile_test::unbase64;
using tavix_render::emf::escape;
using tavix_render::emf::num;
using tavix_render::emf::to_svg;
using tavix_render::emf::Xform;

void put_points(std::vector<uint8_t>& p, const std::vector<std::pair<int, int>>& pts, bool small) {
  for (auto [x, y] : pts) {
    if (small) {
      put16(p, uint16_t(x));
      put16(p, uint16_t(y));
    } else {
      put32(p, uint32_t(x));
      put32(p, uint32_t(y));
    }
  }
}

// Builds EMF files record by record.
class Emf {
 public:
  explicit Emf(int32_t left = 0, int32_t top = 0, int32_t right = 99, int32_t bottom = 49) {
    std::vector<uint8_t> h;
    for (int32_t v : {left, top, right, bottom}) put32(h, uint32_t(v));
    for (int i = 0; i < 4; ++i) put32(h, 0);  // frame
    put32(h, 0x464D4520);                     // " EMF"
    for (int i = 0; i < 15; ++i) put32(h, 0);  // version, sizes, counts, device
    raw(1, h);
  }

  // A record of 32-bit values.
  Emf& rec(uint32_t type, std::initializer_list<int64_t> values = {}) {
    std::vector<uint8_t> p;
    for (int64_t v : values) put32(p, uint32_t(v));
    return raw(type, p);
  }

  Emf& raw(uint32_t type, const std::vector<uint8_t>& payload) {
    put32(b_, type);
    put32(b_, uint32_t(8 + payload.size()));
    b_.insert(b_.end(), payload.begin(), payload.end());
    return *this;
  }

  // A point-list record (32-bit or 16-bit points) with an empty bounds box.
  Emf& points(uint32_t type, const std::vector<std::pair<int, int>>& pts, bool small = false) {
    std::vector<uint8_t> p(16, 0);
    put32(p, uint32_t(pts.size()));
    put_points(p, pts, small);
    return raw(type, p);
  }

  Emf& font(uint32_t index, int32_t height, const std::u16string& face, int32_t weight = 400,
            bool italic = false, bool underline = false, int32_t escapement = 0, uint8_t charset = 0) {
    std::vector<uint8_t> p;
    put32(p, index);
    for (int32_t v : {height, 0, escapement, 0, weight}) put32(p, uint32_t(v));
    p.push_back(italic);
    p.push_back(underline);
    for (int i = 0; i < 6; ++i) p.push_back(i == 1 ? charset : 0);
    for (size_t i = 0; i < 32; ++i) put16(p, i < face.size() ? face[i] : 0);
    return raw(82, p);
  }

  // EMR_EXTTEXTOUTW with the string and spacing values after the fixed part.
  Emf& text(int32_t x, int32_t y, const std::u16string& s, uint32_t options = 0,
            const std::vector<uint32_t>& dx = {}) {
    std::vector<uint8_t> p(16, 0);  // bounds
    put32(p, 1);                    // graphics mode
    put32(p, 0);
    put32(p, 0);
    put32(p, uint32_t(x));
    put32(p, uint32_t(y));
    put32(p, uint32_t(s.size()));
    const uint32_t off_string = 76;
    const uint32_t off_dx = off_string + uint32_t((s.size() * 2 + 3) / 4 * 4);
    put32(p, off_string);
    put32(p, options);
    for (int i = 0; i < 4; ++i) put32(p, 0);  // rectangle
    put32(p, dx.empty() ? 0 : off_dx);
    for (char16_t c : s) put16(p, c);
    while ((p.size() + 8) % 4) p.push_back(0);
    for (uint32_t v : dx) put32(p, v);
    return raw(84, p);
  }

  Emf& eof() { return rec(14, {0, 16, 20}); }

  std::vector<uint8_t> bytes() const { return b_; }
  std::optional<std::string> svg() const { return to_svg(b_); }

 private:
  std::vector<uint8_t> b_;
};

constexpr uint32_t kStock = 0x80000000u;
const std::string kHead =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\" viewBox=\"0 0 100 50\" "
    "preserveAspectRatio=\"none\"><defs></defs>";

std::string body_of(const std::optional<std::string>& svg) {
  if (!svg) return "(nothing)";
  auto start = svg->find("</defs>");
  return svg->substr(start + 7, svg->size() - start - 7 - 6);
}

TEST(EmfNum, FormatsWithTwoDecimalsAtMost) {
  const std::pair<double, const char*> cases[] = {
      {12.5, "12.5"},   {3, "3"},          {2.999, "3"},     {-0.001, "-0"},
      {0.125, "0.12"},  {0.375, "0.38"},   {-2.5, "-2.5"},   {1e20, "100000000000000000000"},
      {100, "100"},     {0.1, "0.1"},      {-1234.567, "-1234.57"},
      {std::nan(""), "0"}, {std::numeric_limits<double>::infinity(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"}};
  for (auto [v, want] : cases) EXPECT_EQ(num(v), want) << v;
  EXPECT_EQ(num(std::numeric_limits<double>::max()).size(), 309u);
}

TEST(EmfEscape, ReplacesSpecialsAndDropsControls) {
  const std::pair<std::string, std::string> cases[] = {
      {"a<b>&\"c\"", "a&lt;b&gt;&amp;&quot;c&quot;"},
      {"it's", "it's"},
      {std::string("x\x01\ty\x7fz", 7), "xyz"},
      {"a\xC2\x85\xC2\x9F\xC2\xA0" "b", "a\xC2\xA0" "b"},  // C1 controls go, NBSP stays
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xFF", "\xEF\xBF\xBD"},
      // What XML does not allow goes: U+FFFE, U+FFFF, an encoded surrogate, past U+10FFFF.
      {"a\xEF\xBF\xBE" "b\xEF\xBF\xBF" "c\xED\xA0\x80" "d\xF4\x90\x80\x80" "e", "abcde"},
      {"\xEF\xBF\xBD\xEF\xB7\x90\xF0\x9F\x98\x80", "\xEF\xBF\xBD\xEF\xB7\x90\xF0\x9F\x98\x80"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(escape(in), want) << in;
}

TEST(EmfXform, ThenAppliesTheFirstTransformFirst) {
  const Xform scale{2, 0, 0, 3, 0, 0}, move{1, 0, 0, 1, 10, 20};
  const Xform a = Xform::then(scale, move), b = Xform::then(move, scale);
  // (1, 1) scaled then moved: (12, 23); moved then scaled: (22, 63).
  EXPECT_DOUBLE_EQ(a.m11 * 1 + a.m21 * 1 + a.dx, 12);
  EXPECT_DOUBLE_EQ(a.m12 * 1 + a.m22 * 1 + a.dy, 23);
  EXPECT_DOUBLE_EQ(b.m11 * 1 + b.m21 * 1 + b.dx, 22);
  EXPECT_DOUBLE_EQ(b.m12 * 1 + b.m22 * 1 + b.dy, 63);
}

TEST(EmfToSvg, RectangleWithTheInitialPenAndBrush) {
  auto svg = Emf().rec(43, {10, 10, 20, 20}).eof().svg();
  ASSERT_TRUE(svg);
  EXPECT_EQ(*svg, kHead +
                      "<path d=\"M10 10L20 10L20 20L10 20Z\" fill=\"#ffffff\" "
                      "fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\"/></svg>");
}

TEST(EmfToSvg, AnswersNothingForUnusableInput) {
  auto bad_sig = Emf().rec(43, {10, 10, 20, 20}).bytes();
  bad_sig[40] = 'X';
  auto bad_type = Emf().rec(43, {10, 10, 20, 20}).bytes();
  bad_type[0] = 2;
  auto short_data = Emf().bytes();
  short_data.resize(43);
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"empty", {}},
      {"too short", short_data},
      {"not a header record", bad_type},
      {"no signature", bad_sig},
      {"right before left", Emf(10, 0, 5, 49).rec(43, {10, 10, 20, 20}).bytes()},
      {"bottom before top", Emf(0, 10, 99, 5).rec(43, {10, 10, 20, 20}).bytes()},
      {"absurd width", Emf(0, 0, 9'999'999, 49).rec(43, {10, 10, 20, 20}).bytes()},
      {"absurd height", Emf(-5'000'000, -5'000'000, 10, 4'999'999).rec(43, {1, 1, 2, 2}).bytes()},
      {"draws only after EOF", Emf().eof().rec(43, {10, 10, 20, 20}).bytes()},
      {"draws nothing", Emf().rec(33).rec(34, {-1}).eof().bytes()},
      {"all records skipped", Emf().rec(43, {10, 10}).rec(42, {1}).bytes()},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(to_svg(bytes)) << name;
}

TEST(EmfToSvg, HeaderBoundsGiveThePictureBox) {
  auto one = Emf(5, 7, 5, 7).rec(43, {0, 0, 1, 1}).svg();
  ASSERT_TRUE(one);
  EXPECT_NE(one->find("width=\"1\" height=\"1\" viewBox=\"5 7 1 1\""), std::string::npos);
  auto neg = Emf(-100, -50, -1, 49).rec(43, {0, 0, 1, 1}).svg();
  ASSERT_TRUE(neg);
  EXPECT_NE(neg->find("width=\"100\" height=\"100\" viewBox=\"-100 -50 100 100\""),
            std::string::npos);
}

// The picture is the header's frame in device pixels (here 10 to the
// millimetre), not the bounds of what was drawn: a rectangle that fills the
// bounds fills a quarter of the picture, as LibreOffice shows it.
TEST(EmfToSvg, FrameGivesThePictureBox) {
  std::vector<uint8_t> b = Emf(0, 0, 499, 249).rec(43, {0, 0, 499, 249}).eof().bytes();
  auto set = [&](size_t at, std::initializer_list<int32_t> values) {
    for (int32_t v : values) {
      for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(uint32_t(v) >> (8 * i));
      at += 4;
    }
  };
  set(24, {0, 0, 9999, 4999});             // frame, hundredths of a millimetre
  set(72, {1000, 1000, 100, 100});         // device: pixels, millimetres
  auto svg = to_svg(b);
  ASSERT_TRUE(svg);
  EXPECT_NE(svg->find("width=\"1000\" height=\"500\" viewBox=\"0 0 1000 500\""), std::string::npos) << *svg;
  set(80, {0, 100});  // no millimetres: the bounds
  svg = to_svg(b);
  ASSERT_TRUE(svg);
  EXPECT_NE(svg->find("width=\"500\" height=\"250\" viewBox=\"0 0 500 250\""), std::string::npos) << *svg;
}

// A page preview as Word writes it: the window extent set to the page's
// pixels and no map mode, so the default mode draws the records in device
// units; the text stands where the records put it, not within a unit of the
// origin.
TEST(EmfToSvg, PagePreviewWithAWindowExtentOnly) {
  std::vector<uint8_t> b = Emf(0, 0, 1215, 1767)
                               .rec(9, {1217, 1765})
                               .rec(10, {0, 0})
                               .font(1, -53, u"Times New Roman", 700)
                               .rec(37, {1})
                               .rec(22, {24})
                               .text(100, 180, u"Festive spread")
                               .points(4, {{60, 200}, {1150, 200}})
                               .eof()
                               .bytes();
  for (auto [at, v] : std::initializer_list<std::pair<size_t, int32_t>>{
           {24, 0}, {28, 0}, {32, 32173}, {36, 46767}, {72, 1216}, {76, 1768}, {80, 322}, {84, 468}})
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(uint32_t(v) >> (8 * i));
  auto svg = to_svg(b);
  ASSERT_TRUE(svg);
  EXPECT_NE(svg->find("viewBox=\"0 0 1215.02 1766.79\""), std::string::npos) << *svg;
  EXPECT_NE(svg->find("<text x=\"100\" y=\"180\" font-size=\"53\""), std::string::npos) << *svg;
  EXPECT_NE(svg->find("<path d=\"M60 200L1150 200\""), std::string::npos) << *svg;
}

// With TA_UPDATECP each text starts where the last one ended (its spacing
// values, else half its size a character) or where EMR_MOVETOEX put it; the
// records' own reference points are not read.
TEST(EmfToSvg, TextAtTheCurrentPosition) {
  auto body = body_of(Emf()
                          .rec(22, {1 | 24})
                          .rec(27, {10, 30})
                          .text(0, 0, u"ab", 0, {8, 12})
                          .text(0, 0, u"c")
                          .text(0, 0, u"d")
                          .rec(27, {5, 40})
                          .text(70, 70, u"e")
                          .rec(22, {1 | 24 | 2})
                          .rec(27, {90, 20})
                          .text(0, 0, u"f", 0, {10})
                          .text(0, 0, u"g")
                          .svg());
  for (const char* want : {"<text x=\"10\" y=\"30\"", "<text x=\"30\" y=\"30\"", "<text x=\"36\" y=\"30\"",
                           "<text x=\"5\" y=\"40\"", "<text x=\"90\" y=\"20\"", "<text x=\"80\" y=\"20\""})
    EXPECT_NE(body.find(want), std::string::npos) << want << " in " << body;
}

// A hatched brush draws its lines a cell apart, over the background colour
// in the opaque background mode and over nothing in the transparent one.
TEST(EmfToSvg, HatchesAndTheBackgroundMode) {
  const std::vector<std::pair<int, int>> tri = {{0, 0}, {10, 0}, {0, 10}};
  const std::string diagonal = "<path d=\"M0 8L8 0\" stroke=\"#00ffff\" stroke-width=\"1\" fill=\"none\"/>";
  auto transparent = Emf().rec(39, {3, 2, 0x00FFFF00, 3}).rec(37, {3}).rec(18, {1}).points(3, tri).svg();
  ASSERT_TRUE(transparent);
  EXPECT_NE(transparent->find("<defs><pattern id=\"h1\" patternUnits=\"userSpaceOnUse\" width=\"8\" height=\"8\">" +
                              diagonal + "</pattern></defs>"),
            std::string::npos)
      << *transparent;
  auto opaque =
      Emf().rec(39, {3, 2, 0x00FFFF00, 3}).rec(37, {3}).rec(25, {0x112233}).points(3, tri).points(3, tri).svg();
  ASSERT_TRUE(opaque);
  EXPECT_NE(opaque->find("<rect width=\"8\" height=\"8\" fill=\"#332211\"/>" + diagonal), std::string::npos)
      << *opaque;
  EXPECT_EQ(opaque->find("id=\"h2\""), std::string::npos) << "one pattern for both shapes";

  // 300 hatch colours: 256 patterns, the rest drawn in their colours.
  Emf many;
  for (int i = 0; i < 300; ++i) many.rec(39, {3, 2, i, 0}).rec(37, {3}).points(3, tri);
  auto capped = many.svg();
  ASSERT_TRUE(capped);
  EXPECT_NE(capped->find("id=\"h256\""), std::string::npos);
  EXPECT_EQ(capped->find("id=\"h257\""), std::string::npos);
  EXPECT_NE(capped->find("fill=\"#2b0100\""), std::string::npos) << "colour 299 drawn solid";
}

// A POLYPOLYGON or POLYPOLYLINE payload: bounds, figure and point counts, points.
std::vector<uint8_t> poly_poly(const std::vector<uint32_t>& counts, uint32_t total,
                               const std::vector<std::pair<int, int>>& pts, bool small) {
  std::vector<uint8_t> p(16, 0);
  put32(p, uint32_t(counts.size()));
  put32(p, total);
  for (uint32_t c : counts) put32(p, c);
  put_points(p, pts, small);
  return p;
}

TEST(EmfToSvg, PolyPolygonsAndPolyPolylines) {
  const std::vector<std::pair<int, int>> pts = {{10, 10}, {20, 10}, {20, 20}, {30, 30}, {40, 30}, {40, 40}};
  const std::string two_open = "M10 10L20 10L20 20M30 30L40 30L40 40";
  const std::string two_closed = "M10 10L20 10L20 20ZM30 30L40 30L40 40Z";
  const std::string filled = "\" fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\"/>";
  const std::string open = "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>";
  struct Case {
    const char* what;
    uint32_t type;
    std::vector<uint32_t> counts;
    uint32_t total;
    bool small;
    std::string body;
  };
  for (const Case& c : std::vector<Case>{
           {"polygons", 8, {3, 3}, 6, false, "<path d=\"" + two_closed + filled},
           {"polygons, 16-bit", 91, {3, 3}, 6, true, "<path d=\"" + two_closed + filled},
           {"polylines", 7, {3, 3}, 6, false, "<path d=\"" + two_open + open},
           {"polylines, 16-bit", 90, {3, 3}, 6, true, "<path d=\"" + two_open + open},
           // Counts past the declared total or the record are cut there.
           {"total short", 8, {3, 3}, 4, false, "<path d=\"M10 10L20 10L20 20ZM30 30Z" + filled},
           {"counts too large", 7, {3, 100}, 1000, false, "<path d=\"" + two_open + open},
           {"empty figure skipped", 7, {0, 3, 3}, 6, false, "<path d=\"" + two_open + open},
           {"more figures than room", 8, {3, 3}, 6, false, ""},
       }) {
    Emf e;
    if (std::string(c.what) == "more figures than room") {
      std::vector<uint8_t> p(16, 0);
      put32(p, 1'000'000);
      put32(p, 6);
      e.raw(c.type, p);
    } else {
      e.raw(c.type, poly_poly(c.counts, c.total, pts, c.small));
    }
    e.rec(43, {0, 0, 1, 1});  // keeps the picture from being empty
    const std::string rect =
        "<path d=\"M0 0L1 0L1 1L0 1Z\" fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\"/>";
    EXPECT_EQ(body_of(e.eof().svg()), c.body + rect) << c.what;
  }
  // Inside a path bracket the figures join the path.
  auto in_path = Emf().rec(59).raw(91, poly_poly({3, 3}, 6, pts, true)).rec(60).rec(62, {0, 0, 0, 0}).eof().svg();
  EXPECT_NE(body_of(in_path).find(two_closed), std::string::npos) << body_of(in_path);
}

TEST(EmfToSvg, ImpossibleRecordSizeEndsTheReadingButKeepsTheDrawing) {
  auto bytes = Emf().rec(43, {10, 10, 20, 20}).bytes();
  for (uint32_t v : {95u, 4u}) put32(bytes, v);  // a record of size 4
  Emf tail;
  auto more = tail.rec(43, {30, 30, 40, 40}).bytes();
  bytes.insert(bytes.end(), more.begin() + 88, more.end());
  const std::string body = body_of(to_svg(bytes));
  EXPECT_NE(body.find("M10 10L20 10"), std::string::npos);
  EXPECT_EQ(body.find("M30 30"), std::string::npos);

  auto overlong = Emf().rec(43, {10, 10, 20, 20}).bytes();
  for (uint32_t v : {43u, 1000u, 30u, 30u, 40u, 40u}) put32(overlong, v);
  EXPECT_EQ(body_of(to_svg(overlong)),
            "<path d=\"M10 10L20 10L20 20L10 20Z\" fill=\"#ffffff\" fill-rule=\"evenodd\" "
            "stroke=\"#000000\" stroke-width=\"1\"/>");
}

TEST(EmfToSvg, StockAndCreatedObjects) {
  const std::vector<std::pair<int, int>> tri = {{0, 0}, {10, 0}, {0, 10}};
  struct Case {
    const char* name;
    Emf emf;
    std::string attrs;
  };
  Case cases[] = {
      {"null brush", Emf().rec(37, {kStock | 5}), " fill=\"none\" stroke=\"#000000\" stroke-width=\"1\""},
      {"null brush and pen", Emf().rec(37, {kStock | 5}).rec(37, {kStock | 8}), " fill=\"none\""},
      {"gray brush, white pen", Emf().rec(37, {kStock | 2}).rec(37, {kStock | 6}),
       " fill=\"#808080\" fill-rule=\"evenodd\" stroke=\"#ffffff\" stroke-width=\"1\""},
      {"winding fill, created brush",
       Emf().rec(19, {2}).rec(39, {3, 0, 0x00336699, 0}).rec(37, {3}),
       " fill=\"#996633\" fill-rule=\"nonzero\" stroke=\"#000000\" stroke-width=\"1\""},
      {"hatched brush", Emf().rec(39, {3, 2, 0x0000FF, 1}).rec(37, {3}),
       " fill=\"url(#h1)\" fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\""},
      {"null created brush", Emf().rec(39, {3, 1, 0x0000FF, 0}).rec(37, {3}),
       " fill=\"none\" stroke=\"#000000\" stroke-width=\"1\""},
      {"zero-width pen", Emf().rec(38, {1, 0, 0, 0, 0x00FF00}).rec(37, {1}),
       " fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#00ff00\" stroke-width=\"1\""},
      {"wide pen", Emf().rec(38, {1, 0, 4, 0, 0x00FF00}).rec(37, {1}),
       " fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#00ff00\" stroke-width=\"4\""},
      {"null pen", Emf().rec(38, {1, 5, 4, 0, 0x00FF00}).rec(37, {1}),
       " fill=\"#ffffff\" fill-rule=\"evenodd\""},
      {"extended pen", Emf().rec(95, {2, 0, 0, 0, 0, 0x10000, 3, 0, 0x0000FF, 0}).rec(37, {2}),
       " fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#ff0000\" stroke-width=\"3\""},
      {"extended null pen", Emf().rec(95, {2, 0, 0, 0, 0, 0x10005, 3, 0, 0x0000FF, 0}).rec(37, {2}),
       " fill=\"#ffffff\" fill-rule=\"evenodd\""},
      {"extended pen with the null brush", Emf().rec(95, {2, 0, 0, 0, 0, 0x10000, 3, 1, 0x0000FF, 0}).rec(37, {2}),
       " fill=\"#ffffff\" fill-rule=\"evenodd\""},
      {"null pen with end-cap flags", Emf().rec(38, {1, 0x1205, 4, 0, 0x00FF00}).rec(37, {1}),
       " fill=\"#ffffff\" fill-rule=\"evenodd\""},
      {"deleted object selects nothing",
       Emf().rec(39, {3, 0, 0x0000FF, 0}).rec(40, {3}).rec(37, {3}),
       " fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\""},
      {"slot 4095 is kept", Emf().rec(39, {4095, 0, 0x0000FF, 0}).rec(37, {4095}),
       " fill=\"#ff0000\" fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\""},
      {"slot 4096 is dropped", Emf().rec(39, {4096, 0, 0x0000FF, 0}).rec(37, {4096}),
       " fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\""},
      {"stock font changes nothing", Emf().rec(37, {kStock | 13}),
       " fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\""},
  };
  for (auto& c : cases) {
    EXPECT_EQ(body_of(c.emf.points(3, tri).svg()), "<path d=\"M0 0L10 0L0 10Z\"" + c.attrs + "/>")
        << c.name;
  }
}

TEST(EmfToSvg, WindowViewportAndWorldMapping) {
  struct Case {
    const char* name;
    Emf emf;
    std::string want;
  };
  Case cases[] = {
      {"viewport twice the window",
       Emf().rec(17, {8}).rec(9, {100, 100}).rec(11, {200, 200}).rec(38, {1, 0, 3, 0, 0}).rec(37, {1}),
       "<path d=\"M20 20L40 20\" fill=\"none\" stroke=\"#000000\" stroke-width=\"6\"/>"},
      {"zero window extent leaves x unscaled", Emf().rec(17, {8}).rec(9, {0, 100}).rec(11, {200, 200}),
       "<path d=\"M10 20L20 20\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1.41\"/>"},
      {"origins", Emf().rec(10, {5, 5}).rec(12, {1, 2}),
       "<path d=\"M6 7L16 7\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>"},
      {"flipped window",
       Emf().rec(17, {8}).rec(9, {100, -100}).rec(11, {100, 100}),
       "<path d=\"M10 -10L20 -10\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>"},
      // The default mode draws in device units and ignores both extents.
      {"extents without a map mode", Emf().rec(9, {1217, 1765}).rec(11, {50, 50}),
       "<path d=\"M10 10L20 10\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>"},
      {"extents after MM_TEXT", Emf().rec(17, {1}).rec(9, {1000, 1000}).rec(10, {5, 5}),
       "<path d=\"M5 5L15 5\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>"},
      {"isotropic takes the smaller scale", Emf().rec(17, {7}).rec(9, {100, -100}).rec(11, {200, 300}),
       "<path d=\"M20 -20L40 -20\" fill=\"none\" stroke=\"#000000\" stroke-width=\"2\"/>"},
      // 96 pixels to the inch when the header gives no device size.
      {"MM_LOENGLISH: a hundredth of an inch, y up", Emf().rec(17, {4}),
       "<path d=\"M9.6 -9.6L19.2 -9.6\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>"},
      {"a saved state keeps its map mode",
       Emf().rec(9, {10, 10}).rec(11, {20, 20}).rec(33).rec(17, {8}).rec(34, {-1}),
       "<path d=\"M10 10L20 10\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>"},
      {"world scale and move",
       Emf().raw(35, [] {
         std::vector<uint8_t> p;
         for (float f : {2.0f, 0.0f, 0.0f, 2.0f, 5.0f, 0.0f}) {
           uint32_t u;
           std::memcpy(&u, &f, 4);
           put32(p, u);
         }
         return p;
       }()),
       "<path d=\"M25 20L45 20\" fill=\"none\" stroke=\"#000000\" stroke-width=\"2\"/>"},
  };
  for (auto& c : cases)
    EXPECT_EQ(body_of(c.emf.points(4, {{10, 10}, {20, 10}}).svg()), c.want) << c.name;
}

std::vector<uint8_t> xform_record(std::initializer_list<float> m, uint32_t mode) {
  std::vector<uint8_t> p;
  for (float f : m) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(p, u);
  }
  put32(p, mode);
  return p;
}

TEST(EmfToSvg, ModifyWorldTransformModes) {
  struct Case {
    uint32_t mode;
    const char* want;  // where (10, 10) lands after a world of move (5, 0)
  };
  // mode 2 puts the record first (scale, then move); mode 3 puts it last.
  const Case cases[] = {{1, "M10 10"}, {2, "M25 20"}, {3, "M30 20"}, {4, "M20 20"}};
  for (const auto& c : cases) {
    auto body = body_of(Emf()
                            .raw(36, xform_record({1, 0, 0, 1, 5, 0}, 4))
                            .raw(36, xform_record({2, 0, 0, 2, 0, 0}, c.mode))
                            .points(4, {{10, 10}, {11, 10}})
                            .svg());
    EXPECT_EQ(body.substr(9, 6), c.want) << c.mode << " " << body;
  }
}

TEST(EmfToSvg, SavedStatesComeBack) {
  auto pen = [](Emf& e, uint32_t slot, uint32_t colour) -> Emf& {
    return e.rec(38, {slot, 0, 1, 0, colour}).rec(37, {slot});
  };
  auto stroke_after = [&](int64_t restore, int saves = 2) {
    Emf e;
    for (int i = 0; i < saves; ++i) pen(e, 1, uint32_t(i)).rec(33);
    pen(e, 1, 0xFF);
    e.rec(34, {restore}).points(4, {{0, 0}, {1, 1}});
    auto body = body_of(e.svg());
    auto at = body.find("stroke=\"");
    return at == std::string::npos ? body : body.substr(at + 8, 7);
  };
  EXPECT_EQ(stroke_after(-1), "#010000");  // the second saved state
  EXPECT_EQ(stroke_after(-5), "#000000");  // the first, then the stack is empty
  EXPECT_EQ(stroke_after(1), "#010000");
  EXPECT_EQ(stroke_after(0), "#ff0000");
  EXPECT_EQ(stroke_after(-100, 70), "#060000");  // at most 64 levels at once
  EXPECT_EQ(stroke_after(std::numeric_limits<int32_t>::min(), 3), "#000000");

  // The clip path comes back with its state; the path itself does not.
  auto body = body_of(Emf()
                          .rec(33)
                          .rec(59)
                          .rec(43, {0, 0, 50, 50})
                          .rec(60)
                          .rec(67, {5})
                          .rec(43, {1, 1, 2, 2})
                          .rec(34, {-1})
                          .rec(43, {3, 3, 4, 4})
                          .svg());
  EXPECT_EQ(body,
            "<path d=\"M1 1L2 1L2 2L1 2Z\" fill=\"#ffffff\" fill-rule=\"evenodd\" "
            "stroke=\"#000000\" stroke-width=\"1\" clip-path=\"url(#c1)\"/>"
            "<path d=\"M3 3L4 3L4 4L3 4Z\" fill=\"#ffffff\" fill-rule=\"evenodd\" "
            "stroke=\"#000000\" stroke-width=\"1\"/>");
}

TEST(EmfToSvg, PathBracketsFillStrokeAndClip) {
  auto svg = Emf()
                 .rec(59)
                 .rec(27, {10, 10})
                 .rec(54, {20, 10})
                 .rec(54, {20, 20})
                 .rec(61)
                 .points(5, {{1, 1}, {2, 2}, {3, 3}})
                 .rec(60)
                 .rec(63)
                 .rec(62)  // the path was taken: nothing more
                 .rec(59)
                 .rec(43, {0, 0, 40, 40})
                 .rec(60)
                 .rec(67, {5})
                 .rec(59)
                 .rec(43, {5, 5, 6, 6})
                 .rec(68)
                 .rec(64)
                 .points(86, {{1, 2}, {3, 4}, {5, 6}}, true)
                 .svg();
  ASSERT_TRUE(svg);
  EXPECT_EQ(*svg,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\" "
            "viewBox=\"0 0 100 50\" preserveAspectRatio=\"none\"><defs><clipPath id=\"c1\">"
            "<path d=\"M0 0L40 0L40 40L0 40Z\" clip-rule=\"evenodd\"/></clipPath></defs>"
            "<path d=\"M10 10L20 10L20 20ZC1 1 2 2 3 3\" fill=\"#ffffff\" fill-rule=\"evenodd\" "
            "stroke=\"#000000\" stroke-width=\"1\"/>"
            "<path d=\"M1 2L3 4L5 6Z\" fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#000000\" "
            "stroke-width=\"1\" clip-path=\"url(#c1)\"/></svg>");
}

TEST(EmfToSvg, LinesOutsideAPathAreDrawn) {
  EXPECT_EQ(body_of(Emf().rec(27, {1, 2}).rec(54, {3, 4}).rec(54, {5, 6}).svg()),
            "<path d=\"M1 2L3 4\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>"
            "<path d=\"M3 4L5 6\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>");
  EXPECT_EQ(body_of(Emf().rec(27, {1, 2}).points(6, {{3, 4}, {5, 6}}).points(89, {{7, 8}}, true)
                        .svg()),
            "<path d=\"M1 2L3 4L5 6\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>"
            "<path d=\"M5 6L7 8\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>");
  // An ellipse or rectangle in between leaves the current position alone.
  auto body = body_of(Emf().rec(27, {1, 2}).rec(42, {10, 10, 20, 20}).rec(54, {3, 4}).svg());
  EXPECT_NE(body.find("<path d=\"M1 2L3 4\""), std::string::npos) << body;
}

TEST(EmfToSvg, CurvesAndEllipses) {
  EXPECT_EQ(body_of(Emf().rec(27, {0, 0})
                        .points(5, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}})
                        .svg()),
            "<path d=\"M0 0C1 1 2 2 3 3C4 4 5 5 6 6\" fill=\"none\" stroke=\"#000000\" "
            "stroke-width=\"1\"/>");
  EXPECT_EQ(body_of(Emf().points(85, {{9, 9}, {1, 1}, {2, 2}, {3, 3}}, true).svg()),
            "<path d=\"M9 9C1 1 2 2 3 3\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>");
  EXPECT_EQ(body_of(Emf().rec(42, {0, 0, 20, 10}).svg()),
            "<path d=\"M20 5C20 7.76 15.52 10 10 10C4.48 10 0 7.76 0 5C0 2.24 4.48 0 10 0"
            "C15.52 0 20 2.24 20 5Z\" fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#000000\" "
            "stroke-width=\"1\"/>");
  // A path closed by its end record survives a curve drawn before its fill.
  auto body = body_of(
      Emf().rec(59).rec(43, {0, 0, 1, 1}).rec(60).points(5, {{1, 1}, {2, 2}, {3, 3}}).rec(62).svg());
  EXPECT_NE(body.find("<path d=\"M0 0L1 0L1 1L0 1Z\" fill=\"#ffffff\""), std::string::npos)
      << body;
}

TEST(EmfToSvg, Text) {
  auto svg = Emf()
                 .font(1, -20, u"Arial Bold!", 700, true, true, 900)
                 .rec(37, {1})
                 .rec(24, {0x0000FF})
                 .rec(22, {6 | 0x18})
                 .text(10, 30, u"a<b", 0, {5, 5, 5})
                 .svg();
  EXPECT_EQ(body_of(svg),
            "<text x=\"10\" y=\"30\" font-size=\"20\" font-family=\"'Arial Bold',sans-serif\" "
            "fill=\"#ff0000\" text-anchor=\"middle\" font-weight=\"bold\" font-style=\"italic\" "
            "text-decoration=\"underline\" textLength=\"15\" lengthAdjust=\"spacingAndGlyphs\" "
            "transform=\"rotate(-90 10 30)\" xml:space=\"preserve\">a&lt;b</text>");

  struct Case {
    const char* name;
    Emf emf;
    std::string want;
  };
  Case cases[] = {
      {"default font, top alignment", Emf().text(10, 30, u" a "),
       "<text x=\"10\" y=\"39.6\" font-size=\"12\" font-family=\"sans-serif\" fill=\"#000000\" "
       "text-anchor=\"start\" xml:space=\"preserve\"> a </text>"},
      {"positive height, bottom, right", Emf().font(1, 100, u"").rec(37, {1}).rec(22, {8 | 2})
                                             .text(0, 0, u"x"),
       "<text x=\"0\" y=\"-17.4\" font-size=\"87\" font-family=\"sans-serif\" fill=\"#000000\" "
       "text-anchor=\"end\" xml:space=\"preserve\">x</text>"},
      {"only spaces", Emf().text(1, 1, u"   "), "(nothing)"},
      {"glyph indices", Emf().text(1, 1, u"abc", 0x10), "(nothing)"},
      {"surrogates dropped", Emf().text(0, 0, u"a\U0001F600b"),
       "<text x=\"0\" y=\"9.6\" font-size=\"12\" font-family=\"sans-serif\" fill=\"#000000\" "
       "text-anchor=\"start\" xml:space=\"preserve\">ab</text>"},
      {"huge spacing ignored", Emf().text(0, 0, u"ab", 0, {600000, 600000}),
       "<text x=\"0\" y=\"9.6\" font-size=\"12\" font-family=\"sans-serif\" fill=\"#000000\" "
       "text-anchor=\"start\" xml:space=\"preserve\">ab</text>"},
  };
  for (auto& c : cases) EXPECT_EQ(body_of(c.emf.svg()), c.want) << c.name;
}

// EMR_PIE, EMR_CHORD, EMR_ARC and EMR_ARCTO in the box (0, 0)-(100, 100),
// counterclockwise on the page unless the arc direction says otherwise.
TEST(EmfToSvg, PiesChordsAndArcs) {
  auto rec = [](Emf e, uint32_t type, std::pair<int, int> from, std::pair<int, int> to) {
    return e.rec(type, {0, 0, 100, 100, from.first, from.second, to.first, to.second});
  };
  const std::string fill = " fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\"/>";
  const std::string line = " fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>";
  const std::string quarter = "C100 22.39 77.61 0 50 0";  // right to top
  struct Case {
    const char* name;
    Emf emf;
    std::string want;
  };
  Case cases[] = {
      {"pie, right to top", rec(Emf(), 47, {100, 50}, {50, 0}), "<path d=\"M50 50L100 50" + quarter + "Z\"" + fill},
      {"pie, rays past the ellipse", rec(Emf(), 47, {300, 50}, {50, -900}),
       "<path d=\"M50 50L100 50" + quarter + "Z\"" + fill},
      {"pie, clockwise", rec(Emf().rec(57, {2}), 47, {100, 50}, {50, 0}),
       "<path d=\"M50 50L100 50C100 77.61 77.61 100 50 100C22.39 100 0 77.61 0 50C0 22.39 22.39 0 50 0Z\"" +
           fill},
      {"chord", rec(Emf(), 46, {100, 50}, {50, 0}), "<path d=\"M100 50" + quarter + "Z\"" + fill},
      {"arc", rec(Emf(), 45, {100, 50}, {50, 0}), "<path d=\"M100 50" + quarter + "\"" + line},
      {"whole chord", rec(Emf(), 46, {100, 50}, {100, 50}),
       "<path d=\"M100 50C100 22.39 77.61 0 50 0C22.39 0 0 22.39 0 50C0 77.61 22.39 100 50 100"
       "C77.61 100 100 77.61 100 50Z\"" + fill},
      {"arc to, from the current position",
       rec(Emf().rec(27, {0, 0}), 55, {100, 50}, {50, 0}).rec(54, {0, 100}),
       "<path d=\"M0 0L100 50" + quarter + "\"" + line + "<path d=\"M50 0L0 100\"" + line},
      {"arc leaves the current position", rec(Emf().rec(27, {0, 0}), 45, {100, 50}, {50, 0}).rec(54, {0, 100}),
       "<path d=\"M100 50" + quarter + "\"" + line + "<path d=\"M0 0L0 100\"" + line},
      {"in a path bracket", rec(Emf().rec(59), 47, {100, 50}, {50, 0}).rec(60).rec(63, {0, 0, 0, 0}),
       "<path d=\"M50 50L100 50" + quarter + "Z\"" + fill},
      {"empty box", Emf().rec(47, {0, 0, 0, 100, 50, 0, 0, 50}), "(nothing)"},
  };
  for (auto& c : cases) EXPECT_EQ(body_of(c.emf.svg()), c.want) << c.name;
}

// A text falls back to the generic family of its face's kind, where the page
// has no face of the name.
TEST(EmfToSvg, SerifFacesFallBackToSerif) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"Times New Roman", "'Times New Roman',serif"}, {u"Georgia", "'Georgia',serif"},
      {u"Garamond", "'Garamond',serif"},               {u"Book Antiqua", "'Book Antiqua',serif"},
      {u"Palatino Linotype", "'Palatino Linotype',serif"}, {u"CAMBRIA", "'CAMBRIA',serif"},
      {u"Arial", "'Arial',sans-serif"},                {u"Tahoma", "'Tahoma',sans-serif"},
  };
  for (const auto& [face, want] : cases) {
    const auto svg = Emf().font(1, -20, face).rec(37, {1}).text(10, 20, u"ab").svg();
    ASSERT_TRUE(svg);
    EXPECT_NE(svg->find("font-family=\"" + want + "\""), std::string::npos) << want << ": " << *svg;
  }
}

// The characters of every text element, in order.
std::vector<std::string> texts_of(const std::string& svg) {
  std::vector<std::string> out;
  for (size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
    const size_t open = svg.find('>', at) + 1;
    out.push_back(svg.substr(open, svg.find("</text>", open) - open));
  }
  return out;
}

TEST(EmfToSvg, TextOfAnyCodesKeepsThePictureWellFormed) {
  // U+FFFF, U+FFFE, a lone surrogate and a control between letters; in
  // Wingdings, codes past its table (only that face draws them, and the
  // picture names a text face) between two of its bullets.
  std::u16string odd = u"A\uFFFFB\uFFFEC";
  odd += char16_t(0xD800);
  odd += u"D\u0001E";
  std::u16string wingdings = u"l";
  for (char16_t c : {0xF100, 0xFFFF, 0xF7FF, 0x0100}) wingdings += c;
  wingdings += u"\uF06C";
  struct Case {
    const char* name;
    Emf emf;
    std::vector<std::string> want;
  };
  Case cases[] = {
      {"text face", Emf().font(1, -20, u"Arial").rec(37, {1}).text(10, 20, odd), {"ABCDE"}},
      {"symbol face", Emf().font(1, -20, u"Wingdings").rec(37, {1}).text(10, 20, wingdings),
       {"\u25CF\u0100\u25CF"}},
      {"nothing left to show", Emf().text(10, 20, u"\uFFFF\uFFFE").text(10, 40, u"ok"), {"ok"}},
  };
  for (auto& c : cases) {
    const auto svg = c.emf.rec(43, {10, 10, 20, 20}).svg();
    ASSERT_TRUE(svg) << c.name;
    EXPECT_EQ(tavix_test::xml_fault(*svg), "") << c.name << ": " << *svg;
    EXPECT_EQ(texts_of(*svg), c.want) << c.name;
    EXPECT_NE(svg->find("<path d=\"M10 10L20 10L20 20L10 20Z\""), std::string::npos) << c.name;
  }
}

// EMR_EXTTEXTOUTA's bytes are read in the character set the font names.
TEST(EmfToSvg, AnsiTextInTheFontsCharacterSet) {
  auto ansi = [](const std::string& bytes) {
    std::vector<uint8_t> p(16, 0);
    for (uint32_t v : {1u, 0u, 0u, 10u, 20u, uint32_t(bytes.size()), 76u, 0u, 0u, 0u, 0u, 0u, 0u}) put32(p, v);
    for (char c : bytes) p.push_back(uint8_t(c));
    while (p.size() % 4) p.push_back(0);
    return p;
  };
  struct Case {
    const char* name;
    uint8_t charset;
    std::string bytes, want;
  };
  const Case cases[] = {
      {"ANSI", 0, "It\x92s \x93so\x94 \x96", "It\u2019s \u201Cso\u201D \u2013"},
      {"Russian", 204, "\xCF\xF0\xE8", "\u041F\u0440\u0438"},
      {"Greek", 161, "\xE1\xE2", "\u03B1\u03B2"},
  };
  for (const Case& c : cases) {
    const auto svg = Emf().font(1, -20, u"Arial", 400, false, false, 0, c.charset).rec(37, {1})
                         .raw(83, ansi(c.bytes)).svg();
    ASSERT_TRUE(svg) << c.name;
    EXPECT_EQ(texts_of(*svg), std::vector<std::string>{c.want}) << c.name;
  }
}

TEST(EmfToSvg, TextStringsMustLieInsideTheRecord) {
  // EMR_EXTTEXTOUTA whose 5 characters run past the record: empty string.
  auto ansi = [](uint32_t chars) {
    std::vector<uint8_t> p(16, 0);
    for (uint32_t v : {1u, 0u, 0u, 0u, 0u, chars, 76u, 0u, 0u, 0u, 0u, 0u, 0u}) put32(p, v);
    for (char c : std::string("\xE9t\xE9")) p.push_back(uint8_t(c));
    p.push_back(0);
    return Emf().raw(83, p).svg();
  };
  EXPECT_FALSE(ansi(5));
  EXPECT_NE(body_of(ansi(3)).find(">\xC3\xA9t\xC3\xA9</text>"), std::string::npos);
  // A wide string is cut at the record's end.
  auto bytes = Emf().text(0, 0, u"abcd").bytes();
  bytes[88 + 44] = 200;  // claims 200 characters
  EXPECT_NE(body_of(to_svg(bytes)).find(">abcd</text>"), std::string::npos);
}

// A DIB header with the given fields, then `extra` bytes of masks.
std::vector<uint8_t> dib_header(int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                                size_t extra = 0, uint32_t used = 0) {
  std::vector<uint8_t> p;
  put32(p, 40);
  put32(p, uint32_t(w));
  put32(p, uint32_t(h));
  put16(p, 1);
  put16(p, bits);
  put32(p, compression);
  for (int i = 0; i < 3; ++i) put32(p, 0);
  put32(p, used);
  put32(p, 0);
  p.resize(p.size() + extra, 0xAA);
  return p;
}

// EMR_STRETCHDIBITS with the header and bits after the fixed part.
Emf& stretch_dibits(Emf& e, const std::vector<uint8_t>& header, size_t bits, uint32_t rop,
                    int32_t cx = 30, int32_t cy = 20) {
  std::vector<uint8_t> p(16, 0);
  const uint32_t off_bmi = 80, off_bits = uint32_t(80 + header.size());
  for (uint32_t v : {10u, 5u, 0u, 0u, 2u, 2u, off_bmi, uint32_t(header.size()), off_bits,
                     uint32_t(bits), 0u, rop, uint32_t(cx), uint32_t(cy)})
    put32(p, v);
  p.insert(p.end(), header.begin(), header.end());
  p.resize(p.size() + bits, 0x55);
  return e.raw(81, p);
}

TEST(EmfToSvg, Bitmaps) {
  Emf e;
  auto svg = stretch_dibits(e, dib_header(2, 2, 32, 3, 12), 16, 0x8800C6).svg();
  const std::string body = body_of(svg);
  const std::string prefix =
      "<image x=\"10\" y=\"5\" width=\"30\" height=\"20\" preserveAspectRatio=\"none\" "
      "style=\"mix-blend-mode:multiply\" href=\"data:image/bmp;base64,";
  ASSERT_EQ(body.substr(0, prefix.size()), prefix);
  const auto bmp = unbase64(body.substr(prefix.size(), body.size() - prefix.size() - 3));
  ASSERT_EQ(bmp.size(), 14u + 52 + 16);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(bmp[2] | bmp[3] << 8, 66 + 16);
  EXPECT_EQ(bmp[10] | bmp[11] << 8, 66);  // header and masks: 52 bytes
  EXPECT_EQ(bmp[14], 40);
  EXPECT_EQ(bmp.back(), 0x55);

  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    size_t bits;
    uint32_t rop;
    int32_t cx, cy;
    std::string want;  // the start of the body
  };
  const Case cases[] = {
      {"20,001 pixels wide", dib_header(20001, 2, 24, 0), 16, 0xCC0020, 30, 20, "(nothing)"},
      {"RLE", dib_header(2, 2, 8, 1), 16, 0xCC0020, 30, 20, "(nothing)"},
      {"no bit count", dib_header(2, 2, 0, 0), 16, 0xCC0020, 30, 20, "(nothing)"},
      {"zero height", dib_header(2, 0, 24, 0), 16, 0xCC0020, 30, 20, "(nothing)"},
      {"short header", std::vector<uint8_t>(16, 40), 16, 0xCC0020, 30, 20, "(nothing)"},
      {"too large", dib_header(2, 2, 24, 0), (8u << 20), 0xCC0020, 30, 20, "(nothing)"},
      {"negative extents, screen", dib_header(2, -2, 24, 0), 16, 0xEE0086, -30, -20,
       "<image x=\"-20\" y=\"-15\" width=\"30\" height=\"20\" preserveAspectRatio=\"none\" "
       "style=\"mix-blend-mode:screen\" href=\"data:image/bmp;base64,Qk"},
      {"plain copy", dib_header(2, 2, 24, 0), 16, 0xCC0020, 30, 20,
       "<image x=\"10\" y=\"5\" width=\"30\" height=\"20\" preserveAspectRatio=\"none\" "
       "href=\"data:image/bmp;base64,Qk"},
  };
  for (const auto& c : cases) {
    Emf emf;
    auto got = body_of(stretch_dibits(emf, c.header, c.bits, c.rop, c.cx, c.cy).svg());
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.name;
  }

  // An 8-bit bitmap's pixels follow its 256 colour entries.
  Emf pal;
  auto eight = body_of(stretch_dibits(pal, dib_header(2, 2, 8, 0, 1024), 8, 0xCC0020).svg());
  const auto bmp8 = unbase64(eight.substr(prefix.size() - 32, eight.size() - prefix.size() + 29));
  ASSERT_GE(bmp8.size(), 14u);
  EXPECT_EQ(bmp8[10] | bmp8[11] << 8, 14 + 40 + 1024);
}

TEST(EmfToSvg, BitBltFillsWithTheBrushWithoutABitmap) {
  std::vector<uint8_t> p(16, 0);
  for (uint32_t v : {10u, 10u, 5u, 5u, 0xF00021u}) put32(p, v);
  p.resize(92, 0);  // source, transform, colours, no bitmap
  EXPECT_EQ(body_of(Emf().rec(37, {kStock | 4}).raw(76, p).svg()),
            "<path d=\"M10 10L15 10L15 15L10 15Z\" fill=\"#000000\" fill-rule=\"evenodd\"/>");
  p[40 - 8] = 0x20;  // SRCCOPY without a bitmap draws nothing
  p[41 - 8] = 0x00;
  p[42 - 8] = 0xCC;
  EXPECT_FALSE(Emf().raw(76, p).svg());
}

TEST(EmfCaps, RecordsBeyondTheCapAreNotRead) {
  Emf e;
  for (int i = 0; i < 499'998; ++i) e.rec(60);  // 499,999 with the header
  e.rec(43, {1, 1, 2, 2}).rec(43, {3, 3, 4, 4});
  const std::string body = body_of(e.svg());
  EXPECT_NE(body.find("M1 1"), std::string::npos);
  EXPECT_EQ(body.find("M3 3"), std::string::npos);
}

TEST(EmfCaps, OutputStopsGrowingPastTheCap) {
  Emf e;
  std::vector<std::pair<int, int>> pts;
  for (int i = 0; i < 100'000; ++i) pts.push_back({i % 1000, i / 1000});
  for (int i = 0; i < 16; ++i) e.points(4, pts);
  e.rec(43, {7, 7, 8, 8});
  auto svg = e.svg();
  ASSERT_TRUE(svg);
  EXPECT_GT(svg->size(), size_t(8) << 20);
  EXPECT_LT(svg->size(), size_t(10) << 20);
  EXPECT_EQ(svg->find("M7 7"), std::string::npos);
}

TEST(EmfCaps, PointCountsAreBounded) {
  auto bytes = Emf().points(4, {{1, 1}, {2, 2}, {3, 3}}).bytes();
  for (int i = 0; i < 4; ++i) bytes[88 + 24 + i] = 0xFF;
  EXPECT_EQ(body_of(to_svg(bytes)),
            "<path d=\"M1 1L2 2L3 3\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>");
  std::vector<std::pair<int, int>> pts(1'000'001, {1, 1});
  pts.back() = {9, 9};
  auto svg = Emf().points(87, pts, true).svg();
  ASSERT_TRUE(svg);
  EXPECT_EQ(svg->find("L9 9"), std::string::npos);
}

TEST(EmfCaps, PathDataStopsGrowingPastTheCap) {
  std::vector<std::pair<int, int>> pts;
  for (int i = 0; i < 999'999; ++i) pts.push_back({10000 + i % 20000, 10000 + i / 20000});
  pts.push_back({7, 7});
  auto svg = Emf().rec(59).points(87, pts, true).rec(60).rec(64).svg();
  ASSERT_TRUE(svg);
  EXPECT_GT(svg->size(), size_t(8) << 20);
  EXPECT_LT(svg->size(), (size_t(8) << 20) + 4096);
  EXPECT_EQ(svg->find("L7 7"), std::string::npos);
}

TEST(EmfCaps, TextRecordsAreBounded) {
  auto body = body_of(Emf().text(0, 0, std::u16string(5000, u'a')).svg());
  const size_t open = body.find('>') + 1;
  std::string text = body.substr(open, body.find("</text>") - open);
  for (const char* tag : {"<tspan>", "</tspan>"})
    for (size_t at; (at = text.find(tag)) != std::string::npos;) text.erase(at, std::strlen(tag));
  EXPECT_EQ(text, std::string(4096, 'a'));
}

// Long texts as one line of a listing: every text node holds at most 128
// characters (WebKit's work on one grows with the square of its length),
// in runs that flow on from one another inside the fitted text, whole
// characters each.
TEST(EmfCaps, LongTextsGoInShortRuns) {
  for (const std::u16string& text : {std::u16string(3600, u'a'), std::u16string(4000, u'\u4E2D')}) {
    const auto svg = Emf().text(0, 0, text, 0, std::vector<uint32_t>(text.size(), 7)).svg();
    ASSERT_TRUE(svg);
    EXPECT_EQ(tavix_test::xml_fault(*svg), "");
    const auto nodes = metafile_test::text_nodes(*svg);
    EXPECT_EQ(nodes.text, text[0] == u'a' ? std::string(3600, 'a') : [] {
      std::string s;
      for (int i = 0; i < 4000; ++i) s += "\xE4\xB8\xAD";
      return s;
    }());
    EXPECT_LE(nodes.longest, 128u);
    EXPECT_LE(nodes.elements, 2 + text.size() / 100);
    EXPECT_EQ(metafile_test::fitted_opening_on_a_tag(*svg), 0u);
    EXPECT_NE(svg->find("textLength=\"" + std::to_string(7 * text.size()) + "\""), std::string::npos);
    EXPECT_EQ(svg->find("<tspan x"), std::string::npos);
  }
}

TEST(EmfCaps, DeepSavedStatesAnswer) {
  Emf e;
  for (int i = 0; i < 100'000; ++i) e.rec(33);
  e.rec(34, {-2'000'000'000}).rec(43, {1, 1, 2, 2});
  EXPECT_TRUE(e.svg());
}

TEST(EmfCaps, HugeCoordinatesAnswer) {
  auto body = body_of(Emf()
                          .raw(35, xform_record({3e38f, 0, 0, 3e38f, 3e38f, 0}, 0))
                          .rec(9, {1, 1})
                          .rec(11, {2'000'000'000, 2'000'000'000})
                          .points(4, {{2'000'000'000, -2'000'000'000}, {0, 0}})
                          .svg());
  EXPECT_EQ(body.find("inf"), std::string::npos);
  EXPECT_EQ(body.find("nan"), std::string::npos);
}

}  // namespace
