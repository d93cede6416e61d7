/*
 * Takes the folder commands from their JSON arguments to the reply, the database and the watcher,
 * and tests the path helpers beneath them. The first fixture lets real scans run in the
 * background, wrapped so that tests can count them and wait for their end; a test has to settle
 * before it counts them or reads what they stored. The suggestion tests build a home directory
 * with standard and cloud folders, and the last fixture points the process environment at it to
 * call the command itself.
 */
#include "app/commands/folders.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/dispatcher.hpp"
#include "app/drivers.hpp"
#include "app/state.hpp"
#include "app/worker_pool.hpp"
#include "tests/app/fake_app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tavix_app;
using tavix_test::RecordingResponder;
using Reply = std::pair<bool, Json>;

// Shared with the drivers, so a run still going after a test reaches
// nothing of the fixture.
struct Counts {
  // scans only rises and tells how many runs have begun. runs goes up at the scan and down at the
  // analysis, so it is 0 when no run is under way.
  std::atomic<int> scans{0}, runs{0};
};

// Creates the parent folders too. The stream is a temporary, closed at the end of its statement,
// so the text is written when touch returns.
void touch(const fs::path& p, const std::string& text = "words") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

class FolderCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    // The counter gives each test of this process a directory of its own, so a late run from one
    // test does not meet the files of the next.
    dir_ = fs::temp_directory_path() / ("tavix-folder-cmd-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "lib");
    db_ = *tavix_index::db::Db::open((dir_ / "tavix.db").string());
    // The real scan and reading, counted.
    Drivers real = real_drivers(nullptr);
    Drivers d;
    // The driver functions capture this copy by value. Capturing the fixture instead would leave
    // them with a dangling pointer if a run outlived it.
    auto c = counts_;
    d.scan = [c, scan = real.scan](const std::shared_ptr<Db>& db, std::optional<int64_t> id,
                                   const std::atomic<bool>& cancel) {
      // Raised before scans on purpose: settle reads scans first, so once it sees the new scan it
      // cannot mistake the run for one that has not begun.
      ++c->runs;
      ++c->scans;
      return scan(db, id, cancel);
    };
    d.extract = real.extract;
    // No analysis is done; this step closes the run that the scan opened. It has to be reached
    // once for each scan, or settle waits until its limit.
    d.analyse = [c](auto&, auto&, auto&) { --c->runs; };
    state_ = std::make_shared<AppState>(db_, dir_, d);
    app_->managed = state_;
    commands::add_folder_commands(dispatcher_);
  }
  void TearDown() override {
    // Background runs use the directory and must end before it is deleted. Both references to the
    // state held here are then dropped, ahead of removing the folders it watches.
    settle();
    app_->managed.reset();
    state_.reset();
    fs::remove_all(dir_);
  }
  // Waits until `scans` scans have begun and every run has ended.
  void settle(int scans = 0) {
    // Looks every 10 ms, at most 3000 times, so it gives up after about 30 seconds. It does not
    // fail by itself; the checks after it show what is lacking. With scans at 0 it waits only for
    // open runs to end.
    for (int i = 0; i < 3000 && (counts_->scans < scans || counts_->runs > 0); ++i) std::this_thread::sleep_for(10ms);
  }

  Reply call(const std::string& name, const std::string& args) {
    auto r = std::make_shared<RecordingResponder>();
    EXPECT_TRUE(dispatcher_.dispatch({name, Json::parse(args), r}));
    return r->wait();
  }
  Reply add(const fs::path& p, bool fetch = true) {
    // Building the arguments as JSON escapes quotes and backslashes in a path.
    return call("add_folder", Json{{"path", p.string()}, {"fetchCloud", fetch}}.dump());
  }
  int64_t file_rows() {
    // A failed query gives -1, so it cannot pass for an empty table where a test expects 0.
    return db_->with_lock([](tavix_index::db::Conn& c) -> int64_t {
      auto st = c.prepare("SELECT COUNT(*) FROM files");
      if (!st) return -1;
      auto row = st->step();
      if (!row || !*row) return -1;
      auto n = st->int64(0);
      return n ? *n : -1;
    });
  }
  static Reply refused(const std::string& text) { return {false, Json{{"message", text}}}; }

  fs::path dir_;
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
  std::shared_ptr<tavix_index::db::Db> db_;
  std::shared_ptr<AppState> state_;
  std::shared_ptr<tavix_test::FakeApp> app_ = std::make_shared<tavix_test::FakeApp>();
  WorkerPool pool_{2};
  Dispatcher dispatcher_{*app_, pool_};
};

TEST_F(FolderCommands, ArgumentErrors) {
  // Argument errors are bare strings, unlike the message object that refused() builds for a
  // command's own refusals.
  auto plain = [](const std::string& text) { return Reply{false, Json(text)}; };
  struct Case {
    const char* command;
    const char* args;
    Reply want;
  } cases[] = {
      {"add_folder", R"({"fetchCloud": true})",
       plain("invalid args `path` for command `add_folder`: command add_folder missing required key path")},
      {"add_folder", R"({"path": 5, "fetchCloud": true})",
       plain("invalid args `path` for command `add_folder`: invalid type: integer `5`, expected a string")},
      {"add_folder", R"({"path": "/tmp", "fetch": true})",
       plain("invalid args `fetchCloud` for command `add_folder`: command add_folder missing required key fetchCloud")},
      {"remove_folder", R"({"id": "3"})",
       plain("invalid args `id` for command `remove_folder`: invalid type: string \"3\", expected i64")},
      {"set_fetch_cloud", R"({"id": 1, "fetch": "yes"})",
       plain("invalid args `fetch` for command `set_fetch_cloud`: invalid type: string \"yes\", expected a boolean")},
      {"set_fetch_cloud", R"({"fetch": true})",
       plain("invalid args `id` for command `set_fetch_cloud`: command set_fetch_cloud missing required key id")},
      {"survey", R"({"path": null})",
       plain("invalid args `path` for command `survey`: invalid type: null, expected a string")},
  };
  // The third row misspells fetchCloud as fetch: the unknown key is not mentioned, the expected
  // one is reported missing.
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.want) << c.command << " " << c.args;
  EXPECT_EQ(counts_->scans, 0);
  // That third row also has a usable path, so an empty list here shows that all arguments are
  // checked before anything is stored.
  EXPECT_EQ(db_->folders()->size(), 0u);
}

TEST_F(FolderCommands, AddListRemoveLeavesNothingBehind) {
  touch(dir_ / "lib" / "a.txt");
  touch(dir_ / "lib" / "sub" / "b.md");
  auto added = add(dir_ / "lib");
  ASSERT_TRUE(added.first) << added.second.dump();
  ASSERT_TRUE(added.second.is_number_integer());
  int64_t id = added.second.get<int64_t>();
  // Checked before settling: the folder is watched by the time the reply arrives, whether or not
  // its first scan has ended.
  EXPECT_TRUE(state_->watched(id));
  // The file count of 2 in the list below is the work of this first run.
  settle(1);
  EXPECT_EQ(counts_->scans, 1);

  Json want = Json::array();
  want.push_back(Json{{"id", id}, {"path", (dir_ / "lib").string()}, {"fetchCloud", true}, {"files", 2},
                      {"unavailable", false}});
  EXPECT_EQ(call("list_folders", "{}"), (Reply{true, want}));
  // Sets the flag directly in the database. The folder stays in the list and keeps its count of 2;
  // only unavailable changes.
  ASSERT_TRUE(db_->mark_unavailable(id).ok());
  want[0]["unavailable"] = true;
  EXPECT_EQ(call("list_folders", "{}").second, want);

  EXPECT_EQ(call("remove_folder", Json{{"id", id}}.dump()), (Reply{true, nullptr}));
  EXPECT_FALSE(state_->watched(id));
  EXPECT_EQ(call("list_folders", "{}"), (Reply{true, Json::array()}));
  // Removing the folder takes both of its file rows along.
  EXPECT_EQ(file_rows(), 0);

  // A change in the folder after it went starts nothing.
  touch(dir_ / "lib" / "late.txt");
  // Nothing can signal that no event came, so a watcher gets 300 ms to notice the new file. One
  // still at work would start a second scan.
  std::this_thread::sleep_for(300ms);
  settle(1);
  EXPECT_EQ(counts_->scans, 1);
  EXPECT_EQ(file_rows(), 0);
}

TEST_F(FolderCommands, ListShowsEmptyFoldersInPathOrder) {
  fs::create_directories(dir_ / "b");
  fs::create_directories(dir_ / "a");
  // b is added first, so the order of adding is the reverse of the path order expected below. The
  // different fetchCloud values also show that each row keeps its own flag.
  auto b = add(dir_ / "b", false).second;
  auto a = add(dir_ / "a").second;
  settle(2);
  Json want = Json::array();
  want.push_back(Json{{"id", a}, {"path", (dir_ / "a").string()}, {"fetchCloud", true}, {"files", 0},
                      {"unavailable", false}});
  want.push_back(Json{{"id", b}, {"path", (dir_ / "b").string()}, {"fetchCloud", false}, {"files", 0},
                      {"unavailable", false}});
  EXPECT_EQ(call("list_folders", "{}").second, want);
}

TEST_F(FolderCommands, OverlappingFoldersAreRefused) {
  fs::create_directories(dir_ / "lib" / "sub");
  // Where the file system tells upper and lower case apart, this is a separate folder that really
  // exists. Its refusal then comes from comparing paths without regard to case.
  fs::create_directories(dir_ / "LIB" / "sub");
  const std::string lib = (dir_ / "lib").string();
  ASSERT_TRUE(add(dir_ / "lib").first);
  struct Case {
    fs::path path;
    Reply want;
  } cases[] = {
      {dir_ / "lib" / "sub", refused((dir_ / "lib" / "sub").string() + " is already inside " + lib + ", which Tavix watches.")},
      {dir_ / "LIB" / "sub", refused((dir_ / "LIB" / "sub").string() + " is already inside " + lib + ", which Tavix watches.")},
      {dir_, refused(lib + " is already watched, and it is inside " + dir_.string() +
                     ". Remove it first to watch the bigger folder.")},
  };
  // The texts differ by direction: a path inside a watched folder is told which folder already
  // covers it, while a path around one is told which folder to remove first.
  for (const auto& c : cases) EXPECT_EQ(add(c.path), c.want) << c.path;
  settle(1);
  // The first run is over by now; the pause gives a scan wrongly started by a refused call time to
  // be counted.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(counts_->scans, 1);  // the first folder's own run only
  EXPECT_EQ(db_->folders()->size(), 1u);
}

TEST_F(FolderCommands, SetFetchCloudStoresTheFlagAndRescans) {
  auto none = refused("That folder is no longer in the library.");
  EXPECT_EQ(call("set_fetch_cloud", R"({"id": 77, "fetch": false})"), none);
  EXPECT_EQ(counts_->scans, 0);
  // An unknown id must not leave a watcher behind.
  EXPECT_FALSE(state_->watched(77));

  int64_t id = add(dir_ / "lib").second.get<int64_t>();
  settle(1);
  EXPECT_EQ(call("set_fetch_cloud", Json{{"id", id}, {"fetch", false}}.dump()), (Reply{true, nullptr}));
  // Changing the flag alone starts a second run, although nothing in the folder has changed.
  settle(2);
  EXPECT_EQ(counts_->scans, 2);
  EXPECT_TRUE(state_->watched(id));
  auto folders = *db_->folders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].id, id);
  EXPECT_FALSE(folders[0].fetch_cloud);
  EXPECT_EQ(call("list_folders", "{}").second[0]["fetchCloud"], false);
}

TEST_F(FolderCommands, OnlyAnExistingFolderIsAdded) {
  touch(dir_ / "note.txt");
  fs::create_symlink(dir_ / "lib", dir_ / "link");
  const std::string gone = (dir_ / "gone").string();
  struct Case {
    std::string path;
    Reply want;
  } cases[] = {
      {gone, refused("There is no folder at " + gone + ".")},
      {(dir_ / "note.txt" / "x").string(), refused("There is no folder at " + (dir_ / "note.txt" / "x").string() + ".")},
      {(dir_ / "note.txt").string(), refused((dir_ / "note.txt").string() + " is not a folder.")},
      {"", refused("Choose a folder to add.")},
  };
  // Nothing can exist below a plain file, so note.txt/x gets the same text as a missing folder.
  // The file itself is told that it is not a folder, and an empty path gets a sentence without a
  // path in it.
  for (const auto& c : cases) EXPECT_EQ(add(c.path), c.want) << c.path;
  EXPECT_EQ(db_->folders()->size(), 0u);
  EXPECT_EQ(counts_->scans, 0);
  // A link to a folder is a folder.
  EXPECT_TRUE(add(dir_ / "link").first);
}

TEST_F(FolderCommands, RemovingAnUnknownFolderStillStopsItsWatcher) {
  int64_t id = add(dir_ / "lib").second.get<int64_t>();
  settle(1);
  ASSERT_TRUE(db_->remove_folder(id).ok());  // gone behind the watcher's back
  EXPECT_TRUE(state_->watched(id));
  // The database has nothing left to remove and the call is refused, yet the watcher must end;
  // otherwise it would go on for a folder the library no longer lists.
  EXPECT_EQ(call("remove_folder", Json{{"id", id}}.dump()), refused("That folder is no longer in the library."));
  EXPECT_FALSE(state_->watched(id));
}

TEST_F(FolderCommands, SurveyReplies) {
  touch(dir_ / "dropbox-notes" / "a.pdf");
  touch(dir_ / "dropbox-notes" / "deep" / "b.docx");
  // Not a kind that is counted, so the survey reports two documents for three files.
  touch(dir_ / "dropbox-notes" / "c.xyz");
  auto survey = [&](const std::string& path) { return call("survey", Json{{"path", path}}.dump()); };
  auto notes = (dir_ / "dropbox-notes").string();
  // The slash at the end is kept in path but not in name. cloud is true because of the word
  // dropbox in the folder's name; no cloud service is involved.
  EXPECT_EQ(survey(notes + "/").second.dump(),
            Json({{"path", notes + "/"}, {"name", "dropbox-notes"}, {"cloud", true}, {"documents", 2},
                  {"onlineOnly", 0}, {"onlineOnlyBytes", 0}, {"capped", false}, {"unreadable", false}})
                .dump());
  auto gone = (dir_ / "Nope").string();
  // A missing folder is no error for a survey: the call succeeds with zero counts and unreadable
  // set.
  EXPECT_EQ(survey(gone), (Reply{true, Json({{"path", gone}, {"name", "Nope"}, {"cloud", false}, {"documents", 0},
                                             {"onlineOnly", 0}, {"onlineOnlyBytes", 0}, {"capped", false},
                                             {"unreadable", true}})}));
  // No last component: the whole text is the name.
  EXPECT_EQ(survey(notes + "/deep/..").second["name"], notes + "/deep/..");
  // A closing dot adds no component, so the name is that of the folder before it, whereas the
  // closing ".." above is not resolved.
  EXPECT_EQ(survey(notes + "/deep/.").second["name"], "deep");
}

// The rows call for whole components to be compared, with the shorter path a beginning of the
// longer. /home/u/Docs and /home/u/Docsx part at the third component, so they do not overlap
// although one text begins with the other. Doubled slashes and "." are ignored, but ".." is not
// resolved: /home/u/../Docs does not meet /home/Docs. Case is ignored beyond ASCII too, as with
// ÄRGER and ärger.
TEST(FolderHelpers, Overlaps) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  } cases[] = {
      {"/home/u/Docs", "/home/u/Docs", true},
      {"/home/u/Docs", "/home/u/docs/", true},
      {"/home/u//Docs/Projects", "/HOME/u/docs", true},
      {"/home/u", "/home/u/Docs/x", true},
      {"/home/u/Docs", "/home/u/Docsx", false},
      {"/home/u/Docs", "/home/v/Docs", false},
      {"/home/ü/ÄRGER", "/home/Ü/ärger/x", true},
      {"/home/u/./Docs", "/home/u/Docs", true},
      {"/home/u/../Docs", "/home/Docs", false},
      {"/", "/anything", true},
      {"relative", "/relative", false},
  };
  // Overlap has no direction, so each pair is tried both ways round.
  for (const auto& c : cases) {
    EXPECT_EQ(commands::overlaps(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(commands::overlaps(c.b, c.a), c.want) << c.b << " vs " << c.a;
  }
}

// A known name may be part of a longer component and may be in any case, but its spaces count:
// "GOOGLE DRIVE" is recognised and "GoogleDrive" is not.
TEST(FolderHelpers, IsCloud) {
  struct Case {
    const char* path;
    bool want;
  } cases[] = {
      {"/home/u/OneDrive - Company", true},
      {"/home/u/Library/CloudStorage/x", true},
      {"/home/u/Library/Mobile Documents/com~apple~CloudDocs", true},
      {"/home/u/dropbox-notes", true},
      {"/home/u/GOOGLE DRIVE/x", true},
      {"/home/u/GoogleDrive", false},
      {"/home/u/Documents", false},
  };
  for (const auto& c : cases) EXPECT_EQ(commands::is_cloud(c.path), c.want) << c.path;
}

// A fake home with the standard folders, cloud folders and user-dirs file.
class Suggestions : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("tavix-suggest-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    for (const char* d : {"Documents", "Desktop", "OneDrive - Company", "onedrive", "Library/CloudStorage/Dropbox"})
      fs::create_directories(home_ / d);
    // Begins like a OneDrive folder, so leaving it out takes a look at the file type and not just
    // at the name.
    touch(home_ / "OneDriveNotes");  // a file, not a folder
  }
  void TearDown() override { fs::remove_all(home_); }
  // The home is handed over directly and no configuration folder is named, so these tests need not
  // change the process environment; the user-dirs file is then found under .config in the home.
  tavix_platform::StandardFolders folders() { return tavix_platform::standard_folders({home_.string(), std::nullopt}); }
  // Writes each candidate as name=path relative to the home, so the expected lists do not depend
  // on the temporary directory.
  std::vector<std::string> names(const std::vector<commands::CandidateFolder>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.name + "=" + c.path.lexically_relative(home_).string());
    return out;
  }
  fs::path home_;
};

TEST_F(Suggestions, CandidatesInTheirOrder) {
  using V = std::vector<std::string>;
  // Downloads does not exist; "onedrive" is not a OneDrive folder by its case.
  EXPECT_EQ(names(commands::candidates(folders())),
            (V{"Documents=Documents", "Desktop=Desktop", "OneDrive - Company=OneDrive - Company",
               "Dropbox=Library/CloudStorage/Dropbox"}));

  fs::create_directories(home_ / "Library/Mobile Documents/com~apple~CloudDocs");
  // The name shown is not the last path component here, and the entry goes after the other cloud
  // folders.
  EXPECT_EQ(names(commands::candidates(folders())).back(),
            "iCloud Drive=Library/Mobile Documents/com~apple~CloudDocs");

  // The user-dirs file moves the folders; one folder named twice in a row
  // is proposed once.
  fs::create_directories(home_ / "Papers");
  // Documents and Desktop now both mean Papers, since the slash at the end makes no difference,
  // and the second of them is dropped. The Desktop directory comes back as the target of
  // Downloads.
  touch(home_ / ".config" / "user-dirs.dirs",
        "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\nXDG_DESKTOP_DIR=\"$HOME/Papers/\"\nXDG_DOWNLOAD_DIR=\"$HOME/Desktop\"\n");
  EXPECT_EQ(names(commands::candidates(folders())),
            (V{"Documents=Papers", "Downloads=Desktop", "OneDrive - Company=OneDrive - Company",
               "Dropbox=Library/CloudStorage/Dropbox", "iCloud Drive=Library/Mobile Documents/com~apple~CloudDocs"}));

  EXPECT_TRUE(commands::candidates({}).empty());
}

// suggest_folders reads HOME and XDG_CONFIG_HOME of the process.
class SuggestFolders : public Suggestions {
 protected:
  void SetUp() override {
    // The base set-up has to come first: it chooses and fills home_, which the environment is
    // pointed at below.
    Suggestions::SetUp();
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* v = std::getenv(name);
      // The value is copied before setenv can make the pointer invalid. nullopt records that the
      // variable was not set, which differs from being set to an empty text.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "conf").c_str(), 1);
    // Only the documents folder is named; the desktop folder has to be found at its usual place in
    // the home.
    touch(home_ / "conf" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    touch(home_ / "Documents" / "a.pdf");
    db_ = *tavix_index::db::Db::open((home_ / "tavix.db").string());
    app_->managed = std::make_shared<AppState>(db_, home_, Drivers{});
    commands::add_folder_commands(dispatcher_);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so without this later tests would look for a
    // home that has been deleted.
    for (const auto& [name, v] : saved_) {
      if (v) {
        ::setenv(name.c_str(), v->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    app_->managed.reset();
    Suggestions::TearDown();
  }
  Reply suggest() {
    auto r = std::make_shared<RecordingResponder>();
    EXPECT_TRUE(dispatcher_.dispatch({"suggest_folders", Json::object(), r}));
    return r->wait();
  }
  std::vector<std::string> suggested() {
    std::vector<std::string> out;
    // The loop binds to a member of the returned pair, which keeps the whole temporary alive until
    // the loop ends.
    for (const auto& s : suggest().second) out.push_back(s["name"].get<std::string>());
    return out;
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::shared_ptr<tavix_index::db::Db> db_;
  std::shared_ptr<tavix_test::FakeApp> app_ = std::make_shared<tavix_test::FakeApp>();
  WorkerPool pool_{1};
  Dispatcher dispatcher_{*app_, pool_};
};

TEST_F(SuggestFolders, ProposesWhatTheLibraryDoesNotHold) {
  using V = std::vector<std::string>;
  auto all = suggest();
  ASSERT_TRUE(all.first) << all.second.dump();
  // Documents, Desktop, the OneDrive folder and Dropbox, in this order; the checks by index below
  // depend on it.
  ASSERT_EQ(all.second.size(), 4u);
  EXPECT_EQ(all.second[0].dump(), Json({{"path", (home_ / "Documents").string()}, {"name", "Documents"},
                                        {"cloud", false}, {"documents", 1}, {"onlineOnly", 0},
                                        {"onlineOnlyBytes", 0}, {"capped", false}, {"unreadable", false}})
                                      .dump());
  EXPECT_EQ(all.second[2]["name"], "OneDrive - Company");
  EXPECT_EQ(all.second[2]["cloud"], true);

  // A library folder inside the documents folder takes the documents folder out.
  fs::create_directories(home_ / "Documents" / "Projects");
  // Stored straight into the database, with a small d in "documents". The suggestion for Documents
  // goes away only if the two paths are compared without regard to case.
  ASSERT_TRUE(db_->add_folder((home_ / "documents" / "Projects").string(), true).ok());
  EXPECT_EQ(suggested(), (V{"Desktop", "OneDrive - Company", "Dropbox"}));

  // The home as a library folder holds every candidate.
  auto dbs = *db_->folders();
  // The entry at 0 is the Projects folder, the only one so far. It is removed so that the next
  // answer is due to the home folder alone.
  ASSERT_TRUE(db_->remove_folder(dbs[0].id).ok());
  ASSERT_TRUE(db_->add_folder(home_.string(), true).ok());
  EXPECT_EQ(suggest(), (Reply{true, Json::array()}));
}

}  // namespace
