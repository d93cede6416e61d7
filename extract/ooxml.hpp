#pragma once
// The tools of the Office Open XML text reader (ooxml::read is declared in
// readers.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"
#include "formats/zip.hpp"

namespace tavix_extract::ooxml {

// The largest member read whole.
inline constexpr uint64_t kPartCap = 268'435'456;

// A member that unpacks past kPartCap, whatever its header declares: the
// file is too large, as one that declares so is.
struct TooLarge {};
using PartText = tavix_core::Result<std::optional<std::string>, TooLarge>;

// A member's bytes as UTF-8 text (malformed sequences become U+FFFD); nothing
// when the member is missing or cannot be read.
PartText part(const tavix_formats::ZipArchive& zip, std::string_view name);
PartText part(const tavix_formats::ZipArchive& zip, const tavix_formats::ZipEntry& member);

// The text and references inside the first element with this local name, up
// to its end tag; nothing when the document ends or fails first.
std::optional<std::string> element_text(std::string_view xml, std::string_view local_name);

// Appends the run text of one Word or PowerPoint part: t elements, a line
// feed after each paragraph and br/cr, a tab for each tab element. For a
// Word part (`word`), the symbols of w:sym and the text of runs set in a
// face of symbols become the characters the faces draw.
void runs(std::string_view xml, std::string& out, bool word = false);

// The ordering key of a numbered part name: ppt/slides/slide12.xml gives
// ("ppt/slides/slide", 12).
std::pair<std::string, uint64_t> numbered(std::string_view name);

// The five predefined XML entities by name.
std::optional<char32_t> reference(std::string_view name);

// A decimal count: white space around it, one leading "+", digits only, at
// most 4,294,967,295.
std::optional<uint32_t> parse_count(std::string_view text);

}  // namespace tavix_extract::ooxml
