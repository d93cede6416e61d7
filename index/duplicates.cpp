/*
 * Groups library files by their stored hash and removes chosen copies while making sure that
 * another one stays on disk. Grouping and copy lookup are single queries whose rows become records
 * with the copy count filled in afterwards. Removal takes two passes: the first pairs each file to
 * go with a copy that stays, the second hashes both again and then hands the path to the remover.
 * A row is marked Missing after its remover call succeeds, and a file whose content differs is
 * read again before the refusal is returned.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "index/db.hpp"
#include "index/dups.hpp"
#include "index/query.hpp"
#include "index/scan.hpp"
#include "platform/probes.hpp"
#include "platform/trash.hpp"

namespace tavix_index::dups {

// The object is an ordered one, so the keys come out in the order they are set here.
void to_json(nlohmann::ordered_json& j, const DupGroup& g) {
  j = nlohmann::ordered_json::object();
  j["hash"] = g.hash;
  j["files"] = g.files;
  j["suggestedKeeper"] = g.suggested_keeper;
}

}  // namespace tavix_index::dups

namespace tavix_index::db {

using tavix_core::fail;

namespace {

// The id is bound as ?1 only when one is given, so the SQL must hold that parameter exactly when
// the caller passes an id. The selected columns must begin with query::FILE_COLUMNS, because the
// record is read from column 0.
Res<std::vector<FileRecord>> records(Conn& c, const std::string& sql, std::optional<int64_t> id) {
  auto st = c.cached(sql);
  if (!st) return fail(st.error());
  if (id)
    if (auto b = st->bind(1, *id); !b) return fail(b.error());
  return collect(*st, [](const Stmt& row) { return query::record(row, 0); });
}

// Equal paths mean that the file to be removed has itself changed. Otherwise `changed` is the copy
// that was to stay, and the text names both.
std::string changed_message(const std::string& changed, const std::string& path) {
  std::string s = changed + " has changed since Tavix last read it, so ";
  s += changed == path ? "Tavix will not remove it." : "it may no longer be a copy of " + path + " and Tavix will not remove " + path + ".";
  return s + " Tavix has read it again: check the duplicates and try again.";
}

// Device and inode are compared together because an inode number is unique only within its device.
// The ordering is what std::set needs.
struct Node {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator<(const Node& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

}  // namespace

// Rows arrive sorted by hash, so equal hashes are neighbours and comparing with the last group is
// enough to cut them into groups.
Res<std::vector<dups::DupGroup>> Db::duplicate_groups() {
  const std::string sql = "SELECT " + std::string(query::FILE_COLUMNS) + " FROM files WHERE id IN (SELECT id FROM (" +
                          std::string(query::RANKING) + ") WHERE n > 1) ORDER BY hash, modified, length(path), path";
  auto rows = with_lock([&](Conn& c) { return records(c, sql, std::nullopt); });
  if (!rows) return fail(rows.error());
  std::vector<dups::DupGroup> groups;
  for (auto& r : *rows) {
    std::string hash = r.hash.value_or("");
    // The row that opens a group becomes its suggested keeper: the earliest modified, then the
    // shorter path, then path order. Of two copies modified at 100 and 200, the one at 100 is
    // suggested.
    if (groups.empty() || groups.back().hash != hash) groups.push_back({hash, {}, r.id});
    groups.back().files.push_back(std::move(r));
  }
  for (auto& g : groups)
    for (auto& f : g.files) f.copies = static_cast<uint32_t>(g.files.size());
  // Largest groups come first; the hash settles ties, so the order does not depend on how the rows
  // arrived.
  std::stable_sort(groups.begin(), groups.end(), [](const dups::DupGroup& a, const dups::DupGroup& b) {
    if (a.files.size() != b.files.size()) return a.files.size() > b.files.size();
    return a.hash < b.hash;
  });
  return groups;
}

// A file marked missing that still has a hash gets the copies that remain, without itself in the
// list.
Res<std::vector<FileRecord>> Db::copies_of(int64_t id) {
  const std::string sql = "SELECT " + std::string(query::FILE_COLUMNS) +
                          " FROM files WHERE state <> 'missing' AND size > 0 AND hash = (SELECT hash FROM files WHERE "
                          "id = ?1) ORDER BY modified, length(path), path";
  auto rows = with_lock([&](Conn& c) { return records(c, sql, id); });
  if (!rows) return fail(rows.error());
  if (!rows->empty()) {
    for (auto& r : *rows) r.copies = static_cast<uint32_t>(rows->size());
    return rows;
  }
  // No rows came back, for instance because the hash is NULL, which equals nothing in SQL, or
  // because the file is empty. The file is then given alone as its own single copy, and an unknown
  // id fails here.
  auto one = file(id);
  if (!one) return fail(one.error());
  one->copies = 1;
  return std::vector<FileRecord>{std::move(*one)};
}

// The first pass checks every file before any is removed, so a refusal there leaves disk and
// database as they were. The second pass removes one file at a time, so an error there leaves
// earlier removals in place.
Res<void> Db::remove_with(const std::vector<int64_t>& ids, const dups::Remover& remover) {
  // Repeats are dropped in first-seen order, so {7, 7, 9} becomes {7, 9} and no id sends its path
  // to the remover twice.
  std::vector<int64_t> set;
  for (int64_t id : ids)
    if (std::find(set.begin(), set.end(), id) == set.end()) set.push_back(id);
  auto in_set = [&](int64_t id) { return std::find(set.begin(), set.end(), id) != set.end(); };

  // The physical files about to go: a copy that is one of them under
  // another path (a linked folder, a hard link) is no copy that stays.
  auto paths = paths_of(set);
  if (!paths) return fail(paths.error());
  std::set<Node> leaving;
  for (const auto& [id, path] : *paths) {
    struct stat sb {};
    if (::stat(path.c_str(), &sb) == 0) leaving.insert({sb.st_dev, sb.st_ino});
  }

  // Each file to remove with the copy that was found to stay.
  std::vector<std::pair<FileRecord, FileRecord>> chosen;
  for (int64_t id : set) {
    auto f = file(id);
    if (!f) return fail(f.error());
    auto all = copies_of(id);
    if (!all) return fail(all.error());
    if (all->size() < 2) return fail(Error::refused(f->path + " is not a duplicate, so Tavix will not remove it."));
    std::vector<const FileRecord*> others;
    for (const auto& c : *all)
      if (!in_set(c.id)) others.push_back(&c);
    if (others.empty())
      return fail(Error::refused("Tavix keeps at least one copy of every document. Leave one copy marked Keep."));
    const FileRecord* found = nullptr;
    for (const FileRecord* other : others) {
      struct stat sb {};
      // Existence, size and identity are enough to pick a candidate here; its content is hashed in
      // the second pass.
      if (::stat(other->path.c_str(), &sb) != 0) continue;
      // The sign is tested first because the cast would turn a negative size into a huge unsigned
      // one.
      if (sb.st_size < 0 || static_cast<uint64_t>(sb.st_size) != other->size) continue;
      if (leaving.count({sb.st_dev, sb.st_ino})) continue;
      found = other;
      break;
    }
    if (!found)
      return fail(Error::refused("Tavix could not find another copy of " + f->path +
                                 " on disk, so it will not remove this one. Check the folder and try again."));
    // The kept record is copied because `found` points into `all`, which ends with this round of
    // the loop.
    chosen.emplace_back(std::move(*f), *found);
  }

  std::vector<Change> changes;
  for (const auto& [f, kept] : chosen) {
    // The size says little: both copies must still hold the content the
    // scan found, just before the move, or the only real copy could go.
    // A file already gone is left to the remover, which says so.
    auto now = scan::content_hash(f.path);
    struct stat sb {};
    // lstat looks at the path itself, so a link with a lost target is still present. Other errors
    // than ENOENT do not count as gone either.
    bool gone = !now && ::lstat(f.path.c_str(), &sb) != 0 && errno == ENOENT;
    const FileRecord* changed = nullptr;
    // A file that is present but cannot be hashed gives no value, which differs from the stored
    // hash and so counts as changed.
    if (!gone && now != f.hash) changed = &f;
    else if (scan::content_hash(kept.path) != kept.hash) changed = &kept;
    if (changed) {
      // Files removed in earlier rounds are recorded before returning, or their rows would still
      // show them as present.
      if (auto a = apply(std::move(changes)); !a) return a;
      if (auto r = reread(*changed); !r) return r;
      return fail(Error::refused(changed_message(changed->path, f.path)));
    }
    auto r = remover(f.path);
    if (!r) {
      if (auto a = apply(std::move(changes)); !a) return a;
      return fail(Error::io(f.path, std::move(r).error()));
    }
    changes.push_back(StateChange{f.id, FileState::Missing});
  }
  return apply(std::move(changes));
}

// Brings one row in line with the disk after its content was found to differ, so that the next
// duplicate check works from the new hash.
Res<void> Db::reread(const FileRecord& f) {
  auto folder = with_lock([&](Conn& c) -> Res<std::vector<int64_t>> {
    auto st = c.cached("SELECT folder_id FROM files WHERE id = ?1");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, f.id); !b) return fail(b.error());
    return collect<int64_t>(*st, [](int64_t id) { return id; });
  });
  if (!folder) return fail(folder.error());
  // The row has gone in the meantime, so there is nothing to update and this counts as success.
  if (folder->empty()) return {};
  auto md = tavix_platform::read_metadata(f.path, false);
  // A hash is set only if the metadata was read, which is why `md` is used below without another
  // check.
  auto hash = md && md->type == tavix_platform::EntryType::File ? scan::content_hash(f.path) : std::nullopt;
  if (!hash) return apply({StateChange{f.id, FileState::Missing}});
  // For "/docs/a.pdf" the last slash is at 5, so the name starts at 6 and is "a.pdf".
  size_t slash = f.path.find_last_of('/');
  std::string name = slash == std::string::npos ? f.path : f.path.substr(slash + 1);
  // Writing it as a new file also clears the extracted text and automatic tags, which belonged to
  // the old content.
  return apply({NewFile{folder->front(), f.path, std::move(name), static_cast<int64_t>(md->size), f.kind, md->created,
                        md->modified, std::move(hash), FileState::Ok}});
}

Res<void> Db::remove_to_trash(const std::vector<int64_t>& ids) {
  return remove_with(ids, [](const std::string& path) { return tavix_platform::move_to_trash(path); });
}

}  // namespace tavix_index::db
