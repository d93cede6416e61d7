#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>

#include "core/json.hpp"
#include "index/query.hpp"
#include "index/search.hpp"
#include "index/trees.hpp"
#include "library.hpp"

using namespace tavix_index;
using query::Query;
using tavix_core::file::DateKind;
using tavix_core::file::DocKind;
using tavix_test::Library;

namespace {

// Runs a block under a chosen local time zone and puts the old one back.
class Zone {
 public:
  explicit Zone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~Zone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

constexpr int64_t kNewYearEve = 1704083400;  // 2024-01-01 04:30 UTC
constexpr int64_t kJan2Morning = 1704189600;
constexpr int64_t kJan2Noon = 1704196800;
constexpr int64_t kDec31 = 1704016800;
constexpr int64_t kNov5 = 1699142400;
constexpr int64_t kMay10 = 1683676800;
constexpr int64_t kJune15 = 1655251200;

std::string render(const std::vector<query::YearNode>& years) {
  std::string out;
  for (const auto& y : years) {
    out += " Y" + std::to_string(y.year) + "=" + std::to_string(y.count);
    for (const auto& m : y.months) {
      out += " M" + std::to_string(m.month) + "=" + std::to_string(m.count);
      for (const auto& d : m.days) out += " D" + std::to_string(d.day) + "=" + std::to_string(d.count);
    }
  }
  return out.empty() ? out : out.substr(1);
}

class Facets : public ::testing::Test {
 protected:
  void SetUp() override {
    lib.folder(1, "/lib");
    lib.folder(2, "/other");
    lib.folder(3, "/empty");
    top = lib.add({1, "/lib/top.pdf", 10, "pdf", kMay10, kNewYearEve});
    one = lib.add({1, "/lib/a/one.txt", 10, "text", {}, kJan2Morning});
    two = lib.add({1, "/lib/a/b/two.txt", 10, "text", {}, kJan2Noon});
    lib.add({1, "/lib/a/b/three.md", 10, "markdown", {}, kDec31});
    lib.add({1, "/lib/Zed/z.rtf", 10, "rtf", {}, kNov5});
    lib.add({1, "/lib/10/n.pdf", 10, "pdf", {}, kJune15});
    lib.add({1, "/lib/9/m.pdf", 10, "pdf", {}, kJune15});
    lib.add({1, "/libx/stray.txt", 10, "text", {}, kJune15});  // recorded outside its folder
    word = lib.add({2, "/other/x.docx", 10, "word", {}, kJune15});
    lib.add({2, "/other/junk.bin", 10, "other", {}, kJune15});
    x = insert_tag("X");
    y = insert_tag("Y");
    link(top, x);
    link(one, x);
    link(two, y);
    lib.exec("INSERT INTO tags (name, auto) VALUES ('machine', 1)");
    link(one, lib.scalar("SELECT id FROM tags WHERE name = 'machine'"));
    category(top, "invoice");
    category(two, "invoice");
    category(word, "letter");
  }
  int64_t insert_tag(const std::string& name) {
    lib.exec("INSERT INTO tags (name) VALUES ('" + name + "')");
    return lib.scalar("SELECT MAX(id) FROM tags");
  }
  void link(int64_t file, int64_t tag) {
    lib.exec("INSERT INTO file_tags VALUES (" + std::to_string(file) + ", " + std::to_string(tag) + ")");
  }
  void category(int64_t file, const std::string& c) {
    lib.exec("INSERT INTO auto_tags VALUES (" + std::to_string(file) + ", '" + c + "', 0.9)");
  }

  Zone utc{"UTC0"};
  Library lib;
  int64_t top = 0, one = 0, two = 0, word = 0, x = 0, y = 0;
};

template <class K>
std::vector<std::pair<K, uint32_t>> sorted(std::vector<std::pair<K, uint32_t>> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(Facets, EachCountDropsOnlyItsOwnFilter) {
  using Kinds = std::vector<std::pair<DocKind, uint32_t>>;
  using Tags = std::vector<std::pair<int64_t, uint32_t>>;
  using Autos = std::vector<std::pair<std::string, uint32_t>>;
  const Kinds all_kinds{{DocKind::Pdf, 3}, {DocKind::Word, 1}, {DocKind::Text, 3}, {DocKind::Markdown, 1},
                        {DocKind::Rtf, 1}};
  const Tags all_tags{{x, 2}, {y, 1}};
  const Autos all_autos{{"invoice", 2}, {"letter", 1}};
  struct Case {
    const char* name;
    std::function<void(Query&)> set;
    Kinds kinds;
    Tags tags;
    Autos autos;
    std::vector<uint32_t> folders;  // /empty, /lib, /other
  } cases[] = {
      {"nothing chosen", [](Query&) {}, all_kinds, all_tags, all_autos, {0, 8, 2}},
      {"kinds", [](Query& q) { q.kinds = {DocKind::Text}; }, all_kinds, {{x, 1}, {y, 1}}, {{"invoice", 1}}, {0, 3, 0}},
      {"tag", [&](Query& q) { q.tag = x; }, {{DocKind::Pdf, 1}, {DocKind::Text, 1}}, all_tags, {{"invoice", 1}},
       {0, 2, 0}},
      {"category", [](Query& q) { q.auto_ = "invoice"; }, {{DocKind::Pdf, 1}, {DocKind::Text, 1}}, {{x, 1}, {y, 1}},
       all_autos, {0, 2, 0}},
      {"folder", [](Query& q) { q.folder = 2; }, {{DocKind::Word, 1}}, {}, {{"letter", 1}}, {0, 8, 2}},
      {"sub-folder", [](Query& q) { q.subdir = "/lib/a"; }, {{DocKind::Text, 2}, {DocKind::Markdown, 1}},
       {{x, 1}, {y, 1}}, {{"invoice", 1}}, {0, 8, 2}},
      {"date", [](Query& q) { q.date = query::DateFilter{2024, std::nullopt, std::nullopt}; },
       {{DocKind::Pdf, 1}, {DocKind::Text, 2}}, all_tags, {{"invoice", 2}}, {0, 3, 0}},
      {"created date", [](Query& q) {
         q.dateKind = DateKind::Created;
         q.date = query::DateFilter{2023, 5, std::nullopt};
       },
       {{DocKind::Pdf, 1}}, {{x, 1}}, {{"invoice", 1}}, {0, 1, 0}},
  };
  for (const auto& k : cases) {
    Query q;
    k.set(q);
    auto kinds = lib.db->type_counts(q);
    auto tags = lib.db->tag_counts(q);
    auto autos = lib.db->auto_counts(q);
    auto tree = lib.db->folder_tree(q);
    ASSERT_TRUE(kinds.ok() && tags.ok() && autos.ok() && tree.ok()) << k.name;
    EXPECT_EQ(*kinds, k.kinds) << k.name;
    EXPECT_EQ(sorted(*tags), sorted(k.tags)) << k.name;
    EXPECT_EQ(sorted(*autos), sorted(k.autos)) << k.name;
    std::vector<uint32_t> counts;
    for (const auto& f : *tree) counts.push_back(f.count);
    EXPECT_EQ(counts, k.folders) << k.name;
  }
}

TEST_F(Facets, CountsTravelAsPairs) {
  Query q;
  q.folder = 1;
  q.kinds = {DocKind::Markdown};
  EXPECT_EQ(tavix_core::dump_json(nlohmann::ordered_json(*lib.db->type_counts(q))),
            R"([["Pdf",3],["Text",3],["Markdown",1],["Rtf",1]])");
  EXPECT_EQ(tavix_core::dump_json(nlohmann::ordered_json(*lib.db->auto_counts(q))), R"([])");
}

TEST_F(Facets, FolderTreeByWholeComponentsInByteOrder) {
  auto tree = lib.db->folder_tree(Query{});
  ASSERT_TRUE(tree.ok());
  ASSERT_EQ(tree->size(), 3u);
  EXPECT_EQ(tavix_core::dump_json(nlohmann::ordered_json((*tree)[0])),
            R"({"folderId":3,"path":"/empty","count":0,"children":[]})");
  EXPECT_EQ(tavix_core::dump_json(nlohmann::ordered_json((*tree)[1])),
            R"({"folderId":1,"path":"/lib","count":8,"children":[)"
            R"({"name":"10","path":"/lib/10","count":1,"children":[]},)"
            R"({"name":"9","path":"/lib/9","count":1,"children":[]},)"
            R"({"name":"Zed","path":"/lib/Zed","count":1,"children":[]},)"
            R"({"name":"a","path":"/lib/a","count":3,"children":[)"
            R"({"name":"b","path":"/lib/a/b","count":2,"children":[]}]}]})");
  EXPECT_EQ((*tree)[2].count, 2u);
  EXPECT_TRUE((*tree)[2].children.empty());
}

TEST(FolderTree, OddPathsAndDeepFolders) {
  Library lib;
  lib.folder(1, "/x/Doc");
  lib.folder(2, "/");
  lib.add({1, "/x/Docs/f.txt"});          // a sibling that only starts like it
  lib.add({1, "/x/Doc/deep/er/g.txt"});   // no document directly in deep
  lib.add({1, "/x/Doc//./deep/h.txt"});   // empty and "." names drop out
  lib.add({1, "/x/Doc/../i.txt"});        // ".." is a name of its own
  lib.add({1, "bare.txt"});               // no directory at all
  lib.add({2, "/r.txt"});
  lib.add({2, "/s/t.txt"});
  auto tree = lib.db->folder_tree(Query{});
  ASSERT_TRUE(tree.ok());
  ASSERT_EQ(tree->size(), 2u);
  const auto& root = (*tree)[0];  // "/" sorts first
  EXPECT_EQ(root.path, "/");
  EXPECT_EQ(root.count, 2u);
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].path, "/s");
  const auto& doc = (*tree)[1];
  EXPECT_EQ(doc.count, 5u);
  ASSERT_EQ(doc.children.size(), 2u);
  EXPECT_EQ(doc.children[0].name, "..");
  EXPECT_EQ(doc.children[0].path, "/x/Doc/..");
  EXPECT_EQ(doc.children[1].name, "deep");
  EXPECT_EQ(doc.children[1].count, 2u);
  ASSERT_EQ(doc.children[1].children.size(), 1u);
  EXPECT_EQ(doc.children[1].children[0].path, "/x/Doc/deep/er");
  EXPECT_EQ(doc.children[1].children[0].count, 1u);
}

TEST(FolderTree, DepthDoesNotRecurse) {
  foldertree::Dir d;
  std::vector<std::string> names(3000, "n");
  d.add(names);
  d.add({});
  EXPECT_EQ(d.count(), 2u);
  auto nodes = d.nodes("/r");
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].count, 1u);
  EXPECT_EQ(nodes[0].path, "/r/n");
}

TEST_F(Facets, DateTreeInTwoTimeZones) {
  struct Case {
    const char* tz;
    std::function<void(Query&)> set;
    const char* tree;
  } cases[] = {
      {"UTC0", [](Query&) {}, "Y2024=3 M1=3 D2=2 D1=1 Y2023=2 M12=1 D31=1 M11=1 D5=1 Y2022=5 M6=5 D15=5"},
      // 04:30 UTC on 1 January is 23:30 on 31 December five hours west.
      {"EST5", [](Query&) {}, "Y2024=2 M1=2 D2=2 Y2023=3 M12=2 D31=2 M11=1 D4=1 Y2022=5 M6=5 D14=5"},
      {"UTC0", [](Query& q) { q.date = query::DateFilter{2024, 1, 2}; },
       "Y2024=3 M1=3 D2=2 D1=1 Y2023=2 M12=1 D31=1 M11=1 D5=1 Y2022=5 M6=5 D15=5"},
      {"UTC0", [](Query& q) { q.kinds = {DocKind::Text}; }, "Y2024=2 M1=2 D2=2 Y2022=1 M6=1 D15=1"},
      {"UTC0", [](Query& q) { q.dateKind = DateKind::Created; }, "Y2023=1 M5=1 D10=1"},
      {"EST5", [](Query& q) { q.dateKind = DateKind::Created; }, "Y2023=1 M5=1 D9=1"},
  };
  for (const auto& k : cases) {
    Zone z(k.tz);
    Query q;
    k.set(q);
    auto t = lib.db->date_tree(q);
    ASSERT_TRUE(t.ok()) << t.error().message();
    EXPECT_EQ(render(*t), k.tree) << k.tz;
  }
  auto t = lib.db->date_tree(Query{});
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(tavix_core::dump_json(nlohmann::ordered_json((*t)[2])),
            R"({"year":2022,"count":5,"months":[{"month":6,"count":5,"days":[{"day":15,"count":5}]}]})");
}

TEST_F(Facets, TimeBeyondTheCalendarIsLeftOutOfTheDateTree) {
  lib.add({1, "/lib/far.txt", 10, "text", {}, 400000000000000});
  lib.add({1, "/lib/before.txt", 10, "text", {}, -70000000000});
  auto t = lib.db->date_tree(Query{});
  ASSERT_TRUE(t.ok()) << t.error().message();
  EXPECT_EQ(render(*t), "Y2024=3 M1=3 D2=2 D1=1 Y2023=2 M12=1 D31=1 M11=1 D5=1 Y2022=5 M6=5 D15=5");
}

TEST(FacetsEmpty, NoDocumentsGivesEmptyAnswers) {
  Library lib;
  lib.folder(4, "/only");
  Query q;
  EXPECT_TRUE(lib.db->type_counts(q)->empty());
  EXPECT_TRUE(lib.db->tag_counts(q)->empty());
  EXPECT_TRUE(lib.db->auto_counts(q)->empty());
  EXPECT_TRUE(lib.db->date_tree(q)->empty());
  auto tree = lib.db->folder_tree(q);
  ASSERT_TRUE(tree.ok());
  ASSERT_EQ(tree->size(), 1u);
  EXPECT_EQ((*tree)[0], (foldertree::FolderNode{4, "/only", 0, {}}));
}

}  // namespace

// The browse bar's number is the type counts of the chosen types (all when
// none is chosen): every other filter is in those counts already. Each case
// sets one filter, some beside a type, and checks that number against the
// rows the list shows for the same query.
TEST(TypeCounts, OfTheChosenTypesCountTheListedRows) {
  Zone utc{"UTC0"};
  Library lib;
  lib.folder(1, "/lib");
  lib.folder(2, "/other");
  const int64_t report = lib.add({1, "/lib/report.pdf", 10, "pdf", {}, kNewYearEve, "H1", "ok", "quarterly report"});
  lib.add({1, "/lib/a/report-copy.pdf", 10, "pdf", {}, kJan2Noon, "H1", "ok", "quarterly report"});
  const int64_t plan = lib.add({1, "/lib/a/plan.docx", 10, "word", {}, kDec31, "H2", "ok", "quarterly plan"});
  lib.add({1, "/lib/a/b/notes.txt", 10, "text", {}, kNov5, "H3", "ok", "plain notes"});
  lib.add({2, "/other/scan.pdf", 10, "pdf", {}, kJune15, "H4", "missing"});
  const int64_t sheet = lib.add({2, "/other/sums.xlsx", 10, "excel", {}, kMay10, "H5", "ok", "report sums"});
  lib.add({2, "/other/sums-again.xlsx", 10, "excel", {}, kJan2Morning, "H5", "ok", "report sums"});
  lib.exec("INSERT INTO tags (name) VALUES ('keep')");
  const int64_t keep = lib.scalar("SELECT MAX(id) FROM tags");
  for (int64_t id : {report, plan, sheet})
    lib.exec("INSERT INTO file_tags VALUES (" + std::to_string(id) + ", " + std::to_string(keep) + ")");
  for (int64_t id : {report, sheet})
    lib.exec("INSERT INTO auto_tags VALUES (" + std::to_string(id) + ", 'invoice', 0.9)");

  struct Case {
    const char* name;
    std::function<void(Query&)> set;
    size_t rows;
  } cases[] = {
      {"nothing chosen", [](Query&) {}, 5},
      {"type", [](Query& q) { q.kinds = {DocKind::Pdf}; }, 2},
      {"two types", [](Query& q) { q.kinds = {DocKind::Pdf, DocKind::Text}; }, 3},
      {"copies listed", [](Query& q) { q.collapse = false; }, 7},
      {"type, copies listed", [](Query& q) {
         q.collapse = false;
         q.kinds = {DocKind::Pdf};
       }, 3},
      {"tag", [&](Query& q) { q.tag = keep; }, 3},
      {"type and tag", [&](Query& q) {
         q.kinds = {DocKind::Word};
         q.tag = keep;
       }, 1},
      {"category", [](Query& q) { q.auto_ = "invoice"; }, 2},
      {"type and category", [](Query& q) {
         q.kinds = {DocKind::Excel};
         q.auto_ = "invoice";
       }, 1},
      {"folder", [](Query& q) { q.folder = 2; }, 2},
      {"type and folder", [](Query& q) {
         q.kinds = {DocKind::Pdf};
         q.folder = 2;
       }, 1},
      {"sub-folder", [](Query& q) {
         q.folder = 1;
         q.subdir = "/lib/a";
       }, 2},
      {"date", [](Query& q) { q.date = query::DateFilter{2023, std::nullopt, std::nullopt}; }, 3},
      {"type and date", [](Query& q) {
         q.kinds = {DocKind::Text};
         q.date = query::DateFilter{2023, 11, std::nullopt};
       }, 1},
      {"text", [](Query& q) { q.text = "quarterly"; }, 2},
      {"type and text", [](Query& q) {
         q.kinds = {DocKind::Pdf};
         q.text = "report";
       }, 1},
      {"text in names", [](Query& q) { q.text = "sums"; }, 1},
      {"type and text, copies listed", [](Query& q) {
         q.kinds = {DocKind::Excel};
         q.text = "report";
         q.collapse = false;
       }, 2},
  };
  for (const auto& k : cases) {
    Query q;
    q.collapse = true;
    k.set(q);
    size_t listed = 0;
    if (q.text) {
      q.sort = query::Sort::Relevance;
      auto hits = lib.db->search(q, 500);
      ASSERT_TRUE(hits.ok()) << k.name;
      listed = hits->size();
    } else {
      auto files = lib.db->files(q);
      ASSERT_TRUE(files.ok()) << k.name;
      listed = files->size();
    }
    auto kinds = lib.db->type_counts(q);
    ASSERT_TRUE(kinds.ok()) << k.name;
    size_t counted = 0;
    for (const auto& [kind, n] : *kinds)
      if (q.kinds.empty() || std::find(q.kinds.begin(), q.kinds.end(), kind) != q.kinds.end()) counted += n;
    EXPECT_EQ(listed, k.rows) << k.name;
    EXPECT_EQ(counted, listed) << k.name;
  }
}
