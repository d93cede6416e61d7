#include "index/snippet.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace tavix_index::search {

namespace {

constexpr int kTokens = 16;
constexpr std::string_view kOpen = "\x01", kClose = "\x02", kCut = "\xE2\x80\xA6";

struct Hit {
  int col = 0;
  int off = 0;
  int size = 1;
};

// Byte ranges of the tokens [from, to) of a column, as the tokenizer of the
// table counts them; it stops at the window's end.
struct Window {
  int from = 0, to = 0;
  int pos = 0;
  std::vector<std::pair<int, int>> tokens;
};

int on_token(void* p, int flags, const char*, int, int start, int end) {
  auto* w = static_cast<Window*>(p);
  if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
  if (w->pos >= w->from) w->tokens.emplace_back(start, end);
  return ++w->pos >= w->to ? SQLITE_DONE : SQLITE_OK;
}

int snippet_of(const Fts5ExtensionApi* api, Fts5Context* fts, std::string& out) {
  int n = 0;
  if (int rc = api->xInstCount(fts, &n); rc != SQLITE_OK) return rc;
  if (n <= 0) return SQLITE_OK;
  const int phrases = api->xPhraseCount(fts);
  const int cols = api->xColumnCount(fts);
  if (phrases <= 0 || cols <= 0) return SQLITE_OK;
  std::vector<Hit> hits;
  hits.reserve(static_cast<size_t>(n));
  std::vector<std::vector<char>> seen(static_cast<size_t>(cols), std::vector<char>(static_cast<size_t>(phrases), 0));
  for (int i = 0; i < n; ++i) {
    int phrase = 0, col = 0, off = 0;
    if (int rc = api->xInst(fts, i, &phrase, &col, &off); rc != SQLITE_OK) return rc;
    if (col < 0 || col >= cols || phrase < 0 || phrase >= phrases || off < 0) continue;
    seen[static_cast<size_t>(col)][static_cast<size_t>(phrase)] = 1;
    hits.push_back({col, off, std::max(1, api->xPhraseSize(fts, phrase))});
  }
  if (hits.empty()) return SQLITE_OK;
  // The column where most of the terms are found; the earlier on a tie.
  int best = -1;
  long best_terms = 0;
  for (int c = 0; c < cols; ++c) {
    long terms = std::count(seen[static_cast<size_t>(c)].begin(), seen[static_cast<size_t>(c)].end(), 1);
    if (terms > best_terms) {
      best = c;
      best_terms = terms;
    }
  }
  std::erase_if(hits, [&](const Hit& h) { return h.col != best; });
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.off < b.off; });

  // The window holds the first hit and those that follow it within the
  // window's length, centred on them as far as the column allows.
  const int first = hits.front().off;
  int last = first + hits.front().size;
  for (const Hit& h : hits)
    if (h.off < first + kTokens) last = std::max(last, std::min(h.off + h.size, first + kTokens));
  int length = 0;
  if (int rc = api->xColumnSize(fts, best, &length); rc != SQLITE_OK) return rc;
  int from = first - (kTokens - (last - first)) / 2;
  if (from + kTokens > length) from = length - kTokens;
  if (from < 0) from = 0;
  const int to = from + kTokens;

  const char* text = nullptr;
  int bytes = 0;
  if (int rc = api->xColumnText(fts, best, &text, &bytes); rc != SQLITE_OK) return rc;
  if (!text || bytes <= 0) return SQLITE_OK;
  Window w;
  w.from = from;
  w.to = to;
  if (int rc = api->xTokenize(fts, text, bytes, &w, on_token); rc != SQLITE_OK && rc != SQLITE_DONE) return rc;
  if (w.tokens.empty()) return SQLITE_OK;

  // Each hit is marked on its own; hits that overlap share one mark.
  const int count = static_cast<int>(w.tokens.size());
  std::vector<std::pair<int, int>> marks;  // token ranges [a, b) in the window
  for (const Hit& h : hits) {
    int a = std::max(h.off, from) - from, b = std::min(h.off + h.size, from + count) - from;
    if (a >= b) continue;
    if (!marks.empty() && a < marks.back().second)
      marks.back().second = std::max(marks.back().second, b);
    else
      marks.emplace_back(a, b);
  }
  std::vector<char> opens(static_cast<size_t>(count), 0), closes(static_cast<size_t>(count), 0);
  for (const auto& [a, b] : marks) {
    opens[static_cast<size_t>(a)] = 1;
    closes[static_cast<size_t>(b - 1)] = 1;
  }
  const bool cut_before = from > 0, cut_after = to < length;
  size_t at = cut_before ? static_cast<size_t>(w.tokens.front().first) : 0;
  if (cut_before) out += kCut;
  for (size_t t = 0; t < w.tokens.size(); ++t) {
    const auto [start, end] = w.tokens[t];
    if (start < 0 || end < start || end > bytes) break;
    if (static_cast<size_t>(start) > at) out.append(text + at, static_cast<size_t>(start) - at);
    if (opens[t]) out += kOpen;
    out.append(text + start, static_cast<size_t>(end - start));
    if (closes[t]) out += kClose;
    at = std::max(at, static_cast<size_t>(end));
  }
  if (cut_after)
    out += kCut;
  else if (at < static_cast<size_t>(bytes))
    out.append(text + at, static_cast<size_t>(bytes) - at);
  return SQLITE_OK;
}

void snippet_fn(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
  try {
    std::string out;
    if (int rc = snippet_of(api, fts, out); rc != SQLITE_OK) {
      sqlite3_result_error_code(ctx, rc);
      return;
    }
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (...) {
    sqlite3_result_error_nomem(ctx);
  }
}

}  // namespace

db::Res<fts5_api*> fts5_api_of(db::Conn& c) {
  fts5_api* api = nullptr;
  {
    auto st = c.prepare("SELECT fts5(?1)");
    if (!st) return tavix_core::fail(st.error());
    if (sqlite3_bind_pointer(st->raw(), 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr) != SQLITE_OK)
      return tavix_core::fail(c.last_error());
    if (auto r = st->run(); !r) return tavix_core::fail(r.error());
  }
  if (!api || api->iVersion < 2) return tavix_core::fail(db::db("the full-text module is missing"));
  return api;
}

db::Res<void> register_snippet(db::Conn& c) {
  auto api = fts5_api_of(c);
  if (!api) return tavix_core::fail(api.error());
  if ((*api)->xCreateFunction(*api, "tavix_snippet", nullptr, snippet_fn, nullptr) != SQLITE_OK)
    return tavix_core::fail(c.last_error());
  return {};
}

}  // namespace tavix_index::search
