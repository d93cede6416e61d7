#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "index/analysis_driver.hpp"
#include "tests/index/library.hpp"

namespace {

namespace an = tavix_index::analysis;
using tavix_core::Error;
using tavix_test::Library;
using tavix_test::Row;

// Vectors derived from the text; counts calls and can fail on the Nth.
class FakeEmbedder : public an::Embedder {
 public:
  tavix_core::Result<std::vector<float>, std::string> embed(std::string_view text) override {
    ++calls;
    texts.emplace_back(text);
    if (fail_on != 0 && calls == fail_on) return tavix_core::fail(std::string("the model ran out of memory"));
    return std::vector<float>{static_cast<float>(text.size()), 0.5f, -2.0f};
  }
  std::string_view version() const override { return model; }

  int calls = 0;
  int fail_on = 0;
  std::string model = "fake-model-1";
  std::vector<std::string> texts;
};

// Trims ASCII blanks and refuses a text without a letter or digit; one
// category whose score is the vector's first element.
struct FakeScoring {
  an::Scoring scoring() {
    an::Scoring s;
    s.prepare = [](std::string_view t) -> std::optional<std::string> {
      while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
      while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
      for (char ch : t)
        if (std::isalnum(static_cast<unsigned char>(ch))) return std::string(t.substr(0, 20));
      return std::nullopt;
    };
    s.score = [this](std::span<const float> v) -> an::Categories {
      seen.emplace_back(v.begin(), v.end());
      return {{"length", v.empty() ? 0.0f : v[0]}, {"second", 0.25f}};
    };
    return s;
  }
  std::vector<std::vector<float>> seen;
};

class AnalysisDriver : public ::testing::Test {
 protected:
  AnalysisDriver() { lib.folder(1, "/l"); }

  int64_t add(const std::string& path, std::optional<std::string> text, std::optional<std::string> hash,
              const char* extract = "ok", const char* state = "ok") {
    Row r;
    r.path = path;
    r.text = std::move(text);
    r.hash = std::move(hash);
    r.state = state;
    int64_t id = lib.add(r);
    if (extract) {
      lib.exec("UPDATE files SET extract = '" + std::string(extract) + "' WHERE id = " + std::to_string(id));
    }
    return id;
  }

  tavix_core::Result<uint32_t, Error> run() {
    return an::analyse_pending(*lib.db, embedder, scorer_scoring, cancel, [&](an::AnalysisProgress p) {
      progress.push_back(p);
    });
  }

  int64_t autotagged(int64_t id) {
    return lib.scalar("SELECT autotagged FROM files WHERE id = " + std::to_string(id));
  }
  int64_t cached_rows() { return lib.scalar("SELECT COUNT(*) FROM embeddings"); }

  std::vector<std::pair<std::string, float>> tags(int64_t id) {
    auto t = lib.db->auto_tags_of(id);
    EXPECT_TRUE(t) << t.error().message();
    return t ? *t : std::vector<std::pair<std::string, float>>{};
  }

  Library lib;
  FakeEmbedder embedder;
  FakeScoring scorer;
  an::Scoring scorer_scoring = scorer.scoring();
  std::atomic<bool> cancel{false};
  std::vector<an::AnalysisProgress> progress;
};

TEST(AnalysisBlob, LittleEndianSinglesAndNothingElse) {
  const std::vector<float> v{1.0f, -2.5f, 0.0f};
  const auto blob = an::to_blob(v);
  const std::vector<uint8_t> want{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x20, 0xC0, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(blob, want);
  EXPECT_EQ(an::from_blob(blob), v);

  std::vector<float> big(384);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<float>(i) * 0.001f - 0.1f;
  auto b = an::to_blob(big);
  ASSERT_EQ(b.size(), 1536u);
  EXPECT_EQ(an::from_blob(b), big);
  // A remainder of one to three bytes is ignored.
  for (int extra = 1; extra <= 3; ++extra) {
    auto longer = b;
    longer.insert(longer.end(), static_cast<size_t>(extra), 0xFF);
    EXPECT_EQ(an::from_blob(longer), big) << extra;
  }
  EXPECT_TRUE(an::from_blob(std::vector<uint8_t>{1, 2, 3}).empty());
  EXPECT_TRUE(an::to_blob(std::vector<float>{}).empty());
}

TEST_F(AnalysisDriver, NothingPending) {
  add("/l/done.txt", "text", "h0");
  lib.exec("UPDATE files SET autotagged = 1");
  add("/l/unread.txt", "text", "h1", nullptr);
  add("/l/missing.txt", "text", "h2", "ok", "missing");
  auto n = run();
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 0u);
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(embedder.calls, 0);
  auto pending = lib.db->analysis_pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(*pending, 0u);
}

TEST_F(AnalysisDriver, FilesWithoutUsableTextGetNoCategoriesAndAreNeverEmbedded) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    const char* extract;
  };
  const std::vector<Case> cases{
      {"no_text", std::nullopt, "no_text"},
      {"encrypted", std::nullopt, "encrypted"},
      {"corrupt with a stale text row", "words here", "corrupt"},
      {"ok without a content row", std::nullopt, "ok"},
      {"blank and punctuation", "  \n\t ... -- !! ", "ok"},
  };
  std::vector<int64_t> ids;
  for (size_t i = 0; i < cases.size(); ++i) {
    ids.push_back(add("/l/f" + std::to_string(i), cases[i].text, "h" + std::to_string(i), cases[i].extract));
    // Earlier categories go when the file comes up again.
    auto set = lib.db->set_auto_tags(ids.back(), {{"old", 0.9f}});
    ASSERT_TRUE(set);
  }
  lib.exec("UPDATE files SET autotagged = 0");
  auto pending = lib.db->analysis_pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(*pending, cases.size());

  auto n = run();
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, cases.size());
  EXPECT_EQ(embedder.calls, 0);
  EXPECT_EQ(cached_rows(), 0);
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(autotagged(ids[i]), 1) << cases[i].name;
    EXPECT_TRUE(tags(ids[i]).empty()) << cases[i].name;
  }
}

TEST_F(AnalysisDriver, EmbedsEachContentOnceAndStoresItsCategories) {
  const int64_t a = add("/l/a.txt", "  alpha beta  ", "same");
  const int64_t b = add("/l/copy-of-a.txt", "  alpha beta  ", "same");
  const int64_t c = add("/l/c.txt", "a much longer text than the cut allows", "other");
  const int64_t d = add("/l/unhashed.txt", "online only", std::nullopt);

  auto n = run();
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 4u);
  // The prepared text is what is embedded; the copy reuses the cached vector
  // and the file without a hash is embedded but not cached.
  EXPECT_EQ(embedder.texts, (std::vector<std::string>{"alpha beta", "a much longer text t", "online only"}));
  EXPECT_EQ(cached_rows(), 2);
  EXPECT_EQ(progress, (std::vector<an::AnalysisProgress>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));

  ASSERT_EQ(scorer.seen.size(), 4u);
  EXPECT_EQ(scorer.seen[0], scorer.seen[1]);
  const std::vector<std::pair<std::string, float>> want_a{{"length", 10.0f}, {"second", 0.25f}};
  EXPECT_EQ(tags(a), want_a);
  EXPECT_EQ(tags(b), want_a);
  EXPECT_EQ(tags(c).front(), (std::pair<std::string, float>{"length", 20.0f}));
  EXPECT_EQ(tags(d).front(), (std::pair<std::string, float>{"length", 11.0f}));
  for (int64_t id : {a, b, c, d}) EXPECT_EQ(autotagged(id), 1);

  auto v = lib.db->cached_vector("same", "fake-model-1");
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->has_value());
  EXPECT_EQ(**v, (std::vector<float>{10.0f, 0.5f, -2.0f}));
  auto none = lib.db->cached_vector("same", "another-model");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  // A second call finds nothing more to do.
  auto again = run();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);
}

TEST_F(AnalysisDriver, ACachedVectorIsUsedAsItIs) {
  const int64_t id = add("/l/a.txt", "hello", "known");
  const auto blob = an::to_blob(std::vector<float>{0.75f, 1.0f});
  lib.db->with_lock([&](tavix_index::db::Conn& c) {
    auto st = c.prepare("INSERT INTO embeddings (hash, model, vec) VALUES ('known', 'fake-model-1', ?1)");
    ASSERT_TRUE(st);
    ASSERT_TRUE(st->bind_blob(1, blob.data(), blob.size()));
    ASSERT_TRUE(st->run());
  });
  auto n = run();
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(embedder.calls, 0);
  ASSERT_EQ(scorer.seen.size(), 1u);
  EXPECT_EQ(scorer.seen[0], (std::vector<float>{0.75f, 1.0f}));
  EXPECT_EQ(tags(id).size(), 2u);
}

TEST_F(AnalysisDriver, AnEmbedderFailureLeavesTheRestPending) {
  std::vector<int64_t> ids;
  for (int i = 0; i < 5; ++i) ids.push_back(add("/l/" + std::to_string(i), "text " + std::to_string(i), "h" + std::to_string(i)));
  embedder.fail_on = 3;
  auto n = run();
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().kind(), Error::Kind::Analysis);
  EXPECT_EQ(n.error().message(), "Tavix could not work out what kind of document this is: the model ran out of memory");
  EXPECT_EQ(progress, (std::vector<an::AnalysisProgress>{{1, 5}, {2, 5}}));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(autotagged(ids[i]), i < 2 ? 1 : 0) << i;
    EXPECT_EQ(tags(ids[i]).empty(), i >= 2) << i;
  }
  EXPECT_EQ(cached_rows(), 2);
  auto pending = lib.db->analysis_pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(*pending, 3u);

  // The next call starts at the failed file.
  embedder.fail_on = 0;
  progress.clear();
  auto rest = run();
  ASSERT_TRUE(rest) << rest.error().message();
  EXPECT_EQ(*rest, 3u);
  EXPECT_EQ(progress.back(), (an::AnalysisProgress{3, 3}));
}

TEST_F(AnalysisDriver, CancelIsReadBeforeEachFile) {
  for (int i = 0; i < 4; ++i) add("/l/" + std::to_string(i), "text " + std::to_string(i), "h" + std::to_string(i));
  cancel = true;
  auto none = run();
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  EXPECT_EQ(embedder.calls, 0);

  cancel = false;
  auto some = an::analyse_pending(*lib.db, embedder, scorer_scoring, cancel, [&](an::AnalysisProgress p) {
    if (p.done == 2) cancel = true;
  });
  ASSERT_TRUE(some) << some.error().message();
  EXPECT_EQ(*some, 2u);
  auto pending = lib.db->analysis_pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(*pending, 2u);
}

TEST_F(AnalysisDriver, ClearingMakesEveryFilePendingAndReusesTheCache) {
  const int64_t a = add("/l/a", "first text", "ha");
  const int64_t b = add("/l/b", "second text", "hb");
  ASSERT_TRUE(run());
  EXPECT_EQ(embedder.calls, 2);

  ASSERT_TRUE(lib.db->clear_auto_tags());
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM auto_tags"), 0);
  EXPECT_EQ(autotagged(a), 0);
  auto pending = lib.db->analysis_pending();
  ASSERT_TRUE(pending);
  EXPECT_EQ(*pending, 2u);
  EXPECT_EQ(cached_rows(), 2);

  auto n = run();
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 2u);
  EXPECT_EQ(embedder.calls, 2);  // nothing embedded again
  EXPECT_FALSE(tags(b).empty());

  // Another model misses the cache; the old model's rows stay.
  ASSERT_TRUE(lib.db->clear_auto_tags());
  embedder.model = "fake-model-2";
  ASSERT_TRUE(run());
  EXPECT_EQ(embedder.calls, 4);
  EXPECT_EQ(cached_rows(), 4);
}

TEST_F(AnalysisDriver, SetAutoTagsReplacesAndCounts) {
  const int64_t a = add("/l/a", "x", "ha");
  const int64_t b = add("/l/b", "y", "hb");
  const int64_t c = add("/l/c", "z", "hc");
  EXPECT_TRUE(tags(c).empty());

  ASSERT_TRUE(lib.db->set_auto_tags(a, {{"invoice", 0.5f}, {"letter", 0.75f}}));
  ASSERT_TRUE(lib.db->set_auto_tags(b, {{"invoice", 0.625f}}));
  EXPECT_EQ(tags(a), (std::vector<std::pair<std::string, float>>{{"letter", 0.75f}, {"invoice", 0.5f}}));

  auto counts = lib.db->auto_tag_counts();
  ASSERT_TRUE(counts);
  std::map<std::string, uint32_t> by_key(counts->begin(), counts->end());
  EXPECT_EQ(by_key, (std::map<std::string, uint32_t>{{"invoice", 2}, {"letter", 1}}));

  // An empty list removes what was there and still marks the file analysed.
  ASSERT_TRUE(lib.db->set_auto_tags(a, {}));
  EXPECT_TRUE(tags(a).empty());
  EXPECT_EQ(autotagged(a), 1);

  // A file whose reading a scan cleared meanwhile stays pending.
  lib.exec("UPDATE files SET extract = NULL WHERE id = " + std::to_string(c));
  ASSERT_TRUE(lib.db->set_auto_tags(c, {{"letter", 0.5f}}));
  EXPECT_EQ(autotagged(c), 0);
  EXPECT_EQ(tags(c).size(), 1u);

  // A failing insert (the same key twice) keeps the earlier rows.
  auto dup = lib.db->set_auto_tags(b, {{"letter", 0.5f}, {"letter", 0.6f}});
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().kind(), Error::Kind::Database);
  EXPECT_EQ(tags(b), (std::vector<std::pair<std::string, float>>{{"invoice", 0.625f}}));
}

TEST_F(AnalysisDriver, PendingListCarriesHashAndWhetherTextCame) {
  const int64_t a = add("/l/a", "text", "ha");
  const int64_t b = add("/l/b", std::nullopt, std::nullopt, "no_text");
  add("/l/c", "text", "hc", nullptr);
  add("/l/d", "text", "hd", "ok", "missing");
  auto list = lib.db->pending_analysis();
  ASSERT_TRUE(list) << list.error().message();
  using P = tavix_index::db::Db::PendingAnalysis;
  EXPECT_EQ(*list, (std::vector<P>{{a, "ha", true}, {b, std::nullopt, false}}));
}

TEST_F(AnalysisDriver, ADatabaseFailureEndsTheCall) {
  add("/l/a", "text", "ha");
  lib.exec("DROP TABLE embeddings");
  auto n = run();
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().kind(), Error::Kind::Database);
  EXPECT_EQ(n.error().message().rfind("The library could not be used: ", 0), 0u);
  EXPECT_TRUE(progress.empty());
}

}  // namespace
