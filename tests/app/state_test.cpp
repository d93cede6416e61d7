/*
 * Drives AppState's pipeline, its folder watchers and reconnect_pass, mostly with fake drivers
 * that count calls instead of working. A run scans, extracts and then analyses, while its events
 * collect in FakeApp for comparison. Work goes on in background threads, so the tests poll a
 * counter or the event list every 10 ms, for about 30 seconds at most. The last test repeats the
 * small run with the real drivers on real files.
 */
#include "app/state.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "index/query.hpp"
#include "tests/app/fake_app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tavix_app::AppState;
using tavix_app::Drivers;
using tavix_core::Error;

// What the fake drivers count; shared, so a thread still running after a
// test cannot reach a fixture that is gone.
struct Counts {
  // Atomic because driver threads write them while the test thread reads. The first three only
  // grow; runs goes up in the scan and down in the analysis, so it is the number of runs in
  // progress.
  std::atomic<int> scans{0}, extractions{0}, analysed{0}, runs{0};
};

// Each test holds one as a local variable, so the folder is cleaned up even when an ASSERT leaves
// the test early.
struct Fixture {
  Fixture() {
    dir = fs::temp_directory_path() / ("tavix-state-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::remove_all(dir);
    fs::create_directories(dir / "lib");
    db = *tavix_index::db::Db::open((dir / "tavix.db").string());
    app = std::make_shared<tavix_test::FakeApp>();
  }
  ~Fixture() {
    // Let pipeline runs end, then drop the state (and its watchers) first.
    for (int i = 0; i < 3000 && counts->runs > 0; ++i) std::this_thread::sleep_for(10ms);
    // The order matters: with a watcher still active, deleting lib would count as a change and
    // could start another run. A test's own state pointer is declared after the Fixture, so it is
    // already gone here.
    app->managed.reset();
    fs::remove_all(dir);
  }

  std::shared_ptr<AppState> state(Drivers d) {
    auto s = std::make_shared<AppState>(db, dir, std::move(d));
    // reconnect_pass receives only the app and finds the state through this member.
    app->managed = s;
    return s;
  }
  // Waits until the recorded events end with an analysis start.
  std::vector<std::string> events_until_analysis() {
    // Looks for the first analysis of this Fixture, so it suits tests with a single run. On a
    // timeout the events so far are returned and the caller's comparison fails.
    for (int i = 0; i < 3000 && counts->analysed == 0; ++i) std::this_thread::sleep_for(10ms);
    std::vector<std::string> out;
    // Progress events are replaced by their JSON and others keep their name, so one list shows
    // both the order and the numbers.
    for (auto& [name, payload] : app->recorded())
      out.push_back(name == "activity-progress" ? payload.dump() : name);
    return out;
  }
  Drivers drivers(bool scan_fails, uint32_t documents) {
    Drivers d;
    auto c = counts;
    d.scan = [c, scan_fails](auto&, std::optional<int64_t>, const std::atomic<bool>&)
        -> tavix_core::Result<void, Error> {
      // Counted before the failure return, because a failed scan is still followed by the analysis
      // that lowers it again.
      ++c->runs;
      ++c->scans;
      if (scan_fails) return tavix_core::fail(Error::database("disk I/O error"));
      return {};
    };
    d.extract = [c, documents](auto&, const std::atomic<bool>&, const tavix_app::Progress& progress)
        -> tavix_core::Result<void, Error> {
      ++c->extractions;
      // Announces the total first, then reports each document: for 2 documents the calls are
      // (0,2), (1,2) and (2,2). For none, (0,0) is the only call.
      progress(0, documents);
      for (uint32_t i = 1; i <= documents; ++i) progress(i, documents);
      return {};
    };
    d.analyse = [c](auto&, auto&, auto&) {
      ++c->analysed;
      --c->runs;
    };
    return d;
  }

  static inline int n = 0;
  fs::path dir;
  std::shared_ptr<tavix_index::db::Db> db;
  std::shared_ptr<tavix_test::FakeApp> app;
  std::shared_ptr<Counts> counts = std::make_shared<Counts>();
};

TEST(Pipeline, EventOrderOfASmallRun) {
  Fixture f;
  auto s = f.state(f.drivers(false, 2));
  s->pipeline(f.app, std::nullopt);
  // Compared in full, so an extra, missing or swapped event fails the test. Progress goes from 1
  // of 2 straight to zeros, never showing 2 of 2, and the last reload comes after the activity has
  // cleared.
  std::vector<std::string> want = {
      R"({"scanning":1,"readDone":0,"readTotal":0,"error":null})",
      R"({"scanning":0,"readDone":0,"readTotal":0,"error":null})",
      "library-changed",
      R"({"scanning":0,"readDone":0,"readTotal":2,"error":null})",
      R"({"scanning":0,"readDone":1,"readTotal":2,"error":null})",
      R"({"scanning":0,"readDone":0,"readTotal":0,"error":null})",
      R"({"scanning":0,"readDone":0,"readTotal":0,"error":null})",
      "library-changed",
  };
  EXPECT_EQ(f.events_until_analysis(), want);
}

TEST(Pipeline, LongReadingReloadsEveryHundredDocuments) {
  Fixture f;
  auto s = f.state(f.drivers(false, 250));
  // The fake scan ignores its folder id, so 7 needs no folder in the database.
  s->pipeline(f.app, 7);
  auto events = f.events_until_analysis();
  EXPECT_EQ(std::count(events.begin(), events.end(), "library-changed"), 4);  // after the scan, 100, 200, the end
  // Gives the event's index, or the list's size when it is absent. The ASSERT below therefore
  // catches both a missing event and one with nothing after it.
  auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
  auto hundred = at(R"({"scanning":0,"readDone":100,"readTotal":250,"error":null})");
  ASSERT_LT(hundred + 1, static_cast<long>(events.size()));
  EXPECT_EQ(events[hundred + 1], "library-changed");
}

TEST(Pipeline, AFailedScanStillReads) {
  Fixture f;
  auto s = f.state(f.drivers(true, 0));
  s->pipeline(f.app, std::nullopt);
  auto events = f.events_until_analysis();
  // Reading goes on after the failed scan, since documents found earlier may still be waiting. The
  // error is expected in an event that still has scanning at 1, before the scan is counted as
  // finished.
  EXPECT_EQ(f.counts->extractions, 1);
  EXPECT_NE(std::find(events.begin(), events.end(),
                      R"({"scanning":1,"readDone":0,"readTotal":0,"error":"Tavix could not scan the folder: The library could not be used: disk I/O error"})"),
            events.end());
}

TEST(Reconnect, AFolderThatGoesAwayAndComesBack) {
  Fixture f;
  auto s = f.state(f.drivers(false, 0));
  auto lib = f.dir / "lib";
  auto id = *f.db->add_folder(lib.string(), true);
  // Entered by hand because the fake scan writes nothing to the database. No a.txt exists on disk;
  // the entry gives mark_unavailable a file to mark.
  tavix_index::db::NewFile nf;
  nf.folder_id = id;
  nf.path = (lib / "a.txt").string();
  nf.name = "a.txt";
  nf.size = 3;
  nf.kind = tavix_core::file::DocKind::Text;
  ASSERT_TRUE(f.db->apply({nf}).ok());
  s->watch(f.app, id);
  ASSERT_TRUE(s->watched(id));

  // Carried from pass to pass: it remembers the folders already found to be back, so that each
  // return starts one run.
  std::vector<int64_t> seen;
  tavix_app::reconnect_pass(f.app, seen);
  EXPECT_TRUE(seen.empty());  // present and watched: nothing to do

  fs::rename(lib, f.dir / "away");
  // The watcher reports its folder's going away as one last change.
  for (int i = 0; i < 3000 && f.counts->scans == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(f.counts->scans, 1);
  // Checked as soon as the scan is counted, so the watch must have been dropped by then.
  EXPECT_FALSE(s->watched(id));
  EXPECT_EQ(s->lost(), std::vector<int64_t>{id});
  ASSERT_TRUE(f.db->mark_unavailable(id).ok());  // what the scan of a lost folder does
  // Once its files are marked, the folder no longer counts as lost. It is not reconnected either,
  // as its path is still missing.
  EXPECT_TRUE(s->lost().empty());
  EXPECT_TRUE(s->reconnected().empty());

  fs::rename(f.dir / "away", lib);
  // The old watch is gone, so moving the folder back starts nothing by itself; the next run comes
  // from the pass.
  int scans_before = f.counts->scans;
  tavix_app::reconnect_pass(f.app, seen);
  EXPECT_EQ(seen, std::vector<int64_t>{id});
  for (int i = 0; i < 3000 && f.counts->scans == scans_before; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(f.counts->scans, scans_before + 1);
  EXPECT_TRUE(s->watched(id));
  // Still reported as back (its files stay unavailable in this fake): no second run.
  tavix_app::reconnect_pass(f.app, seen);
  // A run that must not happen cannot be waited for, so a fixed pause gives an unwanted one time
  // to show up in the count.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(f.counts->scans, scans_before + 1);
}

TEST(Reconnect, PassBeforeSetUpDoesNothing) {
  auto app = std::make_shared<tavix_test::FakeApp>();
  std::vector<int64_t> seen;
  tavix_app::reconnect_pass(app, seen);
  // With no state in managed, the pass has to return without sending an event.
  EXPECT_TRUE(app->recorded().empty());
}

TEST(Watchers, UnwatchStopsAndReplaces) {
  Fixture f;
  auto s = f.state(f.drivers(false, 0));
  auto id = *f.db->add_folder((f.dir / "lib").string(), true);
  s->unwatch(id);  // nothing to stop
  s->watch(f.app, id);
  s->watch(f.app, id);  // replaces
  EXPECT_TRUE(s->watched(id));
  // One unwatch is enough after two watch calls, because the second replaced the first instead of
  // adding to it.
  s->unwatch(id);
  EXPECT_FALSE(s->watched(id));
}

}  // namespace

#include <fstream>

#include "app/drivers.hpp"

namespace {

// The real scanner and reader over a temporary folder.
TEST(Pipeline, RealDriversOverATemporaryFolder) {
  Fixture f;
  std::ofstream(f.dir / "lib" / "one.txt") << "first document";
  std::ofstream(f.dir / "lib" / "two.md") << "# second";
  auto id = *f.db->add_folder((f.dir / "lib").string(), true);
  auto s = f.state(tavix_app::real_drivers(nullptr));
  s->pipeline(f.app, id);
  std::vector<std::string> got;
  for (int i = 0; i < 3000; ++i) {
    got.clear();
    for (auto& [name, payload] : f.app->recorded())
      got.push_back(name == "activity-progress" ? payload.dump() : name);
    // Two documents are too few for a reload during reading, so the second reload marks the end of
    // the run. The fake counters cannot be used here, as the real drivers do not touch them.
    if (std::count(got.begin(), got.end(), "library-changed") == 2) break;
    std::this_thread::sleep_for(10ms);
  }
  // The same list as in the small run with fakes, which shows that the fake drivers report
  // progress as the real ones do.
  std::vector<std::string> want = {
      R"({"scanning":1,"readDone":0,"readTotal":0,"error":null})",
      R"({"scanning":0,"readDone":0,"readTotal":0,"error":null})",
      "library-changed",
      R"({"scanning":0,"readDone":0,"readTotal":2,"error":null})",
      R"({"scanning":0,"readDone":1,"readTotal":2,"error":null})",
      R"({"scanning":0,"readDone":0,"readTotal":0,"error":null})",
      R"({"scanning":0,"readDone":0,"readTotal":0,"error":null})",
      "library-changed",
  };
  EXPECT_EQ(got, want);
  auto files = f.db->files(*tavix_index::query::Query::from_command(nlohmann::ordered_json::object()));
  ASSERT_TRUE(files.ok());
  ASSERT_EQ(files->size(), 2u);
  // The events only show that reading ended; this shows that both files were read successfully.
  for (auto& r : *files) EXPECT_EQ(r.extract, tavix_core::file::ExtractState::Ok) << r.path;
}

}  // namespace
