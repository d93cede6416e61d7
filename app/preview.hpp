#pragma once
// The "tavix" scheme: preview pages, preview facts, extracted text and a
// PDF's own bytes, as one function from a request to an answer. The shell
// runs each request on a thread of its own and hands the answer back.

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/file.hpp"
#include "core/owned_fd.hpp"
#include "core/result.hpp"
#include "index/db.hpp"
#include "render/document.hpp"
#include "render/error.hpp"
#include "render/html.hpp"

namespace tavix_app {
struct AppState;
class AppHandle;
}  // namespace tavix_app

namespace tavix_app::preview {

// An open file read from `offset` for `length` bytes, so that a large answer
// is streamed in chunks rather than held in memory. The file stays open while
// any copy lives.
class FileRegion {
 public:
  FileRegion(int fd, uint64_t offset, uint64_t length);

  uint64_t offset() const { return offset_; }
  uint64_t length() const { return length_; }
  // The open descriptor (owned here; dup it to hand it on).
  int fd() const;
  // Another region of the same open file.
  FileRegion slice(uint64_t offset, uint64_t length) const;

  // Up to out.size() bytes at `pos` within the region; 0 at its end, or
  // earlier when the file has shrunk. Nothing on a read failure.
  std::optional<size_t> read_at(uint64_t pos, std::span<uint8_t> out) const;
  // The whole region (what is left of it when the file has shrunk).
  std::optional<std::vector<uint8_t>> read_all() const;

  static constexpr size_t kChunk = 256 * 1024;

 private:
  std::shared_ptr<const tavix_core::OwnedFd> fd_;
  uint64_t offset_ = 0, length_ = 0;
};

// A preview page stays the string the writer made: pages are large, and the
// shell sends a string without copying it again.
using Body = std::variant<std::vector<uint8_t>, FileRegion, std::string>;

// The answer of every road; `response` makes the HTTP answer of it.
struct Reply {
  uint16_t status = 200;
  std::string content_type;
  Body body;
  std::vector<std::pair<std::string, std::string>> headers;  // extra ones, in order
  std::optional<std::string> content_range;
};

struct HttpResponse {
  uint16_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  Body body;
};

// The answer of the scheme for a request whose path is `uri_path` as the
// URI carries it (leading slashes and all, still percent-encoded), with the
// raw query without "?" and the raw Range header value. A null state (set-up
// not finished) answers 503.
Reply handle(const std::shared_ptr<AppState>& state, std::string_view uri_path, std::optional<std::string_view> query,
             std::optional<std::string_view> range);

// `handle` on a thread of its own, with the state the shell manages at that
// moment; `respond` gets the finished HTTP answer on that thread. When no
// thread can be started the request is answered on the caller's thread.
void start_request(std::shared_ptr<AppHandle> app, std::string uri_path, std::optional<std::string> query,
                   std::optional<std::string> range, std::function<void(HttpResponse)> respond);

// "%41" → "A", "%+F" → byte 0x0F; a "%" that starts no escape stays. The
// bytes are then read as UTF-8 (ill-formed parts become U+FFFD). "+" stays.
std::string percent_decode(std::string_view text);

// The Range value, when every byte of it is visible ASCII or a tab.
std::optional<std::string_view> usable_range(std::optional<std::string_view> range);

// The render limits of every preview.
tavix_render::Limits limits();

// The last three rendered documents, keyed by path, modification time and
// size; most recently inserted first. The lock is never held while rendering.
class Cache {
 public:
  struct Key {
    std::string path;
    struct timespec mtime{};
    uint64_t size = 0;
    bool operator==(const Key& o) const;
  };

  std::shared_ptr<const tavix_render::Document> find(const Key& key);
  // Replaces any entry of the same path, puts this one first, keeps three.
  void insert(Key key, std::shared_ptr<const tavix_render::Document> doc);
  std::vector<Key> keys();

  static constexpr size_t kEntries = 3;

 private:
  std::mutex m_;
  std::list<std::pair<Key, std::shared_ptr<const tavix_render::Document>>> entries_;
};

// The process-wide cache.
Cache& cache();

using RenderFn = std::function<tavix_render::RenderResult<tavix_render::Document>(
    const std::string& path, const tavix_render::Limits& limits)>;

// The whole routing, for a path already trimmed of leading slashes and
// decoded.
Reply serve(tavix_index::db::Db& db, std::string_view path, std::optional<std::string_view> query,
            std::optional<std::string_view> range);
// `serve` with its own cache, renderer and limits (tests). Reading, parsing
// and writing the page share the limits' one time limit.
Reply serve_with(tavix_index::db::Db& db, std::string_view path, std::optional<std::string_view> query,
                 std::optional<std::string_view> range, Cache& cache, const RenderFn& render,
                 const tavix_render::Limits& limits = preview::limits());

Reply pdf(const std::string& path, std::optional<std::string_view> range);
Reply text(tavix_index::db::Db& db, int64_t id, std::optional<tavix_core::file::ExtractState> extract);
Reply page(const tavix_render::Document& doc, const tavix_render::html::View& view);
Reply info_reply(const tavix_render::Document& doc);
Reply message(uint16_t status, std::string_view text);
tavix_render::html::View view_of(std::optional<std::string_view> query);

// The facts of a rendered document as compact JSON with sorted keys.
std::string info_json(const tavix_render::Document& doc);

// Sent with every answer of the scheme, errors and empty answers too: no
// body is ever taken for another type than the one it is sent as.
inline constexpr std::string_view kNoSniffName = "X-Content-Type-Options", kNoSniffValue = "nosniff";

HttpResponse response(Reply reply);
// The answer when no reply can be made into one: status 200, no body.
HttpResponse empty_answer();

}  // namespace tavix_app::preview
