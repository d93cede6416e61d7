#pragma once
// A file descriptor that closes when its owner goes; shared through
// std::shared_ptr where several holders read it.

#include <unistd.h>

namespace tavix_core {

class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace tavix_core
