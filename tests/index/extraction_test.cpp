#include "index/extraction.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "helpers.hpp"
#include "library.hpp"

using namespace tavix_index;
using extract::Outcome;
using tavix_core::file::ExtractState;
using tavix_test::Library;

namespace {

// What one run did: the (done, total) pairs it reported and the paths it read, each in call order.
// Tests look at it after the run has returned.
struct Seen {
  std::vector<std::pair<uint32_t, uint32_t>> progress;
  std::vector<std::string> read;
};

// The state is left at its default, which is stored as "ok".
Outcome ok_text(const std::string& text) {
  Outcome o;
  o.text = text;
  return o;
}

class Extraction : public ::testing::Test {
 protected:
  void SetUp() override { lib.folder(1, "/d"); }

  // Reads with a table of outcomes by path (unknown paths read as "text of PATH").
  db::Res<uint32_t> run(std::map<std::string, Outcome> outcomes, Seen& r, std::atomic<bool>& cancel,
                        std::function<void(const std::string&)> during = {}) {
    return extract::extract_pending_with(
        *lib.db,
        [&](const std::string& path) {
          r.read.push_back(path);
          // Called after the path is noted and before the outcome is returned, so whatever it does
          // happens while the file counts as being read.
          if (during) during(path);
          auto it = outcomes.find(path);
          return it != outcomes.end() ? it->second : ok_text("text of " + path);
        },
        cancel, [&](uint32_t done, uint32_t total) { r.progress.emplace_back(done, total); });
  }

  std::string col(int64_t id, const std::string& column) {
    return lib.db->with_lock([&](db::Conn& c) -> std::string {
      // COALESCE makes NULL visible as '<null>', apart from an empty string, and keeps a null
      // pointer from reaching std::string below.
      auto st = c.prepare("SELECT COALESCE(" + column + ", '<null>') FROM files WHERE id = " + std::to_string(id));
      EXPECT_TRUE(st.ok());
      EXPECT_TRUE(*st->step());
      // SQLite turns numbers into text here, so pages reads as "3". The pointer is valid only
      // while the statement lives; the std::string return type copies the text before st is
      // destroyed.
      return reinterpret_cast<const char*>(sqlite3_column_text(st->raw(), 0));
    });
  }

  Library lib;
};

TEST_F(Extraction, NothingPending) {
  Seen r;
  std::atomic<bool> cancel{false};
  auto n = run({}, r, cancel);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 0u);
  // Progress is reported once even with nothing to do, so a caller always hears the total.
  EXPECT_EQ(r.progress, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}}));
}

TEST_F(Extraction, StoresEveryOutcomeOfPendingFilesOnly) {
  int64_t a = lib.add({1, "/d/a.txt"});
  int64_t b = lib.add({1, "/d/b.pdf", 10, "pdf"});
  int64_t c = lib.add({1, "/d/c.doc", 10, "word"});
  // These three rows have no outcome either, but their states keep them out of the run: the total
  // below is 3, not 6.
  lib.add({1, "/d/away.txt", 10, "text", std::nullopt, 0, std::nullopt, "not_downloaded"});
  lib.add({1, "/d/gone.txt", 10, "text", std::nullopt, 0, std::nullopt, "missing"});
  lib.add({1, "/d/off.txt", 10, "text", std::nullopt, 0, std::nullopt, "unavailable"});

  Outcome scanned;
  // A file without text can still bring a title and page count, and both must be stored although
  // no content row is made.
  scanned.state = ExtractState::NoText;
  scanned.title = "Scan";
  scanned.pages = 3;
  Outcome broken;
  broken.state = ExtractState::Corrupt;
  broken.message = "bad xref table";
  Seen r;
  std::atomic<bool> cancel{false};
  auto n = run({{"/d/b.pdf", scanned}, {"/d/c.doc", broken}}, r, cancel);
  ASSERT_TRUE(n.ok()) << n.error().message();
  EXPECT_EQ(*n, 3u);
  EXPECT_EQ(r.read, (std::vector<std::string>{"/d/a.txt", "/d/b.pdf", "/d/c.doc"}));
  // The first report comes before any file is done, so three files give four reports.
  EXPECT_EQ(r.progress, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));

  EXPECT_EQ(col(a, "extract"), "ok");
  EXPECT_EQ(col(b, "extract") + "|" + col(b, "title") + "|" + col(b, "pages"), "no_text|Scan|3");
  EXPECT_EQ(col(c, "extract") + "|" + col(c, "title"), "corrupt|<null>");
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM content"), 1);  // only the text that is not empty
  auto text = lib.db->content_text(a);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text->value_or(""), "text of /d/a.txt");
  // The index row carries the file's id as its rowid, which is what leads from a search hit back
  // to the file.
  EXPECT_EQ(lib.scalar("SELECT rowid FROM content_fts WHERE text MATCH 'text'"), a);

  // A second run finds nothing left.
  Seen again;
  // Files stored as no_text or corrupt are finished too; they are not tried again on each run.
  auto m = run({}, again, cancel);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(*m, 0u);
  EXPECT_TRUE(again.read.empty());
}

TEST_F(Extraction, CancelStopsBetweenFiles) {
  for (int i = 0; i < 3; ++i) lib.add({1, "/d/" + std::to_string(i) + ".txt"});
  {
    Seen r;
    // Set before the run starts: the total is still reported, but no file is read.
    std::atomic<bool> cancel{true};
    auto n = run({}, r, cancel);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(*n, 0u);
    EXPECT_TRUE(r.read.empty());
    EXPECT_EQ(r.progress, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 3}}));
  }
  Seen r;
  std::atomic<bool> cancel{false};
  // The flag goes up during the first read, so the run stops before taking up the second file.
  auto n = run({}, r, cancel, [&](const std::string&) { cancel = true; });
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, 1u);  // the file under way finishes and is stored
  // The two files not reached stay pending for a later run.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM files WHERE extract IS NULL"), 2);
}

TEST_F(Extraction, StoringTwiceChangesNothing) {
  int64_t a = lib.add({1, "/d/a.txt"});
  auto pending = lib.db->pending_extraction();
  ASSERT_TRUE(pending.ok());
  ASSERT_EQ(pending->size(), 1u);
  ASSERT_TRUE(lib.db->store_extraction(pending->front(), ok_text("first")).ok());
  Outcome other = ok_text("second");
  other.title = "T";
  // The same pending entry is used again after its row was filled. The call succeeds but writes
  // nothing, neither the text nor the title.
  ASSERT_TRUE(lib.db->store_extraction(pending->front(), other).ok());
  EXPECT_EQ(lib.db->content_text(a)->value_or(""), "first");
  EXPECT_EQ(col(a, "title"), "<null>");
}

TEST_F(Extraction, DatabaseErrorEndsTheRunKeepingEarlierFiles) {
  std::vector<int64_t> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(lib.add({1, "/d/" + std::to_string(i) + ".txt"}));
  // Lets the first file through and fails the update of the second. ABORT undoes only the failing
  // statement and leaves the transaction open, so ending it is up to the library; the last check
  // of this test looks for that.
  lib.exec("CREATE TRIGGER fail_second BEFORE UPDATE OF extract ON files WHEN NEW.id = " + std::to_string(ids[1]) +
           " BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  Seen r;
  std::atomic<bool> cancel{false};
  auto n = run({}, r, cancel);
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message(), "The library could not be used: disk is full");
  // The failed file is never reported as done, so the reports stop at 1 of 5.
  EXPECT_EQ(r.progress, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 5}, {1, 5}}));
  EXPECT_EQ(col(ids[0], "extract"), "ok");
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM files WHERE extract IS NULL"), 4);
  EXPECT_FALSE(lib.db->with_lock([](db::Conn& c) { return c.in_transaction(); }));
}

// A scan that rewrites the row while the old bytes are being read: the
// stale outcome is dropped and the next run reads the new file.
TEST_F(Extraction, RewriteDuringReadKeepsNoStaleText) {
  int64_t a = lib.add({1, "/d/a.txt", 10, "text", std::nullopt, 100});
  Seen r;
  std::atomic<bool> cancel{false};
  // Runs in the middle of the read and gives the same path a new size and time (10 to 20, 100 to
  // 200). The outcome returned afterwards belongs to the old bytes.
  auto n = run({{"/d/a.txt", ok_text("old words")}}, r, cancel, [&](const std::string& path) {
    db::NewFile f;
    f.folder_id = 1;
    f.path = path;
    f.name = "a.txt";
    f.size = 20;
    f.kind = tavix_core::file::DocKind::Text;
    f.modified = 200;
    // A failed ASSERT leaves only this lambda, not the test around it.
    ASSERT_TRUE(lib.db->apply({f}).ok());
  });
  // Dropping a stale outcome is not an error. The row simply stays pending.
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(col(a, "extract"), "<null>");
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM content"), 0);

  Seen next;
  auto m = run({{"/d/a.txt", ok_text("new words")}}, next, cancel);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(lib.db->content_text(a)->value_or(""), "new words");
}

TEST_F(Extraction, ThrowingExtractorCountsAsStoppedReader) {
  int64_t a = lib.add({1, "/d/a.txt"});
  std::atomic<bool> cancel{false};
  // The exception must not escape the run: it becomes a stored outcome, so the file is not pending
  // any more and the run itself succeeds.
  auto n = extract::extract_pending(
      *lib.db, [](const std::string&) -> Outcome { throw std::runtime_error("boom"); }, cancel);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(col(a, "extract"), "corrupt");
}

}  // namespace

namespace {

// SQLite calls this before each commit. Returning 0 lets the commit go on; any other value would
// turn it into a rollback.
int count_commit(void* n) {
  ++*static_cast<int*>(n);
  return 0;
}

// Reading runs ahead while a batch is stored, and the next batch takes many
// files in one transaction.
TEST_F(Extraction, StoresManyFilesPerTransaction) {
  constexpr int kFiles = 400;
  for (int i = 0; i < kFiles; ++i) lib.add({1, "/d/" + std::to_string(i) + ".txt"});
  int commits = 0;
  // SQLite keeps the address of commits, so the hook is taken off again before the variable goes
  // out of scope.
  lib.db->with_lock([&](db::Conn& c) { sqlite3_commit_hook(c.handle(), count_commit, &commits); });
  std::atomic<bool> cancel{false};
  std::vector<std::pair<uint32_t, uint32_t>> progress;
  auto n = extract::extract_pending_with(
      *lib.db, [](const std::string& path) { return ok_text("text of " + path); }, cancel,
      [&](uint32_t done, uint32_t total) {
        progress.emplace_back(done, total);
        // Holds the store back once, so that the reader is well ahead.
        if (done == 1) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      });
  lib.db->with_lock([&](db::Conn& c) { sqlite3_commit_hook(c.handle(), nullptr, nullptr); });
  ASSERT_TRUE(n.ok()) << n.error().message();
  EXPECT_EQ(*n, uint32_t(kFiles));
  ASSERT_EQ(progress.size(), size_t(kFiles + 1));
  // Batching does not coarsen the reports: there are 401 of them, from 0 to 400 in steps of one.
  for (size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i], std::make_pair(uint32_t(i), uint32_t(kFiles)));
  // One transaction per file would make 400 commits. At most 40 means ten or more files per commit
  // on average, with room for small batches at the start.
  EXPECT_LE(commits, 40);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM content"), kFiles);
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM content_fts WHERE content_fts MATCH 'text'"), kFiles);
}

// Counts row updates and holds the number at which the process dies.
struct KillAt {
  int updates = 0;
  int at = 0;
};

void kill_on_update(void* p, int op, const char*, const char* table, sqlite3_int64) {
  auto* k = static_cast<KillAt*>(p);
  // The counter is last in the chain, so only updates of files rows advance it; writes to the text
  // and index tables do not. SIGKILL cannot be caught, so no destructor or rollback runs and the
  // database is left as a crash would leave it.
  if (op == SQLITE_UPDATE && std::string_view(table) == "files" && ++k->updates == k->at) raise(SIGKILL);
}

// The program dies inside a batch's transaction: after a restart every file
// is stored exactly once, and the files read again are exactly those whose
// outcome the dead run had not committed.
TEST(ExtractionKilled, RestartReadsOnlyWhatWasNotStored) {
  tavix_test::TempDir dir;
  const std::string path = dir.file("library.db");
  const std::string log = dir.file("read.log");
  constexpr int kFiles = 300;
  {
    // This connection is closed at the end of the block, before the fork, because an open SQLite
    // connection must not be carried into a child process.
    auto d = db::Db::open(path);
    ASSERT_TRUE(d.ok());
    (*d)->with_lock([](db::Conn& c) {
      ASSERT_TRUE(c.exec("INSERT INTO folders (id, path) VALUES (1, '/d')").ok());
      // Counts from 0 to 299 inside SQLite, which adds all 300 rows in one statement.
      ASSERT_TRUE(c.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                         std::to_string(kFiles - 1) +
                         ") INSERT INTO files (folder_id, path, name, size, kind, modified) "
                         "SELECT 1, '/d/' || i || '.txt', i || '.txt', 10, 'text', 0 FROM n")
                      .ok());
    });
  }
  auto extractor = [](const std::string& log_path) {
    return [log_path](const std::string& file) {
      // Opened, written and closed for each file without a buffer in the process, so a line
      // already written survives the kill.
      int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
      if (fd >= 0) {
        std::string line = file + "\n";
        (void)!::write(fd, line.data(), line.size());
        ::close(fd);
      }
      return ok_text("words of " + file);
    };
  };

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto d = db::Db::open(path);
    if (!d) _exit(2);
    // The process dies at the 150th update, about halfway through the 300 files.
    KillAt k{0, kFiles / 2};
    (*d)->with_lock([&](db::Conn& c) { sqlite3_update_hook(c.handle(), kill_on_update, &k); });
    std::atomic<bool> cancel{false};
    (void)extract::extract_pending(**d, extractor(log + ".1"), cancel);
    // Reached only if the kill never came. The exit code then fails the signal check in the
    // parent. _exit also skips the cleanup the child inherited from the test program.
    _exit(3);
  }
  int status = 0;
  // Waits for the child to be gone, so that its log is final and its hold on the database has
  // ended.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  auto lines = [](const std::string& p) {
    std::vector<std::string> out;
    std::ifstream in(p);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  };
  // Opening after the crash lets SQLite discard the unfinished transaction, so only committed
  // files count as stored.
  auto d = db::Db::open(path);
  ASSERT_TRUE(d.ok());
  auto stored_paths = [&] {
    return (*d)->with_lock([](db::Conn& c) {
      std::set<std::string> out;
      auto st = c.prepare("SELECT path FROM files WHERE extract IS NOT NULL");
      EXPECT_TRUE(st.ok());
      EXPECT_TRUE(db::each_row<std::string>(*st, [&](std::string p) { out.insert(p); }).ok());
      return out;
    });
  };
  const auto before = stored_paths();
  const auto read_before = lines(log + ".1");
  EXPECT_LT(before.size(), size_t(kFiles / 2));  // the batch under way was lost
  // A file is logged when read and stored later, so the files read but lost make the log longer
  // than the stored set.
  EXPECT_GT(read_before.size(), before.size());

  std::atomic<bool> cancel{false};
  auto n = extract::extract_pending(**d, extractor(log + ".2"), cancel);
  ASSERT_TRUE(n.ok()) << n.error().message();
  const auto read_after = lines(log + ".2");
  EXPECT_EQ(*n, read_after.size());
  std::set<std::string> again(read_after.begin(), read_after.end());
  // A set drops repeats, so equal sizes mean that no file was read twice in the second run.
  EXPECT_EQ(again.size(), read_after.size());
  for (const auto& p : again) EXPECT_FALSE(before.count(p)) << p << " was read again";
  // With no path in both sets, a sum of 300 means the second run read exactly the files that the
  // first had not stored.
  EXPECT_EQ(before.size() + again.size(), size_t(kFiles));
  EXPECT_EQ(stored_paths().size(), size_t(kFiles));
  (*d)->with_lock([&](db::Conn& c) {
    auto count = [&](const std::string& sql) {
      auto st = c.prepare(sql);
      EXPECT_TRUE(st.ok());
      auto v = db::one_value<int64_t>(*st);
      // A failed query gives -1, which cannot equal an expected count.
      return v ? *v : int64_t{-1};
    };
    EXPECT_EQ(count("SELECT COUNT(*) FROM content"), kFiles);
    // Compares each text with the path of its own file, which would catch texts stored under the
    // wrong id even when the number of rows is right.
    EXPECT_EQ(count("SELECT COUNT(*) FROM content c JOIN files f ON f.id = c.file_id "
                    "WHERE c.text = 'words of ' || f.path"),
              kFiles);
    EXPECT_EQ(count("SELECT COUNT(*) FROM content_fts WHERE content_fts MATCH 'words'"), kFiles);
    // Counts index rows whatever their words. Being equal to the matches above, it rules out extra
    // rows left by the killed run.
    EXPECT_EQ(count("SELECT COUNT(*) FROM content_fts"), kFiles);
  });
}

}  // namespace
