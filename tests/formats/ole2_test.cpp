#include "formats/ole2.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/formats/cfb_builder.hpp"

namespace {

using cfb_test::Ent;
using tavix_formats::CompoundFile;
using tavix_formats::OleError;
using tavix_formats::OleType;

std::string str(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

std::vector<uint8_t> slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Root with a small stream, a big stream and a storage holding one stream.
std::vector<Ent> sample() {
  std::vector<Ent> d(5);
  d[0].name = "Root Entry";
  d[1] = {"WordDocument", 2, cfb_test::kNone, cfb_test::kNone, cfb_test::kNone, std::string(5000, 'w')};
  d[2] = {"\x05SummaryInformation", 2, cfb_test::kNone, cfb_test::kNone, cfb_test::kNone, "small stream"};
  d[3].name = "ObjectPool";
  d[3].type = 1;
  d[4] = {"Inner", 2, cfb_test::kNone, cfb_test::kNone, cfb_test::kNone, std::string(100, 'i')};
  cfb_test::chain_children(d, 0, {1, 2, 3});
  cfb_test::chain_children(d, 3, {4});
  return d;
}

TEST(CompoundFile, ReadsSmallAndLargeStreamsAndStorages) {
  auto built = cfb_test::build(sample());
  auto cf = CompoundFile::open(built.bytes);
  ASSERT_TRUE(cf.ok());
  EXPECT_EQ(str(*cf->read("/WordDocument")), std::string(5000, 'w'));
  EXPECT_EQ(str(*cf->read("/\x05SummaryInformation")), "small stream");
  EXPECT_EQ(str(*cf->read("/ObjectPool/Inner")), std::string(100, 'i'));
  // Lookup ignores letter case and the leading slash.
  EXPECT_EQ(str(*cf->read("objectpool/INNER")), std::string(100, 'i'));
  EXPECT_TRUE(cf->exists("/worddocument"));
  EXPECT_FALSE(cf->exists("/ObjectPool"));  // a storage, not a stream
  EXPECT_FALSE(cf->exists("/Workbook"));
  EXPECT_EQ(cf->read("/Workbook").error(), OleError::NotFound);
  EXPECT_EQ(cf->read("/ObjectPool").error(), OleError::NotFound);
  EXPECT_EQ(cf->read("/WordDocument", 4999).error(), OleError::TooLarge);
  EXPECT_TRUE(cf->read("/WordDocument", 5000).ok());

  const auto& es = cf->entries();
  ASSERT_EQ(es.size(), 5u);
  EXPECT_EQ(es[0].type, OleType::Root);
  ASSERT_EQ(es[0].children.size(), 3u);
  const auto* pool = cf->find("/ObjectPool");
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->type, OleType::Storage);
  ASSERT_EQ(pool->children.size(), 1u);
  EXPECT_EQ(cf->path(es[pool->children[0]]), "/ObjectPool/Inner");
  EXPECT_EQ(cf->find("/"), &es[0]);
}

TEST(CompoundFile, PrefixReadCutsAStream) {
  auto built = cfb_test::build(sample());
  auto cf = CompoundFile::open(built.bytes);
  ASSERT_TRUE(cf.ok());
  struct Case {
    const char* path;
    uint64_t limit;
    std::string want;
  };
  const Case cases[] = {
      {"/WordDocument", 1000, std::string(1000, 'w')},  // spans sectors, cut inside one
      {"/WordDocument", 5000, std::string(5000, 'w')},
      {"/WordDocument", 1u << 30, std::string(5000, 'w')},
      {"/ObjectPool/Inner", 70, std::string(70, 'i')},  // a mini stream
      {"/ObjectPool/Inner", 0, ""},
  };
  for (const auto& c : cases) {
    auto r = cf->read_prefix(*cf->find(c.path), c.limit);
    ASSERT_TRUE(r.ok()) << c.path << " " << c.limit;
    EXPECT_EQ(str(*r), c.want) << c.path << " " << c.limit;
  }
  EXPECT_EQ(cf->read_prefix(*cf->find("/ObjectPool"), 10).error(), OleError::NotFound);
  // A declared size beyond the file: the prefix that is there is still read.
  auto big = sample();
  big[1].size_override = 1u << 30;
  auto b2 = cfb_test::build(big);
  auto cf2 = CompoundFile::open(b2.bytes);
  ASSERT_TRUE(cf2.ok());
  EXPECT_EQ(cf2->read("/WordDocument").error(), OleError::Damaged);
  EXPECT_EQ(str(*cf2->read_prefix(*cf2->find("/WordDocument"), 4096)), std::string(4096, 'w'));
}

TEST(CompoundFile, RefusesWhatIsNoCompoundFile) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    OleError want;
  };
  auto good = cfb_test::build(sample()).bytes;
  auto bad_order = good;
  bad_order[28] = 0;
  auto bad_shift = good;
  bad_shift[30] = 20;
  auto bad_dir = good;
  cfb_test::put32(bad_dir, 48, 5000000);
  std::vector<Case> cases = {
      {"empty", {}, OleError::NotCompound},
      {"text", {'h', 'e', 'l', 'l', 'o', '!', '!', '!', '!'}, OleError::NotCompound},
      {"signature only", {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, OleError::Damaged},
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 300), OleError::Damaged},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 512), OleError::Damaged},
      {"byte order", bad_order, OleError::Damaged},
      {"sector shift", bad_shift, OleError::Damaged},
      {"directory outside the file", bad_dir, OleError::Damaged},
  };
  for (auto& c : cases) {
    auto cf = CompoundFile::open(c.bytes);
    ASSERT_FALSE(cf.ok()) << c.what;
    EXPECT_EQ(cf.error(), c.want) << c.what;
  }
}

TEST(CompoundFile, DirectoryCyclesAreListedOnce) {
  // Siblings pointing at each other, and a storage whose child is its parent.
  auto d = sample();
  d[2].left = 1;
  d[3].right = 1;
  d[4].right = 3;
  d[4].left = 0;
  auto built = cfb_test::build(d);
  auto cf = CompoundFile::open(built.bytes);
  ASSERT_TRUE(cf.ok());
  EXPECT_EQ(cf->entries().size(), 5u);
  EXPECT_EQ(str(*cf->read("/ObjectPool/Inner")), std::string(100, 'i'));
}

TEST(CompoundFile, LongSiblingChainAndDeepNesting) {
  // 50,000 siblings in one degenerate chain: walked without recursion.
  std::vector<Ent> d(50001);
  d[0].name = "Root Entry";
  std::vector<uint32_t> kids;
  for (uint32_t i = 1; i <= 50000; ++i) {
    d[i].name = "s" + std::to_string(i);
    d[i].data = i == 50000 ? "last" : "";
    kids.push_back(i);
  }
  cfb_test::chain_children(d, 0, kids);
  auto built = cfb_test::build(d);
  auto cf = CompoundFile::open(built.bytes);
  ASSERT_TRUE(cf.ok());
  EXPECT_EQ(cf->entries().size(), 50001u);
  EXPECT_EQ(str(*cf->read("/S50000")), "last");

  // Storages nested deeper than the limit are not listed.
  std::vector<Ent> deep(200);
  deep[0].name = "Root Entry";
  for (uint32_t i = 1; i < 200; ++i) {
    deep[i].name = "d";
    deep[i].type = 1;
    deep[i - 1].child = i;
  }
  auto cf2 = CompoundFile::open(cfb_test::build(deep).bytes);
  ASSERT_TRUE(cf2.ok());
  EXPECT_EQ(cf2->entries().size(), CompoundFile::kMaxDepth + 1);
}

TEST(CompoundFile, BrokenChainsAndSizes) {
  auto base = sample();
  {
    // A loop in the allocation table: the big stream's second sector points back.
    auto built = cfb_test::build(base);
    uint32_t s = built.start[1];
    cfb_test::put32(built.bytes, cfb_test::sector_off(0) + 4 * (s + 1), s);
    auto cf = CompoundFile::open(built.bytes);
    ASSERT_TRUE(cf.ok());
    EXPECT_EQ(cf->read("/WordDocument").error(), OleError::Damaged);
    EXPECT_TRUE(cf->read("/\x05SummaryInformation").ok());
  }
  {
    // A chain that ends early.
    auto built = cfb_test::build(base);
    uint32_t s = built.start[1];
    cfb_test::put32(built.bytes, cfb_test::sector_off(0) + 4 * s, 0xFFFFFFFE);
    auto cf = CompoundFile::open(built.bytes);
    EXPECT_EQ(cf->read("/WordDocument").error(), OleError::Damaged);
  }
  {
    // A declared size far beyond the file, big and mini.
    auto d = base;
    d[1].size_override = 3'000'000'000ull;
    d[4].size_override = 4000;
    auto cf = CompoundFile::open(cfb_test::build(d).bytes);
    ASSERT_TRUE(cf.ok());
    EXPECT_EQ(cf->read("/WordDocument").error(), OleError::Damaged);
    EXPECT_EQ(cf->read("/ObjectPool/Inner").error(), OleError::Damaged);
  }
  {
    // A file cut inside the big stream.
    auto built = cfb_test::build(base);
    built.bytes.resize(cfb_test::sector_off(built.start[1]) + 1000);
    auto cf = CompoundFile::open(built.bytes);
    if (cf.ok()) {
      EXPECT_EQ(cf->read("/WordDocument").error(), OleError::Damaged);
    }
  }
  {
    // A mini chain that loops.
    auto d = base;
    d[4].data = std::string(200, 'i');
    auto built = cfb_test::build(d);
    auto cf0 = CompoundFile::open(built.bytes);
    ASSERT_TRUE(cf0.ok());
    const auto* inner = cf0->find("/ObjectPool/Inner");
    uint32_t m = inner->start;
    uint32_t minifat = static_cast<uint32_t>(built.bytes[60] | built.bytes[61] << 8);
    cfb_test::put32(built.bytes, cfb_test::sector_off(minifat) + 4 * (m + 1), m);
    auto cf = CompoundFile::open(built.bytes);
    EXPECT_EQ(cf->read("/ObjectPool/Inner").error(), OleError::Damaged);
  }
}

TEST(CompoundFile, ReadsFilesWrittenByLibreOffice) {
  struct Case {
    const char* file;
    const char* stream;
  };
  for (Case c : {Case{"sample.doc", "/WordDocument"}, Case{"sample.xls", "/Workbook"},
                 Case{"sample.ppt", "/PowerPoint Document"}}) {
    std::string path = std::string(TAVIX_FIXTURES) + "/formats/" + c.file;
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    auto bytes = slurp(path);
    auto cf = CompoundFile::open(bytes);
    ASSERT_TRUE(cf.ok()) << c.file;
    ASSERT_TRUE(cf->exists(c.stream)) << c.file;
    auto data = cf->read(c.stream);
    ASSERT_TRUE(data.ok()) << c.file;
    EXPECT_GT(data->size(), 100u) << c.file;
    EXPECT_TRUE(cf->exists("/\x05SummaryInformation")) << c.file;
    // Every listed stream reads whole at its declared size.
    for (const auto& e : cf->entries()) {
      if (e.type != OleType::Stream) continue;
      auto r = cf->read(e);
      ASSERT_TRUE(r.ok()) << c.file << " " << cf->path(e);
      EXPECT_EQ(r->size(), e.size);
    }
  }
}

}  // namespace
