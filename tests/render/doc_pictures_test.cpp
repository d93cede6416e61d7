// The OfficeArt record walk, the Word picture store, picture decoding and
// the per-document picture total, over records built byte by byte.
#include "render/officeart/doc_pictures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/deadline_thread.hpp"
#include "formats/le.hpp"
#include "render/emf_svg.hpp"
#include "render/wmf_svg.hpp"
#include "tests/render/officeart_records.hpp"

namespace {

using namespace tavix_render::doc_pictures;
using namespace officeart_test;
using tavix_render::Rgb;

constexpr uint64_t kMax = 8'388'608;

Bytes view(const Rec& r) { return {r.data(), r.size()}; }
std::string text(const tavix_render::PictureData& d) { return {d.begin(), d.end()}; }

// A record that runs `extra` bytes past the range it stands in.
Rec running_past(uint16_t type, const Rec& content, uint8_t version, size_t extra) {
  return rec(type, content, 0, version, int64_t(content.size() + extra));
}

TEST(OfficeArtSearch, ShapeIdsFollowTheWalkAndItsDepth) {
  struct Case {
    const char* name;
    Rec range;
    uint32_t depth;
    std::optional<uint32_t> spid;
  };
  const Case cases[] = {
      {"at the top", sp(7), 0, 7},
      {"eight containers down", nested(sp(7), 8), 0, 7},
      {"nine containers down", nested(sp(7), 9), 0, std::nullopt},
      {"a search at depth 8 looks at its own level", sp(7), 8, 7},
      {"and not below it", nested(sp(7), 1), 8, std::nullopt},
      {"depth first: a container before the records after it", cat({nested(sp(1), 2), sp(2)}), 0, 1},
      {"a short shape record ends the search", cat({rec(0xF00A, {1, 2, 3}), sp(9)}), 0, std::nullopt},
      {"an atom is not searched", rec(0xF003, sp(4), 0, 2), 0, std::nullopt},
      {"a container running past the range is searched clipped", running_past(0xF003, sp(5), 0xF, 100), 0, 5},
      {"an atom running past the range ends the walk", cat({running_past(0xF003, {}, 0, 100), sp(5)}), 0, std::nullopt},
      {"half a header is no record", Rec{0x02, 0x00, 0x0A, 0xF0, 0x04}, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_spid(view(c.range), c.depth), c.spid) << c.name;
}

TEST(OfficeArtSearch, PropertiesAreReadEntryByEntry) {
  // One entry whose id fits and whose value does not.
  const Rec half_entry = rec(0xF00B, {0x04, 0x01, 0x05, 0x00}, 1, 3);
  // Two entries counted, one there.
  const Rec short_table = rec(0xF00B, {0x7F, 0x00, 1, 0, 0, 0}, 2, 3);
  struct Case {
    const char* name;
    Rec range;
    std::optional<uint32_t> value;
  };
  const Case cases[] = {
      {"an entry", opt({{0x0104, 3}}), 3},
      {"flag bits 14 and 15 are ignored", opt({{0x4104, 3}}), 3},
      {"the first match in order", opt({{0x007F, 1}, {0x0104, 2}, {0x0104, 9}}), 2},
      {"a table without it lets the walk go on", cat({opt({{0x007F, 1}}), box(0xF004, {opt({{0x0104, 5}})})}), 5},
      {"a value that does not fit ends the search", cat({half_entry, opt({{0x0104, 5}})}), std::nullopt},
      {"an id that does not fit ends the search", cat({short_table, opt({{0x0104, 5}})}), std::nullopt},
      {"nine containers down", nested(opt({{0x0104, 3}}), 9), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_prop(view(c.range), 0, 0x0104), c.value) << c.name;
}

TEST(OfficeArtSearch, PicturesAreFoundInContainersAndStoreEntries) {
  const Rec png = bitmap_blip(0xF01E, 0x6E0, {1, 2, 3});
  Rec long_name = bse({});
  long_name[8 + 33] = 200;  // the name would run past the entry
  struct Case {
    const char* name;
    Rec range;
    std::optional<uint16_t> type;
    uint16_t instance = 0;
  };
  const Case cases[] = {
      {"a picture record", png, 0xF01E, 0x6E0},
      {"TIFF is found though not shown", rec(0xF029, {0}, 0x6E4), 0xF029, 0x6E4},
      {"below the picture range", rec(0xF019, {0}), std::nullopt},
      {"above the picture range", rec(0xF02B, {0}), std::nullopt},
      {"after a store entry's name", bse(png, 0, 0xFFFFFFFF, "image1"), 0xF01E, 0x6E0},
      {"a short store entry ends the search", cat({rec(0xF007, Rec(33, 0), 0, 2), png}), std::nullopt},
      {"an entry whose name runs past it is passed over", cat({long_name, png}), 0xF01E, 0x6E0},
      {"an entry is a level: seven containers down", nested(bse(png), 7), 0xF01E, 0x6E0},
      {"eight containers down it is not entered", nested(bse(png), 8), std::nullopt},
      {"in a container", box(0xF004, {sp(1), png}), 0xF01E, 0x6E0},
  };
  for (const Case& c : cases) {
    const auto blip = find_blip(view(c.range), 0);
    ASSERT_EQ(blip.has_value(), c.type.has_value()) << c.name;
    if (!blip) continue;
    EXPECT_EQ(blip->type, *c.type) << c.name;
    EXPECT_EQ(blip->instance, c.instance) << c.name;
  }
  // The content is clipped to the range.
  const Rec cut = running_past(0xF01D, Rec(20, 7), 0, 80);
  EXPECT_EQ(find_blip(view(cut), 0)->content.size(), 20u);
}

TEST(OfficeArtShapes, PairsAndFillsInShapeOrder) {
  const Rec drawing = box(0xF002, {
      box(0xF003, {shape(1025, {{0x0104, 2}, {0x0181, 0x00CC6633}})}),
      shape(1026, {{0x0181, 0x08000001}}),        // a scheme colour: no fill
      shape(1027, {{0x4104, 1}}),                 // the picture property with its flag bits
      box(0xF004, {opt({{0x0104, 3}})}),          // no shape id: nothing
      box(0xF004, {sp(1028), shape(1029, {{0x0104, 4}})}),  // a shape is not entered
  });
  std::vector<std::pair<uint32_t, size_t>> pictures;
  std::vector<std::pair<uint32_t, Rgb>> fills;
  collect_shapes(view(drawing), 0, pictures, fills);
  EXPECT_EQ(pictures, (std::vector<std::pair<uint32_t, size_t>>{{1025, 2}, {1027, 1}, {1028, 4}}));
  EXPECT_EQ(fills, (std::vector<std::pair<uint32_t, Rgb>>{{1025, Rgb{0x33, 0x66, 0xCC}}}));
}

TEST(OfficeArtShapes, PairsStopAtTheirCap) {
  Rec many;
  const Rec one = shape(1, {{0x0104, 1}});
  for (size_t i = 0; i <= kMaxRecords; ++i) many.insert(many.end(), one.begin(), one.end());
  std::vector<std::pair<uint32_t, size_t>> pictures;
  std::vector<std::pair<uint32_t, Rgb>> fills;
  collect_shapes(view(rec(0xF002, many, 0, 0xF)), 0, pictures, fills);
  EXPECT_EQ(pictures.size(), kMaxRecords);
}

// A drawing group with this picture store, then the drawings, each after
// its one placement byte.
Rec word_drawing(const Rec& store, std::initializer_list<Rec> drawings) {
  Rec out = box(0xF000, {rec(0xF006, Rec(16, 0)), store});
  for (const Rec& d : drawings) {
    out.push_back(0);
    out.insert(out.end(), d.begin(), d.end());
  }
  return out;
}

TEST(WordDrawing, StoreEntriesAreViewsNumberedInOrder) {
  const Rec png = bitmap_blip(0xF01E, 0x6E0, {1, 2, 3});
  Rec delay(64, 0xEE);
  delay.insert(delay.end(), png.begin(), png.end());
  const uint32_t at = 64, size = uint32_t(png.size());
  const uint64_t cap = 1000;
  const Rec big = bitmap_blip(0xF01E, 0x6E0, Rec(cap + 100 - 8 - 17 + 1, 0));  // cap + 101 bytes
  Rec short32 = bse({}, size, at, "", 32);
  Rec short33 = bse({}, size, at, "", 33);
  const Rec store = box(0xF001, {
      bse(png, 0, 0xFFFFFFFF, "a"),             // 1: embedded after its name
      rec(0xF11E, Rec(8, 0)),                   // 2: not an entry, still numbered
      bse({}, size, at),                        // 3: in the delay stream
      bse({}, size, 0xFFFFFFFF),                // 4: nowhere
      bse({}, size, uint32_t(delay.size())),    // 5: past the delay stream
      rec(0xF007, Rec(31, 0), 0, 2),            // 6: too short
      short32,                                  // 7: fixed part only: delay
      short33,                                  // 8: likewise
      bse({}, uint32_t(cap + 101), 0),          // 9: larger than the cap allows
      bse(big),                                 // 10: embedded, larger than the cap allows
  });
  const Rec dgg = word_drawing(store, {});
  const Drawing d = Drawing::read(view(dgg), view(delay), cap);
  ASSERT_EQ(d.blips.size(), 10u);
  const std::vector<bool> present = {true, false, true, false, false, false, true, true, false, false};
  for (size_t i = 0; i < present.size(); ++i) EXPECT_EQ(d.blips[i].has_value(), present[i]) << "entry " << i + 1;
  // Views, not copies.
  EXPECT_EQ(d.blips[2]->data(), delay.data() + at);
  EXPECT_EQ(d.blips[2]->size(), png.size());
  EXPECT_GE(d.blips[0]->data(), dgg.data());
  EXPECT_LT(d.blips[0]->data(), dgg.data() + dgg.size());
  EXPECT_EQ(find_blip(*d.blips[0], 0)->type, 0xF01E);
}

TEST(WordDrawing, ShapesComeFromTheDrawingsAfterTheGroup) {
  const Rec store = box(0xF001, {bse(bitmap_blip(0xF01E, 0x6E0, {1}))});
  const Rec dgg = word_drawing(store, {
      box(0xF002, {box(0xF003, {shape(1025, {{0x0104, 1}})})}),
      box(0xF005, {shape(9, {{0x0104, 1}})}),  // not a drawing
      box(0xF002, {shape(2049, {{0x0181, 0x000000FF}})}),
  });
  const Drawing d = Drawing::read(view(dgg), {}, kStoreCap);
  EXPECT_EQ(d.pictures, (std::vector<std::pair<uint32_t, size_t>>{{1025, 1}}));
  EXPECT_EQ(d.fills, (std::vector<std::pair<uint32_t, Rgb>>{{2049, Rgb{0xFF, 0, 0}}}));
  EXPECT_EQ(d.blips.size(), 1u);

  // Without a drawing group first there are no shapes, but a group among
  // the top-level records still gives its store.
  Rec odd = rec(0xF0FF, {});
  odd.insert(odd.end(), dgg.begin(), dgg.end());
  const Drawing e = Drawing::read(view(odd), {}, kStoreCap);
  EXPECT_TRUE(e.pictures.empty());
  EXPECT_TRUE(e.fills.empty());
  EXPECT_EQ(e.blips.size(), 1u);
}

// A minimal DIB header: size, width, height, planes, bits, compression, ...,
// colour count at 32.
Rec dib(uint16_t bits, uint32_t compression, uint32_t colours = 0) {
  Rec d;
  for (uint32_t v : {40u, 2u, 2u}) put32(d, v);
  put16(d, 1);
  put16(d, bits);
  put32(d, compression);
  for (int i = 0; i < 3; ++i) put32(d, 0);
  put32(d, colours);
  put32(d, 0);
  d.resize(d.size() + 16, 0x44);
  return d;
}

TEST(DecodeBlip, PictureKinds) {
  const std::string emf_svg = *tavix_render::emf::to_svg(emf());
  const std::string wmf_svg = *tavix_render::wmf::to_svg(wmf());
  const Rec photo = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3};
  Rec damaged = metafile_blip(0xF01A, 0x3D4, emf(), 0);
  damaged[8 + 16 + 34 + 4] ^= 0xFF;  // inside the deflate data
  struct Case {
    const char* name;
    Rec record;
    uint64_t max;
    const char* mime;  // nullptr: no picture
    std::string bytes;
  };
  const auto str = [](const Rec& r) { return std::string(r.begin(), r.end()); };
  const Case cases[] = {
      {"PNG, one identifier", bitmap_blip(0xF01E, 0x6E0, {1, 2}), kMax, "image/png", "\x01\x02"},
      {"PNG, two identifiers", bitmap_blip(0xF01E, 0x6E1, {1, 2}, 2), kMax, "image/png", "\x01\x02"},
      {"JPEG 0x46A skips 17", bitmap_blip(0xF01D, 0x46A, photo), kMax, "image/jpeg", str(photo)},
      {"JPEG 0x46B skips 33", bitmap_blip(0xF01D, 0x46B, photo, 2), kMax, "image/jpeg", str(photo)},
      {"JPEG 0x6E2 skips 17", bitmap_blip(0xF01D, 0x6E2, photo), kMax, "image/jpeg", str(photo)},
      {"JPEG 0x6E3 skips 33", bitmap_blip(0xF01D, 0x6E3, photo, 2), kMax, "image/jpeg", str(photo)},
      {"identifiers and tag only: zero bytes", bitmap_blip(0xF01D, 0x46A, {}), kMax, "image/jpeg", ""},
      {"no tag byte", rec(0xF01E, Rec(16, 0), 0x6E0), kMax, nullptr, ""},
      {"one byte over the limit", bitmap_blip(0xF01E, 0x6E0, Rec(11, 1)), 10, nullptr, ""},
      {"exactly the limit", bitmap_blip(0xF01E, 0x6E0, Rec(10, 1)), 10, "image/png", std::string(10, '\x01')},
      {"PICT is not shown", bitmap_blip(0xF01C, 0x542, {1}), kMax, nullptr, ""},
      {"TIFF is not shown", bitmap_blip(0xF029, 0x6E4, {1}), kMax, nullptr, ""},
      {"EMF inflated", metafile_blip(0xF01A, 0x3D4, emf(), 0), kMax, "image/svg+xml", emf_svg},
      {"EMF, two identifiers", metafile_blip(0xF01A, 0x3D5, emf(), 0, 2), kMax, "image/svg+xml", emf_svg},
      {"EMF stored as is (0xFE)", metafile_blip(0xF01A, 0x3D4, emf(), 0xFE), kMax, "image/svg+xml", emf_svg},
      {"WMF inflated", metafile_blip(0xF01B, 0x216, wmf(), 0), kMax, "image/svg+xml", wmf_svg},
      {"WMF stored, two identifiers", metafile_blip(0xF01B, 0x217, wmf(), 0xFE, 2), kMax, "image/svg+xml", wmf_svg},
      {"stored size past the content", metafile_blip(0xF01A, 0x3D4, emf(), 0xFE, 1, 4096), kMax, nullptr, ""},
      {"metafile header cut short", rec(0xF01A, Rec(16 + 33, 0), 0x3D4), kMax, nullptr, ""},
      {"damaged zlib stream", damaged, kMax, nullptr, ""},
      {"inflating past the limit", metafile_blip(0xF01A, 0x3D4, emf(), 0), emf().size() - 1, nullptr, ""},
      {"inflating to the limit", metafile_blip(0xF01A, 0x3D4, emf(), 0), emf().size(), "image/svg+xml", emf_svg},
      {"stored metafile past the limit", metafile_blip(0xF01A, 0x3D4, emf(), 0xFE), emf().size() - 1, nullptr, ""},
      {"a metafile the converter cannot draw", metafile_blip(0xF01A, 0x3D4, Rec(200, 9), 0xFE), kMax, nullptr, ""},
  };
  for (const Case& c : cases) {
    const auto blip = find_blip(view(c.record), 0);
    ASSERT_TRUE(blip) << c.name;
    const auto d = decode_blip(blip->type, blip->instance, blip->content, c.max);
    ASSERT_EQ(d.has_value(), c.mime != nullptr) << c.name;
    if (!d) continue;
    EXPECT_STREQ(d->mime, c.mime) << c.name;
    EXPECT_EQ(text(d->data), c.bytes) << c.name;
  }
}

TEST(DecodeBlip, BitmapsGetAFileHeader) {
  struct Case {
    uint16_t instance;
    size_t ids;
    Rec dib;
    uint32_t offset;
  };
  const Case cases[] = {
      {0x7A8, 1, dib(24, 0), 54},
      {0x7A9, 2, dib(24, 0), 54},
      {0x7A8, 1, dib(8, 0), 1078},
      {0x7A8, 1, dib(16, 3), 66},
  };
  for (const Case& c : cases) {
    const Rec r = bitmap_blip(0xF01F, c.instance, c.dib, c.ids);
    const auto blip = find_blip(view(r), 0);
    const auto d = decode_blip(blip->type, blip->instance, blip->content, kMax);
    ASSERT_TRUE(d);
    EXPECT_STREQ(d->mime, "image/bmp");
    ASSERT_EQ(d->data.size(), c.dib.size() + 14);
    EXPECT_EQ(d->data.data()[0], 'B');
    EXPECT_EQ(tavix_formats::le::u32(d->data, 10), c.offset) << c.dib.size();
  }
}

// A PICF with a 68-byte header, then the picture name when mm is 0x66,
// then `data`.
Rec picf(int16_t dxa, int16_t dya, uint16_t mx, uint16_t my, const Rec& data, int16_t mm = 0x64,
         const std::string& name = "") {
  Rec p(68, 0);
  auto at16 = [&](size_t at, uint16_t v) {
    p[at] = uint8_t(v);
    p[at + 1] = uint8_t(v >> 8);
  };
  at16(4, 68);
  at16(6, uint16_t(mm));
  at16(28, uint16_t(dxa));
  at16(30, uint16_t(dya));
  at16(32, mx);
  at16(34, my);
  if (mm == 0x66) {
    p.push_back(uint8_t(name.size()));
    p.insert(p.end(), name.begin(), name.end());
  }
  p.insert(p.end(), data.begin(), data.end());
  const uint32_t lcb = uint32_t(p.size());
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(lcb >> (8 * i));
  return p;
}

TEST(InlinePicture, SizeComesFromThePicf) {
  const Rec own = box(0xF004, {sp(1), bse(bitmap_blip(0xF01E, 0x6E0, {5}))});
  struct Case {
    int16_t dxa, dya;
    uint16_t mx, my;
    float width, height;
  };
  const Case cases[] = {
      {1440, 720, 500, 1000, 36, 36},
      {2000, 1000, 1500, 2000, 150, 100},
      {0, 0, 1000, 1000, 1, 1},
      {-1440, 1440, 1000, 0, 1, 1},
  };
  const Drawing none;
  for (const Case& c : cases) {
    Pictures pictures;
    const Rec data = picf(c.dxa, c.dya, c.mx, c.my, own);
    const auto p = inline_picture(view(data), 0, kMax, none, pictures);
    ASSERT_TRUE(p);
    EXPECT_STREQ(p->mime, "image/png");
    EXPECT_FLOAT_EQ(p->width, c.width) << c.dxa << " " << c.mx;
    EXPECT_FLOAT_EQ(p->height, c.height) << c.dya << " " << c.my;
  }
}

TEST(InlinePicture, OwnPictureElseTheStore) {
  const Rec png = bitmap_blip(0xF01E, 0x6E0, {1, 2, 3});
  const Rec jpeg = bitmap_blip(0xF01D, 0x46A, {9, 9});
  Drawing drawing;
  drawing.blips = {std::nullopt, StoreEntry(view(jpeg))};
  drawing.pictures = {{1030, 2}, {1030, 1}, {1031, 1}};
  // A name that looks like an atom running past everything: read as
  // records, it would hide the picture after it.
  const std::string name = std::string("\x00\x00\x03\xF0\xFF\xFF\xFF\x7F", 8);
  struct Case {
    const char* name;
    Rec data;
    size_t offset;
    const char* mime;  // nullptr: no picture
  };
  const Rec with_own = picf(1440, 1440, 1000, 1000, box(0xF004, {sp(1030), bse(png)}));
  Rec cut = with_own;
  cut.resize(35);
  Rec short_lcb = with_own;
  short_lcb[0] = 40;  // ends before the header does
  const Case cases[] = {
      {"its own picture", with_own, 0, "image/png"},
      {"at an offset", cat({Rec(10, 0), with_own}), 10, "image/png"},
      {"the fixed fields past the stream", cut, 0, nullptr},
      {"an end before the start", short_lcb, 0, nullptr},
      {"a picture name is skipped", picf(1440, 1440, 1000, 1000, bse(png), 0x66, name), 0, "image/png"},
      {"its own picture that cannot be shown: the store is not asked",
       picf(1440, 1440, 1000, 1000, box(0xF004, {sp(1030), opt({{0x0104, 2}}), rec(0xF01C, {0})})), 0, nullptr},
      {"the picture property names the store entry",
       picf(1440, 1440, 1000, 1000, box(0xF004, {sp(7), opt({{0x0104, 2}})})), 0, "image/jpeg"},
      {"the shape id's first pair names it", picf(1440, 1440, 1000, 1000, box(0xF004, {sp(1030)})), 0, "image/jpeg"},
      {"a pair naming an empty entry", picf(1440, 1440, 1000, 1000, box(0xF004, {sp(1031)})), 0, nullptr},
      {"a shape id without a pair", picf(1440, 1440, 1000, 1000, box(0xF004, {sp(1025)})), 0, nullptr},
  };
  for (const Case& c : cases) {
    Pictures pictures;
    const auto p = inline_picture(view(c.data), c.offset, kMax, drawing, pictures);
    ASSERT_EQ(p.has_value(), c.mime != nullptr) << c.name;
    if (!p) continue;
    EXPECT_STREQ(p->mime, c.mime) << c.name;
    EXPECT_FLOAT_EQ(p->width, 72) << c.name;
  }
}

TEST(StoredPicture, IndexesFromOneAndEmptyEntries) {
  const Rec png = bitmap_blip(0xF01E, 0x6E0, {1, 2, 3});
  const std::vector<StoreEntry> blips = {StoreEntry(view(png)), std::nullopt};
  Pictures pictures;
  EXPECT_FALSE(stored_picture(blips, 0, kMax, 10, 20, pictures));
  EXPECT_FALSE(stored_picture(blips, 2, kMax, 10, 20, pictures));
  EXPECT_FALSE(stored_picture(blips, 3, kMax, 10, 20, pictures));
  const auto p = stored_picture(blips, 1, kMax, 10, 20, pictures);
  ASSERT_TRUE(p);
  EXPECT_EQ(text(p->data), "\x01\x02\x03");
  EXPECT_EQ(p->width, 10);
  EXPECT_EQ(p->height, 20);
}

TEST(PictureTotal, EachPictureIsDecodedOnceAndCharged) {
  const Rec png = bitmap_blip(0xF01E, 0x6E0, Rec(1000, 1));
  const Rec damaged = [] {
    Rec r = metafile_blip(0xF01A, 0x3D4, Rec(100'000, 0), 0);
    r.resize(r.size() - 8);  // the stream ends early
    return r;
  }();
  // Two indexes on one range share its decoding.
  const std::vector<StoreEntry> blips = {StoreEntry(view(png)), StoreEntry(view(png)), StoreEntry(view(damaged))};
  Pictures pictures(10'000);
  const auto first = stored_picture(blips, 1, kMax, 0, 0, pictures);
  ASSERT_TRUE(first);
  const uint64_t after_one = pictures.left();
  EXPECT_LE(after_one, 10'000u - 1000u);
  for (size_t i = 0; i < 500; ++i) {
    const auto again = stored_picture(blips, 1 + i % 2, kMax, 0, 0, pictures);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->data.data(), first->data.data());
  }
  EXPECT_EQ(pictures.left(), after_one);
  // What a failed inflate spent is charged, once.
  EXPECT_FALSE(stored_picture(blips, 3, kMax, 0, 0, pictures));
  const uint64_t after_failure = pictures.left();
  EXPECT_LT(after_failure, after_one);
  EXPECT_FALSE(stored_picture(blips, 3, kMax, 0, 0, pictures));
  EXPECT_EQ(pictures.left(), after_failure);

  // A picture larger than what is left is refused without being copied.
  Pictures small(999);
  EXPECT_FALSE(decode_blip(0xF01E, 0x6E0, find_blip(view(png), 0)->content, kMax, small));
  EXPECT_EQ(small.left(), 999u);
}

TEST(PictureTotal, ManyEntriesOnOneLargeRangeStayBounded) {
  // 100,000 store entries, all naming one 1 MB picture in the delay stream.
  const Rec delay = bitmap_blip(0xF01E, 0x6E0, Rec(1 << 20, 0x5A));
  const Rec entry = bse({}, uint32_t(delay.size()), 0);
  Rec entries;
  entries.reserve(entry.size() * kMaxRecords);
  for (size_t i = 0; i < kMaxRecords; ++i) entries.insert(entries.end(), entry.begin(), entry.end());
  const Rec dgg = word_drawing(rec(0xF001, entries, 0, 0xF), {});
  const Drawing d = Drawing::read(view(dgg), view(delay), kStoreCap);
  ASSERT_EQ(d.blips.size(), kMaxRecords);
  for (const StoreEntry& e : d.blips) ASSERT_EQ(e->data(), delay.data());
  // Every page shows every entry: decoded once.
  Pictures pictures;
  std::optional<Picture> first;
  for (size_t i = 1; i <= kMaxRecords; ++i) {
    const auto p = stored_picture(d.blips, i, kMax, 0, 0, pictures);
    ASSERT_TRUE(p);
    if (!first) first = p;
    ASSERT_EQ(p->data.data(), first->data.data());
  }
  EXPECT_GE(pictures.left(), kPictureTotal - (2u << 20));

  // Entries on overlapping ranges are separate pictures: the total ends them.
  Rec shifted;
  for (uint32_t i = 0; i < 200; ++i) {
    const Rec e = bse({}, uint32_t(delay.size()) - i, i);
    shifted.insert(shifted.end(), e.begin(), e.end());
  }
  const Drawing s = Drawing::read(view(word_drawing(rec(0xF001, shifted, 0, 0xF), {})), view(delay), kStoreCap);
  Pictures total;
  size_t shown = 0;
  for (size_t i = 1; i <= s.blips.size(); ++i) shown += stored_picture(s.blips, i, kMax, 0, 0, total).has_value();
  EXPECT_EQ(shown, 1u);  // only the first range starts with a picture record
}

TEST(PictureTotal, AStoredMetafileMustFitThePictureLimit) {
  // A 200 MB EMF declared and present, stored without compression: refused
  // before any of it is copied or converted.
  const size_t huge = 200u << 20;
  const size_t head = 16 + 34;
  std::unique_ptr<uint8_t[]> content(new uint8_t[head + huge]);
  std::fill_n(content.get(), head, uint8_t(0));
  const Rec small = emf();
  std::copy(small.begin(), small.end(), content.get() + head);  // a real EMF at its start
  for (int i = 0; i < 4; ++i) content[16 + 28 + i] = uint8_t(huge >> (8 * i));
  content[16 + 32] = 0xFE;
  Pictures pictures;
  EXPECT_FALSE(decode_blip(0xF01A, 0x3D4, Bytes(content.get(), head + huge), kMax, pictures));
  EXPECT_EQ(pictures.left(), kPictureTotal);
  EXPECT_FALSE(decode_blip(0xF01A, 0x3D4, Bytes(content.get(), head + huge), kMax));
}

// n empty atoms of type 0xF003.
Rec empty_records(size_t n) {
  Rec heap(8 * n, 0);
  for (size_t i = 0; i < n; ++i) {
    heap[8 * i + 2] = 0x03;
    heap[8 * i + 3] = 0xF0;
  }
  return heap;
}

TEST(PictureTotal, SearchesThroughHeapsOfRecordsAreCharged) {
  // Each entry leads into the same heap of empty records before its picture.
  Rec heap = empty_records(200'000);
  const Rec png = bitmap_blip(0xF01E, 0x6E0, {1});
  heap.insert(heap.end(), png.begin(), png.end());
  const Rec outer = rec(0xF003, heap, 0, 0xF);
  std::vector<StoreEntry> blips;
  for (size_t i = 0; i < 1000; ++i) blips.push_back(Bytes(outer.data(), outer.size() - i));
  Pictures pictures(8u << 20);
  size_t shown = 0;
  for (size_t i = 1; i <= blips.size(); ++i) shown += stored_picture(blips, i, kMax, 0, 0, pictures).has_value();
  // 200,000 records cost 1.6 MB a search: five searches use up 8 MB.
  EXPECT_GE(shown, 1u);
  EXPECT_LE(shown, 5u);
  EXPECT_LT(pictures.left(), 1600'000u);
}

TEST(OfficeArtSearch, EndsSoonOnceItsWaiterStopsWaiting) {
  Rec heap = empty_records(2'000'000);
  const Rec png = bitmap_blip(0xF01E, 0x6E0, {1});
  heap.insert(heap.end(), png.begin(), png.end());
  std::atomic<bool> found{true};
  tavix_core::StopFlag stop;
  stop.raise();  // the waiter has already gone
  auto run = tavix_core::run_with_deadline("officeart test", std::chrono::seconds(30), [&] {
    found = find_blip(view(heap), 0).has_value();
    return 0;
  }, stop);
  EXPECT_EQ(run.end, tavix_core::DeadlineEnd::Answered);
  EXPECT_FALSE(found.load());
  // Without the stop the picture at the end is found.
  EXPECT_TRUE(find_blip(view(heap), 0));
}

}  // namespace
