/*
 * Reads one page of the file list and, for a collapsed list, adds how many files share each
 * record's content. The page and the counts are separate reads, so a commit between them can make
 * the counts newer than the rows.
 */
#include <map>

#include "core/json.hpp"
#include "index/db.hpp"
#include "index/query.hpp"

namespace tavix_index::db {

using tavix_core::fail;

Res<std::vector<FileRecord>> Db::files(const query::Query& q) {
  auto f = query::filters(q, false, false);
  std::string sql = "SELECT " + std::string(query::FILE_COLUMNS) + " FROM files WHERE " + f.where + " ORDER BY " +
                    query::order_by(q.sort, q.date_column()) + " LIMIT ? OFFSET ?";
  // Limit, then offset, go after the filter's values, matching the two placeholders that end the
  // SQL. SQLite takes -1 as no limit.
  f.params.emplace_back(q.limit ? static_cast<int64_t>(*q.limit) : int64_t{-1});
  f.params.emplace_back(static_cast<int64_t>(q.offset));
  auto list = with_reader([&](Conn& c) -> Res<std::vector<FileRecord>> {
    auto st = c.cached(sql);
    if (!st) return fail(st.error());
    if (auto b = st->bind_all(f.params); !b) return fail(b.error());
    return collect(*st, [](const Stmt& row) { return query::record(row, 0); });
  });
  if (!list) return list;
  // Runs after the first read has returned, because fill_copies calls with_reader itself and must
  // not be nested in another.
  if (q.collapse)
    if (auto r = fill_copies(*list); !r) return fail(r.error());
  return list;
}

Res<void> Db::fill_copies(std::vector<FileRecord>& records) {
  nlohmann::ordered_json hashes = nlohmann::ordered_json::array();
  // The same conditions as in the count below. Empty files have identical content and would
  // otherwise pass for copies of each other.
  for (const auto& r : records)
    if (r.size != 0 && r.state != FileState::Missing && r.hash) hashes.push_back(*r.hash);
  if (hashes.empty()) return {};
  // Written by the JSON writer so that any stored text stays one array item.
  std::string arg = tavix_core::dump_json(hashes);
  auto counts = with_reader([&](Conn& c) -> Res<std::map<std::string, uint32_t>> {
    // One bound array keeps the SQL text the same for any number of hashes, so the cached
    // statement fits each page.
    auto st = c.cached(
        "SELECT hash, COUNT(*) FROM files WHERE hash IN (SELECT value FROM json_each(?1)) AND size > 0 AND "
        "state <> 'missing' GROUP BY hash");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, arg); !b) return fail(b.error());
    std::map<std::string, uint32_t> out;
    auto done = each_row<std::string, int64_t>(
        *st, [&](std::string h, int64_t n) { out[std::move(h)] = static_cast<uint32_t>(n); });
    if (!done) return fail(done.error());
    return out;
  });
  if (!counts) return fail(counts.error());
  // The count spans the whole library and includes the file itself: three present files with one
  // hash each get 3.
  for (auto& r : records) {
    if (!r.hash) continue;
    if (auto it = counts->find(*r.hash); it != counts->end()) r.copies = it->second;
  }
  return {};
}

}  // namespace tavix_index::db
