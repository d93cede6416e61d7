#pragma once
// The numbered schema steps and the full-text row upkeep shared by several
// operations. These run with the Db's lock already held by their caller.

#include "index/sqlite.hpp"

namespace tavix_index::schema {

inline constexpr int kVersion = 10;

// Brings the file up to the last step; a file at kVersion or later is left as
// it is. Each step runs in its own transaction.
db::Res<void> migrate(db::Conn& c);
// Applies the steps after the file's version up to `last` only (tests build
// intermediate files with it).
db::Res<void> migrate_to(db::Conn& c, int last);
// The statements of one step, as one batch.
const char* step_sql(int step);

// Rewrites one document's full-text row from its name, text and tag words.
db::Res<void> reindex_file(db::Conn& c, int64_t id);
// Recomputes the tag words of every row that has tags or had tag words.
db::Res<void> refresh_tag_words(db::Conn& c);

db::Res<int64_t> user_version(db::Conn& c);

}  // namespace tavix_index::schema
