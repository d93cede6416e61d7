#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "core/deadline_thread.hpp"
#include "render/html.hpp"
#include "render/ppt/reader.hpp"
#include "render/readers.hpp"
#include "tests/extract/office_builders.hpp"
#include "tests/formats/ppt_builder.hpp"
#include "tests/render/abandoned.hpp"
#include "tests/render/crafted_ppt.hpp"
#include "tests/render/fixture_file.hpp"
#include "tests/render/golden_lines.hpp"

namespace {

using namespace ppt_test;
using tavix_render::Align;
using tavix_render::Document;
using tavix_render::Limits;
using tavix_render::ListKind;
using tavix_render::Rgb;
using tavix_render::Slide;
namespace lp = tavix_render::legacy_ppt;
using Bytes = ppt_test::Bytes;

const std::vector<Slide>& slides_of(const Document& doc) { return std::get<std::vector<Slide>>(doc.content); }

std::string texts_of(const Slide& s) {
  std::string out;
  for (const auto& sh : s.shapes)
    if (const auto* t = std::get_if<tavix_render::body::Text>(&sh.body))
      for (const auto& p : t->paras) {
        for (const auto& r : p.runs) out += r.text;
        out += '|';
      }
  return out;
}

// A background shape: a fill type and a fill colour reference.
Bytes background(uint32_t fill_type, uint32_t color, std::vector<Prop> more = {}) {
  std::vector<Prop> props = {{0x0180, fill_type}, {0x0181, color}};
  props.insert(props.end(), more.begin(), more.end());
  return sp({fsp(1, 0xC00), opt(props)});
}

// A presentation of masters and slides, each a persist object; `doc_more`
// goes into the DocumentContainer after the lists.
struct Pres {
  std::vector<Bytes> masters;  // slide ids 0x80000000 + i, persist ids 100 + i
  std::vector<Bytes> slides;   // persist ids 1000 + i
  std::vector<std::vector<Bytes>> slide_texts;
  std::vector<Bytes> doc_more;
  Bytes document_atom = ppt_test::document_atom(5760, 4320);

  Stream stream() const {
    Stream s;
    s.add(atom(0x0FF6, {}));  // something before the first object, as files have
    for (size_t i = 0; i < masters.size(); ++i) s.object(100 + i, masters[i]);
    for (size_t i = 0; i < slides.size(); ++i) s.object(1000 + i, slides[i]);
    std::vector<Bytes> mlist, slist;
    for (size_t i = 0; i < masters.size(); ++i) mlist.push_back(slide_persist(100 + i, 0x80000000u + i));
    for (size_t i = 0; i < slides.size(); ++i) {
      slist.push_back(slide_persist(1000 + i, 256 + i));
      if (i < slide_texts.size()) slist.insert(slist.end(), slide_texts[i].begin(), slide_texts[i].end());
    }
    std::vector<Bytes> doc = {document_atom, container(4080, slist, 0), container(4080, mlist, 1)};
    doc.insert(doc.end(), doc_more.begin(), doc_more.end());
    s.object(1, container(1000, doc));
    return s;
  }
  Bytes file() const {
    Stream s = stream();
    uint32_t edit = s.edit_all(1);
    return office_test::compound({{"PowerPoint Document", s.bytes}, {"Current User", current_user(edit)}});
  }
};

Bytes master(std::initializer_list<Bytes> kids) { return container(1016, kids); }
Bytes slide(uint32_t master_ref, uint16_t flags, std::initializer_list<Bytes> kids) {
  std::vector<Bytes> all = {slide_atom(master_ref, flags)};
  all.insert(all.end(), kids);
  return container(1006, all);
}

Document read_ok(const Bytes& file) {
  auto doc = lp::read(file, Limits{});
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().to_string());
  return doc ? std::move(*doc) : Document{};
}

TEST(PptScan, LimitsAndSize) {
  auto nested = [](int n) {
    Bytes b = bytes8("deep");
    for (int i = 0; i < n; ++i) b = rec(0xF, i == n - 1 ? 1006 : 1000, b);
    return b;
  };
  struct Case {
    const char* what;
    Bytes stream;
    const char* error;  // nullptr: scanned
    float width, height;
    size_t slides;
  } cases[] = {
      {"an empty stream", {}, nullptr, 720, 540, 0},
      {"five bytes", Bytes(5, 1), lp::kDamaged, 0, 0, 0},
      {"no whole record", cat({rec(0, 0x0FA8, {'a'}, 99)}), lp::kDamaged, 0, 0, 0},
      {"64 open containers", nested(64), nullptr, 720, 540, 1},
      {"65 open containers: the innermost is passed over", nested(65), nullptr, 720, 540, 1},
      {"a document atom of 0 x 0", document_atom(0, 0), nullptr, 720, 540, 0},
      {"a document atom of 20,000 pt", document_atom(160000, 160000), nullptr, 720, 540, 0},
      {"a later valid size wins", cat({document_atom(8000, 4500), document_atom(0, 1), document_atom(7000, 3937)}),
       nullptr, 875, 492.125f, 0},
  };
  for (const auto& c : cases) {
    auto r = lp::scan(c.stream);
    if (c.error) {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().reason, c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(r) << c.what;
    EXPECT_FLOAT_EQ(r->width, c.width) << c.what;
    EXPECT_FLOAT_EQ(r->height, c.height) << c.what;
    EXPECT_EQ(r->slides.size(), c.slides) << c.what;
  }
  // Only the slide whose records nest too deep is cut, and only what lies
  // past the cap: the text beside the deep container stays.
  Bytes deep = bytes8("deep");
  for (int i = 0; i < 64; ++i) deep = rec(0xF, 1000, deep);  // the slide and 63 of these are followed
  auto r = lp::scan(cat({container(1006, {bytes8("before")}), rec(0xF, 1006, cat({bytes8("beside"), deep})),
                         container(1006, {bytes8("after")})}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cut, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(r->slides[1], (lp::PlainTexts{{4, "beside"}}));
  EXPECT_EQ(r->slides[2], (lp::PlainTexts{{4, "after"}}));
}

TEST(PptScan, TextsPerSlide) {
  Bytes s = cat({chars(u"outside"),
                 container(1006, {text_header(0), chars(u"Title"), chars(u"After"), container(1036, {bytes8("In\xE9")})}),
                 text_header(1), container(1006, {}), container(1006, {text_header(1), bytes8("Body")})});
  auto r = lp::scan(s);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->slides.size(), 3u);
  EXPECT_EQ(r->slides[0], (lp::PlainTexts{{0, "Title"}, {4, "After"}, {4, "In\xC3\xA9"}}));
  EXPECT_TRUE(r->slides[1].empty());
  EXPECT_EQ(r->slides[2], (lp::PlainTexts{{1, "Body"}}));
}

TEST(PptPlain, Paragraphs) {
  struct Case {
    const char* what;
    lp::PlainTexts texts;
    std::vector<std::string> title, body;
    ListKind body_list;
  } cases[] = {
      {"body split at returns, vertical tab a line break", {{1, "one\r\rtwo\x0Bthree"}}, {}, {"one", "two\nthree"},
       ListKind::Bulleted},
      {"a title of spaces gives no box", {{0, "  \r"}}, {}, {}, ListKind::None},
      {"other text has no bullets", {{4, "plain"}}, {}, {"plain"}, ListKind::None},
      {"both title kinds in one box", {{0, "A"}, {6, "B"}, {7, "half"}}, {"A", "B"}, {"half"}, ListKind::None},
      {"tabs stay, controls go", {{2, "a\tb\x07" "c\xC2\x85" "d"}}, {}, {"a\tbcd"}, ListKind::None},
  };
  for (const auto& c : cases) {
    Slide s = lp::plain_slide(c.texts, 1000, 500);
    EXPECT_FLOAT_EQ(s.width, 1000);
    size_t want = (c.title.empty() ? 0 : 1) + (c.body.empty() ? 0 : 1);
    ASSERT_EQ(s.shapes.size(), want) << c.what;
    size_t at = 0;
    auto check = [&](const std::vector<std::string>& lines, float y, float h, float size, bool bold, ListKind list,
                     Align align) {
      if (lines.empty()) return;
      const auto& sh = s.shapes[at++];
      EXPECT_FLOAT_EQ(sh.x, 50) << c.what;
      EXPECT_FLOAT_EQ(sh.y, y) << c.what;
      EXPECT_FLOAT_EQ(sh.width, 900) << c.what;
      EXPECT_FLOAT_EQ(sh.height, h) << c.what;
      EXPECT_TRUE(sh.wrap);
      const auto& ps = std::get<tavix_render::body::Text>(sh.body).paras;
      ASSERT_EQ(ps.size(), lines.size()) << c.what;
      for (size_t i = 0; i < ps.size(); ++i) {
        ASSERT_EQ(ps[i].runs.size(), 1u);
        EXPECT_EQ(ps[i].runs[0].text, lines[i]) << c.what;
        EXPECT_EQ(ps[i].runs[0].size, size) << c.what;
        EXPECT_EQ(ps[i].runs[0].bold, bold) << c.what;
        EXPECT_EQ(ps[i].list, list) << c.what;
        EXPECT_EQ(ps[i].align, align) << c.what;
      }
    };
    check(c.title, 20, 75, 32, true, ListKind::None, Align::Center);
    check(c.body, 100, 375, 20, false, c.body_list, Align::Left);
  }
}

TEST(PptEditChain, Cases) {
  // Objects at known offsets; each case chains edits over them.
  struct Built {
    Bytes stream;
    uint32_t newest;
  };
  auto two_edits = [] {
    Stream s;
    uint32_t a = s.add(bytes8("old")), b = s.add(bytes8("new"));
    uint32_t older = s.edit({{5, a}, {6, a}}, 1, 0);
    uint32_t newer = s.edit({{5, b}}, 1, older);
    return Built{s.bytes, newer};
  };
  auto self_loop = [] {
    Stream s;
    uint32_t a = s.add(bytes8("x"));
    uint32_t at = static_cast<uint32_t>(s.bytes.size()) + 8 + 8;  // after the directory of one id
    uint32_t e = s.edit({{5, a}}, 1, at);
    EXPECT_EQ(e, at);
    return Built{s.bytes, e};
  };
  auto forward = [] {
    Stream s;
    uint32_t a = s.add(bytes8("x"));
    uint32_t e = s.edit({{5, a}}, 1, 0);
    put32(s.bytes, e + 16, e + 100);  // an older edit cannot lie after a newer one
    s.add(Bytes(200, 0));
    return Built{s.bytes, e};
  };
  auto bad_directory = [] {
    Stream s;
    s.add(bytes8("x"));
    uint32_t e = s.edit({{5, 0}}, 1, 0);
    put32(s.bytes, e + 20, 0);  // the directory offset names the text atom
    return Built{s.bytes, e};
  };
  auto offsets_past_end = [] {
    // The edit first, its directory at the stream's end: three ids, one offset.
    Stream s;
    Bytes e(20, 0);
    put32(e, 12, 28);
    s.add(atom(0x0FF5, e));
    s.add(atom(6002, u32s({5 | (3u << 20), 0})));
    return Built{s.bytes, 0};
  };
  struct Case {
    const char* what;
    Built built;
    std::optional<std::map<uint32_t, uint32_t>> map;
  } cases[] = {
      {"two edits mapping one id: the newer wins", two_edits(), std::map<uint32_t, uint32_t>{{5, 8 + 3}, {6, 0}}},
      {"an edit naming itself as the one before", self_loop(), std::map<uint32_t, uint32_t>{{5, 0}}},
      {"an older edit after the newer one ends the chain", forward(), std::map<uint32_t, uint32_t>{{5, 0}}},
      {"no directory where the edit says", bad_directory(), std::nullopt},
      {"directory offsets past the stream", offsets_past_end(), std::nullopt},
      {"no edit at the offset", Built{bytes8("x"), 0}, std::nullopt},
      {"an offset past the stream", Built{bytes8("x"), 1u << 30}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto chain = lp::edit_chain(c.built.stream, c.built.newest);
    ASSERT_EQ(chain.has_value(), c.map.has_value()) << c.what;
    if (!chain) continue;
    EXPECT_EQ(chain->persist, *c.map) << c.what;
    EXPECT_EQ(chain->document, 1u) << c.what;
  }
}

TEST(PptRead, MissingOrShortCurrentUserGivesTextOnlySlides) {
  Pres p;
  p.masters = {master({})};
  p.slides = {slide(0x80000000u, 7, {container(1036, {}), text_header(0), chars(u"Hello"), text_header(1), chars(u"Point")})};
  Bytes stream = p.stream().bytes;
  for (const Bytes& file : {office_test::compound({{"PowerPoint Document", stream}}),
                            office_test::compound({{"PowerPoint Document", stream}, {"Current User", Bytes(19, 0)}})}) {
    Document doc = read_ok(file);
    EXPECT_EQ(doc.notices, std::vector<std::string>{lp::kTextOnlyNotice});
    ASSERT_EQ(slides_of(doc).size(), 1u);
    EXPECT_EQ(texts_of(slides_of(doc)[0]), "Hello|Point|");
  }
  auto none = lp::read(office_test::compound({{"PowerPoint Document", {}}}), Limits{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().reason, lp::kNoSlides);
  auto damaged = lp::read(office_test::compound({{"PowerPoint Document", Bytes(5, 0)}}), Limits{});
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().reason, lp::kDamaged);
}

// A PowerPoint 95 stream at the root that holds no slide, beside the
// PowerPoint 97 copy of the presentation: the copy is shown, whether it keeps
// its own "Current User" or not.
TEST(PptRead, DualStorageShowsThePowerPoint97Copy) {
  Pres p;
  p.masters = {master({})};
  p.slides = {slide(0x80000000u, 7, {container(1036, {})})};
  p.slide_texts = {{text_header(0), chars(u"From the 97 copy")}};
  Stream s = p.stream();
  const uint32_t edit = s.edit_all(1);
  const Bytes pp95 = rec(0, 0x0FF0, Bytes(40, 0x11));
  for (bool own_user : {true, false}) {
    std::vector<std::pair<std::string, Bytes>> streams{{"PowerPoint Document", pp95},
                                                      {"PP97_DUALSTORAGE/PowerPoint Document", s.bytes}};
    streams.push_back({own_user ? "PP97_DUALSTORAGE/Current User" : "Current User", current_user(edit)});
    Document doc = read_ok(office_test::compound(streams));
    EXPECT_TRUE(doc.notices.empty()) << own_user;
    ASSERT_EQ(slides_of(doc).size(), 1u) << own_user;
  }
}

// Encryption leaves the user edit and "Current User" in the clear: either
// tells, before the scrambled records are read as damage.
TEST(PptRead, EncryptedIsSaidSo) {
  Pres p;
  p.masters = {master({})};
  p.slides = {slide(0x80000000u, 7, {})};
  Stream s = p.stream();
  const uint32_t edit = s.edit_all(1);
  Bytes scrambled(s.bytes.size(), 0xA5);
  Bytes long_edit = rec(0, 0x0FF5, Bytes(32, 0));
  const uint32_t long_at = static_cast<uint32_t>(scrambled.size());
  scrambled.insert(scrambled.end(), long_edit.begin(), long_edit.end());
  Bytes token = current_user(edit);
  office_test::put32(token, 12, 0xF3D1C4DF);
  for (const Bytes& file :
       {office_test::compound({{"PowerPoint Document", scrambled}, {"Current User", current_user(long_at)}}),
        office_test::compound({{"PowerPoint Document", s.bytes}, {"Current User", token}})}) {
    auto doc = lp::read(file, Limits{});
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), tavix_render::RenderError::encrypted());
  }
}

TEST(PptRead, SlideAssembly) {
  const uint32_t red = 0x000000FF, green = 0x0000FF00;
  Bytes scheme31 = color_scheme({0xAAAAAA, 0, 0, 0, 0, 0, 0, 0x0000FF});
  Bytes scheme30 = atom(2032, Bytes(scheme31.begin() + 8, scheme31.end() - 2), 1);
  Pres p;
  p.masters = {master({color_scheme({0x123456, 0, 0, 0, 0, 0, 0, 0}), drawing({}, background(0, 0x08000000))}),
               master({drawing({}, background(0, green))})};
  p.slides = {
      slide(0x80000000u, 7, {drawing({}, background(0, red))}),         // follows the master's background
      slide(0x80000000u, 3, {drawing({}, background(0, red))}),         // its own background
      slide(0x80000001u, 0, {scheme31, drawing({}, background(0, 0x08000007))}),  // own scheme, 31 bytes
      slide(0x80000000u, 0, {scheme30, drawing({}, background(0, 0x08000000))}),  // 30 bytes: the master's
      slide(0x12345678u, 7, {}),                                        // no match: the first master
      container(1006, {atom(1007, Bytes(18, 0)), drawing({}, background(0, red))}),  // short atom: flags 7
      slide(0x80000001u, 3, {drawing({}, background(5, red, {{0x0183, green}, {0x018C, 100}}))}),
      slide(0x80000001u, 3, {drawing({}, background(7, red, {{0x0183, 0x00FFFFFF}}))}),
      slide(0x80000001u, 3, {drawing({}, background(3, red, {{0x0186, 1}}))}),  // no picture: the colour
      slide(0x80000001u, 3, {}),  // no background of its own: the master's
  };
  Document doc = read_ok(p.file());
  EXPECT_TRUE(doc.notices.empty());
  const auto& s = slides_of(doc);
  ASSERT_EQ(s.size(), p.slides.size());
  EXPECT_FLOAT_EQ(s[0].width, 720);
  EXPECT_FLOAT_EQ(s[0].height, 540);
  struct Want {
    std::optional<Rgb> color;
    bool gradient;
  } want[] = {
      {Rgb{0x56, 0x34, 0x12}, false}, {Rgb{255, 0, 0}, false}, {Rgb{255, 0, 0}, false}, {Rgb{0x56, 0x34, 0x12}, false},
      {Rgb{0x56, 0x34, 0x12}, false}, {Rgb{0x56, 0x34, 0x12}, false}, {Rgb{255, 0, 0}, true}, {Rgb{255, 0, 0}, true},
      {Rgb{255, 0, 0}, false},        {Rgb{0, 255, 0}, false},
  };
  for (size_t i = 0; i < s.size(); ++i) {
    EXPECT_EQ(s[i].bg_color, want[i].color) << i;
    EXPECT_EQ(s[i].bg_gradient.has_value(), want[i].gradient) << i;
    EXPECT_FALSE(s[i].bg_image) << i;
  }
  ASSERT_TRUE(s[6].bg_gradient);
  ASSERT_EQ(s[6].bg_gradient->stops.size(), 2u);
  EXPECT_EQ(s[6].bg_gradient->stops[0].color, (Rgb{0, 255, 0}));  // focus 100: back colour first
  EXPECT_EQ(s[7].bg_gradient->stops[1].color, (Rgb{255, 255, 255}));
}

TEST(PptRead, BrokenReferencesFallBack) {
  auto text_only = [](const Bytes& file) {
    Document doc = read_ok(file);
    return !doc.notices.empty() && doc.notices[0] == lp::kTextOnlyNotice;
  };
  Pres p;
  p.slides = {slide(0, 7, {text_header(0), chars(u"One")})};
  EXPECT_FALSE(text_only(p.file()));
  // A slide list entry whose persist id is not mapped.
  Pres missing = p;
  missing.doc_more = {container(4080, {slide_persist(1000, 256), slide_persist(999, 257)}, 0)};
  EXPECT_TRUE(text_only(missing.file()));
  // A slide id that maps to something other than a slide.
  Pres wrong = p;
  wrong.slides = {container(1016, {})};
  wrong.doc_more = {container(1006, {chars(u"Orphan")})};
  EXPECT_TRUE(text_only(wrong.file()));
  // An empty slide list.
  Pres empty;
  empty.doc_more = {container(1006, {chars(u"Orphan")})};
  EXPECT_TRUE(text_only(empty.file()));
  // No document container at the document's id.
  Stream s = p.stream();
  uint32_t edit = s.edit_all(77);
  EXPECT_TRUE(text_only(
      office_test::compound({{"PowerPoint Document", s.bytes}, {"Current User", current_user(edit)}})));
}

TEST(PptRead, LongSlideListsAreCut) {
  // 2,500 slide list entries that all name one slide: 2,000 shown.
  Pres p;
  p.slides = {slide(0, 7, {})};
  std::vector<Bytes> list;
  for (uint32_t i = 0; i < 2500; ++i) list.push_back(slide_persist(1000, 256 + i));
  p.doc_more = {container(4080, list, 0)};
  Document doc = read_ok(p.file());
  EXPECT_EQ(slides_of(doc).size(), 2000u);
  EXPECT_EQ(doc.notices, std::vector<std::string>{lp::long_notice()});
  EXPECT_EQ(lp::long_notice(), "This presentation is long, so only the first 2000 slides are shown.");

  // The text-only slides are cut the same way, with both notices.
  std::vector<Bytes> many;
  for (int i = 0; i < 2500; ++i) many.push_back(container(1006, {bytes8("s")}));
  Document text = read_ok(office_test::compound({{"PowerPoint Document", cat(many)}}));
  EXPECT_EQ(slides_of(text).size(), 2000u);
  EXPECT_EQ(text.notices, (std::vector<std::string>{lp::kTextOnlyNotice, lp::long_notice()}));
}

TEST(PptRead, DocumentWalk) {
  Bytes face = {'A', 0, 'r', 0, 'i', 0, 'a', 0, 'l', 0, 0, 0, 'x', 0};
  Bytes long_face;
  for (int i = 0; i < 40; ++i) long_face.insert(long_face.end(), {'W', 0});
  Bytes env = container(1010, {container(2005, {atom(4023, face), atom(4023, long_face), atom(4023, {'Z', 0, 'q'})})});
  auto fonts = lp::fonts_of(env, 8, env.size());
  ASSERT_EQ(fonts.size(), 3u);
  EXPECT_EQ(fonts[0], "Arial");
  EXPECT_EQ(fonts[1], std::string(32, 'W'));
  EXPECT_EQ(fonts[2], "Z");

  Bytes bse_delay(36, 0), bse_inline(36, 0);
  put32(bse_delay, 28, 4096);
  put32(bse_inline, 28, 0xFFFFFFFF);
  bse_inline[33] = 2;
  bse_inline.insert(bse_inline.end(), {'n', 0, 'P', 'I', 'C'});
  Bytes store = container(0xF000, {container(0xF001, {atom(0xF007, bse_delay), atom(0xF007, bse_inline)}),
                                   atom(0xF007, {1, 2})});
  auto blips = lp::blip_list(store, 8, store.size(), 0);
  ASSERT_EQ(blips.size(), 3u);
  EXPECT_TRUE(blips[0].delay);
  EXPECT_EQ(blips[0].start, 4096u);
  EXPECT_FALSE(blips[1].delay);
  EXPECT_EQ(blips[1].end - blips[1].start, 3u);  // after the fixed part and the name
  EXPECT_EQ(store[blips[1].start], 'P');
  EXPECT_FALSE(blips[2].delay);  // foDelay is not there: an empty inline entry
  EXPECT_EQ(blips[2].start, blips[2].end);

  Bytes list = cat({text_header(0), slide_persist(7, 300), text_header(0), chars(u"T\xD800"), chars(u"more"),
                    atom(4001, {1, 2}), atom(4006, {3}), atom(4063, u32s({1, 3})), text_header(1), bytes8("b"),
                    atom(1011, {9, 0})});
  auto listed = lp::read_list(list, 0, list.size());
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].persist, 7u);
  EXPECT_EQ(listed[0].slide_id, 300u);
  ASSERT_EQ(listed[0].texts.size(), 3u);
  EXPECT_EQ(listed[0].texts[0].kind, 0u);
  EXPECT_EQ(listed[0].texts[0].text, (std::vector<uint16_t>{'T', 0xD800}));
  EXPECT_EQ(listed[0].texts[1].kind, 4u);
  EXPECT_TRUE(listed[0].texts[1].style && listed[0].texts[1].ruler);
  EXPECT_EQ(listed[0].texts[1].links, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 3}}));
  EXPECT_EQ(listed[0].texts[2].kind, 1u);
  EXPECT_EQ(listed[0].texts[2].text, (std::vector<uint16_t>{'b'}));
  EXPECT_EQ(listed[1].persist, 0u);  // too short for its persist id
  EXPECT_EQ(listed[1].slide_id, 0u);
}

TEST(PptRead, MissingPicturesAreLeftOut) {
  Bytes bse(36, 0);
  put32(bse, 28, 1u << 20);  // past the delay stream
  Pres p;
  p.masters = {master({})};
  p.slides = {slide(0x80000000u, 0, {drawing({}, background(3, 0x00FF0000, {{0x0186, 1}}))}),
              slide(0x80000000u, 0, {drawing({}, background(3, 0x00FF0000, {{0x0186, 0}}))})};
  p.doc_more = {container(1035, {container(0xF000, {container(0xF001, {atom(0xF007, bse)})})})};
  Stream s = p.stream();
  uint32_t edit = s.edit_all(1);
  Document doc = read_ok(office_test::compound(
      {{"PowerPoint Document", s.bytes}, {"Current User", current_user(edit)}, {"Pictures", Bytes(64, 0)}}));
  for (const auto& sl : slides_of(doc)) {
    EXPECT_FALSE(sl.bg_image);
    EXPECT_EQ(sl.bg_color, (Rgb{0, 0, 255}));
  }
}

// Made by LibreOffice and bent (make-ppt-inherited-fixtures.sh): two masters
// whose backgrounds switch their fill off, or set neither the switch nor a
// colour, over drawing defaults that fill every shape #00b8ff: both slides
// white, as LibreOffice shows them.
TEST(PptFixture, MastersWithoutAFillLeaveSlidesWhite) {
  Document doc = read_ok(render_fixture::bytes("unfilled-masters.ppt"));
  const auto& s = slides_of(doc);
  ASSERT_EQ(s.size(), 2u);
  for (const auto& sl : s) {
    EXPECT_EQ(sl.bg_color, std::nullopt);
    EXPECT_FALSE(sl.bg_gradient);
    EXPECT_FALSE(sl.bg_image);
  }
}

// A background is filled when its own properties say so; the drawing's
// defaults (fill on, a colour of their own) never colour it.
TEST(PptRead, BackgroundFillIsItsOwnSay) {
  const uint32_t red = 0x000000FF;
  Pres p;
  auto bg = [](std::vector<Prop> props) { return sp({fsp(1, 0xC00), opt(props)}); };
  p.masters = {master({drawing({}, bg({{0x0180, 0}, {0x01BF, 0x00100000}, {0x0181, red}}))}),  // switched off
               master({drawing({}, bg({{0x0180, 0}}))}),                                       // says nothing
               master({drawing({}, bg({{0x01BF, 0x00100010}}))}),                              // on, no colour
               master({drawing({}, bg({{0x0181, red}}))})};                                    // a colour: on
  for (uint32_t i = 0; i < 4; ++i) p.slides.push_back(slide(0x80000000u + i, 7, {}));
  p.doc_more = {container(1035, {container(0xF000, {opt({{0x0181, 0x00FFB800}, {0x01BF, 0x00100010}})})})};
  Document doc = read_ok(p.file());
  const auto& s = slides_of(doc);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].bg_color, std::nullopt);
  EXPECT_EQ(s[1].bg_color, std::nullopt);
  EXPECT_EQ(s[2].bg_color, std::nullopt) << "filled, in no colour of its own: white";
  EXPECT_EQ(s[3].bg_color, (Rgb{255, 0, 0}));
}

// Made by LibreOffice (make-ppt-fixtures.sh): three 16:9 slides with a
// solid, a gradient and a picture background.
TEST(PptFixture, LibreOfficeBackgrounds) {
  Document doc = read_ok(render_fixture::bytes("backgrounds.ppt"));
  EXPECT_EQ(doc.title, "Backgrounds");
  EXPECT_TRUE(doc.notices.empty());
  const auto& s = slides_of(doc);
  ASSERT_EQ(s.size(), 3u);
  for (const auto& sl : s) {
    EXPECT_NEAR(sl.width, 28 / 2.54 * 72, 1);
    EXPECT_NEAR(sl.height, 15.75 / 2.54 * 72, 1);
  }
  EXPECT_EQ(s[0].bg_color, (Rgb{0xdb, 0xe5, 0xf1}));
  ASSERT_TRUE(s[1].bg_gradient);
  ASSERT_GE(s[1].bg_gradient->stops.size(), 2u);
  // Stored as fill colour (the gradient's end) and back colour (its start)
  // at angle 0: drawn from the bottom up, as LibreOffice shows it.
  EXPECT_FLOAT_EQ(s[1].bg_gradient->angle, 180);
  EXPECT_EQ(s[1].bg_gradient->stops.front().color, (Rgb{0xf4, 0xb1, 0x83}));
  EXPECT_EQ(s[1].bg_gradient->stops.back().color, (Rgb{0x1f, 0x4e, 0x79}));
  ASSERT_TRUE(s[2].bg_image);
  EXPECT_STREQ(s[2].bg_image->mime, "image/png");
  EXPECT_FALSE(s[2].bg_color);
  for (size_t i = 0; i < s.size(); ++i)
    golden_lines::check("ppt_slide" + std::to_string(i + 1), tavix_render::html::html(doc, {{}, i}),
                        {"<div", "<p", "<li", "<svg", "<img"});
}

}  // namespace

namespace {

// Crafted files for the faults a naive reader has: each is read within
// bounds (the bounds benchmark times them at full size).
TEST(PptBounds, CraftedFiles) {
  // An edit chain that names itself, and 10,000 edits of one directory.
  for (bool self_loop : {true, false}) {
    Document loop = read_ok(crafted_ppt::edit_loop(self_loop));
    EXPECT_TRUE(loop.notices.empty());
    EXPECT_EQ(slides_of(loop).size(), 1u);
  }

  // A master's picture on 500 slides: one decoded copy shared by all.
  Document shared = read_ok(crafted_ppt::master_picture(500, 4));
  ASSERT_EQ(slides_of(shared).size(), 500u);
  const auto& first = slides_of(shared)[0].bg_image;
  ASSERT_TRUE(first);
  for (const auto& s : slides_of(shared)) {
    ASSERT_EQ(s.bg_image.has_value(), first.has_value());
    if (first) {
      EXPECT_EQ(s.bg_image->data.data(), first->data.data());
    }
  }

  // 100,000 store entries over one 4 MiB range are views, not copies.
  Document store = read_ok(crafted_ppt::shared_store(100'000, 4));
  EXPECT_EQ(slides_of(store).size(), 1u);
}

}  // namespace

namespace {

TEST(PptRead, MasterShapesAndInheritedStyles) {
  // One level with empty exceptions: the count, then both masks 0.
  const Bytes levels = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  auto filled = [](uint32_t color, Bytes anchor, std::optional<uint8_t> ph = std::nullopt) {
    std::vector<Bytes> kids = {fsp(1), opt({{0x0181, color}}), anchor};
    if (ph) kids.push_back(placeholder(*ph));
    return container(0xF004, kids);
  };
  Pres p;
  p.masters = {
      master({atom(4003, levels, 0), atom(4003, levels, 1),
              drawing(spgr({sp({fspgr(0, 0, 0, 0), fsp(0)}), filled(0x0000FF, anchor8(0, 0, 80, 80), 1),
                            filled(0x00FF00, anchor8(80, 80, 160, 160))}))}),
      // A title master that names the main master, and one that names itself.
      container(1006, {slide_atom(0x80000000u, 7), atom(4003, levels, 1), atom(4003, levels, 6)}),
      container(1006, {slide_atom(0x80000002u, 7), atom(4003, levels, 6)}),
  };
  p.slides = {slide(0x80000000u, 7, {drawing(spgr({sp({fspgr(0, 0, 0, 0), fsp(0)}), filled(0xFF0000, anchor8(8, 8, 16, 16))}))}),
              slide(0x80000000u, 6, {drawing(spgr({sp({fspgr(0, 0, 0, 0), fsp(0)}), filled(0xFF0000, anchor8(8, 8, 16, 16))}))})};
  Document doc = read_ok(p.file());
  const auto& s = slides_of(doc);
  ASSERT_EQ(s.size(), 2u);
  // The master's placeholder is not painted; its other shape lies beneath.
  ASSERT_EQ(s[0].shapes.size(), 2u);
  EXPECT_EQ(s[0].shapes[0].fill, (Rgb{0, 255, 0}));
  EXPECT_EQ(s[0].shapes[1].fill, (Rgb{0, 0, 255}));
  // Without "follow the master's objects", only the slide's own.
  ASSERT_EQ(s[1].shapes.size(), 1u);
  EXPECT_EQ(s[1].shapes[0].fill, (Rgb{0, 0, 255}));

  Stream st = p.stream();
  lp::EditChain chain;
  chain.persist = st.at;
  chain.document = 1;
  lp::Deck deck(st.bytes, std::nullopt, chain, 1 << 20);
  ASSERT_TRUE(deck.walk_document());
  auto title = deck.read_master(101, 0);
  ASSERT_TRUE(title);
  std::vector<uint16_t> kinds;
  for (const auto& [kind, lv] : title->styles) kinds.push_back(kind);
  EXPECT_EQ(kinds, (std::vector<uint16_t>{0, 1, 6}));  // type 0 from the main master
  auto self = deck.read_master(102, 0);
  ASSERT_TRUE(self);
  EXPECT_EQ(self->styles.size(), 1u);
  EXPECT_FALSE(deck.read_master(1, 0)) << "the document is no master";
}

}  // namespace

namespace {

// A title master's own title and body styles centre a title slide's title
// and subtitle (centred title and centred body text), over the main
// master's styles for those kinds that set them left: a master's own styles
// come before those it inherits, whichever kind each names.
TEST(PptRead, TitleMasterStylesComeBeforeInheritedOnes) {
  auto style = [](uint16_t instance, uint16_t align) {
    Bytes b = u16s({1});
    if (instance >= 5) b.insert(b.end(), {0, 0});
    for (uint8_t v : u32s({0x800})) b.push_back(v);
    for (uint8_t v : u16s({align})) b.push_back(v);
    for (uint8_t v : u32s({0})) b.push_back(v);
    return atom(4003, b, instance);
  };
  auto box = [](uint8_t placeholder_type, uint32_t kind, const std::u16string& words, int16_t top) {
    return sp({fsp(1, 0xA00), opt({{0x0181, 0xFFFFFF}, {0x01BF, 0x00100000}}), anchor8(200, top, 5560, top + 600),
               placeholder(placeholder_type), container(0xF00D, {text_header(kind), chars(words)})});
  };
  Pres p;
  p.masters = {master({style(0, 0), style(1, 0), style(5, 0), style(6, 0), drawing({})}),
               container(1006, {slide_atom(0x80000000u, 7), style(0, 1), style(1, 1), drawing({})})};
  p.slides = {slide(0x80000001u, 7,
                    {drawing(spgr({sp({fspgr(0, 0, 0, 0), fsp(0, 5)}), box(15, 6, u"Centred title words", 1000),
                                   box(16, 5, u"Centred subtitle words", 2000)}))})};
  Document doc = read_ok(p.file());
  const auto& shapes = slides_of(doc).at(0).shapes;
  ASSERT_EQ(shapes.size(), 2u);
  for (const auto& s : shapes) {
    const auto& paras = std::get<tavix_render::body::Text>(s.body).paras;
    ASSERT_EQ(paras.size(), 1u);
    EXPECT_EQ(paras[0].align, Align::Center) << paras[0].runs.at(0).text;
  }
}

// PowerPoint keeps the style of text put on slides ("other", text type 4)
// in the document's environment and sets such text boxes in it, over the
// master's own style for that type (which it writes with other values);
// placeholders keep the master's styles.
TEST(PptRead, TextBoxesTakeTheDocumentsOtherStyle) {
  // One TextMasterStyleAtom: level 0 with an alignment and a size, then
  // four levels of margins only, as PowerPoint writes them.
  auto style = [](uint16_t instance, uint16_t align, uint16_t size) {
    Bytes b = u16s({5});
    auto add = [&](const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); };
    add(u32s({0x800}));
    add(u16s({align}));
    add(u32s({0x20000}));
    add(u16s({size}));
    for (uint16_t level = 1; level < 5; ++level) {
      add(u32s({0x500}));
      add(u16s({uint16_t(288 * level), uint16_t(288 * level)}));
      add(u32s({0}));
    }
    return atom(4003, b, instance);
  };
  auto box = [](Bytes head, uint32_t kind, const std::u16string& words, int16_t top) {
    const uint32_t n = uint32_t(words.size() + 1);
    Bytes runs = cat({u32s({n}), u16s({0}), u32s({0}), u32s({n, 1}), u16s({1})});
    return sp({std::move(head), opt({{0x01BF, 0x00100000}, {0x01FF, 0x00180000}}), anchor8(200, top, 5560, top + 600),
               container(0xF00D, {text_header(kind), chars(words), atom(4001, runs),
                                  atom(4006, u32s({0xF0, 0x02D001D4, 0x051003F0}))})});
  };
  Pres p;
  p.doc_more = {container(1010, {container(2005, {atom(4023, {'A', 0, 'r', 0, 'i', 0, 'a', 0, 'l', 0})}),
                                 style(4, 1, 24)})};
  p.masters = {master({style(0, 0, 44), style(1, 0, 32), style(4, 0, 18), drawing({})})};
  const Bytes title_head = cat({fsp(1, 0xA00), placeholder(13)});
  p.slides = {slide(0x80000000u, 7,
                    {drawing(spgr({sp({fspgr(0, 0, 0, 0), fsp(0, 5)}), box(title_head, 0, u"Harbour works", 200),
                                   box(fsp(202, 0xA00), 4, u"Tenders open in May", 2000)}))})};
  Document doc = read_ok(p.file());
  const auto& shapes = slides_of(doc).at(0).shapes;
  ASSERT_EQ(shapes.size(), 2u);
  struct Want {
    Align align;
    float size;
  } want[] = {{Align::Left, 44}, {Align::Center, 24}};
  for (size_t i = 0; i < 2; ++i) {
    const auto& paras = std::get<tavix_render::body::Text>(shapes[i].body).paras;
    ASSERT_EQ(paras.size(), 1u);
    EXPECT_EQ(paras[0].align, want[i].align) << paras[0].runs.at(0).text;
    EXPECT_EQ(paras[0].runs.at(0).size, want[i].size) << paras[0].runs.at(0).text;
    EXPECT_TRUE(paras[0].runs.at(0).bold);
  }
}

// A slide as PowerPoint writes it under drawing defaults that fill every
// new shape in the fills colour and line it: a body placeholder on a master
// that has a title placeholder only, a curved arrow drawn by vertices of its
// own over a table cell, and a cell filled by a texture.
TEST(PptRead, DefaultsFillNoOrphanPlaceholderAndCurvesAreNoBoxes) {
  const Bytes defaults = opt({{0x0181, 0x08000004}, {0x0183, 0x08000000}, {0x01BF, 0x00100010},
                              {0x01C0, 0x08000001}, {0x01FF, 0x00080008}});
  auto words = [](const std::u16string& w) { return container(0xF00D, {text_header(4), chars(w)}); };
  // Its vertices and segments, as an open curve from one corner to the other.
  const Bytes vertices = cat({u16s({3, 3, 0xFFF0}), u16s({0, 0x420, 0, 0, 0x188, 0})});
  const Bytes segments = cat({u16s({3, 3, 2}), u16s({0x4000, 0x2001, 0x8000})});
  Pres p;
  p.doc_more = {container(1035, {container(0xF000, {defaults})})};
  p.masters = {master({drawing(spgr({sp({fspgr(0, 0, 0, 0), fsp(0, 5)}),
                                     sp({fsp(1, 0xA00), opt({{0x01BF, 0x00110001}, {0x01FF, 0x00190001}}),
                                         anchor8(400, 200, 5300, 1000), placeholder(1)})}))})};
  const Bytes body = sp({fsp(1, 0xA00), opt({{0x01FF, 0x00110010}}), anchor8(1400, 2200, 5300, 2900), placeholder(14),
                         container(0xF00D, {text_header(1), chars(u"Ada Lovelace\rwww.example.org")})});
  const Bytes arrow = sp({fsp(100, 0xA00),
                          opt({{0x0142, 0x188}, {0x0143, 0x420}, complex_prop(0x0145, vertices),
                               complex_prop(0x0146, segments), {0x01BF, 0x00100000}, {0x01CB, 57240},
                               {0x01D1, 1}, {0x01FF, 0x00180018}}),
                          anchor8(1920, 1312, 3024, 3216)});
  const Bytes cell = sp({fsp(1, 0xA00),
                         opt({{0x0180, 2}, {0x0183, 0}, {0x0186, 1}, {0x01BF, 0x00140014}, {0x01C0, 0x00E3E0BB},
                              {0x01CB, 25560}, {0x01FF, 0x00080008}}),
                         anchor8(1900, 2000, 3400, 2400)});
  const Bytes cell_words = sp({fsp(202, 0xA00), opt({{0x01BF, 0x00100000}, {0x01FF, 0x00080000}}),
                               anchor8(1900, 2000, 3400, 2400), words(u"reserved for the kernel")});
  p.slides = {slide(0x80000000u, 7, {drawing(spgr({sp({fspgr(0, 0, 0, 0), fsp(0, 5)}), body, cell, cell_words, arrow}))})};
  Document doc = read_ok(p.file());
  const auto& shapes = slides_of(doc).at(0).shapes;
  ASSERT_EQ(shapes.size(), 3u) << "the arrow is left out";
  EXPECT_EQ(texts_of(slides_of(doc)[0]), "Ada Lovelace|www.example.org|reserved for the kernel|");
  EXPECT_FALSE(shapes[0].fill) << "the orphan body placeholder";
  EXPECT_FALSE(shapes[0].line) << "the orphan body placeholder";
  EXPECT_FALSE(shapes[1].fill) << "the texture";
  ASSERT_TRUE(shapes[1].line);
  EXPECT_EQ(shapes[1].line->color, (Rgb{0xBB, 0xE0, 0xE3}));
}

// The real deck: its text boxes stand centred at 24 pt as PowerPoint shows
// them (the master says left and 18 pt for that type); its slide titles
// keep the master's left alignment.
TEST(PptRead, ReportDeckTextBoxesAreCentred) {
  Document doc = read_ok(render_fixture::bytes("../reports/45543.ppt"));
  ASSERT_GE(slides_of(doc).size(), 3u);
  auto para = [&](size_t slide, std::string_view words) -> const tavix_render::Para* {
    for (const auto& sh : slides_of(doc)[slide].shapes)
      if (const auto* t = std::get_if<tavix_render::body::Text>(&sh.body))
        for (const auto& p : t->paras)
          if (!p.runs.empty() && p.runs[0].text.starts_with(words)) return &p;
    return nullptr;
  };
  struct Case {
    size_t slide;
    std::string_view words;
    Align align;
  } cases[] = {
      {0, "Access to Finance", Align::Center}, {0, "March 17, 2006", Align::Center},
      {0, "Antonio Vives", Align::Center},     {2, "Project finance cycle", Align::Center},
      {0, "Removing financing", Align::Center}, {1, "Outline of the presentation", Align::Left},
  };
  for (const Case& c : cases) {
    const auto* p = para(c.slide, c.words);
    ASSERT_TRUE(p) << c.words;
    EXPECT_EQ(p->align, c.align) << c.words;
  }
  EXPECT_EQ(para(0, "Access to Finance")->runs[0].size, 24.0f);
}

TEST(PptRead, StopsWhenAbandoned) {
  // 2,000 slides that all name one slide of 300 shapes.
  std::vector<Bytes> shapes = {sp({fspgr(0, 0, 0, 0), fsp(0)})};
  for (int i = 0; i < 300; ++i)
    shapes.push_back(sp({fsp(1), opt({{0x0181, 0xFF}, {0x0180, 7}}), anchor8(0, 0, 80, 80)}));
  Pres p;
  p.slides = {slide(0, 7, {drawing(spgr(shapes))})};
  std::vector<Bytes> list;
  for (uint32_t i = 0; i < lp::kMaxSlides; ++i) list.push_back(slide_persist(1000, 256 + i));
  p.doc_more = {container(4080, list, 0)};
  auto bytes = std::make_shared<Bytes>(p.file());
  EXPECT_LT(abandoned::kept("t-ppt", [bytes] {
              auto doc = lp::read(*bytes, Limits{});
              return doc ? slides_of(*doc).size() : 0;
            }),
            lp::kMaxSlides);
}

}  // namespace

namespace {

// One slide of body placeholders over a master's body placeholder whose text
// properties (0x00BF) are `master_bools`; each slide body has `own` bools.
Bytes fit_deck(std::optional<uint32_t> master_bools, const std::vector<std::optional<uint32_t>>& own) {
  auto props = [](std::optional<uint32_t> bools) {
    std::vector<Prop> p = {{0x01BF, 0x00100000}, {0x01FF, 0x00080000}};
    if (bools) p.push_back({0x00BF, *bools});
    return opt(p);
  };
  Pres p;
  p.masters = {master({drawing(spgr({sp({fspgr(0, 0, 0, 0), fsp(0, 5)}),
                                     sp({fsp(1, 0xA00), props(master_bools), anchor8(400, 1000, 5300, 4000),
                                         placeholder(2), container(0xF00D, {text_header(1), chars(u"Master text")})})}))})};
  std::vector<Bytes> tree = {sp({fspgr(0, 0, 0, 0), fsp(0, 5)})};
  for (size_t i = 0; i < own.size(); ++i) {
    const auto top = static_cast<int16_t>(1000 + 400 * i);
    tree.push_back(sp({fsp(1, 0xA00), props(own[i]), anchor8(400, top, 5300, static_cast<int16_t>(top + 300)),
                       placeholder(14), container(0xF00D, {text_header(1), chars(u"Body words")})}));
  }
  p.slides = {container(1006, {slide_atom(0x80000000u, 7), drawing(spgr(tree))})};
  return p.file();
}

// The eight body placeholders of the committed fixture: one outline each
// (rectangle, rounded box, ellipse, diamond, triangle, arrow, chevron,
// hexagon), each with more lines than its box holds at its size.
Bytes outlined_bodies_deck() {
  const uint16_t types[] = {1, 2, 3, 4, 5, 13, 55, 9};
  const char16_t* names[] = {u"Rectangle", u"Rounded", u"Ellipse", u"Diamond",
                             u"Triangle", u"Arrow", u"Chevron", u"Hexagon"};
  Pres p;
  p.masters = {master({drawing(spgr({sp({fspgr(0, 0, 0, 0), fsp(0, 5)})}))})};
  std::vector<Bytes> tree = {sp({fspgr(0, 0, 0, 0), fsp(0, 5)})};
  for (size_t i = 0; i < 8; ++i) {
    const auto left = static_cast<int16_t>(160 + (i % 4) * 1400), top = static_cast<int16_t>(400 + (i / 4) * 2000);
    std::u16string words = names[i];
    for (int k = 1; k <= 11; ++k) words += u"\rLine " + std::u16string(1, char16_t(u'A' + k - 1)) + u" of " + names[i];
    words += u"\rLast of " + std::u16string(names[i]);
    tree.push_back(sp({fsp(types[i], 0xA00),
                       opt({{0x0181, 0x00F0E0D0}, {0x01BF, 0x00100010}, {0x01C0, 0x00000000}, {0x01FF, 0x00080008}}),
                       anchor8(left, top, static_cast<int16_t>(left + 1300), static_cast<int16_t>(top + 1700)),
                       placeholder(14), container(0xF00D, {text_header(1), chars(words)})}));
  }
  p.slides = {container(1006, {slide_atom(0x80000000u, 7), drawing(spgr(tree))})};
  return p.file();
}

}  // namespace

// A body placeholder's text is fitted to its box, as LibreOffice shows it,
// unless the shape (or the master's placeholder it follows) grows to fit
// its text: then the text keeps its size. A flag counts only where its use
// bit is set.
TEST(PptRead, BodiesThatGrowToTheirTextAreNotShrunk) {
  struct Case {
    const char* what;
    std::optional<uint32_t> master, own;
    bool shrink;
  } cases[] = {
      {"nothing said", std::nullopt, std::nullopt, true},
      {"the master's body grows to its text", 0x00020002, std::nullopt, false},
      {"the master's body fits its text to the shape", 0x00040004, std::nullopt, true},
      {"the slide's body grows to its text", std::nullopt, 0x00020002, false},
      {"the slide's body says it does not grow", 0x00020002, 0x00020000, true},
      {"a grow flag without its use bit", std::nullopt, 0x00000002, true},
  };
  for (const Case& c : cases) {
    Document doc = read_ok(fit_deck(c.master, {c.own}));
    const auto& shapes = slides_of(doc).at(0).shapes;
    ASSERT_EQ(shapes.size(), 1u) << c.what;
    EXPECT_EQ(shapes[0].shrink, c.shrink) << c.what;
  }
}

// The committed fixture of eight outlined body placeholders is what the
// builder writes (TAVIX_UPDATE_GOLDEN=1 writes it anew); each of its bodies
// is drawn as its outline and fitted.
TEST(PptRead, OutlinedBodiesFixture) {
  const Bytes built = outlined_bodies_deck();
  const std::string path = std::string(TAVIX_FIXTURES) + "/render/outlined-bodies.ppt";
  if (std::getenv("TAVIX_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(built.data()),
                                                static_cast<std::streamsize>(built.size()));
  }
  EXPECT_EQ(render_fixture::bytes("outlined-bodies.ppt"), built) << "run with TAVIX_UPDATE_GOLDEN=1 to write it";
  Document doc = read_ok(built);
  const auto& shapes = slides_of(doc).at(0).shapes;
  ASSERT_EQ(shapes.size(), 8u);
  size_t paths = 0;
  for (const auto& s : shapes) {
    EXPECT_TRUE(s.shrink);
    paths += s.geom && std::holds_alternative<tavix_render::geom::Path>(*s.geom);
  }
  EXPECT_EQ(paths, 5u) << "diamond, triangle, arrow, chevron and hexagon are drawn as outlines";
}
