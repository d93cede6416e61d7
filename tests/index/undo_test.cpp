/*
 * Checks undo from its database triggers up to the library's undo and redo calls. Changes made
 * under a thread's actor mark are written to a temporary journal table as JSON images of the row
 * before and after. An undoable action groups those rows under one number and label, and undo or
 * redo moves it between two lists and sends one event to the listener. The install tests use bare
 * connections; the others use a library whose listener records what it hears.
 */
#include "index/undo.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/json.hpp"
#include "helpers.hpp"
#include "index/schema.hpp"
#include "undo_helpers.hpp"

using namespace tavix_index;
using tavix_core::Error;
using tavix_test::UndoLibrary;
using undo::UndoEvent;
using undo::UndoState;

namespace {

// Keeps members in insertion order, so the expected strings also fix the order of the keys.
std::string json(const auto& v) { return tavix_core::dump_json(nlohmann::ordered_json(v)); }

// An empty in-memory database without the library's schema, so a test can make just the tables it
// needs.
std::unique_ptr<db::Conn> bare() {
  auto c = db::Conn::open(":memory:");
  EXPECT_TRUE(c.ok());
  return std::move(*c);
}

// An empty `track` stands for all columns, which is why the table with a blob is refused until
// `track` names its other column.
undo::Tracked entry(std::string name, std::vector<std::string> track = {},
                    std::vector<std::pair<std::string, std::string>> fixed = {}) {
  undo::Tracked t;
  t.name = std::move(name);
  t.track = std::move(track);
  t.fixed = std::move(fixed);
  return t;
}

// Each entry is installed alone, so the error can come from no other table. The type is spelled
// "Blob" in the table to show that its letter case does not matter.
TEST(UndoInstall, FaultyEntriesAreNamed) {
  auto c = bare();
  ASSERT_TRUE(c->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, a TEXT);"
                      "CREATE TABLE b (id INTEGER PRIMARY KEY, data Blob);"
                      "CREATE TABLE n (a TEXT);")
                  .ok());
  struct Case {
    undo::Tracked entry;
    const char* error;
  } cases[] = {
      {entry("nope"), "undo: there is no table nope"},
      {entry("t", {"zz"}), "undo: t has no column zz"},
      {entry("t", {"a"}, {{"qq", "0"}}), "undo: t has no column qq"},
      {entry("b"), "undo: b.data is a blob, which undo cannot record (leave it out of `track`)"},
      {entry("n"), "undo: n has no primary key"},
  };
  for (const auto& k : cases) {
    auto r = undo::install(*c, {k.entry});
    ASSERT_FALSE(r.ok()) << k.error;
    EXPECT_EQ(r.error(), db::db(k.error));
  }
  // A blob left out of `track` is fine.
  EXPECT_TRUE(undo::install(*c, {entry("b", {"id"})}).ok());
}

TEST(UndoInstall, MetaAndImagesOfTheLibraryTables) {
  auto c = bare();
  ASSERT_TRUE(schema::migrate(*c).ok());
  auto first = undo::install(*c);
  ASSERT_TRUE(first.ok());
  const auto& t = (*first)->tables;
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].name, "tags");
  EXPECT_EQ(t[0].cols, (std::vector<std::string>{"id", "name", "auto"}));
  EXPECT_EQ(t[0].keys, (std::vector<std::string>{"id"}));
  EXPECT_EQ(t[1].cols, (std::vector<std::string>{"file_id", "tag_id"}));
  EXPECT_EQ(t[1].keys, (std::vector<std::string>{"file_id", "tag_id"}));
  // The expression built for a trigger: each column is quoted and read from the row the prefix
  // names.
  EXPECT_EQ(undo::json_of(t[0].cols, "NEW."),
            "json_object('id', NEW.\"id\", 'name', NEW.\"name\", 'auto', NEW.\"auto\")");
  // A second install makes nothing new and shares nothing.
  auto count = [&] {
    // The journal is a temporary object, so it is listed here and not in the main schema table.
    auto st = c->prepare("SELECT COUNT(*) FROM sqlite_temp_master");
    EXPECT_TRUE(st.ok() && *st->step());
    return *st->int64(0);
  };
  int64_t objects = count();
  auto second = undo::install(*c);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(count(), objects);
  // The connection's journal is reused, but each install returns state of its own.
  EXPECT_NE(first->get(), second->get());
}

// Column a is NOT NULL, has no default and is neither tracked nor fixed, so an image holding only
// id and b could not bring a deleted row back. Inserts and deletes are therefore left out of the
// journal. Of the four statements below only the update of b leaves a row, since a is not tracked.
TEST(UndoInstall, TableWhoseDeletedRowsCannotComeBackJournalsUpdatesOnly) {
  auto c = bare();
  ASSERT_TRUE(c->exec("CREATE TABLE r (id INTEGER PRIMARY KEY, a TEXT NOT NULL, b TEXT);").ok());
  // The key column is added to the images although `track` names only b; without it the row could
  // not be found again.
  auto u = undo::install(*c, {entry("r", {"b"})});
  ASSERT_TRUE(u.ok());
  EXPECT_EQ((*u)->tables[0].cols, (std::vector<std::string>{"id", "b"}));
  {
    auto guard = undo::ActorGuard::set(7);
    ASSERT_TRUE(c->exec("INSERT INTO r VALUES (1, 'x', 'y'); UPDATE r SET a = 'z'; UPDATE r SET b = 'w';"
                        "DELETE FROM r;")
                    .ok());
  }
  auto st = c->prepare("SELECT action, tbl, okey, nkey, before, after FROM undo_journal");
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE(*st->step());
  // The actor's number becomes the row's action, which ties the rows of one action together.
  EXPECT_EQ(*st->int64(0), 7);
  EXPECT_EQ(*st->text(2), R"({"id":1})");
  EXPECT_EQ(*st->text(4), R"({"id":1,"b":"y"})");
  EXPECT_EQ(*st->text(5), R"({"id":1,"b":"w"})");
  EXPECT_FALSE(*st->step());
}

TEST(UndoActor, MarkIsPerThreadAndClearedByTheGuard) {
  EXPECT_FALSE(undo::actor());
  {
    auto g = undo::ActorGuard::set(3);
    EXPECT_EQ(undo::actor(), 3);
    // Starts with a value, so the check passes only if the new thread really read an empty mark.
    std::optional<int64_t> there = 1;
    std::thread([&] { there = undo::actor(); }).join();
    EXPECT_FALSE(there);
  }
  EXPECT_FALSE(undo::actor());
}

TEST(UndoJson, FormsKeepTheirKeys) {
  // An empty side is written as null and its key is not dropped.
  EXPECT_EQ(json(UndoState{}), R"({"undo":null,"redo":null})");
  UndoEvent e{"done", "Made the tag x", true, {"tags"}, {"Made the tag x", std::nullopt}};
  EXPECT_EQ(json(e),
            R"({"what":"done","label":"Made the tag x","note":true,"tables":["tags"],)"
            R"("state":{"undo":"Made the tag x","redo":null}})");
}

// Adding the folder and the documents leaves nothing to undo, as only tags and their links to
// documents are tracked. Action numbers thus begin with the test's own first change.
class Undo : public ::testing::Test {
 protected:
  void SetUp() override {
    lib.folder(1, "/d");
    a = lib.add({1, "/d/a.txt"});
    b = lib.add({1, "/d/b.txt"});
  }
  UndoLibrary lib;
  int64_t a = 0, b = 0;
};

TEST_F(Undo, FreshLibraryHasNothingToUndo) {
  EXPECT_EQ(json(lib.db->undo_state()), R"({"undo":null,"redo":null})");
  // Having nothing to undo is a successful result holding false, not an error, and no event is
  // sent.
  EXPECT_FALSE(*lib.db->undo());
  EXPECT_FALSE(*lib.db->redo());
  EXPECT_TRUE(lib.heard().empty());
  EXPECT_EQ(lib.db->undo_shared().max_rows, 10000u);
}

TEST_F(Undo, TaggingIsOneEventOnTheActingThread) {
  int64_t t = lib.make_tag("X");
  lib.forget_heard();
  ASSERT_TRUE(lib.db->tag_files({a, b}, t).ok());
  auto heard = lib.heard();
  ASSERT_EQ(heard.size(), 1u);
  // The listener is called on the thread that acted, before the call returns, so no waiting is
  // needed here.
  EXPECT_EQ(heard[0].thread, std::this_thread::get_id());
  EXPECT_EQ(heard[0].event, (UndoEvent{"done", "Tagged 2 documents as X", true, {"file_tags"},
                                       {"Tagged 2 documents as X", std::nullopt}}));
  EXPECT_EQ(lib.db->undo_state(), (UndoState{"Tagged 2 documents as X", std::nullopt}));
}

TEST_F(Undo, RenameJournalsOneRowWithTheSameKey) {
  int64_t t = lib.make_tag("old");
  ASSERT_TRUE(lib.db->rename_tag(t, "new").ok());
  std::string key = R"({"id":)" + std::to_string(t) + "}";
  // Picks the newest action by its highest number, so the row for making the tag is not counted.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM undo_journal WHERE action = (SELECT MAX(action) FROM undo_journal)"), 1);
  EXPECT_EQ(lib.scalar("SELECT okey = nkey AND okey = '" + key +
                       "' AND json_extract(before, '$.name') = 'old' AND json_extract(after, '$.name') = 'new' "
                       "AND json_remove(before, '$.name') = json_remove(after, '$.name') FROM undo_journal "
                       "ORDER BY seq DESC LIMIT 1"),
            1);
}

TEST_F(Undo, NestedActionsJoinTheOuterOne) {
  // The tag-on-the-fly command: make the tag and tag the documents as one.
  auto r = lib.db->undoable("Tagged 2 documents as Fresh", false, [&]() -> db::Res<int64_t> {
    auto t = lib.db->create_tag("Fresh");
    if (!t) return t;
    if (auto s = lib.db->tag_files({a, b}, *t); !s) return tavix_core::fail(s.error());
    return t;
  });
  ASSERT_TRUE(r.ok());
  auto heard = lib.heard();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].event.label, "Tagged 2 documents as Fresh");
  // The event names the tables of both inner calls, and neither call sends an event of its own.
  EXPECT_EQ(heard[0].event.tables, (std::vector<std::string>{"file_tags", "tags"}));
  // The mark has to be gone when the outer action ends, or later changes on this thread would be
  // journaled under it.
  EXPECT_FALSE(undo::actor());
  // One undo takes all of it back.
  auto u = lib.db->undo();
  ASSERT_TRUE(u.ok() && *u);
  EXPECT_TRUE(lib.all_tags().empty());
  EXPECT_FALSE(lib.db->undo_state().undo);
}

// The second action starts and ends while the first one's body is still running. This works only
// because the body runs without the connection lock held; otherwise the wait below would never
// end.
TEST_F(Undo, ActionOnAnotherThreadDoesNotJoin) {
  std::promise<void> started, finished;
  std::thread other;
  auto r = lib.db->undoable("outer", false, [&]() -> db::Res<void> {
    auto t = lib.db->create_tag("mine");
    if (!t) return tavix_core::fail(t.error());
    other = std::thread([&] {
      (void)lib.db->create_tag("theirs");
      finished.set_value();
    });
    // Keeps the outer action open until the other one is complete, which fixes the order of the
    // events: "theirs" is announced first.
    finished.get_future().wait();
    return {};
  });
  other.join();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(lib.whats(), (std::vector<std::string>{"done:Made the tag theirs", "done:outer"}));
  auto heard = lib.heard();
  EXPECT_NE(heard[0].thread, std::this_thread::get_id());
  EXPECT_EQ(heard[1].thread, std::this_thread::get_id());
  ASSERT_TRUE(*lib.db->undo());  // takes back "outer" only
  EXPECT_EQ(lib.all_tags(), (std::vector<std::string>{"theirs=0"}));
}

TEST_F(Undo, ListenerMayCallBackIntoTheLibrary) {
  std::vector<std::string> seen;
  // Replaces the recording listener of the fixture, so lib.heard() stays empty in this test.
  lib.db->set_undo_listener([&](const UndoEvent& e) {
    // Would deadlock if the stack or the connection lock were still held.
    auto state = lib.db->undo_state();
    auto tags = lib.db->list_tags();
    // Notes the event, the next label to undo and the number of tags, with 99 for a list that
    // failed. The state is already updated when the listener runs: after undoing the tagging, the
    // next undo is "Made the tag x".
    seen.push_back(e.what + "/" + state.undo.value_or("-") + "/" + std::to_string(tags.ok() ? tags->size() : 99));
  });
  int64_t t = lib.make_tag("x");
  ASSERT_TRUE(lib.db->tag_files({a}, t).ok());
  ASSERT_TRUE(*lib.db->undo());
  ASSERT_TRUE(*lib.db->redo());
  EXPECT_EQ(seen, (std::vector<std::string>{"done/Made the tag x/1", "done/Tagged 1 document as x/1",
                                            "undone/Made the tag x/1", "redone/Tagged 1 document as x/1"}));
}

TEST_F(Undo, UndoListHoldsFiftyActions) {
  // The 51st action pushes out the first together with its journal row, so the lowest number left
  // is 2. Tag t1 can then no longer be undone and is the one that remains.
  for (int i = 1; i <= 51; ++i) lib.make_tag("t" + std::to_string(i));
  EXPECT_EQ(lib.journal_rows(), 50);
  EXPECT_EQ(lib.scalar("SELECT MIN(action) FROM undo_journal"), 2);
  int undone = 0;
  while (true) {
    auto u = lib.db->undo();
    ASSERT_TRUE(u.ok());
    if (!*u) break;
    ++undone;
  }
  EXPECT_EQ(undone, 50);
  EXPECT_EQ(lib.all_tags(), (std::vector<std::string>{"t1=0"}));
}

TEST_F(Undo, NewActionEmptiesTheRedoList) {
  lib.make_tag("one");
  lib.make_tag("two");
  ASSERT_TRUE(*lib.db->undo());
  ASSERT_TRUE(*lib.db->undo());
  EXPECT_EQ(lib.db->undo_state(), (UndoState{std::nullopt, "Made the tag one"}));
  lib.make_tag("three");
  EXPECT_EQ(lib.db->undo_state(), (UndoState{"Made the tag three", std::nullopt}));
  EXPECT_FALSE(*lib.db->redo());
  // The journal rows of the two undone actions go with the redo list; only the row of "three" is
  // left.
  EXPECT_EQ(lib.journal_rows(), 1);
}

TEST_F(Undo, ActionsThatChangeNothingOrTooMuchAreNotKept) {
  // Lowers the limit from 10000 so that a handful of documents can pass it.
  lib.db->undo_shared().max_rows = 3;
  int64_t t = lib.make_tag("x");  // 1 row
  // Puts an action on the redo list, so the empty action after it can be seen to leave that list
  // alone.
  ASSERT_TRUE(*lib.db->undo());
  lib.forget_heard();
  // No rows: nothing kept, and the redo list stays.
  ASSERT_TRUE(lib.db->undoable("nothing", false, [] { return db::Res<void>(); }).ok());
  ASSERT_TRUE(*lib.db->redo());
  ASSERT_TRUE(lib.db->tag_files({a, b}, t).ok());       // 2 rows, kept
  int64_t c = lib.add({1, "/d/c.txt"});
  int64_t d = lib.add({1, "/d/d.txt"});
  ASSERT_TRUE(lib.db->untag_files({a, b}, t).ok());     // 2 rows, kept
  ASSERT_TRUE(lib.db->tag_files({a, b, c}, t).ok());    // 3 rows: the limit itself, kept
  // The label counts the four ids given, while the journal and the limit count changed rows: a, b
  // and c have the tag already, so this is one row.
  ASSERT_TRUE(lib.db->tag_files({a, b, c, d}, t).ok());  // 1 row (d)
  ASSERT_TRUE(lib.db->untag_files({a, b, c, d}, t).ok());  // 4 rows: dropped
  EXPECT_EQ(lib.whats(), (std::vector<std::string>{"redone:Made the tag x", "done:Tagged 2 documents as x",
                                                   "done:Took x off 2 documents", "done:Tagged 3 documents as x",
                                                   "done:Tagged 4 documents as x"}));
  // The action over the limit sent no event and is not on the list, so the one before it is still
  // next to undo.
  EXPECT_EQ(lib.db->undo_state().undo, "Tagged 4 documents as x");
  // The rows of the kept actions, 9 in all; the 4 of the dropped one were deleted.
  EXPECT_EQ(lib.journal_rows(), 1 + 2 + 2 + 3 + 1);
  EXPECT_TRUE(lib.names_of(d).empty());  // the dropped action's change stays
}

TEST_F(Undo, FailureToKeepIsOneLineOnStandardError) {
  lib.make_tag("x");
  ASSERT_TRUE(*lib.db->undo());
  // Journal rows can no longer be deleted, so keeping the next action (which
  // empties the redo list) fails.
  lib.exec("CREATE TEMP TRIGGER keep_rows BEFORE DELETE ON undo_journal BEGIN SELECT RAISE(ABORT, 'rows kept'); END;");
  lib.forget_heard();
  testing::internal::CaptureStderr();
  auto r = lib.db->create_tag("y");
  std::string err = testing::internal::GetCapturedStderr();
  // Keeping the action comes after the tag is committed, so a failure there does not fail the
  // call.
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(err, "[undo] could not keep \"Made the tag y\": The library could not be used: rows kept\n");
  EXPECT_TRUE(lib.heard().empty());
  // The label is on the undo list and the redo list is empty, even though no event was sent.
  EXPECT_EQ(lib.db->undo_state(), (UndoState{"Made the tag y", std::nullopt}));
}

// The inner call has committed its tag by the time the body fails, and nothing rolls it back. The
// caller gets the body's error, and the action is still kept under the outer label so that the tag
// can be undone.
TEST_F(Undo, FailedBodyStillKeepsWhatItCommitted) {
  auto r = lib.db->undoable("half", false, [&]() -> db::Res<void> {
    if (auto t = lib.db->create_tag("kept"); !t) return tavix_core::fail(t.error());
    return tavix_core::fail(Error::refused("stop"));
  });
  EXPECT_EQ(r.error(), Error::refused("stop"));
  EXPECT_EQ(lib.whats(), (std::vector<std::string>{"done:half"}));
}

}  // namespace

namespace {

TEST(UndoInstall, OpenFailsWithoutTheTrackedTables) {
  tavix_test::TempDir tmp;
  std::string path = tmp.file("tavix.db");
  {
    auto c = db::Conn::open(path);
    ASSERT_TRUE(c.ok());
    // With the version already at the current one, opening finds no migration to run and the
    // tables are never made, so installing undo is the step that fails. The block closes this
    // connection before the file is opened again.
    ASSERT_TRUE((*c)->exec("PRAGMA user_version = " + std::to_string(schema::kVersion)).ok());
  }
  auto d = db::Db::open(path);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error(), db::db("undo: there is no table tags"));
}

}  // namespace
