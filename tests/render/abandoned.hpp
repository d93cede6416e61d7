#pragma once
// Runs a read as a timed-out preview does, starting it only once its wait
// has ended, and answers what the abandoned read kept.
#include <cstddef>
#include <functional>

#include "tests/support/late_work.hpp"

namespace abandoned {

inline size_t kept(const char* name, std::function<size_t()> read) {
  return late_work::after_the_deadline(name, [read] { return read(); });
}

}  // namespace abandoned
