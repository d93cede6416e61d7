#pragma once
// Text of Word 97-2003 and Word 6/95 documents (the "/WordDocument" branch
// of the OLE2 reader).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "extract/reader.hpp"
#include "formats/ole2.hpp"
#include "formats/word_fib.hpp"

namespace tavix_extract::legacy_doc {

using Piece = tavix_formats::word::Piece;
using Chars = std::vector<char32_t>;

// The text of a Word document from its "/WordDocument" bytes; the compound
// file gives the table stream.
tavix_core::Result<std::string, ReadFailure> text(std::span<const uint8_t> word_document,
                                                  const tavix_formats::CompoundFile& cf);

tavix_core::Result<std::vector<Piece>, ReadFailure> piece_table(std::span<const uint8_t> clx);

// Appends `count` characters starting at byte `start` of the stream.
tavix_core::Result<void, ReadFailure> push_piece(std::span<const uint8_t> word_document, uint64_t start,
                                                 uint64_t count, bool utf16, Chars& chars);

// Field codes left out, breaks as line feeds, cell marks as tabs.
std::string plain(const Chars& chars);

tavix_core::Result<std::string, ReadFailure> word6(std::span<const uint8_t> word_document, uint16_t flags);

}  // namespace tavix_extract::legacy_doc
