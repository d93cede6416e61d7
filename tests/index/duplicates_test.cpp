/*
 * Checks how files with equal content are grouped and listed, and when extra copies may be
 * removed. The first two tests work on rows alone, without files on disk. The Removal fixture
 * writes real files, gives each a row with its true content hash, and then asks for removal. Most
 * of its tests pass a recorder that notes the requested paths and leaves the files in place, so a
 * refusal shows as an empty list; one test goes through to a real Trash. That Trash lives in a
 * temporary home, which must be set up before GLib is first used.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/json.hpp"
#include "helpers.hpp"
#include "index/dups.hpp"
#include "index/scan.hpp"
#include "library.hpp"

using namespace tavix_index;
using tavix_core::Error;
using tavix_core::file::FileRecord;
using tavix_test::Library;
using tavix_test::Row;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> paths(const std::vector<FileRecord>& rs) {
  std::vector<std::string> out;
  for (const auto& r : rs) out.push_back(r.path);
  return out;
}

TEST(DuplicateGroups, OrderKeeperAndWhoTakesPart) {
  Library lib;
  lib.folder(1, "/");
  // The 100 beats the 300 of /b/x.pdf, so that row goes last although its path is shorter than
  // /a/long/x.pdf. The two rows with 100 are split by path length: plain alphabetical order would
  // put /a/long/x.pdf first.
  int64_t keeper = lib.add({1, "/a/x.pdf", 5, "pdf", {}, 100, "h1"});
  lib.add({1, "/b/x.pdf", 5, "pdf", {}, 300, "h1"});
  lib.add({1, "/a/long/x.pdf", 5, "pdf", {}, 100, "h1"});
  // Added in reverse, with equal numbers and equal path lengths, so the expected /p/1.txt before
  // /p/2.txt has to come from the path itself.
  lib.add({1, "/p/2.txt", 5, "text", {}, 1, "h3"});
  lib.add({1, "/p/1.txt", 5, "text", {}, 1, "h3"});
  // h2 is added after h3 and its paths sort later, yet its group is expected first. Between two
  // groups of two files, the hash decides.
  lib.add({1, "/q/1.txt", 5, "text", {}, 1, "h2"});
  lib.add({1, "/q/2.txt", 5, "text", {}, 1, "h2"});
  // None of these pairs is a group: one side is missing, empty or unread.
  lib.add({1, "/m/1.txt", 5, "text", {}, 1, "h4"});
  lib.add({1, "/m/2.txt", 5, "text", {}, 1, "h4", "missing"});
  lib.add({1, "/e/1.txt", 0, "text", {}, 1, "h5"});
  lib.add({1, "/e/2.txt", 0, "text", {}, 1, "h5"});
  lib.add({1, "/o/1.txt", 5, "text", {}, 1, "h6"});
  lib.add({1, "/o/2.txt", 5, "text", {}, 1, {}, "not_downloaded"});

  auto groups = lib.db->duplicate_groups();
  ASSERT_TRUE(groups.ok()) << groups.error().message();
  ASSERT_EQ(groups->size(), 3u);
  const auto& big = (*groups)[0];
  EXPECT_EQ(big.hash, "h1");
  EXPECT_EQ(paths(big.files), (std::vector<std::string>{"/a/x.pdf", "/a/long/x.pdf", "/b/x.pdf"}));
  EXPECT_EQ(big.suggested_keeper, keeper);
  // The count takes in the file itself, so each of the three files says 3, not 2.
  for (const auto& f : big.files) EXPECT_EQ(f.copies, 3u);
  EXPECT_EQ((*groups)[1].hash, "h2");
  EXPECT_EQ((*groups)[2].hash, "h3");
  EXPECT_EQ(paths((*groups)[2].files), (std::vector<std::string>{"/p/1.txt", "/p/2.txt"}));

  // ordered_json keeps the order in which keys were written. The plain json type sorts them and
  // would give files, hash, suggestedKeeper, which would hide a change of order.
  auto j = nlohmann::ordered_json((*groups)[1]);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"hash", "files", "suggestedKeeper"}));
  EXPECT_EQ(j["files"][0]["copies"], 2);
}

TEST(CopiesOf, ListsTheContentOrTheFileAlone) {
  Library lib;
  lib.folder(1, "/");
  int64_t a = lib.add({1, "/a.txt", 5, "text", {}, 2, "h"});
  int64_t b = lib.add({1, "/b.txt", 5, "text", {}, 1, "h"});
  // Its 0 would put this row ahead of both others, so its absence from the lists below is due to
  // the missing state and not to the sorting.
  int64_t gone = lib.add({1, "/c.txt", 5, "text", {}, 0, "h", "missing"});
  int64_t lone = lib.add({1, "/d.txt", 5, "text", {}, 0});
  auto of_a = lib.db->copies_of(a);
  ASSERT_TRUE(of_a.ok());
  EXPECT_EQ(paths(*of_a), (std::vector<std::string>{"/b.txt", "/a.txt"}));
  EXPECT_EQ((*of_a)[0].copies, 2u);
  // Asking by the id of a missing file still works: its hash finds the two present copies, and the
  // missing file itself is left out.
  EXPECT_EQ(paths(*lib.db->copies_of(gone)), (std::vector<std::string>{"/b.txt", "/a.txt"}));
  // A row without a hash cannot be matched to others, so the answer is that one file with a count
  // of 1, not an empty list.
  auto alone = lib.db->copies_of(lone);
  ASSERT_TRUE(alone.ok());
  ASSERT_EQ(alone->size(), 1u);
  EXPECT_EQ((*alone)[0].id, lone);
  EXPECT_EQ((*alone)[0].copies, 1u);
  // An id without a row is an error, which keeps it apart from a file that merely has no copies.
  auto unknown = lib.db->copies_of(4242);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), db::db("that document is no longer in the library"));
  (void)b;
}

// A Trash of our own for the whole test program: GLib reads the home and
// data folders once, so they are set before its first use.
const fs::path& trash_home() {
  static tavix_test::TempDir dir;
  // A static initializer runs once however often the function is called. It comes after dir,
  // because the variables need a path that already exists.
  static bool set = [] {
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    return true;
  }();
  (void)set;
  return dir.path();
}

// Each test gets a fresh library and its own numbered folder. The folder sits under the same
// temporary home as the Trash, which keeps both on one filesystem, so GLib uses the home Trash.
class Removal : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    root = trash_home() / ("lib" + std::to_string(n++));
    fs::create_directories(root);
    lib.folder(1, root.string());
  }
  // A file on the disk and its row, with the hash a scan gives it.
  int64_t file(const std::string& rel, const std::string& content) {
    fs::path p = root / rel;
    fs::create_directories(p.parent_path());
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before
    // content_hash reads them on the next line.
    std::ofstream(p) << content;
    return lib.add({1, p.string(), static_cast<int64_t>(content.size()), "text", {}, 1, *scan::content_hash(p)});
  }
  std::string path(const std::string& rel) { return (root / rel).string(); }
  // Reads the row, not the disk. A file deleted behind the library's back still says ok here.
  std::string state(int64_t id) { return std::string(tavix_core::file::db_text(lib.db->file(id)->state)); }
  // A remover that only records what it was asked, failing on one path.
  dups::Remover recorder(std::string fail_on = "") {
    // fail_on is captured by value because the parameter is gone once recorder returns. The path
    // is noted before the failure check, so a failed attempt also appears in asked.
    return [this, fail_on](const std::string& p) -> tavix_core::Result<void, std::string> {
      asked.push_back(p);
      if (p == fail_on) return tavix_core::fail(std::string("the disk said no"));
      return {};
    };
  }

  Library lib;
  fs::path root;
  // Paths in the order they were requested. Nothing clears the list during a test, so one check
  // after a loop covers all the calls in it.
  std::vector<std::string> asked;
};

TEST_F(Removal, RefusalsRemoveNothing) {
  int64_t a1 = file("a1.txt", "alpha");
  int64_t a2 = file("a2.txt", "alpha");
  int64_t b1 = file("b1.txt", "bravo!");
  int64_t b2 = file("b2.txt", "bravo!");
  int64_t c1 = file("c1.txt", "charlie");
  int64_t c2 = file("c2.txt", "charlie");
  int64_t lone = file("lone.txt", "lone");
  fs::remove(path("b2.txt"));                        // the other copy left the disk
  // Opening the stream truncates the file, which grows from 7 to 15 bytes while its row keeps the
  // old size and hash.
  std::ofstream(path("c2.txt")) << "charlie, longer";  // the other copy changed size
  const std::string keep = "Tavix keeps at least one copy of every document. Leave one copy marked Keep.";
  auto not_found = [&](const char* rel) {
    return "Tavix could not find another copy of " + path(rel) +
           " on disk, so it will not remove this one. Check the folder and try again.";
  };
  // The repeated a2 shows that naming a file twice does not change the answer. In the last case a1
  // still has a good copy, but b1 does not, and the whole request is refused with b1's message.
  struct Case {
    std::vector<int64_t> ids;
    std::string refusal;
  } cases[] = {
      {{lone}, path("lone.txt") + " is not a duplicate, so Tavix will not remove it."},
      {{a1, a2}, keep},
      {{a2, a1, a2}, keep},
      {{b1}, not_found("b1.txt")},
      {{c1}, not_found("c1.txt")},
      {{a1, b1}, not_found("b1.txt")},  // a1 alone would pass
  };
  for (const auto& k : cases) {
    auto r = lib.db->remove_with(k.ids, recorder());
    ASSERT_FALSE(r.ok()) << k.refusal;
    EXPECT_EQ(r.error(), Error::refused(k.refusal));
  }
  // Still empty after the mixed request of a1 and b1, so every file in a request is checked before
  // the first one is removed.
  EXPECT_TRUE(asked.empty());
  for (int64_t id : {a1, a2, b1, b2, c1, c2, lone}) EXPECT_EQ(state(id), "ok");
}

TEST_F(Removal, AliasOfTheSameFileIsNoCopy) {
  // The same file reached through a linked folder, and under a hard link.
  int64_t real = file("real/x.txt", "same bytes");
  // Both paths now lead to one file. The rows share a hash and look like duplicates, but removing
  // either would take away the only content.
  fs::create_directory_symlink(root / "real", root / "link");
  int64_t via_link = lib.add({1, path("link/x.txt"), 10, "text", {}, 1, *scan::content_hash(path("real/x.txt"))});
  int64_t h1 = file("h1.txt", "hard link");
  fs::create_hard_link(root / "h1.txt", root / "h2.txt");
  int64_t h2 = lib.add({1, path("h2.txt"), 9, "text", {}, 1, *scan::content_hash(path("h1.txt"))});
  struct Case {
    int64_t id;
    const char* rel;
  } cases[] = {{via_link, "link/x.txt"}, {real, "real/x.txt"}, {h1, "h1.txt"}, {h2, "h2.txt"}};
  // Each alias is asked about from both sides, so the result does not depend on which name the
  // library saw first.
  for (const auto& k : cases) {
    auto r = lib.db->remove_with({k.id}, recorder());
    ASSERT_FALSE(r.ok()) << k.rel;
    EXPECT_EQ(r.error(), Error::refused("Tavix could not find another copy of " + path(k.rel) +
                                        " on disk, so it will not remove this one. Check the folder and try again."));
  }
  EXPECT_TRUE(asked.empty());
  // With a true second copy beside them, one alias may go.
  int64_t other = file("elsewhere/x.txt", "same bytes");
  ASSERT_TRUE(lib.db->remove_with({via_link}, recorder()).ok());
  // The remover gets the path as the row has it, through the link, and not the resolved one under
  // real.
  EXPECT_EQ(asked, std::vector<std::string>{path("link/x.txt")});
  (void)other;
}

TEST_F(Removal, RemoverFailureKeepsWhatWasDone) {
  int64_t a1 = file("a1.txt", "alpha");
  int64_t a2 = file("a2.txt", "alpha");
  int64_t b1 = file("b1.txt", "bravo!");
  int64_t b2 = file("b2.txt", "bravo!");
  int64_t c1 = file("c1.txt", "charlie");
  file("c2.txt", "charlie");
  // Traced: a2 is removed once although listed twice, b2 fails, and c1 is never tried because the
  // run stops at the first failure.
  auto r = lib.db->remove_with({a2, a2, b2, c1}, recorder(path("b2.txt")));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), Error::io(path("b2.txt"), "the disk said no"));
  EXPECT_EQ(asked, (std::vector<std::string>{path("a2.txt"), path("b2.txt")}));
  // The row of a2 is already marked although the call as a whole failed, so the library agrees
  // with what was really removed.
  EXPECT_EQ(state(a2), "missing");
  for (int64_t id : {a1, b1, b2, c1}) EXPECT_EQ(state(id), "ok");
  // An empty request has nothing to refuse and succeeds.
  EXPECT_TRUE(lib.db->remove_with({}, recorder()).ok());
}

TEST_F(Removal, ExtrasGoToTheTrash) {
  int64_t a1 = file("a1.txt", "alpha");
  int64_t a2 = file("sub/a2.txt", "alpha");
  int64_t a3 = file("a3.txt", "alpha");
  int64_t b1 = file("b1.txt", "bravo!");
  int64_t b2 = file("b2.txt", "bravo!");
  auto r = lib.db->remove_to_trash({a2, a3, b2});
  ASSERT_TRUE(r.ok()) << r.error().message();
  fs::path trashed = trash_home() / "data" / "Trash" / "files";
  for (const char* rel : {"sub/a2.txt", "a3.txt", "b2.txt"}) {
    EXPECT_FALSE(fs::exists(path(rel))) << rel;
    // The Trash keeps its files in one flat folder, so sub/a2.txt is looked up as a2.txt.
    EXPECT_TRUE(fs::exists(trashed / fs::path(rel).filename())) << rel;
  }
  for (const char* rel : {"a1.txt", "b1.txt"}) EXPECT_TRUE(fs::exists(path(rel))) << rel;
  for (int64_t id : {a2, a3, b2}) EXPECT_EQ(state(id), "missing");
  for (int64_t id : {a1, b1}) EXPECT_EQ(state(id), "ok");
  EXPECT_TRUE(lib.db->duplicate_groups()->empty());

  // A file already gone from its place fails with the Trash's own words.
  int64_t c1 = file("c1.txt", "charlie");
  int64_t c2 = file("c2.txt", "charlie");
  // c1 is still a good copy, so the copy check passes and the failure comes from the move itself.
  fs::remove(path("c2.txt"));
  auto gone = lib.db->remove_to_trash({c2});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind(), Error::Kind::Io);
  EXPECT_EQ(gone.error().path(), path("c2.txt"));
  // The wording belongs to the system and may vary with the language, so it is only required to be
  // present.
  EXPECT_FALSE(gone.error().text().empty());
  EXPECT_EQ(state(c2), "ok");
  EXPECT_EQ(state(c1), "ok");
}

// Only the size was checked before: a copy rewritten with other bytes of the
// same size, or the extra copy edited just before the confirm, sent the only
// real content to the Trash.
TEST_F(Removal, CopyChangedSinceTheScanIsRefusedAndReadAgain) {
  struct Case {
    const char* edited;  // which copy is rewritten: the kept one or the one to remove
    // With the old time restored, neither size nor time shows the edit, and only reading the
    // content can.
    bool time_put_back;
  } cases[] = {{"keep", false}, {"keep", true}, {"extra", false}, {"extra", true}};
  int n = 0;
  for (const auto& k : cases) {
    // The tag gives each round its own content. Otherwise pairs from earlier rounds would share a
    // hash with this one and count as further copies.
    std::string tag = std::to_string(n++);
    int64_t keep = file("keep" + tag + ".txt", "the only words " + tag);
    int64_t extra = file("extra" + tag + ".txt", "the only words " + tag);
    fs::path edited = path(std::string(k.edited) + tag + ".txt");
    // Taken before the rewrite, which would replace it.
    auto time = fs::last_write_time(edited);
    std::ofstream(edited) << "THE ONLY WORDS " + tag;  // same size, other content
    if (k.time_put_back) fs::last_write_time(edited, time);

    auto r = lib.db->remove_with({extra}, recorder());
    ASSERT_FALSE(r.ok()) << k.edited << k.time_put_back;
    const std::string moved = path("extra" + tag + ".txt");
    // The message depends on which file was edited: the one to remove is named once, while an
    // edited kept copy is named along with the file it can no longer vouch for.
    std::string expected =
        edited.string() + " has changed since Tavix last read it, so " +
        (edited == moved ? std::string("Tavix will not remove it.")
                         : "it may no longer be a copy of " + moved + " and Tavix will not remove " + moved + ".") +
        " Tavix has read it again: check the duplicates and try again.";
    EXPECT_EQ(r.error(), Error::refused(expected));
    EXPECT_TRUE(asked.empty()) << "nothing moved";
    EXPECT_TRUE(fs::exists(moved));
    EXPECT_EQ(state(keep), "ok");
    EXPECT_EQ(state(extra), "ok");
    // Read again: the two are no longer copies of one document.
    EXPECT_EQ(lib.db->copies_of(extra)->size(), 1u);
    // The refusal also stored the new hash in the edited row. Wrapping "keep" in a std::string
    // makes this compare text and not pointers.
    EXPECT_EQ(lib.db->file(k.edited == std::string("keep") ? keep : extra)->hash, scan::content_hash(edited));
  }
  EXPECT_TRUE(lib.db->duplicate_groups()->empty());
}

}  // namespace
