#pragma once
// The relevance of a full-text row: tavix_rank(t, w...) gives exactly the
// value of the full-text engine's bm25(t, w...) (same formula, same order of
// operations), for a fraction of its cost when a search ranks every match.
// bm25 builds the row's whole instance list and looks its length up in the
// table of row sizes once per row; tavix_rank counts each phrase's
// instances straight from its position list, and on a connection that never
// writes it keeps every row's length in memory for as long as the database
// does not change (loaded once a search has ranked enough rows to pay for it).

#include "index/sqlite.hpp"

namespace tavix_index::search {

// Makes tavix_rank known to the connection's full-text module. With
// `read_only`, the connection promises never to write, so that any change to
// the database is one made by another connection, which SQLite counts.
db::Res<void> register_rank(db::Conn& c, bool read_only);

}  // namespace tavix_index::search
