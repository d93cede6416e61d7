/*
 * Tests how one line of a user-dirs.dirs file becomes a path, then how a whole lookup combines
 * such a file with default folder names. The line parser is tried on literals alone, while the
 * lookups run against a scratch home that the fixture creates and removes around each test. Home
 * and config directory are handed to each lookup as values, so a test picks its case by its
 * arguments and the files it writes.
 */
#include "platform/standard_folders.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using tavix_platform::FolderEnv;
using tavix_platform::standard_folders;
using tavix_platform::user_dir_value;

TEST(UserDirLine, ValueForms) {
  struct Case {
    const char* line;
    // No value means the line names no folder. To count, a value is quoted and closed, and starts
    // with / or with $HOME followed by a slash or the end, so $HOMEWORK/x is refused although it
    // begins with $HOME.
    std::optional<std::string> want;
  } cases[] = {
      {R"(XDG_DOCUMENTS_DIR="$HOME/Papers")", "/home/u/Papers"},
      {R"(  XDG_DOCUMENTS_DIR = "$HOME/My Papers/" )", "/home/u/My Papers"},
      {R"(XDG_DOCUMENTS_DIR="/srv/docs")", "/srv/docs"},
      {R"(XDG_DOCUMENTS_DIR="$HOME/")", "/home/u"},
      {R"(XDG_DOCUMENTS_DIR="$HOME")", "/home/u"},
      {R"(XDG_DOCUMENTS_DIR="$HOME/say \"hi\"")", "/home/u/say \"hi\""},
      {R"(XDG_DOCUMENTS_DIR="relative/path")", std::nullopt},
      {R"(XDG_DOCUMENTS_DIR="$HOMEWORK/x")", std::nullopt},
      {R"(XDG_DOCUMENTS_DIR=$HOME/Papers)", std::nullopt},
      {R"(XDG_DOCUMENTS_DIR="$HOME/unclosed)", std::nullopt},
      {R"(# XDG_DOCUMENTS_DIR="$HOME/Papers")", std::nullopt},
      {R"(XDG_DOCUMENTS_DIRX="$HOME/Papers")", std::nullopt},
      {R"(XDG_DESKTOP_DIR="$HOME/Papers")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(user_dir_value(c.line, "XDG_DOCUMENTS_DIR", "/home/u"), c.want) << c.line;
}

class StandardFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("tavix-std-" + std::to_string(::getpid()));
    // Process ids are reused, and a user-dirs.dirs left by a run that never reached TearDown would
    // change the results.
    fs::remove_all(home_);
    fs::create_directories(home_ / ".config");
  }
  void TearDown() override { fs::remove_all(home_); }
  void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on file before a
    // lookup reads it.
    std::ofstream(file) << text;
  }
  fs::path home_;
};

TEST_F(StandardFolders, WithoutAFileTheDefaultNames) {
  // None of the three folders has been created: the default names are given without regard to what
  // exists.
  auto f = standard_folders({home_.string(), std::nullopt});
  EXPECT_EQ(f.home, home_);
  EXPECT_EQ(f.documents, home_ / "Documents");
  EXPECT_EQ(f.desktop, home_ / "Desktop");
  EXPECT_EQ(f.downloads, home_ / "Downloads");
}

TEST_F(StandardFolders, TheFileNamesTheFolders) {
  write(home_ / ".config" / "user-dirs.dirs",
        "# written by xdg-user-dirs-update\n"
        "XDG_DESKTOP_DIR=\"$HOME/\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n"
        "XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
  // The extra slash on the home must not keep "$HOME/" from being recognised as the home itself.
  auto f = standard_folders({home_.string() + "/", std::nullopt});
  EXPECT_EQ(f.documents, home_ / "Papiere");  // the last line wins
  EXPECT_EQ(f.desktop, std::nullopt);          // set to the home: switched off
  EXPECT_EQ(f.downloads, home_ / "Downloads");
}

TEST_F(StandardFolders, ConfigHomeIsFollowedWhenAbsolute) {
  write(home_ / "elsewhere" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/incoming\"\n");
  write(home_ / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Net\"\n");
  // Both files name a download folder, so the result tells which one was read.
  EXPECT_EQ(standard_folders({home_.string(), (home_ / "elsewhere").string()}).downloads, fs::path("/srv/incoming"));
  // A relative config directory is passed over in favour of .config under the home, and an empty
  // one likewise.
  EXPECT_EQ(standard_folders({home_.string(), "elsewhere"}).downloads, home_ / "Net");
  EXPECT_EQ(standard_folders({home_.string(), ""}).downloads, home_ / "Net");
}

TEST_F(StandardFolders, NoHomeKnowsNothing) {
  // Even the default names need a home to stand under, so an existing config directory alone
  // yields nothing.
  auto f = standard_folders({std::nullopt, (home_ / ".config").string()});
  EXPECT_EQ(f.home, std::nullopt);
  EXPECT_EQ(f.documents, std::nullopt);
  EXPECT_EQ(f.desktop, std::nullopt);
  EXPECT_EQ(f.downloads, std::nullopt);
}

}  // namespace
