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
