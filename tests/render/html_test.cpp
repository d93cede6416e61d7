#include "render/html.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tavix_render;
using html::View;

tavix_render::Run run(std::string text) {
  tavix_render::Run r;
  r.text = std::move(text);
  return r;
}

Para para(std::vector<tavix_render::Run> runs) {
  Para p;
  p.runs = std::move(runs);
  return p;
}

Para text(std::string t) { return para({run(std::move(t))}); }

std::string body_of(const std::string& page) {
  size_t b = page.find("<body>");
  size_t e = page.rfind("</body>");
  return page.substr(b + 6, e - b - 6);
}

// Compares with tests/fixtures/render/golden/NAME.html (TAVIX_UPDATE_GOLDEN=1 rewrites it).
void golden(const std::string& name, const std::string& got) {
  std::string path = std::string(TAVIX_FIXTURES) + "/render/golden/" + name + ".html";
  if (std::getenv("TAVIX_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << got << "\n";
    return;
  }
  std::ifstream f(path, std::ios::binary);
  ASSERT_TRUE(f) << path;
  std::string want{std::istreambuf_iterator<char>(f), {}};
  if (!want.empty() && want.back() == '\n') want.pop_back();
  EXPECT_EQ(got, want) << name;
}

Page letter() {
  Page p;
  p.width = 612;
  p.height = 792;
  p.margin_left = 72;
  p.margin_right = 72;
  p.margin_top = 72;
  p.margin_bottom = 54;
  return p;
}

TEST(Html, FrameScriptAndDigest) {
  Document d;
  d.title = "<Q&A>";
  d.notices = {"This file is long, so only the first part is shown."};
  std::string page = html::html(d, View{});
  const std::string head = "<!doctype html><html><head><meta charset=\"utf-8\"><title>";
  EXPECT_EQ(head.size(), 56u);
  EXPECT_EQ(html::kStyle.size(), 1405u);
  EXPECT_EQ(html::kScript.size(), 1501u);
  EXPECT_EQ(page, head + "&lt;Q&amp;A&gt;</title><style>" + std::string(html::kStyle) + "</style><script>" +
                      std::string(html::kScript) +
                      "</script></head><body><div class=\"notes\">This file is long, so only the first part is "
                      "shown.</div><div class=\"page\" id=\"p1\"><div style=\"flex:1 0 auto\"><div "
                      "style=\"clear:both\"></div></div></div></body></html>");
  EXPECT_EQ(html::script_csp_source(), "'sha256-RKXoByapSmcDKyX/IfOb3+WWlGaRB4ysNq66ID1tPog='");
  EXPECT_TRUE(html::kScript.starts_with("addEventListener('keydown',e=>{"));
  EXPECT_NE(html::kScript.find("querySelectorAll('[data-fit]')"), std::string_view::npos);
  EXPECT_EQ(html::kScript.find("</"), std::string_view::npos) << "the script ends only where the page closes it";
  EXPECT_TRUE(html::kStyle.ends_with(".cap{padding:6px 8px;color:#555;font-size:10pt}img{max-width:100%}"));
}

TEST(Html, EscapeNumbersColours) {
  EXPECT_EQ(html::esc("a<b>&\"'\tc\nd\re\x01\x1f\x7f"), "a&lt;b&gt;&amp;&quot;&#39;\tc\nde\x7f");
  struct Case {
    float v;
    const char* want;
  };
  for (Case c : {Case{12, "12"}, Case{7.2f, "7.2"}, Case{1.0f / 3, "0.33"}, Case{0, "0"}, Case{100, "100"},
                 Case{0.006f, "0.01"}, Case{-1.5f, "-1.5"}, Case{std::numeric_limits<float>::quiet_NaN(), "0"},
                 Case{std::numeric_limits<float>::infinity(), "0"}, Case{1e9f, "1000000000"}})
    EXPECT_EQ(html::num(c.v), c.want) << c.v;
  EXPECT_EQ(html::hex({255, 0, 10}), "#ff000a");
}

TEST(Html, HitMarking) {
  auto marked = [](const std::string& t, std::vector<std::string> terms) {
    auto text = html::to_u32(t);
    auto flags = html::hit_flags(text, html::terms_of(terms));
    std::string out;
    html::write_marked(out, text, flags);
    return out;
  };
  struct Case {
    const char* text;
    std::vector<std::string> terms;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"REPORT report RePort reporting", {"report"},
            "<mark>REPORT</mark> <mark>report</mark> <mark>RePort</mark> <mark>report</mark>ing"},
           {"Report", {"REPORT"}, "<mark>Report</mark>"},
           {"banana", {"an", "nan"}, "b<mark>anan</mark>a"},
           {"aaa", {"aa"}, "<mark>aaa</mark>"},
           {"text", {""}, "text"},
           {"text", {"longer than text"}, "text"},
           {"text", {}, "text"},
           {"\xC4\xB0stanbul", {"i"}, "\xC4\xB0stanbul"},
           {"\xC3\x89t\xC3\xA9", {"\xC3\xA9t\xC3\x89"}, "<mark>\xC3\x89t\xC3\xA9</mark>"},
           {"a\nb x", {"a\nb"}, "<mark>a<br>b</mark> x"},
           {"x<&y", {"<&"}, "x<mark>&lt;&amp;</mark>y"},
       })
    EXPECT_EQ(marked(c.text, c.terms), c.want) << c.text;

  // A term across two runs marks a piece in each, inside each run's own span.
  Document d;
  tavix_render::Run hel = run("Hel");
  hel.bold = true;
  d.content = Flow{para({hel, run("lo world")})};
  std::string body = body_of(html::html(d, View{{"hello"}, 0}));
  EXPECT_NE(body.find("<p style=\"\"><span style=\"font-weight:bold;\"><mark>Hel</mark></span><mark>lo</mark> world</p>"),
            std::string::npos)
      << body;
}

TEST(Html, SectionsHeadersAndPageNumbers) {
  Document d;
  d.page = letter();
  Para hdr = text("Page \xEE\x80\x80 of \xEE\x80\x81");
  SectionDecor s0;
  s0.title_page = true;
  s0.first_page_number = 5;
  s0.first_header = {text("Title page \xEE\x80\x80")};
  s0.header = {hdr};
  s0.header_space = 36;
  SectionDecor s1;
  s1.header = {hdr};
  s1.footer = {text("roman \xEE\x80\x80")};
  s1.number_style = 1;
  s1.footer_space = 30;
  d.decor.sections = {s0, s1};
  d.content = Flow{text("one"), PageBreak{}, text("two \xEE\x80\x80"), SectionBreak{}, text("three"), PageBreak{}};
  golden("sections", body_of(html::html(d, View{})));
}

TEST(Html, PageFieldsInTheBodyShowTheirPage) {
  const std::string page = "\xEE\x80\x80", count = "\xEE\x80\x81";
  Table t;
  Cell c;
  c.blocks = {text("cell " + page)};
  t.rows = {{c}};
  Frame box;
  box.blocks = {text("box " + page + "/" + count)};
  Para item = text("item " + page);
  item.list = ListKind::Bulleted;
  Document d;
  const Para line = text("page " + page + " of " + count);
  d.content = Flow{line, t, box, item, PageBreak{}, line};
  for (bool paged : {true, false}) {
    d.page = paged ? std::optional<Page>(letter()) : std::nullopt;
    const std::string body = body_of(html::html(d, View{}));
    EXPECT_EQ(body.find(page), std::string::npos) << body;
    EXPECT_EQ(body.find(count), std::string::npos) << body;
    size_t p2 = body.find("id=\"p2\"");
    ASSERT_NE(p2, std::string::npos);
    for (const char* want : {"page 1 of 2", "cell 1", "box 1/2", "item 1"}) {
      size_t at = body.find(want);
      EXPECT_LT(at, p2) << want << " in " << body;
    }
    EXPECT_NE(body.find("page 2 of 2", p2), std::string::npos) << body;
  }
}

TEST(Html, DocumentHeaderAndBorderedPage) {
  Document d;
  d.page = letter();
  d.decor.header = {text("Header"), PageBreak{}};
  d.decor.footer = {text("Footer \xEE\x80\x80")};
  d.decor.header_space = 30;
  d.decor.footer_space = 80;
  d.decor.border_kind = 1;
  d.decor.border_space = 24;
  d.decor.border_width = 1.5f;
  d.decor.border_color = {0x12, 0x34, 0x56};
  d.content = Flow{text("body")};
  golden("bordered", body_of(html::html(d, View{})));
  d.decor.border_kind = 0;
  std::string edge = body_of(html::html(d, View{}));
  EXPECT_NE(edge.find("inset:24pt;border:1.5pt solid #123456"), std::string::npos);
  // Without a page box nothing of the decoration shows.
  d.page.reset();
  std::string plain = body_of(html::html(d, View{}));
  EXPECT_EQ(plain.find("Header"), std::string::npos);
  EXPECT_EQ(plain.find("inset"), std::string::npos);
}

TEST(Html, ListsThenTable) {
  Document d;
  Para bullet = text("bullet");
  bullet.list = ListKind::Bulleted;
  Para deep = text("numbered deep");
  deep.list = ListKind::Numbered;
  deep.level = 2;
  Para top = text("numbered top");
  top.list = ListKind::Numbered;
  Table t;
  t.borders = true;
  Cell wide;
  wide.colspan = 5000;
  wide.shading = Rgb{0xee, 0xee, 0xee};
  wide.blocks = {text("wide"), PageBreak{}, text("after break")};
  Cell plain;
  plain.blocks = {text("plain")};
  t.rows = {{wide}, {plain, Cell{}}};
  Table fixed;
  fixed.widths = {100, 50.5f};
  fixed.rows = {{plain}};
  d.content = Flow{bullet, deep, top, t, fixed};
  golden("lists_table", body_of(html::html(d, View{})));
}

// A reader that counts its lists gives each item its number and style; an
// item without a label shows none; a run's ground is drawn behind it.
TEST(Html, CountedListLabelsAndRunGrounds) {
  Document d;
  Para letter = text("bravo");
  letter.list = ListKind::Numbered;
  letter.number = 2;
  letter.number_style = 3;
  Para roman = text("nine");
  roman.list = ListKind::Numbered;
  roman.level = 1;
  roman.number = 9;
  roman.number_style = 2;
  Para more = text("more");
  more.list = ListKind::Numbered;
  more.unlabelled = true;
  Para counted = text("counted");  // the page counts: as before
  counted.list = ListKind::Numbered;
  Para header = text("header");
  header.list = ListKind::Bulleted;
  header.unlabelled = true;
  Para ground = text("light");
  ground.runs[0].color = Rgb{255, 255, 255};
  ground.runs[0].background = Rgb{0, 0, 0x80};
  d.content = Flow{letter, roman, more, counted, header, ground};
  EXPECT_EQ(body_of(html::html(d, View{})),
            "<div class=\"page\" id=\"p1\"><div style=\"flex:1 0 auto\"><ol><li value=\"2\" style=\"list-style-type:upper-alpha;\">bravo</li>"
            "<ol><li value=\"9\" style=\"list-style-type:lower-roman;\">nine</li></ol>"
            "<li style=\"list-style-type:none;\">more</li><li style=\"\">counted</li></ol>"
            "<ul><li style=\"list-style-type:none;\">header</li></ul>"
            "<p style=\"\"><span style=\"color:#ffffff;background-color:#000080;\">light</span></p>"
            "<div style=\"clear:both\"></div></div></div>");
}

TEST(Html, FramePlacements) {
  Document d;
  d.page = letter();
  Image pic;
  pic.data = {1, 2, 3};
  pic.mime = "image/png";
  pic.alt = "a \"pic\"";
  pic.width = 20;
  auto frame = [&](Pos pos, std::vector<Block> blocks) {
    Frame f;
    f.pos = pos;
    f.blocks = std::move(blocks);
    f.width = 100;
    f.min_height = 40;
    f.margins = {1, 2, 3, 4};
    f.border = FrameBorder{{0, 0, 255}, 0.5f};
    f.background = Rgb{255, 255, 0};
    return f;
  };
  d.content = Flow{text("start"),
                   frame(pos::Inline{}, {text("inline")}),
                   frame(pos::Aligned{Align::Center}, {text("centred")}),
                   frame(pos::FloatLeft{}, {pic}),
                   frame(pos::FloatRight{}, {pic, text("caption")}),
                   frame(pos::Anchored{true, true, true, 10, 20}, {text("page anchored")}),
                   frame(pos::Anchored{false, true, false, 10, 20}, {text("margin x")}),
                   frame(pos::Anchored{true, false, false, 100, 30}, {text("in text")}),
                   frame(pos::Anchored{false, false, true, 5, -100}, {text("above")}),
                   text("end")};
  golden("frames", body_of(html::html(d, View{})));
}

TEST(Html, WrappedFramesTakeTheirRoom) {
  // Letter, one-inch margins, 6.5 inches of text: frames of 100 x 40 pt.
  auto box = [](pos::Anchored a, std::string words) {
    Frame f;
    f.pos = a;
    f.blocks = {text(std::move(words))};
    f.width = 100;
    f.min_height = 40;
    f.background = Rgb{255, 255, 255};
    return Block(std::move(f));
  };
  auto at = [](bool x_page, bool y_page, float x, float y, pos::Wrap wrap) {
    pos::Anchored a;
    a.x_from_page = x_page;
    a.y_from_page = y_page;
    a.x = x;
    a.y = y;
    a.wrap = wrap;
    return a;
  };
  struct Case {
    const char* what;
    Flow flow;
    std::vector<std::string> want;  // in this order
  };
  const Case cases[] = {
      {"two boxes at the top of the page stand side by side, the text below them",
       {box(at(false, false, 0, 0, pos::Wrap::TopBottom), "left box"),
        box(at(true, true, 324, 80, pos::Wrap::Sides), "right box"), text("body")},
       {"<div style=\"display:flex;align-items:flex-start\"><div style=\"flex:none;",
        "margin:0pt 0 0pt 0pt\">", "left box", "margin:8pt 0 0pt 152pt\">", "right box", "</div></div></div><p",
        "body"}},
      {"the text flows beside a box, on the side nearer its middle",
       {text("first"), box(at(false, false, 300, 12, pos::Wrap::Sides), "beside"),
        box(at(false, false, 20, 0, pos::Wrap::Sides), "at the left"), text("body")},
       {"first", "<div style=\"float:right;", "margin:12pt 68pt 0pt 6pt\">", "beside",
        "<div style=\"float:left;", "margin:0pt 6pt 0pt 20pt\">", "at the left", "body"}},
      {"a box measured from the page below the top of the page stands at its anchor",
       {text("first"), box(at(true, true, 72, 500, pos::Wrap::TopBottom), "later"), text("body")},
       {"first", "margin:0pt 0 0pt 0pt\">", "later", "body"}},
      {"a box without wrapping stays over the text",
       {text("first"), box(at(false, false, 10, 0, pos::Wrap::None), "over"), text("body")},
       {"first", "position:absolute;left:10pt;top:0pt;", "over", "body"}},
  };
  for (const Case& c : cases) {
    Document d;
    d.page = letter();
    d.content = c.flow;
    const std::string page = body_of(html::html(d, View{}));
    size_t from = 0;
    for (const std::string& want : c.want) {
      size_t hit = page.find(want, from);
      ASSERT_NE(hit, std::string::npos) << c.what << ": " << want << " in " << page;
      from = hit + want.size();
    }
    // Only the frame without wrapping is placed out of the flow.
    EXPECT_EQ(page.find("position:absolute") != std::string::npos, c.want[1].find("absolute") != std::string::npos)
        << c.what;
  }
}

TEST(Html, ParagraphsAndRuns) {
  Document d;
  Para leader = para({run("Chapter one"), run("\t12")});
  leader.right_tab = true;
  leader.leader = true;
  Para tabs = para({run("a\tb"), run("\tc")});
  Para heading = para({run("Heading")});
  heading.heading = 9;
  heading.runs[0].size = 20;
  heading.align = Align::Center;
  Para styled;
  tavix_render::Run courier = run("code");
  courier.font = "Courier New";
  tavix_render::Run script = run("fancy");
  script.font = "Brush Script MT";
  script.size = 12;
  tavix_render::Run big_script = script;
  big_script.size = 24;
  tavix_render::Run sup = run("2");
  sup.baseline = 1;
  sup.size = 10;
  sup.underline = true;
  sup.strike = true;
  sup.color = Rgb{1, 2, 3};
  tavix_render::Run foreign = run("x");
  foreign.font = "\xE5\xAE\x8B\xE4\xBD\x93";
  tavix_render::Run cr = run("line\r\nbreak");
  styled.runs = {courier, script, big_script, sup, foreign, cr};
  Para bulleted = para({run("item")});
  bulleted.bullet = U'\u2022';
  bulleted.indent = -18;
  bulleted.margin_left = 36;
  bulleted.runs[0].font = "Times New Roman";
  bulleted.runs[0].size = 11;
  Para arial_bullet = bulleted;
  arial_bullet.bullet_arial = true;
  arial_bullet.bullet_color = Rgb{255, 0, 0};
  Para empty;
  empty.mark_size = 10;
  Para blank = para({run("")});
  blank.runs[0].italic = true;
  Para decorated = text("boxed");
  decorated.shading = Rgb{0xf0, 0xf0, 0xf0};
  decorated.border_top = BorderTop{1, {0, 0, 0}, 2};
  decorated.line_height = 1.15f;
  decorated.space_before = 6;
  decorated.space_after = 12;
  decorated.margin_right = 3;
  d.content = Flow{leader, tabs, heading, styled, bulleted, arial_bullet, empty, blank, decorated};
  golden("paragraphs", body_of(html::html(d, View{{"chap", "2"}, 0})));
}

// Rows of spaces of a format that holds real spaces: all but the last of a
// row become no-break spaces, every one a line starts with too, those a line
// ends with stay as they are; other formats' text is written as it was.
TEST(Html, RowsOfSpacesKept) {
  const std::string nb = "\xC2\xA0";
  struct Case {
    std::vector<const char*> runs;
    const char* want;  // the paragraph's text, "~" a no-break space
  };
  for (const Case& c : std::vector<Case>{{{"a    b"}, "a~~~ b"},
                                         {{"a b  c"}, "a b~ c"},
                                         {{"  lead"}, "~~lead"},
                                         {{"end  "}, "end  "},
                                         {{"x  ", "  y"}, "x~~~ y"},
                                         {{"one\n   two  \nthree"}, "one<br>~~~two  <br>three"}}) {
    std::vector<tavix_render::Run> runs;
    for (const char* r : c.runs) runs.push_back(run(r));
    Para kept = para(runs);
    kept.keep_spaces = true;
    Document d;
    d.content = Flow{kept, para(runs)};
    const std::string body = body_of(html::html(d, {}));
    std::string want = c.want, plain = c.want;
    for (size_t at; (at = want.find('~')) != std::string::npos;) want.replace(at, 1, nb);
    for (size_t at; (at = plain.find('~')) != std::string::npos;) plain.replace(at, 1, " ");
    std::string text;  // the text of the paragraphs, tags but line breaks left out
    for (size_t i = 0; i < body.size(); ++i) {
      if (body[i] != '<') {
        text += body[i];
        continue;
      }
      const size_t end = body.find('>', i);
      if (body.compare(i, 4, "<br>") == 0) text += "<br>";
      if (body.compare(i, 4, "</p>") == 0) text += "|";
      i = end;
    }
    EXPECT_EQ(text, want + "|" + plain + "|") << c.want;
  }
}

// Position tabs: the text after each goes to the left, middle or right zone
// of one line, measured from the margins (the paragraph's indents undone).
TEST(Html, PositionTabs) {
  Para three = para({run("First"), run("Mid"), run("Right")});
  three.margin_left = 10;
  three.pos_tabs = {PosTab{1, Align::Center, true, false}, PosTab{2, Align::Right, true, false}};
  Para dotted = para({run("Chapter"), run("7")});
  dotted.pos_tabs = {PosTab{1, Align::Right, false, true}};
  Para stray = para({run("x")});
  stray.pos_tabs = {PosTab{9, Align::Right, true, false}};
  Document d;
  d.content = Flow{three, dotted, stray};
  const std::string body = body_of(html::html(d, {}));
  EXPECT_NE(body.find("<span style=\"display:flex;align-items:baseline;text-indent:0;margin-left:-10pt;\">"
                      "<span style=\"flex:1 1 0;padding-left:10pt;\">First</span>"
                      "<span style=\"flex:0 1 auto;text-align:center;\">Mid</span>"
                      "<span style=\"flex:1 1 0;text-align:right;\">Right</span></span>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<span style=\"flex:1 1 auto;\">Chapter</span><span style=\"flex:1;border-bottom:2px dotted "
                      "currentColor;margin-bottom:0.2em;align-self:flex-end;height:0.8em;opacity:0.7\"></span>"
                      "<span style=\"flex:0 1 auto;text-align:right;\">7</span>"),
            std::string::npos)
      << body;
  // A tab past the runs puts nothing out of place.
  EXPECT_NE(body.find("<span style=\"flex:1 1 auto;\">x</span><span style=\"flex:0 1 auto;text-align:right;\">"
                      "</span>"),
            std::string::npos)
      << body;
}

// The document's own name comes first, so fontconfig can put its metric twin
// (Carlito, Caladea, Liberation) in its place; the generic family only after.
TEST(Html, FontStacksStartWithTheDocumentsName) {
  struct Case {
    const char* font;
    const char* family;
  } cases[] = {
      {"Calibri", "font-family:'Calibri',Arial,sans-serif;"},
      {"Calibri Light", "font-family:'Calibri Light',Arial,sans-serif;"},
      {"Cambria", "font-family:'Cambria',serif;"},
      {"Arial", "font-family:'Arial',Arial,sans-serif;"},
      {"Times New Roman", "font-family:'Times New Roman',serif;"},
      {"Courier New", "font-family:'Courier New',monospace;"},
      {"Aptos", "font-family:'Aptos',Arial,sans-serif;"},
      {"Aptos Display", "font-family:'Aptos Display',Arial,sans-serif;"},
  };
  for (const auto& c : cases) {
    tavix_render::Run r = run("x");
    r.font = c.font;
    EXPECT_EQ(html::run_style(r), c.family) << c.font;
  }
}

TEST(Html, CodeFontsByWholeWord) {
  struct Case {
    const char* font;
    const char* fallback;
  };
  for (const Case& c : std::vector<Case>{{"Fira Code", ",monospace"},
                                         {"Code", ",monospace"},
                                         {"Code-Bold", ",monospace"},
                                         {"Source Code Pro", ",monospace"},
                                         {"Arial Unicode MS", ",Arial,sans-serif"},
                                         {"Lucida Sans Unicode", ",Arial,sans-serif"},
                                         {"Barcode 39", ",Arial,sans-serif"},
                                         {"Codex", ",Arial,sans-serif"}}) {
    tavix_render::Run r = run("x");
    r.font = c.font;
    EXPECT_EQ(html::run_style(r), std::string("font-family:'") + c.font + "'" + c.fallback + ";") << c.font;
  }
}

TEST(Html, SharedPictures) {
  // A 30,000-byte URI on three pages (a document header) is sent once.
  Image big;
  big.data.assign(22'480, 7);  // base64 of 22,480 bytes + "data:image/png;base64," + quotes ≥ 20,000
  big.mime = "image/png";
  Document d;
  d.page = letter();
  d.decor.header = {big};
  d.content = Flow{text("1"), PageBreak{}, text("2"), PageBreak{}, text("3")};
  std::string page = html::html(d, View{});
  const std::string uri = "data:image/png;base64,";
  size_t first = page.find(uri);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(page.find(uri, first + 1), std::string::npos);
  EXPECT_LT(first, page.find("</head>"));
  EXPECT_NE(page.find("</script><style>.shared-0{content:url('data:image/png;base64,"), std::string::npos);
  size_t uses = 0;
  for (size_t at = 0; (at = page.find("<img class=\"shared-0\" alt=\"\" style=\"\">", at)) != std::string::npos; ++at)
    ++uses;
  EXPECT_EQ(uses, 3u);

  // A URI of 19,999 bytes with its quotes is never shared; one used once stays inline.
  auto with_size = [](size_t uri_len) {
    Image img;
    img.mime = "image/png";
    // "data:image/png;base64," is 22 characters; base64 is 4 per 3 bytes.
    size_t b64 = uri_len - 2 - 22;
    img.data.assign(b64 / 4 * 3, 1);
    return img;
  };
  for (size_t len : {size_t{19'999} + 1, size_t{20'000} + 2}) {
    Image img = with_size(len);
    std::string uri_text = "data:image/png;base64," + std::string((img.data.size() / 3) * 4, 'x');
    Document two;
    two.content = Flow{img, img};
    std::string out = html::html(two, View{});
    bool shared = out.find("shared-0") != std::string::npos;
    EXPECT_EQ(shared, uri_text.size() + 2 >= 20'000) << uri_text.size() + 2;
    Document one;
    one.content = Flow{img, text("x")};
    out = html::html(one, View{});
    EXPECT_EQ(out.find("shared-"), std::string::npos);
    EXPECT_NE(out.find("<img src=\"data:image/png;base64,AQEB"), std::string::npos);
  }
}

TEST(Html, EmptyAndSlidesOrSheets) {
  Document empty;
  EXPECT_NE(html::html(empty, View{}).find("<div class=\"page\" id=\"p1\">"), std::string::npos);
  Document flow;
  flow.content = Flow{text("a"), PageBreak{}};
  std::string one = html::html(flow, View{});
  EXPECT_EQ(one.find("id=\"p2\""), std::string::npos);
  flow.content = Flow{text("a"), PageBreak{}, PageBreak{}, text("b")};
  EXPECT_NE(html::html(flow, View{}).find("<div class=\"page\" id=\"p3\">"), std::string::npos);
  Document slides;
  slides.content = std::vector<Slide>{};
  EXPECT_TRUE(html::html(slides, View{{}, 7}).ends_with("<body></body></html>"));
}

}  // namespace
