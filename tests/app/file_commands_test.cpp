/*
 * Sends the file commands through the dispatcher against a real database and a fake app. The
 * library holds one PDF that is recorded but absent from disk, so commands that need just the
 * stored path succeed, while those that need the file report a failure or pass it over. The single
 * test depends on its order: it checks what earlier calls left on the clipboard and gives the app
 * a server part-way through.
 */
#include "app/commands/files.hpp"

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

class FileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavix-file-cmd-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "lib");
    db_ = *tavix_index::db::Db::open((dir_ / "tavix.db").string());
    auto folder = *db_->add_folder((dir_ / "lib").string(), true);
    tavix_index::db::NewFile nf;
    nf.folder_id = folder;
    nf.path = (dir_ / "lib" / "gone \"odd\" name.pdf").string();  // never created on disk
    nf.name = "gone \"odd\" name.pdf";
    nf.size = 1;
    nf.kind = tavix_core::file::DocKind::Pdf;
    ASSERT_TRUE(db_->apply({nf}).ok());
    path_ = nf.path;
    // The database is new, so its only file is looked up under id 1; the pair that comes back
    // supplies the id used from here on.
    id_ = db_->paths_of({1})->at(0).first;
    // Drivers{} carries no functions, so the commands tested here must get by without a scan or a
    // reading run.
    app_->managed = std::make_shared<AppState>(db_, dir_, Drivers{});
    commands::add_file_commands(dispatcher_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::pair<bool, Json> call(const std::string& name, const std::string& args) {
    auto r = std::make_shared<RecordingResponder>();
    EXPECT_TRUE(dispatcher_.dispatch({name, Json::parse(args), r}));
    return r->wait();
  }
  std::string id_arg() const { return R"({"id": )" + std::to_string(id_) + "}"; }

  fs::path dir_;
  std::shared_ptr<tavix_index::db::Db> db_;
  std::string path_;
  int64_t id_ = 0;
  // The app and the pool stand before the dispatcher because its initialiser uses both, and
  // members are initialised in this order.
  std::shared_ptr<tavix_test::FakeApp> app_ = std::make_shared<tavix_test::FakeApp>();
  WorkerPool pool_{1};
  Dispatcher dispatcher_{*app_, pool_};
};

TEST_F(FileCommands, RepliesAndErrors) {
  auto gone = Json{{"message", "The library could not be used: that document is no longer in the library"}};
  EXPECT_EQ(call("open_file", R"({"id": 999})"), (std::pair<bool, Json>{false, gone}));
  EXPECT_EQ(call("copy_path", R"({"id": 999})"), (std::pair<bool, Json>{false, gone}));
  // A refused copy must leave the clipboard as it was.
  EXPECT_TRUE(app_->clipboard.empty());

  // The path travels whole, quotes and spaces included.
  EXPECT_EQ(call("copy_path", id_arg()), (std::pair<bool, Json>{true, nullptr}));
  EXPECT_EQ(app_->clipboard, "text:" + path_);
  EXPECT_EQ(call("copy_file", id_arg()), (std::pair<bool, Json>{true, nullptr}));
  EXPECT_EQ(app_->clipboard, "file:" + path_);

  // Opening a file that is not there fails in the command's own sentence.
  auto opened = call("open_file", id_arg());
  EXPECT_FALSE(opened.first);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
  // reason after the colon comes from the system and is left open.
  EXPECT_EQ(opened.second["message"].get<std::string>().rfind("Could not open " + path_ + ": ", 0), 0u);

  // With no server running the answer is null, not an error.
  EXPECT_EQ(call("pdf_url", R"({"id": 5})"), (std::pair<bool, Json>{true, nullptr}));
  app_->server = pdf_server::PdfServer{"0123456789abcdef0123456789abcdef", 54321};
  // Id 5 is not a file of this library and still gets a URL: it is put together from the server's
  // two fields and the id, without a look into the database.
  EXPECT_EQ(call("pdf_url", R"({"id": 5})").second,
            "http://127.0.0.1:54321/0123456789abcdef0123456789abcdef/5.pdf");

  EXPECT_EQ(call("cloud_status", R"({"ids": []})").second, Json::array());
  // Neither the file that is absent from disk nor the unknown id 999 gets an entry, and neither
  // makes the call fail.
  EXPECT_EQ(call("cloud_status", "{\"ids\": [" + std::to_string(id_) + ", 999]}").second, Json::array());
  EXPECT_EQ(call("free_space", R"({"ids": []})").second, Json::parse(R"({"freed":0,"skipped":0,"problem":null})"));
  // The absent file counts as skipped; it is not reported as a problem.
  EXPECT_EQ(call("free_space", "{\"ids\": [" + std::to_string(id_) + "]}").second,
            Json::parse(R"({"freed":0,"skipped":1,"problem":null})"));
}

}  // namespace
