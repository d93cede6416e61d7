#include "app/commands/browse.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "app/worker_pool.hpp"
#include "tests/app/fake_app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tavix_app;
using tavix_test::RecordingResponder;

class BrowseCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavix-browse-cmd-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "lib" / "sub");
    auto db = *tavix_index::db::Db::open((dir_ / "tavix.db").string());
    folder_ = *db->add_folder((dir_ / "lib").string(), true);
    struct Row {
      const char* rel;
      tavix_core::file::DocKind kind;
      const char* hash;
      int64_t modified;
    } rows[] = {
        {"a.pdf", tavix_core::file::DocKind::Pdf, "h1", 1'700'000'000},
        {"sub/a copy.pdf", tavix_core::file::DocKind::Pdf, "h1", 1'700'000'100},
        {"notes.md", tavix_core::file::DocKind::Markdown, "h2", 1'600'000'000},
    };
    std::vector<tavix_index::db::Change> changes;
    for (auto& r : rows) {
      tavix_index::db::NewFile nf;
      nf.folder_id = folder_;
      nf.path = (dir_ / "lib" / r.rel).string();
      nf.name = fs::path(r.rel).filename().string();
      nf.size = 10;
      nf.kind = r.kind;
      nf.modified = r.modified;
      nf.hash = r.hash;
      changes.push_back(nf);
    }
    ASSERT_TRUE(db->apply(changes).ok());
    app_->managed = std::make_shared<AppState>(db, dir_, Drivers{});
    commands::add_browse_commands(dispatcher_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::pair<bool, Json> call(const std::string& name, const char* args) {
    auto r = std::make_shared<RecordingResponder>();
    EXPECT_TRUE(dispatcher_.dispatch({name, Json::parse(args), r}));
    return r->wait();
  }

  fs::path dir_;
  int64_t folder_ = 0;
  std::shared_ptr<tavix_test::FakeApp> app_ = std::make_shared<tavix_test::FakeApp>();
  WorkerPool pool_{2};
  Dispatcher dispatcher_{*app_, pool_};
};

TEST_F(BrowseCommands, RepliesOnABuiltLibrary) {
  auto [ok, list] = call("list_files", R"({"q": {"sort": "PathAz"}})");
  ASSERT_TRUE(ok) << list.dump();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["path"], (dir_ / "lib" / "a.pdf").string());
  EXPECT_EQ(list[0].begin().key(), "id");

  auto collapsed = call("list_files", R"({"q": {"collapse": true}})").second;
  EXPECT_EQ(collapsed.size(), 2u);

  EXPECT_EQ(call("type_counts", R"({"q": {}})").second, Json::parse(R"([["Pdf", 2], ["Markdown", 1]])"));
  EXPECT_EQ(call("tag_counts", R"({"q": {}})").second, Json::array());

  auto groups = call("duplicate_groups", "{}").second;
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["hash"], "h1");
  EXPECT_EQ(groups[0]["suggestedKeeper"], list[0]["id"]);

  auto tree = call("folder_tree", R"({"q": {}})").second;
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree[0]["folderId"], folder_);
  EXPECT_EQ(tree[0]["count"], 3);

  auto years = call("date_tree", R"({"q": {}})").second;
  ASSERT_FALSE(years.empty());
  EXPECT_TRUE(years[0].contains("months"));

  EXPECT_EQ(call("search_files", R"({"q": {"text": "notes"}, "limit": 0})").second, Json::array());
  auto hits = call("search_files", R"({"q": {"text": "notes"}, "limit": 10})").second;
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["file"]["path"], (dir_ / "lib" / "notes.md").string());

  auto copies = call("file_copies", (R"({"id": )" + list[0]["id"].dump() + "}").c_str()).second;
  EXPECT_EQ(copies.size(), 2u);
  EXPECT_EQ(call("remove_duplicates", R"({"ids": []})"), (std::pair<bool, Json>{true, nullptr}));
}

TEST_F(BrowseCommands, ArgumentAndLibraryErrors) {
  auto missing = call("list_files", "{}");
  EXPECT_EQ(missing.second, "invalid args `q` for command `list_files`: command list_files missing required key q");
  auto bad = call("list_files", R"({"q": {"limit": 1.5}})");
  EXPECT_FALSE(bad.first);
  ASSERT_TRUE(bad.second.is_string());
  EXPECT_EQ(bad.second.get<std::string>().rfind("invalid args `q` for command `list_files`: ", 0), 0u);
  // The browse generation is optional and a whole number.
  EXPECT_EQ(call("list_files", R"({"q": {}, "gen": 5})").second.size(), 3u);
  EXPECT_EQ(call("search_files", R"({"q": {"text": "notes"}, "limit": 10, "gen": 6})").second.size(), 1u);
  EXPECT_EQ(call("type_counts", R"({"q": {}, "gen": -1})").second,
            "invalid args `gen` for command `type_counts`: a generation is never negative");
  EXPECT_FALSE(call("list_files", R"({"q": {}, "gen": "x"})").first);
  auto lonely = call("remove_duplicates", R"({"ids": [99999]})");
  EXPECT_FALSE(lonely.first);
  EXPECT_TRUE(lonely.second.is_object());
  EXPECT_TRUE(lonely.second.contains("message"));
}

// With every worker busy, browse requests wait in the queue. One that a
// newer generation superseded while it waited answers as a stopped read and
// reads nothing; the newest, and requests without a generation, answer.
TEST_F(BrowseCommands, RequestsSupersededInTheQueueDoNotRun) {
  WorkerPool one{1};
  Dispatcher d{*app_, one};
  commands::add_browse_commands(d);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  d.add({"hold", false, Mode::Async, [released](Context&) -> CmdResult<Json> {
           released.wait();
           return Json(nullptr);
         }});
  auto hold = std::make_shared<RecordingResponder>();
  ASSERT_TRUE(d.dispatch({"hold", Json::object(), hold}));
  struct Queued {
    const char* name;
    const char* args;
    bool answers;
  } calls[] = {
      {"list_files", R"({"q": {}, "gen": 20})", false},
      {"search_files", R"({"q": {"text": "notes"}, "limit": 10, "gen": 20})", false},
      {"type_counts", R"({"q": {}, "gen": 21})", false},
      {"list_files", R"({"q": {}})", true},
      {"folder_tree", R"({"q": {}, "gen": 22})", true},
      {"search_files", R"({"q": {"text": "notes"}, "limit": 10, "gen": 22})", true},
  };
  std::vector<std::shared_ptr<RecordingResponder>> answers;
  for (const auto& c : calls) {
    answers.push_back(std::make_shared<RecordingResponder>());
    ASSERT_TRUE(d.dispatch({c.name, Json::parse(c.args), answers.back()}));
  }
  release.set_value();
  ASSERT_TRUE(hold->wait().first);
  for (size_t i = 0; i < answers.size(); ++i) {
    auto [ok, value] = answers[i]->wait();
    EXPECT_EQ(ok, calls[i].answers) << calls[i].name << " " << calls[i].args << ": " << value.dump();
    if (!ok) {
      EXPECT_NE(value.dump().find("interrupted"), std::string::npos) << value.dump();
    }
  }
  EXPECT_EQ(answers[3]->wait().second.size(), 3u);
  EXPECT_EQ(answers[5]->wait().second.size(), 1u);
}

}  // namespace
