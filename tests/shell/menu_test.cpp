#include <gtest/gtest.h>

#include "shell/menu_model.hpp"

namespace {

using tavix_shell::MenuEntry;
using Json = nlohmann::ordered_json;

TEST(MenuModel, ConvertsEveryEntryKind) {
  auto items = tavix_shell::parse_menu(Json::parse(R"([
    {"kind":"submenu","text":"&Edit","items":[
      {"kind":"predefined","item":"Cut"},
      {"kind":"separator"},
      {"kind":"item","id":"undo","text":"Undo tag","accelerator":"CmdOrCtrl+Z","enabled":false},
      {"kind":"check","id":"wrap","text":"Wrap","accelerator":null,"enabled":true,"checked":true},
      {"kind":"predefined","item":"Separator"}]}])"));
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 1u);
  const MenuEntry& edit = (*items)[0];
  EXPECT_EQ(edit.kind, MenuEntry::Kind::Submenu);
  EXPECT_EQ(edit.text, "&Edit");
  ASSERT_EQ(edit.items.size(), 5u);
  EXPECT_EQ(edit.items[0].kind, MenuEntry::Kind::Predefined);
  EXPECT_EQ(edit.items[0].predefined, "Cut");
  EXPECT_EQ(edit.items[1].kind, MenuEntry::Kind::Separator);
  EXPECT_EQ(edit.items[2].kind, MenuEntry::Kind::Item);
  EXPECT_EQ(edit.items[2].accelerator, "CmdOrCtrl+Z");
  EXPECT_FALSE(edit.items[2].enabled);
  EXPECT_EQ(edit.items[3].kind, MenuEntry::Kind::Check);
  EXPECT_TRUE(edit.items[3].checked);
  EXPECT_EQ(edit.items[3].accelerator, "");
  EXPECT_EQ(edit.items[4].kind, MenuEntry::Kind::Separator);

  auto* wrap = tavix_shell::find_item(*items, "wrap");
  ASSERT_NE(wrap, nullptr);
  EXPECT_EQ(wrap->text, "Wrap");
  EXPECT_EQ(tavix_shell::find_item(*items, "missing"), nullptr);
}

TEST(MenuModel, RefusesMalformedEntries) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"kind":"item"})", "the menu's items are not a list"},
      {R"([1])", "a menu entry is not an object"},
      {R"([{"text":"x"}])", "a menu entry lacks its `kind`"},
      {R"([{"kind":"bogus"}])", "unknown menu entry kind `bogus`"},
      {R"([{"kind":"item","text":"x"}])", "a menu entry lacks its `id`"},
      {R"([{"kind":"item","id":"a","text":"x","enabled":"yes"}])", "a menu entry's `enabled` is not a boolean"},
      {R"([{"kind":"item","id":"a","text":7}])", "a menu entry's `text` is not a string"},
      {R"([{"kind":"predefined","item":"Format"}])", "unknown predefined menu item `Format`"},
      {R"([{"kind":"submenu","text":"x"}])", "a submenu lacks its `items`"},
  };
  for (const auto& [text, error] : cases) {
    auto r = tavix_shell::parse_menu(Json::parse(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), error) << text;
  }
}

TEST(MenuModel, NestingAndSizeAreBounded) {
  Json deep = Json::array();
  for (int i = 0; i < 100; ++i) {
    Json sub = Json::object();
    sub["kind"] = "submenu";
    sub["text"] = "x";
    sub["items"] = deep;
    deep = Json::array({sub});
  }
  auto r = tavix_shell::parse_menu(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the menu is nested too deeply");

  Json wide = Json::array();
  for (int i = 0; i < 5000; ++i) wide.push_back(Json::parse(R"({"kind":"separator"})"));
  EXPECT_FALSE(tavix_shell::parse_menu(wide));
}

TEST(MenuModel, MnemonicLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"&File", "_File"}, {"Save && quit", "Save & quit"}, {"snake_case", "snake__case"},
      {"Plain", "Plain"}, {"trailing&", "trailing"},       {"E&xit", "E_xit"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(tavix_shell::mnemonic_label(in), out) << in;
}

TEST(MenuModel, AcceleratorsForDisplay) {
  const std::pair<const char*, const char*> cases[] = {
      {"CmdOrCtrl+Z", "<Primary>z"},
      {"CmdOrCtrl+Shift+Z", "<Primary><Shift>z"},
      {"CmdOrCtrl+1", "<Primary>1"},
      {"Alt+F4", "<Alt>F4"},
      {"Shift+Delete", "<Shift>Delete"},
      {"Ctrl++", "<Primary>plus"},
      {"CmdOrCtrl+,", "<Primary>comma"},
      {"Super+Up", "<Super>Up"},
  };
  for (const auto& [in, out] : cases) {
    auto got = tavix_shell::gtk_accelerator(in);
    ASSERT_TRUE(got.has_value()) << in;
    EXPECT_EQ(*got, out) << in;
  }
  for (const char* bad : {"", "Hyper+Z", "CmdOrCtrl+", "CmdOrCtrl+Bogus", "F99"})
    EXPECT_FALSE(tavix_shell::gtk_accelerator(bad).has_value()) << bad;
}

}  // namespace
