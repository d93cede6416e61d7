/*
 * Walks a folder tree and tallies its documents, leaving out directories, lock and temporary files
 * and kinds the program does not know. A folder that cannot be listed returns early with zero
 * counts.
 */
#include "index/survey.hpp"

#include "core/file.hpp"
#include "core/text.hpp"
#include "platform/probes.hpp"

namespace tavix_index::survey {

using tavix_platform::EntryType;

Survey survey_folder(const std::filesystem::path& path, size_t cap, const tavix_platform::DirOpener& open_dir) {
  Survey s;
  const std::string& root = path.native();
  if (!tavix_platform::can_list(root, open_dir)) {
    s.unreadable = true;
    return s;
  }
  tavix_platform::Walker walker(root, open_dir);
  tavix_platform::WalkItem item;
  size_t looked = 0;
  while (walker.next(item)) {
    if (item.is_error) continue;
    // Tested before counting, so `capped` means a further entry exists: with a cap of 3, three
    // entries leave it false and a fourth sets it. Directories and ignored files use up the cap;
    // failed entries do not.
    if (looked >= cap) {
      s.capped = true;
      break;
    }
    ++looked;
    if (item.type == EntryType::Directory) {
      if (tavix_platform::is_trash_folder(item.path)) walker.skip_contents();
      continue;
    }
    if (item.type != EntryType::File) continue;
    if (tavix_platform::is_lock_or_temp(tavix_core::text::lossy_utf8(item.name()))) continue;
    if (tavix_core::file::kind_from_path(std::string_view(tavix_core::text::lossy_utf8(item.path))) ==
        tavix_core::file::DocKind::Other)
      continue;
    ++s.documents;
    auto md = tavix_platform::read_metadata(item.path, false);
    // Without metadata the file still counts as a document.
    if (md && md->online_only) {
      ++s.online_only;
      s.online_only_bytes += md->size;
    }
  }
  return s;
}

void append_members(nlohmann::ordered_json& reply, const Survey& s) {
  reply["documents"] = s.documents;
  reply["onlineOnly"] = s.online_only;
  reply["onlineOnlyBytes"] = s.online_only_bytes;
  reply["capped"] = s.capped;
  reply["unreadable"] = s.unreadable;
}

}  // namespace tavix_index::survey
