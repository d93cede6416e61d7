#pragma once
// The front-end files compiled into the program (Brotli-compressed) and the
// rule by which the app's own origin serves them.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tavix_shell {

struct EmbeddedFile {
  std::string_view path;  // from the site root: "/index.html"
  const unsigned char* data = nullptr;
  std::size_t size = 0;   // compressed
};

// The files generated into the build from ui/dist.
std::span<const EmbeddedFile> embedded_files();

tavix_core::Result<std::string, std::string> brotli_decode(const unsigned char* data, std::size_t size);

// "'sha256-" + Base64(SHA-256(bytes)) + "'"
std::string script_hash(std::string_view bytes);

// %XX sequences decoded; a malformed one is kept as it stands.
std::string percent_decode(std::string_view text);

// The MIME type by the file's extension.
std::string content_type_for(std::string_view path);

class AssetSet {
 public:
  AssetSet() = default;
  explicit AssetSet(std::vector<EmbeddedFile> files) : files_(std::move(files)) {}

  const EmbeddedFile* find(std::string_view path) const;
  const std::vector<EmbeddedFile>& files() const { return files_; }

  // Which stored file a request path names: the path itself, then with
  // ".html", then with "/index.html", then the page shell. Nothing only when
  // not even the page shell is there.
  std::optional<std::string> resolve(std::string_view request_path) const;

 private:
  std::vector<EmbeddedFile> files_;
};

struct Served {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> csp;  // HTML answers only
};

// Answers one request of the app's origin. `page_csp` is the complete policy
// an HTML page carries.
Served serve(const AssetSet& assets, std::string_view request_path, const std::string& page_csp);

}  // namespace tavix_shell
