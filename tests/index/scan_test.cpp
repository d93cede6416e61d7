#include "index/scan.hpp"

#include <blake3.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "index/db.hpp"
#include "platform/probes.hpp"
#include "tests/index/helpers.hpp"
#include "tests/platform/tree.hpp"

namespace {

using tavix_core::file::DocKind;
using tavix_core::file::FileState;
using tavix_index::db::Conn;
using tavix_index::db::Db;
using tavix_index::db::Known;
using tavix_index::scan::scan_all;
using tavix_index::scan::scan_folder;
using tavix_index::scan::ScanReport;
using tavix_platform::DirOpen;

std::string b3(const std::string& data) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, data.data(), data.size());
  uint8_t out[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&h, out, BLAKE3_OUT_LEN);
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t b : out) {
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

// Marks paths online only while it lives.
struct Placeholders {
  std::set<std::string> paths;
  Placeholders() {
    tavix_platform::set_online_only_probe([this](const std::string& p) { return paths.count(p) > 0; });
  }
  ~Placeholders() { tavix_platform::set_online_only_probe({}); }
};

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = Db::open(tmp_.file("tavix.db"));
    ASSERT_TRUE(d.ok());
    db_ = *d;
    add(true);
  }
  void add(bool fetch_cloud) {
    auto id = db_->add_folder(tree_.root().string(), fetch_cloud);
    ASSERT_TRUE(id.ok());
    id_ = *id;
  }

  ScanReport scan(const tavix_platform::DirOpener& opener = {}) {
    auto r = scan_folder(*db_, id_, cancel_, opener);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : ScanReport{};
  }
  std::map<std::string, Known> known() {
    auto k = db_->known_files(id_);
    EXPECT_TRUE(k.ok());
    return k.ok() ? *k : std::map<std::string, Known>{};
  }
  std::set<std::string> paths() {
    std::set<std::string> out;
    for (const auto& [p, k] : known()) out.insert(p);
    return out;
  }
  void sql(const std::string& s) {
    auto r = db_->with_lock([&](Conn& c) { return c.exec(s); });
    ASSERT_TRUE(r.ok()) << r.error().message();
  }
  int64_t total_changes() {
    return db_->with_lock([](Conn& c) { return sqlite3_total_changes64(c.handle()); });
  }
  std::string file(const std::string& rel, const std::string& content, int64_t mtime = 1'600'000'000) {
    std::string p = tree_.file(rel, content);
    tavix_test::Tree::set_time(p, mtime);
    return p;
  }

  tavix_test::TempDir tmp_;
  tavix_test::Tree tree_;
  std::shared_ptr<Db> db_;
  int64_t id_ = 0;
  std::atomic<bool> cancel_{false};
};

TEST_F(ScanTest, FirstScanRecordsDocumentsOnly) {
  std::string a = file("a.pdf", "pdf bytes");
  std::string b = file("sub/b.docx", "word", 1'500'000'000);
  std::string c = file(".hidden/c.txt", "hidden text");
  std::string old = tree_.file("old.md", "# old");
  tavix_test::Tree::set_time(old, -2, 500'000'000);  // 1.5 s before the epoch
  std::string empty = file("empty.txt", "");
  std::string x = file("x.tmp.pdf", "not temp");
  std::string inner = file("book.pdf/inner.rtf", "{\\rtf1}");
  // Never recorded:
  for (const char* n : {"~$report.docx", ".~lock.notes.odt#", "notes.TMP", "a.tmp", "noext", "data.xyz"})
    file(n, "skip");
  tree_.link("link.pdf", a);
  tree_.link("linkdir", tree_.path("sub"));
  tree_.fifo("pipe.pdf");

  EXPECT_EQ(scan(), (ScanReport{7, 0, 0, 0}));
  EXPECT_EQ(paths(), (std::set<std::string>{a, b, c, old, empty, x, inner}));

  auto k = known();
  EXPECT_EQ(k[a].hash, b3("pdf bytes"));
  EXPECT_EQ(k[a].size, 9);
  EXPECT_EQ(k[a].modified, 1'600'000'000);
  EXPECT_EQ(k[a].kind, DocKind::Pdf);
  EXPECT_EQ(k[a].state, FileState::Ok);
  EXPECT_EQ(k[b].kind, DocKind::Word);
  EXPECT_EQ(k[b].modified, 1'500'000'000);
  EXPECT_EQ(k[old].modified, -2);
  EXPECT_EQ(k[empty].hash, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(k[x].kind, DocKind::Pdf);
  EXPECT_EQ(k[inner].kind, DocKind::Rtf);

  auto rec = db_->file(k[a].id);
  ASSERT_TRUE(rec.ok());
  auto md = tavix_platform::read_metadata(a, false);
  ASSERT_TRUE(md.ok());
  EXPECT_EQ(rec->created, md->created);
  EXPECT_FALSE(rec->extract.has_value());
}

TEST_F(ScanTest, HashesLargeFilesInChunks) {
  std::string big(3 * tavix_index::scan::kHashChunk + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + (i >> 11));
  std::string p = file("big.pdf", big);
  EXPECT_EQ(tavix_index::scan::content_hash(p), b3(big));
  // A FIFO is no regular file: refused at once instead of waiting for a writer.
  EXPECT_FALSE(tavix_index::scan::content_hash(tree_.fifo("pipe.pdf")).has_value());
  EXPECT_FALSE(tavix_index::scan::content_hash(tree_.path("gone.pdf")).has_value());
}

TEST_F(ScanTest, RescanWithoutChangesWritesNothing) {
  for (int i = 0; i < 5; ++i) file("d" + std::to_string(i) + "/f.txt", "t" + std::to_string(i));
  ASSERT_EQ(scan().added, 5u);
  int64_t before = total_changes();
  EXPECT_EQ(scan(), ScanReport{});
  EXPECT_EQ(total_changes(), before);
}

TEST_F(ScanTest, ChangedFilesAreWrittenAgain) {
  std::string grown = file("grown.txt", "abc");
  std::string touched = file("touched.txt", "same");
  std::string rekinded = file("rekinded.txt", "k");
  std::string unhashed = file("unhashed.txt", "u");
  std::string untouched = file("untouched.txt", "n");
  ASSERT_EQ(scan().added, 5u);
  sql("UPDATE files SET extract = 'ok', title = 'T'");
  sql("INSERT INTO auto_tags (file_id, category, score) SELECT id, 'c', 0.5 FROM files");

  file("grown.txt", "abcdef");
  file("touched.txt", "same", 1'600'000'100);
  sql("UPDATE files SET kind = 'other' WHERE name = 'rekinded.txt'");
  sql("UPDATE files SET hash = NULL WHERE name = 'unhashed.txt'");

  EXPECT_EQ(scan(), (ScanReport{0, 4, 0, 0}));
  auto k = known();
  EXPECT_EQ(k[grown].size, 6);
  EXPECT_EQ(k[grown].hash, b3("abcdef"));
  EXPECT_EQ(k[touched].modified, 1'600'000'100);
  EXPECT_EQ(k[rekinded].kind, DocKind::Text);
  EXPECT_EQ(k[unhashed].hash, b3("u"));
  struct Case {
    std::string path;
    bool reset;
  } cases[] = {{grown, true}, {touched, true}, {rekinded, true}, {unhashed, true}, {untouched, false}};
  for (const auto& c : cases) {
    auto rec = db_->file(k[c.path].id);
    ASSERT_TRUE(rec.ok());
    EXPECT_EQ(rec->extract.has_value(), !c.reset) << c.path;
    auto tags = db_->with_lock([&](Conn& conn) {
      auto st = conn.prepare("SELECT COUNT(*) FROM auto_tags WHERE file_id = ?1");
      EXPECT_TRUE(st.ok() && st->bind(1, k[c.path].id).ok() && st->step().ok());
      return sqlite3_column_int64(st->raw(), 0);
    });
    EXPECT_EQ(tags, c.reset ? 0 : 1) << c.path;
  }
}

TEST_F(ScanTest, RemovedFileGoesMissingAndComesBackWithoutRehash) {
  std::string keep = file("keep.pdf", "k");
  std::string gone = file("sub/gone.pdf", "g");
  ASSERT_EQ(scan().added, 2u);
  std::filesystem::rename(gone, tree_.path("away.bin"));
  EXPECT_EQ(scan(), (ScanReport{0, 0, 1, 0}));
  EXPECT_EQ(known()[gone].state, FileState::Missing);
  EXPECT_EQ(known()[keep].state, FileState::Ok);
  EXPECT_EQ(scan(), ScanReport{}) << "already missing";

  // A stand-in hash shows whether the file is read again.
  sql("UPDATE files SET hash = 'stand-in' WHERE name = 'gone.pdf'");
  std::filesystem::rename(tree_.path("away.bin"), gone);
  EXPECT_EQ(scan(), ScanReport{});
  EXPECT_EQ(known()[gone].state, FileState::Ok);
  EXPECT_EQ(known()[gone].hash, "stand-in");
}

TEST_F(ScanTest, UnreachableFolderMarksFilesUnavailable) {
  std::string a = file("a.pdf", "a");
  std::string b = file("b.pdf", "b");
  std::string c = file("c.pdf", "c");
  ASSERT_EQ(scan().added, 3u);
  sql("UPDATE files SET state = 'not_downloaded' WHERE name = 'b.pdf'");
  sql("UPDATE files SET state = 'missing' WHERE name = 'c.pdf'");
  std::string moved = tree_.root().string() + "-away";
  std::filesystem::rename(tree_.root(), moved);
  EXPECT_EQ(scan(), ScanReport{});
  auto k = known();
  EXPECT_EQ(k[a].state, FileState::Unavailable);
  EXPECT_EQ(k[b].state, FileState::Unavailable);
  EXPECT_EQ(k[c].state, FileState::Missing);

  // Back again, with one file gone meanwhile.
  std::filesystem::rename(moved, tree_.root());
  std::filesystem::remove(b);
  EXPECT_EQ(scan(), (ScanReport{0, 0, 1, 0}));
  k = known();
  EXPECT_EQ(k[a].state, FileState::Ok);
  EXPECT_EQ(k[b].state, FileState::Missing);
  EXPECT_EQ(k[c].state, FileState::Ok);

  // A root the walker may not open counts the same.
  std::string root = tree_.root().string();
  EXPECT_EQ(scan([&](const DirOpen& d) { return d.path == root ? -EACCES : tavix_platform::open_directory(d); }),
            ScanReport{});
  EXPECT_EQ(known()[a].state, FileState::Unavailable);
}

TEST_F(ScanTest, OnlineOnlyFilesWithoutFetching) {
  add(false);
  Placeholders marks;
  std::string cloud = file("cloud.docx", "remote content");
  std::string local = file("local.docx", "here");
  marks.paths = {cloud};
  EXPECT_EQ(scan(), (ScanReport{2, 0, 0, 0}));
  auto k = known();
  EXPECT_EQ(k[cloud].state, FileState::NotDownloaded);
  EXPECT_FALSE(k[cloud].hash.has_value());
  EXPECT_EQ(k[local].state, FileState::Ok);
  EXPECT_EQ(scan(), ScanReport{}) << "still online only: nothing to do";

  // Downloaded (same size and time): read now.
  marks.paths.clear();
  EXPECT_EQ(scan(), (ScanReport{0, 1, 0, 0}));
  k = known();
  EXPECT_EQ(k[cloud].state, FileState::Ok);
  EXPECT_EQ(k[cloud].hash, b3("remote content"));

  // Made online only again: the state follows, the hash stays.
  marks.paths = {cloud, local};
  EXPECT_EQ(scan(), ScanReport{});
  k = known();
  EXPECT_EQ(k[cloud].state, FileState::NotDownloaded);
  EXPECT_EQ(k[cloud].hash, b3("remote content"));
  EXPECT_EQ(k[local].state, FileState::NotDownloaded);

  // Changed while online only: written again without a hash.
  file("local.docx", "changed remotely", 1'600'000'500);
  EXPECT_EQ(scan(), (ScanReport{0, 1, 0, 0}));
  EXPECT_FALSE(known()[local].hash.has_value());
}

TEST_F(ScanTest, OnlineOnlyFilesAreReadWhenTheFolderFetches) {
  Placeholders marks;
  std::string cloud = file("cloud.pdf", "fetched");
  marks.paths = {cloud};
  EXPECT_EQ(scan(), (ScanReport{1, 0, 0, 0}));
  EXPECT_EQ(known()[cloud].state, FileState::Ok);
  EXPECT_EQ(known()[cloud].hash, b3("fetched"));
}

TEST_F(ScanTest, ChangesAreAppliedInBatchesOf200) {
  for (int i = 0; i < 450; ++i) file("f" + std::to_string(i) + ".txt", std::to_string(i));
  struct Count {
    int64_t rows = 0;
    std::vector<int64_t> commits;
  } count;
  db_->with_lock([&](Conn& c) {
    sqlite3_update_hook(
        c.handle(),
        [](void* p, int op, const char*, const char* table, sqlite3_int64) {
          if (op == SQLITE_INSERT && std::string(table) == "files") ++static_cast<Count*>(p)->rows;
        },
        &count);
    sqlite3_commit_hook(
        c.handle(),
        [](void* p) {
          auto* n = static_cast<Count*>(p);
          n->commits.push_back(n->rows);
          n->rows = 0;
          return 0;
        },
        &count);
    return 0;
  });
  EXPECT_EQ(scan(), (ScanReport{450, 0, 0, 0}));
  db_->with_lock([](Conn& c) {
    sqlite3_update_hook(c.handle(), nullptr, nullptr);
    sqlite3_commit_hook(c.handle(), nullptr, nullptr);
    return 0;
  });
  EXPECT_EQ(count.commits, (std::vector<int64_t>{200, 200, 50}));
  EXPECT_EQ(known().size(), 450u);
}

// The program dies while the second batch is being written: what the first
// committed stays, and the next scan adds exactly the files the dead one had
// not committed, each with its hash and full-text rows.
TEST_F(ScanTest, KilledMidBatchTheNextScanRecordsEveryFileOnce) {
  constexpr int kFiles = 450;
  std::map<std::string, std::string> hashes;
  for (int i = 0; i < kFiles; ++i) {
    std::string body = "body " + std::to_string(i);
    hashes[file("d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt", body)] = b3(body);
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto d = Db::open(tmp_.file("tavix.db"));
    if (!d) _exit(2);
    static int inserts = 0;
    (*d)->with_lock([](Conn& c) {
      sqlite3_update_hook(
          c.handle(),
          [](void*, int op, const char*, const char* table, sqlite3_int64) {
            if (op == SQLITE_INSERT && std::string_view(table) == "files" && ++inserts == 300) raise(SIGKILL);
          },
          nullptr);
      return 0;
    });
    std::atomic<bool> cancel{false};
    (void)scan_folder(**d, id_, cancel);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  EXPECT_EQ(known().size(), 200u) << "the first batch only was committed";
  EXPECT_EQ(scan(), (ScanReport{kFiles - 200, 0, 0, 0}));
  auto k = known();
  ASSERT_EQ(k.size(), size_t(kFiles));
  for (const auto& [path, rec] : k) {
    ASSERT_TRUE(hashes.count(path)) << path;
    EXPECT_EQ(rec.hash, hashes[path]) << path;
    EXPECT_EQ(rec.state, FileState::Ok) << path;
  }
  db_->with_lock([&](Conn& c) {
    auto count = [&](const std::string& q) {
      auto st = c.prepare(q);
      EXPECT_TRUE(st.ok());
      auto v = tavix_index::db::one_value<int64_t>(*st);
      return v ? *v : int64_t{-1};
    };
    EXPECT_EQ(count("SELECT COUNT(*) FROM content_fts"), kFiles);
    EXPECT_EQ(count("SELECT COUNT(*) FROM content_fts WHERE content_fts MATCH 'name : f*'"), kFiles);
    EXPECT_EQ(count("SELECT COUNT(*) FROM file_names WHERE file_names MATCH '\"txt\"'"), kFiles);
    EXPECT_TRUE(c.exec("INSERT INTO content_fts (content_fts, rank) VALUES ('integrity-check', 1)").ok());
    EXPECT_TRUE(c.exec("INSERT INTO file_names (file_names, rank) VALUES ('integrity-check', 1)").ok());
    return 0;
  });
}

// A batch that fails to be written ends the scan with its error, though it
// was written on another thread; nothing after it is written.
TEST_F(ScanTest, FailedBatchEndsTheScanWithItsError) {
  for (int i = 0; i < 650; ++i) file("f" + std::to_string(i) + ".txt", std::to_string(i));
  sql("CREATE TRIGGER refuse AFTER INSERT ON files WHEN (SELECT COUNT(*) FROM files) > 300 "
      "BEGIN SELECT RAISE(ABORT, 'disk refused'); END");
  auto r = scan_folder(*db_, id_, cancel_);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("disk refused"), std::string::npos) << r.error().message();
  EXPECT_EQ(known().size(), 200u);
}

TEST_F(ScanTest, CancelKeepsWhatWasDoneAndMarksNothingMissing) {
  for (int i = 0; i < 20; ++i) file("f" + std::to_string(i) + ".txt", std::to_string(i));
  sql("INSERT INTO files (folder_id, path, name, size, kind, modified, state) VALUES (" + std::to_string(id_) +
      ", '" + tree_.path("vanished.txt") + "', 'vanished.txt', 1, 'text', 0, 'ok')");
  // The metadata probe stands in for the user: the flag goes up while the
  // fifth file is looked at.
  int looked = 0;
  tavix_platform::set_online_only_probe([&](const std::string&) {
    if (++looked == 5) cancel_.store(true);
    return false;
  });
  auto r = scan();
  tavix_platform::set_online_only_probe({});
  EXPECT_EQ(r, (ScanReport{5, 0, 0, 0}));
  EXPECT_EQ(known().size(), 6u) << "the five files met were applied";
  EXPECT_EQ(known()[tree_.path("vanished.txt")].state, FileState::Ok);

  // A flag already up: nothing is done at all.
  file("late.txt", "late");
  EXPECT_EQ(scan(), ScanReport{});
  EXPECT_EQ(known().size(), 6u);
}

TEST_F(ScanTest, UnreadableSubfolderKeepsItsFilesStates) {
  std::string in = file("locked/in.pdf", "i");
  std::string deep = file("locked/deep/d.pdf", "d");
  std::string sibling = file("lockedness/s.pdf", "s");  // shares the name's start only
  std::string top = file("top.pdf", "t");
  ASSERT_EQ(scan().added, 4u);
  std::filesystem::remove(sibling);
  std::filesystem::remove(top);
  std::string locked = tree_.path("locked");
  auto r = scan([&](const DirOpen& d) { return d.path == locked ? -EACCES : tavix_platform::open_directory(d); });
  EXPECT_EQ(r, (ScanReport{0, 0, 2, 1}));
  auto k = known();
  EXPECT_EQ(k[in].state, FileState::Ok);
  EXPECT_EQ(k[deep].state, FileState::Ok);
  EXPECT_EQ(k[sibling].state, FileState::Missing);
  EXPECT_EQ(k[top].state, FileState::Missing);
}

TEST_F(ScanTest, NamesThatAreNotUtf8KeepTheirBytes) {
  // Two Latin-1 names that differ only in a byte that is not UTF-8: one
  // U+FFFD each as text, so as text they would be one row.
  std::string e_acute = file("caf\xE9.txt", "first");
  std::string e_grave = file("caf\xE8.txt", "second");
  EXPECT_EQ(scan(), (ScanReport{2, 0, 0, 0}));
  EXPECT_EQ(paths(), (std::set<std::string>{e_acute, e_grave}));
  EXPECT_EQ(scan(), (ScanReport{0, 0, 0, 0}));  // found again, none gone missing
  auto k = known();
  for (const std::string& p : {e_acute, e_grave}) {
    EXPECT_EQ(k[p].state, FileState::Ok);
    auto rec = db_->file(k[p].id);
    ASSERT_TRUE(rec.ok());
    EXPECT_EQ(rec->path, p);
    auto name = db_->with_lock([&](Conn& conn) {
      auto st = conn.prepare("SELECT name FROM files WHERE id = ?1");
      EXPECT_TRUE(st.ok() && st->bind(1, k[p].id).ok() && st->step().ok());
      return st->text(0).ok() ? *st->text(0) : std::string();
    });
    EXPECT_EQ(name, "caf\xEF\xBF\xBD.txt");  // the display name is valid text
    EXPECT_EQ(tavix_index::scan::content_hash(rec->path), b3(p == e_acute ? "first" : "second"));
  }
  std::filesystem::remove(e_grave);
  EXPECT_EQ(scan(), (ScanReport{0, 0, 1, 0}));
  EXPECT_EQ(known()[e_acute].state, FileState::Ok);
  EXPECT_EQ(known()[e_grave].state, FileState::Missing);
}

TEST_F(ScanTest, ScanAllFollowsTheFolderOrder) {
  tavix_test::Tree other;
  file("a.pdf", "a");
  other.file("b.pdf", "b");
  other.file("c.pdf", "c");
  auto second = db_->add_folder(other.root().string(), true);
  ASSERT_TRUE(second.ok());
  auto all = scan_all(*db_, cancel_);
  ASSERT_TRUE(all.ok());
  std::map<int64_t, ScanReport> got(all->begin(), all->end());
  EXPECT_EQ(got[id_], (ScanReport{1, 0, 0, 0}));
  EXPECT_EQ(got[*second], (ScanReport{2, 0, 0, 0}));
  ASSERT_EQ(all->size(), 2u);
  bool mine_first = tree_.root().string() < other.root().string();
  EXPECT_EQ((*all)[0].first, mine_first ? id_ : *second);

  cancel_.store(true);
  auto none = scan_all(*db_, cancel_);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(ScanTest, UnknownFolderIsAnError) {
  auto r = scan_folder(*db_, id_ + 100, cancel_);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), tavix_core::Error::Kind::Database);
}

TEST_F(ScanTest, FoldersBelowTheDepthCapAreNotEnteredAndWhatWasThereIsKept) {
  std::string rel;
  for (size_t d = 0; d < tavix_platform::Walker::kMaxDepth; ++d) rel += "x/";
  std::string at_cap = file(rel + "kept.txt", "at the cap");     // inside a folder 256 levels down
  std::string beyond = file(rel + "x/below.txt", "beyond it");   // one level further
  ScanReport r = scan();
  EXPECT_EQ(r.added, 1u);
  EXPECT_EQ(r.too_deep, 1u);
  EXPECT_EQ(paths(), std::set<std::string>{at_cap});
  // A record from before the cap is not marked missing: its folder was not looked at.
  tavix_index::db::NewFile old;
  old.folder_id = id_;
  old.path = beyond;
  old.name = "below.txt";
  old.size = 9;
  old.kind = DocKind::Text;
  ASSERT_TRUE(db_->apply({old}).ok());
  EXPECT_EQ(scan().missing, 0u);
  EXPECT_EQ(known().at(beyond).state, FileState::Ok);
}

}  // namespace
