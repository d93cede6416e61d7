/*
 * Runs the directory walker over real trees and checks which entries it yields, in what order and
 * with what type, depth or error. Most tests first collect a complete walk through one helper,
 * which also checks the limit on open listings at every step. Siblings may come in whatever order
 * the system lists them, so paths are compared as sets or maps, and a second helper checks only
 * that a folder's contents stay together. Failures to open a folder come from an opener passed in
 * by the test, not from file permissions.
 */
#include "platform/walk.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/platform/tree.hpp"

namespace {

using tavix_platform::DirOpen;
using tavix_platform::EntryType;
using tavix_platform::WalkItem;
using tavix_platform::Walker;

std::vector<WalkItem> walk(const std::string& root, tavix_platform::DirOpener opener = {}) {
  Walker w(root, std::move(opener));
  std::vector<WalkItem> out;
  WalkItem it;
  while (w.next(it)) {
    // Checked after each step, because the limit has to hold throughout the walk and not just at
    // its end.
    EXPECT_LE(w.open_listings(), Walker::kMaxOpen);
    out.push_back(it);
  }
  return out;
}

// Every directory's contents come right after it, as one block.
void expect_preorder(const std::vector<WalkItem>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].is_error || items[i].type != EntryType::Directory) continue;
    // The slash keeps a folder "sub" from claiming a sibling such as "sub.txt".
    std::string prefix = items[i].path + "/";
    size_t j = i + 1;
    while (j < items.size() && items[j].path.rfind(prefix, 0) == 0) ++j;
    // The block ended at j, so a later path under the same folder means it was split. For root, a,
    // a/x, b, a/y the block of a ends at b, and a/y is then caught.
    for (size_t k = j; k < items.size(); ++k)
      EXPECT_NE(items[k].path.rfind(prefix, 0), 0u) << items[k].path << " comes apart from " << items[i].path;
  }
}

TEST(Walker, RootFirstThenEveryEntryWithLinksReportedNotEntered) {
  tavix_test::Tree t;
  t.file("a.pdf");
  t.file(".hidden/b.txt");
  t.file("sub/deeper/c.md");
  t.dir("empty");
  t.link("to-file.pdf", t.path("a.pdf"));
  t.link("to-dir", t.path("sub"));
  t.fifo("pipe");

  auto items = walk(t.root().string());
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].path, t.root().string());
  EXPECT_EQ(items[0].type, EntryType::Directory);
  EXPECT_EQ(items[0].depth, 0u);
  // A map holds a path once however often it was yielded, which is why the item count is compared
  // separately below.
  std::map<std::string, EntryType> got;
  for (const auto& it : items) {
    EXPECT_FALSE(it.is_error) << it.path;
    got[it.path] = it.type;
  }
  std::map<std::string, EntryType> want{
      {t.root().string(), EntryType::Directory}, {t.path("a.pdf"), EntryType::File},
      {t.path(".hidden"), EntryType::Directory}, {t.path(".hidden/b.txt"), EntryType::File},
      {t.path("sub"), EntryType::Directory},     {t.path("sub/deeper"), EntryType::Directory},
      {t.path("sub/deeper/c.md"), EntryType::File}, {t.path("empty"), EntryType::Directory},
      {t.path("to-file.pdf"), EntryType::Symlink},  {t.path("to-dir"), EntryType::Symlink},
      {t.path("pipe"), EntryType::Other}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(items.size(), want.size()) << "an entry came twice";
  expect_preorder(items);
  for (const auto& it : items)
    if (it.path == t.path("sub/deeper/c.md")) {
      EXPECT_EQ(it.name(), "c.md");
      // The root is 0, sub is 1, deeper is 2, and so the file is 3.
      EXPECT_EQ(it.depth, 3u);
    }
}

TEST(Walker, RootLinkIsFollowed) {
  tavix_test::Tree t;
  t.file("real/doc.pdf");
  std::string link = t.link("alias", t.path("real"));
  // A link given as the root is entered, unlike one met during the walk, and the paths below it
  // keep the link's name instead of the target's.
  auto items = walk(link);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].type, EntryType::Directory);
  EXPECT_EQ(items[1].path, link + "/doc.pdf");
  EXPECT_EQ(items[1].type, EntryType::File);
}

TEST(Walker, RootThatIsAFileOrMissing) {
  tavix_test::Tree t;
  std::string f = t.file("only.pdf");
  auto items = walk(f);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].type, EntryType::File);

  // A missing root still yields one item, so the caller can tell it from an empty folder, which
  // yields just itself.
  items = walk(t.path("nowhere"));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].is_error);
  EXPECT_EQ(items[0].path, t.path("nowhere"));
  EXPECT_EQ(items[0].error_code, ENOENT);
}

TEST(Walker, DeepTreeKeepsFewListingsOpenAndLosesNothing) {
  tavix_test::Tree t;
  std::string rel;
  std::set<std::string> want{t.root().string()};
  // Nesting three times as deep as the number of listings that may be open forces the walker to
  // close some and still deliver their remaining entries.
  for (int d = 0; d < 3 * static_cast<int>(Walker::kMaxOpen); ++d) {
    rel += (rel.empty() ? "" : "/") + std::string("d") + std::to_string(d);
    want.insert(t.path(rel));
    // Siblings after the subfolder in most listings: they are read ahead
    // when the listing is closed to stay under the bound.
    for (int f = 0; f < 3; ++f) want.insert(t.file(rel + "/f" + std::to_string(f) + ".txt"));
  }
  auto items = walk(t.root().string());
  std::set<std::string> got;
  for (const auto& it : items) {
    EXPECT_FALSE(it.is_error);
    got.insert(it.path);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(items.size(), want.size());
  expect_preorder(items);
}

TEST(Walker, FoldersBelowTheDepthCapAreReportedNotEntered) {
  tavix_test::Tree t;
  std::string rel = "x";
  for (size_t d = 1; d < Walker::kMaxDepth + 3; ++d) rel += "/x";  // kMaxDepth + 2 levels
  t.file(rel + "/f.txt");
  auto items = walk(t.root().string());
  size_t deepest = 0, too_deep = 0;
  for (const auto& it : items) {
    EXPECT_FALSE(it.is_error);
    deepest = std::max(deepest, it.depth);
    if (it.too_deep) {
      ++too_deep;
      // The first folder past the cap is still yielded, marked and not as an error, but nothing
      // beneath it is. If the cap were 3, depths 0 to 4 would appear, five items in all.
      EXPECT_EQ(it.depth, Walker::kMaxDepth + 1);
      EXPECT_EQ(it.type, EntryType::Directory);
    }
  }
  EXPECT_EQ(too_deep, 1u);
  EXPECT_EQ(deepest, Walker::kMaxDepth + 1);
  EXPECT_EQ(items.size(), Walker::kMaxDepth + 2);  // the root and one folder a level
}

TEST(Walker, UnreadableFolderIsAnErrorWithItsPathAndTheWalkGoesOn) {
  tavix_test::Tree t;
  t.file("locked/inside.pdf");
  t.file("locked/deep/more.pdf");
  t.file("open/ok.pdf");
  t.file("top.pdf");
  std::string locked = t.path("locked");
  // Only the one path fails and the rest go to the real opener. This also works when the tests run
  // as root, whom permission bits would not stop. The opener returns the error number negated,
  // while the item carries it as a positive value.
  auto items = walk(t.root().string(), [&](const DirOpen& d) {
    if (d.path == locked) return -EACCES;
    return tavix_platform::open_directory(d);
  });
  std::vector<std::string> errors;
  std::set<std::string> files;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].is_error) {
      errors.push_back(items[i].path);
      EXPECT_EQ(items[i].error_code, EACCES);
      // Stops the test before items[i - 1] would reach in front of the first item.
      ASSERT_GT(i, 0u);
      EXPECT_EQ(items[i - 1].path, locked) << "the error follows its directory";
    } else if (items[i].type == EntryType::File) {
      files.insert(items[i].path);
    }
  }
  // One error stands for the whole folder: locked/deep is never reached, so it adds none of its
  // own.
  EXPECT_EQ(errors, std::vector<std::string>{locked});
  EXPECT_EQ(files, (std::set<std::string>{t.path("open/ok.pdf"), t.path("top.pdf")}));
}

TEST(Walker, SkippedFolderIsNotEntered) {
  tavix_test::Tree t;
  t.file("skip/a.pdf");
  t.file("keep/b.pdf");
  Walker w(t.root().string());
  WalkItem it;
  std::set<std::string> seen;
  while (w.next(it)) {
    // The call has to come after the step that yields the folder and before the next one, which
    // would otherwise go into it. That is why this test drives the walker itself instead of using
    // the collecting helper.
    if (it.type == EntryType::Directory && it.name() == "skip") w.skip_contents();
    seen.insert(it.path);
  }
  EXPECT_TRUE(seen.count(t.path("skip")));
  EXPECT_FALSE(seen.count(t.path("skip/a.pdf")));
  EXPECT_TRUE(seen.count(t.path("keep/b.pdf")));
}

TEST(CanList, FoldersOnly) {
  tavix_test::Tree t;
  t.file("f.pdf");
  EXPECT_TRUE(tavix_platform::can_list(t.root().string()));
  EXPECT_FALSE(tavix_platform::can_list(t.path("f.pdf")));
  EXPECT_FALSE(tavix_platform::can_list(t.path("gone")));
  // The root is a real folder, so the refusal here can come only from the opener: being a folder
  // is not enough, it must also open.
  EXPECT_FALSE(tavix_platform::can_list(t.root().string(), [](const DirOpen&) { return -EACCES; }));
}

}  // namespace
