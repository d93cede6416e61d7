#pragma once
// A small HTTP/1.1 server on 127.0.0.1 that hands the web view's PDF display
// the library's PDF files, with byte ranges. One request per connection; only
// requests naming our own address, port and random token are served.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavix_app::pdf_server {

// Document id → path of a present PDF of the library, or nothing.
using FileLookup = std::function<std::optional<std::filesystem::path>(int64_t)>;

struct PdfServer {
  std::string token;  // 32 lower-case hex digits
  uint16_t port = 0;
};

struct Options {
  std::chrono::milliseconds read_timeout{10'000};
  std::chrono::milliseconds write_timeout{60'000};
  // The whole request head must come within this, however it trickles in.
  std::chrono::milliseconds head_timeout{5'000};
  // Connections served at once. When all are held, a newcomer takes the slot
  // of the oldest connection still waiting for its head; when every one is
  // sending an answer, the accept thread waits for a free slot.
  unsigned max_connections = 32;
};

// Binds 127.0.0.1 on a port the system picks and starts the accept thread.
// Nothing when the server cannot start; the application then goes on without it.
std::optional<PdfServer> start(std::shared_ptr<const FileLookup> lookup, Options options = {});

// Serves one request on the accepted socket `fd` and closes it. False on an
// I/O failure, which callers ignore.
bool handle(int fd, uint16_t port, const std::string& token, const FileLookup& lookup,
            const Options& options);

// What the server reads of a request head: the method, the target, and the
// Host and Range values (the last of each; a second Host is noted).
struct RequestHead {
  std::string method, target;
  std::optional<std::string> host, range;
  bool second_host = false;
};

// The head as it came, through its blank line; ill-formed UTF-8 is replaced.
RequestHead parse_head(std::string_view raw);

// "/TOKEN/ID.pdf" (the query cut off already) → ID; nothing for any other path.
std::optional<int64_t> document_id(std::string_view path, const std::string& token);

// A header-only answer.
bool status_only(int fd, uint16_t status, std::string_view reason);

// "http://127.0.0.1:PORT/TOKEN/ID.pdf"
std::string url(const PdfServer& server, int64_t id);

}  // namespace tavix_app::pdf_server
