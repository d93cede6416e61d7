/*
 * Fetches files with HttpDownloader from a loopback HTTPS server that each Download test owns, and
 * checks the bytes, the chunk sizes and the error texts. A test sets its routes first; get() then
 * builds a downloader that accepts the server's certificate and records what reaches the sink. The
 * last test passes the same kind of downloader to model::ensure_models and follows one folder
 * through failed, cancelled and finished runs.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "analysis/http_downloader.hpp"
#include "analysis/model_files.hpp"
#include "tests/analysis/https_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace model = tavix_analysis::model;
using tavix_analysis::HttpDownloader;
using tavix_analysis::ModelFile;
using tavix_test::HttpsServer;
using tavix_test::Reply;

// mt19937 gives the same sequence for a seed everywhere, so a failure can be repeated. Each body
// has its own seed, so one file cannot pass for another.
std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

std::string sha256_hex(const std::string& bytes) {
  std::array<uint8_t, 32> d{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d.data());
  return model::hex(d);
}

// What one fetch gave: its result, the bytes joined in order of arrival, the number of sink calls
// and the size in bytes of the largest chunk.
struct Got {
  tavix_core::Result<void, std::string> result;
  std::string body;
  size_t chunks = 0;
  size_t largest = 0;
};

class Download : public ::testing::Test {
 protected:
  HttpDownloader downloader(long idle = 30) {
    HttpDownloader::Options o;
    // The server signs its own certificate, so a fetch succeeds only with this file as the
    // authority.
    o.ca_file = server.ca_file();
    o.idle_timeout_s = idle;
    return HttpDownloader(o);
  }
  Got get(const std::string& url, long idle = 30, size_t stop_after = 0) {
    Got g{tavix_core::Result<void, std::string>(), {}, 0, 0};
    auto d = downloader(idle);
    g.result = d.fetch(url, [&](std::span<const uint8_t> chunk) {
      g.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
      ++g.chunks;
      g.largest = std::max(g.largest, chunk.size());
      // 0 means never stop. Otherwise the sink returns false on call number stop_after, after that
      // chunk has been stored: with 1, the first chunk is kept and is the last.
      return stop_after == 0 || g.chunks < stop_after;
    });
    return g;
  }
  // GoogleTest makes a new fixture for each test, so routes and logged requests do not carry over.
  HttpsServer server;
};

TEST_F(Download, HandsTheWholeBodyOverInChunks) {
  const std::string body = random_bytes(300'000, 1);
  server.route("/file", Reply{200, body});
  auto g = get(server.url("/file"));
  ASSERT_TRUE(g.result) << g.result.error();
  EXPECT_EQ(g.body, body);
  // With at most 65,536 bytes in a chunk, 300,000 bytes need at least five.
  EXPECT_GT(g.chunks, 1u);
  EXPECT_LE(g.largest, 65536u);
}

TEST_F(Download, RedirectsAreFollowedUpToFive) {
  server.route("/target", Reply{200, "arrived"});
  server.redirects("/five", 5, "/target");
  // One hop more than allowed, so the two chains together pin the limit from both sides.
  server.redirects("/six", 6, "/target");
  auto five = get(server.url("/five"));
  ASSERT_TRUE(five.result) << five.result.error();
  EXPECT_EQ(five.body, "arrived");

  auto six = get(server.url("/six"));
  ASSERT_FALSE(six.result);
  EXPECT_EQ(six.result.error(), "The download failed: Maximum (5) redirects followed");
  EXPECT_EQ(six.body, "");
}

TEST_F(Download, Failures) {
  // 11 bytes are sent but 5000 announced, and then the connection closes. The missing rest must
  // count as a failure, not as a short file.
  server.route("/short", Reply{200, "only a part", {}, 5000});
  // The target is a full address, so the server sends it as it stands and the redirect leads from
  // HTTPS to plain HTTP.
  server.redirects("/to-http", 1, "http://127.0.0.1:1/plain");
  struct Case {
    std::string url;
    std::string want;  // the start of the error
  };
  const std::vector<Case> cases{
      {server.url("/missing"), "The download failed: The requested URL returned error: 404"},
      {server.url("/short"), "The download failed: "},
      {server.url("/to-http"), "The download failed: "},
      {"http://127.0.0.1:1/plain", "The download failed: "},
  };
  for (const auto& c : cases) {
    auto g = get(c.url);
    ASSERT_FALSE(g.result) << c.url;
    // rfind with position 0 can match only at the start, so this is a starts-with check.
    EXPECT_EQ(g.result.error().rfind(c.want, 0), 0u) << c.url << ": " << g.result.error();
    EXPECT_GT(g.result.error().size(), std::string("The download failed: ").size()) << c.url;
  }
  // Nothing was asked for over plain HTTP.
  for (const auto& path : server.requests()) EXPECT_NE(path, "/plain");
}

TEST_F(Download, AnUntrustedServerIsRefused) {
  server.route("/file", Reply{200, "secret"});
  // Default options, without the server's ca_file. The handshake fails before a request is sent,
  // so the sink gets nothing.
  HttpDownloader system_store;
  std::string body;
  auto r = system_store.fetch(server.url("/file"), [&](std::span<const uint8_t> c) {
    body.append(reinterpret_cast<const char*>(c.data()), c.size());
    return true;
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("The download failed: ", 0), 0u);
  EXPECT_TRUE(body.empty());
}

TEST_F(Download, ASinkThatStopsEndsTheTransferAsASuccess) {
  server.route("/file", Reply{200, random_bytes(400'000, 2)});
  // The body is larger than one chunk can be, so stopping after the first leaves bytes unread. The
  // result is still a success: a caller whose sink stops must remember that it did.
  auto g = get(server.url("/file"), 30, 1);
  ASSERT_TRUE(g.result) << g.result.error();
  EXPECT_EQ(g.chunks, 1u);
}

TEST_F(Download, AStalledServerTimesOut) {
  // The server sends headers and then nothing for up to 20 seconds, so the idle limit of one
  // second has to end the wait.
  server.route("/stall", Reply{200, "", {}, std::nullopt, true});
  auto g = get(server.url("/stall"), 1);
  ASSERT_FALSE(g.result);
  EXPECT_EQ(g.result.error().rfind("The download failed: ", 0), 0u) << g.result.error();
}

// Only picks a path and clears it; creating the folder is left to the code under test. names()
// gives an empty list for a folder that does not exist, because the error_code turns the failed
// open into an end iterator. It sorts, as directory order is unspecified.
class Folder {
 public:
  Folder() {
    static int n = 0;
    path_ = fs::temp_directory_path() / ("tavix-dl-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::remove_all(path_);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(path_, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path path_;
};

TEST_F(Download, ModelFilesOverHttps) {
  const std::string onnx = random_bytes(200'000, 3), tok = random_bytes(70'000, 4);
  std::string damaged = onnx;
  // One flipped bit keeps the length at 200,000, so only the hash can tell the files apart.
  damaged[123'456] ^= 0x01;
  server.route("/rev/model.onnx", Reply{200, onnx});
  server.route("/rev/tokenizer.json", Reply{200, tok});
  server.route("/bad/model.onnx", Reply{200, damaged});
  const std::string onnx_sha = sha256_hex(onnx), tok_sha = sha256_hex(tok);
  const std::string good_url = server.url("/rev/model.onnx"), tok_url = server.url("/rev/tokenizer.json");
  const std::string bad_url = server.url("/bad/model.onnx"), gone_url = server.url("/gone/model.onnx");
  // Name, hash and size stay the same whatever the address, so the runs below differ only in what
  // the server sends.
  auto list = [&](const std::string& model_url) {
    return std::vector<ModelFile>{{"model.onnx", model_url, onnx_sha, onnx.size()},
                                  {"tokenizer.json", tok_url, tok_sha, tok.size()}};
  };
  auto d = downloader();
  auto any = [](uint64_t, uint64_t) { return true; };

  Folder f;
  // The runs share one folder and their order matters: each failed run must leave it empty for the
  // next, and the last run needs the files of the good one.
  auto damaged_run = model::ensure_models(f.path(), list(bad_url), d, any);
  ASSERT_FALSE(damaged_run);
  EXPECT_EQ(damaged_run.error(), "The downloaded file model.onnx was not the expected one, so it was thrown away.");
  EXPECT_TRUE(f.names().empty());

  auto missing = model::ensure_models(f.path(), list(gone_url), d, any);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "The download failed: The requested URL returned error: 404");
  EXPECT_TRUE(f.names().empty());

  // A progress callback that returns false ends the run, with this exact word as the error.
  auto cancelled = model::ensure_models(f.path(), list(good_url), d, [](uint64_t, uint64_t) { return false; });
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), "cancelled");
  EXPECT_TRUE(f.names().empty());

  std::vector<std::pair<uint64_t, uint64_t>> calls;
  auto ok = model::ensure_models(f.path(), list(good_url), d, [&](uint64_t a, uint64_t b) {
    calls.emplace_back(a, b);
    return true;
  });
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(f.names(), (std::vector<std::string>{"model.onnx", "tokenizer.json"}));
  EXPECT_TRUE(model::models_ready(f.path(), list(good_url)));
  ASSERT_FALSE(calls.empty());
  // 200,000 + 70,000: progress counts over both files together and ends at the total.
  EXPECT_EQ(calls.back(), (std::pair<uint64_t, uint64_t>{270'000, 270'000}));
  // Strictly rising, so the count does not start again at the second file and no value is reported
  // twice.
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_GT(calls[i].first, calls[i - 1].first);

  // A second run asks the server for nothing.
  const size_t before = server.requests().size();
  ASSERT_TRUE(model::ensure_models(f.path(), list(good_url), d, any));
  EXPECT_EQ(server.requests().size(), before);
}

}  // namespace
