#pragma once
// Crafted PowerPoint 97-2003 files that would make a naive reader loop on
// its edit chain, copy one picture range per store entry, or decode a
// master's picture once per slide; the bound tests and the bounds benchmark
// read the same ones.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/extract/office_builders.hpp"
#include "tests/formats/ppt_builder.hpp"

namespace crafted_ppt {

using ppt_test::Bytes;

inline uint32_t le_u32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// A PNG picture record (OfficeArtBlipPNG) of about `size` bytes.
inline Bytes png_blip(size_t size) {
  Bytes data = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  data.resize(size, 0);
  Bytes body(17, 0x11);
  body[16] = 0xFF;
  body.insert(body.end(), data.begin(), data.end());
  return ppt_test::atom(0xF01E, body, 0x6E0);
}

// A store entry: the picture inline (`inline_blip`), else in "/Pictures"
// at `delay`.
inline Bytes bse(const Bytes& inline_blip, uint32_t delay = 0xFFFFFFFF) {
  Bytes b(36, 0);
  b[0] = b[1] = 6;  // PNG
  ppt_test::put32(b, 20, static_cast<uint32_t>(inline_blip.size()));
  ppt_test::put32(b, 24, 1);
  ppt_test::put32(b, 28, delay);
  b.insert(b.end(), inline_blip.begin(), inline_blip.end());
  return ppt_test::rec(2, 0xF007, b, -1, 6);
}

struct Parts {
  std::vector<Bytes> store;  // BSE records
  Bytes master_bg, slide_bg;
  Bytes slide_tree;  // the slide's shapes (a group container), or none
  size_t slides = 1;
  std::vector<Bytes> more_slides;  // slides of their own after those, each its shapes
  uint16_t slide_flags = 7;
  size_t filler_ids = 0;  // extra persist ids in the newest directory
  size_t edits = 1;       // edits that all name the newest directory
  bool self_loop = false;
  Bytes pictures;  // "/Pictures"
};

// A presentation of one master and `slides` slides (all one container).
inline Bytes presentation(const Parts& p) {
  using namespace ppt_test;
  Stream s;
  s.add(atom(0x0FF6, {}));
  s.object(2, container(1016, {drawing({}, p.master_bg)}));
  s.object(3, container(1006, {slide_atom(0x80000000u, p.slide_flags), drawing(p.slide_tree, p.slide_bg)}));
  std::vector<Bytes> slides;
  for (size_t i = 0; i < p.slides; ++i) slides.push_back(slide_persist(3, static_cast<uint32_t>(256 + i)));
  for (size_t i = 0; i < p.more_slides.size(); ++i) {
    const auto persist = static_cast<uint32_t>(10 + i);
    s.object(persist, container(1006, {slide_atom(0x80000000u, p.slide_flags), drawing(p.more_slides[i])}));
    slides.push_back(slide_persist(persist, static_cast<uint32_t>(256 + p.slides + i)));
  }
  s.object(1, container(1000, {document_atom(5760, 4320),
                               container(1035, {container(0xF000, {container(0xF001, p.store)})}),
                               container(4080, slides, 0), container(4080, {slide_persist(2, 0x80000000u)}, 1)}));
  std::vector<std::pair<uint32_t, uint32_t>> ids(s.at.begin(), s.at.end());
  for (size_t i = 0; i < p.filler_ids; ++i) ids.push_back({static_cast<uint32_t>(1000 + i), 0});
  // Every edit names the same directory; each names the one before it.
  uint32_t last = s.edit(ids, 1, 0);
  const uint32_t dir_at = le_u32(s.bytes, last + 20);
  for (size_t i = 1; i < p.edits; ++i) {
    Bytes e(20, 0);
    put32(e, 8, last);
    put32(e, 12, dir_at);
    put32(e, 16, 1);
    last = s.add(atom(0x0FF5, e));
  }
  if (p.self_loop) put32(s.bytes, last + 16, last);
  std::vector<std::pair<std::string, Bytes>> streams = {{"PowerPoint Document", s.bytes},
                                                        {"Current User", current_user(last)}};
  if (!p.pictures.empty()) streams.push_back({"Pictures", p.pictures});
  return office_test::compound(streams);
}

// 10,000 edits that all name one directory of 250,000 ids, the newest
// naming itself as the one before.
inline Bytes edit_loop(bool self_loop = true) {
  Parts p;
  p.filler_ids = 250'000;
  p.edits = 10'000;
  p.self_loop = self_loop;
  return presentation(p);
}

// A master whose background is a 4 MiB picture, on 500 slides.
inline Bytes master_picture(size_t slides = 500, size_t mib = 4) {
  Parts p;
  p.store = {bse(png_blip(mib << 20))};
  p.master_bg = ppt_test::sp({ppt_test::fsp(1, 0xC00), ppt_test::opt({{0x0180, 3}, {0x0186, 1}})});
  p.slides = slides;
  return presentation(p);
}

// 100,000 store entries that all name one 4 MiB range of "/Pictures", and
// a slide that shows the last of them.
inline Bytes shared_store(size_t entries = 100'000, size_t mib = 4) {
  Parts p;
  for (size_t i = 0; i < entries; ++i) p.store.push_back(bse({}, 0));
  p.pictures = png_blip(mib << 20);
  p.slide_bg = ppt_test::sp(
      {ppt_test::fsp(1, 0xC00), ppt_test::opt({{0x0180, 3}, {0x0186, static_cast<uint32_t>(entries)}})});
  p.slide_flags = 0;
  return presentation(p);
}

// A text box with these words.
inline Bytes words_box(const std::u16string& words, int16_t top) {
  using namespace ppt_test;
  return sp({fsp(1), anchor8(100, top, 4000, static_cast<int16_t>(top + 300)),
             container(0xF00D, {text_header(4), chars(words)})});
}

// A slide of one text box holding a line of `letters` letters without a
// space, its text not wrapped (WrapText 2) or wrapped at its width.
inline Bytes unwrapped_box(size_t letters, bool wrapped) {
  using namespace ppt_test;
  Parts p;
  p.slide_tree = spgr({sp({fspgr(0, 0, 0, 0), fsp(0, 5)}),
                       sp({fsp(202, 0xA00, 1025), opt({{0x0085, wrapped ? 0u : 2u}}), anchor8(100, 500, 2000, 900),
                           container(0xF00D, {text_header(4), chars(std::u16string(letters, u'x'))})})});
  return presentation(p);
}

// A slide whose top group holds a box of words and groups nested `levels`
// deep, a box of words at every level; then a plain slide.
inline Bytes deep_groups(size_t levels = 60) {
  using namespace ppt_test;
  Bytes inner = spgr({words_box(u"deepest words", 2000)});
  for (size_t i = 1; i < levels; ++i) inner = spgr({words_box(u"level words", 1500), inner});
  Parts p;
  p.slide_tree = spgr({sp({fspgr(0, 0, 0, 0), fsp(0, 5)}), words_box(u"top words", 500), inner});
  p.more_slides = {spgr({sp({fspgr(0, 0, 0, 0), fsp(0, 5)}), words_box(u"next slide words", 500)})};
  return presentation(p);
}

// `shapes` shapes of one type (32: straight connectors, 1: rectangles) side
// by side, shared out over `slides` slides, `after` following them on the
// first slide, then a plain slide.
inline Bytes many_shapes(size_t shapes, uint16_t shape_type = 32, size_t slides = 1, const std::vector<Bytes>& after = {}) {
  using namespace ppt_test;
  Parts p;
  for (size_t s = 0; s < slides; ++s) {
    std::vector<Bytes> tree = {sp({fspgr(0, 0, 0, 0), fsp(0, 5)})};
    for (size_t i = s * shapes / slides; i < (s + 1) * shapes / slides; ++i) {
      const auto x = static_cast<int16_t>(i % 100 * 50), y = static_cast<int16_t>(i / 100 % 100 * 40);
      // Drawn with a line; a rectangle filled too.
      std::vector<Prop> props = {{0x01C0, 0x000000}, {0x01FF, 0x00080008}};
      if (shape_type != 32) props.push_back({0x01BF, 0x00100010});
      tree.push_back(sp({fsp(shape_type, 0xA00), opt(props),
                         anchor8(x, y, static_cast<int16_t>(x + 40), static_cast<int16_t>(y + 30))}));
    }
    if (s == 0) tree.insert(tree.end(), after.begin(), after.end());
    if (s == 0) p.slide_tree = spgr(tree);
    else p.more_slides.push_back(spgr(tree));
  }
  p.more_slides.push_back(spgr({sp({fspgr(0, 0, 0, 0), fsp(0, 5)}), words_box(u"next slide words", 500)}));
  return presentation(p);
}

}  // namespace crafted_ppt
