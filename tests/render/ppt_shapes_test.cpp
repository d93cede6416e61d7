/*
 * Builds binary drawing records from small byte helpers, parses them and compares the shapes,
 * properties, colours and text with values worked out by hand. Shape trees go through drawing()
 * and parse_drawing() to a list of raw shapes, and one test takes these on through convert().
 * Record lists, drawing defaults, property merging, colours, gradients and strings are tested by
 * direct calls. Parsed shapes hold views into the stream they came from, so a test that reads such
 * bytes must keep the stream in a named variable. Cases sit in local tables whose text names the
 * row that fails.
 */
#include "render/ppt/ppt_shapes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/formats/ppt_builder.hpp"

namespace {

using namespace ppt_test;
using tavix_render::Gradient;
using tavix_render::Rgb;
using tavix_render::ppt_shapes::Anchor;
using tavix_render::ppt_shapes::Drawing;
using tavix_render::ppt_shapes::Props;
using tavix_render::ppt_shapes::Raw;
using View = tavix_render::ppt_shapes::Bytes;
using tavix_render::ppt_shapes::drawing_defaults;
using tavix_render::ppt_shapes::gradient_of;
using tavix_render::ppt_shapes::merged_props;
using tavix_render::ppt_shapes::parse_drawing;
using tavix_render::ppt_shapes::recs;
using tavix_render::ppt_shapes::resolve_color_at;
using tavix_render::ppt_shapes::utf16_text;
using Bytes = ppt_test::Bytes;

// The eight colours all differ, entries 5 and 6 by a single step of blue, so a lookup that lands
// one index off shows in the result. An index past the end is expected to give the last entry,
// 128, 0, 128.
const std::array<Rgb, 8> kScheme = {Rgb{255, 255, 255}, Rgb{0, 0, 0},   Rgb{128, 128, 128}, Rgb{1, 2, 3},
                                    Rgb{0, 128, 128},   Rgb{0, 0, 255}, Rgb{0, 0, 254},     Rgb{128, 0, 128}};

// The drawing of a PPDrawing record: its body.
Drawing drawn(const Bytes& record) { return parse_drawing(record, 8, record.size()); }
// The stream is a temporary that is gone when this returns, so views in the returned shapes must
// not be read. Use it for anchors, flags, types and plain property values; a test of text or
// complex data keeps its own stream and calls drawn().
std::vector<Raw> shapes_of(const Bytes& tree) { return drawn(drawing(tree)).shapes; }

// The top group with its own shape, then the given children.
Bytes top(std::initializer_list<Bytes> kids) {
  // The group's own shape describes the group and is not listed among the parsed shapes, which is
  // why a tree made here with one child is expected to give a list of one.
  std::vector<Bytes> all = {sp({fspgr(0, 0, 0, 0), fsp(0, 0x5)})};
  all.insert(all.end(), kids);
  return spgr(all);
}
// A group with a coordinate box and its anchor (master units), then kids.
Bytes group(Bytes box, Bytes anchor, std::initializer_list<Bytes> kids) {
  // The box gives the coordinates the children are written in, the anchor the place of that box in
  // the parent's coordinates. A child is mapped from the first to the second.
  std::vector<Bytes> all = {sp({box, fsp(0, 0x201), anchor})};
  all.insert(all.end(), kids);
  return spgr(all);
}

// Expected position and size in points. Anchors are written as left, top, right and bottom in
// master units, eight to a point, so 80, 160, 880, 560 becomes x 10, y 20, width 100 and height
// 50.
struct Box {
  float x, y, w, h;
};
// A failed ASSERT leaves just this helper, so a missing anchor is reported without being
// dereferenced and the caller's loop goes on with its next case.
void expect_box(const std::optional<Anchor>& a, Box b, const std::string& what) {
  ASSERT_TRUE(a) << what;
  EXPECT_FLOAT_EQ(a->x, b.x) << what;
  EXPECT_FLOAT_EQ(a->y, b.y) << what;
  EXPECT_FLOAT_EQ(a->width, b.w) << what;
  EXPECT_FLOAT_EQ(a->height, b.h) << what;
}

TEST(PptShapes, RecordListCutsAtTheRange) {
  // The first record takes 8 header bytes and 3 body bytes, so the second header starts at 11 and
  // its body at 19. That record claims 1000 bytes but the stream ends at 24, so its end is cut
  // there and the three trailing nines count as its body, not as a third record.
  Bytes s = cat({atom(0x10, {1, 2, 3}), rec(0, 0x11, {4, 5}, 1000), Bytes{9, 9, 9}});
  auto list = recs(s, 0, s.size());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].start, 8u);
  EXPECT_EQ(list[0].end, 11u);
  EXPECT_EQ(list[1].type, 0x11);
  EXPECT_EQ(list[1].end, s.size());  // the length runs past the range
  EXPECT_EQ(recs(s, 0, 10000).size(), 2u);
  // Seven bytes cannot hold a record header, and in the next check the range starts after its end;
  // both give an empty list. In the check before, an end far past the stream is cut to the
  // stream's size.
  EXPECT_TRUE(recs(s, 0, 7).empty());
  EXPECT_TRUE(recs(s, 20, 5).empty());
}

TEST(PptShapes, AnchorsAndGroupTransforms) {
  // Group box (0,0)-(1000,500) placed as 100 x 50 pt at (10, 20): 800 x 400
  // master units at (80, 160).
  Bytes g = group(fspgr(0, 0, 1000, 500), child_anchor(80, 160, 880, 560),
                  {sp({fsp(1), child_anchor(500, 250, 1000, 500)})});
  // The nested case traced: the group scales by 800 / 1000 = 0.8, so the child's left 500 becomes
  // 80 + 400 = 480 units or 60 points, and its top 250 becomes 160 + 200 = 360 units or 45 points.
  // Its size of 500 x 250 becomes 400 x 200 units, 50 x 25 points. Where a group box is empty or
  // too short there is no scale to compute, and the child at 8, 8 stays at 1, 1 point.
  struct Case {
    const char* what;
    Bytes tree;
    std::optional<Box> box;
  } cases[] = {
      {"an 8-byte client anchor in master units", top({sp({fsp(1), anchor8(80, 160, 880, 560)})}),
       Box{10, 20, 100, 50}},
      {"a 16-byte client anchor", top({sp({fsp(1), anchor16(-80, 0, 80, 8)})}), Box{-10, 0, 20, 1}},
      {"a 12-byte client anchor is ignored", top({sp({fsp(1), atom(0xF010, Bytes(12, 1))})}), std::nullopt},
      {"a child anchor of 8 bytes is ignored", top({sp({fsp(1), atom(0xF00F, Bytes(8, 1))})}), std::nullopt},
      {"a later anchor replaces an earlier one",
       top({sp({fsp(1), anchor8(0, 0, 8, 8), anchor8(8, 8, 16, 24)})}), Box{1, 1, 1, 2}},
      {"a nested group maps its children", top({g}), Box{60, 45, 50, 25}},
      {"the top group's box never changes the transform",
       spgr({sp({fspgr(0, 0, 10, 10), fsp(0), anchor8(0, 0, 8000, 8000)}), sp({fsp(1), child_anchor(8, 8, 16, 16)})}),
       Box{1, 1, 1, 1}},
      {"an empty group box keeps the parent's transform",
       top({group(fspgr(5, 0, 5, 10), child_anchor(80, 160, 880, 560), {sp({fsp(1), child_anchor(8, 8, 16, 16)})})}),
       Box{1, 1, 1, 1}},
      {"a group box of fewer than 16 bytes keeps the transform",
       top({group(rec(1, 0xF009, u32s({0, 0, 1000})), child_anchor(80, 160, 880, 560),
                  {sp({fsp(1), child_anchor(8, 8, 16, 16)})})}),
       Box{1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    // A shape whose anchor is ignored is still listed, so one shape is expected in each case and
    // an absent box means an absent anchor, not an absent shape.
    auto shapes = shapes_of(c.tree);
    ASSERT_EQ(shapes.size(), 1u) << c.what;
    if (c.box) expect_box(shapes[0].anchor, *c.box, c.what);
    else EXPECT_FALSE(shapes[0].anchor) << c.what;
  }
}

// A group turned by its own property table carries what it holds round its
// centre, nested turns composed; a group turned a quarter is anchored by the
// box it covers turned.
TEST(PptShapes, GroupTurnsCarryTheirShapes) {
  // Property 0x0004 holds the angle in 16.16 fixed point, hence the shift: 90 degrees is stored as
  // 0x005A0000. The table belongs to the group's own shape, so the turn applies to the kids.
  auto turned = [](Bytes box, Bytes anchor, uint32_t degrees, std::initializer_list<Bytes> kids) {
    std::vector<Bytes> all = {sp({box, fsp(0, 0x201), opt({{0x0004, degrees << 16}}), anchor})};
    all.insert(all.end(), kids);
    return spgr(all);
  };
  auto filled = [](Bytes anchor) { return sp({fsp(1), opt({{0x0181, 0xFF}}), anchor}); };
  // Centres are in points. In the quarter turn the group's centre is 50, 25 and the child's is 25,
  // 25, that is 25 to the left; turned clockwise this points up, giving 50, 0. In the nested case
  // the inner turn moves the child's centre from 100, 100 to 300, 100 units about 200, 200, and
  // the outer one moves it to 500, 100 about 400, 200, which is 62.5, 12.5 points.
  struct Case {
    const char* what;
    Bytes tree;
    float rotation, cx, cy, w, h;
  } cases[] = {
      // 100 x 50 pt at (0, 0), anchored by the 50 x 100 box it covers.
      {"a quarter turn", top({turned(fspgr(0, 0, 800, 400), child_anchor(200, -200, 600, 600), 90,
                                     {filled(child_anchor(0, 0, 400, 400))})}),
       90, 50, 0, 50, 50},
      {"a turn inside a turn",
       top({turned(fspgr(0, 0, 800, 400), child_anchor(200, -200, 600, 600), 90,
                   {turned(fspgr(0, 0, 400, 400), child_anchor(0, 0, 400, 400), 90,
                           {filled(child_anchor(0, 0, 200, 200))})})}),
       180, 62.5f, 12.5f, 25, 25},
      {"30 degrees", top({turned(fspgr(0, 0, 800, 400), child_anchor(0, 0, 800, 400), 30,
                                 {filled(child_anchor(0, 0, 400, 400))})}),
       30, 50 - 25 * 0.8660254f, 25 - 12.5f, 50, 50},
  };
  tavix_render::ppt_shapes::SlideCtx ctx;
  ctx.scheme = kScheme;
  for (const auto& c : cases) {
    auto shapes = shapes_of(c.tree);
    ASSERT_EQ(shapes.size(), 1u) << c.what;
    auto s = tavix_render::ppt_shapes::convert(shapes[0], ctx, false);
    ASSERT_TRUE(s) << c.what;
    // The angles of nested groups add up, so two quarter turns give 180. Position is compared by
    // the centre because a turn about the centre leaves it in place, and with a tolerance because
    // sines and cosines round.
    EXPECT_NEAR(s->rotation, c.rotation, 0.01) << c.what;
    EXPECT_NEAR(s->x + s->width / 2, c.cx, 0.01) << c.what;
    EXPECT_NEAR(s->y + s->height / 2, c.cy, 0.01) << c.what;
    EXPECT_NEAR(s->width, c.w, 0.01) << c.what;
    EXPECT_NEAR(s->height, c.h, 0.01) << c.what;
  }
}

TEST(PptShapes, PaintOrderBackgroundAndGroupDepth) {
  // The shape types serve as labels: 1 to 4 in the order the tree is written. The inner group is
  // flattened in place, so its shapes 2 and 3 come between their neighbours.
  Bytes tree = top({sp({fsp(1)}), spgr({sp({fsp(2)}), sp({fsp(3)})}), sp({fsp(4, 0x48)})});
  // Shapes with flag 0x400 are passed apart from the tree and land in the drawing's background,
  // not in the shape list. Their differing fill values tell which one was kept.
  Bytes bg1 = sp({fsp(1, 0x400), opt({{0x0181, 1}})}), bg2 = sp({fsp(1, 0x400), opt({{0x0181, 2}})});
  Drawing d = drawn(drawing(tree, cat({bg1, bg2})));
  std::vector<uint16_t> types;
  for (const auto& r : d.shapes) types.push_back(r.shape_type);
  ASSERT_EQ(types, (std::vector<uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(d.shapes[3].flags, 0x48u);
  ASSERT_TRUE(d.background);
  EXPECT_EQ(d.background->props.at(0x0181), 2u);  // the last one wins

  // Groups nested 33 deep below the top one: depth 32 is walked, 33 is not.
  auto nested = [](int levels) {
    Bytes inner = spgr({sp({fsp(7)})});
    // Each wrapper puts one shape of type 1 ahead of the deeper group, so the number of shapes
    // shows how many levels were walked. The single shape of type 7 sits at the very bottom.
    for (int i = 0; i < levels; ++i) inner = spgr({sp({fsp(1)}), inner});
    return inner;
  };
  // 32 wrappers give 32 shapes of type 1 and the innermost 7, which makes 33. With 33 wrappers the
  // count is also 33, now without the 7, so the count alone cannot tell the two apart; the cut
  // flag and the type of the last shape do.
  EXPECT_EQ(shapes_of(nested(32)).size(), 33u);
  EXPECT_FALSE(drawn(drawing(nested(32))).cut);
  EXPECT_EQ(shapes_of(nested(33)).size(), 33u);  // the deepest shape is dropped, and the drawing says so
  EXPECT_TRUE(drawn(drawing(nested(33))).cut);
  EXPECT_EQ(shapes_of(nested(33)).back().shape_type, 1);
  // Very deep nesting costs neither stack nor time.
  EXPECT_EQ(shapes_of(nested(2000)).size(), 33u);
}

TEST(PptShapes, PropertyTables) {
  Bytes data = {'a', 0, 'b', 0};
  struct Case {
    const char* what;
    Bytes records;
    Props props;
    // Expected variable-length data by property id. For such a property the plain value in props
    // is its length in bytes, 4 for the two code units of data. Ids are stored without their flag
    // bits, so 0x4104 is found under 0x0104.
    std::map<uint16_t, Bytes> complex;
  } cases[] = {
      {"two tables setting one id: the first wins", cat({opt({{0x0181, 0xFF}}), opt({{0x0181, 0xEE}}, 0xF122)}),
       {{0x0181, 0xFF}}, {}},
      {"an id repeated in one table", opt({{0x0181, 1}, {0x0181, 2}, {0x0180, 4}}), {{0x0180, 4}, {0x0181, 1}}, {}},
      {"complex data follow the entries in order",
       opt({complex_prop(0x00C0, data), {0x0004, 7}, complex_prop(0x00C5, {'F', 0})}),
       {{0x00C0, 4}, {0x0004, 7}, {0x00C5, 2}},
       {{0x00C0, data}, {0x00C5, {'F', 0}}}},
      {"complex data past the body: the value stays, the data go, the next starts after it",
       [&] {
         // The first entry claims 100 bytes and brings none. The second entry's data are looked
         // for after those 100 bytes, past the body, so its two bytes are not found and must not
         // be credited to the first entry either.
         Bytes t = opt({{0x00C0, 100, {}, true}, complex_prop(0x00C5, {'x', 0})});
         return t;
       }(),
       {{0x00C0, 100}, {0x00C5, 2}}, {}},
      {"the blip flag is no complex flag", opt({{0x4104, 3}}), {{0x0104, 3}}, {}},
      {"a count beyond the body keeps the entries that fit",
       [] {
         Bytes t = opt({{0x0181, 5}, {0x0180, 1}});
         // The record's count sits in the upper twelve bits of the first word, above the version
         // 3. The count, the length and the final resize belong together: an entry takes 6 bytes,
         // so 9 bytes hold one and a half, and the record then ends at 8 + 9 = 17.
         put16(t, 0, static_cast<uint16_t>(3 | (50 << 4)));
         put32(t, 4, 9);  // one whole entry and half of the next
         t.resize(17);
         return t;
       }(),
       {{0x0181, 5}}, {}},
  };
  for (const auto& c : cases) {
    const Bytes stream = drawing(top({sp(std::initializer_list<Bytes>{fsp(1), c.records})}));
    auto shapes = drawn(stream).shapes;  // views into the stream
    ASSERT_EQ(shapes.size(), 1u) << c.what;
    EXPECT_EQ(shapes[0].props, c.props) << c.what;
    std::map<uint16_t, Bytes> got;
    // The views are copied into owned bytes so that the comparison is by content.
    for (const auto& [id, b] : shapes[0].complex) got[id] = Bytes(b.begin(), b.end());
    EXPECT_EQ(got, c.complex) << c.what;
  }
}

TEST(PptShapes, ClientTextAndPlaceholders) {
  Bytes style = {1, 2, 3}, ruler = {4, 5};
  // The unpaired surrogate must survive as a plain code unit, since conversion to text comes
  // later. Two link atoms hold a start and an end of four bytes each; the third has just 3 bytes
  // and adds no link.
  Bytes box = container(0xF00D, {text_header(0), chars(u"Hi\xD800"), atom(0x0FA1, style), atom(0x0FDF, u32s({0, 2})),
                                 atom(0x0FDF, u32s({1, 2})), atom(0x0FDF, {1, 2, 3})});
  const Bytes stream = drawing(top({sp({fsp(202), box, placeholder(13)}),
                               sp({fsp(1), container(0xF00D, {atom(0x0F9E, u32s({3})), atom(0x0FA6, ruler),
                                                              atom(0x0FDF, u32s({5, 9})), atom(0x0FA1, style)})}),
                               sp({fsp(1), container(0xF00D, {atom(0x0F9E, u32s({3})), atom(0x0F9E, {1}), bytes8("\xE9")}),
                                   container(0xF011, {atom(0x0BC3, {0, 0, 0, 0, 2}), atom(0x0BC3, {0, 0, 0, 0})})})}));
  auto shapes = drawn(stream).shapes;
  ASSERT_EQ(shapes.size(), 3u);
  ASSERT_TRUE(shapes[0].text);
  EXPECT_EQ(shapes[0].text->text, (std::vector<uint16_t>{'H', 'i', 0xD800}));  // code units as stored
  EXPECT_EQ(shapes[0].text->kind, 0u);
  ASSERT_TRUE(shapes[0].text->style);
  EXPECT_EQ(Bytes(shapes[0].text->style->begin(), shapes[0].text->style->end()), style);
  EXPECT_EQ(shapes[0].text->links, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}, {1, 2}}));
  EXPECT_EQ(shapes[0].placeholder, 13);

  // A reference and a ruler without a text atom: no text, the style dropped.
  EXPECT_FALSE(shapes[1].text);
  EXPECT_EQ(shapes[1].outline, 3u);
  ASSERT_TRUE(shapes[1].ruler);
  EXPECT_EQ(Bytes(shapes[1].ruler->begin(), shapes[1].ruler->end()), ruler);
  // Links found without a text atom are kept on the shape itself, beside the outline reference and
  // the ruler, not in a text.
  EXPECT_EQ(shapes[1].links, (std::vector<std::pair<uint32_t, uint32_t>>{{5, 9}}));
  EXPECT_FALSE(shapes[1].placeholder);

  // A short reference clears it; a short placeholder atom clears it; bytes widen.
  EXPECT_FALSE(shapes[2].outline);
  EXPECT_FALSE(shapes[2].placeholder);
  ASSERT_TRUE(shapes[2].text);
  EXPECT_EQ(shapes[2].text->text, (std::vector<uint16_t>{0xE9}));
  // This box has no text header, so the kind is the default 4. The byte 0xE9 has become the code
  // unit 0x00E9.
  EXPECT_EQ(shapes[2].text->kind, 4u);
}

TEST(PptShapes, DrawingDefaults) {
  // Values are gathered over both 0xF000 containers and the tables in them, and other records are
  // passed over. The first value met for an id stays: 0x0181 keeps 0x08000004 although a later
  // table says 9. The complex property contributes its length, 2.
  Bytes s = cat({container(0x040B, {}),
                 container(0xF000, {atom(0xF006, Bytes(16, 0)), opt({{0x0181, 0x08000004}, complex_prop(0x0197, {1, 2})}),
                                    opt({{0x0181, 9}, {0x01BF, 0x00100010}})}),
                 container(0xF000, {opt({{0x01FF, 0x00080008}})})});
  EXPECT_EQ(drawing_defaults(s, 0, s.size()),
            (Props{{0x0181, 0x08000004}, {0x0197, 2}, {0x01BF, 0x00100010}, {0x01FF, 0x00080008}}));
}

TEST(PptShapes, MergedProps) {
  // In a boolean set the high 16 bits say which of the low 16 bits are given. An own low bit
  // counts where its use bit is set, and the default's bit stays otherwise: 0x00100010 merged with
  // 0x00080008 gives 0x00180018. An own value of 0 names no bit and so changes nothing. Other
  // properties are replaced whole.
  struct Case {
    const char* what;
    std::optional<Props> defaults;
    Props own, merged;
  } cases[] = {
      {"no defaults", std::nullopt, {{0x0181, 5}}, {{0x0181, 5}}},
      {"own values replace defaults", Props{{0x0181, 1}, {0x0180, 4}}, {{0x0181, 2}}, {{0x0180, 4}, {0x0181, 2}}},
      {"line on by default, own use bit with the line off", Props{{0x01FF, 0x00080008}}, {{0x01FF, 0x00080000}},
       {{0x01FF, 0x00080000}}},
      {"a low bit without its use bit keeps the default's", Props{{0x01BF, 0x00100010}}, {{0x01BF, 0x00000000}},
       {{0x01BF, 0x00100010}}},
      {"use bits are the union", Props{{0x01BF, 0x00100010}}, {{0x01BF, 0x00080008}}, {{0x01BF, 0x00180018}}},
      {"0x00FF is no boolean set", Props{{0x00FF, 0x00010001}}, {{0x00FF, 0x00020000}}, {{0x00FF, 0x00020000}}},
      {"a boolean set missing from the defaults", Props{}, {{0x033F, 0x00010000}}, {{0x033F, 0x00010000}}},
  };
  for (const auto& c : cases) EXPECT_EQ(merged_props(c.defaults, c.own), c.merged) << c.what;
}

TEST(PptShapes, ColourReferences) {
  // The fill colour is red, the fill back colour white, the line colour scheme entry 3, and the
  // line back colour a reference to the fill colour. System indexes 0xF0, 0xF4, 0xF1 and 0xF5 lead
  // to these in turn.
  const Props props = {{0x0181, 0x000000FF}, {0x0183, 0x00FFFFFF}, {0x01C0, 0x08000003}, {0x01C2, 0x100000F0}};
  // The low byte of a plain colour is red. In a system reference the low byte is the index, the
  // next the modification and the third its parameter p, which moves a channel p parts of 255
  // towards black or white: 255 darkened by 0x80 is 127, and 0 lightened by 0x80 is 128. The
  // scheme bit is looked at before the system bit and needs no further step, so it works at depth
  // 3 too.
  struct Case {
    const char* what;
    uint32_t ref;
    uint32_t depth;
    std::optional<Rgb> rgb;
  } cases[] = {
      {"plain red, green, blue", 0x00332211, 0, Rgb{0x11, 0x22, 0x33}},
      {"scheme index", 0x08000003, 0, Rgb{1, 2, 3}},
      {"scheme index past the scheme is its last entry", 0x080000FF, 0, Rgb{128, 0, 128}},
      {"system fill colour", 0x100000F0, 0, Rgb{255, 0, 0}},
      {"system line colour through the scheme", 0x100000F1, 0, Rgb{1, 2, 3}},
      {"darken white with parameter 0", 0x100001F4, 0, Rgb{255, 255, 255}},
      {"darken white with parameter 0x80", 0x108001F4, 0, Rgb{127, 127, 127}},
      {"lighten red fully", 0x10FF02F0, 0, Rgb{255, 255, 255}},
      {"lighten red by 0x80", 0x108002F0, 0, Rgb{255, 128, 128}},
      {"another modification leaves the colour", 0x10FF07F0, 0, Rgb{255, 0, 0}},
      {"line back colour refers on to the fill colour", 0x100000F5, 0, Rgb{255, 0, 0}},
      {"an unknown system index", 0x100000F2, 0, std::nullopt},
      {"a system index at depth 3", 0x100000F0, 3, std::nullopt},
      {"a scheme index at depth 3 with the system bit", 0x18000002, 3, Rgb{128, 128, 128}},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_color_at(c.ref, kScheme, props, c.depth), c.rgb) << c.what;
  EXPECT_EQ(resolve_color_at(0x100000F4, kScheme, Props{}, 0), std::nullopt) << "the property is missing";
  // A property that refers to itself ends at the depth limit.
  EXPECT_EQ(resolve_color_at(0x100000F0, kScheme, Props{{0x0181, 0x100000F0}}, 0), std::nullopt);
}

TEST(PptShapes, Gradients) {
  const Rgb red{255, 0, 0}, white{255, 255, 255}, blue{0, 0, 255};
  auto shades = [](std::initializer_list<std::pair<uint32_t, uint32_t>> stops, uint16_t count) {
    // The header is three 16-bit numbers, the count twice and the entry size 8. The count is
    // passed apart from the stops so that a case can claim more or fewer than are there.
    Bytes b = u16s({count, count, 8});
    for (auto [c, p] : stops) {
      put32(b, b.size(), c);
      put32(b, b.size(), p);
    }
    return b;
  };
  auto stops = [](const Gradient& g) {
    std::vector<std::pair<float, Rgb>> out;
    for (const auto& s : g.stops) out.emplace_back(s.pos, s.color);
    return out;
  };
  using Stops = std::vector<std::pair<float, Rgb>>;
  // The expected angle is 180 minus the stored 16.16 angle, brought into one turn: -45 gives 225,
  // and -270 gives 450 - 360 = 90. Shade positions are also 16.16, so 0x8000 is 0.5. Fewer than
  // two usable shades bring back the two plain stops.
  struct Case {
    const char* what;
    Props props;
    std::optional<Bytes> shade;
    Stops expect;
    float angle;
  } cases[] = {
      {"two stops, back colour white by default", {}, std::nullopt, Stops{{0, red}, {1, white}}, 180},
      {"focus 50", {{0x018C, 50}}, std::nullopt, Stops{{0, red}, {0.5f, white}, {1, red}}, 180},
      {"focus 100 and a back colour", {{0x018C, 100}, {0x0183, 0x00FF0000}}, std::nullopt,
       Stops{{0, blue}, {1, red}}, 180},
      {"negative focus, angle -45", {{0x018C, uint32_t(-50)}, {0x018B, uint32_t(-45 * 65536)}}, std::nullopt,
       Stops{{0, red}, {1, white}}, 225},
      {"angle -270 as LibreOffice writes a left-to-right gradient", {{0x018B, 0xFEF20000}}, std::nullopt,
       Stops{{0, red}, {1, white}}, 90},
      {"shade colours", {{0x018B, 90 * 65536}}, shades({{0x000000FF, 0}, {0x08000005, 0x8000}, {0x00FFFFFF, 0x10000}}, 3),
       Stops{{0, red}, {0.5f, blue}, {1, white}}, 90},
      {"shade colours that do not resolve are left out",
       {}, shades({{0x000000FF, 0}, {0x100000F2, 0x8000}, {0x00FFFFFF, 0x10000}}, 3), Stops{{0, red}, {1, white}}, 180},
      {"a count beyond the data uses what is there", {}, shades({{0x000000FF, 0}, {0x00FF0000, 0x10000}}, 9),
       Stops{{0, red}, {1, blue}}, 180},
      {"one usable shade falls back to two stops", {}, shades({{0x00FF0000, 0}}, 1), Stops{{0, red}, {1, white}}, 180},
      {"count 0", {}, shades({{0x00FF0000, 0}, {0x00FF0000, 1}}, 0), Stops{{0, red}, {1, white}}, 180},
  };
  for (const auto& c : cases) {
    Gradient g = c.shade ? gradient_of(c.props, View(*c.shade), red, kScheme) : gradient_of(c.props, std::nullopt, red, kScheme);
    // Positions can be compared exactly because 0, 0.5 and 1 have exact float values.
    EXPECT_EQ(stops(g), c.expect) << c.what;
    EXPECT_FLOAT_EQ(g.angle, c.angle) << c.what;
  }
  // At most 32 shades are read.
  Bytes many = u16s({40, 40, 8});
  // The 40 entries are really there and their colour resolves, so nothing but the limit can reduce
  // them to 32.
  for (int i = 0; i < 40; ++i) {
    put32(many, many.size(), 0x000000FF);
    put32(many, many.size(), i * 1000);
  }
  EXPECT_EQ(gradient_of({}, View(many), red, kScheme).stops.size(), 32u);
}

TEST(PptShapes, ComplexText) {
  // Little-endian UTF-16 in, UTF-8 out. The text ends at the first zero unit. A lone 0xD800
  // becomes U+FFFD and the odd byte after it is dropped, while the pair 0xD83D 0xDE00 becomes one
  // character of four bytes.
  struct Case {
    Bytes bytes;
    std::string text;
  } cases[] = {
      {{'A', 0, 'b', 0}, "Ab"},
      {{'A', 0, 0, 0, 'b', 0}, "A"},
      {{'A', 0, 0x00, 0xD8, 'x'}, "A\xEF\xBF\xBD"},
      {{0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_text(c.bytes), c.text);
}

}  // namespace
