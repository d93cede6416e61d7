// Text boxes that Word sets in line with the text: each is the result of a
// SHAPE field, its anchor counting from the character and the line, with no
// wrapping of its own; it stands in its line and the text goes on below it.
#include <gtest/gtest.h>

#include "render/doc/reader.hpp"
#include "render/readers.hpp"
#include "tests/render/doc_builder.hpp"
#include "tests/render/fixture_file.hpp"
#include "tests/render/officeart_records.hpp"

namespace {

using namespace tavix_render;
using doc_test::Bytes;
using doc_test::cat;
using doc_test::u16;
using doc_test::u32;
using render_fixture::text_of;

// The FSPA Word writes for a shape in line: column and paragraph origins,
// no wrapping, the anchor locked.
constexpr uint16_t kInLine = (2 << 1) | (2 << 3) | (3 << 5) | 0x8000;

Bytes spa(uint32_t spid, int32_t right, int32_t bottom) {
  return cat({u32(spid), u32(0), u32(0), u32(static_cast<uint32_t>(right)), u32(static_cast<uint32_t>(bottom)),
              u16(kInLine), u32(0)});
}

// A text box shape: its story by text id, a white fill, and (in the
// tertiary table) its position counting from the character and the line.
Bytes box_shape(uint32_t spid, uint32_t story) {
  using namespace officeart_test;
  Rec tertiary;
  put16(tertiary, 0x0390), put32(tertiary, 3), put16(tertiary, 0x0392), put32(tertiary, 3);
  return box(0xF004, {sp(spid), opt({{0x0080, story << 16}, {0x0181, 0xFFFFFF}, {0x01BF, 0x00100010}}),
                      rec(0xF122, tertiary, 2, 3)});
}

Bytes drawing(std::initializer_list<Bytes> shapes) {
  using namespace officeart_test;
  Bytes out = box(0xF000, {rec(0xF006, Rec(16, 0))});
  out.push_back(0);
  const Bytes dg = box(0xF002, {rec(0xF003, cat(shapes), 0, 0xF)});
  out.insert(out.end(), dg.begin(), dg.end());
  return out;
}

// The story entry Word writes for a box: one box, not reusable, the shape.
Bytes story_entry(uint32_t spid) {
  Bytes e(22, 0);
  doc_test::put32(e, 0, 1);
  doc_test::put32(e, 10, 0xFFFFFFFF);
  doc_test::put32(e, 14, spid);
  return e;
}

doc_test::Word97 in_line_boxes() {
  const std::string field = "\x13 SHAPE  \\* MERGEFORMAT \x14\x08\x01\x15";
  const std::string main = "Delivery address\r" + field + "\x0b" "After the first box\r" + "Before " + field +
                           " after\r" + field + "\x0b\rClosing words\r";
  const std::string boxes = "Harbour Road 7\r\rCustoms office\r\r";
  doc_test::Word97 d;
  d.text = main + boxes;
  d.ccp_text = static_cast<uint32_t>(main.size());
  std::vector<uint32_t> anchors;
  for (size_t at = main.find('\x08'); at != std::string::npos; at = main.find('\x08', at + 1))
    anchors.push_back(static_cast<uint32_t>(at));
  d.pairs[40] = doc_test::plc({anchors[0], anchors[1], anchors[2], static_cast<uint32_t>(main.size())},
                              {spa(1026, 4320, 720), spa(1027, 2880, 360), spa(1028, 4320, 720)});
  d.pairs[50] = drawing({box_shape(1026, 1), box_shape(1027, 2), box_shape(1028, 1)});
  d.pairs[56] = doc_test::plc({0, 16, 32, 33}, {story_entry(1026), story_entry(1027), Bytes(22, 0)});
  return d;
}

TEST(WordBinInLineShapes, StandInTheirLine) {
  auto r = legacy_doc::read(in_line_boxes().build(), Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const auto& f = std::get<Flow>(r->content);
  ASSERT_EQ(render_fixture::kinds_of(f), "PFPPFPFPP");
  struct Want {
    size_t at;
    const char* text;
    float width, height;
  } frames[] = {{1, "Harbour Road 7", 216, 36}, {4, "Customs office", 144, 18}, {6, "Harbour Road 7", 216, 36}};
  for (const auto& w : frames) {
    const auto& fr = std::get<Frame>(f[w.at].v);
    EXPECT_TRUE(std::holds_alternative<pos::Inline>(fr.pos)) << w.at;
    EXPECT_EQ(fr.width, w.width) << w.at;
    EXPECT_EQ(fr.min_height, w.height) << w.at;
    ASSERT_FALSE(fr.blocks.empty());
    EXPECT_EQ(text_of(fr.blocks[0]), w.text) << w.at;
  }
  // The line break that ends a box's line is spent; the text before and
  // after a box within a line is kept on either side of it.
  EXPECT_EQ(text_of(f[0]), "Delivery address");
  EXPECT_EQ(text_of(f[2]), "After the first box");
  EXPECT_EQ(text_of(f[3]), "Before ");
  EXPECT_EQ(text_of(f[5]), " after");
  EXPECT_EQ(text_of(f[7]), "");
  EXPECT_EQ(text_of(f[8]), "Closing words");
}

}  // namespace
