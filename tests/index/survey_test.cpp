/*
 * Checks the count of documents below a folder against real files in a temporary tree. Each
 * expected Survey gives documents, online-only documents, the bytes of those, capped and
 * unreadable, in that order. Two replaceable parts stand in for states that are hard to make on
 * disk: the directory opener passed to one call, and the online-only probe, which outlasts the
 * call and has to be reset by the test that sets it.
 */
#include "index/survey.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>

#include "platform/probes.hpp"
#include "tests/platform/tree.hpp"

namespace {

using tavix_index::survey::Survey;
using tavix_index::survey::survey_folder;
using tavix_platform::DirOpen;
using tavix_test::Tree;

TEST(Survey, FolderThatCannotBeListed) {
  Tree t;
  std::string f = t.file("doc.pdf");
  Survey unreadable{0, 0, 0, false, true};
  EXPECT_EQ(survey_folder(t.path("gone"), 20'000), unreadable);
  EXPECT_EQ(survey_folder(f, 20'000), unreadable);
  // A failed open is reported as unreadable even at a cap of 0, where a folder that does open
  // gives capped.
  EXPECT_EQ(survey_folder(t.root(), 0, [](const DirOpen&) { return -EACCES; }), unreadable);
}

TEST(Survey, CountsDocumentsAndTheirCaps) {
  struct Case {
    const char* what;
    std::function<void(Tree&)> build;
    // Counts visited entries, the surveyed folder included, not documents. With cap 3 the folder
    // and two files fill it, so a third file gives {2, ..., true}, while exactly two files leave
    // capped false.
    size_t cap;
    Survey want;
  } cases[] = {
      {"empty folder", [](Tree&) {}, 20'000, {}},
      {"a cap of 0", [](Tree& t) { t.file("a.pdf"); }, 0, {0, 0, 0, true, false}},
      {"one document among others",
       [](Tree& t) {
         t.file("a.pdf");
         t.file("notes.xyz");
         t.file("~$a.docx");
         t.file("scratch.tmp");
       },
       20'000, {1, 0, 0, false, false}},
      {"four documents, cap 3",
       [](Tree& t) {
         for (const char* n : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}) t.file(n);
       },
       3, {2, 0, 0, true, false}},
      {"five entries, cap 3",
       [](Tree& t) {
         for (const char* n : {"a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf"}) t.file(n);
       },
       3, {2, 0, 0, true, false}},
      {"two documents, cap 3",
       [](Tree& t) {
         t.file("a.pdf");
         t.file("b.pdf");
       },
       3, {2, 0, 0, false, false}},
      {"links add nothing",
       [](Tree& t) {
         // The target lies beside the tree's root, so the walk could reach it only through the
         // links. The process id keeps concurrent runs apart, and the folder is removed by hand
         // after the loop.
         std::string docs = t.file("../tavix-survey-outside-" + std::to_string(::getpid()) + "/x.pdf");
         t.link("to-doc.pdf", docs);
         t.link("to-dir", std::filesystem::path(docs).parent_path().string());
       },
       20'000, {}},
      {"nested and hidden folders",
       [](Tree& t) {
         t.file("a/b/c/deep.docx");
         t.file(".hidden/h.txt");
         // A folder named like a document is not counted: the two are deep.docx and h.txt.
         t.dir("book.pdf");
       },
       20'000, {2, 0, 0, false, false}},
  };
  for (const auto& c : cases) {
    Tree t;
    c.build(t);
    EXPECT_EQ(survey_folder(t.root(), c.cap), c.want) << c.what;
  }
  std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                              ("tavix-survey-outside-" + std::to_string(::getpid())));
}

TEST(Survey, OnlineOnlyDocumentsAndTheirBytes) {
  Tree t;
  std::string cloud = t.file("cloud.docx");
  std::filesystem::resize_file(cloud, 1'000'000);
  std::string small = t.file("sub/small.pdf", "12345");
  t.file("local.pdf");
  std::string other = t.file("cloud.bin");  // online only, but no document
  // The probe refers to this test's strings, so it is reset before they go out of scope.
  tavix_platform::set_online_only_probe([&](const std::string& p) { return p == cloud || p == small || p == other; });
  Survey s = survey_folder(t.root(), 20'000);
  tavix_platform::set_online_only_probe({});
  EXPECT_EQ(s, (Survey{3, 2, 1'000'005, false, false}));
}

TEST(Survey, UnreadableSubfolderIsSkippedAndCountsForNothing) {
  Tree t;
  t.file("locked/a.pdf");
  t.file("locked/b.pdf");
  t.file("c.pdf");
  std::string locked = t.path("locked");
  auto opener = [&](const DirOpen& d) { return d.path == locked ? -EACCES : tavix_platform::open_directory(d); };
  // The folder, "locked" and c.pdf are the three entries: the error is not a fourth.
  EXPECT_EQ(survey_folder(t.root(), 3, opener), (Survey{1, 0, 0, false, false}));
  EXPECT_EQ(survey_folder(t.root(), 20'000, opener), (Survey{1, 0, 0, false, false}));
}

TEST(Survey, MembersGoIntoTheReplyAfterItsOwn) {
  nlohmann::ordered_json reply;
  reply["path"] = "/x";
  // The byte count exceeds 32 bits, so a narrowed member would show here.
  tavix_index::survey::append_members(reply, Survey{7, 2, 12'345'678'901ull, true, false});
  EXPECT_EQ(reply.dump(),
            R"({"path":"/x","documents":7,"onlineOnly":2,"onlineOnlyBytes":12345678901,"capped":true,"unreadable":false})");
}

}  // namespace
