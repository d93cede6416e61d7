/*
 * Registers the whole command set on a dispatcher and compares the entries with a table of names:
 * that the command exists, whether it needs the managed state, and in which mode it runs. No
 * command is called here. The comparison goes from the table to the dispatcher, so a command is
 * checked once it has a row.
 */
#include "app/commands/all.hpp"

#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "app/worker_pool.hpp"
#include "tests/app/fake_app.hpp"

namespace {

using namespace tavix_app;

// The front end's whole command table: a name missing here reaches the page
// as "Command … not found".
TEST(CommandTable, EveryCommandIsRegisteredWithItsModeAndContext) {
  struct Row {
    const char* name;
    bool needs_state;
    Mode mode;
  };
  // One letter for each mode lets three entries share a line. The row {"survey", false, A} reads:
  // needs no state, asynchronous.
  const Mode S = Mode::Sync, A = Mode::Async;
  const Row rows[] = {
      {"date_tree", true, A},          {"list_files", true, A},        {"tag_counts", true, A},
      {"type_counts", true, A},        {"folder_tree", true, A},       {"auto_counts", true, A},
      {"file_copies", true, S},        {"search_files", true, A},      {"duplicate_groups", true, A},
      {"remove_duplicates", true, A},  {"undo", true, S},              {"redo", true, S},
      {"tags_of", true, S},            {"list_tags", true, S},         {"create_tag", true, S},
      {"rename_tag", true, S},         {"delete_tag", true, S},        {"undo_state", true, S},
      {"untag_files", true, S},        {"tag_files_as", true, S},      {"survey", false, A},
      {"add_folder", true, S},         {"list_folders", true, S},      {"remove_folder", true, S},
      {"suggest_folders", true, A},    {"set_fetch_cloud", true, S},   {"pdf_url", false, S},
      {"open_file", true, S},          {"copy_file", true, A},         {"copy_path", true, A},
      {"free_space", true, A},         {"cloud_status", true, A},      {"show_in_folder", true, S},
      {"set_analysis", true, S},       {"auto_tags_of", true, S},      {"rerun_analysis", true, S},
      {"analysis_status", true, S},    {"auto_categories", true, S},   {"activity_status", true, S},
      {"build_info", false, S},        {"reset_library", true, A},     {"is_debug_build", false, S},
      {"data_folder_path", true, S},   {"open_data_folder", true, S},  {"open_viewer_window", false, A},
  };
  tavix_test::FakeApp app;
  // The app and the pool are declared before the dispatcher built on them, so both are destroyed
  // after it.
  WorkerPool pool(1);
  Dispatcher d(app, pool);
  commands::add_all_commands(d);
  for (const Row& row : rows) {
    const Command* c = d.find(row.name);
    // A missing name ends the test here, since the next two lines read through c. They only record
    // a mismatch, so the remaining rows are still compared.
    ASSERT_NE(c, nullptr) << row.name;
    EXPECT_EQ(c->needs_state, row.needs_state) << row.name;
    EXPECT_EQ(c->mode, row.mode) << row.name;
  }
  EXPECT_EQ(d.find("no_such_command"), nullptr);
}

}  // namespace
