/*
 * Follows a call from its name and JSON arguments through the dispatcher to the answer a responder
 * receives, then puts the worker pool through throwing and stopping. The fixture's commands mostly
 * hand back what they read, so an answer shows how an argument was parsed or which text a bad one
 * gives. Their handlers do not touch the application state, so a stub object can take its place.
 * The last test runs the build commands first without state and then with it.
 */
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <future>

#include "app/worker_pool.hpp"
#include "tests/app/fake_app.hpp"

namespace {

using namespace tavix_app;
using tavix_test::FakeApp;
using tavix_test::RecordingResponder;

// Handed out under an AppState pointer purely to make that pointer non-null. It must not be used
// as an AppState, so it suits only commands that need the state to be there but do not read it.
struct AppStateStub {};

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() : pool_(2), dispatcher_(app_, pool_) {
    // Commands shaped like the real ones: arguments read in table order.
    dispatcher_.add({"open_file", true, Mode::Sync, [](Context& c) -> CmdResult<Json> {
                       auto id = c.args.i64("id");
                       if (!id) return tavix_core::fail(id.error());
                       return Json(*id);
                     }});
    dispatcher_.add({"rename_tag", true, Mode::Sync, [](Context& c) -> CmdResult<Json> {
                       // id is read before name, and the handler returns at the first failure. A
                       // call with {} is therefore answered with the complaint about id alone.
                       auto id = c.args.i64("id");
                       if (!id) return tavix_core::fail(id.error());
                       auto name = c.args.string("name");
                       if (!name) return tavix_core::fail(name.error());
                       return Json(*name);
                     }});
    dispatcher_.add({"search_files", true, Mode::Async, [](Context& c) -> CmdResult<Json> {
                       auto limit = c.args.u32("limit");
                       if (!limit) return tavix_core::fail(limit.error());
                       return Json(*limit);
                     }});
    dispatcher_.add({"tag_files_as", true, Mode::Sync, [](Context& c) -> CmdResult<Json> {
                       auto ids = c.args.i64_list("ids");
                       if (!ids) return tavix_core::fail(ids.error());
                       // Answers with the number of ids, so an empty list gives 0 and not an
                       // error.
                       return Json(ids->size());
                     }});
    dispatcher_.add({"set_analysis", true, Mode::Sync, [](Context& c) -> CmdResult<Json> {
                       auto on = c.args.boolean("enabled");
                       if (!on) return tavix_core::fail(on.error());
                       return Json(*on);
                     }});
    dispatcher_.add({"is_debug_build", false, Mode::Sync, [](Context&) -> CmdResult<Json> { return Json(false); }});
    dispatcher_.add({"reset_library", true, Mode::Async, [](Context&) -> CmdResult<Json> {
                       return tavix_core::fail(CallError::message("This is only available in debug builds."));
                     }});
    dispatcher_.add({"list_files", true, Mode::Async, [](Context&) -> CmdResult<Json> {
                       // An exception thrown by the work becomes a rejection: the prefix given
                       // here followed by the exception's own text, which makes "Tavix could not
                       // finish the search: disk on fire".
                       return background("Tavix could not finish the search: ",
                                         []() -> CmdResult<Json> { throw std::runtime_error("disk on fire"); });
                     }});
  }

  // For a name that is not registered, dispatch returns false; the refusal is then built here and
  // nothing is waited for. In the other case wait() blocks until the handler's answer arrives, so
  // synchronous and asynchronous commands are called alike.
  std::pair<bool, Json> call(const std::string& name, std::optional<Json> args) {
    auto r = std::make_shared<RecordingResponder>();
    if (!dispatcher_.dispatch({name, std::move(args), r})) return {false, Json(not_found_text(name))};
    return r->wait();
  }

  // The dispatcher is built from the app and the pool, and members are initialised in the order of
  // declaration, so it has to stay last.
  FakeApp app_;
  WorkerPool pool_;
  Dispatcher dispatcher_;
};

TEST_F(DispatcherTest, AnswersAndErrorTexts) {
  // The deleter casts back to the stub, so the object is destroyed as the type it was created as.
  // The default deleter would run AppState's destructor on it.
  app_.managed = std::shared_ptr<AppState>(reinterpret_cast<AppState*>(new AppStateStub),
                                           [](AppState* p) { delete reinterpret_cast<AppStateStub*>(p); });
  auto J = [](const char* s) { return Json::parse(s); };
  struct Case {
    const char* command;
    // nullopt is a call whose payload was bytes, in which no key can be looked up.
    std::optional<Json> args;
    bool ok;
    // A bare text in a row becomes a JSON string, the form of an unknown name or a bad argument. A
    // failure from the handler itself is an object with a message key.
    Json want;
  } cases[] = {
      {"Undo", J("{}"), false, "Command Undo not found"},
      {"open_file", J(R"({"id": 3, "extra": 1})"), true, 3},
      {"open_file", J(R"({"id": "3"})"), false,
       "invalid args `id` for command `open_file`: invalid type: string \"3\", expected i64"},
      {"open_file", J(R"({"id": null})"), false,
       "invalid args `id` for command `open_file`: invalid type: null, expected i64"},
      {"open_file", J(R"({"id": 1.5})"), false,
       "invalid args `id` for command `open_file`: invalid type: floating point `1.5`, expected i64"},
      {"open_file", J("{}"), false,
       "invalid args `id` for command `open_file`: command open_file missing required key id"},
      {"open_file", std::nullopt, false,
       "invalid args `id` for command `open_file`: command open_file expected a value for key id but the IPC "
       "call used a bytes payload"},
      {"rename_tag", J("{}"), false,
       "invalid args `id` for command `rename_tag`: command rename_tag missing required key id"},
      {"rename_tag", J(R"({"id": 1, "name": "x"})"), true, "x"},
      {"search_files", J(R"({"limit": -1})"), false,
       "invalid args `limit` for command `search_files`: invalid value: integer `-1`, expected u32"},
      {"search_files", J(R"({"limit": 4294967296})"), false,
       "invalid args `limit` for command `search_files`: invalid value: integer `4294967296`, expected u32"},
      {"search_files", J(R"({"limit": 0})"), true, 0},
      {"search_files", J(R"({"limit": 4294967295})"), true, 4294967295u},
      {"tag_files_as", J(R"({"ids": []})"), true, 0},
      {"tag_files_as", J(R"({"ids": [1, "2"]})"), false,
       "invalid args `ids` for command `tag_files_as`: invalid type: string \"2\", expected i64"},
      {"set_analysis", J(R"({"enabled": 1})"), false,
       "invalid args `enabled` for command `set_analysis`: invalid type: integer `1`, expected a boolean"},
      {"reset_library", J("{}"), false, J(R"({"message": "This is only available in debug builds."})")},
      {"list_files", J("{}"), false, J(R"({"message": "Tavix could not finish the search: disk on fire"})")},
  };
  // The limit rows sit on both edges of the unsigned 32-bit range: 0 and 4294967295 are accepted,
  // while -1 and 4294967296 are refused and not wrapped round.
  for (auto& c : cases) {
    auto [ok, value] = call(c.command, c.args);
    EXPECT_EQ(ok, c.ok) << c.command << " " << (c.args ? c.args->dump() : "bytes");
    EXPECT_EQ(value, c.want) << c.command << " " << (c.args ? c.args->dump() : "bytes");
  }
}

TEST_F(DispatcherTest, StateIsLookedUpBeforeArguments) {
  // managed is still empty and the arguments lack id, so two complaints are possible. Getting the
  // one about the state shows which check comes first.
  auto [ok, value] = call("rename_tag", Json::object());
  EXPECT_FALSE(ok);
  EXPECT_EQ(value,
            "state not managed for field `state` on command `rename_tag`. You must call `.manage()` before using "
            "this command");
  // Commands without the state work before set-up.
  EXPECT_EQ(call("is_debug_build", Json::object()), (std::pair<bool, Json>{true, false}));
}

TEST(WorkerPool, ThrowingTaskEndsOnlyItself) {
  // Declared outside the inner block so that the counter outlives the pool whose tasks refer to
  // it, and is compared after the pool is gone.
  std::atomic<int> ran{0};
  {
    WorkerPool pool(2);
    pool.post([] { throw std::runtime_error("boom"); });
    for (int i = 0; i < 10; ++i) pool.post([&] { ++ran; });
  }
  EXPECT_EQ(ran, 10);
}

// The order is forced without sleeping: the only worker is held inside the first task, six tasks
// queue up behind it, and the first can end only once the queue has been dropped.
TEST(WorkerPool, StopDropsQueuedTasksAndWaitsForTheRunningOne) {
  std::promise<void> started;
  std::promise<void> release;
  auto released = release.get_future();
  std::atomic<int> ran{0};
  std::atomic<bool> running_done{false};
  WorkerPool pool(1);
  pool.post([&] {
    started.set_value();
    released.wait();
    running_done = true;
  });
  // The worker has to be inside the first task before stop() is called. Otherwise that task could
  // be dropped as well, and running_done would stay false.
  started.get_future().wait();
  // Dropping the queued task destroys what it holds, which lets the running one end.
  struct Release {
    std::promise<void>& p;
    ~Release() { p.set_value(); }
  };
  auto guard = std::make_shared<Release>(release);
  pool.post([&, guard] { ++ran; });
  // Leaves the queued task as the only owner of guard, so the promise is fulfilled when that task
  // is destroyed. With this copy kept, the running task would wait on it while stop() waits for
  // the running task.
  guard.reset();
  for (int i = 0; i < 5; ++i) pool.post([&] { ++ran; });
  // Returns only if the queue is dropped before the worker is waited for; in the opposite order
  // the two would wait for each other.
  pool.stop();
  EXPECT_TRUE(running_done);
  EXPECT_EQ(ran, 0);
  // Posting after the stop is allowed but runs nothing, and stopping a second time returns as
  // well.
  pool.post([&] { ++ran; });
  pool.stop();
  EXPECT_EQ(ran, 0);
}

}  // namespace

#include "app/commands/build.hpp"

namespace {

// The expectations fit a build in which is_debug_build answers false; there the commands reserved
// for debug builds refuse even when the state is present.
TEST(BuildCommands, AnswersAndRefusals) {
  tavix_test::FakeApp app;
  WorkerPool pool(1);
  Dispatcher d(app, pool);
  tavix_app::commands::add_build_commands(d);
  // The names passed in must be registered, because wait() returns only after the responder has
  // been answered.
  auto call = [&](const char* name) {
    auto r = std::make_shared<RecordingResponder>();
    EXPECT_TRUE(d.dispatch({name, Json::object(), r}));
    return r->wait();
  };
  // Before set-up: the state-free commands answer.
  auto info = call("build_info");
  ASSERT_TRUE(info.first);
  EXPECT_EQ(info.second.size(), 2u);
  EXPECT_EQ(info.second.begin().key(), "commit");
  EXPECT_TRUE(info.second["commit"].get<std::string>().size() == 7 || info.second["commit"] == "");
  EXPECT_EQ(call("is_debug_build"), (std::pair<bool, Json>{true, false}));
  EXPECT_EQ(call("open_viewer_window"), (std::pair<bool, Json>{true, nullptr}));
  EXPECT_EQ(app.viewer_opened, 1);
  // Without state the dispatcher answers with a plain string. The command's own refusal is an
  // object, so this check tells which of the two spoke.
  EXPECT_FALSE(call("data_folder_path").second.is_object());  // state not managed yet

  app.managed = std::shared_ptr<AppState>(reinterpret_cast<AppState*>(new AppStateStub),
                                          [](AppState* p) { delete reinterpret_cast<AppStateStub*>(p); });
  // With the state present the calls get as far as the handlers, and data_folder_path, which gave
  // a string above, now gives the message object.
  for (const char* name : {"open_data_folder", "data_folder_path", "reset_library"}) {
    EXPECT_EQ(call(name), (std::pair<bool, Json>{false, Json::parse(R"({"message":"This is only available in debug builds."})")}))
        << name;
  }
}

}  // namespace
