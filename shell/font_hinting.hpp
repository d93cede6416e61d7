#pragma once
// Previews lay their text out as the document's own application does, with
// each glyph as wide as its font says. Under medium or full hinting the web
// views round every font to a whole pixel size and every advance to a whole
// pixel: at 32 pt a line of Times New Roman comes out 1.7 % wider, enough to
// push its last word onto a line of its own and the slide's last line past
// its bottom edge. Slight hinting (or none) keeps the fonts' own widths, so
// the program asks GTK for slight hinting when the desktop asks for more or
// says nothing (which reads as medium).

#include <optional>
#include <string_view>

namespace tavix_shell {

// The hint style to ask for instead of the desktop's: `style` is the value
// of gtk-xft-hintstyle (nothing when unset), `hinting` of gtk-xft-hinting
// (0 off, 1 on, -1 the default). Nothing when the desktop's keeps the widths.
std::optional<std::string_view> hint_style_for_layout(std::optional<std::string_view> style, int hinting);

// Applies it to the process's GTK settings, before any web view exists; a
// value set here outranks what the desktop sends later. gtk_init first.
void keep_font_widths();

}  // namespace tavix_shell
