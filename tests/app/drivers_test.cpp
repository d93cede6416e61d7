/*
 * Runs text extraction over real files in a temporary directory and follows the words into the
 * database until a search finds them. One test records three files by hand, each in another
 * encoding; the other lets a scan find its files and moves their folder away while they are being
 * read. The directories carry the process id and are cleared before use, so leftovers do no harm.
 */
#include "app/drivers.hpp"
#include "index/query.hpp"
#include "index/scan.hpp"
#include "index/search.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Extraction end to end through the real reader, stored and found by search.
TEST(Drivers, PendingTextIsReadStoredAndSearchable) {
  auto dir = fs::temp_directory_path() / ("tavix-drivers-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "lib");
  {
    std::ofstream(dir / "lib" / "plain.txt") << "The quarterly zeppelin report";
    // A named stream may hold its bytes back until it is closed at the end of this block. The
    // sizes and the text are read after that.
    std::ofstream f(dir / "lib" / "wide.md", std::ios::binary);
    const char bom_utf16[] = "\xFF\xFE" "z\0e\0p\0p\0e\0l\0i\0n\0s\0 \0f\0l\0y\0";
    // The length is taken from the array because the text is full of zero bytes, at the first of
    // which strlen would stop. One is subtracted for the terminator the literal adds; the zero
    // byte belonging to the last letter stays.
    f.write(bom_utf16, sizeof bom_utf16 - 1);
    // The single byte E9 is é in Latin-1 but not valid UTF-8, so the later search for "café" finds
    // this file only if its text was converted.
    std::ofstream(dir / "lib" / "latin.txt", std::ios::binary) << "caf\xE9 zeppelin";
  }
  auto db = *tavix_index::db::Db::open((dir / "tavix.db").string());
  auto folder = *db->add_folder((dir / "lib").string(), true);
  std::vector<tavix_index::db::Change> changes;
  for (const char* name : {"plain.txt", "wide.md", "latin.txt"}) {
    tavix_index::db::NewFile nf;
    nf.folder_id = folder;
    nf.path = (dir / "lib" / name).string();
    nf.name = name;
    nf.size = static_cast<int64_t>(fs::file_size(nf.path));
    nf.kind = tavix_core::file::kind_from_path(std::string_view(nf.path));
    changes.push_back(nf);
  }
  ASSERT_TRUE(db->apply(changes).ok());

  std::vector<std::pair<uint32_t, uint32_t>> progress;
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(tavix_app::extract_all(db, cancel, [&](uint32_t d, uint32_t t) { progress.emplace_back(d, t); }).ok());
  // Reports are pairs of done and total: the first comes before any file is finished, the last
  // when all three are.
  EXPECT_EQ(progress.front(), (std::pair<uint32_t, uint32_t>{0, 3}));
  EXPECT_EQ(progress.back(), (std::pair<uint32_t, uint32_t>{3, 3}));

  auto q = tavix_index::query::Query::from_command(nlohmann::ordered_json::parse(R"({"text":"zeppelin"})"));
  ASSERT_TRUE(q.ok());
  auto hits = db->search(*q, 10);
  ASSERT_TRUE(hits.ok());
  EXPECT_EQ(hits->size(), 3u);  // words are matched as prefixes: "zeppelins" too
  bool marked = false;
  // A snippet sets the matched word between the bytes 1 and 2. One marked snippet is enough, since
  // |= keeps an earlier true.
  for (auto& h : *hits) marked |= h.snippet.find("\x01zeppelin\x02") != std::string::npos;
  EXPECT_TRUE(marked);
  auto latin = tavix_index::query::Query::from_command(nlohmann::ordered_json::parse(R"({"text":"café"})"));
  EXPECT_EQ(db->search(*latin, 10)->size(), 1u);
  // Prefix matching works in one direction: the longer word finds wide.md alone, not the two files
  // that say "zeppelin".
  auto prefix = tavix_index::query::Query::from_command(nlohmann::ordered_json::parse(R"({"text":"zeppelins"})"));
  EXPECT_EQ(db->search(*prefix, 10)->size(), 1u);
  fs::remove_all(dir);
}

// A folder renamed away while its files are being read, then back: the files
// met while it was away are not damaged, and every one is read in the end.
TEST(Drivers, FolderAwayDuringReadingIsReadWhenBack) {
  auto dir = fs::temp_directory_path() / ("tavix-drivers-away-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "lib" / "sub");
  constexpr int kFiles = 12;
  for (int i = 0; i < kFiles; ++i)
    std::ofstream(dir / "lib" / "sub" / ("n" + std::to_string(i) + ".txt")) << "walrus number " << i;
  auto db = *tavix_index::db::Db::open((dir / "tavix.db").string());
  auto folder = *db->add_folder((dir / "lib").string(), true);
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(tavix_index::scan::scan_folder(*db, folder, cancel).ok());

  int calls = 0;
  auto moving = [&](const std::string& path) {
    // The folder disappears just before the fourth file is opened. Three files are read, the other
    // nine fail to open, and those stay pending instead of being stored as damaged or ending the
    // run with an error.
    if (++calls == 4) fs::rename(dir / "lib" / "sub", dir / "away");
    return tavix_app::extract_one(path);
  };
  auto first = tavix_index::extract::extract_pending_with(*db, moving, cancel, [](uint32_t, uint32_t) {});
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, 3u) << "only what could be opened is stored";
  EXPECT_EQ(db->pending_extraction()->size(), static_cast<size_t>(kFiles - 3));

  ASSERT_TRUE(tavix_index::scan::scan_folder(*db, folder, cancel).ok());  // while away
  fs::rename(dir / "away", dir / "lib" / "sub");
  // Finds the files at their old paths again. The reading that follows must bring the searchable
  // files to 12 and leave none pending.
  ASSERT_TRUE(tavix_index::scan::scan_folder(*db, folder, cancel).ok());
  ASSERT_TRUE(tavix_app::extract_all(db, cancel, [](uint32_t, uint32_t) {}).ok());

  auto q = tavix_index::query::Query::from_command(nlohmann::ordered_json::parse(R"({"text":"walrus"})"));
  ASSERT_TRUE(q.ok());
  EXPECT_EQ(db->search(*q, 100)->size(), static_cast<size_t>(kFiles));
  EXPECT_TRUE(db->pending_extraction()->empty());
  fs::remove_all(dir);
}

}  // namespace
