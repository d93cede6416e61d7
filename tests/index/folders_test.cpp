#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "index/query.hpp"
#include "library.hpp"

using namespace tavix_index;
using db::Change;
using db::NewFile;
using db::StateChange;
using tavix_core::Error;
using tavix_core::file::DocKind;
using tavix_core::file::FileState;
using tavix_test::Library;

namespace {

NewFile new_file(int64_t folder, const std::string& path, int64_t size = 10, std::optional<std::string> hash = "h") {
  NewFile f;
  f.folder_id = folder;
  f.path = path;
  f.name = path.substr(path.rfind('/') + 1);
  f.size = size;
  f.kind = tavix_core::file::kind_from_path(std::string_view(path));
  f.created = 5;
  f.modified = 100;
  f.hash = std::move(hash);
  return f;
}

TEST(Folders, OverlapRules) {
  Library lib;
  auto& db = *lib.db;
  auto first = db.add_folder("/Users/a/Docs", true);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(*first, 1);

  struct Case {
    const char* path;
    const char* refusal;  // nullptr: accepted
  };
  const Case cases[] = {
      {"/Users/a/Docs/Work", "/Users/a/Docs/Work is already inside /Users/a/Docs, which Tavix watches."},
      {"/Users/a", "/Users/a/Docs is already watched, and it is inside /Users/a. Remove it first to watch the "
                   "bigger folder."},
      {"/users/A/DOCS/Work", "/users/A/DOCS/Work is already inside /Users/a/Docs, which Tavix watches."},
      {"/Users//a/./Docs/Work/", "/Users//a/./Docs/Work/ is already inside /Users/a/Docs, which Tavix watches."},
      {"/", "/Users/a/Docs is already watched, and it is inside /. Remove it first to watch the bigger folder."},
      {"/Users/a/Docs2", nullptr},
      {"/Users/a/Doc", nullptr},
      {"/Users/b/Docs", nullptr},
      {"/users/a/docs", nullptr},  // same components, other text: a further row
  };
  for (const auto& c : cases) {
    auto r = db.add_folder(c.path, true);
    if (c.refusal) {
      ASSERT_FALSE(r.ok()) << c.path;
      EXPECT_EQ(r.error().kind(), Error::Kind::Refused);
      EXPECT_EQ(r.error().message(), c.refusal);
    } else {
      EXPECT_TRUE(r.ok()) << c.path << ": " << r.error().message();
    }
  }
  auto all = db.folders();
  ASSERT_TRUE(all.ok());
  std::vector<std::string> paths;
  for (const auto& f : *all) paths.push_back(f.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/Users/a/Doc", "/Users/a/Docs", "/Users/a/Docs2", "/Users/b/Docs",
                                             "/users/a/docs"}));
}

TEST(Folders, UnicodeCaseAndInvalidBytes) {
  Library lib;
  auto& db = *lib.db;
  ASSERT_TRUE(db.add_folder("/home/ÉTÉ", true).ok());
  auto inside = db.add_folder("/home/été/x", true);
  ASSERT_FALSE(inside.ok());
  EXPECT_EQ(inside.error().message(), "/home/été/x is already inside /home/ÉTÉ, which Tavix watches.");

  auto odd = db.add_folder("/data/\xFF", false);
  ASSERT_TRUE(odd.ok());
  auto f = db.folder(*odd);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->first, "/data/\xEF\xBF\xBD");
  EXPECT_FALSE(f->second);
}

TEST(Folders, ReAddingUpdatesFetchCloud) {
  Library lib;
  auto& db = *lib.db;
  auto a = db.add_folder("/x", true);
  auto b = db.add_folder("/x", false);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(*a, *b);
  auto info = db.folder_info(*a);
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(*info, std::make_pair(std::string("/x"), false));
  auto unknown = db.folder(42);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), "The library could not be used: Query returned no rows");
}

TEST(Folders, RemoveTakesFullTextRowsAndIsRefusedTwice) {
  Library lib;
  auto& db = *lib.db;
  auto a = db.add_folder("/a", true);
  auto b = db.add_folder("/b", true);
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_TRUE(db.apply({new_file(*a, "/a/one.txt"), new_file(*a, "/a/two.txt"), new_file(*b, "/b/three.txt")}).ok());
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM content_fts"), 3);
  ASSERT_TRUE(db.remove_folder(*a).ok());
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM content_fts"), 1);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM files"), 1);
  auto again = db.remove_folder(*a);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind(), Error::Kind::Refused);
  EXPECT_EQ(again.error().message(), "That folder is no longer in the library.");
  EXPECT_FALSE(lib.db->with_lock([](db::Conn& c) { return c.in_transaction(); }));
}

TEST(Folders, StatsAndUnavailable) {
  Library lib;
  lib.folder(1, "/a");
  lib.folder(2, "/b");
  lib.folder(3, "/c");
  lib.add({1, "/a/1.txt", 1, "text", std::nullopt, 0, std::nullopt, "ok"});
  lib.add({1, "/a/2.txt", 1, "text", std::nullopt, 0, std::nullopt, "not_downloaded"});
  lib.add({1, "/a/3.txt", 1, "text", std::nullopt, 0, std::nullopt, "missing"});
  lib.add({2, "/b/1.txt", 1, "text", std::nullopt, 0, std::nullopt, "ok"});
  lib.add({3, "/c/1.txt", 1, "text", std::nullopt, 0, std::nullopt, "missing"});
  auto& db = *lib.db;
  auto before = db.folder_stats();
  ASSERT_TRUE(before.ok());
  EXPECT_EQ(*before, (std::vector<db::FolderStat>{{1, 2, false}, {2, 1, false}}));

  ASSERT_TRUE(db.mark_unavailable(1).ok());
  ASSERT_TRUE(db.mark_unavailable(99).ok());
  auto known = db.known_files(1);
  ASSERT_TRUE(known.ok());
  ASSERT_EQ(known->size(), 3u);
  EXPECT_EQ(known->at("/a/1.txt").state, FileState::Unavailable);
  EXPECT_EQ(known->at("/a/2.txt").state, FileState::Unavailable);
  EXPECT_EQ(known->at("/a/3.txt").state, FileState::Missing);
  EXPECT_EQ(known->at("/a/3.txt").kind, DocKind::Text);

  auto after = db.folder_stats();
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(*after, (std::vector<db::FolderStat>{{1, 2, true}, {2, 1, false}}));
}

TEST(FileRows, UpsertResetsReadingAndKeepsTags) {
  Library lib;
  auto& db = *lib.db;
  auto a = db.add_folder("/a", true);
  auto b = db.add_folder("/b", true);
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_TRUE(db.apply({new_file(*a, "/a/r.txt")}).ok());
  int64_t id = lib.scalar("SELECT id FROM files WHERE path = '/a/r.txt'");
  lib.exec("UPDATE files SET extract = 'ok', title = 'T', pages = 2, autotagged = 1");
  lib.exec("INSERT INTO content VALUES (" + std::to_string(id) + ", 'old words')");
  lib.exec("INSERT INTO auto_tags VALUES (" + std::to_string(id) + ", 'finance', 1.0)");
  lib.exec("INSERT INTO tags (id, name) VALUES (1, 'keep')");
  lib.exec("INSERT INTO file_tags VALUES (" + std::to_string(id) + ", 1)");

  NewFile again = new_file(*b, "/a/r.txt", 99, std::nullopt);
  again.kind = DocKind::Markdown;
  again.created.reset();
  again.modified = 777;
  again.state = FileState::NotDownloaded;
  ASSERT_TRUE(db.apply({again}).ok());

  auto r = db.file(id);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->size, 99u);
  EXPECT_EQ(r->kind, DocKind::Markdown);
  EXPECT_EQ(r->created, std::nullopt);
  EXPECT_EQ(r->modified, 777);
  EXPECT_EQ(r->hash, std::nullopt);
  EXPECT_EQ(r->state, FileState::NotDownloaded);
  EXPECT_EQ(r->extract, std::nullopt);
  EXPECT_EQ(r->title, std::nullopt);
  EXPECT_EQ(r->pages, std::nullopt);
  EXPECT_EQ(lib.scalar("SELECT folder_id FROM files WHERE id = " + std::to_string(id)), *b);
  EXPECT_EQ(lib.scalar("SELECT autotagged FROM files"), 0);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM content"), 0);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM auto_tags"), 0);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM file_tags"), 1);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM content_fts WHERE rowid = " + std::to_string(id) +
                       " AND name = 'r.txt' AND text = '' AND tags = 'keep'"),
            1);
  auto text = db.content_text(id);
  ASSERT_TRUE(text.ok());
  EXPECT_FALSE(text->has_value());
}

TEST(FileRows, ApplyIsAllOrNothing) {
  Library lib;
  auto& db = *lib.db;
  auto a = db.add_folder("/a", true);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(db.apply({new_file(*a, "/a/x.txt")}).ok());
  int64_t x = lib.scalar("SELECT id FROM files");
  std::vector<Change> changes{StateChange{x, FileState::Missing}, new_file(*a, "/a/y.txt"),
                              new_file(999, "/a/z.txt")};  // no such folder
  auto r = db.apply(changes);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "The library could not be used: FOREIGN KEY constraint failed");
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM files"), 1);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM files WHERE state = 'ok'"), 1);

  ASSERT_TRUE(db.apply({StateChange{x, FileState::Missing}, StateChange{12345, FileState::Ok}}).ok());
  auto m = db.file(x);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->state, FileState::Missing);
}

TEST(FileRows, LookupsOfSeveralIds) {
  Library lib;
  auto& db = *lib.db;
  auto a = db.add_folder("/a", true);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(db.apply({new_file(*a, "/a/1.txt"), new_file(*a, "/a/2.txt"), new_file(*a, "/a/3.txt")}).ok());
  auto p = db.paths_of({3, 99, 3});
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(*p, (std::vector<std::pair<int64_t, std::string>>{{3, "/a/3.txt"}}));
  lib.exec("INSERT INTO content VALUES (2, 'words')");
  auto t = db.content_text(2);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->value_or(""), "words");
}

// Empty lists need no database at all: they answer while another thread
// holds the lock.
TEST(FileRows, EmptyListsTakeNoLock) {
  Library lib;
  auto db = lib.db;
  std::promise<void> held, release;
  std::thread holder([&] {
    db->with_lock([&](db::Conn&) {
      held.set_value();
      release.get_future().wait();
      return 0;
    });
  });
  held.get_future().wait();
  auto done = std::async(std::launch::async, [&] {
    bool ok = db->apply({}).ok();
    auto p = db->paths_of({});
    return ok && p.ok() && p->empty();
  });
  bool answered = done.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
  release.set_value();
  holder.join();
  EXPECT_TRUE(answered);
  EXPECT_TRUE(done.get());
}

}  // namespace
