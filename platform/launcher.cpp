/*
 * Starts other programs directly, without a shell, and tells a program that could not be started
 * from one that ran and failed. launch forks, and the child sends its exec error back through a
 * pipe before the parent decides whether to wait for the exit. open_in_place waits for its
 * helper's result, while show_in_folder first asks the file manager over D-Bus and falls back to
 * launch.
 */
#include "platform/launcher.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace tavix_platform {

namespace {

using tavix_core::fail;

std::string status_text(int status) {
  if (WIFEXITED(status)) return "exit status: " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal: " + std::to_string(WTERMSIG(status));
  return "wait status: " + std::to_string(status);
}

}  // namespace

// Used for the failure message only; launch hands argv to exec unquoted. The argument a"b is shown
// as "a\"b".
std::string command_line(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& a : argv) {
    if (!out.empty()) out += ' ';
    out += '"';
    for (char c : a) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

tavix_core::Result<void, std::string> launch(const std::vector<std::string>& argv, bool wait) {
  if (argv.empty()) return fail(std::string("no program to start"));
  std::vector<char*> args;
  // These pointers borrow from argv. The array is built before the fork because allocating in the
  // child of a threaded process is not safe.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // The child reports a failed exec through this pipe (closed on success).
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(std::string(std::strerror(errno)));
  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_t pid = ::fork();
  if (pid < 0) {
    // Saved first, since the close calls may change errno.
    int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    if (devnull >= 0) ::close(devnull);
    return fail(std::string(std::strerror(e)));
  }
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
    }
    // The pipe moves to descriptor 3 so that everything from 4 up can be closed in one call. dup3
    // fails when both numbers are equal, hence the test, and it sets close-on-exec again, which
    // the success signal depends on.
    int keep = report[1];
    if (keep != 3) {
      ::dup3(keep, 3, O_CLOEXEC);
      keep = 3;
    }
    ::syscall(SYS_close_range, 4u, ~0u, 0u);
    ::execvp(args[0], args.data());
    int e = errno;
    [[maybe_unused]] ssize_t w = ::write(keep, &e, sizeof e);
    ::_exit(127);
  }
  ::close(report[1]);
  if (devnull >= 0) ::close(devnull);
  int exec_errno = 0;
  ssize_t got;
  // Blocks until the exec has succeeded or failed. Success closes the child's end and gives 0
  // bytes, but only because the parent has already closed its own write end.
  do {
    got = ::read(report[0], &exec_errno, sizeof exec_errno);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == sizeof exec_errno) {
    int st;
    // The child is exiting after its failed exec, so it is reaped here and leaves no zombie.
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return fail(std::string("could not start ") + argv[0] + ": " + std::strerror(exec_errno));
  }
  if (!wait) {
    try {
      // The thread only collects the exit status to avoid a zombie; the caller is never told how
      // the program ended.
      std::thread([pid] {
        int st;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::system_error&) {
      // Without a reaper the child lingers until we exit; it still runs.
    }
    return {};
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(std::string(std::strerror(errno)));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return fail("Launcher " + command_line(argv) + " failed with " + status_text(status));
}

tavix_core::Result<void, std::string> open_in_place(const std::filesystem::path& path) {
  // The "--" ends the options, so a path that begins with a dash is still taken as a file.
  return launch({"gio", "open", "--", path.string()}, true);
}

tavix_core::Result<void, std::string> show_in_folder(const std::filesystem::path& path) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    const char* uris[] = {uri, nullptr};
    // Waits at most 5000 ms. The call takes over the floating parameter variant, so only the reply
    // and the URI need freeing.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_free(uri);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return {};
    }
  }
  // Holds the failure of either the connection or the call; the call is made only when connecting
  // left it null.
  if (error) g_error_free(error);
  // No file manager on the bus: open the folder that holds it.
  return launch({"gio", "open", "--", path.parent_path().string()}, false);
}

}  // namespace tavix_platform
