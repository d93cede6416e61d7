#pragma once
// The input stream WebKit reads a file body from.

#include <gio/gio.h>

#include "shell/file_body.hpp"

namespace tavix_shell {

// A new stream (full reference) giving the body's bytes from its offset,
// ending after its length or earlier when the file has shrunk. Reads go by
// position, so other readers of the same open file are not disturbed. The
// body, and with it the descriptor, is let go when the stream is closed or
// finalized.
GInputStream* file_body_stream(SchemeFileBody body);

}  // namespace tavix_shell
