#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "helpers.hpp"
#include "index/db.hpp"
#include "index/query.hpp"

using namespace tavix_index;

namespace {

class Readers : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = db::Db::open(dir.file("library.db"));
    ASSERT_TRUE(d.ok()) << d.error().message();
    lib = std::move(*d);
    lib->with_lock([](db::Conn& c) {
      ASSERT_TRUE(c.exec("INSERT INTO folders (id, path) VALUES (1, '/d');"
                         "INSERT INTO files (folder_id, path, name, size, kind, modified) VALUES "
                         "(1, '/d/a.txt', 'a.txt', 1, 'text', 1), (1, '/d/b.txt', 'b.txt', 1, 'text', 2)")
                      .ok());
    });
  }
  tavix_test::TempDir dir;
  std::shared_ptr<db::Db> lib;
};

// A list read while the writer holds an open transaction answers at once,
// with the library as last committed.
TEST_F(Readers, ReadsDoNotWaitForTheWriter) {
  lib->with_lock([&](db::Conn& c) {
    ASSERT_TRUE(c.exec("BEGIN IMMEDIATE").ok());
    ASSERT_TRUE(c.exec("INSERT INTO files (folder_id, path, name, size, kind, modified) "
                       "VALUES (1, '/d/c.txt', 'c.txt', 1, 'text', 3)")
                    .ok());
    auto read = std::async(std::launch::async, [&] {
      query::Query q;
      auto rows = lib->files(q);
      return rows ? static_cast<int>(rows->size()) : -1;
    });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(read.get(), 2);
    ASSERT_TRUE(c.exec("COMMIT").ok());
  });
  query::Query q;
  auto rows = lib->files(q);
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows->size(), 3u);
  // The tag list, the category counts and the folder counts, which the
  // window asks for on its own thread, do not wait either.
  lib->with_lock([&](db::Conn& c) {
    ASSERT_TRUE(c.exec("BEGIN IMMEDIATE").ok());
    ASSERT_TRUE(c.exec("UPDATE files SET state = 'missing' WHERE path = '/d/c.txt'").ok());
    auto tags = std::async(std::launch::async, [&] { return lib->list_tags().ok(); });
    auto cats = std::async(std::launch::async, [&] { return lib->auto_tag_counts().ok(); });
    auto stats = std::async(std::launch::async, [&] {
      auto s = lib->folder_stats();
      return s && s->size() == 1 ? static_cast<int>((*s)[0].documents) : -1;
    });
    ASSERT_EQ(tags.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_EQ(cats.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_EQ(stats.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(tags.get());
    EXPECT_TRUE(cats.get());
    // the last committed library: the change under way is not counted yet
    EXPECT_EQ(stats.get(), 3);
    ASSERT_TRUE(c.exec("COMMIT").ok());
  });
  // Nor do the reads of the analysis status (asked by every reload of the
  // lists) and of one document's tags, categories, stored text and path.
  // (The futures outlive the lock: a read that waits for it fails the test
  // instead of hanging it.)
  ASSERT_TRUE(lib->set_setting("analysis", "on").ok());
  std::vector<std::future<bool>> reads;
  lib->with_lock([&](db::Conn& c) {
    ASSERT_TRUE(c.exec("BEGIN IMMEDIATE").ok());
    ASSERT_TRUE(c.exec("UPDATE files SET state = 'ok' WHERE path = '/d/c.txt'").ok());
    const auto async = [&](std::function<bool()> f) { reads.push_back(std::async(std::launch::async, std::move(f))); };
    async([&] {
      auto v = lib->setting("analysis");
      return v && *v == std::optional<std::string>("on");
    });
    async([&] { return lib->analysis_pending().ok(); });
    async([&] { return lib->tags_of(1).ok() && lib->auto_tags_of(1).ok(); });
    async([&] { return lib->content_text(1).ok(); });
    async([&] {
      auto p = lib->paths_of({1});
      return p && p->size() == 1 && (*p)[0].second == "/d/a.txt";
    });
    async([&] { return lib->folder(1).ok(); });
    for (auto& r : reads) {
      ASSERT_EQ(r.wait_for(std::chrono::seconds(20)), std::future_status::ready);
      EXPECT_TRUE(r.get());
    }
    ASSERT_TRUE(c.exec("COMMIT").ok());
  });
  // Readers refuse writes.
  auto w = lib->with_reader([](db::Conn& c) { return c.exec("DELETE FROM files"); });
  EXPECT_FALSE(w.ok());
}

// A long read of one generation is stopped when a newer one starts; reads of
// the same generation and reads outside any generation are not.
TEST_F(Readers, NewerGenerationStopsOlderReads) {
  std::atomic<bool> started{false};
  const std::string slow =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400000000) SELECT COUNT(*) FROM n";
  auto read = [&](uint64_t gen) {
    db::Db::Generation g(*lib, gen);
    return lib->with_reader([&](db::Conn& c) -> db::Res<int64_t> {
      auto st = c.prepare(slow);
      if (!st) return tavix_core::fail(st.error());
      started = true;
      return db::one_value<int64_t>(*st);
    });
  };
  auto old = std::async(std::launch::async, read, uint64_t{10});
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    db::Db::Generation newer(*lib, 11);
    auto same = lib->with_reader([](db::Conn& c) {
      auto st = c.prepare("SELECT COUNT(*) FROM files");
      return st ? db::one_value<int64_t>(*st) : tavix_core::fail(st.error());
    });
    ASSERT_TRUE(same.ok()) << same.error().message();
    EXPECT_EQ(*same, 2);
  }
  ASSERT_EQ(old.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto r = old.get();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("interrupted"), std::string::npos) << r.error().message();
  EXPECT_EQ(lib->generation(), 11u);

  // The stopped connection serves the next read normally, and an older
  // generation than the newest one never gets an answer.
  query::Query q;
  auto rows = lib->files(q);
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  EXPECT_EQ(rows->size(), 2u);
  db::Db::Generation stale(*lib, 5);
  EXPECT_FALSE(lib->with_reader([&](db::Conn& c) {
                     auto st = c.prepare(slow);
                     return st ? db::one_value<int64_t>(*st) : tavix_core::fail(st.error());
                   }).ok());
}

// More readers at once than the pool keeps: none waits for another.
TEST_F(Readers, ManyReadersShareThePool) {
  std::vector<std::future<bool>> reads;
  for (size_t i = 0; i < 3 * db::Db::kReaders; ++i)
    reads.push_back(std::async(std::launch::async, [&] {
      query::Query q;
      auto rows = lib->files(q);
      return rows.ok() && rows->size() == 2;
    }));
  for (auto& r : reads) EXPECT_TRUE(r.get());
}

// A read in parts: every part sees what the caller's transaction sees, even
// when the writer commits while the parts run; a commit between the mark
// and the parts' start leaves the caller to read alone. Parts of an older
// generation stop with it.
TEST_F(Readers, PartsSeeTheCallersLibraryOrDoNotRun) {
  auto count = [](db::Conn& c) -> db::Res<int64_t> {
    auto st = c.prepare("SELECT COUNT(*) FROM files");
    return st ? db::one_value<int64_t>(*st) : tavix_core::fail(st.error());
  };
  auto add = [&](const std::string& name) {
    lib->with_lock([&](db::Conn& c) {
      ASSERT_TRUE(c.exec("INSERT INTO files (folder_id, path, name, size, kind, modified) VALUES (1, '/d/" + name +
                         "', '" + name + "', 1, 'text', 3)")
                      .ok());
    });
  };
  auto in_parts = [&](uint64_t mark, const std::function<void()>& meanwhile, std::vector<int64_t>& seen) {
    return lib->with_reader([&](db::Conn& c) -> db::Res<bool> {
      return c.transaction([&]() -> db::Res<bool> {
        auto mine = count(c);
        if (!mine) return tavix_core::fail(mine.error());
        std::mutex mu;
        seen.assign(1, *mine);
        return lib->in_parts(
            mark, 3,
            [&](db::Conn& pc, size_t, size_t) -> db::Res<void> {
              auto n = count(pc);
              if (!n) return tavix_core::fail(n.error());
              std::lock_guard<std::mutex> g(mu);
              seen.push_back(*n);
              return {};
            },
            [&](size_t n) -> db::Res<void> {
              EXPECT_EQ(n, 3u);
              meanwhile();
              return {};
            });
      });
    });
  };
  // Warm the pool, so that idle readers are there to take.
  ASSERT_TRUE(lib->with_reader(count).ok());

  std::vector<int64_t> seen;
  uint64_t mark = lib->commit_mark();
  EXPECT_EQ(mark % 2, 0u);
  auto r = in_parts(mark, [&] { add("c.txt"); }, seen);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE(*r);
  EXPECT_EQ(seen, (std::vector<int64_t>{2, 2, 2}));
  EXPECT_NE(lib->commit_mark(), mark);
  EXPECT_EQ(lib->commit_mark() % 2, 0u);

  mark = lib->commit_mark();
  add("d.txt");
  r = in_parts(mark, [] {}, seen);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_FALSE(*r);
  EXPECT_EQ(seen, (std::vector<int64_t>{4}));

  // A failing part fails the read, after the others end.
  r = lib->with_reader([&](db::Conn& c) -> db::Res<bool> {
    return c.transaction([&]() -> db::Res<bool> {
      return lib->in_parts(
          lib->commit_mark(), 2,
          [](db::Conn& pc, size_t, size_t) { return pc.exec("SELECT * FROM no_such_table"); },
          [](size_t) -> db::Res<void> { return {}; });
    });
  });
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("no_such_table"), std::string::npos) << r.error().message();
}

}  // namespace
