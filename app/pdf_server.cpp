#include "app/pdf_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "app/preview_range.hpp"
#include "core/owned_fd.hpp"
#include "core/text.hpp"
#include "formats/text_codec.hpp"

namespace tavix_app::pdf_server {

namespace {

constexpr size_t kChunk = 2048;
constexpr size_t kMaxHead = 16384;
constexpr size_t kBodyBuffer = 262144;

bool write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool write_all(int fd, std::string_view s) { return write_all(fd, s.data(), s.size()); }

bool set_timeout(int fd, int option, std::chrono::milliseconds t) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The connections being served. One still waiting for its request head is
// idle: when every slot is held, the oldest idle one is cut off for the
// newcomer, so slow clients cannot shut the app's own requests out.
struct Slots {
  struct Active {
    int fd;
    std::chrono::steady_clock::time_point since;
    bool in_head = true;
    bool dropped = false;
  };
  std::mutex m;
  std::condition_variable cv;
  std::list<Active> active;
  unsigned busy = 0;  // entries not dropped
};

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<int64_t> document_id(std::string_view path, const std::string& token) {
  if (path.size() < token.size() + 2 || path[0] != '/') return std::nullopt;
  if (path.substr(1, token.size()) != token || path[token.size() + 1] != '/') return std::nullopt;
  std::string_view rest = path.substr(token.size() + 2);
  constexpr std::string_view ext = ".pdf";
  if (rest.size() <= ext.size() || rest.substr(rest.size() - ext.size()) != ext) return std::nullopt;
  std::string_view digits = rest.substr(0, rest.size() - ext.size());
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

RequestHead parse_head(std::string_view raw) {
  std::string text = tavix_formats::decode_utf8(tavix_formats::as_bytes(raw));
  std::vector<std::string_view> lines;
  for (size_t at = 0;;) {
    size_t end = text.find("\r\n", at);
    lines.push_back(std::string_view(text).substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  RequestHead head;
  std::string_view request = lines.front();
  size_t sp = request.find(' ');
  head.method = request.substr(0, sp);
  if (sp != std::string_view::npos) {
    std::string_view after = request.substr(sp + 1);
    head.target = after.substr(0, after.find(' '));
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = trim(lines[i].substr(0, colon));
    if (name.empty()) continue;
    std::string_view value = trim(lines[i].substr(colon + 1));
    if (tavix_core::text::ascii_iequals(name, "host")) {
      head.second_host |= head.host.has_value();
      head.host = value;
    }
    else if (tavix_core::text::ascii_iequals(name, "range")) head.range = value;
  }
  return head;
}

bool status_only(int fd, uint16_t status, std::string_view reason) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                     "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  return write_all(fd, head);
}

namespace {

// Serves one request on `fd`, which the caller closes; `head_read` is called
// once the whole request head has come.
bool serve(int fd, uint16_t port, const std::string& token, const FileLookup& lookup, const Options& options,
           const std::function<void()>& head_read) {
  using Clock = std::chrono::steady_clock;
  if (!set_timeout(fd, SO_SNDTIMEO, options.write_timeout)) return false;

  // One deadline for the whole head: a client sending a byte now and then
  // must not hold the connection for longer than that.
  const auto deadline = Clock::now() + options.head_timeout;
  std::string raw;
  char chunk[kChunk];
  for (;;) {
    if (raw.size() > kMaxHead) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= std::chrono::milliseconds(0)) return false;
    if (!set_timeout(fd, SO_RCVTIMEO, std::min(left + std::chrono::milliseconds(1), options.read_timeout)))
      return false;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    raw.append(chunk, static_cast<size_t>(n));
    if (raw.size() >= 4 && raw.find("\r\n\r\n") != std::string::npos) break;
  }
  if (head_read) head_read();
  const RequestHead head = parse_head(raw);
  const auto& [method, target, host, range, second_host] = head;

  if (second_host) return status_only(fd, 400, "Bad Request");
  if (method != "GET" && method != "HEAD") return status_only(fd, 405, "Method Not Allowed");
  if (!host || *host != "127.0.0.1:" + std::to_string(port)) return status_only(fd, 403, "Forbidden");
  auto id = document_id(std::string_view(target).substr(0, target.find('?')), token);
  if (!id) return status_only(fd, 404, "Not Found");
  auto path = lookup(*id);
  if (!path) return status_only(fd, 404, "Not Found");
  Fd file{tavix_core::open_regular(path->c_str())};
  if (file.fd < 0) return status_only(fd, 404, "Not Found");
  struct stat st{};
  if (::fstat(file.fd, &st) != 0) return false;
  uint64_t size = static_cast<uint64_t>(st.st_size);

  uint64_t first = 0, last = size == 0 ? 0 : size - 1;
  uint16_t status = 200;
  const char* reason = "OK";
  if (range) {
    auto r = preview::parse_range(*range, size);
    if (!r) {
      return write_all(fd, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
    std::tie(first, last) = *r;
    status = 206;
    reason = "Partial Content";
  }
  uint64_t length = size == 0 ? 0 : last - first + 1;
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                    "\r\nContent-Type: application/pdf\r\nAccept-Ranges: bytes\r\nContent-Length: " +
                    std::to_string(length) + "\r\n";
  if (range)
    out += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
           std::to_string(size) + "\r\n";
  out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
  if (!write_all(fd, out)) return false;
  if (method == "HEAD" || length == 0) return true;

  if (::lseek(file.fd, static_cast<off_t>(first), SEEK_SET) < 0) return false;
  std::vector<char> buf(kBodyBuffer);
  uint64_t left = length;
  while (left > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
    ssize_t n = ::read(file.fd, buf.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the file shrank: the body ends short
    if (!write_all(fd, buf.data(), static_cast<size_t>(n))) return false;
    left -= static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace

bool handle(int fd, uint16_t port, const std::string& token, const FileLookup& lookup,
            const Options& options) {
  Fd conn{fd};
  return serve(fd, port, token, lookup, options, {});
}

std::optional<PdfServer> start(std::shared_ptr<const FileLookup> lookup, Options options) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  unsigned char random[16];
  if (::getentropy(random, sizeof random) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  static const char* hex = "0123456789abcdef";
  PdfServer server;
  for (unsigned char b : random) {
    server.token += hex[b >> 4];
    server.token += hex[b & 15];
  }
  server.port = ntohs(addr.sin_port);

  auto slots = std::make_shared<Slots>();
  unsigned max = std::max(1u, options.max_connections);
  try {
    std::thread([fd, token = server.token, port = server.port, lookup, options, slots, max] {
      for (;;) {
        int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) continue;
        std::list<Slots::Active>::iterator self;
        {
          std::unique_lock lock(slots->m);
          if (slots->busy >= max) {
            // The oldest idle head goes; its thread sees the end at once and
            // closes it (only after leaving the list, so the descriptor
            // shut down here is always still its own).
            for (auto& a : slots->active)
              if (a.in_head && !a.dropped) {
                a.dropped = true;
                --slots->busy;
                ::shutdown(a.fd, SHUT_RDWR);
                break;
              }
          }
          slots->cv.wait(lock, [&] { return slots->busy < max; });
          ++slots->busy;
          self = slots->active.insert(slots->active.end(), {conn, std::chrono::steady_clock::now()});
        }
        auto head_read = [slots, self] {
          std::lock_guard lock(slots->m);
          self->in_head = false;
        };
        auto release = [slots, self, conn] {
          {
            std::lock_guard lock(slots->m);
            if (!self->dropped) --slots->busy;
            slots->active.erase(self);
          }
          slots->cv.notify_one();
          ::close(conn);
        };
        try {
          std::thread([conn, port, token, lookup, options, head_read, release] {
            try {
              serve(conn, port, token, *lookup, options, head_read);
            } catch (...) {
              // An answer that could not be built ends that connection only.
            }
            release();
          }).detach();
        } catch (const std::system_error&) {
          // No thread for this connection: drop it and keep serving.
          release();
        }
      }
    }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
    return std::nullopt;
  }
  return server;
}

std::string url(const PdfServer& server, int64_t id) {
  return "http://127.0.0.1:" + std::to_string(server.port) + "/" + server.token + "/" + std::to_string(id) + ".pdf";
}

}  // namespace tavix_app::pdf_server
