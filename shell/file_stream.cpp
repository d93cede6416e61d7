#include "shell/file_stream.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace tavix_shell {

SchemeFileBody::SchemeFileBody(int fd, uint64_t offset, uint64_t length)
    : fd_(std::make_shared<const tavix_core::OwnedFd>(fd)), offset_(offset), length_(length) {}

int SchemeFileBody::fd() const { return fd_ ? fd_->get() : -1; }

// The stream type; the C names are what GObject's macros build on.
struct TavixFileStream {
  GInputStream parent;
  SchemeFileBody* body;  // null once closed
  guint64 pos;
};

struct TavixFileStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(TavixFileStream, tavix_file_stream, G_TYPE_INPUT_STREAM)

namespace {

TavixFileStream* as_file_stream(gpointer s) {
  return G_TYPE_CHECK_INSTANCE_CAST(s, tavix_file_stream_get_type(), TavixFileStream);
}

gssize file_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                        GError** error) {
  TavixFileStream* self = as_file_stream(stream);
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
  if (!self->body) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CLOSED, "The stream is closed.");
    return -1;
  }
  const uint64_t length = self->body->length();
  if (self->pos >= length || count == 0) return 0;
  uint64_t want = std::min<uint64_t>({count, length - self->pos, static_cast<uint64_t>(G_MAXSSIZE)});
  uint64_t at = self->body->offset() + self->pos;
  if (at < self->body->offset() || at > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "The file part lies beyond any file.");
    return -1;
  }
  for (;;) {
    ssize_t n = ::pread(self->body->fd(), buffer, static_cast<size_t>(want), static_cast<off_t>(at));
    if (n >= 0) {
      // Fewer bytes than asked is fine; none means the file ends here.
      self->pos += static_cast<uint64_t>(n);
      return n;
    }
    if (errno == EINTR) continue;
    int e = errno;
    g_set_error(error, G_IO_ERROR, g_io_error_from_errno(e), "The file could not be read: %s", g_strerror(e));
    return -1;
  }
}

gboolean file_stream_close(GInputStream* stream, GCancellable*, GError**) {
  TavixFileStream* self = as_file_stream(stream);
  delete self->body;
  self->body = nullptr;
  return TRUE;
}

void file_stream_finalize(GObject* object) {
  TavixFileStream* self = as_file_stream(object);
  delete self->body;
  self->body = nullptr;
  G_OBJECT_CLASS(tavix_file_stream_parent_class)->finalize(object);
}

}  // namespace

static void tavix_file_stream_class_init(TavixFileStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = file_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = file_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = file_stream_close;
}

static void tavix_file_stream_init(TavixFileStream* self) {
  self->body = nullptr;
  self->pos = 0;
}

GInputStream* file_body_stream(SchemeFileBody body) {
  auto* self = static_cast<TavixFileStream*>(g_object_new(tavix_file_stream_get_type(), nullptr));
  self->body = new SchemeFileBody(std::move(body));
  return G_INPUT_STREAM(self);
}

}  // namespace tavix_shell
