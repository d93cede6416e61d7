#include <gtest/gtest.h>

#include "index/query.hpp"

using namespace tavix_index::query;
using tavix_core::file::DateKind;
using tavix_core::file::DocKind;

namespace {

TEST(QueryJson, AcceptedForms) {
  Query full;
  full.kinds = {DocKind::Pdf, DocKind::Word};
  full.date = DateFilter{2024, 3, std::nullopt};
  full.dateKind = DateKind::Created;
  full.folder = -4;
  full.subdir = "/a";
  full.text = "tax";
  full.tag = 9223372036854775807;
  full.auto_ = "";
  full.id = 0;
  full.collapse = true;
  full.sort = Sort::SizeLargest;
  full.limit = 4294967295u;
  full.offset = 7;

  Query only_created;
  only_created.dateKind = DateKind::Created;
  Query day_only;
  day_only.date = DateFilter{-1, std::nullopt, 31};
  Query null_limit;
  null_limit.sort = Sort::Relevance;

  struct Case {
    const char* json;
    Query want;
  };
  const Case cases[] = {
      {"{}", Query{}},
      {"[]", Query{}},
      {R"({"kinds":["Pdf","Word"],"date":{"year":2024,"month":3},"dateKind":"Created","folder":-4,"subdir":"/a",)"
       R"("text":"tax","tag":9223372036854775807,"auto":"","id":0,"collapse":true,"sort":"SizeLargest",)"
       R"("limit":4294967295,"offset":7})",
       full},
      {R"([["Pdf","Word"],[2024,3,null],"Created",-4,"/a","tax",9223372036854775807,"",0,true,"SizeLargest",)"
       R"(4294967295,7])",
       full},
      {R"({"dateKind":{"Created":null}})", only_created},
      {R"({"date":{"year":-1,"day":31,"month":null,"extra":1}})", day_only},
      {R"({"sort":{"Relevance":null},"limit":null,"folder":null,"text":null,"date":null,"unknown":[1,2]})",
       null_limit},
  };
  for (const auto& c : cases) {
    std::string text = c.json;
    auto q = Query::from_text(text);
    ASSERT_TRUE(q.ok()) << text << ": " << q.error();
    EXPECT_TRUE(*q == c.want) << text;
  }
}

TEST(QueryJson, RefusedForms) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"("x")", "invalid type: string \"x\", expected struct Query"},
      {"5", "invalid type: integer `5`, expected struct Query"},
      {"null", "invalid type: null, expected struct Query"},
      {R"({"kinds":["pdf"]})", "unknown variant `pdf`, expected one of `Pdf`, `Word`, `Excel`, `PowerPoint`, "
                               "`Text`, `Markdown`, `Rtf`, `OdText`, `OdSheet`, `OdPres`, `Other`"},
      {R"({"kinds":null})", "invalid type: null, expected a sequence"},
      {R"({"text":"a","text":"b"})", "duplicate field `text`"},
      {R"({"date":{"year":1,"year":2}})", "duplicate field `year`"},
      {R"({"folder":1.0})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"folder":1e3})", "invalid type: floating point `1000.0`, expected i64"},
      {R"({"id":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"tag":"3"})", "invalid type: string \"3\", expected i64"},
      {R"({"subdir":3})", "invalid type: integer `3`, expected a string"},
      {R"({"collapse":null})", "invalid type: null, expected a boolean"},
      {R"({"dateKind":null})", "invalid type: null, expected enum DateKind"},
      {R"({"dateKind":"modified"})", "unknown variant `modified`, expected `Created` or `Modified`"},
      {R"({"sort":"Newest"})", "unknown variant `Newest`, expected one of `PathAz`, `PathZa`, `NameAz`, `NameZa`, "
                               "`SizeSmallest`, `SizeLargest`, `DateNewest`, `DateOldest`, `Relevance`"},
      {R"({"limit":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"offset":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"offset":null})", "invalid type: null, expected u32"},
      {R"({"date":2024})", "invalid type: integer `2024`, expected struct DateFilter"},
      {R"({"date":{"month":1}})", "missing field `year`"},
      {R"({"date":{"year":2147483648}})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"date":[2024,1]})", "invalid length 2, expected struct DateFilter with 3 elements"},
      {"[[],null,\"Modified\",null,null,null,null,null,null,false,\"PathAz\",null,0,1]",
       "invalid length 14, expected struct Query with 13 elements"},
      {R"([["Pdf"],null,"Modified","1"])", "invalid type: string \"1\", expected i64"},
  };
  for (const auto& c : cases) {
    auto q = Query::from_text(c.json);
    ASSERT_FALSE(q.ok()) << c.json;
    EXPECT_EQ(q.error(), c.message) << c.json;
  }
}

TEST(QueryJson, ShortArrayKeepsDefaultsForTheRest) {
  auto q = Query::from_text(R"([["Text"], null, "Created"])");
  ASSERT_TRUE(q.ok()) << q.error();
  EXPECT_EQ(q->kinds, std::vector<DocKind>{DocKind::Text});
  EXPECT_EQ(q->dateKind, DateKind::Created);
  EXPECT_EQ(q->sort, Sort::PathAz);
  EXPECT_EQ(q->offset, 0u);
}

TEST(QueryJson, DeepNestingIsRefusedNotCrashed) {
  std::string deep(100000, '[');
  auto q = Query::from_text(deep);
  EXPECT_FALSE(q.ok());
}

}  // namespace
