#include "app/preview_range.hpp"

#include <charconv>
#include <limits>

namespace tavix_app::preview {

namespace {

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<uint64_t> number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (end != s.data() + s.size()) return std::nullopt;
  // All digits but past 64 bits: as large as can be, so an over-long end
  // clamps to the file like any other end beyond it.
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<uint64_t>::max();
  if (ec != std::errc()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::pair<uint64_t, uint64_t>> parse_range(std::string_view value, uint64_t size) {
  constexpr std::string_view prefix = "bytes=";
  if (value.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = value.substr(prefix.size());
  rest = trim(rest.substr(0, rest.find(',')));
  size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view a = rest.substr(0, dash), b = rest.substr(dash + 1);
  if (size == 0) return std::nullopt;
  uint64_t first, last;
  if (!a.empty()) {
    auto fa = number(a);
    if (!fa) return std::nullopt;
    first = *fa;
    if (b.empty()) {
      last = size - 1;
    } else {
      auto lb = number(b);
      if (!lb) return std::nullopt;
      last = std::min(*lb, size - 1);
    }
  } else {
    auto n = number(b);
    if (!n) return std::nullopt;
    first = *n > size ? 0 : size - *n;
    last = size - 1;
  }
  if (first > last || last >= size) return std::nullopt;
  return std::pair{first, last};
}

}  // namespace tavix_app::preview
