#include "shell/font_hinting.hpp"

#include <gtk/gtk.h>

#include <string>

namespace tavix_shell {

std::optional<std::string_view> hint_style_for_layout(std::optional<std::string_view> style, int hinting) {
  if (hinting == 0) return std::nullopt;
  if (style && (*style == "hintnone" || *style == "hintslight")) return std::nullopt;
  return std::string_view("hintslight");
}

void keep_font_widths() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  gint hinting = -1;
  gchar* style = nullptr;
  g_object_get(settings, "gtk-xft-hinting", &hinting, "gtk-xft-hintstyle", &style, nullptr);
  std::optional<std::string> current;
  if (style) current = style;
  g_free(style);
  if (auto want = hint_style_for_layout(current, hinting))
    g_object_set(settings, "gtk-xft-hintstyle", std::string(*want).c_str(), nullptr);
}

}  // namespace tavix_shell
