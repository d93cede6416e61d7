/*
 * Turns one small description (how many shapes, how many pictures, how large) into the same single
 * slide in three file formats. A shape's index alone decides which picture it shows, where it sits
 * and which variant it takes, so the three writers agree without sharing any state. Each writer
 * defines the pictures first, then emits shapes that refer to them by name, relationship id or
 * store number, and finally packs the result. Picture bytes are stored once per picture, so the
 * input stays small however many shapes use them, and any growth with the shapes comes from the
 * reader.
 */
#pragma once
// Crafted slides whose shapes share a few pictures: as a shape's fill, as a
// picture shape (every other one cropped) and as the slide's background, in
// .odp, .pptx and .ppt. A page that writes a picture once per use grows with
// the shapes; the bound tests read them small and the bounds benchmark at
// full size.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/render/crafted.hpp"
#include "tests/render/crafted_ppt.hpp"

namespace crafted_slides {

struct Deck {
  size_t shapes = 0;
  // Must be at least 1 once there are shapes, since the index is taken modulo this count. Picture
  // 0 is also the slide's background in every format.
  size_t pictures = 1;       // shape i shows picture i % pictures
  size_t picture_bytes = 0;  // each, a PNG signature and then bytes that differ per picture
};

inline std::string picture(size_t k, size_t bytes) {
  // Only the eight signature bytes are real PNG; the rest is filler, so nothing here gives an
  // image its dimensions or pixels.
  std::string p = "\x89PNG\r\n\x1a\n";
  // The floor of 16 keeps the two writes below in range when a deck leaves its picture size at 0.
  p.resize(std::max<size_t>(bytes, 16), '\0');
  // The index goes in low byte first, so the contents stay distinct for up to 65,536 pictures and
  // a reader cannot merge two by comparing bytes.
  p[8] = static_cast<char>(k & 0xFF);
  p[9] = static_cast<char>((k >> 8) & 0xFF);
  return p;
}

// Shapes of 6 × 4 points, a hundred to a row.
inline float shape_x(size_t i) { return static_cast<float>(i % 100) * 7; }
// Rows touch, and after 130 of them (13,000 shapes) the grid starts again at the top, over the
// earlier shapes. Shape 250 lands at x = 350, y = 8; the lowest edge is 516 + 4 = 520 points,
// within a slide 540 high.
inline float shape_y(size_t i) { return static_cast<float>(i / 100 % 130) * 4; }

// The cast drops the decimals std::to_string would print for a float; the grid's coordinates are
// whole, so nothing is lost.
inline std::string pt(float v) { return std::to_string(static_cast<int>(v)) + "pt"; }

inline crafted::File odp(const std::string& name, const Deck& d) {
  // The named fill images go into styles.xml, while the graphic styles that refer to them go into
  // content.xml, so a reader has to resolve a fill across the two parts.
  std::string fills, styles;
  for (size_t k = 0; k < d.pictures; ++k) {
    const std::string n = std::to_string(k);
    fills += "<draw:fill-image draw:name=\"P" + n + "\" xlink:href=\"Pictures/p" + n + ".png\"/>";
    styles += "<style:style style:name=\"g" + n + "\" style:family=\"graphic\"><style:graphic-properties "
              "draw:fill=\"bitmap\" draw:fill-image-name=\"P" + n + "\" style:repeat=\"repeat\" "
              "draw:fill-image-width=\"2pt\" draw:fill-image-height=\"2pt\" draw:stroke=\"none\"/></style:style>";
  }
  styles += "<style:style style:name=\"dp\" style:family=\"drawing-page\"><style:drawing-page-properties "
            "draw:fill=\"bitmap\" draw:fill-image-name=\"P0\" style:repeat=\"stretch\"/></style:style>";
  std::string shapes;
  for (size_t i = 0; i < d.shapes; ++i) {
    const std::string k = std::to_string(i % d.pictures);
    const std::string box = " svg:x=\"" + pt(shape_x(i)) + "\" svg:y=\"" + pt(shape_y(i)) +
                            "\" svg:width=\"6pt\" svg:height=\"4pt\"";
    // Even shapes are tiled fills and odd ones picture frames. With an even number of pictures,
    // each picture therefore appears in only one of these roles; with an odd number, such as one,
    // it can appear in both.
    if (i % 2 == 0) shapes += "<draw:rect draw:style-name=\"g" + k + "\"" + box + "/>";
    else shapes += "<draw:frame" + box + "><draw:image xlink:href=\"Pictures/p" + k + ".png\"/></draw:frame>";
  }
  const std::string ns = crafted::kOdfNs + " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
  std::vector<zip_test::Entry> e{
      {"mimetype", "application/vnd.oasis.opendocument.presentation"},
      {"styles.xml", "<office:document-styles" + ns + "><office:styles>" + fills +
                         "</office:styles></office:document-styles>"},
      {"content.xml", "<office:document-content" + ns + "><office:automatic-styles>" + styles +
                          "</office:automatic-styles><office:body><office:presentation>"
                          "<draw:page draw:style-name=\"dp\">" + shapes +
                          "</draw:page></office:presentation></office:body></office:document-content>"}};
  for (size_t k = 0; k < d.pictures; ++k)
    e.push_back({"Pictures/p" + std::to_string(k) + ".png", picture(k, d.picture_bytes)});
  return {name + " odp", "odp", zip_test::write(e)};
}

inline const std::string kPptxNs = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
                                   " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
                                   " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

// There are 12,700 EMU to a point, so the 6 point width becomes 76200. The largest x, 693 points,
// gives 8801100, still inside the slide's 9144000.
inline std::string emu(float points) { return std::to_string(static_cast<int64_t>(points * 12700)); }

inline crafted::File pptx(const std::string& name, const Deck& d) {
  auto rel = [](const std::string& id, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Target=\"" + target + "\"/>";
  };
  auto part = [](const std::string& root, const std::string& inner) {
    return "<p:" + root + kPptxNs + "><p:cSld>" + inner + "</p:cSld></p:" + root + ">";
  };
  // Targets are relative to the folder of the part that owns the relationships, hence the "../"
  // here. The slide leads to the layout and the layout to the master, both with empty shape trees,
  // so all that is drawn comes from the slide.
  std::string shapes, slide_rels = rel("rL", "../slideLayouts/slideLayout1.xml");
  for (size_t k = 0; k < d.pictures; ++k)
    slide_rels += rel("rP" + std::to_string(k), "../media/p" + std::to_string(k) + ".png");
  for (size_t i = 0; i < d.shapes; ++i) {
    const std::string k = std::to_string(i % d.pictures);
    const std::string xfrm = "<a:xfrm><a:off x=\"" + emu(shape_x(i)) + "\" y=\"" + emu(shape_y(i)) +
                             "\"/><a:ext cx=\"" + emu(6) + "\" cy=\"" + emu(4) + "\"/></a:xfrm>";
    if (i % 2 == 0)
      shapes += "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"s\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>" + xfrm +
                "<a:blipFill><a:blip r:embed=\"rP" + k + "\"/><a:tile/></a:blipFill></p:spPr></p:sp>";
    else
      shapes += "<p:pic><p:nvPicPr><p:cNvPr id=\"3\" name=\"p\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill>"
                "<a:blip r:embed=\"rP" + k + "\"/><a:srcRect l=\"5000\" t=\"5000\"/><a:stretch/></p:blipFill>"
                "<p:spPr>" + xfrm + "</p:spPr></p:pic>";
  }
  std::vector<zip_test::Entry> e{
      {"ppt/presentation.xml", "<p:presentation" + kPptxNs + "><p:sldIdLst><p:sldId id=\"256\" r:id=\"rS\"/>"
                               "</p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/></p:presentation>"},
      {"ppt/_rels/presentation.xml.rels", "<Relationships>" + rel("rS", "slides/slide1.xml") + "</Relationships>"},
      {"ppt/slides/slide1.xml",
       part("sld", "<p:bg><p:bgPr><a:blipFill><a:blip r:embed=\"rP0\"/><a:stretch/></a:blipFill></p:bgPr></p:bg>"
                   "<p:spTree>" + shapes + "</p:spTree>")},
      {"ppt/slides/_rels/slide1.xml.rels", "<Relationships>" + slide_rels + "</Relationships>"},
      {"ppt/slideLayouts/slideLayout1.xml", part("sldLayout", "<p:spTree/>")},
      {"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
       "<Relationships>" + rel("rM", "../slideMasters/slideMaster1.xml") + "</Relationships>"},
      {"ppt/slideMasters/slideMaster1.xml", part("sldMaster", "<p:spTree/>")},
  };
  for (size_t k = 0; k < d.pictures; ++k)
    e.push_back({"ppt/media/p" + std::to_string(k) + ".png", picture(k, d.picture_bytes)});
  return {name + " pptx", "pptx", zip_test::write(e)};
}

inline crafted::File ppt(const std::string& name, const Deck& d) {
  using namespace ppt_test;
  crafted_ppt::Parts p;
  for (size_t k = 0; k < d.pictures; ++k) {
    const std::string bytes = picture(k, d.picture_bytes);
    const Bytes png(bytes.begin(), bytes.end());
    // The record body is a 16-byte id, one tag byte and then the picture, the same layout as
    // crafted_ppt::png_blip.
    Bytes body(17, 0x11);
    body[16] = 0xFF;
    // Only the low byte of the index is kept, so ids are distinct for up to 256 pictures.
    body[0] = static_cast<uint8_t>(k);  // the pictures' ids differ as their bytes do
    body.insert(body.end(), png.begin(), png.end());
    p.store.push_back(crafted_ppt::bse(atom(0xF01E, body, 0x6E0)));
  }
  // Store entries are counted from one, so the 1 in property 0x0186 names picture 0.
  p.slide_bg = sp({fsp(1, 0xC00), opt({{0x0180, 3}, {0x0186, 1}})});
  // The default flags make the slide follow its master; zero lets the background set above take
  // effect.
  p.slide_flags = 0;
  // The group's own shape has to come first in the tree; the drawn shapes follow it.
  std::vector<Bytes> tree = {sp({fspgr(0, 0, 0, 0), fsp(0, 0x5)})};
  for (size_t i = 0; i < d.shapes; ++i) {
    // The document is 5760 by 4320 units for 720 by 540 points, so a point is 8 units and a shape
    // is 48 by 32. The largest right edge is 693 * 8 + 48 = 5592, well within int16_t.
    const auto x = static_cast<int16_t>(shape_x(i) * 8), y = static_cast<int16_t>(shape_y(i) * 8);
    // One-based again: with three pictures, shape 4 refers to entry 4 % 3 + 1 = 2, which is
    // picture 1.
    std::vector<Prop> props = {{0x0104, static_cast<uint32_t>(i % d.pictures + 1)}};
    if (i % 2) props.push_back({0x0100, 0x1000});  // a sixteenth cut from the top
    tree.push_back(sp({fsp(75, 0xA00), opt(props), anchor8(x, y, static_cast<int16_t>(x + 48),
                                                           static_cast<int16_t>(y + 32))}));
  }
  p.slide_tree = spgr(tree);
  return {name + " ppt", "ppt", crafted_ppt::presentation(p)};
}

// The three shapes of the fault in every format: many shapes on one
// picture, many large pictures, one large tile over many shapes.
inline std::vector<crafted::File> every_format(const std::string& name, const Deck& d) {
  return {odp(name, d), pptx(name, d), ppt(name, d)};
}

}  // namespace crafted_slides
