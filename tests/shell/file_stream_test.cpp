#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "shell/file_body.hpp"
#include "shell/file_stream.hpp"

namespace {

using tavix_shell::file_body_stream;
using tavix_shell::SchemeFileBody;

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// A file of `size` bytes, byte i being 'a' + i % 26; removed at the end.
struct TempFile {
  std::string path;
  std::string bytes;
  explicit TempFile(size_t size) {
    char name[] = "/tmp/tavix-stream-XXXXXX";
    int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    path = name;
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  ~TempFile() { ::unlink(path.c_str()); }
  int open() const { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }
};

// Reads to the end in pieces of `piece` bytes; "ERROR: ..." on a failure.
std::string drain(GInputStream* s, size_t piece) {
  std::string out;
  std::string buf(piece, '\0');
  for (;;) {
    GError* err = nullptr;
    gssize n = g_input_stream_read(s, buf.data(), buf.size(), nullptr, &err);
    if (n < 0) {
      std::string m = "ERROR: " + std::string(err->message);
      g_error_free(err);
      return m;
    }
    if (n == 0) return out;
    out.append(buf, 0, static_cast<size_t>(n));
  }
}

TEST(FileStream, ReadsExactlyTheRegionAndThenEnds) {
  TempFile f(1000);
  struct Case {
    uint64_t offset, length;
    size_t piece;
    std::string want;
  };
  const Case cases[] = {
      {0, 1000, 4096, f.bytes},                  // the whole file, one read
      {100, 250, 7, f.bytes.substr(100, 250)},   // pieces that do not divide the length
      {999, 1, 64, f.bytes.substr(999, 1)},      // the last byte
      {0, 0, 64, ""},                            // an empty region
      {500, 2000, 300, f.bytes.substr(500)},     // a region past the end stops there
      {5000, 10, 64, ""},                        // a region beyond the file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offset) + " length " + std::to_string(c.length));
    int fd = f.open();
    GInputStream* s = file_body_stream(SchemeFileBody(fd, c.offset, c.length));
    EXPECT_EQ(drain(s, c.piece), c.want);
    // Past the end the stream keeps saying so.
    char more[8];
    EXPECT_EQ(g_input_stream_read(s, more, sizeof more, nullptr, nullptr), 0);
    // Reads by position leave the descriptor's own offset alone.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
    g_object_unref(s);
  }
}

TEST(FileStream, EndsEarlyWhenTheFileShrinksAndStopsWhenItGrows) {
  TempFile f(100);
  GInputStream* s = file_body_stream(SchemeFileBody(f.open(), 10, 80));
  char head[20];
  ASSERT_EQ(g_input_stream_read(s, head, sizeof head, nullptr, nullptr), 20);
  EXPECT_EQ(std::string(head, 20), f.bytes.substr(10, 20));
  ASSERT_EQ(::truncate(f.path.c_str(), 50), 0);
  EXPECT_EQ(drain(s, 16), f.bytes.substr(30, 20));
  g_object_unref(s);

  // Bytes added behind the region are not sent.
  GInputStream* g = file_body_stream(SchemeFileBody(f.open(), 40, 10));
  int w = ::open(f.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(w, 0);
  ASSERT_EQ(::write(w, "0123456789", 10), 10);
  ::close(w);
  EXPECT_EQ(drain(g, 64), f.bytes.substr(40, 10));
  g_object_unref(g);
}

TEST(FileStream, ClosesTheDescriptorWhenTheStreamGoes) {
  TempFile f(10);
  int fd = f.open();
  GInputStream* s = file_body_stream(SchemeFileBody(fd, 0, 10));
  EXPECT_TRUE(is_open(fd));
  g_object_unref(s);
  EXPECT_FALSE(is_open(fd));

  // Closing lets it go at once, while the stream object still lives; reads
  // then fail rather than touch a descriptor that may be another file's.
  fd = f.open();
  s = file_body_stream(SchemeFileBody(fd, 0, 10));
  ASSERT_TRUE(g_input_stream_close(s, nullptr, nullptr));
  EXPECT_FALSE(is_open(fd));
  EXPECT_EQ(drain(s, 4).rfind("ERROR: ", 0), 0u);
  g_object_unref(s);

  // A copy kept elsewhere keeps the descriptor open until it goes too.
  fd = f.open();
  {
    SchemeFileBody kept(fd, 0, 10);
    s = file_body_stream(kept);
    g_object_unref(s);
    EXPECT_TRUE(is_open(fd));
  }
  EXPECT_FALSE(is_open(fd));
}

TEST(FileStream, ReadsOnAWorkerThreadAsWebKitDoes) {
  TempFile f(300'000);
  GInputStream* s = file_body_stream(SchemeFileBody(f.open(), 1, 299'998));
  struct Done {
    GMainLoop* loop;
    std::string got;
    bool ok = false;
  } done{g_main_loop_new(nullptr, FALSE), {}, false};
  done.got.resize(400'000);
  g_input_stream_read_all_async(
      s, done.got.data(), done.got.size(), G_PRIORITY_DEFAULT, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer p) {
        auto* d = static_cast<Done*>(p);
        gsize n = 0;
        d->ok = g_input_stream_read_all_finish(G_INPUT_STREAM(src), res, &n, nullptr);
        d->got.resize(n);
        g_main_loop_quit(d->loop);
      },
      &done);
  g_main_loop_run(done.loop);
  g_main_loop_unref(done.loop);
  EXPECT_TRUE(done.ok);
  EXPECT_EQ(done.got, f.bytes.substr(1, 299'998));
  g_object_unref(s);
}

TEST(FileStream, AnUnreadableDescriptorIsAnError) {
  GInputStream* s = file_body_stream(SchemeFileBody(-1, 0, 10));
  EXPECT_EQ(drain(s, 4).rfind("ERROR: The file could not be read", 0), 0u);
  g_object_unref(s);
}

}  // namespace
