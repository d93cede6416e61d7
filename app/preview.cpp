#include "app/preview.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <limits>
#include <map>
#include <system_error>
#include <thread>
#include <tuple>

#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"
#include "app/preview_range.hpp"
#include "app/state.hpp"
#include "core/deadline_thread.hpp"
#include "core/text.hpp"
#include "render/render.hpp"
#include "shell/config.hpp"

namespace tavix_app::preview {

namespace {

using tavix_core::file::DocKind;
using tavix_core::file::ExtractState;
using tavix_core::file::FileState;
using tavix_render::Document;
using tavix_render::RenderError;

constexpr std::string_view kPlain = "text/plain; charset=utf-8";
constexpr std::string_view kNotADocument = "That is not a document Tavix can show.";
constexpr std::string_view kCannotRead = "Tavix could not read this document.";
constexpr uint64_t kGiB = 1'073'741'824;
constexpr uint64_t kMaxPart = 67'108'864;  // bytes in one ranged answer

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Unsigned decimal with at most one leading "+"; nothing when empty, signed
// otherwise, not a number or too large.
std::optional<uint64_t> parse_u64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<int64_t> parse_id(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Unicode White_Space.
bool is_white(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::vector<std::string> terms_of_query(std::string_view value) {
  std::string spaced(value);
  for (char& c : spaced)
    if (c == '+') c = ' ';
  std::string decoded = percent_decode(spaced);
  std::vector<std::string> terms;
  std::string word;
  size_t chars = 0;
  size_t pos = 0;
  auto flush = [&] {
    if (!word.empty() && terms.size() < 8) terms.push_back(std::move(word));
    word.clear();
    chars = 0;
  };
  while (pos < decoded.size() && terms.size() < 8) {
    size_t start = pos;
    char32_t cp = tavix_core::text::next_code_point(decoded, pos);
    if (is_white(cp)) {
      flush();
      continue;
    }
    if (chars < 64) {
      word.append(decoded, start, pos - start);
      ++chars;
    }
  }
  flush();
  return terms;
}

// Reads up to `n` bytes at `at`; fewer at the end of the file.
std::optional<size_t> read_fully(int fd, uint64_t at, uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, out + got, n - got, static_cast<off_t>(at + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

bool header_value_ok(std::string_view v) {
  for (char ch : v) {
    auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

bool header_name_ok(std::string_view n) {
  if (n.empty()) return false;
  for (char ch : n) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || c == ':') return false;
  }
  return true;
}

std::string_view extract_message(std::optional<ExtractState> s) {
  if (!s) return "Tavix has not read this document yet. Try again in a moment.";
  switch (*s) {
    case ExtractState::Ok: return "This document has no text to show.";
    case ExtractState::NoText: return "This document has no text to show (it may be a scan).";
    case ExtractState::Encrypted: return "This document is password protected, so Tavix cannot show it.";
    case ExtractState::TooLarge: return "This document is too large for Tavix to show.";
    case ExtractState::Corrupt:
    case ExtractState::Unsupported: break;
  }
  return kCannotRead;
}

// JSON whose keys come out sorted and whose floats are written as 32-bit
// values ("720.0", "0.1").
using FactsJson = nlohmann::basic_json<std::map, std::vector, std::string, bool, int64_t, uint64_t, float>;

}  // namespace

// ---- file regions ----

FileRegion::FileRegion(int fd, uint64_t offset, uint64_t length)
    : fd_(std::make_shared<const tavix_core::OwnedFd>(fd)), offset_(offset), length_(length) {}

int FileRegion::fd() const { return fd_->get(); }

FileRegion FileRegion::slice(uint64_t offset, uint64_t length) const {
  FileRegion r = *this;
  r.offset_ = offset;
  r.length_ = length;
  return r;
}

std::optional<size_t> FileRegion::read_at(uint64_t pos, std::span<uint8_t> out) const {
  if (pos >= length_ || out.empty()) return size_t{0};
  uint64_t want = std::min<uint64_t>(out.size(), length_ - pos);
  return read_fully(fd_->get(), offset_ + pos, out.data(), static_cast<size_t>(want));
}

std::optional<std::vector<uint8_t>> FileRegion::read_all() const {
  std::vector<uint8_t> out;
  std::vector<uint8_t> chunk(kChunk);
  uint64_t pos = 0;
  while (pos < length_) {
    auto n = read_at(pos, chunk);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(*n));
    pos += *n;
  }
  return out;
}

// ---- small helpers ----

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && text.size() - i >= 3) {
      char a = text[i + 1], b = text[i + 2];
      int hi = hex_value(a), lo = hex_value(b);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
      if (a == '+' && lo >= 0) {
        out += static_cast<char>(lo);
        i += 2;
        continue;
      }
    }
    out += c;
  }
  return tavix_core::text::lossy_utf8(out);
}

std::optional<std::string_view> usable_range(std::optional<std::string_view> range) {
  if (!range) return std::nullopt;
  for (char ch : *range) {
    auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  }
  return range;
}

tavix_render::Limits limits() {
  tavix_render::Limits l;
  l.max_file = 209'715'200;
  l.max_part = 268'435'456;
  l.max_picture = 8'388'608;
  l.budget = 100'000;
  l.timeout = std::chrono::seconds(20);
  return l;
}

// ---- cache ----

bool Cache::Key::operator==(const Key& o) const {
  return path == o.path && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec && size == o.size;
}

std::shared_ptr<const Document> Cache::find(const Key& key) {
  std::lock_guard lock(m_);
  for (auto& [k, doc] : entries_)
    if (k == key) return doc;
  return nullptr;
}

void Cache::insert(Key key, std::shared_ptr<const Document> doc) {
  std::lock_guard lock(m_);
  entries_.remove_if([&](const auto& e) { return e.first.path == key.path; });
  entries_.emplace_front(std::move(key), std::move(doc));
  while (entries_.size() > kEntries) entries_.pop_back();
}

std::vector<Cache::Key> Cache::keys() {
  std::lock_guard lock(m_);
  std::vector<Key> out;
  for (auto& e : entries_) out.push_back(e.first);
  return out;
}

Cache& cache() {
  static Cache c;
  return c;
}

// ---- the roads ----

Reply message(uint16_t status, std::string_view text) {
  Reply r;
  r.status = status;
  r.content_type = kPlain;
  r.body = bytes_of(text);
  return r;
}

tavix_render::html::View view_of(std::optional<std::string_view> query) {
  tavix_render::html::View view;
  if (!query) return view;
  std::string_view rest = *query;
  while (true) {
    size_t amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    size_t eq = piece.find('=');
    std::string_view key = piece.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    if (key == "unit") {
      view.unit = static_cast<size_t>(parse_u64(value).value_or(0));
    } else if (key == "q") {
      view.terms = terms_of_query(value);
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return view;
}

Reply page(const Document& doc, const tavix_render::html::View& view) {
  Reply r;
  r.status = 200;
  r.content_type = "text/html; charset=utf-8";
  r.body = tavix_render::html::html(doc, view);
  // form-action and base-uri do not fall back to default-src; only the app's
  // own pages may frame a preview.
  r.headers.emplace_back("Content-Security-Policy",
                         "default-src 'none'; style-src 'unsafe-inline'; img-src data:; form-action 'none'; "
                         "base-uri 'none'; frame-ancestors " +
                             std::string(tavix_shell::kAppOrigin) +
                             "; script-src " + tavix_render::html::script_csp_source());
  r.headers.emplace_back("Referrer-Policy", "no-referrer");
  return r;
}

std::string info_json(const Document& doc) {
  FactsJson j = FactsJson::object();
  if (std::holds_alternative<tavix_render::Flow>(doc.content)) {
    j["kind"] = "flow";
    j["pages"] = static_cast<uint64_t>(doc.pages());
    j["units"] = 1;
  } else if (const auto* slides = std::get_if<std::vector<tavix_render::Slide>>(&doc.content)) {
    j["kind"] = "slides";
    if (!slides->empty()) {
      // Non-finite floats are written null.
      j["size"] = FactsJson::array({slides->front().width, slides->front().height});
    }
    j["units"] = static_cast<uint64_t>(slides->size());
  } else if (const auto* sheets = std::get_if<std::vector<tavix_render::Sheet>>(&doc.content)) {
    j["kind"] = "sheets";
    FactsJson names = FactsJson::array();
    for (const auto& s : *sheets) names.push_back(s.name);
    j["unitNames"] = std::move(names);
    j["units"] = static_cast<uint64_t>(sheets->size());
  }
  return j.dump(-1, ' ', false, FactsJson::error_handler_t::replace);
}

Reply info_reply(const Document& doc) {
  Reply r;
  r.status = 200;
  r.content_type = "application/json";
  r.body = bytes_of(info_json(doc));
  return r;
}

Reply text(tavix_index::db::Db& db, int64_t id, std::optional<ExtractState> extract) {
  auto stored = db.content_text(id);
  if (stored.ok() && stored->has_value() && !(*stored)->empty()) {
    Reply r;
    r.status = 200;
    r.content_type = kPlain;
    r.body = bytes_of(**stored);
    return r;
  }
  return message(200, extract_message(extract));
}

Reply pdf(const std::string& path, std::optional<std::string_view> range) {
  int fd = tavix_core::open_regular(path.c_str());
  if (fd < 0) return message(404, "Tavix could not open this document. It may be open in another program or have moved.");
  // Owns the descriptor on every road; a streamed answer keeps it open.
  FileRegion file(fd, 0, 0);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return message(404, kCannotRead);
  uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;

  if (!range) {
    if (size > kGiB) {
      return message(200, "This PDF is " + std::to_string(size / 1'048'576) +
                              " MB, too large to preview here. Use Open to see it in your PDF viewer.");
    }
    Reply r;
    r.status = 200;
    r.content_type = "application/pdf";
    r.body = std::vector<uint8_t>();
    if (size == 0) return r;
    // A first read tells an unreadable file apart before the answer is
    // committed; the rest is streamed from the open file.
    uint8_t probe = 0;
    auto got = read_fully(fd, 0, &probe, 1);
    if (!got) return message(404, kCannotRead);
    if (*got == 0) return r;
    r.body = file.slice(0, size);
    return r;
  }

  auto span = parse_range(*range, size);
  if (!span) {
    Reply r = message(416, "That part of the document does not exist.");
    r.content_range = "bytes */" + std::to_string(size);
    return r;
  }
  uint64_t first = span->first;
  uint64_t last = std::min(span->second, first + (kMaxPart - 1));
  uint64_t want = last - first + 1;
  std::vector<uint8_t> buf(static_cast<size_t>(want));
  auto got = read_fully(fd, first, buf.data(), buf.size());
  if (!got) return message(404, kCannotRead);
  buf.resize(*got);
  Reply r;
  r.status = 206;
  r.content_type = "application/pdf";
  r.body = std::move(buf);
  r.content_range = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
  return r;
}

namespace {

Reply too_large() { return message(200, RenderError::too_large().to_string()); }

// The page, written on a thread of its own with what is left of the time: a
// page not ready by the deadline answers as too large, and its writer stops.
Reply page_by(std::shared_ptr<const Document> doc, tavix_render::html::View view,
              std::chrono::steady_clock::time_point deadline) {
  const auto left = deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return too_large();
  auto run = tavix_core::run_with_deadline("tavix-page", left,
                                           [doc = std::move(doc), view = std::move(view)] { return page(*doc, view); });
  if (run.end == tavix_core::DeadlineEnd::Answered) return std::move(*run.answer);
  return too_large();
}

}  // namespace

Reply serve_with(tavix_index::db::Db& db, std::string_view path, std::optional<std::string_view> query,
                 std::optional<std::string_view> range, Cache& cache, const RenderFn& render,
                 const tavix_render::Limits& limits) {
  // One deadline for reading, parsing and writing the page.
  const auto deadline = std::chrono::steady_clock::now() + limits.timeout;
  bool facts = false;
  std::string_view id_text;
  if (path.starts_with("preview-info/")) {
    facts = true;
    id_text = path.substr(13);
  } else if (path.starts_with("preview/")) {
    id_text = path.substr(8);
  } else {
    return message(404, kNotADocument);
  }
  auto id = parse_id(id_text);
  if (!id) return message(404, kNotADocument);

  auto rec = db.file(*id);
  if (!rec.ok()) return message(404, "That document is no longer in the library.");
  switch (rec->state) {
    case FileState::Ok: break;
    case FileState::Missing: return message(404, "This document is no longer where it was, so it cannot be shown.");
    case FileState::Unavailable:
      return message(404, "This document's folder cannot be reached right now. Is the drive connected?");
    case FileState::NotDownloaded:
      return message(404, "This document is online-only and has not been downloaded, so it cannot be shown.");
  }

  if (rec->kind == DocKind::Pdf) {
    if (facts) return message(404, "A PDF has no pages to list here.");
    return pdf(rec->path, range);
  }
  if (rec->kind == DocKind::Other) {
    if (facts) return message(404, "This kind of document has no preview details.");
    return text(db, rec->id, rec->extract);
  }

  struct stat st {};
  if (::stat(rec->path.c_str(), &st) != 0)
    return message(200, RenderError::unreadable("the file is not there or cannot be opened").to_string());
  Cache::Key key{rec->path, st.st_mtim, st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0};

  std::shared_ptr<const Document> doc = cache.find(key);
  if (!doc) {
    tavix_render::Limits left = limits;
    left.timeout = std::max<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now(), {});
    auto rendered = render(rec->path, left);
    if (!rendered.ok()) {
      const RenderError& err = rendered.error();
      if (err.kind == RenderError::Kind::Unsupported) {
        if (facts) return message(404, "This document has no preview details.");
        return text(db, rec->id, rec->extract);
      }
      return message(200, err.to_string());
    }
    doc = std::make_shared<const Document>(std::move(rendered).value());
    cache.insert(std::move(key), doc);
  }
  if (facts) return info_reply(*doc);
  return page_by(std::move(doc), view_of(query), deadline);
}

Reply serve(tavix_index::db::Db& db, std::string_view path, std::optional<std::string_view> query,
            std::optional<std::string_view> range) {
  static const RenderFn render = [](const std::string& p, const tavix_render::Limits& l) {
    return tavix_render::render_file(p, l);
  };
  return serve_with(db, path, query, range, cache(), render, limits());
}

Reply handle(const std::shared_ptr<AppState>& state, std::string_view uri_path, std::optional<std::string_view> query,
             std::optional<std::string_view> range) {
  if (!state || !state->db) return message(503, "Tavix is still starting.");
  if (uri_path.empty()) uri_path = "/";
  while (!uri_path.empty() && uri_path.front() == '/') uri_path.remove_prefix(1);
  std::string path = percent_decode(uri_path);
  return serve(*state->db, path, query, usable_range(range));
}

HttpResponse empty_answer() {
  HttpResponse out;
  out.headers.emplace_back(kNoSniffName, kNoSniffValue);
  out.body = std::vector<uint8_t>();
  return out;
}

HttpResponse response(Reply reply) {
  bool ok = header_value_ok(reply.content_type) && (!reply.content_range || header_value_ok(*reply.content_range));
  for (const auto& [name, value] : reply.headers) ok = ok && header_name_ok(name) && header_value_ok(value);
  if (!ok) return empty_answer();
  HttpResponse out;
  out.status = reply.status;
  out.headers.emplace_back("Content-Type", std::move(reply.content_type));
  out.headers.emplace_back("Accept-Ranges", "bytes");
  out.headers.emplace_back("Access-Control-Allow-Origin", "*");
  out.headers.emplace_back(kNoSniffName, kNoSniffValue);
  if (reply.content_range) out.headers.emplace_back("Content-Range", std::move(*reply.content_range));
  for (auto& h : reply.headers) out.headers.push_back(std::move(h));
  out.body = std::move(reply.body);
  return out;
}

namespace {

void answer(const std::shared_ptr<AppHandle>& app, const std::string& uri_path, const std::optional<std::string>& query,
            const std::optional<std::string>& range, const std::function<void(HttpResponse)>& respond) {
  HttpResponse res;
  try {
    std::shared_ptr<AppState> state = app ? app->state() : nullptr;
    std::optional<std::string_view> q, r;
    if (query) q = *query;
    if (range) r = *range;
    res = response(handle(state, uri_path, q, r));
  } catch (...) {
    // Nothing may leave the request thread: an empty answer.
    res = empty_answer();
  }
  try {
    respond(std::move(res));
  } catch (...) {
  }
}

}  // namespace

void start_request(std::shared_ptr<AppHandle> app, std::string uri_path, std::optional<std::string> query,
                   std::optional<std::string> range, std::function<void(HttpResponse)> respond) {
  auto job = std::make_shared<std::tuple<std::shared_ptr<AppHandle>, std::string, std::optional<std::string>,
                                         std::optional<std::string>, std::function<void(HttpResponse)>>>(
      std::move(app), std::move(uri_path), std::move(query), std::move(range), std::move(respond));
  auto run = [job] {
    auto& [a, p, q, r, done] = *job;
    answer(a, p, q, r, done);
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    // No thread to be had: a slow answer beats none.
    run();
  }
}

}  // namespace tavix_app::preview
