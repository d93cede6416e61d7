#pragma once
// Golden HTML kept reviewable: the stored file has a line break before every
// element that starts with one of the given prefixes; the writer's output
// holds no line breaks of its own in these tests. TAVIX_UPDATE_GOLDEN=1
// rewrites the file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

namespace golden_lines {

inline std::string broken(const std::string& html, std::initializer_list<std::string_view> starts) {
  std::string out;
  for (size_t i = 0; i < html.size(); ++i) {
    for (std::string_view s : starts)
      if (i > 0 && html.compare(i, s.size(), s) == 0) {
        out += '\n';
        break;
      }
    out += html[i];
  }
  return out;
}

inline void check(const std::string& name, const std::string& html, std::initializer_list<std::string_view> starts) {
  ASSERT_EQ(html.find('\n'), std::string::npos) << "output with its own line breaks";
  const std::string got = broken(html, starts) + "\n";
  const std::string path = std::string(TAVIX_FIXTURES) + "/render/golden/" + name + ".html";
  if (std::getenv("TAVIX_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << got;
    return;
  }
  std::ifstream f(path, std::ios::binary);
  ASSERT_TRUE(f) << path;
  const std::string want{std::istreambuf_iterator<char>(f), {}};
  EXPECT_EQ(got, want) << name;
}

}  // namespace golden_lines
