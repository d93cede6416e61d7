#include "index/search.hpp"

#include "index/db.hpp"
#include "index/query.hpp"
#include "index/search_text.hpp"

namespace tavix_index::search {

void to_json(nlohmann::ordered_json& j, const Hit& h) {
  j = nlohmann::ordered_json::object();
  j["file"] = h.file;
  j["snippet"] = h.snippet;
}

}  // namespace tavix_index::search

namespace tavix_index::db {

using tavix_core::fail;

Res<std::vector<search::Hit>> Db::search(const query::Query& q, uint32_t limit) {
  using Hits = std::vector<search::Hit>;
  if (!q.text) return Hits{};
  auto match = search::fts_query(*q.text);
  if (!match) return Hits{};
  auto w = query::filters(q, false, false);
  auto n = search::name_clause(*q.text);
  std::string order = q.sort == query::Sort::Relevance ? std::string("nm DESC, rk")
                                                       : query::order_by(q.sort, q.date_column());
  std::string cols;
  {
    std::string_view all = query::FILE_COLUMNS;
    size_t pos = 0;
    while (pos <= all.size()) {
      size_t comma = all.find(", ", pos);
      std::string_view name = all.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
      if (!cols.empty()) cols += ", ";
      cols += "files.";
      cols += name;
      if (comma == std::string_view::npos) break;
      pos = comma + 2;
    }
  }
  std::string sql = "SELECT * FROM (\n"
                    "SELECT " + cols +
                    ", snippet(content_fts, -1, char(1), char(2), '…', 16) AS sn, bm25(content_fts, 8.0, 1.0, 4.0) "
                    "AS rk, (" + n.condition + ") AS nm, files.name AS name\n"
                    "FROM content_fts JOIN files ON files.id = content_fts.rowid\n"
                    "WHERE content_fts MATCH ? AND " + w.where + "\n"
                    "UNION ALL\n"
                    "SELECT " + cols + ", '' AS sn, -1000.0 AS rk, 1 AS nm, files.name AS name\n"
                    "FROM files\n"
                    "WHERE " + n.condition +
                    " AND files.id NOT IN (SELECT rowid FROM content_fts WHERE content_fts MATCH ?) AND " + w.where +
                    "\n) ORDER BY " + order + " LIMIT ? OFFSET ?";
  Params ps;
  auto add_name = [&] {
    for (const auto& p : n.params) ps.emplace_back(p);
  };
  auto add_where = [&] {
    for (const auto& p : w.params) ps.push_back(p);
  };
  add_name();
  ps.emplace_back(*match);
  add_where();
  add_name();
  ps.emplace_back(*match);
  add_where();
  ps.emplace_back(static_cast<int64_t>(limit));
  ps.emplace_back(static_cast<int64_t>(q.offset));

  auto hits = with_lock([&](Conn& c) -> Res<Hits> {
    auto st = c.cached(sql);
    if (!st) return fail(st.error());
    if (auto b = st->bind_all(ps); !b) return fail(b.error());
    Hits out;
    for (;;) {
      auto row = st->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      auto rec = query::record(*st, 0);
      if (!rec) return fail(rec.error());
      auto sn = st->text(11);
      if (!sn) return fail(sn.error());
      out.push_back({std::move(*rec), std::move(*sn)});
    }
    return out;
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
