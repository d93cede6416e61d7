#include "extract/extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "core/deadline_thread.hpp"
#include "core/owned_fd.hpp"
#include "extract/readers.hpp"
#include "formats/text_codec.hpp"
#include "formats/unicode.hpp"

namespace tavix_extract {

using tavix_core::file::ExtractState;

namespace {

Extracted outcome(ExtractState state, std::optional<std::string> message = std::nullopt) {
  Extracted e;
  e.outcome = state;
  e.message = std::move(message);
  return e;
}

std::string reason(int err) {
  if (err == ENOENT || err == ENOTDIR) return "it is not there any more";
  if (err == EACCES || err == EPERM) return "permission denied";
  if (err == EINVAL || err == ELOOP) return "it is not a regular file";
  return "it may be locked by another program";
}

// The whole open file, or the errno of the failure. Read straight into the
// buffer, sized from the metadata and grown if the file grew.
bool read_all(int fd, std::vector<uint8_t>& out, int& err) {
  struct stat st {};
  size_t capacity = (::fstat(fd, &st) == 0 && st.st_size > 0) ? static_cast<size_t>(st.st_size) + 1 : 65536;
  out.resize(capacity);
  size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(out.size() * 2);
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  out.resize(used);
  return true;
}

// Room beyond four bytes a character: the white space in front of the text,
// which the trim removes before the cut.
constexpr size_t kLeadRoom = 65536;

size_t cap_for(size_t max_chars) {
  return max_chars > (SIZE_MAX - kLeadRoom) / 4 ? SIZE_MAX : max_chars * 4 + kLeadRoom;
}

// A character takes a byte at least, so never more than text_cap().
size_t chars_for(size_t max_chars) {
  return std::min(max_chars > SIZE_MAX - 2 * kLeadRoom ? SIZE_MAX : max_chars + 2 * kLeadRoom, cap_for(max_chars));
}

thread_local size_t current_cap = cap_for(Limits{}.max_chars);
thread_local size_t current_chars = chars_for(Limits{}.max_chars);

Extracted reading_steps(int fd, const std::string& path, size_t max_chars, const Reading& reading) {
  TextCap cap(max_chars);
  std::vector<uint8_t> bytes;
  int err = 0;
  if (!read_all(fd, bytes, err))
    return outcome(ExtractState::Corrupt, "the file could not be read (" + reason(err) + ")");
  std::string ext = extension_of(path);
  return finish(reading(bytes, ext), max_chars);
}

// Not a verdict on the document: it could not be reached now (its folder is
// away, or something else stands at its path), so it is read again later.
Extracted not_reached(int err) {
  Extracted e = outcome(ExtractState::Corrupt, "the file could not be opened (" + reason(err) + ")");
  e.not_reached = true;
  return e;
}

bool starts_with(std::span<const uint8_t> b, std::string_view s) {
  return b.size() >= s.size() && std::equal(s.begin(), s.end(), b.begin(),
                                            [](char c, uint8_t x) { return static_cast<uint8_t>(c) == x; });
}

}  // namespace

size_t text_cap() { return current_cap; }
size_t char_cap() { return current_chars; }

TextCap::TextCap(size_t max_chars) : saved_(current_cap), saved_chars_(current_chars) {
  current_cap = cap_for(max_chars);
  current_chars = chars_for(max_chars);
}
TextCap::~TextCap() {
  current_cap = saved_;
  current_chars = saved_chars_;
}

bool append_text(std::string& out, std::string_view s) {
  size_t cap = current_cap;
  if (out.size() >= cap) return false;
  size_t room = cap - out.size();
  if (s.size() <= room) {
    out.append(s);
    return out.size() < cap;
  }
  size_t cut = room;
  while (cut > 0 && (static_cast<uint8_t>(s[cut]) & 0xC0) == 0x80) --cut;
  out.append(s.substr(0, cut));
  return false;
}

std::string extension_of(const std::filesystem::path& path) {
  const std::string& s = path.native();
  size_t slash = s.find_last_of('/');
  std::string_view name = slash == std::string::npos ? std::string_view(s) : std::string_view(s).substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string ext(name.substr(dot + 1));
  if (!tavix_formats::is_valid_utf8(tavix_formats::as_bytes(ext))) return {};
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

namespace {

bool is_text_extension(std::string_view ext) {
  return ext == "md" || ext == "markdown" || ext == "txt" || ext == "rtf";
}

}  // namespace

Choice choose_reader(std::span<const uint8_t> b, std::string_view ext) {
  const size_t n = b.size();
  auto word = [&](size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); };
  if (n >= 384 && (word(0) | 0x0040) == 0xA5DB && (word(2) == 0x0021 || word(2) == 0x002D)) return Choice::Word2;
  if (starts_with(b, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return Choice::Ole;
  if (starts_with(b, "PK\x03\x04")) return Choice::Ooxml;
  // Without its "\rtf" word an RTF file is still RTF, not a text of control words.
  if (starts_with(b, "{\\rtf") || (ext == "rtf" && starts_with(b, "{\\"))) return Choice::Rtf;
  if (n >= 5) {
    size_t last = std::min<size_t>(n, 1024) - 5;
    for (size_t at = 0; at <= last; ++at)
      if (starts_with(b.subspan(at), "%PDF-")) return Choice::Pdf;
  }
  if (is_text_extension(ext)) return Choice::Text;
  if (n == 0) return Choice::Empty;
  static constexpr std::string_view office[] = {"pdf", "doc", "xls", "ppt", "odt", "ods", "odp",
                                                "ott", "ots", "otp", "docx", "xlsx", "pptx"};
  for (auto o : office)
    if (ext == o) return Choice::Mismatch;
  return Choice::Unsupported;
}

ReadResult read_document(std::span<const uint8_t> bytes, std::string_view extension) {
  switch (choose_reader(bytes, extension)) {
    case Choice::Word2:
      return word2::read(bytes);
    case Choice::Ole:
      return ole::read(bytes);
    case Choice::Ooxml:
      return ooxml::read(bytes);
    case Choice::Rtf:
      return rtf::read(bytes);
    case Choice::Pdf: {
      // A note that only mentions "%PDF-" near its start is no PDF: when the
      // PDF reader finds nothing there, a text file is read as the text it is.
      auto r = pdf::read(bytes);
      if (!is_text_extension(extension)) return r;
      auto* f = std::get_if<ReadFailure>(&r);
      auto* d = std::get_if<DocText>(&r);
      if ((f && f->kind == ReadFailure::Kind::Corrupt) || (d && d->pages.value_or(0) == 0)) return text::read(bytes);
      return r;
    }
    case Choice::Text:
      return text::read(bytes);
    case Choice::Empty:
      return corrupt("the file is empty");
    case Choice::Mismatch:
      return corrupt("the file's contents do not match its type");
    case Choice::Unsupported:
      break;
  }
  return ReadFailure::unsupported();
}

Extracted finish(ReadResult result, size_t max_chars) {
  if (auto* f = std::get_if<ReadFailure>(&result)) {
    switch (f->kind) {
      case ReadFailure::Kind::Encrypted:
        return outcome(ExtractState::Encrypted);
      case ReadFailure::Kind::Unsupported:
        return outcome(ExtractState::Unsupported);
      case ReadFailure::Kind::Corrupt:
        return outcome(ExtractState::Corrupt, f->message);
      case ReadFailure::Kind::TooLarge:
        return outcome(ExtractState::TooLarge);
    }
  }
  DocText& doc = std::get<DocText>(result);
  Extracted e;
  // Readers give valid UTF-8; mend anything else so the cut and the store are safe.
  if (!tavix_formats::is_valid_utf8(tavix_formats::as_bytes(doc.text)))
    doc.text = tavix_formats::decode_utf8(tavix_formats::as_bytes(doc.text));
  std::string_view text = tavix_formats::trim_white_space(doc.text);
  text = text.substr(0, tavix_formats::prefix_bytes(text, max_chars));
  if (doc.title) {
    if (!tavix_formats::is_valid_utf8(tavix_formats::as_bytes(*doc.title)))
      doc.title = tavix_formats::decode_utf8(tavix_formats::as_bytes(*doc.title));
    std::string_view t = tavix_formats::trim_white_space(*doc.title);
    if (!t.empty()) e.title = std::string(t);
  }
  e.pages = doc.pages;
  if (tavix_formats::has_alphanumeric(text)) {
    e.outcome = ExtractState::Ok;
    e.text = std::string(text);
  } else {
    e.outcome = ExtractState::NoText;
  }
  return e;
}

Extracted extract(const std::filesystem::path& path, const Limits& limits) {
  return extract(path, limits, read_document);
}

Extracted extract(const std::filesystem::path& path, const Limits& limits, Reading reading) {
  // Opened here, without blocking: a FIFO or device put in place of the file
  // must not leave the reading thread stuck in open().
  auto fd = std::make_shared<tavix_core::OwnedFd>(tavix_core::open_regular(path.c_str()));
  if (fd->get() < 0) return not_reached(errno);
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return not_reached(errno);
  if (static_cast<uint64_t>(st.st_size) > limits.max_bytes) return outcome(ExtractState::TooLarge);

  auto run = tavix_core::run_with_deadline(
      "tavix-extract", limits.timeout,
      [fd, path = path.native(), max_chars = limits.max_chars, reading = std::move(reading)] {
        return reading_steps(fd->get(), path, max_chars, reading);
      });
  switch (run.end) {
    case tavix_core::DeadlineEnd::Answered:
      return std::move(*run.answer);
    case tavix_core::DeadlineEnd::TimedOut:
      return outcome(ExtractState::TooLarge);
    case tavix_core::DeadlineEnd::Stopped:
      break;
    case tavix_core::DeadlineEnd::NotStarted:
      return outcome(ExtractState::Corrupt, "Tavix could not start reading the file");
  }
  return outcome(ExtractState::Corrupt, "the reader stopped unexpectedly on this file");
}

}  // namespace tavix_extract
