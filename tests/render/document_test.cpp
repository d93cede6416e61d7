/*
 * Checks how a flow of blocks is cut into pages at page and section breaks, and how many pages a
 * document reports. Flows are written as letters and the pages read back as short strings, so each
 * case is one line of input and one of output.
 */
#include "render/document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tavix_render;

// A flow written as letters: P paragraph, B page break, S section break.
Flow flow_of(const std::string& spec) {
  Flow f;
  for (char c : spec) {
    if (c == 'P') {
      Para p;
      Run r;
      r.text = "x";
      p.runs.push_back(r);
      f.push_back(std::move(p));
    } else if (c == 'B') {
      f.push_back(PageBreak{});
    } else {
      f.push_back(SectionBreak{});
    }
  }
  return f;
}

// Each page as "section:starts:blocks", e.g. "0s1" or "1-0".
std::string pages_of(const Flow& f) {
  std::string out;
  for (const auto& p : pages_in_sections(f)) {
    if (!out.empty()) out += ' ';
    out += std::to_string(p.section) + (p.starts_section ? "s" : "-") + std::to_string(p.blocks.size());
  }
  return out;
}

TEST(Document, PagesInSections) {
  struct Case {
    const char* flow;
    const char* pages;
  };
  // In "PPSPBPSSP" the B starts a second page in section 1, and the two S in a row leave section 2
  // with one empty page. A break at the end opens no page.
  for (Case c : {
           Case{"", "0s0"},
           Case{"P", "0s1"},
           Case{"PBP", "0s1 0-1"},
           Case{"PSPB", "0s1 1s1"},
           Case{"BB", "0s0 0-0"},
           Case{"PPSPBPSSP", "0s2 1s1 1-1 2s0 3s1"},
           Case{"S", "0s0"},
           Case{"PB", "0s1"},
       }) {
    EXPECT_EQ(pages_of(flow_of(c.flow)), c.pages) << c.flow;
  }
  // The pages are views into the flow itself.
  Flow f = flow_of("PBPP");
  auto pages = pages_in_sections(f);
  ASSERT_EQ(pages.size(), 2u);
  // f[1] is the break, which belongs to neither page, so the second page starts at f[2].
  EXPECT_EQ(pages[1].blocks.data(), &f[2]);
}

TEST(Document, PageCount) {
  Document flow;
  flow.content = flow_of("PBPSP");
  EXPECT_EQ(flow.pages(), 3u);
  Document empty;
  EXPECT_EQ(empty.pages(), 1u);
  Document slides;
  slides.content = std::vector<Slide>(40);
  EXPECT_EQ(slides.pages(), 1u);
  Document sheets;
  sheets.content = std::vector<Sheet>(3);
  EXPECT_EQ(sheets.pages(), 1u);
}

}  // namespace
