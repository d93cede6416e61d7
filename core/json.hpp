#pragma once
// JSON text out of a value without ever throwing on invalid UTF-8 (paths may
// hold any bytes): ill-formed sequences are written as U+FFFD.

#include <string>

#include <nlohmann/json.hpp>

namespace tavix_core {

// A template so that ordered_json keeps its key order (no conversion).
template <class J>
std::string dump_json(const J& j, int indent = -1) {
  return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tavix_core

#include <string_view>

#include "core/result.hpp"

namespace tavix_core {

// Parses outside JSON text. A key repeated inside one object is refused
// ("duplicate field `k`"), as is nesting deeper than 256 levels; the error
// is the reader's message.
Result<nlohmann::ordered_json, std::string> parse_json(std::string_view text);

// How a JSON value is named in reader messages: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json(const nlohmann::ordered_json& v);

}  // namespace tavix_core
