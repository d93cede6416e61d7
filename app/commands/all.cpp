#include "app/commands/all.hpp"

#include "app/commands/activity.hpp"
#include "app/commands/analysis.hpp"
#include "app/commands/browse.hpp"
#include "app/commands/build.hpp"
#include "app/commands/files.hpp"
#include "app/commands/folders.hpp"
#include "app/commands/tags.hpp"
#include "app/dispatcher.hpp"

namespace tavix_app::commands {

void add_all_commands(Dispatcher& d) {
  add_build_commands(d);
  add_browse_commands(d);
  add_tag_commands(d);
  add_folder_commands(d);
  add_file_commands(d);
  add_analysis_commands(d);
  add_activity_commands(d);
}

}  // namespace tavix_app::commands
