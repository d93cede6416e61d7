#include "index/rank.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <memory>
#include <vector>

#include "index/snippet.hpp"

namespace tavix_index::search {

namespace {

// After this many rows of one search, the row lengths are worth loading.
constexpr int kLoadAfter = 2000;

// Every row's length in tokens (all columns), by rowid, as of one version
// of the database; -1 where the version had no row.
struct Lengths {
  bool read_only = false;
  bool valid = false;
  unsigned version = 0;
  std::vector<int32_t> by_row;
  // Each column's length too (kept for tables of up to kKeptCols columns),
  // for the snippets of the page.
  static constexpr size_t kKeptCols = 4;
  size_t cols = 0;
  std::vector<int32_t> by_col;  // row * cols + column; -1 where unknown
};

// What one search computes once.
struct Search {
  std::vector<double> idf;
  std::vector<double> freq;
  double avgdl = 0;
  sqlite3_int64 rows = 0;
  int calls = 0;       // rows whose length was asked
  bool checked = false;  // whether the connection's lengths were checked
  bool lengths = false;  // the connection's lengths hold this search's version

  // For snippets: the first kSnippetTokens positions of each phrase in each
  // of the first kCols columns of the current row, and their counts.
  static constexpr int kCols = 16;
  std::vector<int32_t> firsts;
  std::vector<uint8_t> counts;
  std::vector<int32_t> sizes;  // each phrase's length in tokens

  // Whether the position lists are read straight (see walk_rest), and the
  // two readings of a list while the first rows check one against the other.
  bool direct = true;
  std::vector<std::pair<int, int>> seen, called;
};

// The rows of each search whose positions are read both ways.
constexpr int kCheckedRows = 16;

Lengths& lengths_of(const Fts5ExtensionApi* api, Fts5Context* fts) {
  return *static_cast<Lengths*>(api->xUserData(fts));
}

bool data_version(sqlite3* db, unsigned& v) {
  return sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &v) == SQLITE_OK;
}

// Reads every row's length of the current version. A sparse set of rowids
// (far more ids than rows) is not worth the memory: the lengths stay unused.
int load(sqlite3* db, Lengths& l, unsigned version) {
  l.valid = false;
  l.by_row.clear();
  l.by_col.clear();
  l.cols = 0;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT id, sz FROM content_fts_docsize", -1, &st, nullptr);
  if (rc != SQLITE_OK) return rc;
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(st, sqlite3_finalize);
  size_t rows = 0;
  bool sparse = false;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const sqlite3_int64 id = sqlite3_column_int64(st, 0);
    ++rows;
    if (id < 0 || static_cast<uint64_t>(id) > 4 * rows + 4096) {
      sparse = true;
      continue;
    }
    const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(st, 1));
    const auto* end = p + sqlite3_column_bytes(st, 1);
    uint64_t total = 0;
    int32_t col[Lengths::kKeptCols];
    size_t cols = 0;
    for (uint64_t v = 0; p && p < end && size_varint(p, end, v); ++cols) {
      total += v;
      if (cols < Lengths::kKeptCols) col[cols] = v > INT32_MAX ? -1 : static_cast<int32_t>(v);
    }
    const auto at = static_cast<size_t>(id);
    if (at >= l.by_row.size()) l.by_row.resize(at + 1 + rows / 8, -1);
    l.by_row[at] = total > INT32_MAX ? -1 : static_cast<int32_t>(total);
    if (l.cols == 0 && cols > 0 && cols <= Lengths::kKeptCols) l.cols = cols;
    if (l.cols > 0 && cols == l.cols) {
      if (l.by_col.size() < l.by_row.size() * l.cols) l.by_col.resize(l.by_row.size() * l.cols, -1);
      std::copy(col, col + cols, l.by_col.begin() + static_cast<std::ptrdiff_t>(at * l.cols));
    }
  }
  if (rc != SQLITE_DONE) return rc;
  l.version = version;
  l.valid = !sparse;
  if (sparse) {
    l.by_row = {};
    l.by_col = {};
  }
  return SQLITE_OK;
}

double idf_of(sqlite3_int64 rows, sqlite3_int64 hits);

int count_cb(const Fts5ExtensionApi*, Fts5Context*, void* n) {
  ++*static_cast<sqlite3_int64*>(n);
  return SQLITE_OK;
}

// The per-search values, as bm25 computes them; the phrases' idf only when
// asked, as it costs a pass over each phrase's rows.
int search_of(const Fts5ExtensionApi* api, Fts5Context* fts, bool with_idf, Search*& out) {
  out = static_cast<Search*>(api->xGetAuxdata(fts, 0));
  if (out) return SQLITE_OK;
  auto s = std::make_unique<Search>();
  const int phrases = api->xPhraseCount(fts);
  sqlite3_int64 rows = 0, tokens = 0;
  if (int rc = api->xRowCount(fts, &rows); rc != SQLITE_OK) return rc;
  if (int rc = api->xColumnTotalSize(fts, -1, &tokens); rc != SQLITE_OK) return rc;
  s->rows = rows;
  s->avgdl = static_cast<double>(tokens) / static_cast<double>(rows);
  s->idf.resize(static_cast<size_t>(std::max(phrases, 0)));
  s->freq.resize(s->idf.size());
  for (int i = 0; with_idf && i < phrases; ++i) {
    sqlite3_int64 hits = 0;
    if (int rc = api->xQueryPhrase(fts, i, &hits, count_cb); rc != SQLITE_OK) return rc;
    s->idf[static_cast<size_t>(i)] = idf_of(rows, hits);
  }
  // The module owns it from here, and frees it itself when it fails.
  Search* raw = s.release();
  if (int rc = api->xSetAuxdata(fts, raw, [](void* p) { delete static_cast<Search*>(p); }); rc != SQLITE_OK)
    return rc;
  out = raw;
  return SQLITE_OK;
}

// The row's length in tokens: from memory when the connection holds this
// version's lengths, else from the table as bm25 reads it.
int row_length(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, Search& s, int& length) {
  Lengths& l = lengths_of(api, fts);
  if (l.read_only && !s.checked) {
    unsigned v = 0;
    s.checked = true;
    s.lengths = data_version(sqlite3_context_db_handle(ctx), v) && l.valid && l.version == v;
  }
  if (l.read_only && !s.lengths && s.calls == kLoadAfter) {
    unsigned v = 0;
    sqlite3* db = sqlite3_context_db_handle(ctx);
    if (data_version(db, v)) {
      if (int rc = load(db, l, v); rc != SQLITE_OK) return rc;
      s.lengths = l.valid;
    }
  }
  if (s.lengths) {
    const sqlite3_int64 id = api->xRowid(fts);
    if (id >= 0 && static_cast<uint64_t>(id) < l.by_row.size() && l.by_row[static_cast<size_t>(id)] >= 0) {
      length = l.by_row[static_cast<size_t>(id)];
      return SQLITE_OK;
    }
  }
  return api->xColumnSize(fts, -1, &length);
}

// The positions that follow the one xPhraseFirst gave, read straight from
// the list the iterator points into instead of one call per position (a
// common word has tens of positions in each of a hundred thousand rows).
// The list is the module's own encoding: one varint per position, its offset
// from the previous one plus 2, and where a column starts a 1, the column's
// number, then its first offset plus 2. False on a list that does not read
// so; every search checks this reading against xPhraseNext on its first
// rows, and keeps to the calls should the two ever differ.
template <class F>
bool walk_rest(const Fts5PhraseIter& it, int col, int off, F&& at) {
  const unsigned char* p = it.a;
  const unsigned char* const end = it.b;
  if (!p || !end) return p == end;
  int64_t o = off;
  while (p < end) {
    uint64_t v = 0;
    if (*p < 0x80) v = *p++;
    else if (!size_varint(p, end, v)) return false;
    if (v == 1) {
      if (!size_varint(p, end, v) || v > INT_MAX) return false;
      col = static_cast<int>(v);
      o = 0;
      if (!size_varint(p, end, v)) return false;
    }
    if (v < 2) return false;
    o += static_cast<int64_t>(v - 2);
    if (o > INT_MAX) return false;
    at(col, static_cast<int>(o));
  }
  return true;
}

// Each phrase's instances in the row, each counted with its column's weight
// (the weights after the table argument), and the row's length.
int freqs_of(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nval, sqlite3_value** vals,
             Search& s, int& length, bool firsts = false) {
  ++s.calls;
  // The weights are read once per column, and the sums are the same in any
  // order (whole numbers in practice, and bm25 adds them in column then
  // position order as well).
  const int cols = api->xColumnCount(fts);
  double weights[16];
  const int known = std::min(cols, 16);
  for (int c = 0; c < known; ++c) weights[c] = nval > c ? sqlite3_value_double(vals[c]) : 1.0;
  if (firsts) std::fill(s.counts.begin(), s.counts.end(), uint8_t{0});
  const bool check = s.direct && s.calls <= kCheckedRows;
  for (size_t i = 0; i < s.freq.size(); ++i) {
    double f = 0.0;
    auto add = [&](int col, int off) {
      f += col < known ? weights[col] : (nval > col ? sqlite3_value_double(vals[col]) : 1.0);
      if (firsts && col < Search::kCols) {
        const size_t at = i * Search::kCols + static_cast<size_t>(col);
        if (s.counts[at] < kSnippetTokens) s.firsts[at * kSnippetTokens + s.counts[at]++] = off;
      }
    };
    Fts5PhraseIter it;
    int col = 0, off = 0;
    if (int rc = api->xPhraseFirst(fts, static_cast<int>(i), &it, &col, &off); rc != SQLITE_OK) return rc;
    if (col < 0) {
      s.freq[i] = 0.0;
      continue;
    }
    bool walked = false;
    if (check) {
      s.seen.clear();
      s.called.clear();
      s.seen.emplace_back(col, off);
      const bool read = walk_rest(it, col, off, [&](int c, int o) { s.seen.emplace_back(c, o); });
      for (int c = col, o = off; c >= 0; api->xPhraseNext(fts, &it, &c, &o)) s.called.emplace_back(c, o);
      if (!read || s.seen != s.called) s.direct = false;
      for (const auto& [c, o] : s.called) add(c, o);
      walked = true;
    } else if (s.direct) {
      add(col, off);
      walked = walk_rest(it, col, off, add);
      if (!walked) {
        // A list read right on the first rows but not here: this row and
        // the rest go through the calls.
        s.direct = false;
        f = 0.0;
        if (firsts)
          for (int c = 0; c < Search::kCols; ++c) s.counts[i * Search::kCols + static_cast<size_t>(c)] = 0;
      }
    }
    if (!walked)
      for (; col >= 0; api->xPhraseNext(fts, &it, &col, &off)) add(col, off);
    s.freq[i] = f;
  }
  return row_length(api, fts, ctx, s, length);
}

// One phrase's share of the score, before its idf factor.
double term_of(double freq, int length, double avgdl) {
  const double k1 = 1.2, b = 0.75, d = static_cast<double>(length);
  return (freq * (k1 + 1.0)) / (freq + k1 * (1 - b + b * d / avgdl));
}

double idf_of(sqlite3_int64 rows, sqlite3_int64 hits) {
  double idf = std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
  return idf <= 0.0 ? 1e-6 : idf;
}

int rank_of(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nval, sqlite3_value** vals,
            double& out) {
  Search* s = nullptr;
  if (int rc = search_of(api, fts, true, s); rc != SQLITE_OK) return rc;
  int length = 0;
  if (int rc = freqs_of(api, fts, ctx, nval, vals, *s, length); rc != SQLITE_OK) return rc;
  double score = 0.0;
  for (size_t i = 0; i < s->freq.size(); ++i) score += s->idf[i] * term_of(s->freq[i], length, s->avgdl);
  out = -1.0 * score;
  return SQLITE_OK;
}

void rank_fn(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nval, sqlite3_value** vals) {
  try {
    double r = 0;
    if (int rc = rank_of(api, fts, ctx, nval, vals, r); rc != SQLITE_OK) {
      sqlite3_result_error_code(ctx, rc);
      return;
    }
    sqlite3_result_double(ctx, r);
  } catch (...) {
    sqlite3_result_error_nomem(ctx);
  }
}

constexpr const char* kPassType = "tavix_rank_pass";

// Where the row's snippet lies, from the first positions freqs_of kept: the
// column holding the most phrases (the earlier on a tie), and the hits there
// that start within the window's length of its first, by offset.
void add_where(const Fts5ExtensionApi* api, Fts5Context* fts, Search& s, RankPass& pass) {
  RankPass::Where w;
  const size_t phrases = s.freq.size();
  if (api->xColumnCount(fts) > Search::kCols) {
    w.col = -2;  // not kept: the match makes this snippet
    pass.where.push_back(w);
    return;
  }
  int best_terms = 0;
  for (int c = 0; c < Search::kCols; ++c) {
    int terms = 0;
    for (size_t i = 0; i < phrases; ++i) terms += s.counts[i * Search::kCols + static_cast<size_t>(c)] > 0;
    if (terms > best_terms) {
      w.col = c;
      best_terms = terms;
    }
  }
  if (w.col < 0) {
    pass.where.push_back(w);
    return;
  }
  int first = -1;
  for (size_t i = 0; i < phrases; ++i) {
    const size_t at = i * Search::kCols + static_cast<size_t>(w.col);
    for (size_t k = 0; k < s.counts[at]; ++k) {
      const int32_t off = s.firsts[at * kSnippetTokens + k];
      if (off < 0) continue;
      if (first < 0 || off < first) first = off;
      break;
    }
  }
  w.first = static_cast<uint32_t>(pass.hits.size());
  if (first >= 0) {
    for (size_t i = 0; i < phrases; ++i) {
      const size_t at = i * Search::kCols + static_cast<size_t>(w.col);
      for (size_t k = 0; k < s.counts[at]; ++k) {
        const int32_t off = s.firsts[at * kSnippetTokens + k];
        if (off < 0) continue;
        if (off >= first + kSnippetTokens) break;
        pass.hits.push_back({off, s.sizes[i]});
      }
    }
    std::sort(pass.hits.begin() + w.first, pass.hits.end(),
              [](const SnippetHit& a, const SnippetHit& b) { return a.off < b.off; });
  }
  w.count = static_cast<uint32_t>(pass.hits.size()) - w.first;
  pass.where.push_back(w);
}

// tavix_rank_into(t, pass, w...): adds the row to the pass. With one phrase
// the idf waits for the pass's end, where the count of rows is known; with
// more, each phrase's rows are counted first, as bm25 does.
int into_of(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nval, sqlite3_value** vals) {
  if (nval < 1) return SQLITE_MISUSE;
  auto* pass = static_cast<RankPass*>(sqlite3_value_pointer(vals[0], kPassType));
  if (!pass) return SQLITE_MISUSE;
  const int phrases = api->xPhraseCount(fts);
  const bool single = phrases == 1;
  // Only when the phrases the caller gave are this match's own.
  const bool later =
      !single && pass->defer_idf && pass->phrases && pass->phrases->size() == static_cast<size_t>(phrases);
  Search* s = nullptr;
  if (int rc = search_of(api, fts, !single && !later, s); rc != SQLITE_OK) return rc;
  pass->later_idf = later;
  pass->single = single;
  pass->table_rows = s->rows;
  ++pass->matched;
  const sqlite3_int64 id = api->xRowid(fts);
  if (pass->only) {
    // The rows come in ascending order, so the walk through the ids only
    // moves on; should they not, it starts again from a search.
    const auto& only = *pass->only;
    if (pass->matched > 1 && id < pass->last_id)
      pass->next_only = static_cast<size_t>(std::lower_bound(only.begin(), only.end(), id) - only.begin());
    pass->last_id = id;
    while (pass->next_only < only.size() && only[pass->next_only] < id) ++pass->next_only;
    if (pass->next_only == only.size() || only[pass->next_only] != id) return SQLITE_OK;
  }
  if (pass->snippets && s->sizes.empty() && !s->freq.empty()) {
    s->firsts.resize(s->freq.size() * Search::kCols * kSnippetTokens);
    s->counts.resize(s->freq.size() * Search::kCols);
    for (size_t i = 0; i < s->freq.size(); ++i)
      s->sizes.push_back(std::max(1, api->xPhraseSize(fts, static_cast<int>(i))));
  }
  int length = 0;
  if (int rc = freqs_of(api, fts, ctx, nval - 1, vals + 1, *s, length, pass->snippets); rc != SQLITE_OK) return rc;
  if (pass->snippets) {
    add_where(api, fts, *s, *pass);
    // The lengths hold every row of the version, whichever part ranks it.
    pass->lengths = s->lengths ? &lengths_of(api, fts) : nullptr;
  }
  double value = 0.0;
  if (single) {
    value = term_of(s->freq[0], length, s->avgdl);
  } else if (later) {
    for (size_t i = 0; i < s->freq.size(); ++i) pass->shares.push_back(term_of(s->freq[i], length, s->avgdl));
  } else {
    for (size_t i = 0; i < s->freq.size(); ++i) value += s->idf[i] * term_of(s->freq[i], length, s->avgdl);
    value = -1.0 * value;
  }
  pass->rows.push_back({id, value});
  return SQLITE_OK;
}

void into_fn(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nval, sqlite3_value** vals) {
  try {
    if (int rc = into_of(api, fts, ctx, nval, vals); rc != SQLITE_OK) sqlite3_result_error_code(ctx, rc);
  } catch (...) {
    sqlite3_result_error_nomem(ctx);
  }
}

}  // namespace

db::Res<void> register_rank(db::Conn& c, bool read_only) {
  auto api = fts5_api_of(c);
  if (!api) return tavix_core::fail(api.error());
  auto l = std::make_unique<Lengths>();
  l->read_only = read_only;
  if ((*api)->xCreateFunction(*api, "tavix_rank", l.get(), rank_fn,
                              [](void* p) { delete static_cast<Lengths*>(p); }) != SQLITE_OK)
    return tavix_core::fail(c.last_error());
  Lengths* raw = l.release();  // the module owns it now; both functions share it
  if ((*api)->xCreateFunction(*api, "tavix_rank_into", raw, into_fn, nullptr) != SQLITE_OK)
    return tavix_core::fail(c.last_error());
  return {};
}

db::Res<void> rank_part(db::Conn& c, const std::string& match, const RowRange& range, RankPass& pass) {
  const bool whole = range.above == INT64_MIN && range.upto == INT64_MAX;
  auto st = c.cached(whole ? "SELECT tavix_rank_into(content_fts, ?2, 8.0, 1.0, 4.0) FROM content_fts "
                             "WHERE content_fts MATCH ?1"
                           : "SELECT tavix_rank_into(content_fts, ?2, 8.0, 1.0, 4.0) FROM content_fts "
                             "WHERE content_fts MATCH ?1 AND rowid > ?3 AND rowid <= ?4");
  if (!st) return tavix_core::fail(st.error());
  if (auto b = st->bind(1, match); !b) return b;
  if (sqlite3_bind_pointer(st->raw(), 2, &pass, kPassType, nullptr) != SQLITE_OK)
    return tavix_core::fail(c.last_error());
  if (!whole) {
    if (auto b = st->bind(3, range.above); !b) return b;
    if (auto b = st->bind(4, range.upto); !b) return b;
  }
  pass.rows.clear();
  pass.where.clear();
  pass.hits.clear();
  pass.shares.clear();
  pass.phrase_rows.clear();
  pass.matched = 0;
  pass.next_only = 0;
  pass.last_id = 0;
  pass.single = false;
  pass.later_idf = false;
  pass.table_rows = 0;
  pass.lengths = nullptr;
  return st->run();
}

db::Res<int64_t> phrase_rows(db::Conn& c, const std::string& phrase) {
  auto count = c.cached("SELECT count(*) FROM content_fts WHERE content_fts MATCH ?1");
  if (!count) return tavix_core::fail(count.error());
  if (auto b = count->bind(1, phrase); !b) return tavix_core::fail(b.error());
  auto n = db::first_value<int64_t>(*count);
  if (!n) return tavix_core::fail(n.error());
  return n->value_or(0);
}

int column_length(const RankPass& pass, int64_t rowid, int col) {
  const auto* l = static_cast<const Lengths*>(pass.lengths);
  if (!l || rowid < 0 || col < 0 || static_cast<size_t>(col) >= l->cols) return -1;
  const size_t at = static_cast<size_t>(rowid) * l->cols + static_cast<size_t>(col);
  return at < l->by_col.size() ? l->by_col[at] : -1;
}

void finish_pass(RankPass& pass, std::span<RankPass> later) {
  for (RankPass& p : later) {
    if (p.matched == 0) continue;
    if (pass.matched == 0) {
      pass.single = p.single;
      pass.table_rows = p.table_rows;
    }
    pass.matched += p.matched;
    const auto base = static_cast<uint32_t>(pass.hits.size());
    pass.rows.insert(pass.rows.end(), p.rows.begin(), p.rows.end());
    pass.hits.insert(pass.hits.end(), p.hits.begin(), p.hits.end());
    for (auto w : p.where) {
      w.first += base;
      pass.where.push_back(w);
    }
  }
  if (pass.single) {
    const double idf = idf_of(pass.table_rows, pass.matched);
    for (auto& r : pass.rows) r.second = -1.0 * (0.0 + idf * r.second);
    return;
  }
  const size_t phrases = pass.phrases ? pass.phrases->size() : 0;
  if (!pass.later_idf || phrases == 0 || pass.phrase_rows.size() != phrases ||
      pass.shares.size() != pass.rows.size() * phrases)
    return;
  std::vector<double> idf(phrases);
  for (size_t i = 0; i < phrases; ++i) idf[i] = idf_of(pass.table_rows, pass.phrase_rows[i]);
  // The sum in bm25's own order, so that the values are its bits.
  for (size_t r = 0; r < pass.rows.size(); ++r) {
    double value = 0.0;
    for (size_t i = 0; i < phrases; ++i) value += idf[i] * pass.shares[r * phrases + i];
    pass.rows[r].second = -1.0 * value;
  }
  pass.later_idf = false;
}

db::Res<void> rank_pass(db::Conn& c, const std::string& match, RankPass& pass) {
  if (auto r = rank_part(c, match, {}, pass); !r) return r;
  // Counted only when a row waits for them.
  if (pass.later_idf)
    for (const auto& phrase : *pass.phrases) {
      auto n = phrase_rows(c, phrase);
      if (!n) return tavix_core::fail(n.error());
      pass.phrase_rows.push_back(*n);
    }
  finish_pass(pass);
  return {};
}

}  // namespace tavix_index::search
