// The loopback PDF server's request head: the head parser, the document
// path under the token, and the Range parser over the head's Range value
// for a few file sizes; then the whole request served over a socket pair
// (port 5000) from a small library of three PDFs: 12 of 1,000 bytes, 13
// empty, 14 gone. An answer must be a whole HTTP head whose Content-Length
// is what follows it.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/pdf_server.hpp"
#include "app/preview_range.hpp"

namespace {

namespace fs = std::filesystem;
namespace ps = tavix_app::pdf_server;

const std::string kToken = "0123456789abcdef0123456789abcdef";
constexpr uint16_t kPort = 5000;

fs::path library() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "tavix-fuzz-pdf-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    std::ofstream(fs::path(tmpl) / "a.pdf", std::ios::binary) << std::string(1000, 'p');
    std::ofstream(fs::path(tmpl) / "empty.pdf", std::ios::binary).flush();
    return fs::path(tmpl);
  }();
  static const bool cleaned = std::atexit([] {
    std::error_code ec;
    fs::remove_all(library(), ec);
  }) == 0;
  (void)cleaned;
  return dir;
}

std::optional<fs::path> lookup(int64_t id) {
  if (id == 12) return library() / "a.pdf";
  if (id == 13) return library() / "empty.pdf";
  if (id == 14) return library() / "gone.pdf";
  return std::nullopt;
}

// The answer read back; the server has closed its end by then.
std::string read_all(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

void check_answer(std::string_view answer, std::string_view method) {
  if (answer.empty()) return;  // a connection closed without an answer
  if (!answer.starts_with("HTTP/1.1 ")) std::abort();
  size_t end = answer.find("\r\n\r\n");
  if (end == std::string_view::npos) std::abort();
  std::string_view head = answer.substr(0, end + 2), body = answer.substr(end + 4);
  constexpr std::string_view name = "\r\nContent-Length: ";
  size_t at = head.find(name);
  if (at == std::string_view::npos) std::abort();
  at += name.size();
  uint64_t length = std::stoull(std::string(head.substr(at, head.find("\r\n", at) - at)));
  if (method == "HEAD" || !answer.starts_with("HTTP/1.1 20")) {
    if (!body.empty()) std::abort();
  } else if (body.size() != length) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const ps::RequestHead head = ps::parse_head(raw);
  (void)ps::document_id(std::string_view(head.target).substr(0, head.target.find('?')), kToken);
  for (uint64_t file_size : {uint64_t{0}, uint64_t{1}, uint64_t{4096}, UINT64_MAX}) {
    if (head.range) (void)tavix_app::preview::parse_range(*head.range, file_size);
    (void)tavix_app::preview::parse_range(raw, file_size);
  }

  // The socket buffers hold the request and the answer, so one thread does.
  if (size > 65536) return 0;
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = ::write(fds[0], data + sent, size - sent);
    if (n <= 0) std::abort();
    sent += static_cast<size_t>(n);
  }
  ::shutdown(fds[0], SHUT_WR);
  (void)ps::handle(fds[1], kPort, kToken, lookup, ps::Options{});
  const std::string answer = read_all(fds[0]);
  ::close(fds[0]);
  check_answer(answer, head.method);
  return 0;
}
