/*
 * Gives a test a scratch directory of its own, which lives as long as the object does. The helpers
 * take paths relative to that root, create the entry and return its full path, so the same strings
 * serve to build a tree and to state what a walk should find.
 */
#pragma once
// Small file trees built inside a test, removed afterwards.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

namespace tavix_test {

class Tree {
 public:
  Tree() {
    // The counter keeps trees of one process apart, the process id those of test programs running
    // side by side.
    static std::atomic<int> n{0};
    root_ = std::filesystem::temp_directory_path() /
            ("tavix-tree-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  ~Tree() {
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }
  std::string path(const std::string& rel) const { return (root_ / rel).string(); }

  std::string file(const std::string& rel, const std::string& content = "x") const {
    auto p = root_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::string dir(const std::string& rel) const {
    std::filesystem::create_directories(root_ / rel);
    return path(rel);
  }
  std::string link(const std::string& rel, const std::string& target) const {
    // Unlike file(), this creates no parent folders, and the target is stored as given, whether or
    // not it exists.
    std::filesystem::create_symlink(target, root_ / rel);
    return path(rel);
  }
  std::string fifo(const std::string& rel) const {
    std::string p = path(rel);
    // ASSERT_EQ returns without a value, so it cannot be used in a function that returns a string.
    EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
    return p;
  }
  // Sets both times of the file, without following a link.
  static void set_time(const std::string& p, int64_t sec, long nsec = 0) {
    struct timespec ts[2] = {{static_cast<time_t>(sec), nsec}, {static_cast<time_t>(sec), nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << p;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace tavix_test
