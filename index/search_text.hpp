#pragma once
// The user's search words as FTS5 quoted terms and as file-name LIKE
// conditions. User text only ever reaches SQL as parameter values.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/sqlite.hpp"

namespace tavix_index::search {

// One or more quoted FTS5 strings joined by spaces; absent with no usable term.
std::optional<std::string> fts_query(std::string_view text);
// The same strings one by one: each is one phrase of the match, in order,
// and a match of its own.
std::vector<std::string> fts_phrases(std::string_view text);
// Those strings joined into the match.
std::optional<std::string> fts_query(const std::vector<std::string>& phrases);
// Whether the text is one quoted phrase of several words, and nothing else:
// the search whose match costs most per row (each row's positions of every
// word are compared), which is worth ranking in parts.
bool one_phrase(std::string_view text);
// The terms that a file name must contain, in the order typed.
std::vector<std::string> name_terms(std::string_view text);

struct NameClause {
  std::string condition;       // "0" when there is no term
  std::vector<std::string> params;
};
NameClause name_clause(std::string_view text);

// A match expression for the trigram index of the names (`file_names`): the
// name terms of three characters or more, each quoted, which the index reads
// as substrings folded for case. The rows it finds are a superset of those
// the name clause holds for, so the clause is still applied; absent when no
// term is that long (shorter ones have no trigram).
std::optional<std::string> name_trigrams(std::string_view text);

// The first name term of exactly two characters, for the table of the
// names' character pairs (`file_name_pairs`), which holds every pair of
// consecutive characters of each name with ASCII letters in lower case:
// the rows it gives for the term's own pair, lower-cased the same way, are a
// superset of those the name clause holds for.
std::optional<std::string> name_pair(std::string_view text);

// "%" + the term with "\", "%" and "_" escaped + "%".
std::string like_pattern(std::string_view term);

}  // namespace tavix_index::search
