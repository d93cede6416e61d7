/*
 * Checks how model files are hashed, judged ready, and fetched when absent or damaged. The tests
 * that fetch run ensure_models against a real temporary Folder and a FakeDownloader, so disk
 * effects are genuine while the transfer is scripted. Bytes go from the bodies map through the
 * sink into a ".part" file, which takes its final name once the digest matches. Progress is
 * reported as a running total over the whole list, and a false answer cancels the run. The
 * expected numbers rest on two small files of 19 and 17 bytes, 36 together.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "analysis/model_files.hpp"

namespace {

namespace fs = std::filesystem;
namespace model = tavix_analysis::model;
using tavix_analysis::ModelFile;

std::string sha256_hex(const std::string& bytes) {
  std::array<uint8_t, 32> d{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d.data());
  return model::hex(d);
}

class Folder {
 public:
  // The process id keeps parallel test processes apart and the counter keeps folders within one
  // process apart. A process id can come round again, so remove_all clears what an earlier run may
  // have left.
  Folder() {
    static int n = 0;
    path_ = fs::temp_directory_path() / ("tavix-models-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  // The error_code overload is used because an exception leaving a destructor would end the
  // program. A failed clean-up is therefore ignored.
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // The stream is a temporary, so it is flushed and closed before write returns and the code under
  // test sees the full content. Opening it truncates, so writing a name twice replaces the
  // content.
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Sorted because directory_iterator gives no fixed order. Folders are listed too, and leftover
  // ".part" files would show up here.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path path_;
};

// Serves bodies by address in chunks of `chunk` bytes.
class FakeDownloader : public tavix_analysis::Downloader {
 public:
  // An unknown address is an error, but a sink that answers false ends the transfer with success.
  // The caller has to remember for itself why it stopped. An empty body also succeeds, without one
  // call to the sink.
  tavix_core::Result<void, std::string> fetch(std::string_view url, const tavix_analysis::Sink& sink) override {
    fetched.emplace_back(url);
    auto it = bodies.find(std::string(url));
    if (it == bodies.end()) return tavix_core::fail(std::string("The download failed: no such address"));
    const std::string& b = it->second;
    for (size_t at = 0; at < b.size(); at += chunk) {
      const auto* p = reinterpret_cast<const uint8_t*>(b.data()) + at;
      // Counted before the sink answers, so a refused chunk is included.
      ++offered;
      // The last chunk may be short: 19 bytes in chunks of 4 arrive as 4, 4, 4, 4 and 3.
      if (!sink({p, std::min(chunk, b.size() - at)})) return {};
    }
    return {};
  }
  std::map<std::string, std::string> bodies;
  std::vector<std::string> fetched;
  size_t chunk = 4;
  int offered = 0;
};

const std::string kOnnx = "pretend model bytes";   // 19 bytes
const std::string kTok = "{\"pretend\": true}";    // 17 bytes

std::vector<ModelFile> files() {
  // Static, so the digests are computed on the first call and stay alive after the returned list
  // is gone.
  static const std::string onnx_sha = sha256_hex(kOnnx), tok_sha = sha256_hex(kTok);
  return {{"model.onnx", "https://models.test/model", onnx_sha, kOnnx.size()},
          {"tokenizer.json", "https://models.test/tok", tok_sha, kTok.size()}};
}

using Calls = std::vector<std::pair<uint64_t, uint64_t>>;

TEST(ModelFiles, HexAndFileCheck) {
  std::array<uint8_t, 32> d{};
  // The product wraps at 256, which gives high and low byte values: index 28 gives 252 (fc) and
  // index 29 gives 261 - 256 = 5 (05). The leading 00 shows that small bytes keep both digits.
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 9);
  EXPECT_EQ(model::hex(d), "0009121b242d363f48515a636c757e879099a2abb4bdc6cfd8e1eaf3fc050e17");

  Folder f;
  f.write("abc", "abc");
  f.write("empty", "");
  fs::create_directories(f.path() / "folder");
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  std::string upper = abc;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* name;
    std::string digest;
    bool want;
  };
  // The digest must match exactly as 64 lower-case digits: upper case, one digit fewer and one
  // digit more are each refused. A missing path or a folder is a plain false, not an exception.
  const std::vector<Case> cases{
      {"abc", abc, true},
      {"abc", upper, false},
      {"abc", abc.substr(0, 63), false},
      {"abc", abc + "0", false},
      {"empty", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", true},
      {"missing", abc, false},
      {"folder", abc, false},
  };
  for (const auto& c : cases) EXPECT_EQ(model::file_ok(f.path() / c.name, c.digest), c.want) << c.name << " " << c.digest;

  // A file larger than one read chunk.
  std::string big(3 * 1048576 + 5, 'x');
  // One different byte at offset 2,097,152 makes the content uneven, so a block that is skipped or
  // hashed twice changes the digest. The 5 bytes past 3 MiB leave a short read at the end.
  big[2 * 1048576] = 'y';
  f.write("big", big);
  EXPECT_TRUE(model::file_ok(f.path() / "big", sha256_hex(big)));
}

TEST(ModelFiles, ReadyOnlyWhenEveryFilePasses) {
  Folder f;
  // With no files to check, the folder counts as ready.
  EXPECT_TRUE(model::models_ready(f.path(), {}));
  EXPECT_FALSE(model::models_ready(f.path(), files()));
  f.write("model.onnx", kOnnx);
  EXPECT_FALSE(model::models_ready(f.path(), files()));
  // One byte too many, 18 instead of 17, is enough to fail the check.
  f.write("tokenizer.json", kTok + " ");
  EXPECT_FALSE(model::models_ready(f.path(), files()));
  f.write("tokenizer.json", kTok);
  EXPECT_TRUE(model::models_ready(f.path(), files()));
  // The total is a separate constant and must be kept in step with the table. Just the first two
  // entries are added here, so a longer table needs this sum extended.
  EXPECT_EQ(tavix_analysis::MODEL_FILES[0].size + tavix_analysis::MODEL_FILES[1].size, tavix_analysis::kDownloadBytes);
}

// A file that already passes still moves progress on by its full size: 19 first, then 19 + 17 =
// 36. An empty list succeeds even though its callback answers false.
TEST(ModelFiles, CorrectFilesAreNotFetchedAgain) {
  Folder f;
  f.write("model.onnx", kOnnx);
  f.write("tokenizer.json", kTok);
  FakeDownloader dl;
  Calls calls;
  auto r = model::ensure_models(f.path(), files(), dl, [&](uint64_t d, uint64_t t) {
    calls.emplace_back(d, t);
    return true;
  });
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(dl.fetched.empty());
  EXPECT_EQ(calls, (Calls{{19, 36}, {36, 36}}));

  // An empty list asks for nothing.
  EXPECT_TRUE(model::ensure_models(f.path(), {}, dl, [](uint64_t, uint64_t) { return false; }));
}

TEST(ModelFiles, DownloadsOnlyWhatIsMissingOrWrong) {
  for (bool damaged : {false, true}) {
    Folder f;
    f.write("tokenizer.json", kTok);
    // Same length as the right content with a different last byte, so a check by size alone would
    // miss it.
    if (damaged) f.write("model.onnx", "pretend model bytez");
    // If the old bytes were kept beyond the new 19, the digest could not match, so the leftover
    // must not survive into the new download.
    f.write("model.onnx.part", "left over from an earlier run, longer than the file");
    FakeDownloader dl;
    dl.bodies["https://models.test/model"] = kOnnx;
    Calls calls;
    auto r = model::ensure_models(f.path(), files(), dl, [&](uint64_t d, uint64_t t) {
      calls.emplace_back(d, t);
      return true;
    });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(dl.fetched, std::vector<std::string>{"https://models.test/model"});
    // Each chunk reports the bytes so far: four chunks of 4, then 3 more to reach 19. The
    // tokenizer file, already correct, adds its 17 in one step.
    EXPECT_EQ(calls, (Calls{{4, 36}, {8, 36}, {12, 36}, {16, 36}, {19, 36}, {36, 36}}));
    EXPECT_EQ(f.read("model.onnx"), kOnnx);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"model.onnx", "tokenizer.json"}));
  }
}

TEST(ModelFiles, EveryFailureThrowsThePartFileAway) {
  struct Case {
    const char* name;
    std::string body;  // served for the model
    bool serve = true;
    int cancel_at = 0;  // progress call that answers false
    std::string want;
  };
  const std::vector<Case> cases{
      {"fetch fails", "", false, 0, "The download failed: no such address"},
      {"one byte wrong", "pretend model bytez", true, 0,
       "The downloaded file model.onnx was not the expected one, so it was thrown away."},
      {"short", "pretend model", true, 0,
       "The downloaded file model.onnx was not the expected one, so it was thrown away."},
      {"cancelled at the first chunk", kOnnx, true, 1, "cancelled"},
      {"cancelled at the last chunk", kOnnx, true, 5, "cancelled"},
  };
  for (const auto& c : cases) {
    Folder f;
    FakeDownloader dl;
    if (c.serve) dl.bodies["https://models.test/model"] = c.body;
    dl.bodies["https://models.test/tok"] = kTok;
    int call = 0;
    // Calls count from 1, so a cancel_at of 0 matches none of them. With 4-byte chunks, call 5 is
    // the one that completes the 19 bytes, and cancelling there still discards the file.
    auto r = model::ensure_models(f.path(), files(), dl, [&](uint64_t, uint64_t) { return ++call != c.cancel_at; });
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name;
    // Neither the ".part" file nor a final file may remain, whatever ended the run.
    EXPECT_TRUE(f.names().empty()) << c.name;
    EXPECT_EQ(dl.fetched.size(), 1u) << c.name;  // the run ends at the first failure
  }
}

TEST(ModelFiles, AServerSendingTooMuchIsCutOffAtTheKnownSize) {
  Folder f;
  FakeDownloader dl;
  // Chunks of 10 do not line up with the 19-byte size: the first fits, the second would bring the
  // total to 20 and is refused. The other bytes are never offered.
  dl.chunk = 10;
  dl.bodies["https://models.test/model"] = kOnnx + std::string(10000, 'z');
  auto r = model::ensure_models(f.path(), files(), dl, [](uint64_t, uint64_t) { return true; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The downloaded file model.onnx was not the expected one, so it was thrown away.");
  EXPECT_EQ(dl.offered, 2);  // the chunk that passes the size ends the transfer
  EXPECT_TRUE(f.names().empty());
}

TEST(ModelFiles, FileSystemFailures) {
  FakeDownloader dl;
  dl.bodies["https://models.test/model"] = kOnnx;
  dl.bodies["https://models.test/tok"] = kTok;
  {  // the folder's place is taken by a file
    Folder f;
    f.write("blocked", "x");
    // The parent of the wanted folder is a regular file, so creating the path must fail.
    const fs::path folder = f.path() / "blocked" / "minilm";
    auto r = model::ensure_models(folder, files(), dl, [](uint64_t, uint64_t) { return true; });
    ASSERT_FALSE(r);
    // Only the start of the message is compared, because the system's own error text follows the
    // colon.
    EXPECT_EQ(r.error().rfind("Tavix could not make the folder " + folder.string() + ": ", 0), 0u) << r.error();
  }
  {  // a link planted at the ".part" name is not followed
    Folder f;
    f.write("victim", "keep me");
    // Writing through this link would overwrite "victim". The open has to fail instead, and the
    // expected text is the system's message for a refused link.
    fs::create_symlink(f.path() / "victim", f.path() / "model.onnx.part");
    auto r = model::ensure_models(f.path(), files(), dl, [](uint64_t, uint64_t) { return true; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Tavix could not write " + (f.path() / "model.onnx.part").string() +
                             ": Too many levels of symbolic links");
    EXPECT_EQ(f.read("victim"), "keep me");
  }
  {  // the final name is a folder: the rename fails
    Folder f;
    // A file cannot be renamed over a folder, so the run fails after a complete, correct download.
    // The final name check shows that the ".part" file is removed in this case as well.
    fs::create_directories(f.path() / "model.onnx" / "inside");
    auto r = model::ensure_models(f.path(), files(), dl, [](uint64_t, uint64_t) { return true; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Tavix could not finish model.onnx: Is a directory");
    EXPECT_EQ(f.names(), std::vector<std::string>{"model.onnx"});
  }
}

}  // namespace
