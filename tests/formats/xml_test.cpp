#include "formats/xml.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/well_formed.hpp"

using namespace tavix_formats::xml;

namespace {

std::string show(Parser& p, const Event& e) {
  switch (e.kind) {
    case Kind::Start:
    case Kind::Empty: {
      std::string s = std::string(e.kind == Kind::Start ? "S(" : "M(") + std::string(e.name);
      for (const Attribute& a : p.attributes()) {
        auto v = a.value();
        s += " " + std::string(a.name) + "=" + (v ? *v : "<absent>");
      }
      return s + ")";
    }
    case Kind::End:
      return "E(" + std::string(e.name) + ")";
    case Kind::Text:
      return "T(" + std::string(e.text) + ")";
    case Kind::GeneralRef:
      return "R(" + std::string(e.name) + ")";
    case Kind::CData:
      return "CD(" + std::string(e.text) + ")";
    case Kind::Comment:
      return "C(" + std::string(e.text) + ")";
    case Kind::PI:
      return "PI(" + std::string(e.name) + "|" + std::string(e.text) + ")";
    case Kind::Decl:
      return "DECL(" + std::string(e.text) + ")";
    case Kind::DocType:
      return "DT(" + std::string(e.name) + ")";
    case Kind::Eof:
      return "EOF";
    case Kind::Error:
      return "ERR";
  }
  return "?";
}

std::string events(Parser& p) {
  std::string out;
  for (int guard = 0; guard < 100000; ++guard) {
    const Event& e = p.next();
    if (!out.empty()) out += " ";
    out += show(p, e);
    if (e.kind == Kind::Eof || e.kind == Kind::Error) break;
  }
  return out;
}

std::string parse_memory(std::string_view doc) {
  Parser p(doc);
  return events(p);
}

// The same document handed over one byte at a time.
std::string parse_trickle(const std::string& doc) {
  size_t at = 0;
  Parser p(ChunkSource([&](char* buf, size_t cap) -> size_t {
    if (at >= doc.size() || cap == 0) return 0;
    buf[0] = doc[at++];
    return 1;
  }));
  return events(p);
}

struct Case {
  std::string xml;
  std::string events;
};

TEST(XmlParser, EventSequences) {
  const Case cases[] = {
      {"<a>x</a>", "S(a) T(x) E(a) EOF"},
      {"<a/>", "M(a) EOF"},
      {"<a></a>", "S(a) E(a) EOF"},
      {"<w:p><w:t xml:space=\"preserve\"> Hi </w:t><w:br/></w:p>",
       "S(w:p) S(w:t xml:space=preserve) T( Hi ) E(w:t) M(w:br) E(w:p) EOF"},
      // Text stays raw: references come as their own events, white space is kept.
      {"<a>x &amp; &#x263A;&#65;y\r\n</a>", "S(a) T(x ) R(amp) T( ) R(#x263A) R(#65) T(y\r\n) E(a) EOF"},
      {"<a>&nbsp;after</a>", "S(a) R(nbsp) T(after) E(a) EOF"},
      // Attribute values: normalised in document order; an unknown entity makes the value absent.
      {"<a z='1' y=\"&lt;&#x41;&quot;&apos;&gt;&amp;\" x=\"a&#10;b\tc\r\nd\re\"/>",
       "M(a z=1 y=<A\"'>& x=a\nb c d e) EOF"},
      {"<a v=\"&nbsp;x\" w=\"ok\"></a>", "S(a v=<absent> w=ok) E(a) EOF"},
      {"<a x = \"1\"\n  y='2' >t</a >", "S(a x=1 y=2) T(t) E(a) EOF"},
      {"<a><![CDATA[<b>&amp;]]></a>", "S(a) CD(<b>&amp;) E(a) EOF"},
      {"<a><!-- c -- d --></a>", "S(a) C( c -- d ) E(a) EOF"},
      {"<?xml version=\"1.0\"?><?pi data here?><a/>", "DECL(version=\"1.0\") PI(pi|data here) M(a) EOF"},
      {"<?xml-stylesheet href=\"s\"?><a/>", "PI(xml-stylesheet|href=\"s\") M(a) EOF"},
      {"\xEF\xBB\xBF<a/>", "M(a) EOF"},
      {"<!DOCTYPE x SYSTEM \"a>b\" [<!-- ] > --><!ENTITY y \"]>\"><?p ]>?>]><x/>", "DT(x) M(x) EOF"},
      {"<a>é 中</a>", "S(a) T(é 中) E(a) EOF"},
      {"<bü:ö é='x'><ĳ/></bü:ö>", "S(bü:ö é=x) M(ĳ) E(bü:ö) EOF"},
      {"", "EOF"},
      // Errors: everything before the first one is delivered.
      {"<a><b></a>", "S(a) S(b) ERR"},
      {"<a>", "S(a) ERR"},
      {"<a>text", "S(a) T(text) ERR"},
      {"</a>", "ERR"},
      {"<a>&</a>", "S(a) ERR"},
      {"<a>& x;</a>", "S(a) ERR"},
      {"<a>&#X41;</a>", "S(a) ERR"},
      {"<a>&#;</a>", "S(a) ERR"},
      {"<a>&amp</a>", "S(a) ERR"},
      {"<a x=1/>", "ERR"},
      {"<a x=\"<\"/>", "ERR"},
      {"<a x=\"&\"/>", "ERR"},
      {"<a x=\"1\"y=\"2\"/>", "ERR"},
      {"<a x/>", "ERR"},
      {"<a><1/></a>", "S(a) ERR"},
      {"<a><!foo></a>", "S(a) ERR"},
      {"<a><!-- open", "S(a) ERR"},
      {"<a><![CDATA[ open", "S(a) ERR"},
      {"<a><!DOCTYPE a></a>", "S(a) ERR"},
      {"<a/ >", "ERR"},
      {"<a></b>", "S(a) ERR"},
      {"<a></a b>", "S(a) ERR"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_memory(c.xml), c.events) << c.xml;
    EXPECT_EQ(parse_trickle(c.xml), c.events) << "streamed: " << c.xml;
  }
}

TEST(XmlParser, ErrorsAreSticky) {
  Parser p("<a><b></c><a/>");
  EXPECT_EQ(p.next().kind, Kind::Start);
  EXPECT_EQ(p.next().kind, Kind::Start);
  EXPECT_EQ(p.next().kind, Kind::Error);
  EXPECT_FALSE(p.error().empty());
  EXPECT_EQ(p.next().kind, Kind::Error);
  EXPECT_EQ(p.next().kind, Kind::Error);
  EXPECT_FALSE(p.skip());
}

TEST(XmlParser, MismatchAfterFortyElementsDeliversAllForty) {
  std::string doc;
  for (int i = 0; i < 40; ++i) doc += "<e" + std::to_string(i) + ">";
  doc += "</wrong>";
  Parser p(doc);
  int starts = 0;
  while (p.next().kind == Kind::Start) ++starts;
  EXPECT_EQ(starts, 40);
  EXPECT_EQ(p.event().kind, Kind::Error);
  EXPECT_EQ(p.depth(), 40u);
}

TEST(XmlParser, EntitiesAreNeverExpandedNorFetched) {
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    laughs += "\">";
  }
  laughs += "]><lolz a=\"&lol9;\">&lol9;</lolz>";
  EXPECT_EQ(parse_memory(laughs), "DECL(version=\"1.0\") DT(lolz) S(lolz a=<absent>) R(lol9) E(lolz) EOF");

  const std::string external =
      "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\"><!ENTITY % p SYSTEM \"http://example.invalid/x\">%p;]>"
      "<x>&e;</x>";
  EXPECT_EQ(parse_memory(external), "DT(x) S(x) R(e) E(x) EOF");
}

TEST(XmlParser, DeepNestingUsesNoStack) {
  const int n = 100000;
  std::string doc;
  doc.reserve(n * 8);
  for (int i = 0; i < n; ++i) doc += "<d>";
  doc += "x";
  for (int i = 0; i < n; ++i) doc += "</d>";
  Parser p(doc);
  size_t max_depth = 0, events = 0;
  Kind last;
  do {
    last = p.next().kind;
    max_depth = std::max(max_depth, p.depth());
    ++events;
  } while (last != Kind::Eof && last != Kind::Error);
  EXPECT_EQ(last, Kind::Eof);
  EXPECT_EQ(max_depth, static_cast<size_t>(n));
  EXPECT_EQ(events, static_cast<size_t>(2 * n + 2));
}

TEST(XmlParser, SkipsASubtree) {
  Parser p("<a><b x='1'><c/>t<b>&amp;<d>x</d></b></b><e/></a>");
  EXPECT_EQ(p.next().name, "a");
  EXPECT_EQ(p.next().name, "b");
  EXPECT_EQ(p.attribute("x"), "1");
  EXPECT_TRUE(p.skip());
  EXPECT_EQ(p.depth(), 1u);
  const Event& e = p.next();
  EXPECT_EQ(e.kind, Kind::Empty);
  EXPECT_EQ(e.name, "e");
  EXPECT_TRUE(p.skip());  // nothing to skip after an empty element
  EXPECT_EQ(p.next().kind, Kind::End);
  EXPECT_EQ(p.next().kind, Kind::Eof);

  Parser cut("<a><b><c>");
  cut.next();
  EXPECT_FALSE(cut.skip());
}

TEST(XmlParser, LooksUpAttributesByLocalName) {
  Parser p("<t:s text:c=\"3\" c=\"4\" x:bad=\"&foo;\"/>");
  ASSERT_EQ(p.next().kind, Kind::Empty);
  EXPECT_EQ(p.event().local_name(), "s");
  EXPECT_EQ(p.attribute("c"), "3");
  EXPECT_EQ(p.attribute("bad"), std::nullopt);
  EXPECT_EQ(p.attribute("none"), std::nullopt);
  ASSERT_EQ(p.attributes().size(), 3u);
  EXPECT_EQ(p.attributes()[1].name, "c");
  EXPECT_EQ(p.attributes()[0].local_name(), "c");
  EXPECT_EQ(p.attributes()[2].raw, "&foo;");
}

TEST(XmlParser, ReportsTheByteOffset) {
  Parser p("<a>hello<b/></a>");
  p.next();
  EXPECT_EQ(p.offset(), 3u);
  p.next();
  EXPECT_EQ(p.offset(), 8u);
  p.next();
  EXPECT_EQ(p.offset(), 12u);
}

TEST(XmlParser, StreamsLargeDocumentsInChunks) {
  std::string doc = "<r>";
  for (int i = 0; i < 20000; ++i) doc += "<p n=\"" + std::to_string(i) + "\">text &amp; more</p>";
  doc += "</r>";
  size_t at = 0;
  Parser p(ChunkSource([&](char* buf, size_t cap) {
    size_t n = std::min<size_t>({cap, 777, doc.size() - at});
    doc.copy(buf, n, at);
    at += n;
    return n;
  }));
  int paragraphs = 0, refs = 0;
  uint64_t last_offset = 0;
  for (;;) {
    const Event& e = p.next();
    if (e.kind == Kind::Eof || e.kind == Kind::Error) break;
    EXPECT_GE(p.offset(), last_offset);
    last_offset = p.offset();
    if (e.kind == Kind::Start && e.name == "p") {
      EXPECT_EQ(p.attribute("n"), std::to_string(paragraphs));
      ++paragraphs;
    }
    if (e.kind == Kind::GeneralRef) ++refs;
  }
  EXPECT_EQ(p.event().kind, Kind::Eof);
  EXPECT_EQ(paragraphs, 20000);
  EXPECT_EQ(refs, 20000);
  EXPECT_EQ(p.offset(), doc.size());
}

TEST(XmlReferences, ResolveCharactersAndPredefinedEntities) {
  struct Ref {
    const char* name;
    std::optional<char32_t> c;
  };
  const Ref refs[] = {
      {"lt", U'<'},       {"gt", U'>'},         {"amp", U'&'},        {"quot", U'"'},     {"apos", U'\''},
      {"#65", U'A'},      {"#x263A", 0x263A},   {"#x263a", 0x263A},   {"#x10FFFF", 0x10FFFF},
      {"#x110000", {}},   {"#xD800", {}},       {"#0", {}},           {"#99999999999", {}}, {"nbsp", {}},
      {"AMP", {}},        {"#", {}},            {"#x", {}},           {"#12a", {}},
  };
  for (const auto& r : refs) EXPECT_EQ(reference_char(r.name), r.c) << r.name;
}

}  // namespace

// The check the tests and fuzz targets hold our own output to: it must catch
// what the parser lets through (characters XML does not allow, a second root,
// text outside the root, an attribute twice, unknown entities).
TEST(XmlWellFormedCheck, CatchesWhatTheParserLetsThrough) {
  struct Case {
    std::string doc;
    bool parser_ends_well;  // the parser alone reaches Eof
    bool well_formed;
  };
  const Case cases[] = {
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"><text a=\"&quot;\">x &amp; &#xE9;\xEF\xBF\xBD</text></svg>", true,
       true},
      {"<?xml version=\"1.0\"?><!-- c --><a/>\n", true, true},
      {"<a>\xEF\xBF\xBF</a>", true, false},
      {"<a>\xEF\xBF\xBE</a>", true, false},
      {"<a>\xED\xA0\x80</a>", true, false},  // an encoded lone surrogate
      {"<a>\x01</a>", true, false},
      {"<a b=\"\x0B\"/>", true, false},
      {"<a>\xFF</a>", true, false},
      {"<a>&#1;</a>", true, false},
      {"<a b=\"&#xFFFF;\"/>", true, false},
      {"<a>&nbsp;</a>", true, false},
      {"<a/><b/>", true, false},
      {"x<a/>", true, false},
      {"", true, false},
      {"<a b=\"1\" b=\"2\"/>", true, false},
      {"<a>]]></a>", true, false},
      {"<a><b></a>", false, false},
  };
  for (const Case& c : cases) {
    Parser p(c.doc);
    Kind k;
    do k = p.next().kind;
    while (k != Kind::Eof && k != Kind::Error);
    EXPECT_EQ(k == Kind::Eof, c.parser_ends_well) << c.doc;
    EXPECT_EQ(tavix_test::xml_fault(c.doc).empty(), c.well_formed) << c.doc << ": " << tavix_test::xml_fault(c.doc);
  }
}
