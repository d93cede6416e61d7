// Feeds arbitrary bytes to the XML pull parser, whole and in small chunks,
// reading every attribute value and skipping subtrees on the way.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/xml.hpp"

namespace {

void drain(tavix_formats::xml::Parser& p, bool skip_some) {
  using tavix_formats::xml::Kind;
  for (int i = 0;; ++i) {
    const auto& e = p.next();
    if (e.kind == Kind::Eof || e.kind == Kind::Error) return;
    for (const auto& a : p.attributes()) (void)a.value();
    if (e.kind == Kind::GeneralRef) (void)e.ref_char();
    if (skip_some && e.kind == Kind::Start && i % 7 == 3 && !p.skip()) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view doc(reinterpret_cast<const char*>(data), size);
  {
    tavix_formats::xml::Parser p(doc);
    drain(p, false);
  }
  {
    size_t at = 0;
    tavix_formats::xml::Parser p(tavix_formats::xml::ChunkSource([&](char* buf, size_t cap) {
      size_t n = std::min<size_t>({cap, 3, doc.size() - at});
      doc.copy(buf, n, at);
      at += n;
      return n;
    }));
    drain(p, true);
  }
  return 0;
}
