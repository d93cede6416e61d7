/*
 * Checks how a path's folder names and its online-only mark combine into a CloudState, and which
 * reason free_space gives when it refuses. Path text alone decides the provider; the mark comes
 * from a probe that Placeholders installs for one test and takes away again. Real files are made
 * in a temporary tree only where the mark matters.
 */
#include "platform/cloud.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/probes.hpp"
#include "tests/platform/tree.hpp"

namespace {

using tavix_platform::CloudState;

// Marks the given paths online only for the length of a test.
struct Placeholders {
  // The lambda keeps its own copy of the list, so the probe does not depend on the caller's
  // vector. Matching is by exact string, so a path spelled differently is not marked.
  explicit Placeholders(std::vector<std::string> paths) {
    tavix_platform::set_online_only_probe([paths](const std::string& p) {
      for (const auto& q : paths)
        if (q == p) return true;
      return false;
    });
  }
  // The probe is shared by the whole process; left in place, it would still answer in later tests.
  ~Placeholders() { tavix_platform::set_online_only_probe({}); }
};

TEST(CloudState, ProviderByFolderNamesBelowHome) {
  const std::string home = "/Users/a";
  struct Case {
    std::string path;
    std::optional<std::string> provider;
  } cases[] = {
      {"/Users/a/Library/Mobile Documents/com~apple~CloudDocs/x.pdf", "iCloud"},
      {"/Users/a/iCloud Drive/x.pdf", "iCloud"},
      {"/Users/a/OneDrive - Personal/notes.docx", "OneDrive"},
      {"/Users/a/DROPBOX/Work/x.pdf", "Dropbox"},
      {"/Users/a/Google Drive/x.pdf", "Google Drive"},
      {"/Users/a/GoogleDrive/x.pdf", "Google Drive"},
      {"/Users/a/Dropbox/iCloud copy/x.pdf", "iCloud"},  // the first rule wins
      {"/Users/a/Documents/x.pdf", std::nullopt},
      {"/Users/a/Google/Drive/x.pdf", std::nullopt},
      {"/media/Dropbox/x.pdf", std::nullopt},  // not below home
      {"/Users/ab/Dropbox/x.pdf", std::nullopt},
      {"/Users/a/../b/Dropbox/x.pdf", std::nullopt},
  };
  // Two rows show the limits of "below home": /Users/ab merely begins with the same letters as
  // /Users/a, and /Users/a/../b steps out of it again.
  for (const auto& c : cases) {
    auto s = tavix_platform::cloud_state(c.path, home);
    if (!c.provider) {
      EXPECT_FALSE(s.has_value()) << c.path;
      continue;
    }
    ASSERT_TRUE(s.has_value()) << c.path;
    EXPECT_EQ(*s, (CloudState{*c.provider, false, false})) << c.path;
  }
  // A home folder whose own name looks like a provider's does not count.
  EXPECT_FALSE(tavix_platform::cloud_state("/home/dropbox/x.pdf", "/home/dropbox").has_value());
}

TEST(CloudState, PlaceholdersAndLocalFiles) {
  tavix_test::Tree t;
  std::string home = t.root().string();
  std::string local = t.file("Documents/x.pdf");
  std::string ph = t.file("Documents/ph.pdf");
  std::string icloud = t.file("Library/Mobile Documents/com~apple~CloudDocs/a.pdf");
  std::string dropbox = t.file("Dropbox/b.pdf");
  // Needs a name: an unnamed temporary would be destroyed at the end of this statement, and the
  // probe with it.
  Placeholders marks({ph, icloud});

  EXPECT_FALSE(tavix_platform::cloud_state(local, home).has_value());
  // No folder here names a provider, so the mark alone yields a state, under the general name "the
  // cloud".
  EXPECT_EQ(tavix_platform::cloud_state(ph, home), (CloudState{"the cloud", true, false}));
  EXPECT_EQ(tavix_platform::cloud_state(icloud, home), (CloudState{"iCloud", true, false}));
  EXPECT_EQ(tavix_platform::cloud_state(dropbox, home), (CloudState{"Dropbox", false, false}));
  // A missing file has no mark, but its folder still names the provider.
  EXPECT_EQ(tavix_platform::cloud_state(t.path("Dropbox/gone.pdf"), home), (CloudState{"Dropbox", false, false}));

  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {local, "that file is not in a cloud folder"},
      {icloud, "that file is already online only"},
      {ph, "that file is already online only"},
      {dropbox, "Tavix cannot free space in Dropbox on this system; use Finder (Remove Download)"},
  };
  for (const auto& c : cases) {
    auto r = tavix_platform::free_space(c.path, home);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.reason) << c.path;
  }
}

TEST(CloudState, RealHomeFolderIsUsed) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) GTEST_SKIP() << "no home folder";
  // Only path text is looked at for a file that does not exist.
  std::string p = std::string(home) + "/Dropbox/tavix-no-such-file.pdf";
  // With no home argument, the result has to agree with HOME.
  EXPECT_EQ(tavix_platform::cloud_state(p), (CloudState{"Dropbox", false, false}));
  auto r = tavix_platform::free_space("/nonexistent-tavix/x.pdf");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "that file is not in a cloud folder");
}

}  // namespace
