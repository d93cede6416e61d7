#pragma once
// The format readers that parse() hands a recognised file to. Each gets the
// whole file and the limits, opens its container again from the bytes, keeps
// within the limits and returns rather than ending its thread.

#include <cstdint>
#include <span>

#include "render/document.hpp"
#include "render/error.hpp"

namespace tavix_render {

using Bytes = std::span<const uint8_t>;

namespace docx { RenderResult<Document> read(Bytes bytes, const Limits& limits); }
namespace xlsx { RenderResult<Document> read(Bytes bytes, const Limits& limits); }
namespace pptx { RenderResult<Document> read(Bytes bytes, const Limits& limits); }
namespace odf { RenderResult<Document> read(Bytes bytes, const Limits& limits); }
namespace legacy_doc { RenderResult<Document> read(Bytes bytes, const Limits& limits); }
namespace word2 { RenderResult<Document> read(Bytes bytes, const Limits& limits); }
namespace legacy_ppt { RenderResult<Document> read(Bytes bytes, const Limits& limits); }
namespace xls { RenderResult<Document> read(Bytes bytes, const Limits& limits); }
namespace rtf { RenderResult<Document> read(Bytes bytes, const Limits& limits); }

}  // namespace tavix_render
