#pragma once
// Runs a read under a 20 ms deadline that it cannot meet, as a timed-out
// preview does, and answers what the abandoned read kept once it ended
// (SIZE_MAX when it did not end within ten seconds).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "core/deadline_thread.hpp"

namespace abandoned {

inline size_t kept(const char* name, std::function<size_t()> read) {
  auto kept = std::make_shared<std::atomic<size_t>>(SIZE_MAX);
  auto run = tavix_core::run_with_deadline(name, std::chrono::milliseconds(20), [read, kept] {
    kept->store(read());
    return 0;
  });
  EXPECT_EQ(run.end, tavix_core::DeadlineEnd::TimedOut);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (kept->load() == SIZE_MAX && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return kept->load();
}

}  // namespace abandoned
