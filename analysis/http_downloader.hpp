#pragma once
// Downloads over HTTPS with libcurl: https only (redirects too), the peer's
// certificate and name always verified, at most five redirects, a status of
// 400 or more a failure.

#include <string>
#include <string_view>

#include "analysis/model_files.hpp"

namespace tavix_analysis {

class HttpDownloader final : public Downloader {
 public:
  struct Options {
    long connect_timeout_s = 20;
    // The transfer fails after this long without a byte.
    long idle_timeout_s = 30;
    // A PEM file of extra trusted certificates instead of the system's;
    // empty for the system's store.
    std::string ca_file;
  };

  HttpDownloader() = default;
  explicit HttpDownloader(Options options) : options_(std::move(options)) {}

  tavix_core::Result<void, std::string> fetch(std::string_view url, const Sink& sink) override;

 private:
  Options options_;
};

}  // namespace tavix_analysis
