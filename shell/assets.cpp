#include "shell/assets.hpp"

#include <brotli/decode.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <memory>

namespace tavix_shell {

namespace {

constexpr std::size_t kMaxPlain = 64u << 20;  // far above any front-end file

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

tavix_core::Result<std::string, std::string> brotli_decode(const unsigned char* data, std::size_t size) {
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> st(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!st) return tavix_core::fail(std::string("Tavix could not unpack its front end: out of memory."));
  std::string out;
  std::array<uint8_t, 65536> buf{};
  size_t avail_in = size;
  const uint8_t* next_in = data;
  for (;;) {
    size_t avail_out = buf.size();
    uint8_t* next_out = buf.data();
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(st.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
    if (out.size() > kMaxPlain) return tavix_core::fail(std::string("Tavix could not unpack its front end: a file is too large."));
    if (r == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
      return tavix_core::fail(std::string("Tavix could not unpack its front end: a file is cut short."));
    return tavix_core::fail(std::string("Tavix could not unpack its front end: ") +
                            BrotliDecoderErrorString(BrotliDecoderGetErrorCode(st.get())));
  }
}

std::string script_hash(std::string_view bytes) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},         {".ico", "image/x-icon"},      {".woff2", "font/woff2"},
      {".woff", "font/woff"},        {".txt", "text/plain"},        {".wasm", "application/wasm"},
  };
  for (const auto& [ext, type] : kTypes)
    if (ends_with(path, ext)) return std::string(type);
  return "application/octet-stream";
}

const EmbeddedFile* AssetSet::find(std::string_view path) const {
  auto it = std::find_if(files_.begin(), files_.end(), [&](const EmbeddedFile& f) { return f.path == path; });
  return it == files_.end() ? nullptr : &*it;
}

std::optional<std::string> AssetSet::resolve(std::string_view request_path) const {
  std::string_view raw = request_path;
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) path = "index.html";
  if (path.front() != '/') path.insert(path.begin(), '/');
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")})
    if (find(candidate)) return candidate;
  return std::nullopt;
}

Served serve(const AssetSet& assets, std::string_view request_path, const std::string& page_csp) {
  Served s;
  auto key = assets.resolve(request_path);
  if (!key) {
    s.status = 404;
    s.content_type = "text/plain";
    s.body = "The front end of Tavix is missing from this build.";
    return s;
  }
  const EmbeddedFile* f = assets.find(*key);
  auto plain = brotli_decode(f->data, f->size);
  if (!plain) {
    s.status = 500;
    s.content_type = "text/plain";
    s.body = plain.error();
    return s;
  }
  s.body = std::move(*plain);
  s.content_type = content_type_for(*key);
  if (s.content_type == "text/html") s.csp = page_csp;
  return s;
}

}  // namespace tavix_shell
