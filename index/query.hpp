#pragma once
// The browse and search query the front end sends, the filter it becomes
// (a WHERE text with positional parameters), the sort orders, and the
// mapping of one `files` row to a FileRecord.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/file.hpp"
#include "core/result.hpp"
#include "index/sqlite.hpp"

namespace tavix_index::query {

using tavix_core::file::DateKind;
using tavix_core::file::DocKind;
using tavix_core::file::FileRecord;

struct DateFilter {
  int32_t year = 0;
  std::optional<uint32_t> month;
  std::optional<uint32_t> day;
  bool operator==(const DateFilter&) const = default;
};

enum class Sort : uint8_t { PathAz, PathZa, NameAz, NameZa, SizeSmallest, SizeLargest, DateNewest, DateOldest, Relevance };

std::string_view sort_name(Sort s);
// The ORDER BY text (without the words) for a sort and a date column.
std::string order_by(Sort s, std::string_view date_column);

struct Query {
  std::vector<DocKind> kinds;
  std::optional<DateFilter> date;
  DateKind dateKind = DateKind::Modified;
  std::optional<int64_t> folder;
  std::optional<std::string> subdir;
  std::optional<std::string> text;
  std::optional<int64_t> tag;
  std::optional<std::string> auto_;  // JSON key "auto"
  std::optional<int64_t> id;
  bool collapse = false;
  Sort sort = Sort::PathAz;
  std::optional<uint32_t> limit;
  uint32_t offset = 0;

  bool operator==(const Query&) const = default;

  // Reads the command argument "q": an object by keys (repeated keys are
  // caught by tavix_core::parse_json) or an array by position. The error is
  // the reader's message.
  static tavix_core::Result<Query, std::string> from_command(const nlohmann::ordered_json& q);
  // The same from JSON text, refusing repeated keys.
  static tavix_core::Result<Query, std::string> from_text(std::string_view text);

  // "modified" or "created".
  std::string_view date_column() const { return dateKind == DateKind::Created ? "created" : "modified"; }
};

struct Filter {
  std::string where;
  db::Params params;
};

// The WHERE text of a query and its parameters, clauses in a fixed order.
Filter filters(const Query& q, bool skip_kinds, bool skip_date);

// The columns every record-giving statement selects, in record order.
inline constexpr std::string_view FILE_COLUMNS = "id, path, size, kind, created, modified, hash, state, extract, title, pages";

// The collapse ranking subquery, shared with the duplicate listings.
inline constexpr std::string_view RANKING =
    "SELECT id, hash, ROW_NUMBER() OVER (PARTITION BY hash ORDER BY modified, length(path), path) AS rn, "
    "COUNT(*) OVER (PARTITION BY hash) AS n FROM files WHERE hash IS NOT NULL AND size > 0 AND state <> 'missing'";

// Maps the eleven FILE_COLUMNS starting at column `first`.
db::Res<FileRecord> record(const db::Stmt& row, int first);

}  // namespace tavix_index::query
