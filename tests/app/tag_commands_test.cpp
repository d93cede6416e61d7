/*
 * Runs the tag and undo commands through a dispatcher against a database in a temporary directory
 * and compares the JSON replies. A test sends a command name with its arguments as JSON text,
 * waits for the reply, and can also look at the undo labels the database has reported. Ids in one
 * reply are spliced into the arguments of the next command, so the order of calls within a test
 * matters.
 */
#include "app/commands/tags.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "app/worker_pool.hpp"
#include "tests/app/fake_app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tavix_app;
using tavix_test::RecordingResponder;

class TagCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavix-tag-cmd-" + std::to_string(::getpid()));
    // A process id can come round again, so leftovers under the same name are cleared before the
    // database is opened.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "lib");
    db_ = *tavix_index::db::Db::open((dir_ / "tavix.db").string());
    folder_ = *db_->add_folder((dir_ / "lib").string(), true);
    // Only database rows are made here; a.txt and b.txt are never written to disk.
    for (const char* name : {"a.txt", "b.txt"}) {
      tavix_index::db::NewFile nf;
      nf.folder_id = folder_;
      nf.path = (dir_ / "lib" / name).string();
      nf.name = name;
      nf.size = 1;
      nf.kind = tavix_core::file::DocKind::Text;
      ASSERT_TRUE(db_->apply({nf}).ok());
    }
    // Counts on a new database numbering its first two files 1 and 2.
    auto rows = *db_->paths_of({1, 2});
    for (auto& [id, path] : rows) ids_.push_back(id);
    // Registered after the files are added, so labels_ holds only what later actions report.
    db_->set_undo_listener([this](const tavix_index::undo::UndoEvent& ev) { labels_.push_back(ev.label); });
    app_->managed = std::make_shared<AppState>(db_, dir_, Drivers{});
    commands::add_tag_commands(dispatcher_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::pair<bool, Json> call(const std::string& name, const std::string& args) {
    auto r = std::make_shared<RecordingResponder>();
    EXPECT_TRUE(dispatcher_.dispatch({name, Json::parse(args), r}));
    return r->wait();
  }
  static Json message(const char* text) { return Json{{"message", text}}; }

  fs::path dir_;
  std::shared_ptr<tavix_index::db::Db> db_;
  int64_t folder_ = 0;
  std::vector<int64_t> ids_;
  std::vector<std::string> labels_;
  std::shared_ptr<tavix_test::FakeApp> app_ = std::make_shared<tavix_test::FakeApp>();
  WorkerPool pool_{1};
  // Declared after app_ and pool_ because it is built from references to both; members are
  // destroyed in reverse, so it also goes first.
  Dispatcher dispatcher_{*app_, pool_};
};

TEST_F(TagCommands, TagFilesAsIsOneUndoableAction) {
  EXPECT_EQ(call("undo", "{}"), (std::pair<bool, Json>{true, nullptr}));
  EXPECT_EQ(call("undo_state", "{}").second, Json::parse(R"({"undo": null, "redo": null})"));

  auto tagged = call("tag_files_as", R"({"ids": [)" + std::to_string(ids_[0]) + R"(], "name": "  Tax  2024 "})");
  ASSERT_TRUE(tagged.first) << tagged.second.dump();
  ASSERT_EQ(labels_.size(), 1u);
  // The label trims the ends of the typed name but keeps its inner double space, while the stored
  // tag below has it folded to one.
  EXPECT_EQ(labels_[0], "Tagged 1 document as Tax  2024");
  auto tags = call("list_tags", "{}").second;
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(tags[0]["name"], "Tax 2024");
  EXPECT_EQ(tags[0]["count"], 1);

  // Another spelling of the same name reuses the tag.
  auto again = call("tag_files_as", R"({"ids": [], "name": "tax 2024"})");
  EXPECT_EQ(again.second, tagged.second);
  EXPECT_EQ(labels_.size(), 1u);  // nothing changed, nothing recorded

  auto undone = call("undo", "{}");
  ASSERT_TRUE(undone.first);
  EXPECT_EQ(undone.second["what"], "undone");
  EXPECT_EQ(call("list_tags", "{}").second, Json::array());  // the new tag went with the tagging
  EXPECT_EQ(call("redo", "{}").second["what"], "redone");
  EXPECT_EQ(call("tags_of", R"({"id": )" + std::to_string(ids_[0]) + "}").second.size(), 1u);
}

TEST_F(TagCommands, Refusals) {
  EXPECT_EQ(call("tag_files_as", R"({"ids": [], "name": "   "})").second, message("A tag needs a name."));
  auto a = call("create_tag", R"({"name": "Alpha"})").second;
  auto b = call("create_tag", R"({"name": "Beta"})").second;
  // " alpha " is trimmed and then matches Alpha without regard to case; the message quotes the
  // trimmed spelling, not the existing one.
  EXPECT_EQ(call("rename_tag", R"({"id": )" + b.dump() + R"(, "name": " alpha "})").second,
            message("There is already a tag called alpha."));
  // A tag does not clash with itself, so changing only the case of its own name is allowed.
  EXPECT_EQ(call("rename_tag", R"({"id": )" + a.dump() + R"(, "name": "ALPHA"})"), (std::pair<bool, Json>{true, nullptr}));
  EXPECT_EQ(call("delete_tag", R"({"id": )" + b.dump() + "}"), (std::pair<bool, Json>{true, nullptr}));
  EXPECT_EQ(call("untag_files", R"({"ids": [1], "tag": )" + b.dump() + "}").second,
            message("That tag no longer exists."));
}

TEST_F(TagCommands, DocumentsOfARemovedFolderAreNoLongerInTheLibrary) {
  ASSERT_TRUE(db_->remove_folder(folder_).ok());
  auto r = call("tag_files_as", R"({"ids": [)" + std::to_string(ids_[0]) + R"(], "name": "Late"})");
  EXPECT_FALSE(r.first);
  // Stops here if the reply is not an object, since looking up a key in a JSON string or number
  // would throw.
  ASSERT_TRUE(r.second.is_object());
  EXPECT_EQ(r.second["message"], "The library could not be used: that document is no longer in the library");
}

}  // namespace
