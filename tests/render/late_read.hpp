#pragma once
// A reader run as the preview runs it once its deadline has passed: how many
// flow blocks it still built once it met the stop.

#include <cstdint>
#include <memory>
#include <vector>

#include "render/document.hpp"
#include "render/error.hpp"
#include "tests/support/late_work.hpp"

namespace late_read {

template <class Read>
size_t blocks(std::vector<uint8_t> file, Read read) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(file));
  return late_work::after_the_deadline("t-late", [bytes, read]() -> size_t {
    auto doc = read(*bytes, tavix_render::Limits{});
    return doc ? std::get<tavix_render::Flow>(doc->content).size() : 0;
  });
}

}  // namespace late_read
