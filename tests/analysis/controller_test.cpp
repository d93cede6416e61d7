/*
 * Drives the analysis controller through whole runs: fetching the model files, loading the
 * embedder, tagging the waiting documents and reporting progress as events. The Controller fixture
 * hands Analysis fake parts, a downloader serving bytes from a map and an embedder giving simple
 * fixed vectors, so that fetches, loads and embeddings can be counted exactly. start() returns
 * while the run goes on, so the tests call wait() before they read the event list, and whatever
 * the callbacks refer to must outlive the run. The last test swaps the fakes for the real
 * downloader, a test HTTPS server and a tiny generated ONNX model.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "analysis/categories.hpp"
#include "analysis/controller.hpp"
#include "analysis/http_downloader.hpp"
#include "tests/analysis/https_server.hpp"
#include "tests/analysis/onnx_writer.hpp"
#include "tests/index/library.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using tavix_analysis::Analysis;
using tavix_analysis::ModelFile;
using tavix_test::Library;
using tavix_test::Row;

// Goes through the analysis code's own hex(), so the digests put into ModelFile have the same text
// form as that code produces.
std::string sha256_hex(const std::string& bytes) {
  std::array<uint8_t, 32> d{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d.data());
  return tavix_analysis::model::hex(d);
}

// The same seed gives the same bytes on every platform, since the output of mt19937 is fixed by
// the standard; the low byte of each draw is used.
std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Names a scratch path and removes it again at the end. The path itself is not created, so a test
// that writes there directly must call create_directories first.
class Folder {
 public:
  Folder() {
    static int n = 0;
    // The process id keeps parallel test processes apart and the counter keeps folders within one
    // process apart; anything left under the same name by an earlier process is cleared next.
    path_ = fs::temp_directory_path() / ("tavix-ctl-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::remove_all(path_);
  }
  ~Folder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every event as it was sent.
struct Events {
  // Records the event under the lock, then calls the hook after releasing it. The mutex is not
  // recursive, so a hook that called summary() with the lock still held would deadlock.
  void operator()(std::string_view event, const ordered_json& payload) {
    std::function<void(std::string_view)> hook;
    {
      std::lock_guard<std::mutex> g(mu);
      list.emplace_back(std::string(event), payload);
      hook = on_event;
    }
    if (hook) hook(event);
  }
  // "phase done/total" of each "analysis-progress", and "library-changed".
  std::vector<std::string> summary() {
    std::lock_guard<std::mutex> g(mu);
    std::vector<std::string> out;
    for (const auto& [e, p] : list) {
      if (e == "analysis-progress") {
        out.push_back(p["phase"].get<std::string>() + " " + std::to_string(p["done"].get<uint64_t>()) + "/" +
                      std::to_string(p["total"].get<uint64_t>()));
      } else {
        // A payload on such an event changes the text, so comparing against plain
        // "library-changed" also checks that the payload was null.
        out.push_back(e + (p.is_null() ? "" : " with a payload"));
      }
    }
    return out;
  }
  // Guards the list while a run may still be sending. Tests that read the list directly do so only
  // after wait().
  std::mutex mu;
  std::vector<std::pair<std::string, ordered_json>> list;
  // Set it before start(). It runs on whichever thread sends the event, once the event is already
  // in the list.
  std::function<void(std::string_view)> on_event;
};

// One-hot vectors: a category's descriptions point at it, a document at the
// first category whose key it names; anything else points nowhere useful.
class FakeEmbedder : public tavix_analysis::Embedder {
 public:
  // Keeps a reference to the counter, which must therefore outlive the embedder. An empty
  // fail_text means embed() does not fail.
  explicit FakeEmbedder(std::atomic<int>& calls, std::string fail_text = {}) : calls_(calls), fail_(std::move(fail_text)) {}
  // Compares the text with the category descriptions first and returns before the counter for a
  // match, so the count covers document texts only and does not depend on how many descriptions
  // there are.
  tavix_core::Result<std::vector<float>, std::string> embed(std::string_view text) override {
    std::vector<float> v(tavix_analysis::CATEGORIES.size(), 0.0f);
    for (size_t i = 0; i < tavix_analysis::CATEGORIES.size(); ++i) {
      for (auto d : tavix_analysis::CATEGORIES[i].descriptions) {
        if (d == text) {
          v[i] = 1.0f;
          return v;
        }
      }
    }
    ++calls_;
    // Checked before the category keys, so "poison invoice" fails here although it also names a
    // category.
    if (!fail_.empty() && text.find("poison") != std::string_view::npos) return tavix_core::fail(fail_);
    for (size_t i = 0; i < tavix_analysis::CATEGORIES.size(); ++i) {
      if (text.find(tavix_analysis::CATEGORIES[i].key) != std::string_view::npos) {
        v[i] = 1.0f;
        return v;
      }
    }
    // Equal weight everywhere lets no category stand out; the full-run test expects a document
    // with this vector to get no tag.
    for (float& x : v) x = 1.0f / 3.0f;
    return v;
  }
  std::string_view version() const override { return "fake"; }

 private:
  std::atomic<int>& calls_;
  std::string fail_;
};

// Serves bodies from a map by URL, in pieces of at most 65536 bytes, and counts each attempt,
// failed ones included. An unknown URL is the download failure. If the sink refuses a piece the
// loop stops but the result is still success, so the caller has to act on its own refusal.
class FakeDownloader : public tavix_analysis::Downloader {
 public:
  tavix_core::Result<void, std::string> fetch(std::string_view url, const tavix_analysis::Sink& sink) override {
    ++fetches;
    auto it = bodies.find(std::string(url));
    if (it == bodies.end()) return tavix_core::fail(std::string("The download failed: nothing there"));
    const std::string& b = it->second;
    // A body of 5,000,000 bytes makes 76 full pieces and a last one of 19,264. An empty body never
    // reaches the sink and still succeeds.
    for (size_t at = 0; at < b.size(); at += 65536) {
      if (!sink({reinterpret_cast<const uint8_t*>(b.data()) + at, std::min<size_t>(65536, b.size() - at)})) break;
    }
    return {};
  }
  std::map<std::string, std::string> bodies;
  std::atomic<int> fetches{0};
};

class Controller : public ::testing::Test {
 protected:
  // Prepares a 5,000,000-byte model and a 16-byte tokenizer, 5,000,016 bytes in all, which is the
  // total the progress events show. The digests are computed from the same strings the downloader
  // serves, so the files match their descriptions.
  Controller() {
    model_ = random_bytes(5'000'000, 7);
    tok_ = "{\"tokenizer\": 1}";
    files_ = {{"model.onnx", "https://fake/model", sha_model_ = sha256_hex(model_), model_.size()},
              {"tokenizer.json", "https://fake/tok", sha_tok_ = sha256_hex(tok_), tok_.size()}};
    downloader_->bodies["https://fake/model"] = model_;
    downloader_->bodies["https://fake/tok"] = tok_;
    lib.folder(1, "/l");
  }

  // The load callback reads gate and load_error through the fixture at the moment of loading, so a
  // test may still set them after make(); fail_text is copied in. The fixture must outlive the
  // runs of the returned object.
  std::shared_ptr<Analysis> make(std::string fail_text = {}) {
    Analysis::Parts parts;
    parts.files = files_;
    parts.downloader = downloader_;
    parts.load = [this, fail_text](const fs::path&) -> tavix_core::Result<std::unique_ptr<tavix_analysis::Embedder>, std::string> {
      // Counted before waiting on the gate, so a test can see that loading has begun while it is
      // still held there.
      ++loads;
      if (gate) gate->wait();
      if (load_error) return tavix_core::fail(*load_error);
      return std::unique_ptr<tavix_analysis::Embedder>(std::make_unique<FakeEmbedder>(embeds, fail_text));
    };
    return Analysis::create(folder.path() / "models" / "minilm", std::move(parts));
  }

  // ASSERT_TRUE returns only from this helper, so on a failure the calling test carries on with
  // its failure recorded.
  void on() { ASSERT_TRUE(lib.db->set_setting("analysis", "on")); }
  // The hash is what identifies the content: two paths given the same hash share one cached
  // embedding, so such calls should also pass the same text.
  int64_t doc(const std::string& path, const std::string& text, const std::string& hash) {
    Row r;
    r.path = path;
    r.text = text;
    r.hash = hash;
    int64_t id = lib.add(r);
    lib.exec("UPDATE files SET extract = 'ok' WHERE id = " + std::to_string(id));
    return id;
  }
  void start(Analysis& a) {
    a.start(lib.db, cancel, [this](std::string_view e, const ordered_json& p) { events(e, p); });
  }
  std::vector<std::string> tags(int64_t id) {
    auto t = lib.db->auto_tags_of(id);
    // ASSERT cannot be used in a function that returns a value, hence EXPECT together with the
    // check before the result is dereferenced.
    EXPECT_TRUE(t);
    std::vector<std::string> out;
    if (t) for (auto& [k, s] : *t) out.push_back(k);
    return out;
  }

  Folder folder;
  Library lib;
  Events events;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<FakeDownloader> downloader_ = std::make_shared<FakeDownloader>();
  std::string model_, tok_, sha_model_, sha_tok_;
  std::vector<ModelFile> files_;
  std::atomic<int> loads{0}, embeds{0};
  std::optional<std::string> load_error;
  // Not owned; while it is null, loading does not wait. A test points it at a future of its own to
  // hold a run in the loading phase.
  std::shared_future<void> const* gate = nullptr;
};

TEST_F(Controller, OffDoesNothingAndReportsOff) {
  auto a = make();
  // The empty entry leaves the setting unwritten. "On" and "on " show that only the exact text
  // "on" switches analysis on, without folding case or trimming.
  for (const char* value : {"", "off", "On", "on "}) {
    if (*value) {
      ASSERT_TRUE(lib.db->set_setting("analysis", value));
    }
    start(*a);
    a->wait();
    EXPECT_FALSE(a->running()) << value;
    auto s = a->status(*lib.db).to_json();
    // Comparing the dumped text fixes the key order as well as the values. The downloadBytes
    // figure stays the same although the fixture's files add up to only 5,000,016 bytes.
    EXPECT_EQ(s.dump(),
              "{\"enabled\":false,\"modelReady\":false,\"phase\":\"off\",\"done\":0,\"total\":0,\"pending\":0,"
              "\"message\":null,\"modelName\":\"paraphrase-multilingual-MiniLM-L12-v2 (Apache 2.0)\","
              "\"downloadBytes\":135391039}")
        << value;
  }
  EXPECT_TRUE(events.list.empty());
  EXPECT_EQ(loads, 0);
  EXPECT_EQ(downloader_->fetches, 0);
  EXPECT_EQ(Analysis::model_dir_in("/data"), fs::path("/data/models/minilm"));
}

TEST_F(Controller, ARunDownloadsLoadsTagsAndEnds) {
  std::vector<int64_t> ids;
  // 25 documents with distinct hashes, then a copy sharing h0 and one that names no category: 27
  // waiting documents but 26 distinct contents.
  for (int i = 0; i < 25; ++i) ids.push_back(doc("/l/" + std::to_string(i), "invoice " + std::to_string(i), "h" + std::to_string(i)));
  const int64_t copy = doc("/l/copy", "invoice 0", "h0");
  const int64_t plain = doc("/l/plain", "nothing in particular", "hp");
  on();
  auto a = make();
  auto before = a->status(*lib.db);
  EXPECT_EQ(before.phase, "idle");
  EXPECT_EQ(before.pending, 27u);
  start(*a);
  a->wait();

  // The progress figures fall on piece boundaries: 2031616 is 31 pieces of 65536 and 4063232 is
  // 62. The last download event covers both files, 5,000,000 + 16. Tagging is reported after every
  // ten documents and once more at the end.
  EXPECT_EQ(events.summary(),
            (std::vector<std::string>{"downloading 0/1", "downloading 2031616/5000016", "downloading 4063232/5000016",
                                      "downloading 5000016/5000016", "loading 0/0", "tagging 10/27", "tagging 20/27",
                                      "tagging 27/27", "idle 0/0", "library-changed"}));
  // Each event carries a whole status.
  const auto& tagging = events.list[5].second;
  EXPECT_EQ(tagging["enabled"], true);
  EXPECT_EQ(tagging["modelReady"], true);
  // Entry 5 is "tagging 10/27", so 27 - 10 = 17 are still waiting.
  EXPECT_EQ(tagging["pending"], 17);

  for (int64_t id : ids) EXPECT_EQ(tags(id), std::vector<std::string>{"invoice"});
  EXPECT_EQ(tags(copy), std::vector<std::string>{"invoice"});
  EXPECT_TRUE(tags(plain).empty());
  EXPECT_EQ(embeds, 26);  // the copy came from the cache
  EXPECT_EQ(loads, 1);

  auto s = a->status(*lib.db);
  EXPECT_EQ(s.phase, "idle");
  EXPECT_TRUE(s.model_ready);
  EXPECT_EQ(s.pending, 0u);
  EXPECT_FALSE(s.message);

  // The next run finds the model in place and nothing waiting.
  events.list.clear();
  start(*a);
  a->wait();
  // The embedder is loaded again for the new run, and "library-changed" is sent even though
  // nothing was left to tag. The fetch count stays at 2, one for each file of the first run.
  EXPECT_EQ(events.summary(), (std::vector<std::string>{"loading 0/0", "idle 0/0", "library-changed"}));
  EXPECT_EQ(downloader_->fetches, 2);
}

// Each case makes one stage fail, using its own library and model folder so that no downloaded
// file or stored state carries over. The last two events must then be the failed status with the
// expected message and "library-changed".
TEST_F(Controller, FailuresEndTheRunWithTheirText) {
  struct Case {
    const char* name;
    std::optional<std::string> load_error;
    std::string embed_error;
    bool break_download = false;
    bool cancelled = false;
    std::string want;
  };
  const std::vector<Case> cases{
      {"download", std::nullopt, "", true, false, "The download failed: nothing there"},
      {"cancelled", std::nullopt, "", false, true, "cancelled"},
      {"load", std::string("Tavix could not load the language model: no runtime"), "", false, false,
       "Tavix could not load the language model: no runtime"},
      {"embedding", std::nullopt, "out of memory", false, false,
       "Tavix could not work out what kind of document this is: out of memory"},
  };
  for (const auto& c : cases) {
    Folder models;
    Library l;
    l.folder(1, "/l");
    ASSERT_TRUE(l.db->set_setting("analysis", "on"));
    Row r;
    r.path = "/l/x";
    r.text = "poison invoice";
    r.hash = "hx";
    l.add(r);
    l.exec("UPDATE files SET extract = 'ok'");

    auto dl = std::make_shared<FakeDownloader>();
    // Leaving the map empty makes the first fetch fail.
    if (!c.break_download) dl->bodies = downloader_->bodies;
    Analysis::Parts parts;
    parts.files = files_;
    parts.downloader = dl;
    std::atomic<int> n{0};
    parts.load = [&](const fs::path&) -> tavix_core::Result<std::unique_ptr<tavix_analysis::Embedder>, std::string> {
      if (c.load_error) return tavix_core::fail(*c.load_error);
      return std::unique_ptr<tavix_analysis::Embedder>(std::make_unique<FakeEmbedder>(n, c.embed_error));
    };
    auto a = Analysis::create(models.path(), std::move(parts));
    // For the cancelled case the flag is already true when the run starts.
    auto flag = std::make_shared<std::atomic<bool>>(c.cancelled);
    Events ev;
    a->start(l.db, flag, [&](std::string_view e, const ordered_json& p) { ev(e, p); });
    a->wait();

    auto summary = ev.summary();
    // Guards the size() - 2 below, which would wrap around on a shorter list.
    ASSERT_GE(summary.size(), 2u) << c.name;
    EXPECT_EQ(summary[summary.size() - 2], "failed 0/0") << c.name;
    EXPECT_EQ(summary.back(), "library-changed") << c.name;
    EXPECT_EQ(ev.list[ev.list.size() - 2].second["message"], c.want) << c.name;
    auto s = a->status(*l.db);
    EXPECT_EQ(s.phase, "failed") << c.name;
    EXPECT_EQ(s.message, c.want) << c.name;
    // The document remains pending after the failure, so a later run can still take it up.
    EXPECT_EQ(s.pending, 1u) << c.name;
    // Not retried by itself.
    EXPECT_FALSE(a->running());

    ASSERT_TRUE(l.db->set_setting("analysis", "off"));
    // Switching off changes the reported phase, but the message of the failed run is kept.
    s = a->status(*l.db);
    EXPECT_EQ(s.phase, "off") << c.name;
    EXPECT_EQ(s.message, c.want) << c.name;
  }
}

// Holds the run inside load with a gate, so that the second document, the extra starts and the
// switch to off all arrive while it is certainly still running. One load in total and tags on both
// documents show that the same run did all the work.
TEST_F(Controller, OneRunAtATimeAndSwitchingOffLetsItFinish) {
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  gate = &opened;
  const int64_t first = doc("/l/a", "letter one", "ha");
  on();
  auto a = make();
  start(*a);
  // Polls for at most 3000 x 10 ms, about 30 seconds, so that a run that never reaches loading
  // fails the assertion below instead of hanging.
  for (int i = 0; i < 3000 && loads == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(loads, 1);
  EXPECT_TRUE(a->running());
  auto s = a->status(*lib.db);
  EXPECT_EQ(s.phase, "loading");

  // Arrives during the run: a second start adds no thread, and the run
  // takes the document up itself.
  const int64_t second = doc("/l/b", "contract two", "hb");
  start(*a);
  start(*a);

  ASSERT_TRUE(lib.db->set_setting("analysis", "off"));
  s = a->status(*lib.db);
  // While analysis is switched off the status says "off" even with a run in progress; running() is
  // what tells that the work goes on.
  EXPECT_EQ(s.phase, "off");
  EXPECT_TRUE(a->running());

  open.set_value();
  a->wait();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(tags(first), std::vector<std::string>{"letter"});
  EXPECT_EQ(tags(second), std::vector<std::string>{"contract"});
  s = a->status(*lib.db);
  EXPECT_EQ(s.phase, "off");
  ASSERT_TRUE(lib.db->set_setting("analysis", "on"));
  EXPECT_EQ(a->status(*lib.db).phase, "idle");
}

TEST_F(Controller, DocumentsArrivingAsARunEndsAreTakenUp) {
  on();
  doc("/l/a", "manual one", "ha");
  int64_t late = 0;
  bool added = false;
  // Adds a document from inside the closing event, when the run has already gone through its
  // waiting documents. The added flag limits this to the first such event; otherwise every further
  // round would add another document.
  events.on_event = [&](std::string_view e) {
    if (e == "library-changed" && !added) {
      added = true;
      late = doc("/l/late", "receipt two", "hl");
    }
  };
  auto a = make();
  start(*a);
  a->wait();
  EXPECT_EQ(tags(late), std::vector<std::string>{"receipt"});
  // The late document is handled by a second round with its own load, and wait() returns only
  // after that round too.
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(events.summary().back(), "library-changed");
}

// Calls only status(), with no run started and analysis never switched on, so model readiness is
// judged purely from the files on disk.
TEST_F(Controller, ModelCheckIsRememberedWhileTheFileStaysTheSame) {
  auto a = make();
  const fs::path dir = folder.path() / "models" / "minilm";
  fs::create_directories(dir);
  std::ofstream(dir / "model.onnx", std::ios::binary) << model_;
  std::ofstream(dir / "tokenizer.json", std::ios::binary) << tok_;
  EXPECT_TRUE(a->status(*lib.db).model_ready);

  // Rewritten with other bytes: looked at again.
  struct stat before {};
  ASSERT_EQ(::stat((dir / "tokenizer.json").c_str(), &before), 0);
  std::string other = tok_;
  // Flips one bit, turning the 'o' of "tokenizer" into 'n'. The length stays 16, so the size alone
  // cannot reveal the change.
  other[3] ^= 1;
  {
    // Opened for both reading and writing, the file is overwritten in place without being
    // truncated. The inner scope closes it before the times are set, because a later flush would
    // move the modification time again.
    std::fstream f(dir / "tokenizer.json", std::ios::binary | std::ios::in | std::ios::out);
    f.write(other.data(), static_cast<std::streamsize>(other.size()));
  }
  timespec later[2] = {before.st_atim, before.st_mtim};
  // Moves the modification time five seconds past the earlier one, so that noticing the change
  // does not depend on how finely the file system records time.
  later[1].tv_sec += 5;
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "tokenizer.json").c_str(), later, 0), 0);
  EXPECT_FALSE(a->status(*lib.db).model_ready);

  std::ofstream(dir / "tokenizer.json", std::ios::binary) << tok_;
  EXPECT_TRUE(a->status(*lib.db).model_ready);
  fs::remove(dir / "model.onnx");
  EXPECT_FALSE(a->status(*lib.db).model_ready);
}

// The whole road: a tiny generated model and tokenizer served over HTTPS,
// the real downloader and the ONNX embedder.
TEST(ControllerEndToEnd, TinyModelOverHttps) {
  namespace onnx = tavix_test::onnx;
  const char* meta = "\xE2\x96\x81";
  // A token's id is its position in this list, so the first four must stay in order to agree with
  // the ids 1, 2 and 3 in added_tokens and post_processor and with unk_id 0. The explicit array()
  // matters: the library would turn a plain list of string-first pairs into an object.
  nlohmann::json vocab = nlohmann::json::array({{"<unk>", 0.0}, {"<s>", 0.0}, {"</s>", 0.0}, {"<pad>", 0.0}, {meta, -3.0}});
  const std::vector<std::string> words{"invoice", "letter", "contract", "receipt", "tax", "a", "b", "c"};
  // Each word carries the same mark that the pre-tokenizer puts in front of words; without it they
  // would not match as whole tokens.
  for (const auto& w : words) vocab.push_back({std::string(meta) + w, -1.0});
  nlohmann::json tokenizer = {
      {"added_tokens",
       {{{"id", 1}, {"content", "<s>"}, {"special", true}},
        {{"id", 2}, {"content", "</s>"}, {"special", true}},
        {{"id", 3}, {"content", "<pad>"}, {"special", true}}}},
      {"normalizer", nullptr},
      {"pre_tokenizer", {{"type", "Metaspace"}, {"replacement", meta}, {"add_prefix_space", true}}},
      {"post_processor", {{"type", "RobertaProcessing"}, {"sep", {"</s>", 2}}, {"cls", {"<s>", 1}}}},
      {"truncation", nullptr},
      {"padding", nullptr},
      {"model", {{"type", "Unigram"}, {"unk_id", 0}, {"vocab", vocab}}}};
  onnx::EmbeddingModel m;
  m.vocab = vocab.size();
  m.hidden = 8;
  m.rows.resize(m.vocab * m.hidden);
  // A fixed pattern gives repeatable weights between -0.3 and about 0.61. For i = 1, 37 % 11 = 4
  // gives 4/11 - 0.3, about 0.064.
  for (size_t i = 0; i < m.rows.size(); ++i) m.rows[i] = static_cast<float>((i * 37) % 11) / 11.0f - 0.3f;
  const std::string model_bytes = onnx::embedding_model(m);
  const std::string tok_bytes = tokenizer.dump();

  tavix_test::HttpsServer server;
  server.route("/rev/onnx/model_quantized.onnx", tavix_test::Reply{200, model_bytes});
  server.route("/rev/tokenizer.json", tavix_test::Reply{200, tok_bytes});
  const std::string model_url = server.url("/rev/onnx/model_quantized.onnx"), tok_url = server.url("/rev/tokenizer.json");
  const std::string model_sha = sha256_hex(model_bytes), tok_sha = sha256_hex(tok_bytes);

  Library lib;
  lib.folder(1, "/l");
  ASSERT_TRUE(lib.db->set_setting("analysis", "on"));
  std::vector<int64_t> ids;
  for (int i = 0; i < 12; ++i) {
    Row r;
    r.path = "/l/" + std::to_string(i);
    // Documents 0 and 1 share the hash "same", so the i >= 2 condition gives both the text "letter
    // c". From 2 on, odd numbers get the invoice text and even ones the letter text.
    r.text = i % 2 && i >= 2 ? "invoice a b" : "letter c";
    r.hash = i < 2 ? "same" : "h" + std::to_string(i);
    ids.push_back(lib.add(r));
  }
  lib.exec("UPDATE files SET extract = 'ok'");

  Folder folder;
  tavix_analysis::HttpDownloader::Options o;
  // The client has to be given the test server's own certificate authority for its HTTPS
  // connection to be accepted.
  o.ca_file = server.ca_file();
  Analysis::Parts parts;
  parts.files = {{"model.onnx", model_url, model_sha, model_bytes.size()},
                 {"tokenizer.json", tok_url, tok_sha, tok_bytes.size()}};
  parts.downloader = std::make_shared<tavix_analysis::HttpDownloader>(o);
  auto a = Analysis::create(folder.path(), std::move(parts));
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  Events ev;
  a->start(lib.db, cancel, [&](std::string_view e, const ordered_json& p) { ev(e, p); });
  a->wait();

  const auto total = std::to_string(model_bytes.size() + tok_bytes.size());
  EXPECT_EQ(ev.summary(), (std::vector<std::string>{"downloading 0/1", "downloading " + total + "/" + total,
                                                    "loading 0/0", "tagging 10/12", "tagging 12/12", "idle 0/0",
                                                    "library-changed"}));
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM files WHERE autotagged = 1"), 12);
  // The two files of one content share one cached vector.
  EXPECT_EQ(lib.scalar("SELECT COUNT(*) FROM embeddings WHERE model = 'paraphrase-multilingual-MiniLM-L12-v2-int8'"), 11);
  auto first = lib.db->auto_tags_of(ids[0]);
  auto second = lib.db->auto_tags_of(ids[1]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  auto s = a->status(*lib.db);
  EXPECT_TRUE(s.model_ready);
  EXPECT_EQ(s.phase, "idle");
  EXPECT_EQ(s.message, std::nullopt) << s.message.value_or("");
  // No partial download is left beside the finished model file.
  EXPECT_FALSE(fs::exists(folder.path() / "model.onnx.part"));

  // Another run asks the server for nothing.
  const size_t asked = server.requests().size();
  a->start(lib.db, cancel, [&](std::string_view e, const ordered_json& p) { ev(e, p); });
  a->wait();
  EXPECT_EQ(server.requests().size(), asked);
}

}  // namespace
