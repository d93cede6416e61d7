#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/assets.hpp"
#include "shell/config.hpp"

namespace {

using tavix_shell::AssetSet;
using tavix_shell::EmbeddedFile;

// Files compressed as the build does, kept alive for the test.
struct Site {
  std::vector<std::pair<std::string, std::vector<unsigned char>>> stored;
  std::vector<EmbeddedFile> files() const {
    std::vector<EmbeddedFile> out;
    for (const auto& [path, bytes] : stored) out.push_back({path, bytes.data(), bytes.size()});
    return out;
  }
  void add(const std::string& path, const std::string& plain) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(plain.size()) + 16);
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<const uint8_t*>(plain.data()), &size, out.data()));
    out.resize(size);
    stored.emplace_back(path, std::move(out));
  }
};

const std::string kPage = "<!doctype html><script type=module src=\"/assets/index-A.js\"></script>";

Site sample_site() {
  Site s;
  s.add("/index.html", kPage);
  s.add("/assets/index-A.js", "console.log('app')");
  s.add("/assets/menu-B.js", "export const m = 1;");
  s.add("/assets/index-C.css", "body{}");
  s.add("/help.html", "<p>help</p>");
  s.add("/guide/index.html", "<p>guide</p>");
  return s;
}

TEST(ServingRule, PathsMapToStoredFiles) {
  Site site = sample_site();
  AssetSet assets(site.files());
  const std::pair<const char*, const char*> cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-A.js", "/assets/index-A.js"},
      {"/assets/index-A.js/", "/assets/index-A.js"},     // trailing slash dropped
      {"/assets/index%2DA.js", "/assets/index-A.js"},    // percent-decoded
      {"/help", "/help.html"},                           // + ".html"
      {"/guide", "/guide/index.html"},                   // + "/index.html"
      {"/guide/", "/guide/index.html"},
      {"/browse", "/index.html"},                        // a screen's name: the page shell
      {"/assets/gone-X.js", "/index.html"},
      {"/%zz", "/index.html"},                           // malformed escape kept, names nothing
      {"index.html", "/index.html"},
  };
  for (const auto& [path, want] : cases) {
    auto got = assets.resolve(path);
    ASSERT_TRUE(got.has_value()) << path;
    EXPECT_EQ(*got, want) << path;
  }
}

TEST(ServingRule, AnswersCarryTypeBodyAndPolicyOnlyOnPages) {
  Site site = sample_site();
  AssetSet assets(site.files());
  const std::string csp = "default-src 'self'; script-src 'self'";
  struct Case {
    const char* path;
    const char* type;
    std::string body;
    bool has_csp;
  } cases[] = {
      {"/", "text/html", kPage, true},
      {"/settings", "text/html", kPage, true},
      {"/assets/index-A.js", "text/javascript", "console.log('app')", false},
      {"/assets/index-C.css", "text/css", "body{}", false},
  };
  for (const auto& c : cases) {
    auto s = tavix_shell::serve(assets, c.path, csp);
    EXPECT_EQ(s.status, 200) << c.path;
    EXPECT_EQ(s.content_type, c.type) << c.path;
    EXPECT_EQ(s.body, c.body) << c.path;
    EXPECT_EQ(s.csp.has_value(), c.has_csp) << c.path;
    if (c.has_csp) {
      EXPECT_EQ(*s.csp, csp);
    }
  }
}

TEST(ServingRule, MissingPageShellAndDamagedFiles) {
  Site none;
  none.add("/assets/a.js", "x");
  auto s = tavix_shell::serve(AssetSet(none.files()), "/", "csp");
  EXPECT_EQ(s.status, 404);

  // A stored file cut short is an error answer, never a partial page.
  Site cut = sample_site();
  auto& bytes = cut.stored[0].second;
  bytes.resize(bytes.size() / 2);
  auto d = tavix_shell::serve(AssetSet(cut.files()), "/", "csp");
  EXPECT_EQ(d.status, 500);
  EXPECT_FALSE(d.csp.has_value());
  EXPECT_FALSE(tavix_shell::brotli_decode(bytes.data(), bytes.size()));
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_FALSE(tavix_shell::brotli_decode(junk, sizeof junk));
}

TEST(ContentSecurityPolicy, TextWithScriptDirective) {
  EXPECT_EQ(tavix_shell::base_csp(),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "frame-src http://tavix.localhost tavix:; "
            "connect-src 'self' http://tavix.localhost tavix:");
  // Frames from loopback come only from the PDF server's own port.
  EXPECT_EQ(tavix_shell::base_csp(40123),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "frame-src http://tavix.localhost tavix: http://127.0.0.1:40123; "
            "connect-src 'self' http://tavix.localhost tavix:");
  EXPECT_EQ(tavix_shell::page_csp({"'sha256-a'", "'sha256-b'"}),
            tavix_shell::base_csp() + "; script-src 'self' 'sha256-a' 'sha256-b'");
  EXPECT_EQ(tavix_shell::page_csp({"'sha256-a'"}, 7), tavix_shell::base_csp(7) + "; script-src 'self' 'sha256-a'");
}

TEST(ContentSecurityPolicy, ScriptHashIsBase64Sha256) {
  // Known digests: the empty input and "abc".
  EXPECT_EQ(tavix_shell::script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(tavix_shell::script_hash("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(tavix_shell::script_hash("x").size(), 53u);
}

TEST(Configuration, HashesEveryScriptPageScriptsFirst) {
  Site site = sample_site();
  auto c = tavix_shell::build_config(site.files());
  ASSERT_TRUE(c);
  ASSERT_EQ(c->script_hashes.size(), 2u);
  EXPECT_EQ(c->script_hashes[0], tavix_shell::script_hash("console.log('app')"));
  EXPECT_EQ(c->script_hashes[1], tavix_shell::script_hash("export const m = 1;"));
  EXPECT_EQ(c->csp, tavix_shell::page_csp(c->script_hashes));
  auto page = tavix_shell::serve(c->assets, "/", c->csp);
  EXPECT_EQ(page.csp, c->csp);

  ASSERT_EQ(c->windows.size(), 1u);
  const auto& w = c->windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Tavix");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1200, 800));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(900, 500));
  EXPECT_FALSE(w.drag_drop);
  auto v = tavix_shell::viewer_window_spec();
  EXPECT_EQ(v.label, "viewer");
  EXPECT_EQ(v.page, "index.html?viewer=1");
  EXPECT_EQ(v.title, "Tavix viewer");
  EXPECT_EQ(std::make_pair(v.width, v.height), std::make_pair(1000, 760));
  EXPECT_EQ(std::make_pair(v.min_width, v.min_height), std::make_pair(420, 320));
}

TEST(Configuration, DamagedScriptFailsTheBuild) {
  Site site = sample_site();
  site.stored[1].second.resize(3);
  auto c = tavix_shell::build_config(site.files());
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().find("front end"), std::string::npos);
}

TEST(Configuration, EmbeddedFrontEndServesItsPage) {
  auto files = tavix_shell::embedded_files();
  if (files.empty()) GTEST_SKIP() << "ui/dist was not built";
  auto c = tavix_shell::build_config({files.begin(), files.end()});
  ASSERT_TRUE(c) << c.error();
  EXPECT_FALSE(c->script_hashes.empty());
  auto page = tavix_shell::serve(c->assets, "/", c->csp);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<div id=\"app\"></div>"), std::string::npos);
}

}  // namespace
