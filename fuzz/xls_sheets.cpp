// The Excel BIFF preview reader and the page of its first sheet. The first
// byte says what the rest is: even, a whole file; odd, a workbook stream that
// is put in a compound file first, so the fuzzer works on the records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/html.hpp"
#include "render/readers.hpp"
#include "tests/formats/cfb_builder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> file(data + 1, data + size);
  if (data[0] & 1) {
    std::vector<cfb_test::Ent> dir(2);
    dir[0].name = "Root Entry";
    dir[1].name = "Workbook";
    dir[1].data.assign(file.begin(), file.end());
    cfb_test::chain_children(dir, 0, {1});
    file = cfb_test::build(dir).bytes;
  }
  tavix_render::Limits limits;
  limits.budget = 20'000;
  auto doc = tavix_render::xls::read(file, limits);
  if (doc) {
    std::string page = tavix_render::html::html(*doc, {});
    (void)page;
  }
  return 0;
}
