/*
 * Checks the file-system probes: rounding of times, metadata, and the recognition of lock files,
 * online-only files and trash folders. Pure name and number rules run through tables of cases,
 * while the rest works on real files in a temporary tree. The online-only probe is process-wide
 * state, so the test that sets it also clears it.
 */
#include "platform/probes.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "tests/platform/tree.hpp"

namespace {

using tavix_platform::EntryType;

// The result is the floor of sec + nsec / 1e9. For {-2, 500'000'000} that is -1.5, so -2; for {0,
// -1} plain integer division would give 0, yet -1 is wanted. Nanoseconds beyond one second carry
// over: {5, 2'000'000'000} gives 7.
TEST(WholeSeconds, RoundsDownOnBothSidesOfTheEpoch) {
  struct Case {
    int64_t sec, nsec, want;
  } cases[] = {
      {0, 0, 0},          {1, 999'999'999, 1}, {1'700'000'000, 500, 1'700'000'000},
      {-1, 0, -1},        {-2, 500'000'000, -2},  // 1.5 s before the epoch
      {-1, 1, -1},        {0, -1, -1},            // not normalised: still the floor
      {5, 2'000'000'000, 7},
  };
  for (const auto& c : cases) EXPECT_EQ(tavix_platform::whole_seconds(c.sec, c.nsec), c.want) << c.sec << " " << c.nsec;
}

TEST(ReadMetadata, SizeTimesTypeAndLinks) {
  tavix_test::Tree t;
  std::string f = t.file("doc.pdf", "12345");
  tavix_test::Tree::set_time(f, -2, 500'000'000);
  std::string l = t.link("alias.pdf", f);

  auto m = tavix_platform::read_metadata(f, false);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->type, EntryType::File);
  EXPECT_EQ(m->size, 5u);
  EXPECT_EQ(m->modified, -2);
  EXPECT_FALSE(m->online_only);
  if (m->created) {  // birth time where the file system keeps one
    int64_t now = std::time(nullptr);
    EXPECT_LE(*m->created, now + 5);
    EXPECT_GE(*m->created, now - 3600);
  }

  // The second argument decides whether a link is followed: false describes the link itself, true
  // its target, whose set time of -2 shows through.
  auto own = tavix_platform::read_metadata(l, false);
  ASSERT_TRUE(own.ok());
  EXPECT_EQ(own->type, EntryType::Symlink);
  auto followed = tavix_platform::read_metadata(l, true);
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(followed->type, EntryType::File);
  EXPECT_EQ(followed->modified, -2);

  auto gone = tavix_platform::read_metadata(t.path("gone.pdf"), false);
  ASSERT_FALSE(gone.ok());
  // The error is an errno value, not a text.
  EXPECT_EQ(gone.error(), ENOENT);

  auto d = tavix_platform::read_metadata(t.root().string(), false);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->type, EntryType::Directory);
}

// The prefixes "~$" and ".~lock." are enough by themselves, but the second needs its closing dot
// and lower case. The ending ".tmp" counts in any case, and only at the very end.
TEST(LockOrTemp, Names) {
  struct Case {
    const char* name;
    bool want;
  } cases[] = {
      {"~$report.docx", true}, {"~$", true},           {"~", false},
      {".~lock.notes.odt#", true}, {".~lock.", true},  {".~lock", false},
      {".~LOCK.notes.odt#", false}, {"notes.TMP", true}, {"a.tmp", true},
      {".tmp", true},          {"tmp", false},          {"x.Tmp", true},
      {"x.tmp.pdf", false},    {"report.docx", false},  {"", false},
      {"$~x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tavix_platform::is_lock_or_temp(c.name), c.want) << c.name;
}

TEST(OnlineOnly, NoUnlessAProbeSaysSo) {
  tavix_test::Tree t;
  std::string f = t.file("cloud.docx");
  EXPECT_FALSE(tavix_platform::is_online_only(f));
  tavix_platform::set_online_only_probe([&](const std::string& p) { return p == f; });
  EXPECT_TRUE(tavix_platform::is_online_only(f));
  EXPECT_FALSE(tavix_platform::is_online_only(t.file("local.docx")));
  // Metadata reports the same probe's answer, so both ways of asking agree.
  auto m = tavix_platform::read_metadata(f, false);
  ASSERT_TRUE(m.ok());
  EXPECT_TRUE(m->online_only);
  tavix_platform::set_online_only_probe({});
  EXPECT_FALSE(tavix_platform::is_online_only(f));
}

TEST(Trash, NamesAndPlaces) {
  // After ".Trash-" at least one digit and nothing but digits may follow.
  struct Case {
    const char* name;
    bool want;
  } cases[] = {{".Trash", true}, {".Trash-1000", true}, {".Trash-0", true}, {".Trash-", false},
               {".Trash-10x", false}, {"Trash", false}, {".trash-1000", false}, {".Trash1000", false}};
  for (const auto& c : cases) EXPECT_EQ(tavix_platform::is_trash_name(c.name), c.want) << c.name;

  EXPECT_TRUE(tavix_platform::is_mount_top("/"));
  tavix_test::Tree t;
  EXPECT_FALSE(tavix_platform::is_mount_top(t.dir("plain")));

  std::string user_trash = t.dir("data/Trash");
  EXPECT_TRUE(tavix_platform::is_trash_folder(user_trash, user_trash));
  EXPECT_TRUE(tavix_platform::is_trash_folder(user_trash + "/", user_trash));
  // This path differs in text but reaches the same folder through a link, so comparing strings
  // would not be enough.
  std::string via_link = t.link("data-link", t.path("data")) + "/Trash";
  EXPECT_TRUE(tavix_platform::is_trash_folder(via_link, user_trash));
  // The same names anywhere else are ordinary folders.
  EXPECT_FALSE(tavix_platform::is_trash_folder(t.dir("other/Trash"), user_trash));
  // The name passes is_trash_name, but its parent is no mount top, as checked above, so the name
  // alone does not make it trash.
  EXPECT_FALSE(tavix_platform::is_trash_folder(t.dir("plain/.Trash-1000"), user_trash));
  EXPECT_FALSE(tavix_platform::is_trash_folder(t.dir("plain/.Trash"), user_trash));
}

}  // namespace
