#include <gtest/gtest.h>

#include "index/query.hpp"
#include "index/search.hpp"
#include "undo_helpers.hpp"

using namespace tavix_index;
using tavix_core::Error;
using tavix_test::UndoLibrary;
using undo::UndoEvent;
using undo::UndoState;

namespace {

const Error kCantUndo = Error::refused("Can't undo: that has changed since.");
const Error kCantRedo = Error::refused("Can't redo: that has changed since.");

class Replay : public ::testing::Test {
 protected:
  void SetUp() override {
    lib.folder(1, "/d");
    a = lib.add({1, "/d/a.txt"});
    b = lib.add({1, "/d/b.txt"});
  }
  std::vector<int64_t> found(const char* word) { return lib.found(word); }
  UndoEvent step(bool back) {
    auto r = back ? lib.db->undo() : lib.db->redo();
    EXPECT_TRUE(r.ok()) << r.error().message();
    EXPECT_TRUE(r.ok() && *r);
    return r.ok() && *r ? **r : UndoEvent{};
  }
  Error refusal(bool back) {
    auto r = back ? lib.db->undo() : lib.db->redo();
    EXPECT_FALSE(r.ok());
    return r.ok() ? Error::cancelled() : r.error();
  }
  // The tag-on-the-fly command: one action that makes the tag and uses it.
  int64_t tag_as(const std::string& name, const std::vector<int64_t>& ids) {
    auto r = lib.db->undoable("Tagged as " + name, false, [&]() -> db::Res<int64_t> {
      auto t = lib.db->create_tag(name);
      if (!t) return t;
      if (auto s = lib.db->tag_files(ids, *t); !s) return tavix_core::fail(s.error());
      return t;
    });
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : -1;
  }
  UndoLibrary lib;
  int64_t a = 0, b = 0;
};

TEST_F(Replay, TagUndoRedo) {
  tag_as("Zebra", {a, b});
  EXPECT_EQ(found("zebra"), (std::vector<int64_t>{a, b}));

  UndoEvent u = step(true);
  EXPECT_EQ(u, (UndoEvent{"undone", "Tagged as Zebra", true, {"file_tags", "tags"}, {std::nullopt, "Tagged as Zebra"}}));
  EXPECT_TRUE(lib.all_tags().empty());
  EXPECT_TRUE(found("zebra").empty());

  UndoEvent r = step(false);
  EXPECT_EQ(r, (UndoEvent{"redone", "Tagged as Zebra", true, {"tags", "file_tags"}, {"Tagged as Zebra", std::nullopt}}));
  EXPECT_EQ(lib.all_tags(), (std::vector<std::string>{"Zebra=2"}));
  EXPECT_EQ(found("zebra"), (std::vector<int64_t>{a, b}));
  // The same rows serve any number of rounds.
  step(true);
  step(false);
  step(true);
  EXPECT_TRUE(lib.all_tags().empty());
  EXPECT_EQ(lib.whats(), (std::vector<std::string>{"done:Tagged as Zebra", "undone:Tagged as Zebra",
                                                   "redone:Tagged as Zebra", "undone:Tagged as Zebra",
                                                   "redone:Tagged as Zebra", "undone:Tagged as Zebra"}));
}

TEST_F(Replay, RenameAndDeleteComeBack) {
  int64_t t = lib.make_tag("Draft");
  ASSERT_TRUE(lib.db->tag_files({a, b}, t).ok());
  ASSERT_TRUE(lib.db->rename_tag(t, "Final").ok());
  ASSERT_TRUE(lib.db->delete_tag(t).ok());
  EXPECT_TRUE(lib.all_tags().empty());
  EXPECT_TRUE(found("final").empty());

  struct Stage {
    bool back;
    const char* label;
    std::vector<std::string> tags;
    std::vector<int64_t> final_finds;
  } stages[] = {
      {true, "Deleted the tag Final", {"Final=2"}, {a, b}},
      {true, "Renamed a tag to Final", {"Draft=2"}, {}},
      {false, "Renamed a tag to Final", {"Final=2"}, {a, b}},
      {false, "Deleted the tag Final", {}, {}},
      {true, "Deleted the tag Final", {"Final=2"}, {a, b}},
  };
  for (const auto& s : stages) {
    UndoEvent e = step(s.back);
    EXPECT_EQ(e.label, s.label);
    EXPECT_EQ(lib.all_tags(), s.tags) << s.label;
    EXPECT_EQ(found("final"), s.final_finds) << s.label;
  }
  EXPECT_EQ(lib.names_of(a), (std::vector<std::string>{"Final"}));
  EXPECT_EQ(found("draft"), std::vector<int64_t>{});
}

TEST_F(Replay, RefusedWhenARowChangedSince) {
  int64_t t = tag_as("Keep", {a, b});
  lib.exec("UPDATE tags SET name = 'Changed' WHERE id = " + std::to_string(t));
  lib.forget_heard();
  auto r = lib.db->undo();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kCantUndo);
  EXPECT_EQ(lib.heard().size(), 1u);
  EXPECT_EQ(lib.heard()[0].event, (UndoEvent{"failed", "Tagged as Keep", false, {}, {}}));
  // Nothing was applied, not even the links replayed before the refusal.
  EXPECT_EQ(lib.all_tags(), (std::vector<std::string>{"Changed=2"}));
  EXPECT_EQ(lib.journal_rows(), 0);
  EXPECT_FALSE(*lib.db->undo());
  EXPECT_FALSE(*lib.db->redo());
}

TEST_F(Replay, RefusalsAfterOutsideChanges) {
  struct Case {
    const char* name;
    bool redo;  // undo first, then meddle, then redo
    std::string meddle;
  } cases[] = {
      {"link removed", false, "DELETE FROM file_tags"},
      {"document left the library", false, "DELETE FROM files WHERE path = '/d/b.txt'"},
      {"key taken before redo", true, "INSERT INTO tags (id, name) VALUES (1, 'squatter')"},
      {"name taken before redo", true, "INSERT INTO tags (name) VALUES ('tagged')"},
  };
  for (const auto& k : cases) {
    UndoLibrary l;
    l.folder(1, "/d");
    int64_t x = l.add({1, "/d/a.txt"}), y = l.add({1, "/d/b.txt"});
    auto t = l.db->create_tag("Tagged");
    ASSERT_TRUE(t.ok());
    ASSERT_EQ(*t, 1);
    ASSERT_TRUE(l.db->tag_files({x, y}, *t).ok());
    if (k.redo) {
      ASSERT_TRUE(*l.db->undo());
      ASSERT_TRUE(*l.db->undo());
    }
    l.exec(k.meddle);
    l.forget_heard();
    auto r = k.redo ? l.db->redo() : l.db->undo();
    ASSERT_FALSE(r.ok()) << k.name;
    EXPECT_EQ(r.error(), k.redo ? kCantRedo : kCantUndo) << k.name;
    ASSERT_EQ(l.heard().size(), 1u) << k.name;
    EXPECT_EQ(l.heard()[0].event.what, "failed");
    EXPECT_FALSE(l.heard()[0].event.note);
  }
}

TEST_F(Replay, FailedRenameUndoLeavesTheOlderActionRefused) {
  int64_t t = lib.make_tag("first");
  ASSERT_TRUE(lib.db->rename_tag(t, "second").ok());
  lib.exec("UPDATE tags SET name = 'third' WHERE id = " + std::to_string(t));
  EXPECT_EQ(refusal(true), kCantUndo);
  lib.forget_heard();
  EXPECT_EQ(refusal(true), kCantUndo);
  EXPECT_EQ(lib.heard()[0].event, (UndoEvent{"failed", "Made the tag first", false, {}, {}}));
  EXPECT_EQ(lib.all_tags(), (std::vector<std::string>{"third=0"}));
  EXPECT_EQ(lib.db->undo_state(), UndoState{});
}

TEST_F(Replay, UntagUndoesAfterTheRetagWasUndone) {
  int64_t t = lib.make_tag("t");
  ASSERT_TRUE(lib.db->tag_files({a}, t).ok());
  ASSERT_TRUE(lib.db->untag_files({a}, t).ok());
  ASSERT_TRUE(lib.db->tag_files({a}, t).ok());
  step(true);  // the retag
  step(true);  // the untag: its link's key is free again
  EXPECT_EQ(lib.names_of(a), (std::vector<std::string>{"t"}));
}

TEST_F(Replay, UndoingADeletionNeverMakesACaseTwin) {
  int64_t work = lib.make_tag("Work");
  ASSERT_TRUE(lib.db->tag_files({a}, work).ok());
  int64_t other = lib.make_tag("Other");
  ASSERT_TRUE(lib.db->delete_tag(work).ok());
  ASSERT_TRUE(lib.db->rename_tag(other, "work").ok());
  // The rename's undo fails and is dropped, so "work" stays; the deletion is
  // next, and bringing "Work" back would make two tags of one name.
  lib.exec("UPDATE tags SET name = 'WORK' WHERE id = " + std::to_string(other));
  EXPECT_EQ(refusal(true), kCantUndo);  // the rename: the name changed since
  lib.exec("UPDATE tags SET name = 'work' WHERE id = " + std::to_string(other));
  EXPECT_EQ(refusal(true), kCantUndo);  // the deletion: "Work" would twin "work"
  EXPECT_EQ(lib.all_tags(), (std::vector<std::string>{"work=0"}));
  EXPECT_TRUE(lib.names_of(a).empty());
  // With the name free, the same kind of undo works.
  int64_t gone = lib.make_tag("Gone");
  ASSERT_TRUE(lib.db->delete_tag(gone).ok());
  step(true);
  EXPECT_EQ(lib.all_tags(), (std::vector<std::string>{"Gone=0", "work=0"}));
}

}  // namespace
