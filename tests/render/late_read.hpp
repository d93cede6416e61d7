#pragma once
// A reader run as the preview runs it, under a deadline that passes almost
// at once: how many flow blocks it still built once it noticed the stop.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/deadline_thread.hpp"
#include "render/document.hpp"
#include "render/error.hpp"

namespace late_read {

struct Outcome {
  bool timed_out = false;
  size_t blocks = SIZE_MAX;  // SIZE_MAX: the reader had not ended 10 s later
};

template <class Read>
Outcome run(std::vector<uint8_t> file, std::chrono::milliseconds timeout, Read read) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(file));
  auto kept = std::make_shared<std::atomic<size_t>>(SIZE_MAX);
  auto r = tavix_core::run_with_deadline("t-late", timeout, [bytes, kept, read] {
    auto doc = read(*bytes, tavix_render::Limits{});
    kept->store(doc ? std::get<tavix_render::Flow>(doc->content).size() : 0);
    return 0;
  });
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (kept->load() == SIZE_MAX && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return {r.end == tavix_core::DeadlineEnd::TimedOut, kept->load()};
}

}  // namespace late_read
