/*
 * Gives download tests a real TLS peer on a port of its own. The constructor makes the certificate
 * and context, opens the socket and then starts a thread in serve(), which passes each connection
 * to answer(). Tests set routes from their own thread while that one runs, so mu_ guards the
 * routes and the request log. A client needs ca_file() to accept the certificate, and the
 * destructor joins the thread before it frees what the thread uses.
 */
#pragma once
// A loopback HTTPS server for download tests: a self-signed certificate for
// 127.0.0.1 made at start, one connection at a time, canned replies by path.
// Every connection is closed after its reply.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavix_test {

// The trailing arguments have defaults, so Reply{200, body} has no extra headers and announces the
// real length of its body.
struct Reply {
  Reply() = default;
  Reply(int s, std::string b, std::vector<std::pair<std::string, std::string>> h = {},
        std::optional<size_t> a = std::nullopt, bool st = false)
      : status(s), body(std::move(b)), headers(std::move(h)), announced(a), stall(st) {}

  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<size_t> announced;  // a Content-Length other than the body's
  bool stall = false;               // after `body`, send nothing more until stopped
};

class HttpsServer {
 public:
  HttpsServer() {
    ::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the tests
    // The downloader must reach this server directly.
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    ::setenv("no_proxy", "127.0.0.1", 1);
    // Must come before the thread starts, because serve() builds each connection from ctx_.
    make_certificate();
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so servers can run side by side. getsockname then
    // tells which one it was, and url() depends on it.
    a.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 8) != 0)
      throw std::runtime_error("bind");
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~HttpsServer() {
    // The order matters: the thread polls the socket and uses the context until it is joined. When
    // idle it sees stop_ within about 50 ms.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
    SSL_CTX_free(ctx_);
    std::error_code ec;
    std::filesystem::remove(ca_file_, ec);
  }

  void route(const std::string& path, Reply r) {
    // The server may be looking up a reply at this moment. A second route for the same path
    // replaces the first.
    std::lock_guard<std::mutex> g(mu_);
    routes_[path] = std::move(r);
  }
  // A chain of n redirects from `from` that ends at `to`.
  void redirects(const std::string& from, int n, const std::string& to) {
    std::string here = from;
    for (int i = 0; i < n; ++i) {
      // With from "/a" and n = 3 the chain is /a, /a/hop1, /a/hop2, to. With n = 1 it leads
      // straight to the target.
      const std::string next = i + 1 == n ? to : from + "/hop" + std::to_string(i + 1);
      // A target that starts with http is kept as given, so a chain can leave this server; a bare
      // path gets this server's address.
      route(here, Reply{302, "", {{"Location", next.rfind("http", 0) == 0 ? next : url(next)}}});
      here = next;
    }
  }

  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }
  const std::string& ca_file() const { return ca_file_; }
  // Returns a copy, so the caller can loop over it while the server adds more.
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
  }

 private:
  void make_certificate() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* cert = X509_new();
    if (!key || !cert) throw std::runtime_error("key");
    // The field counts from zero, so 2 means X.509 version 3, the version that has extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::time(nullptr)));
    // Valid from an hour ago until a day from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    // The key must be in place before the extensions are made, since the "hash" key identifier is
    // computed from it.
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer and subject are the same name, as the certificate is signed with its own key.
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    // Clients compare an address with the IP entry of the alternative name. CA:TRUE and
    // keyCertSign let the same certificate act as the authority in ca_file().
    const std::pair<int, const char*> exts[] = {{NID_subject_alt_name, "IP:127.0.0.1"},
                                                {NID_basic_constraints, "critical,CA:TRUE"},
                                                {NID_key_usage, "critical,digitalSignature,keyCertSign"},
                                                {NID_subject_key_identifier, "hash"}};
    for (const auto& [nid, value] : exts) {
      X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
      if (!e) throw std::runtime_error("extension");
      // Stores a copy at the end of the list, so e still has to be freed here.
      X509_add_ext(cert, e, -1);
      X509_EXTENSION_free(e);
    }
    // Signed last, because the signature covers everything set above.
    if (X509_sign(cert, key, EVP_sha256()) == 0) throw std::runtime_error("sign");

    static std::atomic<int> n{0};
    ca_file_ = (std::filesystem::temp_directory_path() /
                ("tavix-test-ca-" + std::to_string(::getpid()) + "-" + std::to_string(n++) + ".pem"))
                   .string();
    FILE* f = std::fopen(ca_file_.c_str(), "w");
    if (!f) throw std::runtime_error("ca file");
    // Only the certificate goes to disk; the key stays in memory.
    PEM_write_X509(f, cert);
    std::fclose(f);

    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate(ctx_, cert) != 1 || SSL_CTX_use_PrivateKey(ctx_, key) != 1)
      throw std::runtime_error("context");
    // The context holds its own references to both, so these can go.
    X509_free(cert);
    EVP_PKEY_free(key);
  }

  void serve() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // Waits 50 ms at most, so that stop_ is looked at even when no client comes.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Five seconds for each read or write. There is only one thread, so a silent client would
      // otherwise block all later ones.
      timeval tv{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      // If the client refuses the certificate the handshake fails, and no request is logged.
      if (SSL_accept(ssl) == 1) answer(ssl);
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ::close(fd);
      // OpenSSL keeps errors in a queue for each thread; those of one connection must not show up
      // in the next.
      ERR_clear_error();
    }
  }

  void answer(SSL* ssl) {
    std::string head;
    char buf[4096];
    // The request head can arrive in pieces, so it reads until the blank line or about 16 KB.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
      const int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return;
      head.append(buf, static_cast<size_t>(n));
    }
    const size_t sp1 = head.find(' ');
    // "GET /file HTTP/1.1" gives "/file". Without a space sp1 + 1 wraps to 0, which is a valid
    // start, and the check below returns.
    const size_t sp2 = head.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    const std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    Reply r{404, "no such file", {}, std::nullopt, false};
    {
      // Held only to log the path and copy the reply, so a slow or stalled client does not block
      // route() and requests(). Paths without a route are logged too.
      std::lock_guard<std::mutex> g(mu_);
      requests_.push_back(path);
      if (auto it = routes_.find(path); it != routes_.end()) r = it->second;
    }
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " Reply\r\nConnection: close\r\n";
    // A stalled reply names no length, so the client cannot take the empty body for complete.
    if (!r.stall) out += "Content-Length: " + std::to_string(r.announced.value_or(r.body.size())) + "\r\n";
    for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
    out += "\r\n";
    out += r.body;
    if (!write_all(ssl, out)) return;
    if (r.stall) {
      // Ends after 20 seconds even if the client stays, and within about 20 ms of stop_.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!stop_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  static bool write_all(SSL* ssl, const std::string& s) {
    size_t at = 0;
    while (at < s.size()) {
      // SSL_write takes an int, so a call gets at most 65,536 bytes. It may take fewer, so `at`
      // moves on by what was really written.
      const int n = SSL_write(ssl, s.data() + at, static_cast<int>(std::min<size_t>(s.size() - at, 1 << 16)));
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
    }
    return true;
  }

  SSL_CTX* ctx_ = nullptr;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::string ca_file_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Mutable, so that the const requests() can lock it.
  mutable std::mutex mu_;
  std::map<std::string, Reply> routes_;
  std::vector<std::string> requests_;
};

}  // namespace tavix_test
