#pragma once
// The vocabulary of library documents. The enumerations are declared here in
// their fixed order; their texts and the record types live beside them.

#include <cstdint>

namespace tavix_core::file {

enum class DocKind : uint8_t { Pdf, Word, Excel, PowerPoint, Text, Markdown, Rtf, OdText, OdSheet, OdPres, Other };

enum class FileState : uint8_t { Ok, Missing, Unavailable, NotDownloaded };

enum class ExtractState : uint8_t { Ok, NoText, Encrypted, TooLarge, Corrupt, Unsupported };

enum class DateKind : uint8_t { Created, Modified };

}  // namespace tavix_core::file

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavix_core::file {

// One library document as every browse and search list gives it. Built only
// from a row of `files`; never read back from JSON.
struct FileRecord {
  int64_t id = 0;
  std::string path;
  uint64_t size = 0;
  DocKind kind = DocKind::Other;
  std::optional<int64_t> created;
  int64_t modified = 0;
  std::optional<std::string> hash;
  FileState state = FileState::Ok;
  std::optional<ExtractState> extract;
  std::optional<std::string> title;
  std::optional<uint32_t> pages;
  uint32_t copies = 1;

  bool operator==(const FileRecord&) const = default;
};

// The kind given by the extension of the last path component.
DocKind kind_from_path(std::string_view path);
DocKind kind_from_path(const std::filesystem::path& path);

// Database texts: lower case, "_" between words. Unknown texts read as the
// fixed defaults (Other, Ok, absent).
std::string_view db_text(DocKind k);
std::string_view db_text(FileState s);
std::string_view db_text(ExtractState s);
DocKind kind_from_db(std::string_view text);
FileState state_from_db(std::string_view text);
std::optional<ExtractState> extract_from_db(std::string_view text);

// JSON texts: the value names ("Pdf", "NotDownloaded", "TooLarge").
std::string_view json_name(DocKind k);
std::string_view json_name(FileState s);
std::string_view json_name(ExtractState s);
std::string_view json_name(DateKind k);
std::optional<DocKind> kind_from_json_name(std::string_view name);
std::optional<DateKind> date_kind_from_json_name(std::string_view name);

// JSON forms. Records are written as nlohmann::ordered_json so that keys keep
// their fixed order; dump them with tavix_core::dump_json (core/json.hpp).
template <class J>
void to_json(J& j, DocKind k) { j = std::string(json_name(k)); }
template <class J>
void to_json(J& j, FileState s) { j = std::string(json_name(s)); }
template <class J>
void to_json(J& j, ExtractState s) { j = std::string(json_name(s)); }
template <class J>
void to_json(J& j, DateKind k) { j = std::string(json_name(k)); }
void to_json(nlohmann::ordered_json& j, const FileRecord& r);

// Readers of the front end's names: a name that is no value throws the
// library's json exception, which the caller's reader turns into its error.
std::string unknown_kind_message(std::string_view name);
std::string unknown_date_kind_message(std::string_view name);
template <class J>
void from_json(const J& j, DocKind& k) {
  if (!j.is_string()) throw nlohmann::json::type_error::create(302, "invalid type: expected a DocKind name", &j);
  auto v = kind_from_json_name(j.template get_ref<const std::string&>());
  if (!v) throw nlohmann::json::other_error::create(501, unknown_kind_message(j.template get_ref<const std::string&>()), &j);
  k = *v;
}
template <class J>
void from_json(const J& j, DateKind& k) {
  if (!j.is_string()) throw nlohmann::json::type_error::create(302, "invalid type: expected a DateKind name", &j);
  auto v = date_kind_from_json_name(j.template get_ref<const std::string&>());
  if (!v) throw nlohmann::json::other_error::create(501, unknown_date_kind_message(j.template get_ref<const std::string&>()), &j);
  k = *v;
}

}  // namespace tavix_core::file
