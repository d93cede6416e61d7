#include "index/search.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/json.hpp"
#include "index/db.hpp"
#include "index/query.hpp"
#include "index/rank.hpp"
#include "index/search_text.hpp"
#include "index/snippet.hpp"

namespace tavix_index::search {

void to_json(nlohmann::ordered_json& j, const Hit& h) {
  j = nlohmann::ordered_json::object();
  j["file"] = h.file;
  j["snippet"] = h.snippet;
}

}  // namespace tavix_index::search

namespace tavix_index::db {

using tavix_core::fail;

namespace {

// A search runs in two steps. The first ranks and pages the union of the
// full-text matches and the matches by file name alone, reading only what
// the order needs; the second reads the records of the page and makes the
// snippets of its full-text rows only. A snippet tokenizes its text again
// (up to its first hit), so one per match (tens of thousands for a common
// word, to show a hundred) was a large share of a search; so was running the
// match once per filter clause that repeated it.

// One row of the ranked union, in the order the statements gave it.
struct Ranked {
  int64_t id = 0;
  bool text = false;  // from the full-text branch, so it has a snippet
  // Relevance keys: "nm DESC, rk", where NULL sorts below every number.
  bool nm_null = false;
  double nm = 0;
  bool rk_null = false;
  double rk = 0;
  size_t seq = 0;  // equal keys keep the statements' order
  // Its row in this thread's ranking pass, which knows where its snippet
  // lies; -1 for a row the pass did not rank.
  int64_t in_pass = -1;
};

// "nm DESC, rk" with SQLite's ordering of NULL, then statement order.
bool relevance_before(const Ranked& a, const Ranked& b) {
  if (a.nm_null != b.nm_null) return b.nm_null;
  if (!a.nm_null && a.nm != b.nm) return a.nm > b.nm;
  if (a.rk_null != b.rk_null) return a.rk_null;
  if (!a.rk_null && a.rk != b.rk) return a.rk < b.rk;
  return a.seq < b.seq;
}

void add_params(Params& ps, const Params& more) { ps.insert(ps.end(), more.begin(), more.end()); }
void add_params(Params& ps, const std::vector<std::string>& more) {
  for (const auto& p : more) ps.emplace_back(p);
}

// The big lists of one search, kept from one search to the next by each
// thread: fresh memory for a hundred thousand rows costs more in page faults
// than ranking them, on a loaded machine.
struct Scratch {
  search::RankPass pass;
  std::vector<Ranked> first, rest;
};
Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// Those of the ids whose file exists and passes the filter.
Res<std::unordered_set<int64_t>> passing(Conn& c, const std::vector<int64_t>& ids, const query::Filter& w) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (int64_t id : ids) list.push_back(id);
  // The ids drive the join, each read by rowid: with `id IN (...)` the
  // planner walks the folder index for "folder_id = ?", every file of the
  // folder, as its key (folder_id, state) puts no rowid beside the folder.
  auto st = c.cached(
      "SELECT files.id FROM (SELECT value AS v FROM json_each(?)) AS j CROSS JOIN files ON files.id = j.v WHERE " +
      w.where);
  if (!st) return fail(st.error());
  Params ps{tavix_core::dump_json(list)};
  add_params(ps, w.params);
  if (auto b = st->bind_all(ps); !b) return fail(b.error());
  std::unordered_set<int64_t> out;
  auto done = each_row<int64_t>(*st, [&](int64_t id) { out.insert(id); });
  if (!done) return fail(done.error());
  return out;
}

// The first `want` rows of the matches in relevance order whose file passes
// the filter, tested a batch at a time from the best down.
Res<std::vector<Ranked>> best_passing(Conn& c, std::vector<Ranked>& rows, const query::Filter& w, size_t want) {
  std::vector<Ranked> out;
  if (want == 0 || rows.empty()) return out;
  auto worse = [](const Ranked& a, const Ranked& b) { return relevance_before(b, a); };
  std::make_heap(rows.begin(), rows.end(), worse);
  auto end = rows.end();
  while (out.size() < want && end != rows.begin()) {
    std::vector<Ranked> batch;
    const size_t take = std::max<size_t>(64, 2 * (want - out.size()));
    while (batch.size() < take && end != rows.begin()) {
      std::pop_heap(rows.begin(), end, worse);
      --end;
      batch.push_back(*end);
    }
    std::vector<int64_t> ids;
    ids.reserve(batch.size());
    for (const auto& r : batch) ids.push_back(r.id);
    auto ok = passing(c, ids, w);
    if (!ok) return fail(ok.error());
    for (const auto& r : batch)
      if (out.size() < want && ok->count(r.id)) out.push_back(r);
  }
  return out;
}

// The files whose name holds every term and which pass the filter, in id
// order: exactly the rows whose "nm" is 1, whether the full-text table
// matches them or not. An index of the names offers the candidates when a
// term is long enough; the name clause decides.
Res<std::vector<int64_t>> named_rows(Conn& c, const search::NameClause& n, const std::optional<std::string>& tri,
                                     const std::optional<std::string>& pair, const query::Filter& w) {
  std::string sql = tri    ? "SELECT files.id\nFROM file_names CROSS JOIN files ON files.id = file_names.rowid\n"
                             "WHERE file_names MATCH ? AND "
                    : pair ? "SELECT files.id\nFROM file_name_pairs CROSS JOIN files ON files.id = file_name_pairs.file_id\n"
                             "WHERE file_name_pairs.pair = lower(?) AND "
                           : "SELECT files.id\nFROM files\nWHERE ";
  auto st = c.cached(sql + n.condition + " AND " + w.where);
  if (!st) return fail(st.error());
  Params ps;
  if (tri) ps.emplace_back(*tri);
  else if (pair) ps.emplace_back(*pair);
  add_params(ps, n.params);
  add_params(ps, w.params);
  if (auto b = st->bind_all(ps); !b) return fail(b.error());
  return collect<int64_t>(*st, [](int64_t id) { return id; });
}

// Ranks every match. A big library ranks a phrase in parts at once, split
// by rowid, each part on an idle read connection of its own that sees the
// same library: the values are the one pass's, as bm25 takes its figures
// from the whole table, and the parts keep the rowid order. `mark` is the
// commit mark read before the transaction began; absent when the
// transaction is the caller's own, or when parts would not pay. They pay
// for a phrase, whose match compares positions in every row. Other
// searches lost, as every part repeats work of the whole table (a prefix
// term without an index merges all its words' lists); a search of several
// terms instead counts each term's rows for its idf on the other
// connections while its own pass runs.
constexpr size_t kParts = 4;

Res<void> rank_matches(Db& db, Conn& c, std::optional<uint64_t> mark, const std::string& match,
                       search::RankPass& pass) {
  const size_t phrases = pass.phrases ? pass.phrases->size() : 0;
  pass.defer_idf = phrases > 1;
  int64_t last = 0;
  if (mark && db.split_from() > 0) {
    auto st = c.cached("SELECT max(id) FROM content_fts_docsize");
    if (!st) return fail(st.error());
    auto v = first_value<std::optional<int64_t>>(*st);
    if (!v) return fail(v.error());
    last = v->value_or(std::nullopt).value_or(0);
  }
  if (!mark || last < db.split_from()) return search::rank_pass(c, match, pass);
  if (phrases > 1) {
    std::vector<int64_t> counts(phrases, 0);
    auto split = db.in_parts(
        *mark, std::min(kParts, phrases + 1),
        [&](Conn& pc, size_t i, size_t n) -> Res<void> {
          for (size_t k = i - 1; k < phrases; k += n - 1) {
            auto rows = search::phrase_rows(pc, (*pass.phrases)[k]);
            if (!rows) return fail(rows.error());
            counts[k] = *rows;
          }
          return {};
        },
        [&](size_t) -> Res<void> { return search::rank_part(c, match, {}, pass); });
    if (!split) return fail(split.error());
    if (!*split) return search::rank_pass(c, match, pass);
    pass.phrase_rows = std::move(counts);
    search::finish_pass(pass);
    return {};
  }
  std::vector<search::RankPass> later(kParts - 1);
  size_t parts = 1;
  auto range = [&](size_t i, size_t n) {
    search::RowRange r;
    if (i > 0) r.above = last / static_cast<int64_t>(n) * static_cast<int64_t>(i);
    if (i + 1 < n) r.upto = last / static_cast<int64_t>(n) * static_cast<int64_t>(i + 1);
    return r;
  };
  auto split = db.in_parts(
      *mark, kParts,
      [&](Conn& pc, size_t i, size_t n) -> Res<void> {
        search::RankPass& p = later[i - 1];
        p.only = pass.only;
        p.snippets = pass.snippets;
        return search::rank_part(pc, match, range(i, n), p);
      },
      [&](size_t n) -> Res<void> {
        parts = n;
        return search::rank_part(c, match, range(0, n), pass);
      });
  if (!split) return fail(split.error());
  if (!*split) return search::rank_pass(c, match, pass);
  search::finish_pass(pass, std::span(later).first(parts - 1));
  return {};
}

Res<std::vector<Ranked>> page_by_relevance(Db& db, Conn& c, std::optional<uint64_t> mark, const std::string& match,
                                           const std::vector<std::string>& phrases, const search::NameClause& n,
                                           const std::optional<std::string>& tri,
                                           const std::optional<std::string>& pair, const query::Filter& w,
                                           uint32_t limit, uint32_t offset) {
  auto named = named_rows(c, n, tri, pair, w);
  if (!named) return fail(named.error());
  std::vector<int64_t> by_id = *named;
  if (!std::is_sorted(by_id.begin(), by_id.end())) std::sort(by_id.begin(), by_id.end());
  auto is_named = [&](int64_t id) { return std::binary_search(by_id.begin(), by_id.end(), id); };
  const uint64_t end_at = uint64_t(offset) + limit;
  // Rows whose name holds every term ("nm" 1) come before all others. When
  // there are enough of them to fill the page, the others need no rank; a
  // rank does not depend on the other rows ranked, as bm25 takes its term
  // frequencies and lengths from the whole table.
  const bool named_fill = named->size() >= end_at;
  Scratch& sc = scratch();
  sc.pass.only = named_fill ? &by_id : nullptr;
  sc.pass.snippets = true;
  sc.pass.phrases = &phrases;
  auto ranked = rank_matches(db, c, mark, match, sc.pass);
  sc.pass.only = nullptr;
  sc.pass.snippets = false;
  sc.pass.phrases = nullptr;
  if (!ranked) return fail(ranked.error());
  // The matches come in the table's order. A named row passes the filter
  // already; the other matches are tested only as far as the page needs.
  std::vector<Ranked>& first = sc.first;
  first.clear();
  sc.rest.clear();
  const auto& rows = sc.pass.rows;
  std::vector<char> matched(by_id.size(), 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    Ranked r;
    r.id = rows[i].first;
    r.text = true;
    r.rk = rows[i].second;
    r.seq = i;
    r.in_pass = static_cast<int64_t>(i);
    if (named_fill || is_named(r.id)) {
      r.nm = 1;
      matched[static_cast<size_t>(std::lower_bound(by_id.begin(), by_id.end(), r.id) - by_id.begin())] = 1;
      first.push_back(r);
    } else {
      sc.rest.push_back(r);
    }
  }
  // The named rows the full-text table does not match follow, in their order.
  size_t seq = rows.size();
  for (int64_t id : *named) {
    if (matched[static_cast<size_t>(std::lower_bound(by_id.begin(), by_id.end(), id) - by_id.begin())]) continue;
    Ranked r;
    r.id = id;
    r.nm = 1;
    r.rk = -1000.0;
    r.seq = seq++;
    first.push_back(r);
  }
  const size_t first_end = std::min<uint64_t>(first.size(), end_at);
  std::partial_sort(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(first_end), first.end(),
                    relevance_before);
  first.resize(first_end);
  if (first.size() < end_at) {
    auto more = best_passing(c, sc.rest, w, static_cast<size_t>(end_at - first.size()));
    if (!more) return fail(more.error());
    first.insert(first.end(), more->begin(), more->end());
  }
  if (offset >= first.size()) return std::vector<Ranked>{};
  return std::vector<Ranked>(first.begin() + offset, first.end());
}

// Any other sort orders by record columns, which SQLite compares (and
// collates) itself; no rank is needed.
Res<std::vector<Ranked>> page_by_columns(Conn& c, const std::string& match, const search::NameClause& n,
                                         const query::Filter& w, const std::string& order, uint32_t limit,
                                         uint32_t offset) {
  static constexpr const char* kCols =
      "files.id AS id, files.path AS path, files.size AS size, files.created AS created, "
      "files.modified AS modified, files.name AS name";
  // "SELECT *" lets SQLite merge the two branches, each ordered on its own
  // and stopped at the page's end. The name branch reads the table in its
  // own order: walking a date or size index instead costs one table lookup
  // per file when few names match, which is most searches.
  auto st = c.cached(std::string("SELECT * FROM (\n") + "SELECT " + kCols +
                     ", 1 AS b\nFROM content_fts CROSS JOIN files ON files.id = content_fts.rowid\n"
                     "WHERE content_fts MATCH ? AND " + w.where + "\nUNION ALL\nSELECT " + kCols +
                     ", 2 AS b\nFROM files NOT INDEXED\nWHERE " + n.condition +
                     " AND files.id NOT IN (SELECT rowid FROM content_fts WHERE content_fts MATCH ?) AND " + w.where +
                     "\n) ORDER BY " + order + " LIMIT ? OFFSET ?");
  if (!st) return fail(st.error());
  Params ps;
  ps.emplace_back(match);
  add_params(ps, w.params);
  add_params(ps, n.params);
  ps.emplace_back(match);
  add_params(ps, w.params);
  ps.emplace_back(static_cast<int64_t>(limit));
  ps.emplace_back(static_cast<int64_t>(offset));
  if (auto b = st->bind_all(ps); !b) return fail(b.error());
  return collect(*st, [](const Stmt& row) -> Res<Ranked> {
    auto id = row.int64(0);
    if (!id) return fail(id.error());
    auto b = row.int64(6);
    if (!b) return fail(b.error());
    Ranked r;
    r.id = *id;
    r.text = *b == 1;
    return r;
  });
}

// The records and snippets of one page, in page order.
Res<std::vector<search::Hit>> fill_page(Conn& c, const std::string& match, const std::vector<Ranked>& page) {
  using Hits = std::vector<search::Hit>;
  if (page.empty()) return Hits{};
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const auto& r : page) all.push_back(r.id);

  std::unordered_map<int64_t, FileRecord> records;
  {
    auto st = c.cached("SELECT " + std::string(query::FILE_COLUMNS) +
                       " FROM files WHERE id IN (SELECT value FROM json_each(?1))");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, tavix_core::dump_json(all)); !b) return fail(b.error());
    auto done = each_row(*st, [&](const Stmt& row) -> Res<void> {
      auto rec = query::record(row, 0);
      if (!rec) return fail(rec.error());
      int64_t id = rec->id;
      records.emplace(id, std::move(*rec));
      return {};
    });
    if (!done) return fail(done.error());
  }

  std::unordered_map<int64_t, std::string> snippets;
  // The rows the ranking pass saw have their hits already; only the others
  // need the match.
  const search::RankPass& pass = scratch().pass;
  std::unique_ptr<search::SnippetMaker> maker;
  bool opened = false;
  nlohmann::ordered_json text = nlohmann::ordered_json::array();
  int64_t lo = 0, hi = 0;
  for (const auto& r : page) {
    if (!r.text) continue;
    const bool known = r.in_pass >= 0 && static_cast<size_t>(r.in_pass) < pass.where.size() &&
                       pass.where[static_cast<size_t>(r.in_pass)].col != -2;
    if (known && !opened) {
      opened = true;
      auto m = search::SnippetMaker::open(c);
      if (!m) return fail(m.error());
      maker = std::move(*m);
    }
    if (known && maker) {
      const auto& w = pass.where[static_cast<size_t>(r.in_pass)];
      auto sn = maker->make(r.id, w.col, std::span(pass.hits).subspan(w.first, w.count),
                            search::column_length(pass, r.id, w.col));
      if (!sn) return fail(sn.error());
      snippets.emplace(r.id, std::move(*sn));
      continue;
    }
    lo = text.empty() ? r.id : std::min(lo, r.id);
    hi = text.empty() ? r.id : std::max(hi, r.id);
    text.push_back(r.id);
  }
  if (!text.empty()) {
    // One match over the page's rowid range: a prefix term is expanded once
    // for the page, not once per row. The "+" keeps the id list out of the
    // full-text table's own lookup, which would run the match per id.
    auto st = c.cached(
        "SELECT rowid, tavix_snippet(content_fts) FROM content_fts "
        "WHERE content_fts MATCH ?1 AND rowid >= ?2 AND rowid <= ?3 "
        "AND +rowid IN (SELECT value FROM json_each(?4))");
    if (!st) return fail(st.error());
    Params ps{match, lo, hi, tavix_core::dump_json(text)};
    if (auto b = st->bind_all(ps); !b) return fail(b.error());
    auto done = each_row<int64_t, std::string>(
        *st, [&](int64_t id, std::string sn) { snippets.emplace(id, std::move(sn)); });
    if (!done) return fail(done.error());
  }

  Hits out;
  out.reserve(page.size());
  for (const auto& r : page) {
    auto rec = records.find(r.id);
    if (rec == records.end()) return fail(db(kNoRows));
    search::Hit h{rec->second, {}};
    if (r.text) {
      auto sn = snippets.find(r.id);
      if (sn == snippets.end()) return fail(db(kNoRows));
      h.snippet = sn->second;
    }
    out.push_back(std::move(h));
  }
  return out;
}

}  // namespace

Res<std::vector<search::Hit>> Db::search(const query::Query& q, uint32_t limit) {
  using Hits = std::vector<search::Hit>;
  if (!q.text) return Hits{};
  const auto phrases = search::fts_phrases(*q.text);
  auto match = search::fts_query(phrases);
  if (!match) return Hits{};
  if (limit == 0) return Hits{};
  // The filter without its text clause: each branch implies that clause (a
  // full-text match, or a name holding every term).
  query::Query rest = q;
  rest.text.reset();
  auto w = query::filters(rest, false, false);
  auto n = search::name_clause(*q.text);
  auto tri = search::name_trigrams(*q.text);
  auto pair = search::name_pair(*q.text);

  auto hits = with_reader([&](Conn& c) -> Res<Hits> {
    // One read transaction, so that both steps see the same library.
    std::optional<uint64_t> mark;
    auto run = [&]() -> Res<Hits> {
      auto page = q.sort == query::Sort::Relevance
                      ? page_by_relevance(*this, c, mark, *match, phrases, n, tri, pair, w, limit, q.offset)
                      : page_by_columns(c, *match, n, w, query::order_by(q.sort, q.date_column()), limit, q.offset);
      if (!page) return fail(page.error());
      return fill_page(c, *match, *page);
    };
    if (c.in_transaction()) return run();
    if (split_every_search() || phrases.size() > 1 || search::one_phrase(*q.text)) mark = commit_mark();
    return c.transaction(run);
  });
  if (!hits) return hits;
  if (q.collapse) {
    std::vector<FileRecord> recs;
    recs.reserve(hits->size());
    for (const auto& h : *hits) recs.push_back(h.file);
    if (auto r = fill_copies(recs); !r) return fail(r.error());
    for (size_t i = 0; i < recs.size(); ++i) (*hits)[i].file.copies = recs[i].copies;
  }
  return hits;
}

}  // namespace tavix_index::db
