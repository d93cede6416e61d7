#include "app/commands/activity.hpp"

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "app/worker_pool.hpp"
#include "tests/app/fake_app.hpp"

namespace {

using namespace tavix_app;
using tavix_test::RecordingResponder;

// A window that opens while the library is being read learns how far it
// has come; before any state exists the call is refused like every other.
TEST(ActivityCommand, AnswersTheTrackersCurrentValue) {
  auto app = std::make_shared<tavix_test::FakeApp>();
  WorkerPool pool{1};
  Dispatcher dispatcher{*app, pool};
  commands::add_activity_commands(dispatcher);
  auto call = [&] {
    auto r = std::make_shared<RecordingResponder>();
    EXPECT_TRUE(dispatcher.dispatch({"activity_status", Json::object(), r}));
    return r->wait();
  };

  EXPECT_FALSE(call().first);

  auto db = *tavix_index::db::Db::open(":memory:");
  app->managed = std::make_shared<AppState>(db, std::filesystem::temp_directory_path(), Drivers{});
  auto initial = call();
  ASSERT_TRUE(initial.first);
  EXPECT_EQ(initial.second.dump(), R"({"scanning":0,"readDone":0,"readTotal":0,"error":null})");

  app->managed->activity->scan_started(*app);
  app->managed->activity->reading(*app, 3, 10);
  app->managed->activity->failed(*app, "Tavix could not read a folder.");
  EXPECT_EQ(call().second.dump(),
            R"({"scanning":1,"readDone":3,"readTotal":10,"error":"Tavix could not read a folder."})");
}

}  // namespace
