#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "shell/scripted_chooser.hpp"

namespace {

using Json = nlohmann::ordered_json;
using tavix_shell::scripted_choice;

struct AnswerFile {
  std::string path;
  AnswerFile() {
    char name[] = "/tmp/tavix-chooser-XXXXXX";
    int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    ::close(fd);
    path = name;
  }
  ~AnswerFile() { ::unlink(path.c_str()); }
  void write(const std::string& text) const { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
};

TEST(ScriptedChooser, AnswersInTheDialogsOwnShape) {
  struct Case {
    std::string file;
    bool multiple;
    Json want;
  };
  const Case cases[] = {
      {R"("/home/a/Docs")", false, "/home/a/Docs"},
      {R"("/home/a/Docs")", true, Json::array({"/home/a/Docs"})},
      {R"(["/x", "/y"])", true, Json::array({"/x", "/y"})},
      {R"(["/x", "/y"])", false, "/x"},
      {"null", false, nullptr},
      {"null", true, nullptr},
      {"[]", true, Json::array()},
      {"[]", false, nullptr},
      {" \"/h/Gr\u00fc\u00dfe\"\n", false, "/h/Gr\u00fc\u00dfe"},
  };
  AnswerFile f;
  // One file, rewritten before each call: it is read every time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.multiple ? " (multiple)" : ""));
    f.write(c.file);
    auto got = scripted_choice(f.path, c.multiple);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.want);
  }
}

TEST(ScriptedChooser, AFileItCannotUseIsAnError) {
  AnswerFile f;
  for (const char* text : {"", "{\"path\":\"/x\"}", "[\"/x\", 3]", "42", "\"/x"}) {
    SCOPED_TRACE(text);
    f.write(text);
    auto got = scripted_choice(f.path, true);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "The chooser's answer file " + f.path + " does not hold a path, a list of paths or null.");
  }
  auto missing = scripted_choice("/nonexistent/tavix-chooser", false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "The chooser's answer file /nonexistent/tavix-chooser cannot be read.");
}

}  // namespace
