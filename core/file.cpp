/*
 * Maps the document enumerations to their database and JSON texts and back, guesses a kind from a
 * path's extension, and writes a file record as JSON. Constant tables drive all the conversions:
 * going to text indexes a table by the enumerator's value, and coming back searches it for an
 * exact match. The order of the tables is therefore tied to the order of the enumerations in the
 * header.
 */
#include "core/file.hpp"

#include <array>


namespace tavix_core::file {
namespace {

struct KindRow {
  DocKind kind;
  std::string_view json;
  std::string_view db;
};

// Row n must describe the enumerator with value n, because db_text and json_name index by the cast
// value and never look at the kind field. Excel is 2, so it reads the third row. A new kind needs
// its row at the same position.
constexpr std::array<KindRow, 11> kKinds{{
    {DocKind::Pdf, "Pdf", "pdf"},
    {DocKind::Word, "Word", "word"},
    {DocKind::Excel, "Excel", "excel"},
    {DocKind::PowerPoint, "PowerPoint", "powerpoint"},
    {DocKind::Text, "Text", "text"},
    {DocKind::Markdown, "Markdown", "markdown"},
    {DocKind::Rtf, "Rtf", "rtf"},
    {DocKind::OdText, "OdText", "odtext"},
    {DocKind::OdSheet, "OdSheet", "odsheet"},
    {DocKind::OdPres, "OdPres", "odpres"},
    {DocKind::Other, "Other", "other"},
}};

struct ExtRow {
  std::string_view ext;
  DocKind kind;
};

// Extensions are in lower case, as kind_from_path lowers its input before comparing. The longest,
// "markdown", has 8 letters, which is the length limit there; a longer entry would never match
// unless that limit grows too.
constexpr std::array<ExtRow, 17> kExtensions{{
    {"pdf", DocKind::Pdf},        {"doc", DocKind::Word},        {"docx", DocKind::Word},
    {"xls", DocKind::Excel},      {"xlsx", DocKind::Excel},      {"ppt", DocKind::PowerPoint},
    {"pptx", DocKind::PowerPoint}, {"txt", DocKind::Text},       {"md", DocKind::Markdown},
    {"markdown", DocKind::Markdown}, {"rtf", DocKind::Rtf},      {"odt", DocKind::OdText},
    {"ott", DocKind::OdText},     {"ods", DocKind::OdSheet},     {"ots", DocKind::OdSheet},
    {"odp", DocKind::OdPres},     {"otp", DocKind::OdPres},
}};

// These lists follow the enumerators' order as well: an entry moved here changes what gets written
// and how stored texts are read.
constexpr std::array<std::string_view, 4> kStateJson{"Ok", "Missing", "Unavailable", "NotDownloaded"};
constexpr std::array<std::string_view, 4> kStateDb{"ok", "missing", "unavailable", "not_downloaded"};
constexpr std::array<std::string_view, 6> kExtractJson{"Ok", "NoText", "Encrypted", "TooLarge", "Corrupt",
                                                       "Unsupported"};
constexpr std::array<std::string_view, 6> kExtractDb{"ok", "no_text", "encrypted", "too_large", "corrupt",
                                                     "unsupported"};
constexpr std::array<std::string_view, 2> kDateKindJson{"Created", "Modified"};

}  // namespace

// Only the text after the last dot of the name counts, in any ASCII case: "/a/Report.PDF" gives
// "pdf" and so Pdf, while "notes.tar.gz" gives "gz" and so Other. A dot in a folder name has no
// effect, since the folders are cut off first.
DocKind kind_from_path(std::string_view path) {
  // Last component; a trailing separator leaves it empty, which has no extension.
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  // A leading dot marks a hidden file, so ".pdf" has no extension and is Other.
  if (dot == std::string_view::npos || dot == 0) return DocKind::Other;
  std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || ext.size() > 8) return DocKind::Other;
  std::string lower(ext);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Bytes that are not valid text never equal an ASCII extension.
  for (const auto& row : kExtensions)
    if (row.ext == lower) return row.kind;
  return DocKind::Other;
}

// The explicit view picks the overload above; a plain std::string would convert to either
// parameter type and make the call ambiguous.
DocKind kind_from_path(const std::filesystem::path& path) { return kind_from_path(std::string_view(path.native())); }

std::string_view db_text(DocKind k) { return kKinds[static_cast<size_t>(k)].db; }
std::string_view db_text(FileState s) { return kStateDb[static_cast<size_t>(s)]; }
std::string_view db_text(ExtractState s) { return kExtractDb[static_cast<size_t>(s)]; }

DocKind kind_from_db(std::string_view text) {
  for (const auto& row : kKinds)
    if (row.db == text) return row.kind;
  return DocKind::Other;
}

// The search starts at 1 because index 0 is Ok, which is also the answer for unknown text.
FileState state_from_db(std::string_view text) {
  for (size_t i = 1; i < kStateDb.size(); ++i)
    if (kStateDb[i] == text) return static_cast<FileState>(i);
  return FileState::Ok;
}

// Here the search covers index 0 too: "ok" must stay distinct from an unknown text, which gives no
// value.
std::optional<ExtractState> extract_from_db(std::string_view text) {
  for (size_t i = 0; i < kExtractDb.size(); ++i)
    if (kExtractDb[i] == text) return static_cast<ExtractState>(i);
  return std::nullopt;
}

std::string_view json_name(DocKind k) { return kKinds[static_cast<size_t>(k)].json; }
std::string_view json_name(FileState s) { return kStateJson[static_cast<size_t>(s)]; }
std::string_view json_name(ExtractState s) { return kExtractJson[static_cast<size_t>(s)]; }
std::string_view json_name(DateKind k) { return kDateKindJson[static_cast<size_t>(k)]; }

// The match is case-sensitive: "Pdf" is found, "pdf" is not. Unlike kind_from_db, an unknown name
// is reported as absent, so from_json can throw instead of settling for Other.
std::optional<DocKind> kind_from_json_name(std::string_view name) {
  for (const auto& row : kKinds)
    if (row.json == name) return row.kind;
  return std::nullopt;
}

std::optional<DateKind> date_kind_from_json_name(std::string_view name) {
  for (size_t i = 0; i < kDateKindJson.size(); ++i)
    if (kDateKindJson[i] == name) return static_cast<DateKind>(i);
  return std::nullopt;
}

// The order of the assignments is the order of the keys in the output. Absent optionals are
// written as null instead of being left out, so a record has the same twelve keys whatever it
// holds.
void to_json(nlohmann::ordered_json& j, const FileRecord& r) {
  using J = nlohmann::ordered_json;
  j = J::object();
  j["id"] = r.id;
  j["path"] = r.path;
  j["size"] = r.size;
  j["kind"] = json_name(r.kind);
  j["created"] = r.created ? J(*r.created) : J(nullptr);
  j["modified"] = r.modified;
  j["hash"] = r.hash ? J(*r.hash) : J(nullptr);
  j["state"] = json_name(r.state);
  j["extract"] = r.extract ? J(json_name(*r.extract)) : J(nullptr);
  j["title"] = r.title ? J(*r.title) : J(nullptr);
  j["pages"] = r.pages ? J(*r.pages) : J(nullptr);
  j["copies"] = r.copies;
}

// The names are written out by hand and must be kept in step with the JSON column of kKinds.
std::string unknown_kind_message(std::string_view name) {
  return "unknown variant `" + std::string(name) +
         "`, expected one of `Pdf`, `Word`, `Excel`, `PowerPoint`, `Text`, `Markdown`, `Rtf`, `OdText`, "
         "`OdSheet`, `OdPres`, `Other`";
}

std::string unknown_date_kind_message(std::string_view name) {
  return "unknown variant `" + std::string(name) + "`, expected `Created` or `Modified`";
}

}  // namespace tavix_core::file
