#pragma once
// Small pieces every command file uses.

#include <vector>

#include "app/dispatcher.hpp"
#include "core/error.hpp"

namespace tavix_app::commands {

// The library's error as the user reads it.
inline CallError library(const tavix_core::Error& e) { return CallError::message(e.message()); }

// A list of records, each written by its own to_json.
template <class T>
Json json_list(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) {
    Json j;
    to_json(j, item);
    out.push_back(std::move(j));
  }
  return out;
}

}  // namespace tavix_app::commands
