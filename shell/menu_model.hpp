#pragma once
// Native menus as the pages describe them: parsed and checked here, built
// into GTK widgets by the shell.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tavix_shell {

struct MenuEntry {
  enum class Kind { Submenu, Item, Check, Predefined, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  std::string accelerator;  // shown only; the page handles the keys
  bool enabled = true;
  bool checked = false;
  std::string predefined;  // Cut, Copy, Paste, Hide, HideOthers, ShowAll, Quit
  std::vector<MenuEntry> items;
};

// The "items" list of a menu; nesting is limited.
tavix_core::Result<std::vector<MenuEntry>, std::string> parse_menu(const nlohmann::ordered_json& items);

// The entry with this item id, depth first; null when there is none.
MenuEntry* find_item(std::vector<MenuEntry>& items, std::string_view id);

// "&File" → "_File" (the mnemonic), "&&" → "&", "_" → "__".
std::string mnemonic_label(std::string_view text);

// "CmdOrCtrl+Shift+Z" → "<Primary><Shift>z"; nothing for what GTK cannot show.
std::optional<std::string> gtk_accelerator(std::string_view accelerator);

}  // namespace tavix_shell
