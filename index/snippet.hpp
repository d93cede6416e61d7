#pragma once
// The snippet of a full-text row: the full-text function tavix_snippet(t)
// gives up to 16 tokens of the best matching column around its first hit,
// each match between U+0001 and U+0002, with "…" where the text was cut.
// It finds the hit through the row's positions in the index, and reads and
// tokenizes the text only up to the end of that window, so its cost follows
// where the first hit lies, not the length of the text nor its number of
// hits.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "index/sqlite.hpp"

namespace tavix_index::search {

// The window's tokens are at most this many.
inline constexpr int kSnippetTokens = 16;

// A hit of a snippet's column: its first token and its length in tokens.
struct SnippetHit {
  int32_t off = 0;
  int32_t size = 1;
};

// The connection's full-text module, for registering functions of our own.
db::Res<fts5_api*> fts5_api_of(db::Conn& c);

// One varint of the full-text table's row sizes records (one per column),
// moving `p` past it; false when the record ends inside it.
bool size_varint(const unsigned char*& p, const unsigned char* end, uint64_t& v);

// Makes tavix_snippet known to the connection's full-text module. It walks
// the row's positions and reads its text (through a blob handle on the
// table's stored copy) only as far as the window; `reference` has it take
// every instance of the row and each value whole, as the module gives them,
// to compare against.
db::Res<void> register_snippet(db::Conn& c, bool reference = false);

// The same snippets without a match, for rows whose hits are known already
// (the ranking walks every position of its rows): the column holding the
// most terms, and its hits that start within kSnippetTokens of the first,
// in the order of their offsets. Reads the row's text and its length
// through the connection, inside the caller's read transaction.
class SnippetMaker {
 public:
  // Null when the text cannot be read that way (a database that does not
  // store UTF-8); the match then makes the snippets.
  static db::Res<std::unique_ptr<SnippetMaker>> open(db::Conn& c);
  ~SnippetMaker();
  SnippetMaker(const SnippetMaker&) = delete;
  SnippetMaker& operator=(const SnippetMaker&) = delete;

  // `length`: the column's length in tokens when the caller knows it.
  db::Res<std::string> make(int64_t rowid, int col, std::span<const SnippetHit> hits, int length = -1);

 private:
  struct Parts;
  explicit SnippetMaker(std::unique_ptr<Parts> p);
  std::unique_ptr<Parts> p_;
};

}  // namespace tavix_index::search
