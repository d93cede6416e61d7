#pragma once
// The one door from a document file to the document model: render_file reads
// the file and runs parse on a "tavix-render" thread, waiting at most the
// time limit; parse picks the reader by content first, then by extension.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/document.hpp"
#include "render/error.hpp"

namespace tavix_render {

RenderResult<Document> render_file(const std::string& path, const Limits& limits);

// bytes: the whole file; ext: its lower-case extension, or empty.
RenderResult<Document> parse(std::span<const uint8_t> bytes, std::string_view ext, const Limits& limits);

// The reader that the content test picks (Text and Markdown are the two
// settings of the text reader's flag).
enum class DocFormat { Text, Markdown, Docx, Xlsx, Pptx, Odf, Rtf, Doc, Word2, Xls, Ppt };

// The content test of parse: by content first, then by extension.
RenderResult<DocFormat> sniff(std::span<const uint8_t> bytes, std::string_view ext, const Limits& limits);

// The lower-cased extension of a path's final component ("" when none).
std::string extension_of(std::string_view path);

// render_file with another body for the render thread (tests).
using ParseFn = std::function<RenderResult<Document>(std::vector<uint8_t>, std::string, const Limits&)>;
RenderResult<Document> render_file_with(const std::string& path, const Limits& limits, ParseFn fn);

}  // namespace tavix_render
