#pragma once
// OpenDocument text, spreadsheet and presentation files as text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "extract/ooxml.hpp"
#include "extract/reader.hpp"
#include "formats/xml.hpp"
#include "formats/zip.hpp"

namespace tavix_extract::odf {

ReadResult read(std::span<const uint8_t> bytes);

// Appends the paragraph and heading text of one part; gives the number of
// page elements seen (a presentation's slides).
uint32_t paragraphs(std::string_view xml, std::string& out);

// A member's bytes as UTF-8 text; nothing when missing or unreadable; too
// large past 256 MiB (as ooxml::part).
ooxml::PartText part(const tavix_formats::ZipArchive& zip, std::string_view name);

// The normalised value of the current tag's first attribute with this local name.
std::optional<std::string> attr(const tavix_formats::xml::Parser& tag, std::string_view local_name);

// The five predefined XML entities by name.
std::optional<char32_t> reference(std::string_view name);

}  // namespace tavix_extract::odf
