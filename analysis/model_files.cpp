/*
 * Checks model files by SHA-256 and fetches those that are absent or do not match. ensure_models
 * walks the list in order: a file that passes file_ok just adds its size to the progress, while
 * another one goes to download_one. There the same chunks are written to the part file and hashed,
 * and the rename to the final name comes after the digest, fsync and close have succeeded. The
 * final name therefore goes straight from its former state to the complete, checked content.
 * Nothing is kept between calls except the files themselves.
 */
#include "analysis/model_files.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

namespace tavix_analysis {

// The sizes add up to 118,308,126 + 17,082,913 = 135,391,039, which is kDownloadBytes, so a
// changed entry needs a changed constant too. download_one also uses size as the limit at which it
// stops a transfer, so a value that is too small would reject the right file.
const std::array<ModelFile, 2> MODEL_FILES{{
    {"model.onnx",
     "https://huggingface.co/Xenova/paraphrase-multilingual-MiniLM-L12-v2/resolve/"
     "2c4055b12046f11709e9df2c122e59ffbdc2f900/onnx/model_quantized.onnx",
     "66fc00f5f29afcaff34092e1bdd20008ca3918265a82fb9695a551e510cc4ebc", 118'308'126},
    {"tokenizer.json",
     "https://huggingface.co/Xenova/paraphrase-multilingual-MiniLM-L12-v2/resolve/"
     "2c4055b12046f11709e9df2c122e59ffbdc2f900/tokenizer.json",
     "b60b6b43406a48bf3638526314f3d232d97058bc93472ff2de930d43686fa441", 17'082'913},
}};

namespace model {

namespace fs = std::filesystem;
using tavix_core::fail;
using Done = tavix_core::Result<void, std::string>;

namespace {

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// ok_ remembers the first failure: later add calls then do nothing and hex_digest returns an empty
// string, so the result has to be checked only once, at the end.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
  }
  void add(const void* data, size_t n) {
    if (ok_ && n) ok_ = EVP_DigestUpdate(ctx_.get(), data, n) == 1;
  }
  // Empty when the hasher failed (an allocation inside OpenSSL).
  std::string hex_digest() {
    // This finalizes the context, so the digest can be taken once and no add may follow.
    std::array<uint8_t, 32> out{};
    unsigned int len = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), out.data(), &len) != 1 || len != out.size()) return {};
    return hex(out);
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
  bool ok_ = false;
};

// Owns one descriptor. After close() the destructor finds nothing left to do, which lets
// download_one close early and look at the error.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // The error of close(2), 0 when none.
  int close() {
    if (fd_ < 0) return 0;
    const int r = ::close(fd_);
    // Cleared even when close failed: Linux has released the number by then, and closing it again
    // could hit a descriptor opened meanwhile by another thread.
    fd_ = -1;
    return r == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Writes all of data; the errno of the failure, 0 when none.
int write_all(int fd, const uint8_t* data, size_t n) {
  // write may take less than it was given: with n = 10 and w = 4 the loop goes on at data + 4 with
  // 6 bytes left.
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return EIO;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

}  // namespace

std::string hex(std::span<const uint8_t, 32> digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (uint8_t b : digest) {
    // High half first, so the byte 0xAF becomes "af".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

bool file_ok(const fs::path& path, std::string_view sha256) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  Sha256 hasher;
  std::vector<uint8_t> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    hasher.add(buf.data(), static_cast<size_t>(n));
  }
  const std::string got = hasher.hex_digest();
  // A failed hasher yields an empty string, which counts as a mismatch.
  return !got.empty() && got == sha256;
}

bool models_ready(const fs::path& folder, std::span<const ModelFile> files) {
  for (const ModelFile& f : files) {
    if (!file_ok(folder / f.name, f.sha256)) return false;
  }
  return true;
}

namespace {

// One file into folder: "<name>.part", checked, then renamed. done is the
// count of the files before it.
Done download_one(const fs::path& folder, const ModelFile& file, Downloader& downloader,
                  const DownloadProgress& progress, uint64_t done, uint64_t total) {
  const fs::path part = folder / (std::string(file.name) + ".part");
  const fs::path final_path = folder / file.name;
  // A link planted at the ".part" name is not followed.
  Fd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) return fail("Tavix could not write " + part.string() + ": " + system_text(errno));
  // The message is built before this body runs, so the errno text in it is taken before close and
  // remove can change errno.
  auto thrown_away = [&](std::string text) -> Done {
    fd.close();
    std::error_code ignored;
    fs::remove(part, ignored);
    return fail(std::move(text));
  };

  Sha256 hasher;
  uint64_t bytes = 0;
  std::optional<std::string> write_error;
  bool cancelled = false;
  bool oversized = false;
  Done fetched = Done();
  try {
    fetched = downloader.fetch(file.url, [&](std::span<const uint8_t> chunk) -> bool {
      // Past the known size the file cannot be the right one: stop before a
      // wrong server fills the disk.
      if (chunk.size() > file.size - bytes) {
        oversized = true;
        return false;
      }
      if (int err = write_all(fd.get(), chunk.data(), chunk.size()); err != 0) {
        write_error = system_text(err);
        return false;
      }
      hasher.add(chunk.data(), chunk.size());
      bytes += chunk.size();
      if (progress && !progress(done + bytes, total)) {
        cancelled = true;
        return false;
      }
      return true;
    });
  } catch (...) {
    return thrown_away("The download failed: the download stopped unexpectedly");
  }

  const std::string wrong = "The downloaded file " + std::string(file.name) + " was not the expected one, so it was thrown away.";
  if (!fetched) return thrown_away(fetched.error());
  // A sink that answered false leaves fetched as a success, so the reason has to be read from the
  // flags set inside it.
  if (write_error) return thrown_away("Tavix could not write " + std::string(file.name) + ": " + *write_error);
  if (cancelled) return thrown_away("cancelled");
  // A body that ended too early is caught here by its digest, as no test compares bytes with the
  // size.
  if (oversized || hasher.hex_digest() != file.sha256) return thrown_away(wrong);

  // On disk before it takes the final name.
  if (::fsync(fd.get()) != 0) return thrown_away("Tavix could not write " + std::string(file.name) + ": " + system_text(errno));
  // close can report a write error that came late, so it is checked while the part file can still
  // be dropped.
  if (int err = fd.close(); err != 0) return thrown_away("Tavix could not write " + std::string(file.name) + ": " + system_text(err));
  if (::rename(part.c_str(), final_path.c_str()) != 0) {
    return thrown_away("Tavix could not finish " + std::string(file.name) + ": " + system_text(errno));
  }
  return {};
}

}  // namespace

Done ensure_models(const fs::path& folder, std::span<const ModelFile> files, Downloader& downloader,
                   const DownloadProgress& progress) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail("Tavix could not make the folder " + folder.string() + ": " + ec.message());

  // Files that are already correct count too, so the progress ends at total whether or not they
  // had to be fetched.
  uint64_t total = 0;
  for (const ModelFile& f : files) total += f.size;
  uint64_t done = 0;
  for (const ModelFile& f : files) {
    if (file_ok(folder / f.name, f.sha256)) {
      done += f.size;
      if (progress && !progress(done, total)) return fail(std::string("cancelled"));
      continue;
    }
    if (auto r = download_one(folder, f, downloader, progress, done, total); !r) return r;
    done += f.size;
  }
  return {};
}

}  // namespace model
}  // namespace tavix_analysis
