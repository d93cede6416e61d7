#pragma once
// The navigation trees beside the document list: library folders with their
// sub-folders, and years with their months and days, each with the number
// of matching documents.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavix_index::foldertree {

struct DirNode {
  std::string name;
  std::string path;
  uint32_t count = 0;
  std::vector<DirNode> children;
  bool operator==(const DirNode&) const = default;
};

struct FolderNode {
  int64_t folderId = 0;
  std::string path;
  uint32_t count = 0;
  std::vector<DirNode> children;
  bool operator==(const FolderNode&) const = default;
};

void to_json(nlohmann::ordered_json& j, const DirNode& n);
void to_json(nlohmann::ordered_json& j, const FolderNode& n);

// The working tree of one library folder. Directories live in one list and
// name each other by index, so that neither building nor counting recurses
// on the depth of a path.
class Dir {
 public:
  Dir() : slots_(1) {}
  // Counts one document in the directory reached by these names below the
  // root (none: the root itself).
  void add(const std::vector<std::string>& names);
  // Documents here and below.
  uint32_t count() const;
  // The sub-folders of the root, ordered by byte order of their names.
  std::vector<DirNode> nodes(const std::string& path) const;

 private:
  struct Slot {
    std::map<std::string, size_t> children;
    uint32_t own = 0;
  };
  std::vector<Slot> slots_;
};

// Names between "/" separators, without empty and "." names; a leading "/"
// is a name of its own so that relative and absolute paths never match.
std::vector<std::string> components(std::string_view path);
// The parent path and a name with one "/" between them.
std::string join(std::string_view parent, std::string_view name);

}  // namespace tavix_index::foldertree

namespace tavix_index::query {

struct DayNode {
  uint32_t day = 0;
  uint32_t count = 0;
  bool operator==(const DayNode&) const = default;
};

struct MonthNode {
  uint32_t month = 0;
  uint32_t count = 0;
  std::vector<DayNode> days;
  bool operator==(const MonthNode&) const = default;
};

struct YearNode {
  int32_t year = 0;
  uint32_t count = 0;
  std::vector<MonthNode> months;
  bool operator==(const YearNode&) const = default;
};

void to_json(nlohmann::ordered_json& j, const DayNode& n);
void to_json(nlohmann::ordered_json& j, const MonthNode& n);
void to_json(nlohmann::ordered_json& j, const YearNode& n);

}  // namespace tavix_index::query
