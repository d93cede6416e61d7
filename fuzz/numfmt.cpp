// The number-format engine: a format code applied to a value. The first
// byte holds the date system and the page-number style, the next eight the
// value (so that every double, NaN and infinities included, is reached), the
// rest is the format code.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "render/numfmt.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace nf = tavix_render::numfmt;
  if (size < 9) return 0;
  double value;
  std::memcpy(&value, data + 1, sizeof value);
  const std::string_view code(reinterpret_cast<const char*>(data) + 9, size - 9);
  const bool date1904 = data[0] & 1;
  (void)nf::format_number(code, date1904, value);
  (void)nf::general(value);
  // The same code over a few values that reach each section and the dates.
  for (double v : {0.0, -1.5, 45000.25, 1e300, 2958465.99999})
    (void)nf::format_number(code, date1904, v);
  if (auto builtin = nf::builtin_format(static_cast<uint16_t>(data[0] >> 1)))
    (void)nf::format_number(*builtin, date1904, value);
  uint32_t n;
  std::memcpy(&n, data + 1, sizeof n);
  (void)nf::page_number(n, static_cast<uint8_t>(data[0] >> 3));
  return 0;
}
