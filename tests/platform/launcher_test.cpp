#include "platform/launcher.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using tavix_platform::command_line;
using tavix_platform::launch;
namespace fs = std::filesystem;

TEST(Launcher, StatusesAndStartFailures) {
  EXPECT_TRUE(launch({"/bin/true"}, true).ok());
  auto f = launch({"/bin/false", "a b", "q\"x"}, true);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error(), "Launcher \"/bin/false\" \"a b\" \"q\\\"x\" failed with exit status: 1");
  auto missing = launch({"tavix-no-such-program"}, true);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("could not start tavix-no-such-program"), std::string::npos);
  EXPECT_FALSE(launch({}, true).ok());
}

TEST(Launcher, PathIsOneArgumentAndNoDescriptorLeaks) {
  auto dir = fs::temp_directory_path() / ("tavix-launch-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto out = dir / "out";
  // The child lists its open descriptors and its arguments; nothing of ours may reach it.
  std::string script = "ls /proc/self/fd > '" + out.string() + "'; printf '%s\\n' \"$@\" >> '" + out.string() + "'";
  std::string odd = "it's a \"path\" $(rm -rf x); with spaces";
  ASSERT_TRUE(launch({"/bin/sh", "-c", script, "sh", odd}, true).ok());
  std::ifstream in(out);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  // 0, 1, 2 and the descriptor ls itself opens on /proc/self/fd.
  EXPECT_EQ(all.substr(0, 8), "0\n1\n2\n3\n");
  EXPECT_EQ(all.find("\n4\n"), std::string::npos);
  EXPECT_NE(all.find(odd + "\n"), std::string::npos);
  fs::remove_all(dir);
}

TEST(Launcher, NotWaitingLeavesNoZombie) {
  ASSERT_TRUE(launch({"/bin/true"}, false).ok());
  // Every child of ours is reaped once it ends, however long it takes to
  // run: looked at without reaping it here (WNOWAIT), a zombie would stay.
  siginfo_t info{};
  int children = 0;
  for (int i = 0; i < 6000 && (children = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int why = children < 0 ? errno : 0;
  EXPECT_EQ(children, -1);
  EXPECT_EQ(why, ECHILD);
}

TEST(Launcher, CommandLineQuoting) { EXPECT_EQ(command_line({"gio", "open", "--", "/a b"}), "\"gio\" \"open\" \"--\" \"/a b\""); }

}  // namespace
