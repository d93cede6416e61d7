#include "render/render.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/deadline_thread.hpp"
#include "core/owned_fd.hpp"
#include "formats/text_codec.hpp"
#include "render/container.hpp"
#include "render/readers.hpp"
#include "render/text.hpp"

namespace tavix_render {

using tavix_core::fail;

namespace {

RenderError io_error(int err) {
  if (err == ENOENT || err == ENOTDIR) return RenderError::unreadable("the file is not there");
  if (err == EACCES || err == EPERM) return RenderError::unreadable("another program has it open, or it cannot be opened");
  if (err == EINVAL || err == ELOOP) return RenderError::unreadable("it is not a regular file");
  return RenderError::unreadable("the file could not be read");
}

uint16_t le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

}  // namespace

RenderResult<DocFormat> sniff(std::span<const uint8_t> b, std::string_view ext, const Limits& limits) {
  const size_t n = b.size();
  if (n == 0) return fail(RenderError::unreadable("the file is empty"));
  if (n >= 384 && (le16(b, 0) | 0x0040) == 0xA5DB && (le16(b, 2) == 0x0021 || le16(b, 2) == 0x002D)) {
    if (le16(b, 10) & 0x0100) return fail(RenderError::encrypted());
    return DocFormat::Word2;
  }
  static constexpr uint8_t kOle[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (n >= 8 && std::memcmp(b.data(), kOle, 8) == 0) {
    auto ole = container::open_ole(b);
    if (!ole) return fail(std::move(ole).error());
    if (ole->exists("/EncryptedPackage") || ole->exists("/EncryptedSummary")) return fail(RenderError::encrypted());
    if (ole->exists("/WordDocument")) {
      auto word = container::stream(*ole, "/WordDocument");
      if (!word) return fail(std::move(word).error());
      if (word->size() < 12) return fail(RenderError::unreadable("the Word document header is damaged"));
      if (le16(*word, 10) & 0x0100) return fail(RenderError::encrypted());
      return DocFormat::Doc;
    }
    // The main stream must be readable, or a broken chain would pass as a
    // document and end as an error without a reason.
    for (auto [name, format] : {std::pair{"/PowerPoint Document", DocFormat::Ppt}, std::pair{"/Workbook", DocFormat::Xls},
                                std::pair{"/Book", DocFormat::Xls}}) {
      if (!ole->exists(name)) continue;
      if (auto main = container::stream(*ole, name); !main) return fail(std::move(main).error());
      return format;
    }
    return fail(RenderError::unsupported());
  }
  if (n >= 4 && b[0] == 0x50 && b[1] == 0x4B && b[2] == 0x03 && b[3] == 0x04) {
    auto zip = container::open_zip(b, limits);
    if (!zip) return fail(std::move(zip).error());
    auto has = [&](std::string_view name) { return (*zip)->find_name(name) != nullptr; };
    if (has("word/document.xml")) return DocFormat::Docx;
    if (has("xl/workbook.xml")) return DocFormat::Xlsx;
    if (has("ppt/presentation.xml")) return DocFormat::Pptx;
    if (has("content.xml") && has("mimetype")) {
      auto manifest = container::zip_part(**zip, "META-INF/manifest.xml", limits.max_part);
      if (!manifest) return fail(std::move(manifest).error());
      if (*manifest) {
        std::string text = tavix_formats::decode_utf8(**manifest);
        if (text.find("encryption-data") != std::string::npos) return fail(RenderError::encrypted());
      }
      return DocFormat::Odf;
    }
    return fail(RenderError::unsupported());
  }
  if (n >= 5 && std::memcmp(b.data(), "{\\rtf", 5) == 0) return DocFormat::Rtf;
  // Without its "\rtf" word an RTF file is still RTF, not a text of control words.
  if (ext == "rtf" && n >= 2 && b[0] == '{' && b[1] == '\\') return DocFormat::Rtf;
  if (ext == "txt") return DocFormat::Text;
  if (ext == "md" || ext == "markdown") return DocFormat::Markdown;
  for (std::string_view office : {"doc", "xls", "ppt", "rtf", "odt", "ods", "odp", "ott", "ots", "otp", "docx",
                                  "xlsx", "pptx"})
    if (ext == office) return fail(RenderError::unreadable("the file contents do not match its type"));
  return fail(RenderError::unsupported());
}

std::string extension_of(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  if (!tavix_formats::is_valid_utf8(tavix_formats::as_bytes(ext))) return {};
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

RenderResult<Document> parse(std::span<const uint8_t> bytes, std::string_view ext, const Limits& limits) {
  auto format = sniff(bytes, ext, limits);
  if (!format) return fail(std::move(format).error());
  switch (*format) {
    case DocFormat::Text: return text::read(bytes, false);
    case DocFormat::Markdown: return text::read(bytes, true);
    case DocFormat::Docx: return docx::read(bytes, limits);
    case DocFormat::Xlsx: return xlsx::read(bytes, limits);
    case DocFormat::Pptx: return pptx::read(bytes, limits);
    case DocFormat::Odf: return odf::read(bytes, limits);
    case DocFormat::Rtf: return rtf::read(bytes, limits);
    case DocFormat::Doc: return legacy_doc::read(bytes, limits);
    case DocFormat::Word2: return word2::read(bytes, limits);
    case DocFormat::Xls: return xls::read(bytes, limits);
    case DocFormat::Ppt: return legacy_ppt::read(bytes, limits);
  }
  return fail(RenderError::unsupported());
}

namespace {

// The whole file from an open descriptor, read in pieces so that a wait that
// has ended stops it soon; nothing when the read fails or is stopped.
RenderResult<std::vector<uint8_t>> read_all(int fd, uint64_t size) {
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (...) {
    return fail(RenderError::unreadable("the file could not be read"));
  }
  constexpr size_t kPiece = size_t(1) << 20;
  size_t got = 0;
  while (got < bytes.size()) {
    if (tavix_core::stop_requested()) return fail(RenderError::too_large());
    ssize_t r = ::read(fd, bytes.data() + got, std::min(kPiece, bytes.size() - got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return fail(io_error(errno));
    if (r == 0) break;  // the file shrank while we read it
    got += static_cast<size_t>(r);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

RenderResult<Document> render_file_with(const std::string& path, const Limits& limits, ParseFn fn) {
  auto fd = std::make_shared<tavix_core::OwnedFd>(tavix_core::open_regular(path.c_str()));
  if (fd->get() < 0) return fail(io_error(errno));
  struct stat st;
  if (::fstat(fd->get(), &st) != 0) return fail(io_error(errno));
  if (static_cast<uint64_t>(st.st_size) > limits.max_file) return fail(RenderError::too_large());

  // Reading the file counts against the time limit as much as parsing it.
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  auto run = tavix_core::run_with_deadline(
      "tavix-render", limits.timeout,
      [fd, size, fn = std::move(fn), ext = extension_of(path), limits]() mutable -> RenderResult<Document> {
        auto bytes = read_all(fd->get(), size);
        if (!bytes) return fail(std::move(bytes).error());
        return fn(std::move(*bytes), std::move(ext), limits);
      });
  switch (run.end) {
    case tavix_core::DeadlineEnd::Answered:
      return std::move(*run.answer);
    case tavix_core::DeadlineEnd::TimedOut:
      return fail(RenderError::too_large());
    case tavix_core::DeadlineEnd::Stopped:
      break;
    case tavix_core::DeadlineEnd::NotStarted:
      return fail(RenderError::unreadable("the reader could not start"));
  }
  return fail(RenderError::unreadable("the reader stopped unexpectedly on this file"));
}

RenderResult<Document> render_file(const std::string& path, const Limits& limits) {
  return render_file_with(path, limits, [](std::vector<uint8_t> bytes, std::string ext, const Limits& l) {
    return parse(bytes, ext, l);
  });
}

}  // namespace tavix_render
