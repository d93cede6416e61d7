#pragma once
// A stretch of an open file that a scheme answer sends as its body, read in
// pieces while the page takes it rather than held in memory.

#include <cstdint>
#include <memory>

#include "core/owned_fd.hpp"

namespace tavix_shell {

class SchemeFileBody {
 public:
  // Takes the descriptor over. Copies share it; it is closed when the last
  // copy, and the stream reading it, have gone.
  SchemeFileBody(int fd, uint64_t offset, uint64_t length);

  int fd() const;
  uint64_t offset() const { return offset_; }
  uint64_t length() const { return length_; }

 private:
  std::shared_ptr<const tavix_core::OwnedFd> fd_;
  uint64_t offset_ = 0, length_ = 0;
};

}  // namespace tavix_shell
