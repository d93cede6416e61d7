#pragma once
// A directory walker: the root first (followed when it is a link), then every
// entry below it, each directory before its contents, in the order the file
// system lists them. Links below the root are reported, never entered;
// directories deeper than kMaxDepth are reported as too deep, never entered;
// at most kMaxOpen listings are open at once (older ones are read ahead into
// memory and closed). An entry that cannot be read
// comes out as an error item carrying its path, and the walk goes on.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavix_platform {

// An entry's own type (a link is a link, whatever it points at).
enum class EntryType : uint8_t { File, Directory, Symlink, Other };

struct WalkItem {
  bool is_error = false;
  // Raw bytes: the root joined with the entry's relative path. An error's
  // path is the entry that could not be read, or empty when it has none.
  std::string path;
  size_t name_pos = 0;
  EntryType type = EntryType::Other;
  size_t depth = 0;
  int error_code = 0;  // errno of an error item
  bool too_deep = false;  // a directory below kMaxDepth: not entered

  std::string_view name() const { return std::string_view(path).substr(name_pos); }
};

// How the walker opens a directory for listing. `parent_fd` is an open
// listing of the parent (-1 when there is none; then `path` is opened);
// `name` is the entry's name within it. Gives a descriptor or -errno.
struct DirOpen {
  int parent_fd;
  const char* name;
  const std::string& path;
  bool root;  // the root is followed when it is a link; nothing below is
};
using DirOpener = std::function<int(const DirOpen&)>;

// The real opener: openat with O_DIRECTORY, O_NOFOLLOW below the root.
int open_directory(const DirOpen& d);

// Whether `path` can be opened as a directory listing (closed at once).
bool can_list(const std::string& path, const DirOpener& opener = {});

class Walker {
 public:
  static constexpr size_t kMaxOpen = 16;
  // The deepest level whose directories are entered (the root is level 0).
  static constexpr size_t kMaxDepth = 256;

  explicit Walker(std::string root, DirOpener opener = {});
  ~Walker();
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  // Fills `out` with the next item; false once the walk is over.
  bool next(WalkItem& out);

  // The directory yielded last is not entered.
  void skip_contents();

  // Listings open right now (for tests of the bound).
  size_t open_listings() const;

  struct State;

 private:
  std::unique_ptr<State> s_;
};

}  // namespace tavix_platform
