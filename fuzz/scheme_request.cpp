// The preview scheme's request decoding: the input is split at its first two
// newlines into the URI's path, its query and a Range value (either absent
// when its newline is missing); the path is
// trimmed and percent-decoded as the handler does, the query read for the
// page's view, the Range value checked and parsed, and the whole routed over
// a small library: 1 a PDF of 1,000 bytes, 2 a file of another kind with its
// text, 3 a Word file the renderer refuses, 4 a missing one, 5 a Word file
// that is gone from its folder. A ranged PDF answer must carry the bytes its
// Content-Range names.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "app/preview.hpp"
#include "app/preview_range.hpp"
#include "index/db.hpp"
#include "index/extraction.hpp"

namespace {

// The text up to the next newline; nothing once the input has ended.
std::optional<std::string_view> cut(std::optional<std::string_view>& rest) {
  if (!rest) return std::nullopt;
  size_t nl = rest->find('\n');
  std::string_view head = rest->substr(0, nl);
  rest = nl == std::string_view::npos ? std::nullopt : std::optional(rest->substr(nl + 1));
  return head;
}

namespace fs = std::filesystem;
using tavix_core::file::DocKind;
using tavix_core::file::FileState;

std::shared_ptr<tavix_index::db::Db> library() {
  auto opened = tavix_index::db::Db::open(":memory:");
  if (!opened) std::abort();
  auto db = std::move(*opened);
  std::string tmpl = (fs::temp_directory_path() / "tavix-fuzz-scheme-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  static const fs::path dir(tmpl);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(dir, ec);
  });
  std::ofstream(dir / "a.pdf", std::ios::binary) << std::string(1000, 'p');
  std::ofstream(dir / "a.docx", std::ios::binary) << "docx";
  std::ofstream(dir / "a.bin", std::ios::binary) << "bin";
  auto folder = db->add_folder(dir.string(), false);
  if (!folder) std::abort();
  const struct {
    const char* name;
    DocKind kind;
    FileState state;
  } rows[] = {{"a.pdf", DocKind::Pdf, FileState::Ok},
              {"a.bin", DocKind::Other, FileState::Ok},
              {"a.docx", DocKind::Word, FileState::Ok},
              {"b.docx", DocKind::Word, FileState::Missing},
              {"gone.docx", DocKind::Word, FileState::Ok}};
  int64_t expected = 1;
  for (const auto& row : rows) {
    tavix_index::db::NewFile nf;
    nf.folder_id = *folder;
    nf.path = (dir / row.name).string();
    nf.name = row.name;
    nf.size = 1;
    nf.modified = 1;
    nf.kind = row.kind;
    nf.state = row.state;
    if (!db->apply({nf}).ok()) std::abort();
    auto known = db->known_files(*folder);
    if (!known || known->at(nf.path).id != expected++) std::abort();
  }
  tavix_index::extract::Outcome words;
  words.text = "the extracted words";
  if (!db->store_extraction({2, (dir / "a.bin").string(), 1, 1}, words).ok()) std::abort();
  return db;
}

// "bytes A-B/SIZE" carries B - A + 1 bytes.
void check_range(const tavix_app::preview::HttpResponse& res) {
  if (res.status != 206) return;
  const auto* body = std::get_if<std::vector<uint8_t>>(&res.body);
  if (!body) std::abort();
  for (const auto& [name, value] : res.headers) {
    if (name != "Content-Range") continue;
    unsigned long long first = 0, last = 0, size = 0;
    if (std::sscanf(value.c_str(), "bytes %llu-%llu/%llu", &first, &last, &size) != 3) std::abort();
    if (first > last || last >= size || body->size() != last - first + 1) std::abort();
    return;
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace pv = tavix_app::preview;
  std::optional<std::string_view> rest(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string_view path = *cut(rest);
  std::optional<std::string_view> query = cut(rest);
  std::optional<std::string_view> range = rest;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const std::string decoded = pv::percent_decode(path);
  (void)pv::view_of(query);
  (void)pv::view_of(std::nullopt);
  auto usable = pv::usable_range(range);
  if (usable) (void)pv::parse_range(*usable, 1 << 20);
  static const auto db = library();
  static pv::Cache cache;
  // No document renders: a rendered kind answers with its text.
  static const pv::RenderFn render = [](const std::string&, const tavix_render::Limits&) {
    using Result = tavix_render::RenderResult<tavix_render::Document>;
    return Result(tavix_core::fail(tavix_render::RenderError::unsupported()));
  };
  check_range(pv::response(pv::serve_with(*db, decoded, query, usable, cache, render)));
  return 0;
}
