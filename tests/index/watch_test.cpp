/*
 * Runs a folder watch over a real temporary directory and counts the calls it makes. The fixture
 * registers the folder in a fresh database, and start() hands the watch a callback that stores the
 * time of each call under a mutex. The test bodies change files, then poll that record through
 * settle(), because calls arrive while the test thread sleeps. Checked this way are the quiet
 * period, the merging of bursts, the end of a watch and its errors.
 */
#include "index/watch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/index/helpers.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavix_index::db::Db;
using tavix_index::watch::watch_folder_with;
using Clock = std::chrono::steady_clock;

class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = Db::open(tmp_.file("tavix.db"));
    ASSERT_TRUE(db.ok());
    db_ = *db;
    root_ = tmp_.path() / "library";
    fs::create_directories(root_ / "a" / "b");
    auto id = db_->add_folder(root_.string(), true);
    ASSERT_TRUE(id.ok());
    id_ = *id;
  }

  // A non-zero busy time keeps the callback running, so that a test can change files in the middle
  // of a call.
  tavix_index::watch::Watch start(std::chrono::milliseconds busy = 0ms) {
    auto w = watch_folder_with(db_, id_, [this, busy](const std::shared_ptr<Db>&, int64_t id) {
      EXPECT_EQ(id, id_);
      int now = ++running_;
      EXPECT_EQ(now, 1) << "two calls at once";
      {
        // The lock ends before the sleep, or calls() would block for the whole busy time.
        std::lock_guard lock(m_);
        calls_.push_back(Clock::now());
      }
      std::this_thread::sleep_for(busy);
      --running_;
    });
    EXPECT_TRUE(w.ok());
    return std::move(*w);
  }
  size_t calls() {
    std::lock_guard lock(m_);
    return calls_.size();
  }
  Clock::time_point last_call() {
    std::lock_guard lock(m_);
    // back() needs at least one entry, so tests assert settle(1) first.
    return calls_.back();
  }
  // Waits (generously: CI machines are loaded) until n calls were made, then
  // a little longer so that an extra call would show.
  size_t settle(size_t n) {
    // Gives up after 3000 steps of 10 ms, about 30 seconds; the smaller count then fails the
    // caller's check.
    for (int i = 0; i < 3000 && calls() < n; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(700ms);
    return calls();
  }
  void touch(const fs::path& p) { std::ofstream(p, std::ios::app) << "x"; }

  // Declared first and so destroyed last, after db_ has dropped its reference.
  tavix_test::TempDir tmp_;
  std::shared_ptr<Db> db_;
  fs::path root_;
  int64_t id_ = 0;
  std::mutex m_;
  std::vector<Clock::time_point> calls_;
  std::atomic<int> running_{0};
};

TEST_F(WatchTest, OneChangeOneCallAfterTheQuietPeriod) {
  auto w = start();
  auto t0 = Clock::now();
  touch(root_ / "a" / "b" / "deep.txt");  // depth does not matter
  ASSERT_EQ(settle(1), 1u);
  EXPECT_GE(last_call() - t0, 380ms);
  EXPECT_TRUE(w.alive());
}

TEST_F(WatchTest, ABurstSettlesIntoOneCall) {
  auto w = start();
  Clock::time_point last = Clock::now();
  Clock::duration longest{};
  for (int i = 0; i < 1000; ++i) {
    touch(root_ / ("f" + std::to_string(i % 50) + ".txt"));
    // Ten pauses of 100 ms stretch the burst to a second or more, so a wait counted from the first
    // change would end inside it.
    if (i % 100 == 0) std::this_thread::sleep_for(100ms);  // a slow copy
    longest = std::max(longest, Clock::now() - last);
    last = Clock::now();
  }
  // A machine that stalled for a quiet period between two touches made two
  // bursts of them: that run shows nothing about one burst.
  if (longest >= 350ms) GTEST_SKIP() << "a pause of " << (longest / 1ms) << " ms inside the burst";
  ASSERT_EQ(settle(1), 1u);
  EXPECT_GE(last_call() - last, 380ms);
}

TEST_F(WatchTest, AChangeDuringACallLeadsToOneMore) {
  auto w = start(600ms);
  touch(root_ / "one.txt");
  for (int i = 0; i < 3000 && calls() < 1; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(calls(), 1u);  // the call is under way for 600 ms
  // Both changes fall inside the running call and share one follow-up, which makes two calls, not
  // three.
  touch(root_ / "two.txt");
  touch(root_ / "three.txt");
  EXPECT_EQ(settle(2), 2u);
}

TEST_F(WatchTest, DroppingEndsTheWatch) {
  {
    auto w = start();  // dropped while waiting: no call
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(calls(), 0u);
  {
    auto w = start();
    touch(root_ / "x.txt");
    // 100 ms is shorter than the quiet period, so the change is still pending when w goes.
    std::this_thread::sleep_for(100ms);
  }  // dropped during the quiet period: one last call
  EXPECT_EQ(settle(1), 1u);
  touch(root_ / "y.txt");
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(calls(), 1u);
}

TEST_F(WatchTest, RootGoneIsAChangeAndEndsTheWatch) {
  auto w = start();
  fs::rename(root_, tmp_.path() / "moved");
  EXPECT_EQ(settle(1), 1u);
  EXPECT_FALSE(w.alive());
}

TEST_F(WatchTest, Errors) {
  auto none = watch_folder_with(db_, id_ + 100, [](const std::shared_ptr<Db>&, int64_t) {});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), db_->folder(id_ + 100).error());

  // The database still knows the folder, so this failure comes from the disk.
  fs::remove_all(root_);
  auto gone = watch_folder_with(db_, id_, [](const std::shared_ptr<Db>&, int64_t) {});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind(), tavix_core::Error::Kind::Io);
  EXPECT_EQ(gone.error().message(), "Tavix could not read " + root_.string() + ": the folder is not there");
}

TEST_F(WatchTest, OutOfWatchesIsAWatchOfWhatFitsAndOneNotice) {
  // Declared before w, so the counter outlives the watch whose notice refers to it.
  std::atomic<int> notices{0};
  tavix_platform::FsWatcher::Options options;
  // The tree has three folders (the root, a and a/b), so one goes without a watch.
  options.max_watches = 2;  // the root and one of its folders
  options.notice = [&notices](const std::string&) { ++notices; };
  auto w = watch_folder_with(db_, id_, [this](const std::shared_ptr<Db>&, int64_t) {
                               std::lock_guard lock(m_);
                               calls_.push_back(Clock::now());
                             },
                             std::move(options));
  ASSERT_TRUE(w.ok()) << w.error().message();
  EXPECT_EQ(notices, 1);
  touch(root_ / "top.txt");
  EXPECT_EQ(settle(1), 1u);
  EXPECT_EQ(notices, 1);
}

}  // namespace
