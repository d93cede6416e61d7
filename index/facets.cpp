/*
 * Counts the files that match a query per kind, per tag and per automatic category. Each method
 * turns the query into a WHERE clause with its parameters and runs a grouped count through one
 * shared helper on a reader connection. The tag and category counts first drop their own filter,
 * so choosing one value does not narrow the counts of the others.
 */
#include <array>
#include <limits>

#include "index/db.hpp"
#include "index/query.hpp"

namespace tavix_index::db {

using tavix_core::fail;

namespace {

// Runs a grouped count and reads every row as (key, count).
template <class K, class ReadKey>
Res<std::vector<std::pair<K, uint32_t>>> grouped(Conn& c, const std::string& sql, const Params& ps, ReadKey&& key) {
  // The SQL must select the key first and the count second: the count is read from column 1, while
  // the caller's function reads the key.
  auto st = c.cached(sql);
  if (!st) return fail(st.error());
  if (auto b = st->bind_all(ps); !b) return fail(b.error());
  return collect(*st, [&](const Stmt& row) -> Res<std::pair<K, uint32_t>> {
    auto k = key(row);
    if (!k) return fail(k.error());
    auto n = row.count(1);
    if (!n) return fail(n.error());
    return std::make_pair(std::move(*k), *n);
  });
}

// type_counts gives its result in this order and leaves out a kind that is not listed, so a new
// DocKind has to be added here to be counted.
constexpr std::array<DocKind, 10> kKindOrder{DocKind::Pdf,    DocKind::Word,    DocKind::Excel,  DocKind::PowerPoint,
                                             DocKind::OdText, DocKind::OdSheet, DocKind::OdPres, DocKind::Text,
                                             DocKind::Markdown, DocKind::Rtf};

}  // namespace

Res<std::vector<std::pair<DocKind, uint32_t>>> Db::type_counts(const query::Query& q) {
  auto f = query::filters(q, true, false);
  auto rows = with_reader([&](Conn& c) {
    return grouped<DocKind>(c, "SELECT kind, COUNT(*) FROM files WHERE " + f.where + " GROUP BY kind", f.params,
                            [](const Stmt& st) -> Res<DocKind> {
                              auto t = st.text(0);
                              if (!t) return fail(t.error());
                              return tavix_core::file::kind_from_db(*t);
                            });
  });
  if (!rows) return fail(rows.error());
  std::vector<std::pair<DocKind, uint32_t>> out;
  // GROUP BY promises no useful order, so the rows are rearranged: (Word, 3), (Pdf, 5) becomes
  // (Pdf, 5), (Word, 3). A kind without matching files has no row and gets no entry, not a zero.
  for (DocKind k : kKindOrder)
    for (const auto& [kind, n] : *rows)
      if (kind == k) {
        out.emplace_back(k, n);
        break;
      }
  return out;
}

// The filter is cleared on a copy, so the caller's query stays as it is. Only tags with auto = 0
// count, and a file with two of them adds to both.
Res<std::vector<std::pair<int64_t, uint32_t>>> Db::tag_counts(const query::Query& q) {
  query::Query without = q;
  without.tag.reset();
  auto f = query::filters(without, false, false);
  return with_reader([&](Conn& c) {
    return grouped<int64_t>(c,
                            "SELECT ft.tag_id, COUNT(*) FROM file_tags ft JOIN tags t ON t.id = ft.tag_id WHERE "
                            "t.auto = 0 AND ft.file_id IN (SELECT id FROM files WHERE " +
                                f.where + ") GROUP BY ft.tag_id",
                            f.params, [](const Stmt& st) { return st.int64(0); });
  });
}

// Works like tag_counts but clears the automatic category filter instead, so a chosen tag still
// narrows these counts.
Res<std::vector<std::pair<std::string, uint32_t>>> Db::auto_counts(const query::Query& q) {
  query::Query without = q;
  without.auto_.reset();
  auto f = query::filters(without, false, false);
  return with_reader([&](Conn& c) {
    return grouped<std::string>(c,
                                "SELECT category, COUNT(*) FROM auto_tags WHERE file_id IN (SELECT id FROM files "
                                "WHERE " +
                                    f.where + ") GROUP BY category",
                                f.params, [](const Stmt& st) { return st.text(0); });
  });
}

}  // namespace tavix_index::db
