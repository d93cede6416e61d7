/*
 * Checks tags through the library's public calls: cleaning a name, making, renaming and deleting
 * tags, putting them on documents and taking them off, listing and searching. Most tests look at
 * two things after a call, the rows it left and the undo event the listener recorded, because a
 * call that changes no row must not announce an action. Refusals are compared as whole errors, so
 * their wording is part of what is fixed here.
 */
#include "index/tags.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "index/query.hpp"
#include "index/search.hpp"
#include "undo_helpers.hpp"

using namespace tavix_index;
using tavix_core::Error;
using tavix_test::UndoLibrary;

namespace {

// A run of white space, Unicode spaces and line ends included, becomes one space, and the ends are
// trimmed: "line\r\nbreak" gets a single space for its two characters. Letter case and a leading #
// are kept.
TEST(TagClean, WhiteSpaceRule) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  two   words ", "two words"},
      {"tab\there", "tab here"},
      {"no\u00a0break", "no break"},
      {"line\r\nbreak\u2003em", "line break em"},
      {"#hash Tag", "#hash Tag"},
      {"Caf\u00e9", "Caf\u00e9"},
  };
  for (const auto& c : cases) {
    auto r = tags::clean(c.in);
    ASSERT_TRUE(r.ok()) << c.in;
    EXPECT_EQ(*r, c.out) << c.in;
  }
  // No length limit applies, and nothing is cut off silently.
  std::string long_name(500, 'x');
  EXPECT_EQ(*tags::clean(long_name), long_name);
  for (const char* blank : {"", "   ", "\t\n\r", "\u00a0\u3000"}) {
    auto r = tags::clean(blank);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), Error::refused("A tag needs a name."));
  }
}

// Gives each test a fresh library with one folder and three untagged documents.
class Tags : public ::testing::Test {
 protected:
  void SetUp() override {
    lib.folder(1, "/d");
    a = lib.add({1, "/d/a.txt"});
    b = lib.add({1, "/d/b.txt"});
    c = lib.add({1, "/d/c.txt"});
  }
  // The label of the newest recorded event, or an empty string when none was heard since the last
  // forget_heard().
  std::string last_label() {
    auto h = lib.heard();
    return h.empty() ? "" : h.back().event.label;
  }
  UndoLibrary lib;
  int64_t a = 0, b = 0, c = 0;
};

TEST_F(Tags, CreateFindsTheSameNameWhateverItsAsciiCase) {
  // The name is cleaned before it is stored and before it is used in the label.
  int64_t work = lib.make_tag("  Work  ");
  EXPECT_EQ(last_label(), "Made the tag Work");
  EXPECT_EQ(lib.make_tag("work"), work);
  EXPECT_EQ(lib.make_tag("WORK"), work);
  EXPECT_EQ(lib.heard().size(), 1u);  // no action for a name that exists
  EXPECT_EQ(lib.all_tags(), (std::vector<std::string>{"Work=0"}));
  // Only A to Z fold: an accented capital is another name.
  int64_t e1 = lib.make_tag("\u00e9t\u00e9");
  int64_t e2 = lib.make_tag("\u00c9t\u00e9");
  EXPECT_NE(e1, e2);
  // Automatic tags are never found or named.
  lib.exec("INSERT INTO tags (name, auto) VALUES ('robot', 1)");
  // The automatic tag's name matches "Robot" once case is folded, so only its auto flag keeps
  // create_tag from returning it. Looking up its name by id is refused like that of a deleted tag.
  int64_t robot = lib.scalar("SELECT id FROM tags WHERE name = 'robot'");
  EXPECT_NE(lib.make_tag("Robot"), robot);
  EXPECT_EQ(tavix_test::error_of(lib.db->tag_name(robot)), Error::refused("That tag no longer exists."));
}

TEST_F(Tags, RenameRules) {
  int64_t one = lib.make_tag("one");
  int64_t two = lib.make_tag("two");
  // A tag does not clash with itself, so changing just the case of its name is allowed.
  ASSERT_TRUE(lib.db->rename_tag(one, "ONE").ok());
  EXPECT_EQ(last_label(), "Renamed a tag to ONE");
  auto clash = lib.db->rename_tag(two, "one");
  ASSERT_FALSE(clash.ok());
  // The message quotes the name as typed, "one", although the tag it clashes with is now stored as
  // "ONE".
  EXPECT_EQ(clash.error(), Error::refused("There is already a tag called one."));
  auto blank = lib.db->rename_tag(two, " ");
  EXPECT_EQ(tavix_test::error_of(blank), Error::refused("A tag needs a name."));
  EXPECT_EQ(lib.all_tags(), (std::vector<std::string>{"ONE=0", "two=0"}));
  // Renaming to the name it has changes no row: nothing to undo.
  size_t before = lib.heard().size();
  ASSERT_TRUE(lib.db->rename_tag(two, "two").ok());
  EXPECT_EQ(lib.heard().size(), before);
}

TEST_F(Tags, LabelsOfTaggingAndUntagging) {
  int64_t t = lib.make_tag("Plans");
  struct Case {
    std::vector<int64_t> ids;
    bool tag;
    const char* label;  // empty: no action kept
  } cases[] = {
      {{a}, true, "Tagged 1 document as Plans"},
      {{a, b, c}, true, "Tagged 3 documents as Plans"},
      {{a, b}, false, "Took Plans off 2 documents"},
      {{a}, false, ""},     // a no longer has it
      {{}, true, ""},       // nothing to tag
      {{c, c}, true, ""},   // c already has it
  };
  // The cases build on each other's rows, so their order matters. The second labels all 3 ids
  // although a was tagged already, and the third leaves only c tagged, which is why the later ones
  // change nothing and announce nothing.
  for (const auto& k : cases) {
    lib.forget_heard();
    auto r = k.tag ? lib.db->tag_files(k.ids, t) : lib.db->untag_files(k.ids, t);
    ASSERT_TRUE(r.ok()) << r.error().message();
    if (*k.label)
      EXPECT_EQ(last_label(), k.label);
    else
      EXPECT_TRUE(lib.heard().empty()) << last_label();
  }
  EXPECT_EQ(lib.names_of(c), (std::vector<std::string>{"Plans"}));
  EXPECT_TRUE(lib.names_of(a).empty());
  // An unknown document has an empty tag list; asking for it is no error.
  EXPECT_TRUE(lib.names_of(9999).empty());
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM file_tags"), 1);
}

TEST_F(Tags, DeletedTagIsGoneForEveryOperation) {
  int64_t t = lib.make_tag("temp");
  ASSERT_TRUE(lib.db->tag_files({a}, t).ok());
  ASSERT_TRUE(lib.db->delete_tag(t).ok());
  EXPECT_EQ(last_label(), "Deleted the tag temp");
  // Deleting the tag also removes its rows from the documents.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM file_tags"), 0);
  const Error gone = Error::refused("That tag no longer exists.");
  EXPECT_EQ(tavix_test::error_of(lib.db->rename_tag(t, "x")), gone);
  EXPECT_EQ(tavix_test::error_of(lib.db->delete_tag(t)), gone);
  EXPECT_EQ(tavix_test::error_of(lib.db->tag_files({a}, t)), gone);
  EXPECT_EQ(tavix_test::error_of(lib.db->untag_files({a}, t)), gone);
}

TEST_F(Tags, UnknownDocumentFailsTheWholeTagging) {
  int64_t t = lib.make_tag("t");
  lib.forget_heard();
  int64_t rows = lib.journal_rows();
  // The unknown id stands between two good ones, so a row already written for a has to be rolled
  // back. The failure leaves no tagging, no event and no journal row behind.
  auto r = lib.db->tag_files({a, 424242, b}, t);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), Error::Kind::Database);
  EXPECT_EQ(r.error().message(), "The library could not be used: that document is no longer in the library");
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM file_tags"), 0);
  EXPECT_TRUE(lib.heard().empty());
  EXPECT_EQ(lib.journal_rows(), rows);
  // Untagging an unknown document is no error.
  EXPECT_TRUE(lib.db->untag_files({424242}, t).ok());
}

TEST_F(Tags, ListsCountAndSortWithoutAsciiCase) {
  int64_t zed = lib.make_tag("zed");
  int64_t alpha = lib.make_tag("Alpha");
  lib.make_tag("beta");
  ASSERT_TRUE(lib.db->tag_files({a, b}, zed).ok());
  ASSERT_TRUE(lib.db->tag_files({a}, alpha).ok());
  // A missing document still counts towards its tags: zed stays at 2.
  lib.exec("UPDATE files SET state = 'missing' WHERE id = " + std::to_string(b));
  EXPECT_EQ(lib.all_tags(), (std::vector<std::string>{"Alpha=1", "beta=0", "zed=2"}));
  auto of_a = lib.db->tags_of(a);
  ASSERT_TRUE(of_a.ok());
  ASSERT_EQ(of_a->size(), 2u);
  EXPECT_EQ(tavix_core::dump_json(nlohmann::ordered_json((*of_a)[0])),
            R"({"id":)" + std::to_string(alpha) + R"(,"name":"Alpha","count":1})");
}

// The search index has to follow the tag's name. Renaming and deleting touch no document directly,
// yet b must be found under the new word at once and no longer under the old one.
TEST_F(Tags, SearchFindsDocumentsByTagWords) {
  auto found = [&](const char* word) { return lib.found(word); };
  int64_t t = lib.make_tag("Quarterly Review");
  ASSERT_TRUE(lib.db->tag_files({b}, t).ok());
  EXPECT_EQ(found("quarterly"), std::vector<int64_t>{b});
  ASSERT_TRUE(lib.db->rename_tag(t, "Annual").ok());
  EXPECT_EQ(found("annual"), std::vector<int64_t>{b});
  EXPECT_TRUE(found("quarterly").empty());
  ASSERT_TRUE(lib.db->delete_tag(t).ok());
  EXPECT_TRUE(found("annual").empty());
}

}  // namespace
