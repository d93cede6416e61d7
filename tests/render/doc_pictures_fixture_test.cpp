// The pictures of a .doc that LibreOffice wrote (tests/fixtures/render/
// doc-pictures.doc, from doc-pictures.fodt): its drawing data and picture
// stores reached through the compound file and the FIB, as the Word reader
// reaches them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "formats/le.hpp"
#include "formats/ole2.hpp"
#include "formats/word_fib.hpp"
#include "render/officeart/doc_pictures.hpp"
#include "tests/render/fixture_file.hpp"
#include "tests/render/metafile_bytes.hpp"
#include "tests/render/officeart_records.hpp"

namespace {

using namespace tavix_render::doc_pictures;
namespace word = tavix_formats::word;
namespace le = tavix_formats::le;

constexpr uint64_t kMax = 8'388'608;
constexpr uint32_t kDggInfo = 50;  // the FIB pair of the drawing data

struct DocFile {
  std::vector<uint8_t> file, word_document, table, data;
  Bytes dgg;

  DocFile() : file(render_fixture::bytes("doc-pictures.doc")) {
    auto cf = tavix_formats::CompoundFile::open(file);
    if (!cf) return;
    auto stream = [&](const char* path) {
      auto s = cf->read(path);
      return s ? std::move(*s) : std::vector<uint8_t>{};
    };
    word_document = stream("/WordDocument");
    const auto head = word::fib_head(word_document);
    const auto fib = word::fib97(word_document);
    if (!head || !fib) return;
    table = stream(head->table1() ? "/1Table" : "/0Table");
    data = stream("/Data");
    const auto range = word::fc_lcb(word_document, *fib, kDggInfo);
    if (range && le::fits(table, range->fc, range->lcb)) dgg = Bytes(table).subspan(range->fc, range->lcb);
  }

  // The "/Data" offsets the character runs name (sprmCPicLocation, 0x6A03,
  // in the CHPX pages), in offset order.
  std::vector<size_t> picture_locations() const {
    std::set<size_t> at;
    for (size_t i = 0; i + 6 <= word_document.size(); ++i)
      if (word_document[i] == 0x03 && word_document[i + 1] == 0x6A) {
        const uint32_t offset = le::u32(word_document, i + 2);
        if (le::fits(data, offset, 36)) at.insert(offset);
      }
    return {at.begin(), at.end()};
  }
};

// The pictures of the flat source, in document order.
std::vector<std::vector<uint8_t>> source_pictures() {
  const auto fodt = render_fixture::bytes("doc-pictures.fodt");
  const std::string text(fodt.begin(), fodt.end());
  std::vector<std::vector<uint8_t>> out;
  const std::string open = "<office:binary-data>", close = "</office:binary-data>";
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    const size_t begin = at + open.size();
    out.push_back(metafile_test::unbase64(text.substr(begin, text.find(close, begin) - begin)));
  }
  return out;
}

bool inside(Bytes part, const std::vector<uint8_t>& whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

TEST(DocPicturesFixture, DrawingDataGivesTheStoreShapesAndFills) {
  const DocFile doc;
  ASSERT_FALSE(doc.dgg.empty());
  const Drawing d = Drawing::read(doc.dgg, doc.word_document, kStoreCap);
  // LibreOffice keeps the pictures in the delay stream: the entries are
  // views into "/WordDocument".
  ASSERT_EQ(d.blips.size(), 4u);
  for (const StoreEntry& e : d.blips) {
    ASSERT_TRUE(e);
    EXPECT_TRUE(inside(*e, doc.word_document));
  }
  // Three pictures of the text, the anchored one, and the rectangle's fill.
  EXPECT_EQ(d.pictures, (std::vector<std::pair<uint32_t, size_t>>{{1026, 1}, {1027, 2}, {1028, 3}, {1029, 4}}));
  EXPECT_EQ(d.fills, (std::vector<std::pair<uint32_t, tavix_render::Rgb>>{{1030, {0x33, 0x66, 0xCC}}}));
}

TEST(DocPicturesFixture, StoredPicturesAreTheSourcePictures) {
  const DocFile doc;
  const Drawing d = Drawing::read(doc.dgg, doc.word_document, kStoreCap);
  const auto source = source_pictures();  // PNG, JPEG, EMF, PNG
  ASSERT_EQ(source.size(), 4u);
  Pictures pictures;
  const char* kinds[] = {"image/png", "image/jpeg", "image/svg+xml", "image/png"};
  for (size_t i = 0; i < 4; ++i) {
    const auto p = stored_picture(d.blips, i + 1, kMax, 72, 36, pictures);
    ASSERT_TRUE(p) << i + 1;
    EXPECT_STREQ(p->mime, kinds[i]) << i + 1;
    EXPECT_EQ(p->width, 72);
    EXPECT_EQ(p->height, 36);
    if (i == 2) {
      // The EMF was stored compressed; its SVG draws in its own frame.
      const std::string svg(p->data.begin(), p->data.end());
      EXPECT_EQ(svg.rfind("<svg xmlns=", 0), 0u);
      EXPECT_TRUE(svg.ends_with("</svg>"));
    } else {
      EXPECT_TRUE(std::equal(p->data.begin(), p->data.end(), source[i].begin(), source[i].end())) << i + 1;
    }
  }
  EXPECT_FALSE(stored_picture(d.blips, 5, kMax, 72, 36, pictures));
}

TEST(DocPicturesFixture, InlinePicturesAndTheirPicfSizes) {
  const DocFile doc;
  const Drawing d = Drawing::read(doc.dgg, doc.word_document, kStoreCap);
  const std::vector<size_t> at = doc.picture_locations();
  ASSERT_EQ(at, (std::vector<size_t>{0, 120, 240}));
  // LibreOffice writes each picture of the text as a drawn shape inside a
  // SHAPE field, with a PICF for older readers whose shape (1025) shows no
  // picture: the drawn shape shows it, and the PICF gives nothing.
  Pictures pictures;
  for (size_t offset : at) EXPECT_FALSE(inline_picture(doc.data, offset, kMax, d, pictures)) << offset;

  // The same PICFs as Word writes them, with the store's BLIP inside: their
  // sizes (goal sizes in twips, scaled by a thousandth) and kinds.
  struct Want {
    const char* mime;
    float width, height;
  };
  const Want want[] = {{"image/png", 72.05f, 36.05f}, {"image/jpeg", 108.05f, 72.05f},
                       {"image/svg+xml", 144.05f, 72.05f}};
  for (size_t i = 0; i < at.size(); ++i) {
    const uint32_t lcb = le::u32(doc.data, at[i]);
    officeart_test::Rec picf(doc.data.begin() + at[i], doc.data.begin() + at[i] + lcb);
    const auto blip = *d.blips[i];
    const auto entry = officeart_test::bse({blip.begin(), blip.end()});
    picf.insert(picf.end(), entry.begin(), entry.end());
    for (int k = 0; k < 4; ++k) picf[k] = uint8_t(picf.size() >> (8 * k));
    const auto p = inline_picture(picf, 0, kMax, d, pictures);
    ASSERT_TRUE(p) << i;
    EXPECT_STREQ(p->mime, want[i].mime) << i;
    EXPECT_FLOAT_EQ(p->width, want[i].width) << i;
    EXPECT_FLOAT_EQ(p->height, want[i].height) << i;
  }
}

}  // namespace
