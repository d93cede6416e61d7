#include "app/commands/analysis.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "analysis/controller.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "app/worker_pool.hpp"
#include "tests/app/fake_app.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tavix_app;
using tavix_test::RecordingResponder;
using Reply = std::pair<bool, Json>;

class AnalysisCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavix-analysis-cmd-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "lib");
    db_ = *tavix_index::db::Db::open((dir_ / "tavix.db").string());
    auto folder = *db_->add_folder((dir_ / "lib").string(), true);
    for (const char* name : {"a.pdf", "b.pdf"}) {
      tavix_index::db::NewFile nf;
      nf.folder_id = folder;
      nf.path = (dir_ / "lib" / name).string();
      nf.name = name;
      nf.size = 1;
      nf.kind = tavix_core::file::DocKind::Pdf;
      ASSERT_TRUE(db_->apply({nf}).ok());
    }
    auto rows = *db_->paths_of({1, 2});
    for (auto& [id, path] : rows) ids_.push_back(id);
    // No model files to fetch, and a model that will not load: a run ends
    // at once, as "failed".
    tavix_analysis::Analysis::Parts parts;
    parts.files = {};
    parts.load = [](const fs::path&) -> tavix_core::Result<std::unique_ptr<tavix_analysis::Embedder>, std::string> {
      return tavix_core::fail(std::string("no model here"));
    };
    analysis_ = tavix_analysis::Analysis::create(dir_ / "models", std::move(parts));
    auto state = std::make_shared<AppState>(db_, dir_, Drivers{});
    state->analysis = analysis_;
    app_->managed = state;
    commands::add_analysis_commands(dispatcher_);
  }
  void TearDown() override {
    analysis_->wait();
    app_->managed.reset();
    fs::remove_all(dir_);
  }

  Reply call(const std::string& name, const std::string& args) {
    auto r = std::make_shared<RecordingResponder>();
    EXPECT_TRUE(dispatcher_.dispatch({name, Json::parse(args), r}));
    return r->wait();
  }
  static Json status(bool enabled, const char* phase, const Json& message = nullptr) {
    return Json{{"enabled", enabled},
                {"modelReady", true},
                {"phase", phase},
                {"done", 0},
                {"total", 0},
                {"pending", 0},
                {"message", message},
                {"modelName", tavix_analysis::kModelName},
                {"downloadBytes", tavix_analysis::kDownloadBytes}};
  }

  fs::path dir_;
  std::shared_ptr<tavix_index::db::Db> db_;
  std::vector<int64_t> ids_;
  std::shared_ptr<tavix_analysis::Analysis> analysis_;
  std::shared_ptr<tavix_test::FakeApp> app_ = std::make_shared<tavix_test::FakeApp>();
  WorkerPool pool_{1};
  Dispatcher dispatcher_{*app_, pool_};
};

TEST_F(AnalysisCommands, ArgumentErrors) {
  EXPECT_EQ(call("set_analysis", R"({"enabled": 1})"),
            (Reply{false, "invalid args `enabled` for command `set_analysis`: invalid type: integer `1`, expected a boolean"}));
  EXPECT_EQ(call("auto_tags_of", "{}"),
            (Reply{false, "invalid args `id` for command `auto_tags_of`: command auto_tags_of missing required key id"}));
  EXPECT_EQ(*db_->setting("analysis"), std::nullopt);
}

TEST_F(AnalysisCommands, SwitchingOnStartsARunAndOffShowsAtOnce) {
  EXPECT_EQ(call("analysis_status", "{}"), (Reply{true, status(false, "off")}));

  auto on = call("set_analysis", R"({"enabled": true})");
  ASSERT_TRUE(on.first) << on.second.dump();
  EXPECT_EQ(on.second["enabled"], true);
  EXPECT_EQ(*db_->setting("analysis"), "on");
  analysis_->wait();
  EXPECT_EQ(call("analysis_status", "{}"), (Reply{true, status(true, "failed", "no model here")}));
  bool progress = false;
  for (auto& [event, payload] : app_->recorded()) progress |= event == "analysis-progress";
  EXPECT_TRUE(progress);  // the run's events reach the windows

  EXPECT_EQ(call("set_analysis", R"({"enabled": false})"), (Reply{true, status(false, "off", "no model here")}));
  EXPECT_EQ(*db_->setting("analysis"), "off");
}

TEST_F(AnalysisCommands, RerunWithAnalysisOffOnlyClears) {
  ASSERT_TRUE(db_->set_auto_tags(ids_[0], {{"invoice", 0.9f}}).ok());
  EXPECT_EQ(call("rerun_analysis", "{}"), (Reply{true, status(false, "off")}));
  EXPECT_FALSE(analysis_->running());
  EXPECT_TRUE(app_->recorded().empty());
  EXPECT_EQ(call("auto_tags_of", Json{{"id", ids_[0]}}.dump()), (Reply{true, Json::array()}));
  EXPECT_EQ(call("auto_categories", "{}"), (Reply{true, Json::array()}));
}

TEST_F(AnalysisCommands, CategoriesInTableOrderAndLabelsByScore) {
  EXPECT_EQ(call("auto_categories", "{}"), (Reply{true, Json::array()}));
  ASSERT_TRUE(db_->set_auto_tags(ids_[0], {{"receipt", 0.4f}, {"invoice", 0.9f}}).ok());
  ASSERT_TRUE(db_->set_auto_tags(ids_[1], {{"receipt", 0.7f}, {"unheard-of", 0.99f}}).ok());
  Json want = Json::parse(R"([{"id": "invoice", "name": "Invoice", "count": 1},
                              {"id": "receipt", "name": "Receipt", "count": 2}])");
  EXPECT_EQ(call("auto_categories", "{}").second.dump(), want.dump());
  struct Case {
    int64_t id;
    Json want;
  } cases[] = {
      {ids_[0], Json::array({"Invoice", "Receipt"})},
      {ids_[1], Json::array({"Receipt"})},  // a key of no category is left out
      {999, Json::array()},
  };
  for (const auto& c : cases) EXPECT_EQ(call("auto_tags_of", Json{{"id", c.id}}.dump()), (Reply{true, c.want})) << c.id;
}

TEST_F(AnalysisCommands, WithoutAControllerTheStatusCommandsRefuse) {
  app_->managed->analysis.reset();
  EXPECT_EQ(call("analysis_status", "{}"), (Reply{false, "the analysis is not available"}));
}

}  // namespace
