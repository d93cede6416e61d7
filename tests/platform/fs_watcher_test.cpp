#include "platform/fs_watcher.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavix_platform::FsWatcher;

class FsWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tavix-watch-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "sub");
    std::ofstream(root_ / "sub" / "old.txt") << "old";
  }
  void TearDown() override {
    watcher_.reset();
    fs::remove_all(root_);
  }
  void start() {
    auto w = FsWatcher::start(root_, [this] { ++calls_; });
    ASSERT_TRUE(w.ok()) << w.error();
    watcher_ = std::move(*w);
  }
  // Waits until the handler ran after `before` calls, or a second passes.
  bool changed_since(int before) {
    for (int i = 0; i < 200; ++i) {
      if (calls_ > before) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  fs::path root_;
  std::atomic<int> calls_{0};
  std::unique_ptr<FsWatcher> watcher_;
};

TEST_F(FsWatcherTest, EveryKindOfChangeIsReported) {
  start();
  struct Step {
    const char* what;
    std::function<void(const fs::path&)> act;
  } steps[] = {
      {"create", [](const fs::path& r) { std::ofstream(r / "a.txt") << "x"; }},
      {"modify", [](const fs::path& r) { std::ofstream(r / "a.txt", std::ios::app) << "y"; }},
      {"rename", [](const fs::path& r) { fs::rename(r / "a.txt", r / "b.txt"); }},
      {"delete", [](const fs::path& r) { fs::remove(r / "b.txt"); }},
      {"change deep down", [](const fs::path& r) { std::ofstream(r / "sub" / "old.txt") << "new"; }},
      {"new subfolder", [](const fs::path& r) { fs::create_directories(r / "n1"); }},
      {"file in the new subfolder", [](const fs::path& r) { std::ofstream(r / "n1" / "f.txt") << "f"; }},
      {"times set", [](const fs::path& r) { fs::last_write_time(r / "sub" / "old.txt", fs::file_time_type{}); }},
  };
  for (auto& step : steps) {
    std::this_thread::sleep_for(50ms);
    int before = calls_;
    step.act(root_);
    EXPECT_TRUE(changed_since(before)) << step.what;
  }
}

TEST_F(FsWatcherTest, ReadingFilesIsNotAChange) {
  start();
  std::this_thread::sleep_for(100ms);
  int before = calls_;
  for (int i = 0; i < 5; ++i) {
    std::ifstream in(root_ / "sub" / "old.txt");
    std::string s;
    in >> s;
  }
  for (auto& e : fs::recursive_directory_iterator(root_)) (void)e;
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(calls_, before);
}

TEST_F(FsWatcherTest, RootRemovedEndsTheWatch) {
  start();
  EXPECT_TRUE(watcher_->alive());
  fs::remove_all(root_);
  for (int i = 0; i < 200 && watcher_->alive(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(watcher_->alive());
  EXPECT_GT(calls_, 0);
}

TEST_F(FsWatcherTest, NoCallAfterDrop) {
  start();
  watcher_.reset();
  int before = calls_;
  std::ofstream(root_ / "late.txt") << "x";
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(calls_, before);
}

TEST(FsWatcherStart, MissingFolderIsAnError) {
  auto w = FsWatcher::start("/nonexistent/tavix-folder", [] {});
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "the folder is not there");
}

}  // namespace
