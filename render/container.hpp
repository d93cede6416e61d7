#pragma once
// The readers' door to ZIP archives and compound files: every container
// failure becomes a RenderError with a fixed reason, and the part-size gate
// runs before any reader starts.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/codepage.hpp"
#include "formats/ole2.hpp"
#include "formats/zip.hpp"
#include "render/error.hpp"

namespace tavix_render::container {

inline constexpr const char* kZipDamaged = "the file's zip container is damaged";
inline constexpr const char* kPartDamaged = "a part of the file is damaged";
inline constexpr const char* kOleDamaged = "the Office file's container is damaged";
inline constexpr const char* kStreamDamaged = "a part of the Office file is missing or damaged";

using Zip = std::unique_ptr<tavix_formats::ZipArchive>;
using Ole = tavix_formats::CompoundFile;

// The archive over the borrowed bytes; TooLarge when an entry outside
// "xl/worksheets/" and "xl/pivotCache/" declares more than max_part bytes.
RenderResult<Zip> open_zip(std::span<const uint8_t> bytes, const Limits& limits);

// The entry's whole bytes; nullopt when the archive has no such entry;
// TooLarge when it holds more than cap bytes (UINT64_MAX: no cap).
RenderResult<std::optional<std::vector<uint8_t>>> zip_part(const tavix_formats::ZipArchive& zip,
                                                           std::string_view name, uint64_t cap);

// The same as text: the bytes as they are, not checked as UTF-8.
RenderResult<std::optional<std::string>> zip_text(const tavix_formats::ZipArchive& zip, std::string_view name,
                                                  uint64_t cap);

// A reader that ends after at most cap bytes; nullptr when there is no such entry.
RenderResult<std::unique_ptr<tavix_formats::ZipStream>> zip_stream(const tavix_formats::ZipArchive& zip,
                                                                   std::string_view name, uint64_t cap);

// The declared uncompressed size, or nothing.
std::optional<uint64_t> zip_size(const tavix_formats::ZipArchive& zip, std::string_view name);

RenderResult<Ole> open_ole(std::span<const uint8_t> bytes);

// A stream's whole bytes; a missing stream is an error too.
RenderResult<std::vector<uint8_t>> stream(const Ole& ole, std::string_view path);

// The title of the summary-information stream, or nothing.
std::optional<std::string> ole_title(const Ole& ole);

// The text encoding of a Windows code page ("windows-1251", "Shift_JIS",
// "GBK", "EUC-KR", "Big5", "macintosh", "UTF-8"; else windows-1252). Its
// decode() follows the WHATWG decode algorithm (a byte-order mark wins).
tavix_formats::Encoding codepage_encoding(uint16_t codepage);

// UTF-16LE to UTF-8: a last odd byte dropped, unpaired surrogates U+FFFD, NULs kept.
std::string utf16(std::span<const uint8_t> bytes);

}  // namespace tavix_render::container
