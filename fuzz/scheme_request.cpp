// The preview scheme's request decoding: the input is split at its first two
// newlines into the URI's path, its query and a Range value; the path is
// trimmed and percent-decoded as the handler does, the query read for the
// page's view, the Range value checked and parsed, and the whole routed over
// an empty library.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/preview.hpp"
#include "app/preview_range.hpp"
#include "index/db.hpp"

namespace {

std::string_view cut(std::string_view& rest) {
  size_t nl = rest.find('\n');
  std::string_view head = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return head;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace pv = tavix_app::preview;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view path = cut(rest);
  std::string_view query = cut(rest);
  std::string_view range = rest;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const std::string decoded = pv::percent_decode(path);
  (void)pv::view_of(query);
  (void)pv::view_of(std::nullopt);
  auto usable = pv::usable_range(range);
  if (usable) (void)pv::parse_range(*usable, 1 << 20);
  static auto db = tavix_index::db::Db::open(":memory:");
  static pv::Cache cache;
  // Nothing is in the library: routing and the id's reading end in answers
  // without a render.
  static const pv::RenderFn render = [](const std::string&, const tavix_render::Limits&) {
    using Result = tavix_render::RenderResult<tavix_render::Document>;
    return Result(tavix_core::fail(tavix_render::RenderError::unsupported()));
  };
  if (db) (void)pv::response(pv::serve_with(**db, decoded, query, usable, cache, render));
  return 0;
}
