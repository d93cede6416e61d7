#include "index/query.hpp"

#include <array>
#include <cstdio>
#include <limits>

#include "core/json.hpp"
#include "core/text.hpp"
#include "index/search_text.hpp"

namespace tavix_index::query {
namespace {

using J = nlohmann::ordered_json;
using tavix_core::describe_json;
using tavix_core::fail;
template <class T>
using Read = tavix_core::Result<T, std::string>;

constexpr std::array<std::string_view, 9> kSortNames{"PathAz",       "PathZa",      "NameAz",
                                                     "NameZa",       "SizeSmallest", "SizeLargest",
                                                     "DateNewest",   "DateOldest",  "Relevance"};

constexpr std::array<std::string_view, 13> kFields{"kinds", "date",     "dateKind", "folder", "subdir",
                                                   "text",  "tag",      "auto",     "id",     "collapse",
                                                   "sort",  "limit",    "offset"};

std::string invalid(const J& v, std::string_view expected) {
  return "invalid type: " + describe_json(v) + ", expected " + std::string(expected);
}

Read<int64_t> read_i64(const J& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return fail("invalid value: integer `" + v.dump() + "`, expected i64");
    return static_cast<int64_t>(u);
  }
  return fail(invalid(v, "i64"));
}

Read<uint32_t> read_u32(const J& v) {
  if (v.is_number_integer()) {
    bool neg = !v.is_number_unsigned() && v.get<int64_t>() < 0;
    if (neg || v.get<uint64_t>() > std::numeric_limits<uint32_t>::max())
      return fail("invalid value: integer `" + v.dump() + "`, expected u32");
    return static_cast<uint32_t>(v.get<uint64_t>());
  }
  return fail(invalid(v, "u32"));
}

Read<int32_t> read_i32(const J& v) {
  auto w = read_i64(v);
  if (!w) return fail(std::string(v.is_number_integer() ? "invalid value: integer `" + v.dump() + "`, expected i32"
                                                        : invalid(v, "i32")));
  if (*w < std::numeric_limits<int32_t>::min() || *w > std::numeric_limits<int32_t>::max())
    return fail("invalid value: integer `" + v.dump() + "`, expected i32");
  return static_cast<int32_t>(*w);
}

template <class T, class F>
Read<std::optional<T>> optional_of(const J& v, F&& read) {
  if (v.is_null()) return std::optional<T>();
  auto r = read(v);
  if (!r) return fail(std::move(r).error());
  return std::optional<T>(std::move(*r));
}

Read<std::string> read_string(const J& v) {
  if (!v.is_string()) return fail(invalid(v, "a string"));
  return v.get<std::string>();
}

// A unit variant: its name as a string, or a map of that one name to null.
Read<std::string> variant_name(const J& v, std::string_view what) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) return v.begin().key();
  return fail(invalid(v, what));
}

std::string expected_one_of(const std::string& name, const auto& names) {
  std::string out = "unknown variant `" + name + "`, expected one of ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

Read<DateKind> read_date_kind(const J& v) {
  auto n = variant_name(v, "enum DateKind");
  if (!n) return fail(std::move(n).error());
  if (auto k = tavix_core::file::date_kind_from_json_name(*n)) return *k;
  return fail(tavix_core::file::unknown_date_kind_message(*n));
}

Read<Sort> read_sort(const J& v) {
  auto n = variant_name(v, "enum Sort");
  if (!n) return fail(std::move(n).error());
  for (size_t i = 0; i < kSortNames.size(); ++i)
    if (kSortNames[i] == *n) return static_cast<Sort>(i);
  return fail(expected_one_of(*n, kSortNames));
}

Read<std::vector<DocKind>> read_kinds(const J& v) {
  if (!v.is_array()) return fail(invalid(v, "a sequence"));
  std::vector<DocKind> out;
  for (const J& e : v) {
    if (!e.is_string()) return fail(invalid(e, "enum DocKind"));
    auto k = tavix_core::file::kind_from_json_name(e.get_ref<const std::string&>());
    if (!k) return fail(tavix_core::file::unknown_kind_message(e.get_ref<const std::string&>()));
    out.push_back(*k);
  }
  return out;
}

Read<DateFilter> read_date_filter(const J& v) {
  DateFilter d;
  auto opt_u32 = [](const J& x) { return optional_of<uint32_t>(x, read_u32); };
  if (v.is_object()) {
    bool have_year = false;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() == "year") {
        auto y = read_i32(it.value());
        if (!y) return fail(std::move(y).error());
        d.year = *y;
        have_year = true;
      } else if (it.key() == "month" || it.key() == "day") {
        auto m = opt_u32(it.value());
        if (!m) return fail(std::move(m).error());
        (it.key() == "month" ? d.month : d.day) = *m;
      }
    }
    if (!have_year) return fail(std::string("missing field `year`"));
    return d;
  }
  if (v.is_array()) {
    if (v.size() != 3)
      return fail("invalid length " + std::to_string(v.size()) + ", expected struct DateFilter with 3 elements");
    auto y = read_i32(v[0]);
    if (!y) return fail(std::move(y).error());
    auto m = opt_u32(v[1]);
    if (!m) return fail(std::move(m).error());
    auto dd = opt_u32(v[2]);
    if (!dd) return fail(std::move(dd).error());
    d.year = *y;
    d.month = *m;
    d.day = *dd;
    return d;
  }
  return fail(invalid(v, "struct DateFilter"));
}

// Reads field number i (in declared order) into q.
Read<bool> read_field(Query& q, size_t i, const J& v) {
  auto set = [](auto& dst, auto r) -> Read<bool> {
    if (!r) return fail(std::move(r).error());
    dst = std::move(*r);
    return true;
  };
  auto opt_i64 = [](const J& x) { return optional_of<int64_t>(x, read_i64); };
  auto opt_str = [](const J& x) { return optional_of<std::string>(x, read_string); };
  switch (i) {
    case 0: return set(q.kinds, read_kinds(v));
    case 1: return set(q.date, optional_of<DateFilter>(v, read_date_filter));
    case 2: return set(q.dateKind, read_date_kind(v));
    case 3: return set(q.folder, opt_i64(v));
    case 4: return set(q.subdir, opt_str(v));
    case 5: return set(q.text, opt_str(v));
    case 6: return set(q.tag, opt_i64(v));
    case 7: return set(q.auto_, opt_str(v));
    case 8: return set(q.id, opt_i64(v));
    case 9:
      if (!v.is_boolean()) return fail(invalid(v, "a boolean"));
      q.collapse = v.get<bool>();
      return true;
    case 10: return set(q.sort, read_sort(v));
    case 11: return set(q.limit, optional_of<uint32_t>(v, read_u32));
    case 12: return set(q.offset, read_u32(v));
  }
  return true;
}

}  // namespace

std::string_view sort_name(Sort s) { return kSortNames[static_cast<size_t>(s)]; }

tavix_core::Result<Query, std::string> Query::from_command(const nlohmann::ordered_json& v) {
  Query q;
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (size_t i = 0; i < kFields.size(); ++i) {
        if (kFields[i] != it.key()) continue;
        if (auto r = read_field(q, i, it.value()); !r) return fail(std::move(r).error());
      }
    }
    return q;
  }
  if (v.is_array()) {
    if (v.size() > kFields.size())
      return fail("invalid length " + std::to_string(v.size()) + ", expected struct Query with 13 elements");
    for (size_t i = 0; i < v.size(); ++i)
      if (auto r = read_field(q, i, v[i]); !r) return fail(std::move(r).error());
    return q;
  }
  return fail(invalid(v, "struct Query"));
}

tavix_core::Result<Query, std::string> Query::from_text(std::string_view text) {
  auto j = tavix_core::parse_json(text);
  if (!j) return fail(std::move(j).error());
  return from_command(*j);
}

std::string order_by(Sort s, std::string_view date_column) {
  switch (s) {
    case Sort::PathAz: return "path";
    case Sort::PathZa: return "path DESC";
    case Sort::NameAz: return "name COLLATE NOCASE, path";
    case Sort::NameZa: return "name COLLATE NOCASE DESC, path";
    case Sort::SizeSmallest: return "size ASC, path";
    case Sort::SizeLargest: return "size DESC, path";
    case Sort::DateNewest: return std::string(date_column) + " DESC, path";
    case Sort::DateOldest: return std::string(date_column) + " ASC, path";
    case Sort::Relevance: return "path";
  }
  return "path";
}

Filter filters(const Query& q, bool skip_kinds, bool skip_date) {
  Filter f{"1 = 1", {}};
  if (q.folder) {
    f.where += " AND folder_id = ?";
    f.params.emplace_back(*q.folder);
  }
  if (q.subdir && !q.subdir->empty()) {
    std::string_view dir = *q.subdir;
    while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.remove_suffix(1);
    if (!dir.empty()) {
      auto n = static_cast<int64_t>(tavix_core::text::code_point_count(dir));
      f.where += " AND substr(path, 1, ?) = ? AND substr(path, ? + 1, 1) IN ('/', '\\')";
      f.params.emplace_back(n);
      f.params.emplace_back(std::string(dir));
      f.params.emplace_back(n);
    }
  }
  if (!skip_kinds && !q.kinds.empty()) {
    f.where += " AND kind IN (";
    for (size_t i = 0; i < q.kinds.size(); ++i) {
      f.where += i ? ", ?" : "?";
      f.params.emplace_back(std::string(tavix_core::file::db_text(q.kinds[i])));
    }
    f.where += ")";
  }
  if (!skip_date && q.date) {
    char start[48];
    const char* unit;
    if (!q.date->month) {
      std::snprintf(start, sizeof start, "%04d-01-01", q.date->year);
      unit = "year";
    } else if (!q.date->day) {
      std::snprintf(start, sizeof start, "%04d-%02u-01", q.date->year, *q.date->month);
      unit = "month";
    } else {
      std::snprintf(start, sizeof start, "%04d-%02u-%02u", q.date->year, *q.date->month, *q.date->day);
      unit = "day";
    }
    std::string col(q.date_column());
    f.where += " AND " + col + " >= CAST(strftime('%s', ?, 'utc') AS INTEGER) AND " + col +
               " < CAST(strftime('%s', date(?, '+1 " + unit + "'), 'utc') AS INTEGER)";
    f.params.emplace_back(std::string(start));
    f.params.emplace_back(std::string(start));
  }
  if (q.text && !q.text->empty()) {
    auto match = search::fts_query(*q.text);
    if (!match) {
      f.where += " AND 1 = 0";
    } else {
      auto nc = search::name_clause(*q.text);
      // The name index narrows the names to test when a term is long enough.
      auto tri = search::name_trigrams(*q.text);
      auto pair = tri ? std::nullopt : search::name_pair(*q.text);
      f.where += " AND (id IN (SELECT rowid FROM content_fts WHERE content_fts MATCH ?) OR " +
                 (tri    ? "(id IN (SELECT rowid FROM file_names WHERE file_names MATCH ?) AND " + nc.condition + ")"
                  : pair ? "(id IN (SELECT file_id FROM file_name_pairs WHERE pair = lower(?)) AND " + nc.condition +
                               ")"
                         : nc.condition) +
                 ")";
      f.params.emplace_back(std::move(*match));
      if (tri) f.params.emplace_back(std::move(*tri));
      if (pair) f.params.emplace_back(std::move(*pair));
      for (auto& p : nc.params) f.params.emplace_back(std::move(p));
    }
  }
  if (q.id) {
    f.where += " AND id = ?";
    f.params.emplace_back(*q.id);
  }
  // A copy is listed when no copy of its group comes before it. Asked per
  // row through the copies index, not by ranking the whole library, so a
  // narrow search pays for its own rows only.
  if (q.collapse)
    f.where +=
        " AND (hash IS NULL OR size = 0 OR state = 'missing' OR NOT EXISTS (SELECT 1 FROM files o WHERE "
        "o.hash = files.hash AND o.size > 0 AND o.state <> 'missing' AND "
        "(o.modified, length(o.path), o.path) < (files.modified, length(files.path), files.path)))";
  if (q.auto_) {
    f.where += " AND id IN (SELECT file_id FROM auto_tags WHERE category = ?)";
    f.params.emplace_back(*q.auto_);
  }
  if (q.tag) {
    f.where += " AND id IN (SELECT file_id FROM file_tags WHERE tag_id = ?)";
    f.params.emplace_back(*q.tag);
  }
  return f;
}

db::Res<FileRecord> record(const db::Stmt& row, int c) {
  FileRecord r;
  auto id = row.int64(c);
  if (!id) return fail(id.error());
  r.id = *id;
  auto path = row.text(c + 1);
  if (!path) return fail(path.error());
  r.path = std::move(*path);
  auto size = row.int64(c + 2);
  if (!size) return fail(size.error());
  if (*size < 0)
    return fail(db::db("Integer " + std::to_string(*size) + " out of range at index " + std::to_string(c + 2)));
  r.size = static_cast<uint64_t>(*size);
  auto kind = row.text(c + 3);
  if (!kind) return fail(kind.error());
  r.kind = tavix_core::file::kind_from_db(*kind);
  auto created = row.opt_int64(c + 4);
  if (!created) return fail(created.error());
  r.created = *created;
  auto modified = row.int64(c + 5);
  if (!modified) return fail(modified.error());
  r.modified = *modified;
  auto hash = row.opt_text(c + 6);
  if (!hash) return fail(hash.error());
  r.hash = std::move(*hash);
  auto state = row.text(c + 7);
  if (!state) return fail(state.error());
  r.state = tavix_core::file::state_from_db(*state);
  auto extract = row.opt_text(c + 8);
  if (!extract) return fail(extract.error());
  if (*extract) r.extract = tavix_core::file::extract_from_db(**extract);
  auto title = row.opt_text(c + 9);
  if (!title) return fail(title.error());
  r.title = std::move(*title);
  auto pages = row.opt_int64(c + 10);
  if (!pages) return fail(pages.error());
  if (*pages) {
    if (**pages < 0 || **pages > static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
      return fail(db::db("Integer " + std::to_string(**pages) + " out of range at index " + std::to_string(c + 10)));
    r.pages = static_cast<uint32_t>(**pages);
  }
  r.copies = 1;
  return r;
}

}  // namespace tavix_index::query
