#pragma once
// The relevance of a full-text row: tavix_rank(t, w...) gives exactly the
// value of the full-text engine's bm25(t, w...) (same formula, same order of
// operations), for a fraction of its cost when a search ranks every match.
// bm25 builds the row's whole instance list and looks its length up in the
// table of row sizes once per row; tavix_rank counts each phrase's
// instances straight from its position list, and on a connection that never
// writes it keeps every row's length in memory for as long as the database
// does not change (loaded once a search has ranked enough rows to pay for it).

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "index/snippet.hpp"
#include "index/sqlite.hpp"

namespace tavix_index::search {

// Makes tavix_rank known to the connection's full-text module. With
// `read_only`, the connection promises never to write, so that any change to
// the database is one made by another connection, which SQLite counts.
db::Res<void> register_rank(db::Conn& c, bool read_only);

// The rows of one match with their tavix_rank values, in rowid order. A
// match of one phrase is read once: its idf needs the count of its rows,
// which the pass itself gives, where bm25 first counts them in a pass of
// their own.
struct RankPass {
  // When set (ids in ascending order), only these rows are ranked; the
  // others are still counted.
  const std::vector<int64_t>* only = nullptr;
  size_t next_only = 0;   // where the walk through `only` is
  int64_t last_id = 0;
  std::vector<std::pair<int64_t, double>> rows;
  int64_t matched = 0;     // every row of the match
  int64_t table_rows = 0;  // rows of the full-text table
  bool single = false;     // the match has one phrase

  // With `snippets`, each ranked row also keeps where its snippet lies (as
  // tavix_snippet would find it), from the positions the ranking walks
  // anyway, so that a page's snippets need no second match.
  struct Where {
    int32_t col = -1;  // none
    uint32_t first = 0, count = 0;  // its hits in `hits`
  };
  bool snippets = false;
  std::vector<Where> where;  // beside `rows`
  std::vector<SnippetHit> hits;
  // The connection's row lengths, when they held this pass's version.
  const void* lengths = nullptr;

  // The match's phrases, each as a match of its own (in the match's order),
  // for a match of several: with `defer_idf`, the rows keep each phrase's
  // share apart, and finish_pass weighs them by each phrase's idf from
  // `phrase_rows` (its rows in the whole table, bm25's own count).
  // rank_pass counts them itself; after rank_part the caller fills them,
  // say from other connections while the pass runs. Such a pass is not
  // split by rowid.
  const std::vector<std::string>* phrases = nullptr;
  bool defer_idf = false;
  bool later_idf = false;            // rows were kept so by this pass
  std::vector<double> shares;        // rows.size() × phrases, when later_idf
  std::vector<int64_t> phrase_rows;  // by phrase
};

// A column's length in tokens from the lengths the pass's connection keeps
// in memory, read in the pass's transaction; -1 when they are not there.
int column_length(const RankPass& pass, int64_t rowid, int col);

// Runs the match once over the whole table, with the weights of search.
db::Res<void> rank_pass(db::Conn& c, const std::string& match, RankPass& pass);

// One part of such a pass: the rows with rowids above `above` and up to
// `upto`. finish_pass appends the later parts (in rowid order) to the first
// and completes the values, as if one pass had ranked them all.
struct RowRange {
  int64_t above = INT64_MIN;
  int64_t upto = INT64_MAX;
};
db::Res<void> rank_part(db::Conn& c, const std::string& match, const RowRange& range, RankPass& pass);
// The rows of one phrase (a match of its own) in the whole table, as the
// idf of a pass of several phrases needs them.
db::Res<int64_t> phrase_rows(db::Conn& c, const std::string& phrase);
void finish_pass(RankPass& pass, std::span<RankPass> later = {});

}  // namespace tavix_index::search
