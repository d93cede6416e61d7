#pragma once
// The tools of the Office Open XML text reader (ooxml::read is declared in
// readers.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formats/zip.hpp"

namespace tavix_extract::ooxml {

// A member's bytes as UTF-8 text (malformed sequences become U+FFFD), at most
// 256 MiB of them; nothing when the member is missing or cannot be read.
std::optional<std::string> part(const tavix_formats::ZipArchive& zip, std::string_view name);

// The text and references inside the first element with this local name, up
// to its end tag; nothing when the document ends or fails first.
std::optional<std::string> element_text(std::string_view xml, std::string_view local_name);

// Appends the run text of one Word or PowerPoint part: t elements, a line
// feed after each paragraph and br/cr, a tab for each tab element.
void runs(std::string_view xml, std::string& out);

// The ordering key of a numbered part name: ppt/slides/slide12.xml gives
// ("ppt/slides/slide", 12).
std::pair<std::string, uint64_t> numbered(std::string_view name);

// The five predefined XML entities by name.
std::optional<char32_t> reference(std::string_view name);

// A decimal count: white space around it, one leading "+", digits only, at
// most 4,294,967,295.
std::optional<uint32_t> parse_count(std::string_view text);

}  // namespace tavix_extract::ooxml
