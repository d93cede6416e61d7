/*
 * Builds two navigation trees, files by folder and files by local day, and turns their nodes into
 * JSON. For folders, each matching file path is split into names, the library folder's own names
 * are taken off the front, and the rest is counted in that folder's Dir, which is read out as
 * nested nodes once the rows are in. For dates, SQL counts files per day, and one pass over the
 * sorted days opens a new year or month whenever it differs from the last one.
 */
#include "index/trees.hpp"

#include <limits>
#include <map>

#include "index/db.hpp"
#include "index/query.hpp"

namespace tavix_index::foldertree {

void to_json(nlohmann::ordered_json& j, const DirNode& n) {
  j = nlohmann::ordered_json::object();
  j["name"] = n.name;
  j["path"] = n.path;
  j["count"] = n.count;
  j["children"] = n.children;
}

void to_json(nlohmann::ordered_json& j, const FolderNode& n) {
  j = nlohmann::ordered_json::object();
  j["folderId"] = n.folderId;
  j["path"] = n.path;
  j["count"] = n.count;
  j["children"] = n.children;
}

// Walks down from slot 0 and makes a slot for each name not yet there; only the last slot reached
// counts the document. After {"a","b"} and then {"a"}, slot 1 is "a" and slot 2 is "b", each with
// own 1, and the root still has 0.
void Dir::add(const std::vector<std::string>& names) {
  size_t at = 0;
  for (const auto& name : names) {
    auto it = slots_[at].children.find(name);
    if (it != slots_[at].children.end()) {
      at = it->second;
      continue;
    }
    // The index is stored before emplace_back, which may move the slots and would leave a
    // reference into them dangling. Appending is also what puts a child's index above its
    // parent's, as totals() and nodes() require.
    size_t made = slots_.size();
    slots_[at].children.emplace(name, made);
    slots_.emplace_back();
    at = made;
  }
  ++slots_[at].own;
}

namespace {

// Every slot's documents here and below. A child's index is always above its
// parent's, so one pass from the end adds each subtree into its parent.
std::vector<uint64_t> totals(const auto& slots) {
  std::vector<uint64_t> sum(slots.size());
  std::vector<size_t> parent(slots.size(), 0);
  for (size_t i = 0; i < slots.size(); ++i) {
    sum[i] = slots[i].own;
    for (const auto& [name, child] : slots[i].children) parent[child] = i;
  }
  // Stops before slot 0, which has no parent. With own counts of root 1, a 2 and a/b 3, a becomes
  // 5 and then the root 6.
  for (size_t i = slots.size(); i-- > 1;) sum[parent[i]] += sum[i];
  return sum;
}

// The sums are kept in 64 bits, so a total too large for the node's field shows as the 32-bit
// maximum instead of wrapping to a small number.
uint32_t clamp32(uint64_t n) {
  return n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(n);
}

}  // namespace

uint32_t Dir::count() const { return clamp32(totals(slots_)[0]); }

// Goes forward once, because a child's path needs its parent's, and then backward, because a node
// takes in children that are already complete. The root is not a node itself; only what lies below
// it is returned.
std::vector<DirNode> Dir::nodes(const std::string& path) const {
  auto sum = totals(slots_);
  std::vector<std::string> paths(slots_.size());
  paths[0] = path;
  for (size_t i = 0; i < slots_.size(); ++i)
    for (const auto& [name, child] : slots_[i].children) paths[child] = join(paths[i], name);
  std::vector<std::vector<DirNode>> below(slots_.size());
  for (size_t i = slots_.size(); i-- > 0;) {
    // The map iterates in name order, which sorts the siblings. A child has one parent, so its
    // path and subtree can be moved out here.
    for (const auto& [name, child] : slots_[i].children)
      below[i].push_back({name, std::move(paths[child]), clamp32(sum[child]), std::move(below[child])});
  }
  return std::move(below[0]);
}

// For example "/lib//a/./b/" gives "/", "lib", "a", "b". A ".." is kept as an ordinary name, and
// an empty path gives an empty list.
std::vector<std::string> components(std::string_view p) {
  std::vector<std::string> out;
  if (!p.empty() && p[0] == '/') out.emplace_back("/");
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view part = p.substr(i, j - i);
    if (!part.empty() && part != ".") out.emplace_back(part);
    i = j + 1;
  }
  return out;
}

// A parent that already ends in "/" gets no second one: "/" and "a" give "/a".
std::string join(std::string_view parent, std::string_view name) {
  std::string out(parent);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace tavix_index::foldertree

namespace tavix_index::query {

void to_json(nlohmann::ordered_json& j, const DayNode& n) {
  j = nlohmann::ordered_json::object();
  j["day"] = n.day;
  j["count"] = n.count;
}

void to_json(nlohmann::ordered_json& j, const MonthNode& n) {
  j = nlohmann::ordered_json::object();
  j["month"] = n.month;
  j["count"] = n.count;
  j["days"] = n.days;
}

void to_json(nlohmann::ordered_json& j, const YearNode& n) {
  j = nlohmann::ordered_json::object();
  j["year"] = n.year;
  j["count"] = n.count;
  j["months"] = n.months;
}

}  // namespace tavix_index::query

namespace tavix_index::db {

using tavix_core::fail;
using foldertree::components;

namespace {

bool digits(std::string_view s) {
  for (char ch : s)
    if (ch < '0' || ch > '9') return false;
  return !s.empty();
}

// Has no overflow or character check: pass only text that digits() accepted, and short. The
// callers here pass at most four digits.
uint32_t number(std::string_view s) {
  uint32_t n = 0;
  for (char ch : s) n = n * 10 + static_cast<uint32_t>(ch - '0');
  return n;
}

}  // namespace

Res<std::vector<foldertree::FolderNode>> Db::folder_tree(const query::Query& q) {
  query::Query without = q;
  // The folder choice is dropped from the copy, so the tree still counts documents in the folders
  // that are not selected.
  without.folder.reset();
  without.subdir.reset();
  auto f = query::filters(without, false, false);
  auto list = folders();
  if (!list) return fail(list.error());

  using Rows = std::vector<std::pair<int64_t, std::string>>;
  auto rows = with_reader([&](Conn& c) -> Res<Rows> {
    auto st = c.cached("SELECT folder_id, path FROM files WHERE " + f.where);
    if (!st) return fail(st.error());
    if (auto b = st->bind_all(f.params); !b) return fail(b.error());
    return collect<int64_t, std::string>(
        *st, [](int64_t id, std::string path) { return std::make_pair(id, std::move(path)); });
  });
  if (!rows) return fail(rows.error());

  struct Root {
    std::vector<std::string> names;
    foldertree::Dir dir;
  };
  std::map<int64_t, Root> roots;
  // Each library folder gets its root before any row is counted, so a folder without matches still
  // appears, with count 0.
  for (const Folder& folder : *list) roots[folder.id].names = components(folder.path);
  for (const auto& [folder_id, path] : *rows) {
    auto it = roots.find(folder_id);
    if (it == roots.end()) continue;
    Root& root = it->second;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
      root.dir.add({});
      continue;
    }
    // A slash at position 0 is kept as the directory: "/x.pdf" gives {"/"}, where cutting at 0
    // would give no names at all.
    auto dir = components(std::string_view(path).substr(0, slash == 0 ? 1 : slash));
    // The size test must come first, because std::equal reads as many names from dir as the root
    // has. Whole names are compared, so "/lib2/a" is not under "/lib".
    bool under = dir.size() >= root.names.size() && std::equal(root.names.begin(), root.names.end(), dir.begin());
    // A file whose path lies outside its folder's path still counts in the folder's total, but
    // shows in none of its sub-folders.
    if (!under) {
      root.dir.add({});
      continue;
    }
    dir.erase(dir.begin(), dir.begin() + static_cast<std::ptrdiff_t>(root.names.size()));
    root.dir.add(dir);
  }

  std::vector<foldertree::FolderNode> out;
  for (const Folder& folder : *list) {
    const Root& root = roots[folder.id];
    out.push_back({folder.id, folder.path, root.dir.count(), root.dir.nodes(folder.path)});
  }
  return out;
}

Res<std::vector<query::YearNode>> Db::date_tree(const query::Query& q) {
  auto f = query::filters(q, false, true);
  std::string col(q.date_column());
  // The day text has its largest unit first, so text order is date order and DESC puts the newest
  // day first. The day is that of the machine's local time zone.
  std::string sql = "SELECT strftime('%Y-%m-%d', " + col + ", 'unixepoch', 'localtime') AS d, COUNT(*) FROM files WHERE " +
                    f.where + " AND " + col + " IS NOT NULL GROUP BY d ORDER BY d DESC";
  return with_reader([&](Conn& c) -> Res<std::vector<query::YearNode>> {
    auto st = c.cached(sql);
    if (!st) return fail(st.error());
    if (auto b = st->bind_all(f.params); !b) return fail(b.error());
    std::vector<std::pair<std::string, uint32_t>> days;
    auto done = each_row(*st, [&](const Stmt& row) -> Res<void> {
      // A time beyond the calendar's years 0 to 9999 has no day (NULL, or
      // a text with a signed or longer year): those files are left out
      // instead of failing the whole tree.
      if (row.is_null(0)) return {};
      auto d = row.text(0);
      if (!d) return fail(d.error());
      std::string_view t = *d;
      if (t.size() != 10 || t[4] != '-' || t[7] != '-' || !digits(t.substr(0, 4)) || !digits(t.substr(5, 2)) ||
          !digits(t.substr(8, 2)))
        return {};
      auto n = row.count(1);
      if (!n) return fail(n.error());
      days.emplace_back(std::move(*d), *n);
      return {};
    });
    if (!done) return fail(done.error());
    std::vector<query::YearNode> out;
    for (const auto& [text, n] : days) {
      std::string_view t = text;
      auto year = static_cast<int32_t>(number(t.substr(0, 4)));
      uint32_t month = number(t.substr(5, 2)), day = number(t.substr(8, 2));
      // The days arrive sorted, so comparing with the last year is enough. A new year starts with
      // no months, which keeps the same month of two years apart.
      if (out.empty() || out.back().year != year) out.push_back({year, 0, {}});
      auto& y = out.back();
      y.count += n;
      if (y.months.empty() || y.months.back().month != month) y.months.push_back({month, 0, {}});
      y.months.back().count += n;
      y.months.back().days.push_back({day, n});
    }
    return out;
  });
}

}  // namespace tavix_index::db
