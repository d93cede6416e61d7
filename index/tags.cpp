/*
 * Keeps the user's tags and their links to documents, and brings the full-text index up to date
 * after a change. Names are cleaned and tags looked up before undoable is called with a label and
 * the change itself. Linking and unlinking share relink, which works through the documents in one
 * transaction. The lookups and lists here pass over tags whose `auto` is not 0.
 */
#include "index/tags.hpp"

#include <unicode/uchar.h>

#include "core/text.hpp"
#include "index/db.hpp"
#include "index/schema.hpp"

namespace tavix_index::tags {

using tavix_core::Error;
using tavix_core::fail;

void to_json(nlohmann::ordered_json& j, const TagInfo& t) {
  j = nlohmann::ordered_json::object();
  j["id"] = t.id;
  j["name"] = t.name;
  j["count"] = t.count;
}

// Trims the ends and turns each inner run of white space into one space: "  Tax \t 2024 " becomes
// "Tax 2024". A name of white space alone is refused.
tavix_core::Result<std::string, Error> clean(std::string_view name) {
  std::string out;
  size_t pos = 0;
  bool gap = false;
  while (pos < name.size()) {
    size_t start = pos;
    char32_t cp = tavix_core::text::next_code_point(name, pos);
    if (u_isUWhiteSpace(static_cast<UChar32>(cp))) {
      gap = true;
      continue;
    }
    // The space is written only once a visible character follows, so trailing white space adds
    // nothing; the check on `out` does the same for leading white space.
    if (gap && !out.empty()) out += ' ';
    gap = false;
    // The bytes as given, so nothing but white space is ever changed.
    out.append(name.substr(start, pos - start));
  }
  if (out.empty()) return fail(Error::refused("A tag needs a name."));
  return out;
}

std::string documents_phrase(size_t n) {
  if (n == 1) return "1 document";
  return std::to_string(n) + " documents";
}

}  // namespace tavix_index::tags

namespace tavix_index::db {

using tavix_core::fail;

namespace {

Error gone() { return Error::refused("That tag no longer exists."); }

Res<std::vector<tags::TagInfo>> tag_list(Conn& c, const char* sql, std::optional<int64_t> file) {
  auto st = c.cached(sql);
  if (!st) return fail(st.error());
  // Bound only when a document is given, as the SQL for the whole list has no parameter.
  if (file)
    if (auto b = st->bind(1, *file); !b) return fail(b.error());
  return collect<int64_t, std::string, uint32_t>(
      *st, [](int64_t id, std::string name, uint32_t n) { return tags::TagInfo{id, std::move(name), n}; });
}

// Links or unlinks each document in one transaction, rebuilding its
// full-text row every time.
Res<void> relink(Conn& c, const char* sql, const std::vector<int64_t>& ids, int64_t tag, bool must_exist) {
  // A failure on one document rolls back the links and full-text rows of those before it, so the
  // list is changed whole or not at all.
  return c.transaction([&]() -> Res<void> {
    for (int64_t id : ids) {
      if (must_exist) {
        // A document of a folder removed meanwhile: say so, rather than let
        // the foreign key refuse it.
        auto known = c.cached("SELECT 1 FROM files WHERE id = ?1");
        if (!known) return fail(known.error());
        if (auto b = known->bind(1, id); !b) return b;
        auto row = known->step();
        if (!row) return fail(row.error());
        if (!*row) return fail(tavix_core::Error::database("that document is no longer in the library"));
      }
      auto st = c.cached(sql);
      if (!st) return fail(st.error());
      // Both statements passed in must take the document as ?1 and the tag as ?2.
      if (auto b = st->bind(1, id); !b) return b;
      if (auto b = st->bind(2, tag); !b) return b;
      if (auto r = st->run(); !r) return r;
      // Runs after the link has changed and inside the same transaction, so the row is rebuilt
      // from the new set of tags.
      if (auto r = schema::reindex_file(c, id); !r) return r;
    }
    return {};
  });
}

}  // namespace

// NOCASE folds ASCII letters only: "tax" finds "Tax", but "é" does not find "É". No match is an
// empty optional, not a failure.
Res<std::optional<int64_t>> Db::tag_named(const std::string& name) {
  return with_lock([&](Conn& c) -> Res<std::optional<int64_t>> {
    auto st = c.prepare("SELECT id FROM tags WHERE name = ?1 COLLATE NOCASE AND auto = 0");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, name); !b) return fail(b.error());
    return first_value<int64_t>(*st);
  });
}

Res<std::string> Db::tag_name(int64_t id) {
  auto name = with_lock([&](Conn& c) -> Res<std::string> {
    auto st = c.prepare("SELECT name FROM tags WHERE id = ?1 AND auto = 0");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, id); !b) return fail(b.error());
    return one_value<std::string>(*st);
  });
  // one_value fails when no row matches, and the caller gets the refusal meant for the user in
  // place of that database text.
  if (!name) return fail(gone());
  return name;
}

Res<int64_t> Db::create_tag(std::string_view name) {
  auto clean = tags::clean(name);
  if (!clean) return fail(clean.error());
  auto found = tag_named(*clean);
  if (!found) return fail(found.error());
  // A name already in use gives back that tag's id, with its stored spelling untouched and nothing
  // to undo.
  if (*found) return **found;
  return undoable("Made the tag " + *clean, false, [&]() -> Res<int64_t> {
    return with_lock([&](Conn& c) -> Res<int64_t> {
      auto st = c.cached("INSERT INTO tags (name) VALUES (?1)");
      if (!st) return fail(st.error());
      if (auto b = st->bind(1, *clean); !b) return fail(b.error());
      if (auto r = st->run(); !r) return fail(r.error());
      // Read under the same lock as the insert, since another insert on this connection would
      // change it.
      return c.last_insert_rowid();
    });
  });
}

Res<void> Db::rename_tag(int64_t id, std::string_view name) {
  auto clean = tags::clean(name);
  if (!clean) return fail(clean.error());
  auto found = tag_named(*clean);
  if (!found) return fail(found.error());
  // Finding the tag itself is allowed, so "tax" can be renamed to "Tax".
  if (*found && **found != id) return fail(Error::refused("There is already a tag called " + *clean + "."));
  if (auto old = tag_name(id); !old) return fail(old.error());
  return undoable("Renamed a tag to " + *clean, false, [&]() -> Res<void> {
    auto r = with_lock([&](Conn& c) -> Res<void> {
      auto st = c.cached("UPDATE tags SET name = ?2 WHERE id = ?1 AND auto = 0");
      if (!st) return fail(st.error());
      if (auto b = st->bind(1, id); !b) return b;
      if (auto b = st->bind(2, *clean); !b) return b;
      return st->run();
    });
    if (!r) return r;
    // The tag's words in the full-text index still come from the old name until this runs.
    return with_lock([](Conn& c) { return schema::refresh_tag_words(c); });
  });
}

Res<void> Db::delete_tag(int64_t id) {
  // Fetched before the delete, because the label needs the name; it also refuses missing and
  // automatic tags, which the DELETE does not filter.
  auto name = tag_name(id);
  if (!name) return fail(name.error());
  return undoable("Deleted the tag " + *name, false, [&]() -> Res<void> {
    auto r = with_lock([&](Conn& c) -> Res<void> {
      auto st = c.cached("DELETE FROM tags WHERE id = ?1");
      if (!st) return fail(st.error());
      if (auto b = st->bind(1, id); !b) return b;
      return st->run();
    });
    if (!r) return r;
    return with_lock([](Conn& c) { return schema::refresh_tag_words(c); });
  });
}

Res<void> Db::tag_files(const std::vector<int64_t>& ids, int64_t tag) {
  auto name = tag_name(tag);
  if (!name) return fail(name.error());
  return undoable("Tagged " + tags::documents_phrase(ids.size()) + " as " + *name, false, [&]() -> Res<void> {
    return with_lock([&](Conn& c) {
      // OR IGNORE lets a document that already has the tag pass without an error.
      return relink(c, "INSERT OR IGNORE INTO file_tags (file_id, tag_id) VALUES (?1, ?2)", ids, tag, true);
    });
  });
}

Res<void> Db::untag_files(const std::vector<int64_t>& ids, int64_t tag) {
  auto name = tag_name(tag);
  if (!name) return fail(name.error());
  // Documents are not checked for existence here: a DELETE that matches no link is no error.
  return undoable("Took " + *name + " off " + tags::documents_phrase(ids.size()), false, [&]() -> Res<void> {
    return with_lock(
        [&](Conn& c) { return relink(c, "DELETE FROM file_tags WHERE file_id = ?1 AND tag_id = ?2", ids, tag, false); });
  });
}

Res<std::vector<tags::TagInfo>> Db::tags_of(int64_t id) {
  return with_reader([&](Conn& c) {
    return tag_list(c,
                    "SELECT t.id, t.name, 1 FROM tags t JOIN file_tags ft ON ft.tag_id = t.id WHERE ft.file_id = ?1 "
                    "AND t.auto = 0 ORDER BY t.name COLLATE NOCASE",
                    id);
  });
}

Res<std::vector<tags::TagInfo>> Db::list_tags() {
  // Asked on the window's own thread at every reload: it must not wait for
  // a batch of the reader's writes.
  return with_reader([&](Conn& c) {
    // The LEFT JOIN keeps tags without documents, and COUNT(ft.file_id) skips the NULL such a row
    // carries, giving 0 where COUNT(*) would give 1.
    return tag_list(c,
                    "SELECT t.id, t.name, COUNT(ft.file_id) FROM tags t LEFT JOIN file_tags ft ON ft.tag_id = t.id "
                    "WHERE t.auto = 0 GROUP BY t.id ORDER BY t.name COLLATE NOCASE",
                    std::nullopt);
  });
}

}  // namespace tavix_index::db
