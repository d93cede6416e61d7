#include "shell/menu_model.hpp"

#include <algorithm>
#include <cctype>

namespace tavix_shell {

namespace {

using Json = nlohmann::ordered_json;
constexpr int kMaxDepth = 8;
constexpr std::size_t kMaxEntries = 4096;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

tavix_core::Result<std::string, std::string> text_field(const Json& e, const char* key, bool required) {
  auto it = e.find(key);
  if (it == e.end() || it->is_null()) {
    if (required) return tavix_core::fail("a menu entry lacks its `" + std::string(key) + "`");
    return std::string();
  }
  if (!it->is_string()) return tavix_core::fail("a menu entry's `" + std::string(key) + "` is not a string");
  return it->get<std::string>();
}

tavix_core::Result<bool, std::string> flag(const Json& e, const char* key, bool fallback) {
  auto it = e.find(key);
  if (it == e.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) return tavix_core::fail("a menu entry's `" + std::string(key) + "` is not a boolean");
  return it->get<bool>();
}

tavix_core::Result<std::vector<MenuEntry>, std::string> parse_level(const Json& items, int depth, std::size_t& count) {
  if (!items.is_array()) return tavix_core::fail(std::string("the menu's items are not a list"));
  if (depth > kMaxDepth) return tavix_core::fail(std::string("the menu is nested too deeply"));
  std::vector<MenuEntry> out;
  for (const Json& e : items) {
    if (++count > kMaxEntries) return tavix_core::fail(std::string("the menu has too many entries"));
    if (!e.is_object()) return tavix_core::fail(std::string("a menu entry is not an object"));
    auto kind = text_field(e, "kind", true);
    if (!kind) return tavix_core::fail(kind.error());
    MenuEntry m;
    const std::string& k = *kind;
    if (k == "separator") {
      m.kind = MenuEntry::Kind::Separator;
    } else if (k == "predefined") {
      auto name = text_field(e, "item", true);
      if (!name) return tavix_core::fail(name.error());
      static const char* known[] = {"Cut", "Copy", "Paste", "Hide", "HideOthers", "ShowAll", "Quit", "Separator",
                                    "SelectAll", "Undo", "Redo", "Minimize", "CloseWindow"};
      if (std::find(std::begin(known), std::end(known), *name) == std::end(known))
        return tavix_core::fail("unknown predefined menu item `" + *name + "`");
      if (*name == "Separator") {
        m.kind = MenuEntry::Kind::Separator;
      } else {
        m.kind = MenuEntry::Kind::Predefined;
        m.predefined = *name;
      }
    } else if (k == "submenu") {
      m.kind = MenuEntry::Kind::Submenu;
      auto text = text_field(e, "text", true);
      if (!text) return tavix_core::fail(text.error());
      m.text = *text;
      auto it = e.find("items");
      if (it == e.end()) return tavix_core::fail(std::string("a submenu lacks its `items`"));
      auto sub = parse_level(*it, depth + 1, count);
      if (!sub) return tavix_core::fail(sub.error());
      m.items = std::move(*sub);
      auto en = flag(e, "enabled", true);
      if (!en) return tavix_core::fail(en.error());
      m.enabled = *en;
    } else if (k == "item" || k == "check") {
      m.kind = k == "item" ? MenuEntry::Kind::Item : MenuEntry::Kind::Check;
      auto id = text_field(e, "id", true);
      auto text = text_field(e, "text", true);
      auto acc = text_field(e, "accelerator", false);
      auto en = flag(e, "enabled", true);
      auto ch = flag(e, "checked", false);
      for (auto* r : {&id, &text, &acc})
        if (!*r) return tavix_core::fail(r->error());
      if (!en) return tavix_core::fail(en.error());
      if (!ch) return tavix_core::fail(ch.error());
      m.id = *id;
      m.text = *text;
      m.accelerator = *acc;
      m.enabled = *en;
      m.checked = m.kind == MenuEntry::Kind::Check && *ch;
    } else {
      return tavix_core::fail("unknown menu entry kind `" + k + "`");
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace

tavix_core::Result<std::vector<MenuEntry>, std::string> parse_menu(const nlohmann::ordered_json& items) {
  std::size_t count = 0;
  return parse_level(items, 0, count);
}

MenuEntry* find_item(std::vector<MenuEntry>& items, std::string_view id) {
  std::vector<std::vector<MenuEntry>*> stack{&items};
  while (!stack.empty()) {
    auto* level = stack.back();
    stack.pop_back();
    for (auto& e : *level) {
      if ((e.kind == MenuEntry::Kind::Item || e.kind == MenuEntry::Kind::Check) && e.id == id) return &e;
      if (e.kind == MenuEntry::Kind::Submenu) stack.push_back(&e.items);
    }
  }
  return nullptr;
}

std::string mnemonic_label(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out.push_back('&');
        ++i;
      } else if (i + 1 < text.size()) {
        out.push_back('_');
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<std::string> gtk_accelerator(std::string_view accelerator) {
  if (accelerator.empty()) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= accelerator.size(); ++i) {
    // A "+" as the last part is the key itself ("Ctrl++").
    if (i == accelerator.size() || (accelerator[i] == '+' && i > start)) {
      parts.emplace_back(accelerator.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.empty() || parts.back().empty()) return std::nullopt;
  std::string mods;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string m = lower(parts[i]);
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control")
      mods += "<Primary>";
    else if (m == "cmd" || m == "command" || m == "super" || m == "meta")
      mods += "<Super>";
    else if (m == "shift")
      mods += "<Shift>";
    else if (m == "alt" || m == "option" || m == "altgr")
      mods += "<Alt>";
    else
      return std::nullopt;
  }
  const std::string& key = parts.back();
  std::string k = lower(key);
  std::string name;
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
    name = k;
  } else if (k.size() >= 2 && k[0] == 'f' && std::all_of(k.begin() + 1, k.end(), ::isdigit) && k.size() <= 3) {
    int n = std::stoi(k.substr(1));
    if (n < 1 || n > 24) return std::nullopt;
    name = "F" + std::to_string(n);
  } else {
    static const std::pair<const char*, const char*> named[] = {
        {"enter", "Return"},       {"return", "Return"},     {"escape", "Escape"},   {"esc", "Escape"},
        {"tab", "Tab"},            {"space", "space"},       {"backspace", "BackSpace"}, {"delete", "Delete"},
        {"insert", "Insert"},      {"home", "Home"},         {"end", "End"},         {"pageup", "Page_Up"},
        {"pagedown", "Page_Down"}, {"up", "Up"},             {"down", "Down"},       {"left", "Left"},
        {"right", "Right"},        {"arrowup", "Up"},        {"arrowdown", "Down"},  {"arrowleft", "Left"},
        {"arrowright", "Right"},   {"plus", "plus"},         {"+", "plus"},          {"minus", "minus"},
        {"-", "minus"},            {"=", "equal"},           {",", "comma"},         {".", "period"},
        {"/", "slash"},            {";", "semicolon"},       {"[", "bracketleft"},   {"]", "bracketright"},
    };
    for (const auto& [from, to] : named)
      if (k == from) name = to;
    if (name.empty()) return std::nullopt;
  }
  return mods + name;
}

}  // namespace tavix_shell
