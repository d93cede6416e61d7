#pragma once
// Every document reader the extraction entry can choose. Each is given the
// whole file's bytes and returns its text or why it has none; none throws.

#include <cstdint>
#include <span>

#include "extract/reader.hpp"

namespace tavix_extract {

namespace word2 {
// Word for Windows 1.x and 2.0 documents.
ReadResult read(std::span<const uint8_t> bytes);
}  // namespace word2

namespace ole {
// OLE2 compound files: Word 97-2003 and 6/95, Excel BIFF, PowerPoint 97-2003.
ReadResult read(std::span<const uint8_t> bytes);
}  // namespace ole

namespace ooxml {
// ZIP packages: Word, PowerPoint and Excel 2007+, and OpenDocument files.
ReadResult read(std::span<const uint8_t> bytes);
}  // namespace ooxml

namespace rtf {
ReadResult read(std::span<const uint8_t> bytes);
}  // namespace rtf

namespace pdf {
ReadResult read(std::span<const uint8_t> bytes);
}  // namespace pdf

namespace text {
// Plain text and Markdown: a byte-order mark picks UTF-8 or UTF-16, else
// valid UTF-8 is taken as it is, else the bytes are windows-1252. Never fails.
ReadResult read(std::span<const uint8_t> bytes);
}  // namespace text

}  // namespace tavix_extract
