#pragma once
// The snippet of a full-text row: the full-text function tavix_snippet(t)
// gives up to 16 tokens of the best matching column around its first hit,
// each match between U+0001 and U+0002, with "…" where the text was cut.
// It finds the hit through the row's positions in the index, and reads and
// tokenizes the text only up to the end of that window, so its cost follows
// where the first hit lies, not the length of the text nor its number of
// hits.

#include "index/sqlite.hpp"

namespace tavix_index::search {

// The connection's full-text module, for registering functions of our own.
db::Res<fts5_api*> fts5_api_of(db::Conn& c);

// Makes tavix_snippet known to the connection's full-text module. It walks
// the row's positions and reads its text (through a blob handle on the
// table's stored copy) only as far as the window; `reference` has it take
// every instance of the row and each value whole, as the module gives them,
// to compare against.
db::Res<void> register_snippet(db::Conn& c, bool reference = false);

}  // namespace tavix_index::search
