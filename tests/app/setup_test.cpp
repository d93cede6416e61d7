/*
 * Checks how two environment values become a data folder, and how setup then builds the
 * application's state inside it. The table test calls resolve_data_dir alone. The fixture tests
 * run the whole setup against a fake app in a scratch folder and look at what ends up in Managed:
 * state and server details on success, neither on failure.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/managed.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "fake_app.hpp"

namespace {

namespace fs = std::filesystem;
using tavix_app::SetupEnv;

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id separates test processes running at the same time, and the test name
    // separates tests within one process. A folder left by an earlier process with the same id is
    // cleared below.
    root_ = fs::temp_directory_path() / ("tavix-setup-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
  std::shared_ptr<tavix_test::FakeApp> app_ = std::make_shared<tavix_test::FakeApp>();
  tavix_app::Managed managed_;
};

TEST(DataFolder, ResolvesFromTheVariableOrTheUserFolder) {
  struct Case {
    std::optional<std::string> var, user;
    std::optional<std::string> want;  // nothing: an error
  } cases[] = {
      {std::nullopt, "/home/u/.local/share", "/home/u/.local/share/app.tavix"},
      {"/data/t", "/home/u/.local/share", "/data/t"},
      {"rel/dir", "/home/u/.local/share", "rel/dir"},  // used unchanged
      {"", "/home/u/.local/share", ""},                // set, though empty
      {"/data/t", std::nullopt, std::nullopt},         // the user folder is asked for all the same
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = tavix_app::resolve_data_dir(SetupEnv{c.var, c.user});
    // Has to be an ASSERT: the lines below read the value or the error according to c.want, which
    // is only valid once r is known to match it.
    ASSERT_EQ(r.ok(), c.want.has_value()) << c.var.value_or("(unset)");
    if (c.want) {
      EXPECT_EQ(r->string(), *c.want);
    } else {
      EXPECT_EQ(r.error(), "Tavix could not find a folder for its data.");
    }
  }
}

TEST_F(SetupTest, CreatesMissingFoldersAndTheLibrary) {
  fs::path dir = root_ / "a" / "b" / "c";
  // None of a, b and c exists yet, so setup has to create the whole chain. The user folder only
  // has to be given, since the variable wins.
  auto r = tavix_app::setup(app_, managed_, SetupEnv{dir.string(), "/nonexistent-user-data"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(fs::is_regular_file(dir / "tavix.db"));
  auto state = managed_.state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->data_dir, dir);
  EXPECT_TRUE(state->db);
  // The loopback server starts on this machine and is registered.
  auto server = managed_.pdf_server();
  ASSERT_TRUE(server.has_value());
  EXPECT_EQ(server->token.size(), 32u);
  EXPECT_NE(server->port, 0);
}

TEST_F(SetupTest, FailuresStopBeforeAnyStateIsStored) {
  // A regular file in the middle of a path makes creating a folder below it fail.
  std::ofstream(root_ / "plain-file") << "x";
  fs::create_directories(root_ / "damaged");
  std::ofstream(root_ / "damaged" / "tavix.db") << std::string(4096, 'Z');
  struct Case {
    SetupEnv env;
    const char* error_part;
  } cases[] = {
      {{(root_ / "plain-file" / "below").string(), "/u"}, "could not create its data folder"},
      {{(root_ / "damaged").string(), "/u"}, ""},
      {{(root_ / "fine").string(), std::nullopt}, "could not find a folder"},
  };
  for (const auto& c : cases) {
    // A new Managed for each case, so that nothing stored by one case can affect the checks of the
    // next.
    tavix_app::Managed managed;
    auto r = tavix_app::setup(app_, managed, c.env);
    ASSERT_FALSE(r) << c.env.data_dir_var.value_or("");
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
    EXPECT_FALSE(managed.state());
    EXPECT_FALSE(managed.pdf_server().has_value());
  }
  // The missing user folder is reported before any folder is created, even though the variable
  // names a usable path.
  EXPECT_FALSE(fs::exists(root_ / "fine"));
}

}  // namespace
