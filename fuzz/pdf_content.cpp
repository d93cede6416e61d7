// Fuzzes the content-stream parser, the CMap readers built on it and the
// font-program cmap reader. The stream parser fed in small pieces must give
// exactly the operators it gives for the whole data at once.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pdf/cid.hpp"
#include "pdf/cmap.hpp"
#include "pdf/content.hpp"

namespace {

class Collect : public tavix_pdf::content::OpSink {
 public:
  bool op(tavix_pdf::content::Op& op) override {
    ops.push_back(std::move(op));
    return true;
  }
  std::vector<tavix_pdf::content::Op> ops;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto ops = tavix_pdf::content::parse(bytes, 100000);

  Collect pieces;
  tavix_pdf::content::StreamParser parser(pieces, 100000, bytes.size());
  for (size_t at = 0, step = 1; at < bytes.size(); at += step, step = step % 7 + 1) {
    if (!parser.feed(bytes.substr(at, step))) break;
  }
  parser.finish();
  if (pieces.ops.size() != ops.size()) __builtin_trap();
  for (size_t i = 0; i < ops.size(); ++i)
    if (pieces.ops[i].op != ops[i].op || pieces.ops[i].operands.size() != ops[i].operands.size()) __builtin_trap();

  auto map = tavix_pdf::cmap::parse_cmap(bytes);
  for (uint32_t code = 0; code < 64; ++code) (void)map.lookup(code);
  auto codes = tavix_pdf::cid::parse_code_map(bytes);
  for (size_t at = 0; at < bytes.size() && at < 256;) {
    uint32_t code = 0;
    size_t n = codes.next(bytes, at, code);
    if (n == 0) break;
    (void)codes.cid(code, static_cast<unsigned>(n));
    at += n;
  }
  (void)tavix_pdf::cid::glyph_chars(bytes);
  return 0;
}
