#pragma once
// The preview page writer: one Document and one View to one self-contained
// HTML page (fixed style sheet and key script, notices, the body, shared
// copies of repeated large pictures), and the helpers the slide and sheet
// writers share with it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "render/document.hpp"

namespace tavix_render::html {

struct View {
  std::vector<std::string> terms;  // search terms as the request gave them
  size_t unit = 0;                 // the slide or sheet to show; flows are written whole
};

// The most a page may take, pictures included; past it the rest of the
// document is left out and the page says so with kCutNotice (a slide's
// shapes with kSlideCutNotice).
inline constexpr size_t kMaxPage = size_t(64) << 20;
inline constexpr const char* kCutNotice = "This document is long, so only the first part is shown.";
inline constexpr const char* kSlideCutNotice = "This slide is very large, so some of its shapes are not shown.";
// A slide whose reader left out shapes nested deeper than it follows.
inline constexpr const char* kSlideDeepNotice = "Some shapes on this slide are nested in too many groups, so they are not shown.";

extern const std::string_view kStyle;
extern const std::string_view kScript;

std::string html(const Document& doc, const View& view);

// The content-security-policy source that admits kScript: 'sha256-…'.
std::string script_csp_source();

// HTML escaping; control characters other than tab and line feed are dropped.
std::string esc(std::string_view text);
void esc_into(std::string& out, std::string_view text);

// A CSS number: two decimals, trailing zeros and point removed; NaN and
// infinities are "0".
std::string num(float v);
std::string hex(const Rgb& c);
// Standard Base64 with "=" padding.
std::string base64(std::span<const uint8_t> data);

// Search-hit marking over code points.
using Terms = std::vector<std::u32string>;
char32_t lower(char32_t c);
Terms terms_of(const std::vector<std::string>& terms);
std::u32string to_u32(std::string_view utf8);
std::vector<uint8_t> hit_flags(std::u32string_view text, const Terms& terms);
void write_marked(std::string& out, std::u32string_view text, std::span<const uint8_t> flags);

// The state of one page write, shared with the slide and sheet writers.
struct Writer {
  std::string out;
  Terms terms;
  const Page* page = nullptr;  // the flow's page box, when it has one
  size_t depth = 0;            // nesting of cells and frames being written
  bool page_top = false;       // nothing but frames written yet in this page's body
  bool nowrap = false;         // in a box whose text is not wrapped
  // Large data URIs, each kept once and placed when the page is finished.
  std::vector<std::string> uris;
  std::unordered_map<size_t, std::vector<size_t>> uri_ids;  // by the URI's hash
  size_t uri_bytes = 0;  // of `uris`, once for each way a picture is written
  bool cut = false;      // kMaxPage was reached: nothing more is written
  // Slides keep every picture, however small, so each is written once.
  bool keep_all = false;
  // A picture's bytes are encoded once: by buffer and type, its kept URI.
  std::unordered_map<const uint8_t*, std::vector<std::pair<const char*, size_t>>> picture_ids;
  std::vector<uint8_t> uri_ways;  // per kept URI: 1 as an <img>'s source, 2 as a box's background
  // Kept URIs painted as backgrounds, by their number in the class "fill-N".
  std::vector<size_t> fills;
  std::unordered_map<size_t, size_t> fill_ids;

  // Whether `more` bytes no longer fit the page, or the thread was told to
  // stop; once so, `cut` stays set.
  bool full(size_t more = 0);
};

void write_page(Writer& w, std::span<const Block> blocks);
void write_segment(Writer& w, std::span<const Block> blocks);
// Blocks of a cell, frame, header or footer: pieces between breaks, with a rule between.
void write_split(Writer& w, std::span<const Block> blocks);
void write_para(Writer& w, const Para& p, std::vector<uint8_t>& lists);
// With keep_spaces, every space of the runs shows, as the format's own text
// holds them: a row of spaces is not collapsed into one.
void write_runs(Writer& w, std::span<const Run> runs, bool keep_spaces = false);
void write_image(Writer& w, const Image& img);
// An <img>'s source attribute (the picture kept once when it is large, or
// on a slide); false, with nothing written, when it no longer fits the page.
bool write_src(Writer& w, const Image& img);
// The class ("fill-N") whose rule paints this picture as a box's
// background image; nothing when it no longer fits the page.
std::optional<std::string> fill_class(Writer& w, const Image& img);
std::string para_css(const Para& p);
std::string run_style(const Run& r);
std::string safe_font(std::string_view name);

// Written by the slide and sheet writers.
void write_slide(Writer& w, const Slide& slide);
void write_sheet(Writer& w, const Sheet& sheet);

// "linear-gradient(…deg,…)" of a slide or shape gradient.
std::string gradient_css(const Gradient& g);
// Decimal digits with a comma between groups of three: 1234567 → "1,234,567".
std::string thousands(size_t n);

}  // namespace tavix_render::html
