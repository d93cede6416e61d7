// Readers that are not written yet answer Unsupported, so the preview falls
// back to the extracted text. Whoever writes a reader removes its line here.
#include "render/readers.hpp"

namespace tavix_render {

#define TAVIX_PENDING_READER(ns) \
  RenderResult<Document> ns::read(Bytes, const Limits&) { return tavix_core::fail(RenderError::unsupported()); }

TAVIX_PENDING_READER(word2)
TAVIX_PENDING_READER(xls)
TAVIX_PENDING_READER(rtf)

#undef TAVIX_PENDING_READER

}  // namespace tavix_render
