// Crafted files that once took gigabytes or ran past the preview's time
// limit: each gives its page (with a notice where something was left out)
// within the bounds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>

#include "render/cell_grid.hpp"
#include "render/doc/reader.hpp"
#include "render/docx/reader.hpp"
#include "render/html.hpp"
#include "render/odf/reader.hpp"
#include "render/render.hpp"
#include "render/text.hpp"
#include "tests/render/abandoned.hpp"
#include "tests/render/crafted.hpp"
#include "tests/render/crafted_doc.hpp"
#include "tests/render/crafted_ppt.hpp"
#include "tests/render/crafted_slides.hpp"
#include "tests/render/doc_builder.hpp"
#include "tests/render/fixture_file.hpp"
#include "tests/render/officeart_records.hpp"
#include "tests/render/xls_crafted.hpp"

namespace {

using namespace tavix_render;

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

size_t text_bytes(const Flow& flow) {
  size_t n = 0;
  for (const auto& b : flow)
    if (const auto* p = std::get_if<Para>(&b.v))
      for (const auto& r : p->runs) n += r.text.size();
  return n;
}

bool has_table(const Flow& flow) {
  for (const auto& b : flow)
    if (std::holds_alternative<Table>(b.v)) return true;
  return false;
}

size_t frames(const Flow& flow);

TEST(Bounds, CraftedFilesGiveBoundedPages) {
  const std::string notes = "<div class=\"notes\">";
  struct Case {
    crafted::File file;
    std::string notice;  // empty: none
    std::function<void(const Document&, const std::string&)> check;
  };
  // Every row of a sheet's page is written out to the widest: the cells
  // written, padding included, stay within the page's bound.
  const auto padded_page = [](const Document& d, const std::string& page) {
    const Sheet& s = std::get<std::vector<Sheet>>(d.content).at(0);
    const size_t row_cells = s.longest_row + kRowCost;
    EXPECT_LE(s.widths.size(), s.longest_row);
    EXPECT_LE(s.rows.size() * row_cells, kPageCells);
    // A sheet cut short fills the page as far as its rows go.
    if (s.rows.size() > 1) {
      EXPECT_GT(s.rows.size() * row_cells, kPageCells - row_cells);
    }
    EXPECT_LE(count(page, "<td") + count(page, "<th class=\"r\">"), kPageCells + 1);
    EXPECT_LE(page.size(), size_t{5} << 20);
  };
  const std::vector<Case> cases = {
      {crafted::header_is_body(3'000, 200), html::kCutNotice,
       [](const Document& d, const std::string&) { EXPECT_FALSE(d.decor.header.empty()); }},
      {crafted::nested_paragraphs(200'000), "",
       [](const Document& d, const std::string& page) {
         EXPECT_LE(std::get<Flow>(d.content).size(), docx::kMaxParaDepth);
         EXPECT_NE(page.find("deep"), std::string::npos);
       }},
      {crafted::long_text(), docx::kLongNotice,
       [](const Document& d, const std::string&) {
         size_t kept = text_bytes(std::get<Flow>(d.content));
         EXPECT_LE(kept, kMaxFlowText);
         EXPECT_GT(kept, kMaxFlowText / 2);
       }},
      {crafted::page_field_pieces(), "",
       [](const Document& d, const std::string&) {
         const auto& runs = std::get<Para>(std::get<Flow>(d.content).at(0).v).runs;
         ASSERT_EQ(runs.size(), 1u);
         EXPECT_EQ(count(runs[0].text, "\xEE\x80\x80"), 1u);
         EXPECT_EQ(runs[0].text.size(), (1u << 20) + 3);
       }},
      {crafted::empty_paragraphs(), docx::kLongNotice,
       [](const Document& d, const std::string&) {
         // The body's own section at the end still gives the page and header.
         ASSERT_TRUE(d.page);
         EXPECT_EQ(d.page->width, 792);
         EXPECT_EQ(d.page->height, 612);
         EXPECT_FALSE(d.decor.header.empty());
       }},
      {crafted::fenced_code(), text::kLongNotice,
       [](const Document& d, const std::string&) {
         EXPECT_EQ(std::get<Flow>(d.content).size(), text::kMaxBlocks);
       }},
      {crafted::cheap_rows(20'000), large_sheet_notice("Cheap"), padded_page},
      {crafted::xlsx_far_row(), large_sheet_notice("Padded"), padded_page},
      {crafted::xlsx_padded_rows(), large_sheet_notice("Padded"), padded_page},
      {xls_crafted::xls_padded(true), large_sheet_notice("Padded"), padded_page},
      {xls_crafted::xls_padded(false), large_sheet_notice("Padded"), padded_page},
      {crafted::ods_padded_rows(), large_sheet_notice("Padded"), padded_page},
      {crafted::busy_master(), odf::kLongNotice,
       [](const Document& d, const std::string&) {
         const auto& slides = std::get<std::vector<Slide>>(d.content);
         EXPECT_EQ(slides.size(), odf_draw::kMaxSlides);
         size_t shapes = 0;
         for (const auto& s : slides) shapes += s.shapes.size();
         EXPECT_EQ(shapes, odf_draw::kMaxShapes);
       }},
      {crafted::stacked_boxes(3'000, 3'000), "",
       [](const Document& d, const std::string&) {
         EXPECT_EQ(frames(std::get<Flow>(d.content)), 6'000u);
         EXPECT_EQ(frames(d.decor.header), 6'000u);
       }},
      {crafted::stacked_boxes(3'000, 3'000, false, true), "",
       [](const Document& d, const std::string&) { EXPECT_EQ(frames(std::get<Flow>(d.content)), 6'000u); }},
      {crafted::wide_table(), "",
       [](const Document& d, const std::string& page) {
         EXPECT_FALSE(has_table(std::get<Flow>(d.content)));
         EXPECT_NE(page.find("| c | c |"), std::string::npos);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.name);
    auto doc = parse(c.file.bytes, c.file.ext, Limits{});
    ASSERT_TRUE(doc.ok()) << doc.error().to_string();
    std::string page = html::html(*doc, html::View{});
    EXPECT_LE(page.size(), html::kMaxPage + (1u << 20));
    if (!c.notice.empty()) {
      EXPECT_EQ(count(page, notes), 1u);
      EXPECT_NE(page.find(notes + html::esc(c.notice) + "</div>"), std::string::npos);
    } else {
      EXPECT_EQ(count(page, notes), 0u);
    }
    c.check(*doc, page);
  }
}

// A Word 97 body of `boxes` anchor characters, each anchoring the one
// filled shape of the drawing.
std::vector<uint8_t> doc_anchored_boxes(size_t boxes) {
  using namespace officeart_test;
  doc_test::Word97 d;
  d.text = std::string(boxes, '\x08') + "\r";
  std::vector<uint32_t> cps;
  std::vector<doc_test::Bytes> spas;
  for (uint32_t i = 0; i < boxes; ++i) {
    cps.push_back(i);
    Rec spa = cat({doc_test::u32(1025), doc_test::u32(0), doc_test::u32(0), doc_test::u32(1440),
                   doc_test::u32(720), doc_test::u16(3 << 5), doc_test::u32(0)});
    spas.push_back(spa);
  }
  cps.push_back(static_cast<uint32_t>(boxes));
  d.pairs[40] = doc_test::plc(cps, spas);
  Rec dgg = box(0xF000, {rec(0xF006, Rec(16, 0))});
  dgg.push_back(0);
  Rec dg = box(0xF002, {rec(0xF003, shape(1025, {{0x0181, 0x0000FF}}), 0, 0xF)});
  d.pairs[50] = cat({dgg, dg});
  return d.build();
}

size_t frames(const Flow& flow) {
  return static_cast<size_t>(
      std::count_if(flow.begin(), flow.end(), [](const Block& b) { return std::holds_alternative<Frame>(b.v); }));
}

const std::string kNotes = "<div class=\"notes\">";

// Past a reader's cap the page keeps what fits and says that the rest is
// left out: a .docx paragraph past the flow's text or block cap keeps its
// first part, its own text and the text boxes that fit.
TEST(Bounds, LongParagraphKeepsItsFirstPart) {
  const std::string& notes = kNotes;
  struct ParaCase {
    crafted::File file;
    const char* first;  // the paragraph's first words
    size_t boxes_min, boxes_max;
  };
  for (const ParaCase& c : {ParaCase{crafted::long_paragraph(300'000), "First words.", 0, 0},
                            ParaCase{crafted::boxed_paragraph(30'000), "Own words.", 20'000, docx::kMaxBlocks / 2},
                            ParaCase{crafted::boxed_paragraph(50'000), "Own words.", 20'000, docx::kMaxBlocks / 2}}) {
    SCOPED_TRACE(c.file.name + " " + std::to_string(c.file.bytes.size()));
    auto doc = parse(c.file.bytes, c.file.ext, Limits{});
    ASSERT_TRUE(doc.ok()) << doc.error().to_string();
    const Flow& flow = std::get<Flow>(doc->content);
    ASSERT_FALSE(flow.empty());
    const auto* para = std::get_if<tavix_render::Para>(&flow.back().v);
    ASSERT_NE(para, nullptr);
    ASSERT_FALSE(para->runs.empty());
    EXPECT_EQ(para->runs[0].text, c.first);
    if (c.boxes_max == 0) {
      // As many runs as the text cap holds: far more than half of them.
      EXPECT_GT(para->runs.size(), 200'000u);
      EXPECT_GT(text_bytes(flow), 600'000u);
    }
    EXPECT_GE(frames(flow), c.boxes_min);
    EXPECT_LE(frames(flow), c.boxes_max);
    const std::string page = html::html(*doc, html::View{});
    EXPECT_EQ(count(page, notes), 1u);
    const size_t notice = page.find(notes + html::esc(docx::kLongNotice) + "</div>");
    ASSERT_NE(notice, std::string::npos);
    EXPECT_LT(notice, page.find(c.first));
  }
}

// A .doc anchors boxes beyond what it keeps: the first ones show.
TEST(Bounds, AnchorsPastTheCapAreSaid) {
  const std::string& notes = kNotes;
  for (size_t boxes : {legacy_doc::kMaxAnchors, 2 * legacy_doc::kMaxAnchors}) {
    SCOPED_TRACE(boxes);
    auto doc = parse(doc_anchored_boxes(boxes), "doc", Limits{});
    ASSERT_TRUE(doc.ok()) << doc.error().to_string();
    EXPECT_EQ(frames(std::get<Flow>(doc->content)), legacy_doc::kMaxAnchors);
    const std::string page = html::html(*doc, html::View{});
    const bool cut = boxes > legacy_doc::kMaxAnchors;
    EXPECT_EQ(count(page, notes), cut ? 1u : 0u);
    if (cut) {
      EXPECT_NE(page.find(notes + html::esc(legacy_doc::kLongNotice) + "</div>"), std::string::npos);
    }
  }
}

// Groups too deep for the .ppt reader cost those groups alone: the slide
// says so, and the rest of it and of the deck shows.
TEST(Bounds, DeepGroupsCostThemselvesAlone) {
  const std::string& notes = kNotes;
  for (size_t levels : {20, 40, 60, 2000}) {
    SCOPED_TRACE(levels);
    auto doc = parse(crafted_ppt::deep_groups(levels), "ppt", Limits{});
    ASSERT_TRUE(doc.ok()) << doc.error().to_string();
    ASSERT_EQ(std::get<std::vector<Slide>>(doc->content).size(), 2u);
    EXPECT_TRUE(doc->notices.empty());
    const bool cut = levels > 32;
    const std::string first = html::html(*doc, html::View{{}, 0});
    EXPECT_EQ(count(first, notes), cut ? 1u : 0u);
    if (cut) {
      EXPECT_NE(first.find(notes + html::esc(html::kSlideDeepNotice) + "</div>"), std::string::npos);
    }
    EXPECT_NE(first.find("top words"), std::string::npos);
    EXPECT_EQ(count(first, "level words"), std::min<size_t>(levels, 33) - 1);
    EXPECT_EQ(first.find("deepest words") != std::string::npos, !cut);
    const std::string second = html::html(*doc, html::View{{}, 1});
    EXPECT_EQ(count(second, notes), 0u);
    EXPECT_NE(second.find("next slide words"), std::string::npos);
  }
}

// Lists that continue one another by id count on, past the ids kept.
TEST(Bounds, ContinuedListsCountOn) {
  const crafted::File f = crafted::continued_lists(2 * odf::kMaxListIds);
  auto doc = parse(f.bytes, f.ext, Limits{});
  ASSERT_TRUE(doc.ok()) << doc.error().to_string();
  std::vector<uint32_t> numbers, want;
  for (const Block& b : std::get<Flow>(doc->content))
    if (const auto* p = std::get_if<Para>(&b.v)) numbers.push_back(p->number.value_or(0));
  for (uint32_t i = 1; i <= 2 * odf::kMaxListIds; ++i) want.push_back(i);
  EXPECT_EQ(numbers, want);
  const std::string page = html::html(*doc, html::View{});
  EXPECT_NE(page.find(" value=\"" + std::to_string(2 * odf::kMaxListIds) + "\""), std::string::npos);
  EXPECT_EQ(count(page, kNotes), 0u);
}

// A .ppt slide of more shapes than a drawing keeps shows the first ones and
// says that the rest are left out; so does one of groups nested too deep,
// in its own words; empty groups after a full slide leave nothing out. The
// next slide shows whole, with no notice.
TEST(Bounds, SlidesSayWhyShapesAreLeftOut) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* notice;  // nothing: none
    size_t shapes;       // on the first slide
  };
  using namespace ppt_test;
  const Bytes own = sp({fspgr(0, 0, 0, 0), fsp(0, 5)});
  const std::vector<Bytes> empty_groups = {spgr({own}), spgr({own, spgr({own, spgr({own})})}), spgr({own})};
  const std::vector<Bytes> holding_one = {spgr({own}), spgr({own, spgr({own, crafted_ppt::words_box(u"left out", 10)})})};
  const std::vector<Case> cases = {
      {"24,000 connectors", crafted_ppt::many_shapes(24'000, 32), html::kSlideCutNotice, 20'000},
      {"20,000 rectangles, then empty groups", crafted_ppt::many_shapes(20'000, 1, 1, empty_groups), nullptr,
       20'000},
      {"20,000 rectangles, then a group holding one", crafted_ppt::many_shapes(20'000, 1, 1, holding_one),
       html::kSlideCutNotice, 20'000},
      {"24,000 rectangles", crafted_ppt::many_shapes(24'000, 1), html::kSlideCutNotice, 20'000},
      {"20,000 rectangles", crafted_ppt::many_shapes(20'000, 1), nullptr, 20'000},
      {"groups 60 deep", crafted_ppt::deep_groups(60), html::kSlideDeepNotice, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = parse(c.file, "ppt", Limits{});
    ASSERT_TRUE(doc.ok()) << doc.error().to_string();
    EXPECT_TRUE(doc->notices.empty());
    const auto& slides = std::get<std::vector<Slide>>(doc->content);
    ASSERT_EQ(slides.size(), 2u);
    EXPECT_EQ(slides[0].shapes.size(), c.shapes);
    const std::string first = html::html(*doc, html::View{{}, 0});
    EXPECT_EQ(count(first, kNotes), c.notice ? 1u : 0u);
    if (c.notice) {
      const size_t at = first.find(kNotes + html::esc(c.notice) + "</div>");
      ASSERT_NE(at, std::string::npos);
      EXPECT_LT(at, first.find("class=\"slide\""));
    }
    const std::string second = html::html(*doc, html::View{{}, 1});
    EXPECT_EQ(count(second, kNotes), 0u);
    EXPECT_NE(second.find("next slide words"), std::string::npos);
  }
}

// Word 6 saved fast: a few long pieces among many short ones, each short
// piece one paragraph run. Every run reaches every piece it overlaps, the
// long ones too, and the pages are mapped by looking at those pieces alone.
TEST(Bounds, FastSavedPiecesAreMappedOnce) {
  for (size_t long_pieces : {0, 1, 2, 4}) {
    SCOPED_TRACE(long_pieces);
    const crafted_doc::FastSaved f = crafted_doc::fast_saved(4'000, long_pieces);
    std::vector<legacy_doc::Piece> pieces;
    for (const auto& s : f.pieces) pieces.push_back({s.fc, s.cp1 - s.cp0, s.cp1 - s.cp0, s.cp0, false});
    auto list = legacy_doc::para_props6(f.word, pieces);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->props.size(), f.runs);
    // The overlaps, counted the long way round.
    size_t overlaps = 0;
    for (size_t k = 0; k < f.runs; ++k) {
      const uint64_t a = k == 0 ? crafted_doc::kText : crafted_doc::kText + 1 + k * crafted_doc::kPiece;
      const uint64_t b = crafted_doc::kText + 1 + (k + 1) * crafted_doc::kPiece;
      for (const auto& p : pieces) overlaps += p.fc < b && p.fc + p.byte_len > a;
    }
    EXPECT_EQ(list->ranges.size(), overlaps);
    // Besides the pieces it keeps, a run looks at a few it passes over.
    EXPECT_LE(list->steps, overlaps + 9 * f.runs);
    for (const auto& p : pieces) {
      EXPECT_NE(list->at(p.cp), nullptr) << p.cp;
      EXPECT_NE(list->at(p.cp + p.char_len - 1), nullptr) << p.cp;
    }
    auto doc = parse(f.file(), "doc", Limits{});
    ASSERT_TRUE(doc.ok()) << doc.error().to_string();
    EXPECT_GT(text_bytes(std::get<Flow>(doc->content)), 4'000u * crafted_doc::kPiece * (1 + long_pieces) / 2);
  }
}

// Long pieces over many short ones, as repeated fast saves leave them: the
// text past what the page keeps is not mapped, so every paragraph shown
// keeps its bold and every Word 6 row stays a row of one cell, as in the
// file of as many pieces and runs that do not overlap.
TEST(Bounds, LongPiecesOverShortKeepTheirProperties) {
  constexpr size_t kParagraphs = 20'000;
  for (bool word97 : {true, false})
    for (bool overlap : {true, false}) {
      SCOPED_TRACE(std::string(word97 ? "Word 97" : "Word 6") + (overlap ? ", long over short" : ", no overlap"));
      const auto file = crafted_doc::long_over_short(word97, kParagraphs, 400, overlap);
      auto doc = parse(file, "doc", Limits{});
      ASSERT_TRUE(doc.ok()) << doc.error().to_string();
      // The long pieces' text is cut at what a page keeps, and says so.
      EXPECT_EQ(doc->notices, overlap ? std::vector<std::string>{legacy_doc::kLongNotice} : std::vector<std::string>{});
      const Flow& flow = std::get<Flow>(doc->content);
      // The text of each paragraph, or of each row's one cell; -: not so.
      std::vector<std::string> texts;
      size_t wrong = 0;
      auto text_of = [&](const Para& p) {
        std::string text;
        for (const tavix_render::Run& r : p.runs) {
          if (word97 && !r.bold) ++wrong;
          text += r.text;
        }
        return text;
      };
      for (const Block& b : flow) {
        if (const auto* p = std::get_if<Para>(&b.v)) texts.push_back(word97 ? text_of(*p) : "-" + text_of(*p));
        if (const auto* t = std::get_if<Table>(&b.v))
          for (const auto& row : t->rows)
            texts.push_back(row.size() == 1 && row[0].blocks.size() == 1
                                ? text_of(std::get<Para>(row[0].blocks[0].v))
                                : "-" + std::to_string(row.size()) + " cells");
      }
      // The paragraphs the pieces give in turn: each long piece shows them
      // again from its own on.
      std::vector<size_t> order;
      for (size_t k = 0; k < kParagraphs; ++k) order.push_back(k);
      for (size_t j = 0; overlap && j < 400 && order.size() < texts.size(); ++j)
        for (size_t k = j * (kParagraphs / 400); k < kParagraphs; ++k) order.push_back(k);
      ASSERT_GE(order.size(), texts.size());
      for (size_t i = 0; i < texts.size(); ++i) {
        // The last may be cut where the text kept ends.
        std::string want = crafted_doc::paragraph_text(order[i], !word97);
        want = want.substr(0, want.find_first_of("\r\a"));
        const std::string& got = texts[i];
        const bool right = i + 1 < texts.size() ? got == want
                                                : want.starts_with(got.starts_with('-') ? got.substr(1) : got);
        if (!right && wrong++ < 3) ADD_FAILURE() << i << ": " << texts[i];
      }
      const size_t shown = texts.size();
      EXPECT_EQ(wrong, 0u);
      if (overlap) {
        EXPECT_GT(shown, kParagraphs);
      } else {
        EXPECT_EQ(shown, kParagraphs);
      }
    }
}

// More character runs over the text kept than a document maps: the text ends
// where their mapping did, each character shown with its own run's weight,
// and the page says why it ends there. At the cap itself, all of it shows.
TEST(Bounds, RunsPastTheCapEndTheText) {
  for (size_t chars : {legacy_doc::kMaxRanges, legacy_doc::kMaxRanges + 10'000}) {
    SCOPED_TRACE(chars);
    const bool over = chars > legacy_doc::kMaxRanges;
    auto doc = parse(crafted_doc::char_per_run(chars), "doc", Limits{});
    ASSERT_TRUE(doc.ok()) << doc.error().to_string();
    EXPECT_EQ(doc->notices, over ? std::vector<std::string>{legacy_doc::kManyChangesNotice} : std::vector<std::string>{});
    size_t letters = 0, wrong = 0;
    for (const Block& b : std::get<Flow>(doc->content))
      if (const auto* p = std::get_if<Para>(&b.v))
        for (const tavix_render::Run& r : p->runs) {
          letters += r.text.size();
          if (r.text.find_first_not_of(r.bold ? "a" : "b") != std::string::npos) ++wrong;
        }
    EXPECT_EQ(wrong, 0u);
    // A paragraph mark ends every hundredth character.
    EXPECT_EQ(letters, std::min(chars, legacy_doc::kMaxRanges) / 100 * 99);
    if (over) {
      const std::string page = html::html(*doc, html::View{});
      EXPECT_EQ(count(page, kNotes + html::esc(legacy_doc::kManyChangesNotice) + "</div>"), 1u);
    }
  }
}

// More symbol runs than a document maps, their pages listed in text order
// and last-first: either way the cut keeps the text before it, every symbol
// shown as alpha, and the page says why it ends.
TEST(Bounds, RunsPastTheCapKeepTheTextBeforeTheCutWhateverThePagesOrder) {
  const size_t chars = legacy_doc::kMaxRanges + 2;
  for (bool last_first : {false, true}) {
    SCOPED_TRACE(last_first ? "last first" : "in order");
    auto doc = parse(crafted_doc::symbol_per_run(chars, last_first), "doc", Limits{});
    ASSERT_TRUE(doc.ok()) << doc.error().to_string();
    EXPECT_EQ(doc->notices, std::vector<std::string>{legacy_doc::kManyChangesNotice});
    size_t symbols = 0, other = 0;
    for (const Block& b : std::get<Flow>(doc->content))
      if (const auto* p = std::get_if<Para>(&b.v))
        for (const tavix_render::Run& r : p->runs)
          for (size_t at = 0; at < r.text.size();) {
            if (r.text.compare(at, 2, crafted_doc::kSymbolPerRun) == 0) {
              ++symbols;
              at += 2;
            } else {
              ++other;
              ++at;
            }
          }
    EXPECT_EQ(other, 0u);
    // The cut falls at the cap's character: its paragraphs of 99 symbols.
    EXPECT_EQ(symbols, legacy_doc::kMaxRanges / 100 * 99);
  }
}

// Word 6 rows whose runs each pass over many pieces on the way: past the
// steps a mapping may take the text ends where it stopped, every row shown
// still a row of its one cell, and the page says why. Half as many rows
// show whole, twice over (the long piece, then one piece a row).
TEST(Bounds, RowsPastTheStepCapStayRows) {
  for (size_t rows : {12'000, 24'000}) {
    SCOPED_TRACE(rows);
    const bool over = rows > 12'000;
    auto doc = parse(crafted_doc::rows_of_letter_runs(rows), "doc", Limits{});
    ASSERT_TRUE(doc.ok()) << doc.error().to_string();
    EXPECT_EQ(doc->notices, over ? std::vector<std::string>{legacy_doc::kManyChangesNotice} : std::vector<std::string>{});
    // The text of each row's one cell; -: not so.
    std::vector<std::string> texts;
    auto text_of = [](const Para& p) {
      std::string text;
      for (const tavix_render::Run& r : p.runs) text += r.text;
      return text;
    };
    for (const Block& b : std::get<Flow>(doc->content)) {
      if (const auto* p = std::get_if<Para>(&b.v)) texts.push_back("-" + text_of(*p));
      if (const auto* t = std::get_if<Table>(&b.v))
        for (const auto& row : t->rows)
          texts.push_back(row.size() == 1 && row[0].blocks.size() == 1
                              ? text_of(std::get<Para>(row[0].blocks[0].v))
                              : "-" + std::to_string(row.size()) + " cells");
    }
    size_t wrong = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string want = crafted_doc::letter_row(i % rows).substr(0, 7);
      // The last row may be cut where the mapping stopped, in its cell.
      const std::string& got = texts[i];
      const bool right = i + 1 < texts.size() ? got == want
                                              : want.starts_with(got.starts_with('-') ? got.substr(1) : got);
      if (!right && wrong++ < 3) ADD_FAILURE() << i << ": " << got;
    }
    if (over) {
      EXPECT_GT(texts.size(), rows * 3 / 4);
      EXPECT_LT(texts.size(), rows);
    } else {
      EXPECT_EQ(texts.size(), 2 * rows);
    }
  }
}

// A numbering part of many list instances, each overriding levels Word does
// not have or overriding nothing, keeps no override: only levels 0-8 of a
// definition or an instance that name a format or a start are kept. The
// lists of the body count as before.
TEST(Bounds, NumberingKeepsWhatListsCanUse) {
  struct Case {
    const char* name;
    std::string part;
    size_t nums, levels, overrides;
  };
  std::string starts = crafted::kNumberingHead;
  std::string formats = "<w:numbering><w:abstractNum w:abstractNumId=\"0\">";
  for (int k = 0; k < 256; ++k) {
    starts += "<w:num w:numId=\"" + std::to_string(k) + "\"><w:abstractNumId w:val=\"0\"/>";
    for (int l = 0; l < 256; l += 15)
      starts += "<w:lvlOverride w:ilvl=\"" + std::to_string(l) + "\"><w:startOverride w:val=\"3\"/></w:lvlOverride>"
                "<w:lvlOverride w:ilvl=\"" + std::to_string(l + 1) + "\"><w:lvl w:ilvl=\"" + std::to_string(l + 1) +
                "\"><w:lvlText w:val=\"%1)\"/></w:lvl></w:lvlOverride>";
    starts += "</w:num>";
    formats += "<w:lvl w:ilvl=\"" + std::to_string(k) + "\"><w:numFmt w:val=\"decimal\"/></w:lvl><w:lvl w:ilvl=\"" +
               std::to_string(k) + "\"/>";
  }
  formats += "</w:abstractNum></w:numbering>";
  const std::vector<Case> cases = {
      {"empty overrides", crafted::kNumberingHead + crafted::override_nums(0, 200, 256) + "</w:numbering>", 200, 1, 0},
      // Levels 0, 15, 30, ...: 0 and 15 are list levels; the levels after
      // them override only a text, with no format or start.
      {"starts of levels Word has not", starts + "</w:numbering>", 256, 1, 256 * 1},
      {"a definition of 256 levels", formats, 0, docx::kListLevels, 0},
      {"a damaged end keeps what was read",
       crafted::kNumberingHead + "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"2\">"
                                 "<w:startOverride w:val=\"3\"/>",
       1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const docx::Numbering n = docx::read_numbering(c.part);
    EXPECT_EQ(n.nums.size(), c.nums);
    EXPECT_EQ(n.levels.size(), c.levels);
    EXPECT_EQ(n.overrides.size(), c.overrides);
    for (const auto& [key, o] : n.overrides) {
      EXPECT_LT(key.second, docx::kListLevels);
      EXPECT_EQ(o.start, 3u);
    }
  }
  const crafted::File f = crafted::numbering_overrides(500, 256);
  auto doc = parse(f.bytes, f.ext, Limits{});
  ASSERT_TRUE(doc.ok()) << doc.error().to_string();
  std::vector<uint32_t> numbers;
  for (const Block& b : std::get<Flow>(doc->content))
    if (const auto* p = std::get_if<Para>(&b.v)) numbers.push_back(p->number.value_or(0));
  EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 3, 4}));
}

// The committed padded workbooks (for the end-to-end run and the fuzz seeds)
// are these builders' output; make-padded-fixtures.sh writes them again.
TEST(Bounds, PaddedFixturesMatchTheirBuilders) {
  for (const auto& [name, file] : {std::pair{"padded-far-row.xlsx", crafted::xlsx_far_row()},
                                   std::pair{"padded-rows.xlsx", crafted::xlsx_padded_rows(20'000)},
                                   std::pair{"padded-far-row.xls", xls_crafted::xls_padded(true)},
                                   std::pair{"padded-rows.xls", xls_crafted::xls_padded(false, 20'000)},
                                   std::pair{"padded-rows.ods", crafted::ods_padded_rows(20'000)}})
    EXPECT_TRUE(render_fixture::bytes(name) == file.bytes) << name;
}

TEST(Bounds, PageWriterStopsAtThePageSize) {
  // A model no reader would build: 100 different pictures of 1 MiB each.
  Document d;
  Flow flow;
  for (int i = 0; i < 100; ++i) {
    Image img;
    img.data.assign(1 << 20, static_cast<uint8_t>(i));
    flow.push_back(std::move(img));
  }
  d.content = std::move(flow);
  std::string page = html::html(d, html::View{});
  EXPECT_LE(page.size(), html::kMaxPage + (1u << 20));
  EXPECT_GT(page.size(), html::kMaxPage - (2u << 20));
  EXPECT_EQ(count(page, html::kCutNotice), 1u);
  EXPECT_LT(page.find(html::kCutNotice), page.find("class=\"page\""));
  EXPECT_TRUE(page.ends_with("</body></html>"));

  // Every page repeats the header: the pages stop before one no longer fits.
  Document h;
  h.page = Page{612, 792, 72, 72, 72, 72};
  Para line;
  line.runs.push_back({});
  line.runs[0].text.assign(10 << 20, 'h');
  h.decor.header = {line};
  Flow pages;
  for (int i = 0; i < 8; ++i) {
    if (i) pages.push_back(PageBreak{});
    pages.push_back(Para{});
  }
  h.content = std::move(pages);
  std::string written = html::html(h, html::View{});
  EXPECT_EQ(count(written, "class=\"hdr\""), 6u);
  EXPECT_EQ(count(written, html::kCutNotice), 1u);

  // Within the bound nothing is added, and a picture shown on every page
  // counts once.
  Image pic;
  pic.data.assign(4 << 20, 1);
  h.decor.header = {pic};
  EXPECT_EQ(count(html::html(h, html::View{}), html::kCutNotice), 0u);
}

// Every picture a slide's shapes share is read once and written once: the
// page grows with the shapes' boxes, not with their pictures.
TEST(Bounds, SlidePicturesAreKeptOnce) {
  struct Case {
    const char* name;
    crafted_slides::Deck deck;
  };
  const Case cases[] = {
      {"many shapes on one picture", {2'000, 1, 8'000}},
      {"many large pictures", {60, 6, 200'000}},
      {"one large tile over many shapes", {100, 1, 512'000}},
  };
  for (const Case& c : cases)
    for (const crafted::File& f : crafted_slides::every_format(c.name, c.deck)) {
      SCOPED_TRACE(f.name);
      auto doc = parse(f.bytes, f.ext, Limits{});
      ASSERT_TRUE(doc.ok()) << doc.error().to_string();
      const auto& slides = std::get<std::vector<Slide>>(doc->content);
      ASSERT_EQ(slides.size(), 1u);
      const Slide& slide = slides[0];
      EXPECT_EQ(slide.shapes.size(), c.deck.shapes);
      // One decoded copy of each picture, whichever way it is shown.
      std::set<const uint8_t*> copies;
      ASSERT_TRUE(slide.bg_image);
      copies.insert(slide.bg_image->data.data());
      for (const Shape& s : slide.shapes) {
        if (s.fill_image) copies.insert(s.fill_image->data.data());
        if (const auto* pic = std::get_if<body::Picture>(&s.body)) copies.insert(pic->image.data.data());
      }
      EXPECT_EQ(copies.size(), c.deck.pictures);

      const std::string page = html::html(*doc, html::View{});
      // Each picture at most twice (as a box's background and as an
      // <img>'s source), and a few hundred bytes for each shape's box.
      const size_t uri = 4 * ((c.deck.picture_bytes + 2) / 3) + 64;
      EXPECT_LE(page.size(), 2 * c.deck.pictures * uri + 400 * c.deck.shapes + (64u << 10));
      EXPECT_LE(count(page, ";base64,"), 2 * c.deck.pictures);
      EXPECT_EQ(count(page, "<div class=\"notes\">"), 0u);
      EXPECT_NE(page.find("<div class=\"slide fill-0\""), std::string::npos);
    }
}

// Made by LibreOffice (make-shared-picture-fixtures.sh): one picture as the
// background, the tiled fill of 16 boxes and 16 picture frames. The .ppt
// stores it once per frame; the page still holds it once for each way it
// is written.
TEST(Bounds, SharedPictureFixtures) {
  for (const char* name : {"shared-picture.odp", "shared-picture.pptx", "shared-picture.ppt"}) {
    SCOPED_TRACE(name);
    const std::string ext = std::string(name).substr(std::string(name).rfind('.') + 1);
    auto doc = parse(render_fixture::bytes(name), ext, Limits{});
    ASSERT_TRUE(doc.ok()) << doc.error().to_string();
    const std::string page = html::html(*doc, html::View{});
    EXPECT_EQ(count(page, "<div class=\"shape"), 33u);
    EXPECT_NE(page.find("One picture under thirty-two shapes"), std::string::npos);
    EXPECT_EQ(count(page, "<div class=\"slide fill-0\""), 1u);
    EXPECT_LE(count(page, ";base64,"), 2u);
    EXPECT_GE(count(page, "<img class=\"shared-0\""), 16u);
  }
}

TEST(Bounds, SlideStopsAtThePageSize) {
  // A model no reader would build: 100 shapes, each with a picture of its
  // own of 1 MiB, in turn as its fill, its cropped picture and its picture.
  Slide slide;
  slide.width = 720;
  slide.height = 540;
  for (int i = 0; i < 100; ++i) {
    Image img;
    img.data.assign(1 << 20, static_cast<uint8_t>(i));
    Shape s;
    s.width = s.height = 10;
    if (i % 3 == 0) s.fill_image = img;
    else s.body = body::Picture{img};
    if (i % 3 == 1) s.crop = std::array<float, 4>{0.1f, 0, 0, 0};
    slide.shapes.push_back(std::move(s));
  }
  Para p;
  p.runs.push_back({});
  p.runs[0].text = "after the pictures";
  Shape text;
  text.body = body::Text{{p}};
  slide.shapes.push_back(std::move(text));
  Document d;
  d.content = std::vector<Slide>{std::move(slide)};
  const std::string page = html::html(d, html::View{});
  EXPECT_LE(page.size(), html::kMaxPage + (1u << 20));
  EXPECT_GT(page.size(), html::kMaxPage - (2u << 20));
  EXPECT_EQ(count(page, html::kSlideCutNotice), 1u);
  EXPECT_LT(page.find(html::kSlideCutNotice), page.find("class=\"slide\""));
  EXPECT_EQ(page.find("after the pictures"), std::string::npos);
  EXPECT_TRUE(page.ends_with("</div></body></html>"));
}

TEST(Bounds, DeepModelsAreFreedWithoutRecursion) {
  Block b = Para{};
  for (int i = 0; i < 100'000; ++i) {
    Frame f;
    f.blocks.push_back(std::move(b));
    if (i % 2) {
      b = std::move(f);
    } else {
      Table t;
      t.rows.emplace_back();
      t.rows[0].emplace_back();
      t.rows[0][0].blocks.push_back(Frame(std::move(f)));
      t.rows[0][0].blocks.push_back(Para{});
      b = std::move(t);
    }
  }
  auto doc = std::make_unique<Document>();
  Flow flow;
  flow.push_back(std::move(b));  // not a list initializer: that would copy
  doc->content = std::move(flow);
  // The writer stops at its nesting cap; freeing reaches every level.
  EXPECT_NE(html::html(*doc, html::View{}).find("<table"), std::string::npos);
  doc.reset();
}

// The frames of one paragraph as the walker hands them over for stacking:
// `fronts` drawings in front of the text in one corner of the page, then
// `boxes` frames the text flows around, stacked above them, lying over the
// drawings (`over`) or beside them.
struct Stack {
  std::vector<Block> floats;
  std::vector<docx::Stacked> stacked;
};
Stack stack_of(size_t fronts, size_t boxes, bool over) {
  Stack s;
  for (size_t i = 0; i < fronts + boxes; ++i) {
    Frame f;
    f.width = f.min_height = 10;
    const bool box = i >= fronts;
    if (box) f.pos = pos::FloatLeft{};
    else f.pos = pos::Anchored{};
    const float at = box && !over ? 100 : box ? 5 : 0;
    s.stacked.push_back({s.floats.size(), static_cast<int64_t>(i), std::array<float, 4>{at, at, 10, 10}});
    s.floats.push_back(std::move(f));
  }
  return s;
}

size_t anchored(const std::vector<Block>& floats) {
  return static_cast<size_t>(std::count_if(floats.begin(), floats.end(), [](const Block& b) {
    return std::holds_alternative<pos::Anchored>(std::get<Frame>(b.v).pos);
  }));
}

// A box is compared with the drawings stacked right below it alone, so one
// paragraph of many costs each box a few comparisons, not one per frame.
TEST(Bounds, StackingComparesFewPairs) {
  struct Case {
    const char* name;
    size_t fronts, boxes;
    bool over;
    size_t anchored;  // frames placed on the page after stacking
  };
  const std::vector<Case> cases = {
      {"boxes beside many drawings", 8'000, 8'000, false, 8'000},
      {"boxes over many drawings", 8'000, 8'000, true, 16'000},
      {"boxes and no drawing", 0, 48'000, false, 0},
  };
  for (const Case& c : cases) {
    Stack s = stack_of(c.fronts, c.boxes, c.over);
    const size_t compared = docx::stack_frames(s.floats, s.stacked);
    EXPECT_LE(compared, c.boxes * docx::kStackLook) << c.name;
    EXPECT_EQ(anchored(s.floats), c.anchored) << c.name;
  }
  // Only the lowest drawing lies under the box: one of the nearest below it
  // puts the box on the page, one further down does not.
  for (size_t fronts : {docx::kStackLook, docx::kStackLook + 1}) {
    Stack s = stack_of(fronts, 1, false);
    s.stacked.front().box = std::array<float, 4>{95, 95, 10, 10};
    docx::stack_frames(s.floats, s.stacked);
    EXPECT_EQ(anchored(s.floats), fronts == docx::kStackLook ? fronts + 1 : fronts) << fronts;
  }
}

// Told to stop, the stacking leaves the boxes as they are.
TEST(Bounds, StackingStopsWhenAsked) {
  Stack whole = stack_of(8'000, 8'000, true);
  docx::stack_frames(whole.floats, whole.stacked);
  EXPECT_EQ(anchored(whole.floats), 16'000u);
  const size_t kept = abandoned::kept("t-stack", [] {
    Stack s = stack_of(8'000, 8'000, true);
    docx::stack_frames(s.floats, s.stacked);
    return anchored(s.floats);
  });
  EXPECT_EQ(kept, 8'000u);
}

class StopFlag : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tavix-bounds-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(StopFlag, LateRenderEndsSoonAfterTheDeadline) {
  const crafted::File slow = crafted::slow_body(200'000);
  auto whole = parse(slow.bytes, slow.ext, Limits{});
  ASSERT_TRUE(whole.ok());
  ASSERT_EQ(text_bytes(std::get<Flow>(whole->content)), 3u);  // unstopped, the word past the long paragraph
  const std::string path = (dir_ / "slow.docx").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(slow.bytes.data()),
                                              static_cast<std::streamsize>(slow.bytes.size()));
  Limits limits;
  limits.timeout = std::chrono::milliseconds(1);
  // The parse starts once the render has answered, however fast the
  // machine: it can only meet the stop that the deadline raised. (A minute on
  // it starts anyway, so that a render that waits for it fails, not hangs.)
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> go = release->get_future().share();
  std::future<size_t> late;
  ParseFn parse_late;
  {
    // Held by the parse alone: when the stop ends the reading of the file
    // before the parse begins, the promise is broken.
    auto kept = std::make_shared<std::promise<size_t>>();
    late = kept->get_future();
    parse_late = [go, kept](std::vector<uint8_t> bytes, std::string ext, const Limits& l) {
      go.wait_for(std::chrono::minutes(1));
      auto doc = parse(bytes, ext, l);
      kept->set_value(doc.ok() ? text_bytes(std::get<Flow>(doc->content)) : 0);
      return doc;
    };
  }
  auto answer = render_file_with(path, limits, std::move(parse_late));
  release->set_value();
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), RenderError::too_large());
  size_t read = 0;  // the text that the late parse kept
  try {
    read = late.get();
  } catch (const std::future_error&) {
    // The file's reading stopped first: nothing was parsed.
  }
  EXPECT_EQ(read, 0u);  // stopped inside the long paragraph
}

// A page whose wait has ended stops being written: what it wrote by then is
// far short of the whole sheet.
TEST(Bounds, LatePageEndsSoonAfterTheDeadline) {
  Sheet s;
  s.name = "Late";
  s.rows.assign(50'000, std::vector<SheetCell>(10));
  for (auto& row : s.rows)
    for (auto& c : row) c.text = "some cell text";
  auto doc = std::make_shared<Document>();
  doc->content = std::vector<Sheet>{std::move(s)};
  const size_t whole = html::html(*doc, html::View{}).size();
  const size_t kept = abandoned::kept("tavix-page", [doc] { return html::html(*doc, html::View{}).size(); });
  EXPECT_LT(kept, whole / 2);
}

}  // namespace
