#include "platform/fs_watcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavix_platform::FsWatcher;

// Takes apart a chain of folders all named `name` without long paths: the
// second level moves up beside the first, which then goes.
void remove_chain(const fs::path& root, const std::string& name) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (;;) {
    int top = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    if (top < 0) break;
    bool deeper = ::renameat(top, name.c_str(), fd, "hold") == 0;
    if (DIR* d = ::fdopendir(top)) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
          ::unlinkat(::dirfd(d), e->d_name, e->d_type == DT_DIR ? AT_REMOVEDIR : 0);
      ::closedir(d);
    }
    ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    if (!deeper) break;
    ::renameat(fd, "hold", fd, name.c_str());
  }
  ::close(fd);
}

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
  void start(FsWatcher::Options options = {}) {
    auto w = FsWatcher::start(root_, [this] { ++calls_; }, std::move(options));
    ASSERT_TRUE(w.ok()) << w.error();
    watcher_ = std::move(*w);
  }
  // Waits until the handler ran after `before` calls, or half a minute
  // passes: on a loaded machine the event may take a while.
  bool changed_since(int before) {
    for (int i = 0; i < 6000; ++i) {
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
  for (int i = 0; i < 6000 && watcher_->alive(); ++i) std::this_thread::sleep_for(5ms);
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

// Out of watches part-way (a limit injected in place of the system's): what
// could be watched stays watched, and the reason is told once.
TEST_F(FsWatcherTest, OutOfWatchesKeepsWhatCouldBeWatchedAndSaysSoOnce) {
  for (const char* d : {"a", "b", "c", "d", "e"}) fs::create_directories(root_ / d / "inner");
  std::vector<std::string> notices;
  FsWatcher::Options options;
  options.max_watches = 3;
  options.notice = [&notices](const std::string& reason) { notices.push_back(reason); };
  start(options);
  EXPECT_EQ(watcher_->watched(), 3u);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "the system's limit on watched folders was reached (raise fs.inotify.max_user_watches)");
  int before = calls_;
  std::ofstream(root_ / "new.txt") << "x";
  EXPECT_TRUE(changed_since(before)) << "the root is still watched";
  before = calls_;
  fs::create_directory(root_ / "later");  // again over the limit: not told twice
  EXPECT_TRUE(changed_since(before));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_TRUE(watcher_->alive());
}

// A tree deeper than the cap: watched down to it, told once, and reached by
// names, so even paths longer than the system allows are watched.
TEST_F(FsWatcherTest, DeepTreeIsWatchedDownToTheCapAndToldOnce) {
  const std::string name(40, 'n');  // 300 levels: about 12 KB of path
  int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0700), 0);
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    ASSERT_GE(fd, 0);
    if (i == 199) {
      int f = ::openat(fd, "deep.txt", O_WRONLY | O_CREAT, 0600);
      ::close(f);
    }
  }
  ::close(fd);
  std::vector<std::string> notices;
  FsWatcher::Options options;
  options.max_depth = 256;
  options.notice = [&notices](const std::string& reason) { notices.push_back(reason); };
  start(options);
  EXPECT_EQ(watcher_->watched(), 2u + 256u);  // the root, "sub" and 256 levels of the chain
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "some of its folders lie more than 256 levels deep");
  EXPECT_EQ(notices[0], tavix_platform::too_deep_reason(256));

  // A change 200 levels down is seen.
  fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 200; ++i) {
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  ASSERT_GE(fd, 0);
  int before = calls_;
  int f = ::openat(fd, "deep.txt", O_WRONLY | O_APPEND);
  ASSERT_EQ(::write(f, "x", 1), 1);
  ::close(f);
  EXPECT_TRUE(changed_since(before));
  // And a folder made there later is watched too, by its names.
  size_t watched = watcher_->watched();
  ASSERT_EQ(::mkdirat(fd, "fresh", 0700), 0);
  for (int i = 0; i < 6000 && watcher_->watched() == watched; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(watcher_->watched(), watched + 1);
  ::close(fd);
  watcher_.reset();
  remove_chain(root_, name);
}

TEST(FsWatcherStart, MissingFolderIsAnError) {
  auto w = FsWatcher::start("/nonexistent/tavix-folder", [] {});
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), "the folder is not there");
}

}  // namespace
