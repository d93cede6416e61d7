/*
 * Checks to_svg by building Windows metafiles in memory, converting them and comparing the SVG
 * text with exact strings or fragments. Wmf appends records to one byte buffer and its builder
 * methods return the object itself, so a chain of calls reads in file order; svg() converts the
 * result and body_of strips the root element where only the drawing matters. Order counts in the
 * chains: drawing needs a window extent set before it, and a created pen, brush or font takes
 * effect once selected by its slot number. Parameter lists follow the record layout, with y before
 * x and bottom before top.
 */
#include "render/wmf_svg.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/render/metafile_bytes.hpp"
#include "tests/support/well_formed.hpp"

namespace {

using metafile_test::put16;
using metafile_test::put32;
using metafile_test::unbase64;
using tavix_render::wmf::to_svg;

// Builds WMF files record by record.
class Wmf {
 public:
  // The header takes 18 bytes, which is the 9 words its own size field states. Passing another
  // size changes only that field, not the bytes written, so a test can present a header that is
  // wrong in this one respect.
  explicit Wmf(uint16_t header_size = 9) {
    for (uint16_t v : {uint16_t(1), header_size, uint16_t(0x0300)}) put16(b_, v);
    put32(b_, 0);  // file size in words, not read
    put16(b_, 0);  // object count
    put32(b_, 0);  // largest record
    put16(b_, 0);
  }

  // A record of 16-bit parameters.
  Wmf& rec(uint16_t function, std::initializer_list<int> params = {}) {
    std::vector<uint8_t> p;
    // The cast wraps negative values to 16-bit two's complement, so -1 is stored as 0xFFFF, and
    // larger values such as 40000 keep their bits.
    for (int v : params) put16(p, uint16_t(v));
    return raw(function, p);
  }

  // Appends one record: a 32-bit size, the function number, then the parameters. The size is
  // counted in 16-bit words and includes its own two words and the function's one, hence the 3. A
  // rectangle with four parameters gets size 7.
  Wmf& raw(uint16_t function, std::vector<uint8_t> p) {
    // Sizes are in whole words, so an odd byte count must be padded; otherwise the size would
    // round down and the next record would begin one byte early.
    if (p.size() % 2) p.push_back(0);
    put32(b_, uint32_t(3 + p.size() / 2));
    put16(b_, function);
    b_.insert(b_.end(), p.begin(), p.end());
    return *this;
  }

  // Writes two records, the window's origin and then its extent, each with y before x. Tests that
  // count records must count this call as two.
  Wmf& window(int ox, int oy, int ex, int ey) {
    return rec(0x020B, {oy, ox}).rec(0x020C, {ey, ex});
  }
  Wmf& rect(int l, int t, int r, int b) { return rec(0x041B, {b, r, t, l}); }
  // The layout shared by polygon (0x0324) and polyline (0x0325): a point count, then the points
  // with x before y, unlike the rectangle and move records.
  Wmf& points(uint16_t function, const std::vector<std::pair<int, int>>& pts) {
    std::vector<uint8_t> p;
    put16(p, uint16_t(pts.size()));
    for (auto [x, y] : pts) {
      put16(p, uint16_t(x));
      put16(p, uint16_t(y));
    }
    return raw(function, p);
  }
  // Only creates the font object; a test must still select it with record 0x012D. A negative
  // height is the character size itself, a positive one the height of the whole character cell.
  // Escapement is in tenths of a degree.
  Wmf& font(int height, const std::string& face, int weight = 400, bool italic = false,
            bool underline = false, int escapement = 0, uint8_t charset = 0) {
    std::vector<uint8_t> p;
    // The five words are height, width, escapement, orientation and weight. Width and orientation
    // stay zero.
    for (int v : {height, 0, escapement, 0, weight}) put16(p, uint16_t(v));
    p.push_back(italic);
    p.push_back(underline);
    // Six single-byte fields stand between the underline flag and the face name; the character set
    // is the second of them. The face therefore starts at byte 18 of the parameters and ends with
    // a zero byte.
    for (int i = 0; i < 6; ++i) p.push_back(i == 1 ? charset : 0);
    p.insert(p.end(), face.begin(), face.end());
    p.push_back(0);
    return raw(0x02FB, p);
  }
  // Colours have red in the lowest byte, so 0x0000FF comes out as #ff0000. The width is stored as
  // a point, whose y part is the third word and stays zero.
  Wmf& pen(int style, int width, uint32_t colour) {
    std::vector<uint8_t> p;
    for (int v : {style, width, 0}) put16(p, uint16_t(v));
    put32(p, colour);
    return raw(0x02FA, p);
  }
  // The last word is the hatch kind, fixed at zero here. A test that needs another hatch writes
  // the record through raw.
  Wmf& brush(int style, uint32_t colour) {
    std::vector<uint8_t> p;
    put16(p, uint16_t(style));
    put32(p, colour);
    put16(p, 0);
    return raw(0x02FC, p);
  }
  Wmf& textout(int x, int y, const std::string& s) {
    std::vector<uint8_t> p;
    put16(p, uint16_t(s.size()));
    p.insert(p.end(), s.begin(), s.end());
    // The padding comes inside the record, between the string and the coordinates, so that y and x
    // start on a word boundary. The count written before the string leaves the padding byte out.
    if (s.size() % 2) p.push_back(0);
    put16(p, uint16_t(y));
    put16(p, uint16_t(x));
    return raw(0x0521, p);
  }
  Wmf& eof() { return rec(0x0000); }

  std::vector<uint8_t> bytes(bool placeable = false) const {
    std::vector<uint8_t> out;
    // The optional placeable header goes in front of the ordinary one: a 4-byte key and nine
    // words, 22 bytes in all. The sixth word is the number of units per inch; the others,
    // including the checksum at the end, are filler.
    if (placeable) {
      put32(out, 0x9AC6CDD7);
      for (int i = 0; i < 9; ++i) put16(out, uint16_t(i == 5 ? 1440 : 7));
    }
    out.insert(out.end(), b_.begin(), b_.end());
    return out;
  }
  std::optional<std::string> svg() const { return to_svg(bytes()); }

 private:
  std::vector<uint8_t> b_;
};

// The attributes expected when no pen or brush has been selected and no fill mode set: white fill,
// black line one unit wide, alternate filling. kLine is the counterpart for open lines, which are
// never filled.
const std::string kPaint = " fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\"";
const std::string kLine = " fill=\"none\" fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\"";

// The drawing elements inside the root element, after its definitions.
std::string body_of(const std::optional<std::string>& svg) {
  if (!svg) return "(nothing)";
  // The first '>' closes the root's opening tag. If definitions follow, the start moves past the 7
  // characters of their closing tag, and the 6 taken from the length at the end drop the root's
  // own closing tag.
  auto start = svg->find('>') + 1;
  if (svg->compare(start, 6, "<defs>") == 0) start = svg->find("</defs>") + 7;
  return svg->substr(start, svg->size() - start - 6);
}

TEST(WmfToSvg, RectangleInAWindow) {
  auto svg = Wmf().window(0, 0, 100, 100).rect(10, 10, 20, 20).eof().svg();
  ASSERT_TRUE(svg);
  EXPECT_EQ(*svg,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\" "
            "viewBox=\"0 0 100 100\" preserveAspectRatio=\"none\"><rect x=\"10\" y=\"10\" "
            "width=\"10\" height=\"10\"" + kPaint + "/></svg>");
}

TEST(WmfToSvg, PlaceableHeaderGivesTheSameSvg) {
  const Wmf w = Wmf().window(5, 5, 200, 100).points(0x0324, {{5, 5}, {100, 50}, {5, 100}});
  // Without this check two empty results would compare equal below and the test would pass with
  // nothing converted.
  ASSERT_TRUE(to_svg(w.bytes(false)));
  EXPECT_EQ(to_svg(w.bytes(true)), to_svg(w.bytes(false)));
}

TEST(WmfToSvg, AnswersNothingForUnusableInput) {
  // The cases without an eof() record are deliberate: the reader also stops where the data ends,
  // so each of these inputs must fail for the reason in its name and not for a missing end record.
  auto short_header = Wmf().window(0, 0, 10, 10).rect(1, 1, 2, 2).bytes();
  // 23 bytes hold the 18-byte header and 5 bytes of the first record, one less than a record's
  // size and function fields take.
  short_header.resize(23);
  auto placeable_bad = Wmf(8).window(0, 0, 10, 10).rect(1, 1, 2, 2).bytes(true);
  auto tiny_record = Wmf().window(0, 0, 10, 10).bytes();
  // Three words is the smallest possible record, since size and function alone fill them. A
  // smaller size could not move a reader past the record's own head.
  for (int v : {2, 0, 0x041B, 1, 1}) put16(tiny_record, uint16_t(v));  // size 2 words
  // Every input here has to give an empty optional, not an SVG without elements. That covers
  // broken headers as well as files that read correctly but never draw anything inside a usable
  // window.
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"empty", {}},
      {"three bytes", {1, 0, 9}},
      {"header cut short", short_header},
      {"header size 8", Wmf(8).window(0, 0, 10, 10).rect(1, 1, 2, 2).bytes()},
      {"placeable with a bad header", placeable_bad},
      {"draws before the window extent", Wmf().rect(1, 1, 2, 2).window(0, 0, 10, 10).bytes()},
      {"zero y extent", Wmf().window(0, 0, 10, 0).rect(1, 1, 2, 2).bytes()},
      {"never draws", Wmf().window(0, 0, 10, 10).rec(0x001E).rec(0x0127, {-1}).bytes()},
      {"draws only after EOF", Wmf().window(0, 0, 10, 10).eof().rect(1, 1, 2, 2).bytes()},
      {"record size below 3", tiny_record},
      {"one-point polygon", Wmf().window(0, 0, 10, 10).points(0x0324, {{1, 1}}).bytes()},
      {"short records", Wmf().window(0, 0, 10, 10).rec(0x041B, {1, 2, 3}).rec(0x0213, {1})
                            .bytes()},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(to_svg(bytes)) << name;
}

TEST(WmfToSvg, ARecordRunningPastTheDataEndsTheReading) {
  auto bytes = Wmf().window(0, 0, 10, 10).rect(1, 1, 2, 2).bytes();
  // The size claims 100 words but only 7 are present. The record is not drawn from the parameters
  // it does have, and the rectangle read before it is kept.
  for (int v : {100, 0, 0x041B, 5, 5, 4, 4}) put16(bytes, uint16_t(v));
  EXPECT_EQ(body_of(to_svg(bytes)),
            "<rect x=\"1\" y=\"1\" width=\"1\" height=\"1\"" + kPaint + "/>");
}

TEST(WmfToSvg, NegativeExtentsMirrorInsideTheViewBox) {
  struct Case {
    int ox, oy, ex, ey;
    std::string head;
  };
  // The view box starts at the smaller edge of each axis, and a negative extent is undone by a
  // mirroring group. The translation is twice the origin plus the extent: for origin 10 and extent
  // -100 it is 20 - 100 = -80, so x = 10 lands on -90, the left edge, and x = -90 lands on 10.
  // Elements inside the group keep the file's coordinates.
  const Case cases[] = {
      {0, 0, 1000, -1000,
       "width=\"1000\" height=\"1000\" viewBox=\"0 -1000 1000 1000\" "
       "preserveAspectRatio=\"none\"><g transform=\"translate(0 -1000) scale(1 -1)\">"},
      {10, 20, -100, 50,
       "width=\"100\" height=\"50\" viewBox=\"-90 20 100 50\" preserveAspectRatio=\"none\">"
       "<g transform=\"translate(-80 0) scale(-1 1)\">"},
      {0, 0, -10, -20,
       "width=\"10\" height=\"20\" viewBox=\"-10 -20 10 20\" preserveAspectRatio=\"none\">"
       "<g transform=\"translate(-10 -20) scale(-1 -1)\">"},
  };
  for (const auto& c : cases) {
    auto svg = Wmf().window(c.ox, c.oy, c.ex, c.ey).rect(1, 2, 3, 4).svg();
    ASSERT_TRUE(svg);
    const std::string want = "<svg xmlns=\"http://www.w3.org/2000/svg\" " + c.head +
                             "<rect x=\"1\" y=\"2\" width=\"2\" height=\"2\"" + kPaint +
                             "/></g></svg>";
    EXPECT_EQ(*svg, want);
  }
}

TEST(WmfToSvg, LaterWindowsScaleIntoTheFrame) {
  // The window in force at the first drawing becomes the frame, 1000 by 1000 here. The later
  // window is 500 wide and starts at x = 100, so points are doubled after subtracting the origin:
  // x 110 becomes (110 - 100) * 2 = 20 and y 20 becomes 40. The pen of width 0 counts as one unit
  // and is doubled too, giving stroke-width 2.
  auto body = body_of(Wmf()
                          .window(0, 0, 1000, 1000)
                          .rect(0, 0, 10, 10)
                          .pen(0, 0, 0x0000FF)
                          .rec(0x012D, {0})
                          .window(100, 0, 500, 500)
                          .rec(0x0214, {20, 110})  // y, x
                          .rec(0x0213, {30, 120})
                          .svg());
  EXPECT_EQ(body, "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\"" + kPaint +
                      "/><polyline points=\"20,40 40,60\" fill=\"none\" fill-rule=\"evenodd\" "
                      "stroke=\"#ff0000\" stroke-width=\"2\"/>");
}

TEST(WmfToSvg, LinesPolygonsAndShapes) {
  struct Case {
    const char* name;
    Wmf wmf;
    std::string want;
  };
  // Lines keep a current position that starts at the origin and is set by record 0x0214;
  // consecutive line records join into a polyline. The shapes take the default paint, the lines
  // the default pen with no fill.
  Case cases[] = {
      {"line from the current position",
       Wmf().window(0, 0, 100, 100).rec(0x0214, {20, 10}).rec(0x0213, {40, 30}),
       "<polyline points=\"10,20 30,40\"" + kLine + "/>"},
      {"line from the origin", Wmf().window(0, 0, 100, 100).rec(0x0213, {4, 3}),
       "<polyline points=\"0,0 3,4\"" + kLine + "/>"},
      {"polygon and polyline",
       Wmf().window(0, 0, 100, 100).points(0x0324, {{1, 2}, {3, 4}, {5, 6}})
           .points(0x0325, {{7, 8}, {9, 10}}),
       "<polygon points=\"1,2 3,4 5,6\"" + kPaint + "/><polyline points=\"7,8 9,10\"" + kLine +
           "/>"},
      {"two triangles in one path",
       [] {
         Wmf w;
         w.window(0, 0, 100, 100);
         std::vector<uint8_t> p;
         // The first word is the number of polygons, then come their point counts, then all the
         // points in one run. Both polygons go into one path so that the fill rule applies across
         // them.
         for (int v : {2, 3, 3, 0, 0, 10, 0, 0, 10, 20, 20, 30, 20, 20, 30})
           put16(p, uint16_t(v));
         return w.raw(0x0538, p);
       }(),
       "<path d=\"M0 0L10 0L0 10ZM20 20L30 20L20 30Z\"" + kPaint + "/>"},
      {"poly-polygon cut by its record",
       [] {
         Wmf w;
         w.window(0, 0, 100, 100);
         std::vector<uint8_t> p;
         // Three polygons are announced with 1, 2 and 40000 points, but only three points follow.
         // The first is too small to draw, yet its point 5,5 must be consumed so that the second
         // starts at 6,6. The third has no points left and is dropped.
         for (int v : {3, 1, 2, 40000, 5, 5, 6, 6, 7, 7}) put16(p, uint16_t(v));
         return w.raw(0x0538, p);
       }(),
       "<path d=\"M6 6L7 7Z\"" + kPaint + "/>"},
      {"ellipse", Wmf().window(0, 0, 100, 100).rec(0x0418, {20, 30, 10, 10}),
       "<ellipse cx=\"20\" cy=\"15\" rx=\"10\" ry=\"5\"" + kPaint + "/>"},
      {"rounded rectangle, box given backwards",
       Wmf().window(0, 0, 100, 100).rec(0x061C, {-6, 8, 10, 10, 20, 30}),
       "<rect x=\"10\" y=\"10\" width=\"20\" height=\"10\" rx=\"4\" ry=\"3\"" + kPaint + "/>"},
  };
  // The rounded rectangle's record begins with the corner's height and width, -6 and 8. Half of
  // each absolute value gives the radii ry 3 and rx 4, and the swapped edges are put in order, so
  // the box runs from 10 to 30 and from 10 to 20.
  for (auto& c : cases) EXPECT_EQ(body_of(c.wmf.svg()), c.want) << c.name;
}

TEST(WmfToSvg, PensBrushesAndFillModes) {
  struct Case {
    const char* name;
    Wmf wmf;
    std::string paint;
  };
  // Each case sets its state before any window exists, which is allowed because only drawing needs
  // the extent. The loop then adds the same window and rectangle to every case, which is why the
  // array is not const.
  Case cases[] = {
      {"dashed pen", Wmf().pen(1, 3, 0x00FF00).rec(0x012D, {0}),
       " fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#00ff00\" stroke-width=\"3\" "
       "stroke-dasharray=\"6 3\""},
      {"dotted", Wmf().pen(2, 1, 0).rec(0x012D, {0}),
       " fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\" "
       "stroke-dasharray=\"1 2\""},
      {"dash-dot", Wmf().pen(0x0103, 1, 0).rec(0x012D, {0}),
       " fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\" "
       "stroke-dasharray=\"6 2 1 2\""},
      {"dash-dot-dot", Wmf().pen(4, 1, 0).rec(0x012D, {0}),
       " fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\" "
       "stroke-dasharray=\"6 2 1 2 1 2\""},
      {"null pen", Wmf().pen(5, 1, 0).rec(0x012D, {0}),
       " fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"none\""},
      {"hatched brush", Wmf().brush(2, 0x0000FF).rec(0x012D, {0}),
       " fill=\"url(#h1)\" fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\""},
      {"hollow brush", Wmf().brush(1, 0x0000FF).rec(0x012D, {0}),
       " fill=\"none\" fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\""},
      {"pattern brush style", Wmf().brush(3, 0x0000FF).rec(0x012D, {0}),
       " fill=\"none\" fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\""},
      {"winding", Wmf().rec(0x0106, {2}),
       " fill=\"#ffffff\" stroke=\"#000000\" stroke-width=\"1\""},
      {"alternate", Wmf().rec(0x0106, {2}).rec(0x0106, {1}), kPaint},
      {"index outside the table", Wmf().brush(0, 0x0000FF).rec(0x012D, {1}), kPaint},
  };
  // In the winding case the fill-rule attribute is absent, since nonzero is SVG's default. The pen
  // style 0x0103 gives the dash-dot pattern of its low byte, the higher bits notwithstanding.
  // Selecting index 1 when only slot 0 exists leaves the default brush in place.
  for (auto& c : cases) {
    EXPECT_EQ(body_of(c.wmf.window(0, 0, 10, 10).rect(1, 1, 2, 2).svg()),
              "<rect x=\"1\" y=\"1\" width=\"1\" height=\"1\"" + c.paint + "/>")
        << c.name;
  }
}

// A table's cells hatched in a transparent background mode, filled and ruled
// by blits of the brush: the hatch shows its lines only, the blits paint.
TEST(WmfToSvg, HatchesBackgroundModeAndPatternBlits) {
  Wmf hatched = Wmf().window(0, 0, 100, 100);
  // Written through raw because brush() cannot set the hatch kind. The bytes are style 2, the
  // colour as red, green, blue and a spare byte, then hatch 4.
  hatched.raw(0x02FC, {2, 0, 0x00, 0xFF, 0xFF, 0x00, 4, 0}).rec(0x012D, {0});  // cyan cross hatch
  const std::string cross = "<path d=\"M0 4H8M4 0V8\" stroke=\"#00ffff\" stroke-width=\"1\" fill=\"none\"/>";
  // Copying the builder lets both background modes start from the same records; appending to the
  // original would carry the first mode and rectangle into the second picture.
  auto transparent = Wmf(hatched).rec(0x0102, {1}).rect(0, 0, 50, 50).eof().svg();
  ASSERT_TRUE(transparent);
  EXPECT_NE(transparent->find("<defs><pattern id=\"h1\" patternUnits=\"userSpaceOnUse\" width=\"8\" height=\"8\">" +
                              cross + "</pattern></defs>"),
            std::string::npos)
      << *transparent;
  EXPECT_NE(transparent->find("fill=\"url(#h1)\""), std::string::npos);
  // Nothing sets the mode here, so the default opaque one applies and the pattern tile gets a
  // backing rectangle. The colour's low word comes first: 0x3344 holds green 33 and red 44, and
  // 0x0011 holds blue 11, giving #443311.
  auto opaque = Wmf(hatched).rec(0x0201, {0x3344, 0x0011}).rect(0, 0, 50, 50).eof().svg();
  ASSERT_TRUE(opaque);
  EXPECT_NE(opaque->find("<rect width=\"8\" height=\"8\" fill=\"#443311\"/>" + cross), std::string::npos) << *opaque;

  // PATCOPY with a cyan brush, BLACKNESS, and PATINVERT (not drawn).
  Wmf blits = Wmf().window(0, 0, 100, 100).brush(0, 0x00FFFF00).rec(0x012D, {0});
  // The parameters are the raster operation as low and high word, then height, width, y and x. The
  // first blit thus fills 30 by 20 units at 5,10 with the brush; the second is a ruled line, 100
  // wide and 1 high, that is black whatever the brush.
  blits.rec(0x061D, {0x0021, 0x00F0, 20, 30, 10, 5}).rec(0x061D, {0x0042, 0x0000, 1, 100, 50, 0});
  blits.rec(0x061D, {0x0049, 0x005A, 5, 5, 0, 0});
  EXPECT_EQ(body_of(blits.eof().svg()),
            "<rect x=\"5\" y=\"10\" width=\"30\" height=\"20\" fill=\"#00ffff\" stroke=\"none\"/>"
            "<rect x=\"0\" y=\"50\" width=\"100\" height=\"1\" fill=\"#000000\" stroke=\"none\"/>");
  // The blit form of META_DIBBITBLT without a bitmap, with the null brush.
  Wmf dib = Wmf().window(0, 0, 100, 100).brush(0, 0x0000FF).rec(0x012D, {0});
  // Without a bitmap this record has one spare word after the source position, before height 4,
  // width 6, y 2 and x 3. The second blit uses the hollow brush and must add nothing, so a single
  // rectangle is expected.
  dib.rec(0x0940, {0x0021, 0x00F0, 0, 0, 0, 4, 6, 2, 3});
  dib.brush(1, 0).rec(0x012D, {1}).rec(0x0940, {0x0021, 0x00F0, 0, 0, 0, 4, 6, 2, 3});
  EXPECT_EQ(body_of(dib.eof().svg()),
            "<rect x=\"3\" y=\"2\" width=\"6\" height=\"4\" fill=\"#ff0000\" stroke=\"none\"/>");
}

TEST(WmfToSvg, ObjectSlotsFollowTheFormatsNumbering) {
  // Palettes, pattern brushes and regions hold a slot: the third object is
  // at index 2 whatever kind the second is.
  for (uint16_t holder : {0x00F7, 0x01F9, 0x0142, 0x06FF}) {
    // If the holder took no slot, the second brush would sit at index 1, selecting index 2 would
    // do nothing, and the fill would not be #220000.
    auto body = body_of(Wmf()
                            .brush(0, 0x000011)
                            .rec(holder, {0, 0, 0, 0})
                            .brush(0, 0x000022)
                            .rec(0x012D, {2})
                            .rec(0x012D, {1})  // selecting the holder changes nothing
                            .window(0, 0, 10, 10)
                            .rect(1, 1, 2, 2)
                            .svg());
    EXPECT_NE(body.find("fill=\"#220000\""), std::string::npos) << holder << " " << body;
  }
  // A deleted slot is the next one filled, the lowest first.
  auto body = body_of(Wmf()
                          .brush(0, 0x000011)
                          .brush(0, 0x000022)
                          .brush(0, 0x000033)
                          .rec(0x01F0, {2})
                          .rec(0x01F0, {0})
                          .brush(0, 0x000044)  // into slot 0
                          .brush(0, 0x000055)  // into slot 2
                          .brush(0, 0x000066)  // appended: slot 3
                          .rec(0x012D, {2})
                          .window(0, 0, 10, 10)
                          .rect(1, 1, 2, 2)
                          .rec(0x012D, {0})
                          .rect(1, 1, 2, 2)
                          .rec(0x012D, {3})
                          .rect(1, 1, 2, 2)
                          .svg());
  const std::string r = "<rect x=\"1\" y=\"1\" width=\"1\" height=\"1\" fill=\"";
  const std::string tail = "\" fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\"/>";
  EXPECT_EQ(body, r + "#550000" + tail + r + "#440000" + tail + r + "#660000" + tail);
}

TEST(WmfToSvg, SavedStates) {
  // Saves three states, with brush 0, 1 and 2 selected in turn, then selects brush 3 and restores
  // with the given parameters. The fill colour tells which state came back: #030000 is the newest,
  // #010000 the oldest, and #ff0000 would mean nothing was restored.
  auto fill_after = [](std::initializer_list<int> restore) {
    Wmf w;
    w.brush(0, 0x000001).brush(0, 0x000002).brush(0, 0x000003).brush(0, 0x0000FF);
    for (int i = 0; i < 3; ++i) w.rec(0x012D, {i}).rec(0x001E);
    w.rec(0x012D, {3}).rec(0x0127, restore).window(0, 0, 10, 10).rect(1, 1, 2, 2);
    auto body = body_of(w.svg());
    auto at = body.find("fill=\"");
    // Skips the 6 characters of the attribute's opening and takes the 7 of a colour such as
    // #030000. When there is no fill the whole body is returned, so the failure message shows what
    // was drawn.
    return at == std::string::npos ? body : body.substr(at + 6, 7);
  };
  EXPECT_EQ(fill_after({2}), "#030000");  // a positive number restores one state
  EXPECT_EQ(fill_after({}), "#030000");
  EXPECT_EQ(fill_after({-1}), "#030000");
  EXPECT_EQ(fill_after({-2}), "#020000");
  // Going back further than the stack is deep stops at the oldest saved state.
  EXPECT_EQ(fill_after({-32768}), "#010000");

  // The window is part of the state: restoring it scales later points back.
  auto body = body_of(Wmf()
                          .window(0, 0, 100, 100)
                          .rect(0, 0, 1, 1)
                          .rec(0x001E)
                          .window(0, 0, 50, 50)
                          .rect(0, 0, 1, 1)
                          .rec(0x0127, {-1})
                          .rect(0, 0, 1, 1)
                          .svg());
  EXPECT_NE(body.find("width=\"1\"" ), std::string::npos);
  EXPECT_NE(body.find("width=\"2\""), std::string::npos);
  EXPECT_EQ(body.rfind("<rect x=\"0\" y=\"0\" width=\"1\" height=\"1\""), body.rfind("<rect"));
}

TEST(WmfToSvg, Text) {
  struct Case {
    const char* name;
    Wmf wmf;
    std::string want;
  };
  // SVG places text by its baseline, so y is shifted by the vertical alignment. Top alignment adds
  // 0.8 of the font size: 20 + 0.8 * 12 = 29.6. Bottom alignment subtracts 0.2 of it: 100 - 0.2 *
  // 20 = 96, where the cell height 23 has given size 20. Baseline alignment leaves y alone. An
  // escapement of 450 is 45 degrees counterclockwise, which SVG writes as a rotation by -45. Text
  // of white space alone draws nothing.
  Case cases[] = {
      {"default font, Latin-1 bytes", Wmf().window(0, 0, 100, 100).textout(10, 20, "\xE9t\xE9"),
       "<text x=\"10\" y=\"29.6\" text-anchor=\"start\" fill=\"#000000\" "
       "style=\"font-family:sans-serif;font-size:12px;\" xml:space=\"preserve\">"
       "\xC3\xA9t\xC3\xA9</text>"},
      {"negative height, styles, rotation, colour, alignment",
       Wmf().window(0, 0, 100, 100).font(-16, "Times 'New'", 700, true, true, 450).rec(0x012D, {0})
           .rec(0x0209, {0x00FF, 0}).rec(0x012E, {6 | 0x18}).textout(10, 20, " <a> "),
       "<text x=\"10\" y=\"20\" text-anchor=\"middle\" fill=\"#ff0000\" "
       "style=\"font-family:'Times New', serif;font-size:16px;font-weight:bold;"
       "font-style:italic;text-decoration:underline;\" xml:space=\"preserve\" "
       "transform=\"rotate(-45 10 20)\"> &lt;a&gt; </text>"},
      {"positive height, bottom, right",
       Wmf().window(0, 0, 100, 100).font(23, "").rec(0x012D, {0}).rec(0x012E, {8 | 2}).textout(0, 100, "x"),
       "<text x=\"0\" y=\"96\" text-anchor=\"end\" fill=\"#000000\" "
       "style=\"font-family:sans-serif;font-size:20px;\" xml:space=\"preserve\">x</text>"},
      {"blank", Wmf().window(0, 0, 100, 100).textout(1, 1, " \t "), "(nothing)"},
      {"font of height 0 is 1px", Wmf().window(0, 0, 100, 100).font(0, "A").rec(0x012D, {0}).textout(0, 0, "y"),
       "<text x=\"0\" y=\"0.8\" text-anchor=\"start\" fill=\"#000000\" "
       "style=\"font-family:'A', sans-serif;font-size:1px;\" xml:space=\"preserve\">y</text>"},
  };
  for (auto& c : cases)
    EXPECT_EQ(body_of(c.wmf.svg()), c.want) << c.name;
}

TEST(WmfToSvg, TextOfAnyBytesKeepsThePictureWellFormed) {
  struct Case {
    const char* name;
    Wmf wmf;
    std::vector<std::string> want;  // the text elements' characters
    std::string family;             // of the first
  };
  // The string literals are split because a hex escape takes in every hex digit after it: "\x01"
  // directly followed by b would be read as one longer escape. Control characters disappear from
  // texts and face names, the symbol face's bytes become Greek letters, and the markup characters
  // in a face name are escaped.
  Case cases[] = {
      {"controls between letters", Wmf().window(0, 0, 100, 100).font(-20, "Arial").rec(0x012D, {0}).textout(10, 20, "A\xFF\xFE" "B\x01" "C\x81" "D"),
       {"A\xC3\xBF\xC3\xBE" "BCD"}, "'Arial', sans-serif"},
      {"a face of symbols", Wmf().window(0, 0, 100, 100).font(-20, "Symbol").rec(0x012D, {0}).textout(10, 20, "a\x01" "b"),
       {"\xCE\xB1\xCE\xB2"}, "sans-serif"},
      {"a face name of specials and controls",
       Wmf().window(0, 0, 100, 100).font(-20, "A\"&<>\x01\x85\\B").rec(0x012D, {0}).textout(10, 20, "x"), {"x"},
       "'A&quot;&amp;&lt;&gt;B', sans-serif"},
  };
  for (auto& c : cases) {
    // The rectangle after the text shows that the reader carries on drawing after unusual bytes.
    const auto svg = c.wmf.rect(10, 10, 20, 20).svg();
    ASSERT_TRUE(svg) << c.name;
    EXPECT_EQ(tavix_test::xml_fault(*svg), "") << c.name << ": " << *svg;
    std::vector<std::string> texts;
    for (size_t at = svg->find("<text "); at != std::string::npos; at = svg->find("<text ", at + 1)) {
      // Taking the first '>' after the tag's start as its end works only while attribute values
      // hold no bare '>', which is why the face name has to come out with &gt;.
      const size_t open = svg->find('>', at) + 1;
      texts.push_back(svg->substr(open, svg->find("</text>", open) - open));
    }
    EXPECT_EQ(texts, c.want) << c.name;
    EXPECT_NE(svg->find("font-family:" + c.family + ";"), std::string::npos) << c.name << ": " << *svg;
    EXPECT_NE(svg->find("<rect x=\"10\" y=\"10\""), std::string::npos) << c.name;
  }
}

// Text bytes are read in the character set the font names, as GDI reads
// them: windows-1252's quotes and dashes are no controls.
TEST(WmfToSvg, TextInTheFontsCharacterSet) {
  struct Case {
    const char* name;
    uint8_t charset;
    std::string bytes, want;
  };
  // The same byte must change meaning with the character set: 0xE8 is a Cyrillic letter under 204
  // and a c with caron under 238. Sets 0 and 1 are both read as windows-1252 here, where 0x80 to
  // 0x9F hold quotes, dashes and the euro sign.
  const Case cases[] = {
      {"ANSI", 0, "It\x92s \x93so\x94 \x96 5\x80\x85", "It\u2019s \u201Cso\u201D \u2013 5\u20AC\u2026"},
      {"default", 1, "\x91" "a\x92 \xE9t\xE9", "\u2018a\u2019 \u00E9t\u00E9"},
      {"Russian", 204, "\xCF\xF0\xE8\xE2\xE5\xF2", "\u041F\u0440\u0438\u0432\u0435\u0442"},
      {"Central European", 238, "\x9A\xE8", "\u0161\u010D"},
      {"an ellipsis alone", 0, "\x85", "\u2026"},
  };
  for (const Case& c : cases) {
    const auto svg = Wmf().window(0, 0, 100, 100).font(-20, "Arial", 400, false, false, 0, c.charset)
                         .rec(0x012D, {0}).textout(10, 20, c.bytes).svg();
    ASSERT_TRUE(svg) << c.name;
    EXPECT_NE(svg->find(">" + c.want + "</text>"), std::string::npos) << c.name << ": " << *svg;
  }
}

TEST(WmfToSvg, ExtTextOut) {
  // Builds the record from y, x, count, options and string. The claimed count is separate from the
  // real length, so that a test can announce more characters than it supplies.
  auto ext = [](int options, const std::string& s, int claimed) {
    std::vector<uint8_t> p;
    for (int v : {20, 10, claimed, options}) put16(p, uint16_t(v));
    // Either of these two option bits means that a rectangle of four words stands between the
    // options and the string. A reader that missed it would take the zero bytes for text.
    if (options & 6)
      for (int i = 0; i < 4; ++i) put16(p, 0);
    p.insert(p.end(), s.begin(), s.end());
    return body_of(Wmf().window(0, 0, 100, 100).raw(0x0A32, p).svg());
  };
  const std::string want =
      "<text x=\"10\" y=\"29.6\" text-anchor=\"start\" fill=\"#000000\" "
      "style=\"font-family:sans-serif;font-size:12px;\" xml:space=\"preserve\">hi</text>";
  EXPECT_EQ(ext(0, "hi", 2), want);
  EXPECT_EQ(ext(4, "hi", 2), want);  // after the clipping rectangle
  EXPECT_EQ(ext(2, "hi", 2), want);
  EXPECT_EQ(ext(0, "hi", 9), "(nothing)");   // the string runs past the record
  EXPECT_EQ(ext(0, "hi", -1), "(nothing)");

  // META_TEXTOUT whose coordinates lie past the record draws nothing.
  std::vector<uint8_t> p;
  put16(p, 2);
  p.push_back('h');
  p.push_back('i');
  // This word is y; the x that should follow is absent.
  put16(p, 5);
  EXPECT_FALSE(Wmf().window(0, 0, 100, 100).raw(0x0521, p).svg());
}

// An equation as MathType writes it: TA_UPDATECP with TA_BASELINE, each
// piece placed by META_MOVETO and drawn by META_EXTTEXTOUT at (0, 0), its
// letters spaced by the record's values, wide gaps between the words of one
// string. Each text stands where its move put it, each word at its spacing;
// without spacing values a text moves the position on by half its size a
// character.
TEST(WmfToSvg, TextAtTheCurrentPosition) {
  // The point is left at 0,0, because with the update flag the text goes to the current position
  // instead. The padding byte keeps the spacing values on a word boundary, and an empty dx leaves
  // them out altogether.
  auto ext = [](const std::string& s, const std::vector<int>& dx) {
    std::vector<uint8_t> p;
    for (int v : {0, 0, int(s.size()), 0}) put16(p, uint16_t(v));
    p.insert(p.end(), s.begin(), s.end());
    if (s.size() % 2) p.push_back(0);
    for (int v : dx) put16(p, uint16_t(v));
    return p;
  };
  // An advance above the font's size splits a text. For "Vehiclekms" from x = 154 the seven
  // advances up to k add up to 1476, so k stands at 1630. The first piece is 1141 long: 978 for
  // six advances plus their mean, 163, in place of the 498 that contains the gap. All ten advances
  // total 2688, so the next text starts at 2842; having no spacing, it moves on by half of 384, to
  // 3034.
  auto body = body_of(Wmf()
                          .window(0, 0, 5120, 832)
                          .font(-384, "Times New Roman", 400, true)
                          .rec(0x012D, {0})
                          .rec(0x012E, {1 | 24})
                          .rec(0x0214, {593, 2656})
                          .raw(0x0A32, ext("(", {0}))
                          .rec(0x0214, {512, 52})
                          .raw(0x0A32, ext("(_)", {1314, 870, 768}))
                          .rec(0x0214, {512, 154})
                          .raw(0x0A32, ext("Vehiclekms", {234, 168, 192, 108, 168, 108, 498, 168, 276, 768}))
                          .raw(0x0A32, ext("x", {}))
                          .textout(0, 0, "y")
                          .rec(0x012E, {1 | 24 | 2})
                          .rec(0x0214, {700, 4000})
                          .textout(9, 9, "ab")
                          .textout(9, 9, "c")
                          .svg());
  // With right alignment the position moves left instead: two characters at 192 each take it from
  // 4000 to 3616. The 9,9 in those records appears nowhere, because the update flag overrides it.
  for (const char* want :
       {"<text x=\"2656\" y=\"593\"",
        "<tspan x=\"52\">(</tspan><tspan x=\"1366\">_</tspan><tspan x=\"2236\">)</tspan></text>",
        "<tspan x=\"154\" textLength=\"1141\" lengthAdjust=\"spacingAndGlyphs\">Vehicle</tspan>"
        "<tspan x=\"1630\" textLength=\"666\" lengthAdjust=\"spacingAndGlyphs\">kms</tspan></text>",
        "<text x=\"2842\" y=\"512\"", "<text x=\"3034\" y=\"512\"", "<text x=\"4000\" y=\"700\" text-anchor=\"end\"",
        "<text x=\"3616\" y=\"700\" text-anchor=\"end\""})
    EXPECT_NE(body.find(want), std::string::npos) << want << " in " << body;
  // Without the update flag the pieces are placed from the record's own
  // point; spacing within the font's size leaves one piece, as before.
  auto placed = [&](const std::vector<int>& dx, int align = 0) {
    return body_of(Wmf().window(0, 0, 100, 100).rec(0x012E, {align}).raw(0x0A32, [&] {
      auto p = ext("abc", dx);
      // Only the low bytes are set, which is enough for values below 256 because the builder wrote
      // zeros.
      p[0] = 20, p[2] = 5;  // y, x
      return p;
    }()).svg());
  };
  // The default font size is 12, so the advance of 30 splits after the first letter and the second
  // piece begins at 5 + 30 = 35. Advances of 10 stay within the size and leave the text whole,
  // with no tspan.
  EXPECT_NE(placed({30, 10, 10}).find("<text x=\"5\" y=\"29.6\" text-anchor=\"start\" fill=\"#000000\" "
                                      "style=\"font-family:sans-serif;font-size:12px;\" xml:space=\"preserve\">"
                                      "<tspan x=\"5\">a</tspan><tspan x=\"35\" textLength=\"20\" "
                                      "lengthAdjust=\"spacingAndGlyphs\">bc</tspan></text>"),
            std::string::npos)
      << placed({30, 10, 10});
  EXPECT_NE(placed({10, 10, 10}).find("<text x=\"5\" y=\"29.6\" text-anchor=\"start\" fill=\"#000000\" "
                                      "style=\"font-family:sans-serif;font-size:12px;\" xml:space=\"preserve\">abc</text>"),
            std::string::npos)
      << placed({10, 10, 10});
  // Right and centre alignment take the pieces' whole width from the point.
  EXPECT_NE(placed({30, 10, 10}, 2).find("text-anchor=\"start\""), std::string::npos);
  // The advances total 50. Right alignment starts at 5 - 50 = -45, centring at 5 - 25 = -20, and
  // the second piece follows 30 later in both. The anchor has to be "start" then, or the alignment
  // would be applied twice.
  EXPECT_NE(placed({30, 10, 10}, 2).find("<tspan x=\"-45\">a</tspan><tspan x=\"-15\" textLength"),
            std::string::npos) << placed({30, 10, 10}, 2);
  EXPECT_NE(placed({30, 10, 10}, 6).find("<tspan x=\"-20\">a</tspan><tspan x=\"10\" textLength"),
            std::string::npos) << placed({30, 10, 10}, 6);
}

// A chart's title whose wide letter (a bold W of 25 units in a font of 24)
// sets the text's second piece apart: each piece of two characters or more
// is fitted to the room its spacing gives it, so that a face wider than the
// file's cannot run the first piece into the second.
TEST(WmfToSvg, PiecesOfOneTextKeepToTheirSpacing) {
  const std::string title = "UrbAir Mumbai (WB 1995)";
  std::vector<uint8_t> p;
  for (int v : {10, 89, int(title.size()), 0}) put16(p, uint16_t(v));
  p.insert(p.end(), title.begin(), title.end());
  // The title has 23 characters, so one padding byte is needed before the spacing values.
  p.push_back(0);
  for (int v : {18, 10, 15, 16, 7, 10, 7, 21, 15, 23, 15, 14, 7, 7, 11, 25, 16, 7, 15, 15, 15, 15, 11})
    put16(p, uint16_t(v));
  // The second piece's length is the sum of its own seven advances: 16 + 7 + 15 + 15 + 15 + 15 +
  // 11 = 94.
  const std::string body =
      body_of(Wmf().window(0, -15, 483, 430).font(-24, "Tahoma", 700).rec(0x012D, {0}).raw(0x0A32, p).svg());
  // The W's own advance counts: 196 + 25, up to where the second piece starts.
  EXPECT_NE(body.find("<tspan x=\"89\" textLength=\"221\" lengthAdjust=\"spacingAndGlyphs\">UrbAir Mumbai "
                      "(W</tspan><tspan x=\"310\" textLength=\"94\" lengthAdjust=\"spacingAndGlyphs\">B 1995)"
                      "</tspan></text>"),
            std::string::npos)
      << body;
}

// One text of thousands of characters: every text node of the picture holds
// at most 128 of them (WebKit's work on a node grows with the square of its
// length), with a bounded number of elements a character, and the text and
// its place stay as they were.
TEST(WmfToSvg, LongTextsGoInShortRuns) {
  auto ext = [](const std::string& s, const std::vector<int>& dx) {
    std::vector<uint8_t> p;
    for (int v : {20, 10, int(s.size()), 0}) put16(p, uint16_t(v));
    p.insert(p.end(), s.begin(), s.end());
    if (s.size() % 2) p.push_back(0);
    for (int v : dx) put16(p, uint16_t(v));
    return p;
  };
  std::string letters;
  for (int i = 0; i < 32'000; ++i) letters += char('a' + i % 26);
  const std::string accents(3001, '\xE9');
  std::string accents_utf8;
  for (int i = 0; i < 3001; ++i) accents_utf8 += "\xC3\xA9";
  // Seven is below the default font size of 12, so the even text stays in one piece. The single
  // advance of 500 after the 4,000th character forces a split there.
  std::vector<int> even(8000, 7), apart(8000, 7);
  apart[3999] = 500;  // two pieces of 4,000
  struct Case {
    const char* name;
    Wmf wmf;
    std::string text;
  };
  Case cases[] = {
      {"TEXTOUT of 32,000 letters", Wmf().window(0, 0, 30000, 100).textout(0, 50, letters), letters},
      {"EXTTEXTOUT with even spacing", Wmf().window(0, 0, 30000, 100).raw(0x0A32, ext(letters.substr(0, 8000), even)),
       letters.substr(0, 8000)},
      {"EXTTEXTOUT in two pieces", Wmf().window(0, 0, 30000, 100).raw(0x0A32, ext(letters.substr(0, 8000), apart)),
       letters.substr(0, 8000)},
      {"two-byte characters, centred", Wmf().window(0, 0, 30000, 100).rec(0x012E, {6}).textout(0, 50, accents),
       accents_utf8},
  };
  for (auto& c : cases) {
    const auto svg = c.wmf.svg();
    ASSERT_TRUE(svg) << c.name;
    EXPECT_EQ(tavix_test::xml_fault(*svg), "") << c.name;
    const auto nodes = metafile_test::text_nodes(*svg);
    EXPECT_EQ(nodes.text, c.text) << c.name;
    EXPECT_LE(nodes.longest, 128u) << c.name;
    // The bound grows with the text: 32,000 letters allow 324 elements, while runs of 128 need
    // 250. One element per character would go far past it.
    EXPECT_LE(nodes.elements, 4 + c.text.size() / 100) << c.name;
    EXPECT_EQ(metafile_test::fitted_opening_on_a_tag(*svg), 0u) << c.name;
  }
  // The runs flow on from one another: no run has a place of its own.
  const auto svg = Wmf().window(0, 0, 30000, 100).rec(0x012E, {6}).textout(0, 50, letters).svg();
  // In SVG a tspan with its own x starts a new anchored chunk, so each run would be centred by
  // itself instead of the text as a whole.
  EXPECT_EQ(svg->find("<tspan x"), std::string::npos);
  EXPECT_NE(svg->find("text-anchor=\"middle\""), std::string::npos);
}

// Pies, chords and arcs as charts draw them: the part of the box's ellipse
// from the start ray counterclockwise (on the page) to the end ray; a pie
// closes at the centre, a chord on itself, an arc is a line; equal rays take
// the whole ellipse; a mirroring frame turns the other way in its own
// coordinates, the same way on the page.
TEST(WmfToSvg, PiesChordsAndArcs) {
  // The box is always 0,0 to 100,100, with its centre at 50,50 and radii of 50. The record stores
  // the end ray before the start ray and the box last, so the arguments are written in reverse.
  // The flipped window runs upward and covers the same range of y.
  auto shape = [](uint16_t function, std::pair<int, int> from, std::pair<int, int> to, bool flipped = false) {
    Wmf w;
    if (flipped)
      w.window(0, 100, 100, -100);
    else
      w.window(0, 0, 100, 100);
    return body_of(w.rec(function, {to.second, to.first, from.second, from.first, 100, 100, 0, 0}).svg());
  };
  struct Case {
    const char* name;
    std::string got, want;
  };
  const std::string fill = " fill=\"#ffffff\" fill-rule=\"evenodd\" stroke=\"#000000\" stroke-width=\"1\"/>";
  // The two flags after the rotation in each arc are large-arc and sweep. Right to top is a
  // quarter turn, top to right three quarters, so only the second sets the large flag. Rays give a
  // direction only: 300,50 and 50,-900 cut the ellipse where 100,50 and 50,0 do. The full ellipse
  // takes two halves, because SVG omits an arc that ends where it starts. Mirroring flips the
  // sweep flag.
  Case cases[] = {
      {"pie, right to top", shape(0x081A, {100, 50}, {50, 0}), "<path d=\"M50 50L100 50A50 50 0 0 0 50 0Z\"" + fill},
      {"pie, top to right", shape(0x081A, {50, 0}, {100, 50}), "<path d=\"M50 50L50 0A50 50 0 1 0 100 50Z\"" + fill},
      {"pie, rays past the ellipse", shape(0x081A, {300, 50}, {50, -900}),
       "<path d=\"M50 50L100 50A50 50 0 0 0 50 0Z\"" + fill},
      {"chord", shape(0x0830, {100, 50}, {50, 0}), "<path d=\"M100 50A50 50 0 0 0 50 0Z\"" + fill},
      {"arc", shape(0x0817, {100, 50}, {50, 0}), "<path d=\"M100 50A50 50 0 0 0 50 0\"" + kLine + "/>"},
      {"whole pie", shape(0x081A, {100, 50}, {100, 50}),
       "<path d=\"M100 50A50 50 0 1 0 0 50A50 50 0 1 0 100 50Z\"" + fill},
      {"mirrored frame", shape(0x081A, {100, 50}, {50, 100}, true),
       "<g transform=\"translate(0 100) scale(1 -1)\"><path d=\"M50 50L100 50A50 50 0 0 1 50 100Z\"" + fill +
           "</g>"},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  // An empty box draws nothing.
  EXPECT_EQ(body_of(Wmf().window(0, 0, 100, 100).rec(0x081A, {0, 0, 0, 0, 50, 100, 50, 0}).svg()), "(nothing)");
}

// A picture made of two others, as a chart of two pies is: each part scales
// the viewport to its share of the whole and sets its own window, inside
// saved states; the picture's frame is the window the scaling began in.
TEST(WmfToSvg, AScaledViewportPlacesEachPart) {
  auto part = [](Wmf& w, int window_x) {
    // The scale record holds y divisor, y factor, x divisor and x factor, so 1, 1, 2, 1 halves the
    // width alone. Restoring at the end keeps the scaling from accumulating: a second part would
    // otherwise be halved again.
    w.rec(0x001E).rec(0x0412, {1, 1, 2, 1}).window(window_x, 0, 100, 100).rect(0, 0, 100, 100).rec(0x0127, {-1});
  };
  Wmf w;
  w.window(0, 0, 200, 100).rec(0x0103, {8});
  part(w, 0);
  // Half of the 200-unit viewport shows a window of 100, so the scale is 1. A window starting at
  // -100 moves x = 0 to 100, which places this part in the right half.
  part(w, -100);
  // The restores have brought back the 200 by 100 window, so the rectangle keeps its size and only
  // moves, by y 10 and x 20.
  w.rec(0x0211, {10, 20}).rect(0, 0, 10, 10);  // the origin moves in frame units
  const auto svg = w.svg();
  ASSERT_TRUE(svg);
  EXPECT_NE(svg->find("viewBox=\"0 0 200 100\""), std::string::npos) << *svg;
  EXPECT_EQ(body_of(svg), "<rect x=\"0\" y=\"0\" width=\"100\" height=\"100\"" + kPaint +
                              "/><rect x=\"100\" y=\"0\" width=\"100\" height=\"100\"" + kPaint +
                              "/><rect x=\"20\" y=\"10\" width=\"10\" height=\"10\"" + kPaint + "/>");
  // In MM_TEXT the extent is the device's: scaling it changes nothing, and
  // the frame is the window of the first drawing, as without a viewport.
  Wmf text;
  text.window(0, 0, 200, 100).rec(0x0103, {1});
  part(text, 0);
  EXPECT_NE(text.svg()->find("viewBox=\"0 0 100 100\""), std::string::npos);
  EXPECT_EQ(body_of(text.svg()), "<rect x=\"0\" y=\"0\" width=\"100\" height=\"100\"" + kPaint + "/>");
}

TEST(WmfToSvg, FaceNamesAreCappedAndSavedStatesShareThem) {
  const std::string face(2000, 'F');
  Wmf w;
  w.font(-10, face).rec(0x012D, {0});
  // No restore follows, so the text is drawn beneath a thousand saved states and must still use
  // the font selected before them.
  for (int i = 0; i < 1000; ++i) w.rec(0x001E);
  auto body = body_of(w.window(0, 0, 100, 100).textout(0, 0, "z").svg());
  EXPECT_NE(body.find("font-family:'" + std::string(32, 'F') + "', sans-serif;"),
            std::string::npos)
      << body.substr(0, 200);
  EXPECT_EQ(body.find(std::string(33, 'F')), std::string::npos);
}

// Makes a 2 by 2 bitmap of 40 header bytes and 16 pixel bytes; at 24 bits a row is 6 bytes padded
// to 8. The header_size argument changes only the stated size, so dib(12, 24) claims a core header
// while keeping the same length.
std::vector<uint8_t> dib(uint32_t header_size, uint16_t bits) {
  std::vector<uint8_t> d;
  put32(d, header_size);
  put32(d, 2);
  put32(d, 2);
  put16(d, 1);
  put16(d, bits);
  d.resize(40 + 16, 0x11);
  // The resize fills everything after the first 16 bytes with 0x11. The remaining header fields
  // are set back to zero, which means no compression and no colour table.
  for (size_t i = 16; i < 40; ++i) d[i] = 0;
  return d;
}

TEST(WmfToSvg, Bitmaps) {
  struct Case {
    const char* name;
    uint16_t function;
    std::vector<int> params;  // before the bitmap
    std::string box;
  };
  // The last four parameters are height, width, y and x of the target. A height of -20 from y = 5
  // covers -15 to 5, so the box is turned the right way round with y = -15.
  const Case cases[] = {
      {"DIB bit-blit", 0x0940, {0x0020, 0x00CC, 0, 0, 20, 30, 5, 10},
       "x=\"10\" y=\"5\" width=\"30\" height=\"20\""},
      {"DIB stretch-blit", 0x0B41, {0x0020, 0x00CC, 2, 2, 0, 0, -20, 30, 5, 10},
       "x=\"10\" y=\"-15\" width=\"30\" height=\"20\""},
      {"stretch DIB", 0x0F43, {0x0020, 0x00CC, 0, 2, 2, 0, 0, 20, 30, 5, 10},
       "x=\"10\" y=\"5\" width=\"30\" height=\"20\""},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> p;
    for (int v : c.params) put16(p, uint16_t(v));
    const auto d = dib(40, 24);
    p.insert(p.end(), d.begin(), d.end());
    const std::string body = body_of(Wmf().window(0, 0, 100, 100).raw(c.function, p).svg());
    const std::string prefix =
        "<image " + c.box + " preserveAspectRatio=\"none\" href=\"data:image/bmp;base64,";
    ASSERT_EQ(body.substr(0, prefix.size()), prefix) << c.name;
    // The last 3 characters are the closing quote and the end of the element, which are not
    // base64.
    const auto bmp = unbase64(body.substr(prefix.size(), body.size() - prefix.size() - 3));
    // A bitmap file needs a 14-byte header that the record does not contain. Its pixel offset, at
    // byte 10, is 14 + 40 = 54, and the record's bitmap follows unchanged.
    ASSERT_EQ(bmp.size(), d.size() + 14) << c.name;
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[10], 54) << c.name;
    EXPECT_TRUE(std::equal(d.begin(), d.end(), bmp.begin() + 14)) << c.name;

    // A core header (12 bytes) or a bitmap under 40 bytes is left out.
    std::vector<uint8_t> q;
    for (int v : c.params) put16(q, uint16_t(v));
    const auto core = dib(12, 24);
    q.insert(q.end(), core.begin(), core.end());
    EXPECT_FALSE(Wmf().window(0, 0, 100, 100).raw(c.function, q).svg()) << c.name;
    std::vector<uint8_t> s;
    for (int v : c.params) put16(s, uint16_t(v));
    // 38 bytes is two short of the 40-byte header, so the bitmap has to be refused although its
    // stated size is valid.
    s.insert(s.end(), d.begin(), d.begin() + 38);
    EXPECT_FALSE(Wmf().window(0, 0, 100, 100).raw(c.function, s).svg()) << c.name;
  }
  // The bit-blit form without a bitmap draws only as a pattern blit.
  EXPECT_FALSE(Wmf().window(0, 0, 100, 100).rec(0x0940, {0x49, 0x5A, 0, 0, 0, 5, 5, 1, 1})
                   .svg());
}

TEST(WmfCaps, RecordsBeyondTheCapAreNotRead) {
  Wmf w;
  w.window(0, 0, 10, 10);  // two records
  // With the two window records this makes 499,999, so the first rectangle is record 500,000, the
  // last one read, and the second falls just past the cap. Adding any record before them shifts
  // that boundary.
  for (int i = 0; i < 499'997; ++i) w.rec(0x0106, {1});
  w.rect(1, 1, 2, 2).rect(3, 3, 4, 4);
  const std::string body = body_of(w.svg());
  EXPECT_NE(body.find("x=\"1\""), std::string::npos);
  EXPECT_EQ(body.find("x=\"3\""), std::string::npos);
}

TEST(WmfCaps, ElementsPastTheOutputCapAreDropped) {
  // Big polylines until the 16 MiB mark; later elements are dropped.
  std::vector<std::pair<int, int>> pts;
  // A point takes 13 characters, such as "10000,-10000 ", so a polyline is about 208,000 bytes and
  // the 140 together would be about 29 million. The 16 MiB mark is passed during the 81st. An
  // element already begun is completed, which is why the size may end a little above the mark but
  // well under 17 MiB.
  for (int i = 0; i < 16'000; ++i) pts.push_back({10000 + i, -10000 - i});
  Wmf w;
  w.window(0, 0, 30000, 30000);
  for (int i = 0; i < 140; ++i) w.points(0x0325, pts);
  // Even this small element must be dropped: once the cap is passed nothing more is added.
  w.rect(7, 7, 8, 8);
  auto svg = w.svg();
  ASSERT_TRUE(svg);
  EXPECT_GT(svg->size(), size_t(16) << 20);
  EXPECT_LT(svg->size(), size_t(17) << 20);
  EXPECT_EQ(svg->find("<rect"), std::string::npos);
}

TEST(WmfCaps, DeepSavedStatesAndLargeObjectTablesAnswer) {
  Wmf w;
  for (int i = 0; i < 100'000; ++i) w.rec(0x001E);
  for (int i = 0; i < 60'000; ++i) w.brush(0, 0);
  // Index 59,999 is the last of the 60,000 brushes and exceeds the signed 16-bit range, so its
  // parameter has the top bit set. The test asks only that such a file still gives a picture.
  w.rec(0x0127, {-32768}).rec(0x012D, {59'999}).window(0, 0, 10, 10).rect(1, 1, 2, 2);
  EXPECT_TRUE(w.svg());
}

}  // namespace
