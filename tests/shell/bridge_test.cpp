#include <gtest/gtest.h>

#include "shell/bridge_protocol.hpp"
#include "shell/config.hpp"

namespace {

using tavix_shell::Json;

const std::string kKey = "0123456789abcdef0123456789abcdef";

TEST(BridgeCall, ParsesOrRefuses) {
  struct Case {
    std::string text;
    bool ok;
    std::string cmd_or_error;
  } cases[] = {
      {R"({"key":")" + kKey + R"(","cmd":"list_tags","args":{"a":1}})", true, "list_tags"},
      {R"({"key":")" + kKey + R"(","cmd":"build_info"})", true, "build_info"},
      {R"({"key":")" + kKey + R"(","cmd":"build_info","args":null})", true, "build_info"},
      {R"({"key":"00000000000000000000000000000000","cmd":"x"})", false,
       "The call did not come from Tavix's own page."},
      {R"({"cmd":"x"})", false, "The call did not come from Tavix's own page."},
      {R"({"key":")" + kKey.substr(1) + R"(","cmd":"x"})", false, "The call did not come from Tavix's own page."},
      {R"({"key":")" + kKey + R"(","cmd":""})", false, "The call names no command."},
      {R"({"key":")" + kKey + R"(","cmd":5})", false, "The call names no command."},
      {R"({"key":")" + kKey + R"(","cmd":"x","args":[1]})", false, "invalid args for command `x`: expected a map"},
      {"not json", false, "The call is not valid JSON."},
      {"[1,2]", false, "The call is not valid JSON."},
  };
  for (const auto& c : cases) {
    auto r = tavix_shell::parse_call(c.text, kKey);
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r->cmd, c.cmd_or_error);
    } else {
      EXPECT_EQ(r.error(), c.cmd_or_error) << c.text;
    }
  }
  auto r = tavix_shell::parse_call(R"({"key":")" + kKey + R"(","cmd":"x","args":{"q":{"k":[1]}}})", kKey);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->args, Json::parse(R"({"q":{"k":[1]}})"));
  // No key configured refuses everything.
  EXPECT_FALSE(tavix_shell::parse_call(R"({"key":"","cmd":"x"})", ""));
}

TEST(BridgeReply, EnvelopeKeepsTheErrorValueAsItIs) {
  EXPECT_EQ(tavix_shell::reply_envelope(true, Json(nullptr)), R"({"ok":true,"value":null})");
  Json err = Json::object();
  err["message"] = "This is only available in debug builds.";
  EXPECT_EQ(tavix_shell::reply_envelope(false, err),
            R"({"ok":false,"error":{"message":"This is only available in debug builds."}})");
  EXPECT_EQ(tavix_shell::reply_envelope(false, Json("Command x not found")),
            R"({"ok":false,"error":"Command x not found"})");
  // Invalid UTF-8 from a path never throws.
  EXPECT_NO_THROW(tavix_shell::reply_envelope(true, Json(std::string("a\xff" "b"))));
}

TEST(BridgeEvents, MessageCarriesPayloadAsData) {
  Json payload = Json::object();
  payload["text"] = "</script>\"'\\\n";
  auto m = Json::parse(tavix_shell::event_message("library-changed", payload));
  EXPECT_EQ(m["event"], "library-changed");
  EXPECT_EQ(m["payload"]["text"], "</script>\"'\\\n");
}

TEST(BridgeScripts, KeyIsPlacedAndFresh) {
  std::string a = tavix_shell::launch_key(), b = tavix_shell::launch_key();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  for (const std::string& s : {tavix_shell::page_script(a), tavix_shell::isolated_script(a)}) {
    EXPECT_NE(s.find(a), std::string::npos);
    EXPECT_EQ(s.find("@KEY@"), std::string::npos);
  }
}

TEST(Permissions, TableOfShellOperations) {
  EXPECT_EQ(tavix_shell::permitted_operations().size(), 97u);
  struct Case {
    const char* op;
    const char* label;
    bool allowed;
  } cases[] = {
      {"plugin:window|close", "main", true},
      {"plugin:window|set_title", "viewer", true},
      {"plugin:app|version", "viewer", true},
      {"plugin:event|emit", "main", true},
      {"plugin:menu|new", "main", true},
      {"plugin:menu|popup", "viewer", true},
      {"plugin:resources|close", "main", true},
      {"plugin:dialog|open", "main", true},
      {"plugin:window|set_size", "main", false},
      {"plugin:window|set_size", "viewer", false},
      {"plugin:shell|open", "main", false},
      {"plugin:fs|read_file", "main", false},
      {"plugin:window|close", "other", false},
      {"plugin:window|close", "", false},
      {"plugin:window|", "main", false},
  };
  for (const auto& c : cases) EXPECT_EQ(tavix_shell::permitted(c.op, c.label), c.allowed) << c.op << " " << c.label;
  EXPECT_TRUE(tavix_shell::is_shell_operation("plugin:window|close"));
  EXPECT_FALSE(tavix_shell::is_shell_operation("list_tags"));
  EXPECT_EQ(tavix_shell::refused_text("plugin:window|set_size", "main"),
            "plugin:window|set_size not allowed on window \"main\"");
}

}  // namespace
