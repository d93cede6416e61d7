/*
 * Fetches one address over HTTPS with libcurl and hands the body to the caller's sink piece by
 * piece, without storing it. Each fetch sets up a handle of its own; a small record on the stack
 * carries the sink into the C callback and brings back why it ended. That record lets the end of
 * the fetch tell a stop the sink asked for, which is success, from a real failure, which becomes a
 * readable message.
 */
#include "analysis/http_downloader.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tavix_analysis {

using tavix_core::fail;

namespace {

// Typed long because curl_easy_setopt is variadic and reads numeric options as long; a plain int
// would not be converted.
constexpr long kChunk = 65'536;
constexpr long kMaxRedirects = 5;

struct Transfer {
  const Sink* sink = nullptr;
  bool stopped = false;  // the sink asked to stop
  bool threw = false;
};

// libcurl treats a return value other than the byte count as an error and aborts, which is how
// both early exits work. Exceptions are caught here because they must not pass through C code.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (n == 0) return 0;
  try {
    if (!(*t->sink)(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data), n))) {
      t->stopped = true;
      return 0;  // ends the transfer
    }
  } catch (...) {
    t->threw = true;
    return 0;
  }
  return n;
}

struct Cleanup {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

tavix_core::Result<void, std::string> HttpDownloader::fetch(std::string_view url, const Sink& sink) {
  static std::once_flag once;
  static CURLcode global = CURLE_OK;
  // Runs once per process, and later calls see the stored result, so a failed setup makes every
  // later fetch fail too.
  std::call_once(once, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global != CURLE_OK) return fail("The download failed: " + std::string(curl_easy_strerror(global)));

  std::unique_ptr<CURL, Cleanup> curl(curl_easy_init());
  if (!curl) return fail(std::string("The download failed: the download could not be set up"));
  CURL* c = curl.get();

  // libcurl needs a terminated string, which a string_view does not promise.
  const std::string address(url);
  char error[CURL_ERROR_SIZE] = {0};
  Transfer t;
  t.sink = &sink;

  // The chain stops at the first option that is refused, so no transfer starts with part of its
  // settings missing.
  bool set = curl_easy_setopt(c, CURLOPT_URL, address.c_str()) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options_.connect_timeout_s) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options_.idle_timeout_s) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kChunk) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_USERAGENT, "Tavix") == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
             curl_easy_setopt(c, CURLOPT_WRITEDATA, &t) == CURLE_OK;
  if (set && !options_.ca_file.empty()) set = curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_file.c_str()) == CURLE_OK;
  if (!set) return fail(std::string("The download failed: the download could not be set up"));

  const CURLcode r = curl_easy_perform(c);
  // Tested before the result code, since libcurl reports a sink that threw as a plain write error.
  if (t.threw) return fail(std::string("The download failed: the download stopped unexpectedly"));
  // A write error counts as success only when the sink returned false; the caller has to remember
  // that it stopped early.
  if (r == CURLE_OK || (r == CURLE_WRITE_ERROR && t.stopped)) return {};
  // The buffer holds the more detailed text; if libcurl left it empty, the general text for the
  // code is used.
  std::string why = error[0] ? std::string(error) : std::string(curl_easy_strerror(r));
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
  return fail("The download failed: " + why);
}

}  // namespace tavix_analysis
