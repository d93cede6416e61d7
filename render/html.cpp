#include "render/html.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>
#include <variant>

#include "core/deadline_thread.hpp"
#include "formats/text_codec.hpp"
#include "render/numfmt.hpp"

namespace tavix_render::html {

const std::string_view kStyle = R"css(body{margin:0;background:#e6e6e6;font-family:'Segoe UI',Helvetica,Arial,sans-serif;font-size:11pt;color:#111}.notes{background:#fff6d6;border-bottom:1px solid #e0d090;padding:6px 12px;font-size:10pt}.page{position:relative;isolation:isolate;background:#fff;max-width:816px;margin:16px auto;padding:48px 64px;box-shadow:0 1px 4px rgba(0,0,0,.3);box-sizing:border-box;overflow-wrap:anywhere}p{margin:0 0 8px}h1,h2,h3,h4,h5,h6{margin:12px 0 8px}table.t{border-collapse:collapse;margin:8px 0}table.t td{border:1px solid #bbb;padding:3px 6px;vertical-align:top}table.t.nb td{border:0;padding:0 6px}hr.pb{border:0;border-top:1px dashed #aaa;margin:24px 0}mark{background:#ffe066;color:inherit}.slide{position:relative;margin:16px auto;overflow:hidden;box-shadow:0 1px 4px rgba(0,0,0,.3);background:#fff}.shape{position:absolute;box-sizing:border-box;overflow:hidden}.shape p{margin:0}.shape img{max-width:100%;max-height:100%}.sheet{margin:0;background:#fff}.sheet h2{font-size:11pt;margin:0;padding:6px 8px;background:#f3f3f3;border-bottom:1px solid #ccc}table.s{border-collapse:collapse;font-size:10pt}table.s th{position:sticky;top:0;background:#f3f3f3;border:1px solid #ccc;font-weight:normal;color:#555;padding:2px 6px}table.s td{border:1px solid #e0e0e0;padding:2px 6px;white-space:pre-wrap;vertical-align:top}table.s th.r{position:static}.cap{padding:6px 8px;color:#555;font-size:10pt}img{max-width:100%})css";

// Forwards five keys to the page that holds the preview; then, once the
// fonts are in, makes the text of each box marked data-fit that overflows
// smaller until it fits, down to a quarter of its size: its sizes, its
// paragraphs' spacing and the heights kept by empty paragraphs alike. An
// outline drawn in the box (positioned, and an SVG element without an offset
// height) takes no room from the text; the text inside such a box stands in
// one wrapper, whose paragraphs are counted. Empty paragraphs at the end
// show nothing and do not count as overflow. Every box searches its scale
// at the same step, so the page is laid out once a step however many boxes
// it holds; only the first 64 that overflow are fitted, which bounds the
// work on a page of thousands. Last, a slide box whose text runs past the
// slide's right edge breaks its long words inside the box, as LibreOffice
// does; a word that only passes its own box stays whole. All boxes are
// measured before any is changed, so the page is laid out once more.
const std::string_view kScript =
    R"js(addEventListener('keydown',e=>{if(e.ctrlKey||e.metaKey||e.altKey)return;if(['Escape','PageUp','PageDown','Home','End'].includes(e.key))parent.postMessage({tavixKey:e.key},'*')});)js"
    R"js(addEventListener('DOMContentLoaded',()=>document.fonts.ready.then(()=>{)js"
    R"js(const px=v=>parseFloat(v)||0,over=b=>{const s=getComputedStyle(b);let h=0,u=0;)js"
    R"js(let c=[...b.children].filter(e=>getComputedStyle(e).position!=='absolute');)js"
    R"js(if(c.length===1&&c[0].tagName==='DIV')c=[...c[0].children];)js"
    R"js(for(const e of c){const t=getComputedStyle(e);h+=(e.offsetHeight||0)+px(t.marginTop)+px(t.marginBottom);if(e.textContent.trim())u=h})js"
    R"js(return u>b.clientHeight-px(s.paddingTop)-px(s.paddingBottom)+1},)js"
    R"js(set=(f,k)=>{for(const[e,p,v]of f.l)e.style[p]=v*k+'px'},)js"
    R"js(fits=[...document.querySelectorAll('[data-fit]')].filter(over).slice(0,64).map(b=>{const l=[[b,'fontSize',px(getComputedStyle(b).fontSize)]];)js"
    R"js(for(const e of b.querySelectorAll('*')){const s=getComputedStyle(e);)js"
    R"js(for(const p of['fontSize','marginTop','marginBottom','minHeight'])if(e.style[p])l.push([e,p,px(s[p])])})js"
    R"js(return{l,lo:.25,hi:1}});)js"
    R"js(for(let i=0;i<7&&fits.length;i++){for(const f of fits)set(f,(f.lo+f.hi)/2);)js"
    R"js(for(const f of fits){const k=(f.lo+f.hi)/2;if(over(f.l[0][0]))f.hi=k;else f.lo=k}})js"
    R"js(for(const f of fits)set(f,f.lo);)js"
    R"js([...document.querySelectorAll('.slide>.shape')].filter(b=>{if(b.scrollWidth<=b.clientWidth+1)return!1;)js"
    R"js(const r=b.getBoundingClientRect(),s=b.parentNode.getBoundingClientRect();return r.left+b.scrollWidth>s.right+1}))js"
    R"js(.forEach(b=>b.style.overflowWrap='break-word')})))js";

namespace {

constexpr size_t kMaxDepth = 48;   // nesting of cells and frames written
constexpr size_t kShareMin = 20'000;  // a data URI this long, quotes included, is written once
constexpr char kUriMark = '\x01';  // stands for a large " src=..." until the page is finished

void append_cp(std::string& out, char32_t c) { tavix_formats::append_utf8(out, c); }

// The entity of one of the five characters HTML escapes, else nullptr.
const char* entity_of(char32_t c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
  }
}

bool has_tab(const Run& r) { return r.text.find('\t') != std::string::npos; }

void close_lists(Writer& w, std::vector<uint8_t>& lists) {
  while (!lists.empty()) {
    w.out += lists.back() == 0 ? "</ul>" : "</ol>";
    lists.pop_back();
  }
}

// Only the text from the first hit on is rebuilt, so filling each page as it
// is written stays linear in the page text.
void replace_all(std::string& s, std::string_view what, std::string_view with, size_t from = 0) {
  const size_t first = s.find(what, from);
  if (first == std::string::npos) return;
  std::string tail;
  tail.reserve(s.size() - first);
  size_t at = first;
  for (size_t hit = first; hit != std::string::npos; hit = s.find(what, at)) {
    tail.append(s, at, hit - at);
    tail += with;
    at = hit + what.size();
  }
  tail.append(s, at, std::string::npos);
  s.resize(first);
  s += tail;
}

// The page number and count in place of their marks, from `from` on.
void fill_marks(std::string& s, size_t from, std::string_view page, std::string_view count) {
  replace_all(s, "\xEE\x80\x80", page, from);
  replace_all(s, "\xEE\x80\x81", count, from);
}

float left_margin(const Writer& w) { return w.page ? w.page->margin_left : 0.0f; }

}  // namespace

bool Writer::full(size_t more) {
  // A page whose wait has ended is not wanted any more: it ends as if full.
  if (!cut && (out.size() + uri_bytes + more > kMaxPage || tavix_core::stop_requested())) cut = true;
  return cut;
}

namespace {

// Text that keeps its white space in a box whose text is not wrapped keeps
// it on one line too.
std::string unwrapped(const Writer& w, std::string css) {
  if (w.nowrap) replace_all(css, "white-space:pre-wrap;", "white-space:pre;");
  return css;
}

void write_table(Writer& w, const Table& t) {
  // Cells wrap at their own widths, also in a box whose text does not.
  const bool nowrap = std::exchange(w.nowrap, false);
  const std::string normal = nowrap ? "white-space:normal;" : "";
  w.out += t.borders ? "<table class=\"t\"" : "<table class=\"t nb\"";
  if (!t.widths.empty()) {
    float sum = 0;
    for (float x : t.widths) sum += x;
    w.out += " style=\"" + normal + "table-layout:fixed;width:" + num(sum) + "pt\"><colgroup>";
    for (float x : t.widths) w.out += "<col style=\"width:" + num(x) + "pt\">";
    w.out += "</colgroup>";
  } else {
    w.out += nowrap ? " style=\"" + normal + "\">" : ">";
  }
  for (const auto& row : t.rows) {
    if (w.full()) break;
    w.out += "<tr>";
    for (const Cell& c : row) {
      w.out += "<td";
      if (c.colspan >= 2) w.out += " colspan=\"" + std::to_string(std::min<uint32_t>(c.colspan, 1000)) + "\"";
      if (c.rowspan >= 2) w.out += " rowspan=\"" + std::to_string(std::min<uint32_t>(c.rowspan, 1000)) + "\"";
      if (t.cell_padding || c.shading) {
        w.out += " style=\"";
        if (t.cell_padding) {
          // Word draws a cell's border over its margin; the page's grid
          // line (1 px, half of it in each cell) takes room of its own.
          const float line = t.borders ? 0.375f : 0.0f;
          w.out += "padding-left:" + num(std::max((*t.cell_padding)[0] - line, 0.0f)) +
                   "pt;padding-right:" + num(std::max((*t.cell_padding)[1] - line, 0.0f)) + "pt;";
        }
        if (c.shading) w.out += "background:" + hex(*c.shading);
        w.out += "\"";
      }
      w.out += ">";
      write_split(w, c.blocks);
      w.out += "</td>";
    }
    w.out += "</tr>";
  }
  w.out += "</table>";
  w.nowrap = nowrap;
}

// The box of a frame: its size, fill and outline.
std::string frame_box(const Frame& f) {
  // A box as wide as its unbroken lines stops where the room beside its
  // margins or after its offset ends, as it would if its lines could break.
  std::string s = f.nowrap ? "box-sizing:border-box;max-width:-webkit-fill-available;"
                           : "box-sizing:border-box;max-width:100%;";
  if (f.width > 0) s += "width:" + num(f.width) + "pt;";
  if (f.min_height > 0) s += "min-height:" + num(f.min_height) + "pt;";
  if (f.background) s += "background:" + hex(*f.background) + ";";
  if (f.border) s += "border:" + num(f.border->width) + "pt solid " + hex(f.border->color) + ";";
  return s;
}

// A frame's content and the end of its box, opened by the caller.
void frame_content(Writer& w, const Frame& f) {
  bool only_picture = f.blocks.size() == 1 && std::holds_alternative<Image>(f.blocks[0].v);
  // Text that is not wrapped is not broken into lines, so the browser never
  // looks for a place to break a long word (anywhere, on this page).
  const char* wrap = f.nowrap ? ";white-space:nowrap" : w.nowrap ? ";white-space:normal" : "";
  if (!only_picture) {
    std::string padding = "3.6pt 7.2pt";
    if (const auto& i = f.insets)
      padding = num((*i)[1]) + "pt " + num((*i)[2]) + "pt " + num((*i)[3]) + "pt " + num((*i)[0]) + "pt";
    w.out += "<div style=\"padding:" + padding + ";overflow:hidden" + wrap + "\">";
  }
  const bool outer = std::exchange(w.nowrap, f.nowrap);
  write_split(w, f.blocks);
  w.nowrap = outer;
  if (!only_picture) w.out += "</div>";
}

const pos::Anchored* wrapped(const Block& b) {
  const auto* f = std::get_if<Frame>(&b.v);
  const auto* a = f ? std::get_if<pos::Anchored>(&f->pos) : nullptr;
  return a && a->wrap != pos::Wrap::None ? a : nullptr;
}

// Where a wrapped frame stands from the left edge and the top of the text
// at its anchor. A frame measured from the page is placed from the top only
// at the top of a page body, where the text starts at the top margin.
float text_x(const Writer& w, const pos::Anchored& a) {
  const float x = a.x_from_page ? a.x - left_margin(w) : a.x;
  return std::max(x, -left_margin(w));
}

float text_y(const Writer& w, const pos::Anchored& a) {
  if (!a.y_from_page) return std::max(a.y, 0.0f);
  if (!w.page_top || w.depth > 0) return 0;
  return std::max(a.y - (w.page ? w.page->margin_top : 0.0f), 0.0f);
}

// A frame the text flows beside: a float at the side nearer its middle,
// as far from the edge as it stands.
void write_beside(Writer& w, const Frame& f, const pos::Anchored& a) {
  const Page* p = w.page;
  const float tw = p ? std::max(p->width - p->margin_left - p->margin_right, 1.0f) : 0;
  const float x = text_x(w, a), top = text_y(w, a) + f.margins[1];
  const float width = std::max(f.width, 0.0f);
  const bool right = p && x + width / 2 >= tw / 2;
  std::string margin;
  if (right)
    margin = num(top) + "pt " + num(std::max(tw - x - width, 0.0f)) + "pt " + num(f.margins[3]) + "pt " +
             num(std::max(f.margins[0], 6.0f)) + "pt";
  else
    margin = num(top) + "pt " + num(std::max(f.margins[2], 6.0f)) + "pt " + num(f.margins[3]) + "pt " +
             num(std::max(x, 0.0f)) + "pt";
  w.out += std::string("<div style=\"float:") + (right ? "right" : "left") + ";" + frame_box(f) + "margin:" +
           margin + "\">";
  frame_content(w, f);
  w.out += "</div>";
}

// Frames the text goes above and below, side by side at their places: a
// row as tall as the lowest of them, the text after it.
void write_row(Writer& w, std::span<const Block> frames) {
  w.out += "<div style=\"display:flex;align-items:flex-start\">";
  float end = 0;  // where the previous frame ends, from the left of the text
  for (const Block& b : frames) {
    const Frame& f = std::get<Frame>(b.v);
    const auto& a = std::get<pos::Anchored>(f.pos);
    const float x = text_x(w, a);
    w.out += "<div style=\"flex:none;" + frame_box(f) + "margin:" + num(text_y(w, a) + f.margins[1]) + "pt 0 " +
             num(f.margins[3]) + "pt " + num(x - end) + "pt\">";
    frame_content(w, f);
    w.out += "</div>";
    end = x + std::max(f.width, 0.0f);
  }
  w.out += "</div>";
}

void write_frame(Writer& w, const Frame& f) {
  std::string s = frame_box(f);
  bool nested_anchor = false;
  if (std::holds_alternative<pos::Inline>(f.pos)) {
    std::string margin;
    if (f.margins != std::array<float, 4>{})
      margin = "margin:" + num(f.margins[1]) + "pt " + num(f.margins[2]) + "pt " + num(f.margins[3]) + "pt " +
               num(f.margins[0]) + "pt;";
    w.out += "<div style=\"display:inline-block;vertical-align:top;" + margin + s + "\">";
  } else if (const auto* a = std::get_if<pos::Aligned>(&f.pos)) {
    const char* al = a->align == Align::Center  ? "text-align:center;"
                     : a->align == Align::Right ? "text-align:right;"
                     : a->align == Align::Justify ? "text-align:justify;"
                                                  : "";
    w.out += std::string("<div style=\"") + al + "\">";
  } else if (std::holds_alternative<pos::FloatLeft>(f.pos) || std::holds_alternative<pos::FloatRight>(f.pos)) {
    const char* side = std::holds_alternative<pos::FloatLeft>(f.pos) ? "left" : "right";
    w.out += std::string("<div style=\"float:") + side + ";" + s + "margin:" + num(f.margins[1]) + "pt " +
             num(std::max(f.margins[2], 6.0f)) + "pt " + num(f.margins[3]) + "pt " + num(f.margins[0]) + "pt\">";
  } else {
    const auto& a = std::get<pos::Anchored>(f.pos);
    std::string z = a.behind ? "z-index:-1;" : "z-index:2;";
    if (a.y_from_page) {
      float x = a.x_from_page ? a.x : left_margin(w) + a.x;
      w.out += "<div style=\"position:absolute;left:" + num(x) + "pt;top:" + num(a.y) + "pt;" + z + s + "\">";
    } else {
      float x = a.x_from_page ? a.x - left_margin(w) : a.x;
      w.out += "<div style=\"position:relative;height:0;" + z + "\"><div style=\"position:absolute;left:" + num(x) +
               "pt;top:" + num(a.y) + "pt;" + s + "\">";
      nested_anchor = true;
    }
  }
  frame_content(w, f);
  w.out += nested_anchor ? "</div></div>" : "</div>";
}

// How far a frame anchored in the text, over or under it, reaches below its
// place.
std::optional<float> anchored_reach(const Block& b) {
  const auto* f = std::get_if<Frame>(&b.v);
  if (!f) return std::nullopt;
  const auto* a = std::get_if<pos::Anchored>(&f->pos);
  if (!a || a->y_from_page || a->wrap != pos::Wrap::None) return std::nullopt;
  float reach = std::max(a->y + f->min_height, 0.0f);
  if (!(reach > 0)) return std::nullopt;
  return reach;
}

const char* font_fallback(const std::string& safe, const std::optional<float>& size) {
  std::string low;
  for (char c : safe) low += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  auto any = [&](std::initializer_list<const char*> words) {
    for (const char* wd : words)
      if (low.find(wd) != std::string::npos) return true;
    return false;
  };
  if (any({"script", "hand", "brush", "corsiva", "chancery", "calligraph", "mistral", "vivaldi", "kunstler"})) {
    if (size && *size >= 18)
      return ",'Monotype Corsiva','Apple Chancery','Gabriola','Mistral','Segoe Script','Snell Roundhand',cursive";
    return ",'Monotype Corsiva','Apple Chancery','Palatino Linotype',Georgia,serif;font-style:italic";
  }
  if (safe == "monospace") return "";
  // "code" only as a word of its own: "Fira Code" is a code face, "Arial Unicode MS" is not.
  auto word_code = [&] {
    for (size_t at = low.find("code"); at != std::string::npos; at = low.find("code", at + 1)) {
      bool starts = at == 0 || low[at - 1] == ' ' || low[at - 1] == '-';
      size_t end = at + 4;
      bool ends = end == low.size() || low[end] == ' ' || low[end] == '-';
      if (starts && ends) return true;
    }
    return false;
  };
  if (any({"mono", "courier", "consolas", "menlo", "monaco", "typewriter"}) || word_code()) return ",monospace";
  if (any({"sans", "gothic", "arial", "helvetica", "verdana", "tahoma", "calibri", "aptos", "segoe"}))
    return ",Arial,sans-serif";
  if (any({"times", "georgia", "garamond", "palatino", "cambria", "bookman", "century", "serif", "roman", "minion",
           "constantia", "baskerville", "didot", "caslon", "book antiqua"}))
    return ",serif";
  return ",Arial,sans-serif";
}

// The "font-family:…" declaration of a run's style, without its ";".
std::string family_of(const std::string& style) {
  size_t at = style.find("font-family:");
  if (at == std::string::npos) return {};
  size_t end = style.find(';', at);
  return style.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

const char* mime_of(const Image& img) { return img.mime ? img.mime : "application/octet-stream"; }

std::string uri_of(const Image& img) { return std::string("data:") + mime_of(img) + ";base64," + base64(img.data); }

// The number of a picture's URI, kept once for the page, for a use written
// `way` (each way pays for the copy it writes); nothing when it does not fit.
std::optional<size_t> keep(Writer& w, const Image& img, uint8_t way) {
  const std::string_view mime = mime_of(img);
  auto& known = w.picture_ids[img.data.data()];
  auto hit = std::find_if(known.begin(), known.end(), [&](const auto& k) { return k.first == mime; });
  size_t id;
  if (hit != known.end()) {
    id = hit->second;
  } else {
    std::string uri = uri_of(img);
    auto& same_hash = w.uri_ids[std::hash<std::string>{}(uri)];
    auto same = std::find_if(same_hash.begin(), same_hash.end(), [&](size_t i) { return w.uris[i] == uri; });
    if (same == same_hash.end()) {
      if (w.full(uri.size())) return std::nullopt;
      id = w.uris.size();
      w.uri_bytes += uri.size();
      w.uri_ways.push_back(way);
      w.uris.push_back(std::move(uri));
      same_hash.push_back(id);
      known.emplace_back(mime_of(img), id);
      return id;
    }
    id = *same;
    known.emplace_back(mime_of(img), id);
  }
  if (!(w.uri_ways[id] & way)) {
    if (w.full(w.uris[id].size())) return std::nullopt;
    w.uri_bytes += w.uris[id].size();
    w.uri_ways[id] |= way;
  } else if (w.full()) {
    return std::nullopt;
  }
  return id;
}

void finish_uris(Writer& w) {
  if (w.uris.empty()) return;
  // Count uses in page order; shared ones are numbered by first use.
  std::vector<size_t> uses(w.uris.size(), 0);
  std::vector<size_t> order;
  const std::string& s = w.out;
  for (size_t at = 0; (at = s.find(kUriMark, at)) != std::string::npos;) {
    size_t end = s.find(kUriMark, at + 1);
    size_t id = std::stoul(s.substr(at + 1, end - at - 1));
    if (uses[id]++ == 0) order.push_back(id);
    at = end + 1;
  }
  std::vector<long> shared(w.uris.size(), -1);
  long next = 0;
  for (size_t id : order)
    if (uses[id] > 1) shared[id] = next++;
  std::string style;
  if (next > 0 || !w.fills.empty()) {
    style = "<style>";
    for (size_t id : order) {
      if (shared[id] < 0) continue;
      std::string text = "'" + w.uris[id] + "'";
      style += ".shared-" + std::to_string(shared[id]) + "{content:url(" + text + ")}";
    }
    for (size_t k = 0; k < w.fills.size(); ++k)
      style += ".fill-" + std::to_string(k) + "{background-image:url('" + w.uris[w.fills[k]] + "')}";
    style += "</style>";
  }
  std::string out;
  out.reserve(s.size() + style.size());
  size_t head = s.find("</head>");
  size_t at = 0;
  for (size_t hit; (hit = s.find(kUriMark, at)) != std::string::npos;) {
    size_t end = s.find(kUriMark, hit + 1);
    if (head != std::string::npos && head >= at && head < hit) {
      out.append(s, at, head - at);
      out += style;
      at = head;
      head = std::string::npos;
    }
    out.append(s, at, hit - at);
    size_t id = std::stoul(s.substr(hit + 1, end - hit - 1));
    if (shared[id] >= 0) out += " class=\"shared-" + std::to_string(shared[id]) + "\"";
    else out += " src=\"" + w.uris[id] + "\"";
    at = end + 1;
  }
  if (head != std::string::npos && head >= at) {
    out.append(s, at, head - at);
    out += style;
    at = head;
    head = std::string::npos;
  }
  out.append(s, at, std::string::npos);
  if (head != std::string::npos || (s.find("</head>") == std::string::npos && !style.empty())) out += style;
  w.out = std::move(out);
}

void write_flow(Writer& w, const Document& doc, const Flow& flow) {
  const auto pages = pages_in_sections(flow);
  const size_t count = pages.size();
  const std::string count_text = std::to_string(count);
  const Decor& d = doc.decor;
  struct Cached {
    std::string header, footer;
  };
  std::unordered_map<uint64_t, Cached> cache;
  uint32_t number = 0;
  w.page = doc.page ? &*doc.page : nullptr;
  for (size_t n = 1; n <= count && !w.full() && !tavix_core::stop_requested(); ++n) {
    const FlowPage& pg = pages[n - 1];
    const std::vector<Block>* header;
    const std::vector<Block>* footer;
    float header_space, footer_space;
    uint8_t style = 0;
    bool first = false;
    if (pg.section < d.sections.size()) {
      const SectionDecor& sec = d.sections[pg.section];
      number = pg.starts_section && sec.first_page_number ? *sec.first_page_number : number + 1;
      first = pg.starts_section && sec.title_page;
      header = first ? &sec.first_header : &sec.header;
      footer = first ? &sec.first_footer : &sec.footer;
      header_space = sec.header_space;
      footer_space = sec.footer_space;
      style = sec.number_style;
    } else {
      number = number + 1;
      header = &d.header;
      footer = &d.footer;
      header_space = d.header_space;
      footer_space = d.footer_space;
    }
    const std::string page_text = numfmt::page_number(number, style);
    auto fill = [&](std::string html) {
      fill_marks(html, 0, page_text, count_text);
      return html;
    };
    // Page fields stand in the body too: in paragraphs, cells, boxes and notes.
    auto write_body = [&] {
      const size_t from = w.out.size();
      w.page_top = true;
      write_page(w, pg.blocks);
      w.page_top = false;
      fill_marks(w.out, from, page_text, count_text);
    };
    if (const Page* p = w.page) {
      uint64_t key = (static_cast<uint64_t>(pg.section) << 1) | (first ? 1 : 0);
      auto it = cache.find(key);
      if (it == cache.end()) {
        Cached c;
        std::swap(w.out, c.header);
        write_split(w, *header);
        std::swap(w.out, c.header);
        std::swap(w.out, c.footer);
        write_split(w, *footer);
        std::swap(w.out, c.footer);
        it = cache.emplace(key, std::move(c)).first;
      }
      // Every page repeats its header and footer: stop before one that does not fit.
      if (w.full(it->second.header.size() + it->second.footer.size())) break;
      const float L = p->margin_left, R = p->margin_right, T = p->margin_top, B = p->margin_bottom;
      const float PT = header->empty() ? T : std::min(header_space, T);
      const float PB = footer->empty() ? B : std::min(footer_space, B);
      w.out += "<div class=\"page\" id=\"p" + std::to_string(n) + "\" style=\"width:" + num(p->width) +
               "pt;min-height:" + num(p->height) + "pt;max-width:calc(100% - 32px);padding:" + num(PT) + "pt " +
               num(R) + "pt " + num(PB) + "pt " + num(L) + "pt;display:flex;flex-direction:column\">";
      if (d.border_kind != 2) {
        float inset = d.border_kind == 0 ? d.border_space : std::max(std::min({L, R, T, B}) - d.border_space, 0.0f);
        w.out += "<div style=\"position:absolute;inset:" + num(inset) + "pt;border:" + num(d.border_width) +
                 "pt solid " + hex(d.border_color) + ";pointer-events:none\"></div>";
      }
      if (!header->empty())
        w.out += "<div class=\"hdr\" style=\"min-height:" + num(std::max(T - PT, 0.0f)) + "pt\">" +
                 fill(it->second.header) + "</div>";
      w.out += "<div style=\"flex:1 0 auto\">";
      write_body();
      w.out += "<div style=\"clear:both\"></div></div>";
      if (!footer->empty())
        w.out += "<div class=\"ftr\" style=\"min-height:" + num(std::max(B - PB, 0.0f)) +
                 "pt;display:flex;flex-direction:column;justify-content:flex-end\">" + fill(it->second.footer) +
                 "</div>";
    } else {
      w.out += "<div class=\"page\" id=\"p" + std::to_string(n) + "\">";
      w.out += "<div style=\"flex:1 0 auto\">";
      write_body();
      w.out += "<div style=\"clear:both\"></div></div>";
    }
    w.out += "</div>";
  }
}

}  // namespace

std::string base64(std::span<const uint8_t> data) {
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  size_t done = 0;
  // EVP_EncodeBlock takes an int length: encode in pieces of whole triples.
  constexpr size_t kPiece = 3 * (1 << 20);
  for (size_t at = 0; at < data.size(); at += kPiece) {
    size_t n = std::min(kPiece, data.size() - at);
    done += static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + done),
                                                data.data() + at, static_cast<int>(n)));
  }
  out.resize(done);
  return out;
}

std::string script_csp_source() {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(kScript.data()), kScript.size(), digest);
  return "'sha256-" + base64({digest, sizeof digest}) + "'";
}

void esc_into(std::string& out, std::string_view s) {
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (const char* e = entity_of(c)) out += e;
    else if (c >= 0x20 || c == '\t' || c == '\n') out += ch;
  }
}

std::string esc(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  esc_into(out, s);
  return out;
}

std::string num(float v) {
  if (!std::isfinite(v)) return "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 2);
  std::string s(buf, res.ptr);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string hex(const Rgb& c) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s = "#";
  for (uint8_t v : {c.r, c.g, c.b}) {
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

char32_t lower(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // The one character whose full lower case is two characters keeps its form.
  if (c == 0x130) return c;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<uint8_t>(s[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (c >= 0x80 && c < 0xC0) len = 1;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    out += cp;
    i += len;
  }
  return out;
}

Terms terms_of(const std::vector<std::string>& terms) {
  Terms out;
  out.reserve(terms.size());
  for (const auto& t : terms) {
    std::u32string u = to_u32(t);
    for (char32_t& c : u) c = lower(c);
    out.push_back(std::move(u));
  }
  return out;
}

std::vector<uint8_t> hit_flags(std::u32string_view text, const Terms& terms) {
  std::vector<uint8_t> flags(text.size(), 0);
  if (terms.empty()) return flags;
  std::u32string low(text);
  for (char32_t& c : low) c = lower(c);
  for (const auto& t : terms) {
    if (t.empty() || t.size() > low.size()) continue;
    for (size_t i = low.find(t); i != std::u32string::npos; i = low.find(t, i + 1))
      std::fill(flags.begin() + static_cast<ptrdiff_t>(i), flags.begin() + static_cast<ptrdiff_t>(i + t.size()), 1);
  }
  return flags;
}

void write_marked(std::string& out, std::u32string_view text, std::span<const uint8_t> flags) {
  size_t i = 0;
  while (i < text.size()) {
    bool on = i < flags.size() && flags[i];
    if (on) out += "<mark>";
    // Escaped as esc does, each line feed a line break, straight into the page.
    for (; i < text.size() && (i < flags.size() && flags[i]) == on; ++i) {
      const char32_t c = text[i];
      if (c == '\n') out += "<br>";
      else if (const char* e = entity_of(c)) out += e;
      else if (c >= 0x80) append_cp(out, c);
      else if (c >= 0x20 || c == '\t') out += static_cast<char>(c);
    }
    if (on) out += "</mark>";
  }
}

std::string safe_font(std::string_view name) {
  std::string out;
  for (char c : name)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == ' ')
      out += c;
  return out;
}

std::string run_style(const Run& r) {
  std::string s;
  if (r.bold) s += "font-weight:bold;";
  if (r.italic) s += "font-style:italic;";
  if (r.underline && r.strike) s += "text-decoration:underline line-through;";
  else if (r.underline) s += "text-decoration:underline;";
  else if (r.strike) s += "text-decoration:line-through;";
  if (r.color) s += "color:" + hex(*r.color) + ";";
  if (r.background) s += "background-color:" + hex(*r.background) + ";";
  if (r.baseline == 1) s += "vertical-align:super;line-height:0;";
  else if (r.baseline == 2) s += "vertical-align:sub;line-height:0;";
  if (r.size) s += "font-size:" + num(r.baseline == 1 || r.baseline == 2 ? *r.size * 0.65f : *r.size) + "pt;";
  if (r.font) {
    std::string safe = safe_font(*r.font);
    if (!safe.empty()) s += "font-family:'" + safe + "'" + font_fallback(safe, r.size) + ";";
    if (safe == "monospace") s += "white-space:pre-wrap;";
  }
  return s;
}

std::string para_css(const Para& p) {
  std::string s;
  if (p.heading && std::any_of(p.runs.begin(), p.runs.end(), [](const Run& r) { return r.size.has_value(); }))
    s += "font-weight:normal;font-size:inherit;";
  if (p.align == Align::Center) s += "text-align:center;";
  else if (p.align == Align::Right) s += "text-align:right;";
  else if (p.align == Align::Justify) s += "text-align:justify;";
  if (!p.right_tab && std::any_of(p.runs.begin(), p.runs.end(), has_tab)) s += "white-space:pre-wrap;";
  if (p.shading) s += "background:" + hex(*p.shading) + ";";
  if (p.border_top)
    s += "border-top:" + num(p.border_top->width) + "pt solid " + hex(p.border_top->color) +
         ";padding-top:" + num(p.border_top->padding) + "pt;";
  if (p.line_height) s += "line-height:" + num(*p.line_height) + ";";
  if (p.mark_size && p.runs.empty()) s += "min-height:" + num(*p.mark_size * 1.22f) + "pt;";
  const std::pair<const char*, const std::optional<float>*> lengths[] = {
      {"margin-left", &p.margin_left},   {"margin-right", &p.margin_right}, {"text-indent", &p.indent},
      {"margin-top", &p.space_before},   {"margin-bottom", &p.space_after}};
  for (auto [name, v] : lengths)
    if (*v) s += std::string(name) + ":" + num(**v) + "pt;";
  return s;
}

// Spaces the page would collapse become no-break spaces: all but the last
// of a row, so a line can still break after it, and every one a line starts
// with. Those a line ends with go as they are: they take no room, as in
// Word.
void keep_rows_of_spaces(std::u32string& text) {
  for (size_t i = 0; i < text.size();) {
    if (text[i] != U' ') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && text[j] == U' ') ++j;
    const bool starts = i == 0 || text[i - 1] == U'\n';
    const bool ends = j == text.size() || text[j] == U'\n';
    if (!ends)
      for (size_t k = i, last = starts ? j : j - 1; k < last; ++k) text[k] = 0xA0;
    i = j;
  }
}

void write_runs(Writer& w, std::span<const Run> runs, bool keep_spaces) {
  std::u32string all;
  std::vector<size_t> ends;
  for (const Run& r : runs) {
    all += to_u32(r.text);
    ends.push_back(all.size());
  }
  auto flags = hit_flags(all, w.terms);
  if (keep_spaces) keep_rows_of_spaces(all);
  size_t begin = 0;
  for (size_t i = 0; i < runs.size() && !w.full(); ++i) {
    std::string css = unwrapped(w, run_style(runs[i]));
    if (!css.empty()) w.out += "<span style=\"" + css + "\">";
    write_marked(w.out, std::u32string_view(all).substr(begin, ends[i] - begin),
                 std::span<const uint8_t>(flags).subspan(begin, ends[i] - begin));
    if (!css.empty()) w.out += "</span>";
    begin = ends[i];
  }
}

bool write_src(Writer& w, const Image& img) {
  const size_t bytes = 4 * ((img.data.size() + 2) / 3);
  const size_t length = std::string_view("data:;base64,").size() + std::string_view(mime_of(img)).size() + bytes;
  if (!w.keep_all && length + 2 < kShareMin) {
    if (w.full(length)) return false;
    w.out += " src=\"" + uri_of(img) + "\"";
    return true;
  }
  // Kept once, however many pages or shapes show it; placed when the page is done.
  const auto id = keep(w, img, 1);
  if (!id) return false;
  w.out += kUriMark + std::to_string(*id) + kUriMark;
  return true;
}

std::optional<std::string> fill_class(Writer& w, const Image& img) {
  const auto id = keep(w, img, 2);
  if (!id) return std::nullopt;
  auto [it, fresh] = w.fill_ids.try_emplace(*id, w.fills.size());
  if (fresh) w.fills.push_back(*id);
  return "fill-" + std::to_string(it->second);
}

void write_image(Writer& w, const Image& img) {
  const size_t at = w.out.size();
  w.out += "<img";
  if (!write_src(w, img)) {
    w.out.resize(at);
    return;
  }
  w.out += " alt=\"" + esc(img.alt) + "\" style=\"";
  if (img.width) w.out += "width:" + num(*img.width) + "pt;";
  if (img.height) w.out += "height:" + num(*img.height) + "pt;";
  w.out += "\">";
}

// A line cut by position tabs: the text after each tab goes to the zone of
// its alignment, the middle zone centred on the line, the right one at its
// end; a tab to the left keeps its text in the left zone, after a gap.
void write_pos_tabs(Writer& w, const Para& p) {
  constexpr const char* kLeader =
      "<span style=\"flex:1;border-bottom:2px dotted currentColor;margin-bottom:0.2em;"
      "align-self:flex-end;height:0.8em;opacity:0.7\"></span>";
  std::array<std::vector<Run>, 3> zones;
  std::array<bool, 3> leader{};
  bool from_margin = false;
  size_t zone = 0, at = 0;
  auto take = [&](size_t end) {
    for (end = std::min(end, p.runs.size()); at < end; ++at) zones[zone].push_back(p.runs[at]);
  };
  for (const PosTab& t : p.pos_tabs) {
    take(t.run);
    zone = t.align == Align::Center ? 1 : t.align == Align::Right ? 2 : 0;
    if (zone == 0 && !zones[0].empty()) {
      Run gap = zones[0].back();
      gap.text = "\xC2\xA0\xC2\xA0";
      zones[0].push_back(std::move(gap));
    }
    leader[zone] = leader[zone] || t.leader;
    from_margin = from_margin || t.from_margin;
  }
  take(p.runs.size());
  const bool middle = !zones[1].empty() || leader[1];
  std::string line = "display:flex;align-items:baseline;text-indent:0;";
  std::string first;  // where the first line starts in the left zone
  if (from_margin) {
    if (p.margin_left) line += "margin-left:" + num(-*p.margin_left) + "pt;", first += "padding-left:" + num(*p.margin_left) + "pt;";
    if (p.margin_right) line += "margin-right:" + num(-*p.margin_right) + "pt;";
  }
  if (p.indent) first += "text-indent:" + num(*p.indent) + "pt;";
  w.out += "<span style=\"" + line + "\">";
  const char* grow[3] = {middle ? "flex:1 1 0;" : "flex:1 1 auto;", "flex:0 1 auto;text-align:center;",
                         middle ? "flex:1 1 0;text-align:right;" : "flex:0 1 auto;text-align:right;"};
  for (size_t z = 0; z < 3; ++z) {
    if (z == 1 && !middle) continue;
    if (leader[z]) w.out += kLeader;
    w.out += std::string("<span style=\"") + grow[z] + (z == 0 ? first : "") + "\">";
    write_runs(w, zones[z], p.keep_spaces);
    w.out += "</span>";
  }
  w.out += "</span>";
}

void write_para(Writer& w, const Para& p, std::vector<uint8_t>& lists) {
  if (p.list == ListKind::Bulleted || p.list == ListKind::Numbered) {
    const uint8_t kind = p.list == ListKind::Bulleted ? 0 : 1;
    const size_t depth = std::min<size_t>(p.level, 8) + 1;
    while (lists.size() > depth) {
      w.out += lists.back() == 0 ? "</ul>" : "</ol>";
      lists.pop_back();
    }
    if (lists.size() == depth && (lists.back() == 0) != (kind == 0)) {
      w.out += lists.back() == 0 ? "</ul>" : "</ol>";
      lists.pop_back();
    }
    while (lists.size() < depth) {
      w.out += kind == 0 ? "<ul>" : "<ol>";
      lists.push_back(kind);
    }
    // A label the reader counted, or none; else the list counts its items.
    std::string value, marker;
    if (p.unlabelled) {
      marker = "list-style-type:none;";
    } else if (kind == 1) {
      static constexpr const char* kTypes[] = {"upper-roman", "lower-roman", "upper-alpha", "lower-alpha"};
      if (p.number_style >= 1 && p.number_style <= 4)
        marker = std::string("list-style-type:") + kTypes[p.number_style - 1] + ";";
      if (p.number) value = " value=\"" + std::to_string(*p.number) + "\"";
    }
    w.out += "<li" + value + " style=\"" + marker + unwrapped(w, para_css(p)) + "\">";
    write_runs(w, p.runs, p.keep_spaces);
    w.out += "</li>";
    return;
  }
  close_lists(w, lists);
  std::string tag = "p";
  if (p.heading) tag = "h" + std::to_string(std::clamp<int>(*p.heading, 1, 6));
  w.out += "<" + tag + " style=\"" + unwrapped(w, para_css(p)) + "\">";
  const bool tabs = std::any_of(p.runs.begin(), p.runs.end(), has_tab);
  if (!p.pos_tabs.empty() && !p.runs.empty()) {
    write_pos_tabs(w, p);
  } else if (tabs && p.right_tab) {
    size_t last = 0;
    for (size_t i = 0; i < p.runs.size(); ++i)
      if (has_tab(p.runs[i])) last = i;
    const Run& split = p.runs[last];
    size_t at = split.text.rfind('\t');
    std::vector<Run> left(p.runs.begin(), p.runs.begin() + static_cast<ptrdiff_t>(last));
    Run head = split;
    head.text = split.text.substr(0, at);
    left.push_back(std::move(head));
    for (Run& r : left) replace_all(r.text, "\t", "\xC2\xA0\xC2\xA0");
    std::vector<Run> right;
    Run tail = split;
    tail.text = split.text.substr(at + 1);
    right.push_back(std::move(tail));
    right.insert(right.end(), p.runs.begin() + static_cast<ptrdiff_t>(last) + 1, p.runs.end());
    w.out += "<span style=\"display:flex;justify-content:space-between;gap:12pt\"><span>";
    write_runs(w, left, p.keep_spaces);
    w.out += "</span>";
    if (p.leader)
      w.out += "<span style=\"flex:1;border-bottom:2px dotted currentColor;margin-bottom:0.2em;"
               "align-self:flex-end;height:0.8em;opacity:0.7\"></span>";
    // The page lets words break anywhere, which would let the flex row
    // squeeze a page number to a digit a line: it breaks between words only,
    // and stands on the last line of the text before it, as a right tab does.
    w.out += "<span style=\"text-indent:0;overflow-wrap:break-word;align-self:flex-end\">";
    write_runs(w, right, p.keep_spaces);
    w.out += "</span></span>";
  } else if (p.runs.empty()) {
    w.out += "&nbsp;";
  } else if (std::all_of(p.runs.begin(), p.runs.end(), [](const Run& r) { return r.text.empty(); })) {
    w.out += "<span style=\"" + run_style(p.runs[0]) + "\">&nbsp;</span>";
  } else {
    if (p.bullet) {
      const Run& first = p.runs[0];
      float m = p.indent ? std::max(-*p.indent, 0.0f) : 0.0f;
      std::string color;
      if (p.bullet_color) color = "color:" + hex(*p.bullet_color) + ";";
      else if (first.color) color = "color:" + hex(*first.color) + ";";
      std::string size = first.size ? "font-size:" + num(*first.size) + "pt;" : "";
      std::string family;
      if (p.bullet_arial) {
        Run arial;
        arial.font = "Arial";
        family = family_of(run_style(arial));
      } else {
        family = family_of(run_style(first));
      }
      if (!family.empty()) family += ";";
      std::string mark;
      append_cp(mark, *p.bullet);
      w.out += "<span style=\"display:inline-block;min-width:" + num(m) + "pt;text-indent:0;" + color + size +
               family + "\">" + esc(mark) + "</span>";
    }
    write_runs(w, p.runs, p.keep_spaces);
  }
  w.out += "</" + tag + ">";
}

void write_segment(Writer& w, std::span<const Block> blocks) {
  std::vector<uint8_t> lists;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (w.full()) break;
    const Block& b = blocks[i];
    const auto* f = std::get_if<Frame>(&b.v);
    if (!f && w.depth == 0) w.page_top = false;
    if (const auto* p = std::get_if<Para>(&b.v)) {
      write_para(w, *p, lists);
      continue;
    }
    close_lists(w, lists);
    if (const auto* img = std::get_if<Image>(&b.v)) {
      write_image(w, *img);
    } else if (const auto* t = std::get_if<Table>(&b.v)) {
      write_table(w, *t);
    } else if (const auto* a = wrapped(b)) {
      // Wrapped frames side by side at one anchor: one above and below
      // which the text goes makes them a row; else each is a float.
      size_t end = i;
      bool row = false;
      for (; end < blocks.size() && wrapped(blocks[end]); ++end)
        row |= wrapped(blocks[end])->wrap == pos::Wrap::TopBottom;
      if (row) {
        write_row(w, blocks.subspan(i, end - i));
        i = end - 1;
      } else {
        write_beside(w, *f, *a);
      }
    } else if (f) {
      write_frame(w, *f);
    }
  }
  close_lists(w, lists);
}

void write_page(Writer& w, std::span<const Block> blocks) {
  size_t first = blocks.size();
  for (size_t i = 0; i < blocks.size(); ++i)
    if (anchored_reach(blocks[i])) {
      first = i;
      break;
    }
  if (first == blocks.size()) {
    write_segment(w, blocks);
    return;
  }
  write_segment(w, blocks.subspan(0, first));
  float reach = 0;
  for (size_t i = first; i < blocks.size(); ++i)
    if (auto r = anchored_reach(blocks[i])) reach = std::max(reach, *r);
  w.out += "<div style=\"min-height:" + num(reach) + "pt\">";
  write_segment(w, blocks.subspan(first));
  w.out += "</div>";
}

void write_split(Writer& w, std::span<const Block> blocks) {
  // Models are built by readers from outside files: bound the nesting.
  if (w.depth >= kMaxDepth) return;
  ++w.depth;
  size_t begin = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const auto& v = blocks[i].v;
    if (!std::holds_alternative<PageBreak>(v) && !std::holds_alternative<SectionBreak>(v)) continue;
    write_page(w, blocks.subspan(begin, i - begin));
    w.out += "<hr class=\"pb\">";
    begin = i + 1;
  }
  write_page(w, blocks.subspan(begin));
  --w.depth;
}

std::string html(const Document& doc, const View& view) {
  Writer w;
  w.out.reserve(4096);
  w.terms = terms_of(view.terms);
  w.out += "<!doctype html><html><head><meta charset=\"utf-8\"><title>";
  if (doc.title) esc_into(w.out, *doc.title);
  w.out += "</title><style>";
  w.out += kStyle;
  w.out += "</style><script>";
  w.out += kScript;
  w.out += "</script></head><body>";
  for (const auto& n : doc.notices) {
    w.out += "<div class=\"notes\">";
    esc_into(w.out, n);
    w.out += "</div>";
  }
  const size_t notes_end = w.out.size();
  bool deep = false;
  if (const auto* flow = std::get_if<Flow>(&doc.content)) {
    write_flow(w, doc, *flow);
  } else if (const auto* slides = std::get_if<std::vector<Slide>>(&doc.content)) {
    w.keep_all = true;
    if (!slides->empty()) {
      const Slide& slide = (*slides)[view.unit < slides->size() ? view.unit : 0];
      write_slide(w, slide);
      if (slide.cut) w.cut = true;
      deep = slide.deep;
    }
  } else if (const auto* sheets = std::get_if<std::vector<Sheet>>(&doc.content)) {
    if (!sheets->empty()) write_sheet(w, (*sheets)[view.unit < sheets->size() ? view.unit : 0]);
  }
  const char* cut_notice = std::holds_alternative<std::vector<Slide>>(doc.content) ? kSlideCutNotice : kCutNotice;
  std::string said;
  if (w.cut && std::find(doc.notices.begin(), doc.notices.end(), cut_notice) == doc.notices.end())
    said += std::string("<div class=\"notes\">") + cut_notice + "</div>";
  if (deep) said += std::string("<div class=\"notes\">") + kSlideDeepNotice + "</div>";
  if (!said.empty()) w.out.insert(notes_end, said);
  w.out += "</body></html>";
  finish_uris(w);
  return std::move(w.out);
}

}  // namespace tavix_render::html
