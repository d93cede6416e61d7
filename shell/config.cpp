#include "shell/config.hpp"

#include <algorithm>

namespace tavix_shell {

WindowSpec main_window_spec() { return {"main", "index.html", "Tavix", 1200, 800, 900, 500, false}; }

WindowSpec viewer_window_spec() { return {"viewer", "index.html?viewer=1", "Tavix viewer", 1000, 760, 420, 320, true}; }

std::string base_csp(std::optional<uint16_t> pdf_port) {
  const std::string http(kPreviewHttpOrigin);
  const std::string scheme = std::string(kPreviewScheme) + ":";
  // Of the loopback ports only the PDF server's own: anything else listening
  // there is no part of the app.
  std::string pdf = pdf_port ? " http://127.0.0.1:" + std::to_string(*pdf_port) : "";
  return "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; frame-src " + http + " " +
         scheme + pdf + "; connect-src 'self' " + http + " " + scheme;
}

std::string page_csp(const std::vector<std::string>& script_hashes, std::optional<uint16_t> pdf_port) {
  std::string s = base_csp(pdf_port) + "; script-src 'self'";
  for (const auto& h : script_hashes) s += " " + h;
  return s;
}

const std::set<std::string, std::less<>>& permitted_operations() {
  static const std::set<std::string, std::less<>> table = [] {
    const std::pair<std::string_view, std::vector<std::string_view>> plugins[] = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
          "version", "shell_version"}},
        {"dialog", {"message", "open", "save"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
          "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
          "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
          "set_text", "text"}},
        {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"resources", {"close"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows",
          "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
          "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
          "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
          "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "set_title", "theme", "title"}},
    };
    std::set<std::string, std::less<>> t;
    for (const auto& [plugin, commands] : plugins)
      for (auto c : commands) t.insert("plugin:" + std::string(plugin) + "|" + std::string(c));
    return t;
  }();
  return table;
}

bool permitted(std::string_view op, std::string_view label) {
  if (label != "main" && label != "viewer") return false;
  const auto& t = permitted_operations();
  return t.find(op) != t.end();
}

tavix_core::Result<AppConfig, std::string> build_config(std::vector<EmbeddedFile> files) {
  AppConfig c;
  c.windows.push_back(main_window_spec());
  // The page's own scripts first, then the ones it loads later, each once.
  std::vector<const EmbeddedFile*> scripts;
  for (const auto& f : files)
    if (content_type_for(f.path) == "text/javascript") scripts.push_back(&f);
  std::string page;
  for (const auto& f : files)
    if (f.path == "/index.html") {
      auto p = brotli_decode(f.data, f.size);
      if (!p) return tavix_core::fail(p.error());
      page = std::move(*p);
    }
  std::stable_sort(scripts.begin(), scripts.end(), [&](const EmbeddedFile* a, const EmbeddedFile* b) {
    bool ia = page.find(std::string(a->path)) != std::string::npos;
    bool ib = page.find(std::string(b->path)) != std::string::npos;
    return ia && !ib;
  });
  for (const EmbeddedFile* f : scripts) {
    auto plain = brotli_decode(f->data, f->size);
    if (!plain) return tavix_core::fail(plain.error());
    c.script_hashes.push_back(script_hash(*plain));
  }
  c.csp = page_csp(c.script_hashes);
  c.assets = AssetSet(std::move(files));
  return c;
}

}  // namespace tavix_shell
