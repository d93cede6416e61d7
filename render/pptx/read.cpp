// A PowerPoint presentation as slides: the slide list, the theme, the chain
// slide → layout → master with each master and layout walked once, and each
// slide's shapes in paint order with its background.
#include <algorithm>
#include <cmath>
#include <variant>

#include "core/deadline_thread.hpp"
#include "render/container.hpp"
#include "render/emf_svg.hpp"
#include "render/pptx/reader.hpp"
#include "render/readers.hpp"

namespace tavix_render::pptx {

namespace px = xml::px;

namespace {

constexpr float kDefaultInsets[4] = {7.2f, 3.6f, 7.2f, 3.6f};

// A picture as loaded: the image, a text to show in its place, or nothing.
using Picture = std::variant<std::monostate, Image, std::string>;

// The shapes of one part together with the relationships and folder that resolve its picture ids.
// All three must come from the same part, since a relationship id means nothing outside the part
// that uses it.
struct Layer {
  const xml::Rels* rels = nullptr;
  std::string dir;
  const Parsed* parsed = nullptr;
};

// Where a shape looks for what it doesn't set itself. Either pointer may be null, and each lookup
// tests for that.
struct Inherit {
  const Parsed* layout = nullptr;
  const Parsed* master = nullptr;
};

// The folder that relative targets are resolved against: "ppt/slides/slide1.xml" gives
// "ppt/slides", and a path without a slash gives an empty string.
std::string part_dir(std::string_view path) {
  const size_t at = path.rfind('/');
  return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at));
}

class Pkg {
 public:
  // Only references are kept, so the archive and the limits must outlive the Pkg.
  Pkg(const tavix_formats::ZipArchive& zip, const Limits& limits) : zip_(zip), limits_(limits) {}

  // A part that unpacks past the cap, whatever it declares, makes the whole
  // deck too large, as one that declares so does: never a slide left blank.
  RenderResult<xml::Part> text(std::string_view path) const {
    auto part = xml::read_part(zip_, path, limits_);
    // The flag stays set even where a caller drops the error, as the theme and core properties
    // reads do. read() tests it before each slide and once more at the end.
    if (!part && part.error().kind == RenderError::Kind::TooLarge) too_large_ = true;
    return part;
  }
  bool too_large() const { return too_large_; }

  // Each relationships part is read once however many slides share it.
  RenderResult<const xml::Rels*> rels(const std::string& path) {
    // The returned pointer stays valid while other parts are added, because a std::map never moves
    // its entries. read() relies on this by holding several of them at once.
    if (auto it = rels_.find(path); it != rels_.end()) return &it->second;
    auto part = text(xml::rels_name(path));
    if (!part) return tavix_core::fail(part.error());
    // A part with no relationships is stored as an empty set and isn't looked up again. A read
    // error isn't stored, so the next caller gets the error afresh.
    xml::Rels r = *part ? xml::relationships(**part) : xml::Rels{};
    return &rels_.emplace(path, std::move(r)).first->second;
  }

  // Finds the first relationship whose target contains the word, such as "slideLayouts/", and
  // resolves it against the folder of the given part. An empty value means there is no such link;
  // an error means the relationships could not be read.
  RenderResult<std::optional<std::string>> linked(const std::string& path, std::string_view word) {
    auto r = rels(path);
    if (!r) return tavix_core::fail(r.error());
    for (const auto& [id, rel] : **r)
      if (rel.target.find(word) != std::string::npos) return std::optional(xml::resolve_part(part_dir(path), rel.target));
    return std::optional<std::string>();
  }

  // Each picture part is read, decoded and paid for once; later uses copy it.
  const Picture& picture(const std::string& path) {
    if (auto it = pictures_.find(path); it != pictures_.end()) return it->second;
    // Failures are stored as well, so a picture that can't be shown isn't tried again on each
    // slide. The reference stays valid as the map grows.
    return pictures_.emplace(path, load(path)).first->second;
  }

  std::map<std::string, std::optional<Parsed>, std::less<>> cache;  // masters and layouts; nullopt: missing

 private:
  // An entry missing from the archive gives monostate, which makes shape_of drop the shape. A
  // picture that is there but can't be shown gives a text in square brackets instead.
  Picture load(const std::string& path) {
    auto size = container::zip_size(zip_, path);
    if (!size) return std::monostate{};
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && lower_ascii(path.substr(dot + 1)) == "emf") {
      // The size is tested before unpacking, so an oversized file costs no memory.
      if (*size > limits_.max_picture) return std::string("[picture too large to show]");
      auto bytes = container::zip_part(zip_, path, limits_.max_picture);
      if (!bytes || !*bytes) return std::string("[picture]");
      auto svg = emf::to_svg(**bytes);
      if (!svg) return std::string("[picture]");
      Image img;
      img.data.assign(svg->begin(), svg->end());
      img.mime = "image/svg+xml";
      return img;
    }
    auto mime = xml::image_mime(path);
    if (!mime) return std::string("[picture]");
    // The size from the archive decides whether the picture fits the deck's total, and the bytes
    // really unpacked are what is charged. A picture that doesn't fit charges nothing, so a
    // smaller one later can still be shown.
    if (*size <= limits_.max_picture && total_ + *size <= kMaxPictureTotal) {
      auto bytes = container::zip_part(zip_, path, limits_.max_picture);
      if (!bytes || !*bytes) return std::string("[picture]");
      total_ += (*bytes)->size();
      Image img;
      img.data = std::move(**bytes);
      img.mime = *mime;
      return img;
    }
    return std::string("[picture too large to show]");
  }

  const tavix_formats::ZipArchive& zip_;
  const Limits& limits_;
  std::map<std::string, xml::Rels, std::less<>> rels_;
  std::map<std::string, Picture, std::less<>> pictures_;
  uint64_t total_ = 0;
  mutable bool too_large_ = false;
};

// Builds the text properties of one outline level by laying sources over each other, weakest
// first: the master's text style, the master's placeholder, the layout's placeholder, then the
// shape's own list style. If the master says 44 points, the layout 32 and the shape nothing, the
// result is 32. Changing the order changes which one wins.
Lvl level_of(const Inherit& inh, const Raw& shape, uint8_t level) {
  Lvl out;
  auto overlay = [&](const Levels& m) {
    if (auto it = m.find(level); it != m.end()) out.over(it->second);
  };
  if (inh.master) {
    const Parsed& m = *inh.master;
    if (!shape.ph_type) overlay(m.other);
    else {
      // Only "body" and "title" have a master style of their own; any other type that norm returns
      // takes the general one.
      const std::string n = norm(*shape.ph_type);
      overlay(n == "body" ? m.body : n == "title" ? m.title : m.other);
      if (const Raw* ph = find_ph(m, shape, false); ph && !ph->list_style.empty()) overlay(ph->list_style);
    }
  }
  if (inh.layout)
    if (const Raw* ph = find_ph(*inh.layout, shape, true)) overlay(ph->list_style);
  overlay(shape.list_style);
  return out;
}

bool blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

// Puts the slide number in place of each mark. This is done when text is laid out, not when it is
// parsed, because one parsed slide can serve several positions in the deck.
std::string with_number(std::string_view text, uint32_t slide) {
  std::string out;
  // The length is given because the mark starts with a NUL, at which a plain C string would end.
  // With slide 3, "Page " followed by the mark becomes "Page 3".
  const std::string mark("\0#", 2);
  size_t at = 0;
  for (size_t hit; (hit = text.find(mark, at)) != std::string_view::npos; at = hit + 2) {
    out += text.substr(at, hit - at);
    out += std::to_string(slide);
  }
  out += text.substr(at);
  return out;
}

// Each paragraph starts from its inherited level, then takes the extra properties, its own, and
// last those of each run. Extra therefore beats the master and layout but gives way to anything
// set in the paragraph or run.
std::vector<Para> paragraphs(const std::vector<RawPara>& raw, const Inherit& inh, const Raw& shape, const Lvl* extra,
                             float scale, uint32_t slide, const Theme& theme) {
  std::vector<Para> out;
  out.reserve(raw.size());
  for (size_t j = 0; j < raw.size(); ++j) {
    const RawPara& rp = raw[j];
    Lvl l = level_of(inh, shape, rp.level);
    if (extra) l.over(*extra);
    l.over(rp.own);
    // A paragraph with no runs, or with white space alone, counts as empty. Its runs are still
    // kept, but it gets a mark size and no bullet.
    bool empty = true;
    for (const RawRun& r : rp.runs)
      if (!blank(r.text)) empty = false;
    Para p;
    for (const RawRun& rr : rp.runs) {
      Lvl rl = l;
      rl.over(rr.lvl);
      Run run;
      run.text = with_number(rr.text, slide);
      run.font = rl.font ? rl.font : theme.fonts.minor;
      // 18 points is the size when no source gives one. A 24 point run in a shape with scale 0.5
      // comes out at 12.
      run.size = rl.size.value_or(18) * scale;
      run.color = rl.color;
      run.bold = rl.bold.value_or(false);
      run.italic = rl.italic.value_or(false);
      run.underline = rl.underline.value_or(false);
      p.runs.push_back(std::move(run));
    }
    p.margin_left = l.margin_left;
    p.indent = l.indent;
    // The first paragraph gets no space above it. For later ones a fixed distance wins over a
    // share of the font size; a share of 0.2 at 18 points and scale 1 gives 3.6.
    if (j > 0) {
      if (l.space_pts) p.space_before = l.space_pts;
      else if (l.space_pct) p.space_before = *l.space_pct * l.size.value_or(18) * scale;
    }
    // A line spacing of 0.9 becomes a line height of 1.08 times the font size.
    if (l.line) p.line_height = *l.line * 1.2f;
    // With no visible text to size the line, the paragraph's end mark decides, then the level's
    // size, then 18.
    if (empty) p.mark_size = scale * rp.end_size.value_or(l.size.value_or(18));
    // A NUL bullet is a set value meaning none: it can override an inherited bullet in level_of,
    // and is dropped here.
    if (!empty && l.bullet && *l.bullet != U'\0') {
      p.bullet = l.bullet;
      p.bullet_color = l.bullet_color;
      p.bullet_arial = l.bullet_font && lower_ascii(*l.bullet_font) == "arial";
    }
    p.list = ListKind::None;
    p.align = l.align.value_or(Align::Left);
    out.push_back(std::move(p));
  }
  return out;
}

// Turns the table's style flags into fills, borders and text properties for each cell, and lets
// what the cell itself sets win over them.
body::Table table_of(const RawTable& t, const Inherit& inh, uint32_t slide, const Theme& theme) {
  body::Table out;
  out.widths = t.widths;
  size_t most = t.widths.size();
  // Rows may hold more cells than there are declared widths, so the last column is taken from
  // whichever is longer. The next line keeps an empty table from wrapping below zero.
  for (const RawRow& r : t.rows) most = std::max(most, r.cells.size());
  const size_t last_col = most == 0 ? 0 : most - 1;
  const size_t n = t.rows.size();
  const Raw plain;  // a shape that is no placeholder: the master's other style
  for (size_t i = 0; i < n; ++i) {
    const RawRow& row = t.rows[i];
    const bool header = t.first_row && i == 0;
    const bool total = t.last_row && i + 1 == n;
    // Bands are counted from the first row after the header: with a header, rows 1 and 3 are
    // banded; without one, rows 0 and 2. The header test comes first, so i - 1 is never worked out
    // for row 0.
    const bool band_row = t.band_row && !header && !total && ((i - (t.first_row ? 1 : 0)) % 2 == 0);
    SlideRow sr;
    sr.height = row.height;
    for (size_t j = 0; j < row.cells.size(); ++j) {
      const RawCell& c = row.cells[j];
      const bool edge = (t.first_col && j == 0) || (t.last_col && j == last_col);
      const bool band_col = t.band_col && !edge && ((j - (t.first_col ? 1 : 0)) % 2 == 0);
      std::optional<Rgb> style_fill, text_color;
      std::optional<bool> bold;
      std::array<std::optional<SlideBorder>, 4> style_borders;
      // Kind 1 is a plain grid of thin dark lines. Kind 2 fills cells from the accent colour, with
      // light lines between them. Other kinds add nothing.
      if (t.kind == 1) {
        for (auto& b : style_borders) b = SlideBorder{1, t.dark};
      } else if (t.kind == 2) {
        const bool strong = header || total || edge;
        // Header, total and edge cells take the full accent. The rest take a tint, 0.4 in a band
        // and 0.2 outside; a cell in both a row band and a column band still gets 0.4.
        style_fill = strong ? t.accent : tint_mix(t.accent, band_row || band_col ? 0.4f : 0.2f);
        text_color = strong ? t.light : t.dark;
        if (strong) bold = true;
        // Sides run left, top, right, bottom. The heavy 3 point line lies above the total row and
        // below the header.
        style_borders[0] = style_borders[2] = SlideBorder{1, t.light};
        style_borders[1] = SlideBorder{total ? 3.0f : 1.0f, t.light};
        style_borders[3] = SlideBorder{header ? 3.0f : 1.0f, t.light};
      }
      SlideCell cell;
      for (size_t s = 0; s < 4; ++s) {
        // State 2 is a border the cell sets itself and 0 is one it doesn't mention, which takes
        // the style's. Any other state leaves the side without a line, even if the style has one.
        const RawBorder& b = c.borders[s];
        if (b.state == 2) cell.borders[s] = SlideBorder{b.width, b.color};
        else if (b.state == 0) cell.borders[s] = style_borders[s];
      }
      // The cell's own fill comes first; no_fill only keeps the style's fill out.
      if (c.fill) cell.fill = c.fill;
      else if (style_fill && !c.no_fill) cell.fill = style_fill;
      Lvl extra;
      extra.color = text_color;
      extra.bold = bold;
      cell.paras = paragraphs(c.paras, inh, plain, &extra, 1.0f, slide, theme);
      for (size_t s = 0; s < 4; ++s) cell.padding[s] = c.margins[s].value_or(kDefaultInsets[s]);
      cell.colspan = c.grid_span;
      cell.rowspan = c.row_span;
      // Cells hidden by a merge are still added, so a cell's index in the row stays its column
      // index.
      cell.covered = c.h_merge || c.v_merge;
      // 255 stands for an anchor that was not set.
      cell.anchor = c.anchor == 255 ? 0 : c.anchor;
      sr.cells.push_back(std::move(cell));
    }
    out.rows.push_back(std::move(sr));
  }
  return out;
}

ShapeBody note(std::string text) {
  Para p;
  Run r;
  r.text = std::move(text);
  r.italic = true;
  p.runs.push_back(std::move(r));
  return body::Text{{std::move(p)}};
}

// Merges a shape with its placeholders and picks its body. Returns nothing when there is nothing
// to paint: no box anywhere, a picture missing from the archive, or no content, fill or line. The
// caller charges no shape for these.
std::optional<Shape> shape_of(Pkg& pkg, const Raw& raw, const Layer& layer, const Inherit& inh, const Theme& theme,
                              uint32_t slide, bool from_layer) {
  const Raw* master_ph = nullptr;
  const Raw* layout_ph = nullptr;
  if (raw.ph_type) {
    if (inh.master) master_ph = find_ph(*inh.master, raw, false);
    if (inh.layout) layout_ph = find_ph(*inh.layout, raw, true);
  }
  Shape s;
  // The box is taken whole from the nearest source that has one, in the order shape, layout,
  // master. Position and size are never mixed from two sources.
  if (raw.has_box) {
    s.x = raw.x, s.y = raw.y, s.width = raw.w, s.height = raw.h;
  } else if (layout_ph && layout_ph->has_box) {
    s.x = layout_ph->x, s.y = layout_ph->y, s.width = layout_ph->w, s.height = layout_ph->h;
  } else if (master_ph && master_ph->has_box) {
    s.x = master_ph->x, s.y = master_ph->y, s.width = master_ph->w, s.height = master_ph->h;
  } else {
    return std::nullopt;
  }
  std::array<std::optional<float>, 4> ins;
  uint8_t anchor = 255;
  // Unlike the box, insets are merged side by side. The list runs weakest first, so a shape that
  // sets only its left inset keeps the layout's or master's other three.
  for (const Raw* from : {master_ph, layout_ph, &raw}) {
    if (!from) continue;
    for (size_t i = 0; i < 4; ++i)
      if (from->insets[i]) ins[i] = from->insets[i];
    if (from->anchor != 255) anchor = from->anchor;
  }
  std::array<float, 4> insets{};
  for (size_t i = 0; i < 4; ++i) insets[i] = ins[i].value_or(kDefaultInsets[i]);
  s.insets = insets;
  s.anchor = anchor == 255 ? 0 : anchor;

  if (!raw.no_fill) s.fill = raw.fill ? raw.fill : raw.style_fill;
  if (!raw.no_line && (raw.line_color || raw.style_line)) {
    float w = 0.75f;
    // The style's line number counts from 1, so 2 reads line_widths[1]. Zero or a number past the
    // end keeps 0.75, and the final width is never below 0.5.
    if (raw.line_width) w = *raw.line_width;
    else if (raw.line_style && *raw.line_style >= 1 && *raw.line_style - 1 < theme.line_widths.size())
      w = theme.line_widths[*raw.line_style - 1];
    s.line = ShapeLine{std::max(w, 0.5f), raw.line_color ? *raw.line_color : *raw.style_line};
  }
  s.geom = raw.geom ? *raw.geom : Geom{geom::Rect{}};

  bool has_text = false;
  for (const RawPara& p : raw.paras)
    for (const RawRun& r : p.runs)
      if (!blank(r.text)) has_text = true;
  bool decided = false;
  // One body is chosen: a table first, then visible text, then a picture. A shape with both text
  // and a picture shows the text.
  if (raw.table) {
    s.body = table_of(*raw.table, inh, slide, theme);
    decided = true;
  } else if (has_text) {
    s.body = body::Text{paragraphs(raw.paras, inh, raw, nullptr, raw.font_scale.value_or(1.0f), slide, theme)};
    decided = true;
  } else if (raw.picture && layer.rels) {
    auto rel = layer.rels->find(*raw.picture);
    // External pictures are not fetched; such a shape can still be painted for its fill or line.
    if (rel != layer.rels->end() && !rel->second.external) {
      const Picture& pic = pkg.picture(xml::resolve_part(layer.dir, rel->second.target));
      if (std::holds_alternative<std::monostate>(pic)) return std::nullopt;
      if (const auto* text = std::get_if<std::string>(&pic)) {
        // A text in place of a layout or master picture would show up on every slide using it, so
        // the shape is dropped instead.
        if (from_layer) return std::nullopt;
        s.body = note(*text);
      } else {
        // Copied because the cached image is shared, while the alt text and size belong to this
        // use.
        Image img = std::get<Image>(pic);
        img.alt = raw.alt;
        img.width = s.width;
        img.height = s.height;
        s.body = body::Picture{std::move(img)};
      }
      decided = true;
    }
  }
  if (!decided) {
    if (!s.fill && !s.line) return std::nullopt;
    s.body = body::Empty{};
  }
  s.rotation = raw.rotation;
  s.flip_h = raw.flip_h;
  s.flip_v = raw.flip_v;
  s.arrow_start = raw.head ? 1 : 0;
  s.arrow_end = raw.tail ? 1 : 0;
  if (raw.crop) s.crop = raw.crop_box;
  s.wrap = true;
  return s;
}

// Returns the size in the file's own units, which read() converts. A parse error before the size
// is found gives nothing, and the default size is used.
std::optional<std::pair<int64_t, int64_t>> slide_size(std::string_view presentation) {
  px::Parser p(presentation);
  for (;;) {
    const px::Event& e = p.next();
    if (e.kind == px::Kind::Eof || e.kind == px::Kind::Error) return std::nullopt;
    if ((e.kind == px::Kind::Start || e.kind == px::Kind::Empty) && e.local_name() == "sldSz") {
      auto cx = xml::attr(p, "cx"), cy = xml::attr(p, "cy");
      auto x = cx ? xml::number(*cx) : std::nullopt, y = cy ? xml::number(*cy) : std::nullopt;
      // Past a billion points a slide is nonsense, and the cast would overflow.
      if (!x || !y || std::fabs(*x) > 1e15f || std::fabs(*y) > 1e15f) return std::nullopt;
      return std::pair<int64_t, int64_t>{static_cast<int64_t>(*x), static_cast<int64_t>(*y)};
    }
  }
}

// Collects relationship ids in document order, which is the order of the slides. A parse error
// ends the list but keeps the ids already found.
std::vector<std::string> slide_ids(std::string_view presentation) {
  std::vector<std::string> out;
  px::Parser p(presentation);
  for (;;) {
    const px::Event& e = p.next();
    if (e.kind == px::Kind::Eof || e.kind == px::Kind::Error) break;
    if ((e.kind == px::Kind::Start || e.kind == px::Kind::Empty) && e.local_name() == "sldId")
      if (auto id = xml::rel_id(p)) out.push_back(std::move(*id));
    if (out.size() > kMaxSlides) break;  // enough to know the list is long
  }
  return out;
}

// Starts from the usual mapping and overwrites it with the first clrMap element. A master with
// bg1="dk1" thus gets a dark background colour, while names it leaves out keep their defaults.
ColorMap color_map(std::string_view master) {
  ColorMap m{{"bg1", "lt1"}, {"tx1", "dk1"}, {"bg2", "lt2"}, {"tx2", "dk2"}};
  px::Parser p(master);
  for (;;) {
    const px::Event& e = p.next();
    if (e.kind == px::Kind::Eof || e.kind == px::Kind::Error) break;
    if ((e.kind == px::Kind::Start || e.kind == px::Kind::Empty) && e.local_name() == "clrMap") {
      for (const px::Attribute& a : p.attributes())
        if (auto v = a.value()) m[std::string(a.local_name())] = std::move(*v);
      break;
    }
  }
  return m;
}

Slide unreadable_slide(float w, float h) {
  Slide s;
  s.width = w, s.height = h;
  Shape box;
  // Half an inch of margin on both sides takes 72 points off the width: 720 leaves 648. The floor
  // of 1 keeps the width positive on very narrow slides.
  box.x = 36, box.y = 36, box.width = std::max(w - 72, 1.0f), box.height = 36;
  box.body = note(kSlideUnreadable);
  box.insets = std::array<float, 4>{7.2f, 3.6f, 7.2f, 3.6f};
  s.shapes.push_back(std::move(box));
  return s;
}

}  // namespace

// Failures that concern the whole deck are returned as errors: the archive, the slide list or its
// relationships, the size cap, or no slides at all. Damage within one slide gives a replacement
// slide, and the others are still shown.
RenderResult<Document> read(Bytes bytes, const Limits& limits) {
  auto zip = container::open_zip(bytes, limits);
  if (!zip) return tavix_core::fail(zip.error());
  Pkg pkg(**zip, limits);

  auto pres = pkg.text("ppt/presentation.xml");
  if (!pres) return tavix_core::fail(pres.error());
  if (!*pres) return tavix_core::fail(RenderError::unreadable(kNoSlideList));
  auto pres_rels = pkg.rels("ppt/presentation.xml");
  if (!pres_rels) return tavix_core::fail(pres_rels.error());
  const xml::Rels& rels = **pres_rels;

  // The theme and the core properties only dress the slides: damaged, they
  // are left out like missing ones.
  Theme theme;
  if (auto t = pkg.text("ppt/theme/theme1.xml"); t && *t) {
    theme.scheme = xml::theme_scheme(**t);
    theme.fonts = xml::theme_fonts(**t);
    theme.line_widths = theme_line_widths(**t);
  }
  Document doc;
  if (auto core = pkg.text("docProps/core.xml"); core && *core)
    if (auto title = xml::element_text(**core, "title"); title && xml::has_non_space(*title)) doc.title = std::move(*title);

  float width = 720, height = 540;
  if (auto sz = slide_size(**pres); sz && sz->first > 0 && sz->second > 0) {
    // There are 12700 file units to a point, so a width of 12192000 becomes 960.
    width = static_cast<float>(static_cast<double>(sz->first) / 12700);
    height = static_cast<float>(static_cast<double>(sz->second) / 12700);
  }

  const std::vector<std::string> ids = slide_ids(**pres);
  std::vector<Slide> slides;
  // A slide part listed more than once is walked once and kept for its
  // later uses, which still get their own slide numbers.
  std::map<std::string, size_t, std::less<>> uses;
  for (size_t n = 0; n < ids.size() && n < kMaxSlides; ++n)
    if (auto rel = rels.find(ids[n]); rel != rels.end()) ++uses[xml::resolve_part("ppt", rel->second.target)];
  std::map<std::string, Parsed, std::less<>> repeated;
  // The colour map is kept beside the cached master, since later slides need it for their own
  // colours though the master isn't walked again.
  std::map<std::string, ColorMap, std::less<>> master_maps;
  // Counts shapes actually placed, over all slides together. The budget below is separate and
  // counts parsed shapes held in memory.
  size_t shapes_left = kMaxShapes;
  // Raw shapes held for the whole read: masters, layouts and repeated slides.
  size_t kept_left = kMaxShapes;
  std::string slide_part;
  bool capped = false;

  for (size_t n = 0; n < ids.size() && n < kMaxSlides; ++n) {
    // A stop request keeps the slides finished so far and returns them as the document.
    if (tavix_core::stop_requested()) break;
    if (pkg.too_large()) return tavix_core::fail(RenderError::too_large());
    // The number is the position in the list, so entries skipped below still count and later
    // slides keep their numbers.
    const uint32_t number = static_cast<uint32_t>(n + 1);
    auto rel = rels.find(ids[n]);
    if (rel == rels.end()) continue;
    const std::string path = xml::resolve_part("ppt", rel->second.target);
    auto layout_path = pkg.linked(path, "slideLayouts/");
    if (!layout_path) {
      slides.push_back(unreadable_slide(width, height));
      continue;
    }
    std::optional<std::string> master_path;
    if (*layout_path) {
      auto m = pkg.linked(**layout_path, "slideMasters/");
      if (m) master_path = std::move(*m);
    }

    const Parsed* own_ptr = nullptr;
    // Holds a slide used once. It is declared here because own_ptr and the layer built from it
    // point into it until the end of the pass.
    Parsed own_once;
    if (auto it = repeated.find(path); it != repeated.end()) {
      own_ptr = &it->second;
    } else {
      auto slide_text = pkg.text(path);
      if (!slide_text) {
        slides.push_back(unreadable_slide(width, height));
        continue;
      }
      // A slide part that is missing is left out, whereas one that can't be read gets a
      // replacement slide above.
      if (!*slide_text) continue;
      slide_part = std::move(**slide_text);
    }

    // Masters and layouts are walked once, with the colour map of the first
    // slide that uses them.
    ColorMap cmap;
    // The master comes before the layout and the slide, because both are walked with its colour
    // map.
    if (master_path) {
      if (auto it = pkg.cache.find(*master_path); it == pkg.cache.end()) {
        auto mt = pkg.text(*master_path);
        std::optional<Parsed> parsed;
        if (mt && *mt) {
          cmap = color_map(**mt);
          parsed = walk(**mt, theme, cmap, kept_left);
          kept_left -= parsed->shapes.size();
        }
        // A missing or unreadable master is stored as nullopt, so later slides don't try to read
        // it again.
        pkg.cache.emplace(*master_path, std::move(parsed));
        master_maps[*master_path] = cmap;
      } else {
        cmap = master_maps[*master_path];
      }
    }
    if (*layout_path && !pkg.cache.count(**layout_path)) {
      auto lt = pkg.text(**layout_path);
      std::optional<Parsed> parsed;
      if (lt && *lt) {
        parsed = walk(**lt, theme, cmap, kept_left);
        kept_left -= parsed->shapes.size();
      }
      pkg.cache.emplace(**layout_path, std::move(parsed));
    }
    if (!own_ptr) {
      // Only a slide listed more than once is held for the whole read and charged to that budget.
      // A slide used once is released at the end of its pass.
      const bool kept = uses[path] > 1;
      own_once = walk(slide_part, theme, cmap, kept ? kept_left : kMaxShapes);
      slide_part.clear();
      if (kept) {
        kept_left -= own_once.shapes.size();
        own_ptr = &repeated.emplace(path, std::move(own_once)).first->second;
      }
      else own_ptr = &own_once;
    }
    const Parsed& own = *own_ptr;

    const Parsed* layout = nullptr;
    const Parsed* master = nullptr;
    if (*layout_path)
      if (auto it = pkg.cache.find(**layout_path); it != pkg.cache.end() && it->second) layout = &*it->second;
    if (master_path)
      if (auto it = pkg.cache.find(*master_path); it != pkg.cache.end() && it->second) master = &*it->second;

    auto own_rels = pkg.rels(path);
    std::vector<Layer> layers;
    bool damaged = !own_rels;
    // The master goes in first, so it is painted beneath the layout. A slide that hides its layers
    // drops both; a layout that hides them drops only the master.
    if (master && !own.hide && !(layout && layout->hide)) {
      auto r = pkg.rels(*master_path);
      if (r) layers.push_back({*r, part_dir(*master_path), master});
      else damaged = true;
    }
    if (layout && !own.hide) {
      auto r = pkg.rels(**layout_path);
      if (r) layers.push_back({*r, part_dir(**layout_path), layout});
      else damaged = true;
    }
    if (damaged) {
      slides.push_back(unreadable_slide(width, height));
      continue;
    }
    const Layer self{*own_rels, part_dir(path), &own};

    Slide slide;
    slide.width = width, slide.height = height;
    std::vector<const Layer*> search{&self};
    // Backgrounds are searched nearest first, the reverse of paint order: slide, layout, master.
    // The pointers refer into layers, which must not grow after this.
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) search.push_back(&*it);
    for (const Layer* l : search) {
      const Parsed& p = *l->parsed;
      // The first part with any background ends the search, even if its picture can't be loaded;
      // its colour, if set, is then what remains.
      if (!p.bg_color && !p.bg_picture) continue;
      slide.bg_color = p.bg_color;
      if (p.bg_picture) {
        auto r = l->rels->find(*p.bg_picture);
        if (r != l->rels->end() && !r->second.external) {
          const Picture& pic = pkg.picture(xml::resolve_part(l->dir, r->second.target));
          if (const Image* img = std::get_if<Image>(&pic)) {
            slide.bg_image = *img;
            slide.bg_image->width = width;
            slide.bg_image->height = height;
          }
        }
      }
      break;
    }

    auto place = [&](const Raw& raw, const Layer& layer, const Inherit& inh, bool from_layer) {
      // Tested before shape_of, so once the budget is spent no more pictures are loaded either.
      // The notice is set only when a shape is really left over.
      if (shapes_left == 0) {
        capped = true;
        return;
      }
      auto s = shape_of(pkg, raw, layer, inh, theme, number, from_layer);
      if (!s) return;
      // Needs the slide's background to be settled already, so shapes are placed after the search
      // above.
      if (!from_layer && raw.use_bg_fill && slide.bg_color) s->fill = slide.bg_color;
      slide.shapes.push_back(std::move(*s));
      --shapes_left;
    };
    for (const Layer& l : layers) {
      if (l.parsed->capped) capped = true;
      for (const Raw& raw : l.parsed->shapes) {
        if (tavix_core::stop_requested()) break;
        // Placeholders in a layout or master are only models for the slide's own shapes, so they
        // are not painted.
        if (!raw.ph_type) place(raw, l, Inherit{nullptr, master}, true);
      }
    }
    if (own.capped) capped = true;
    for (const Raw& raw : own.shapes) {
      if (tavix_core::stop_requested()) break;
      place(raw, self, Inherit{layout, master}, false);
    }
    slides.push_back(std::move(slide));
  }
  // Tested again because the last slide may have set the flag after the loop's own test.
  if (pkg.too_large()) return tavix_core::fail(RenderError::too_large());
  if (ids.size() > kMaxSlides) doc.notices.push_back(kLongNotice);
  if (capped) doc.notices.push_back(kManyShapesNotice);
  if (slides.empty()) return tavix_core::fail(RenderError::unreadable(kNoSlides));
  doc.content = std::move(slides);
  doc.decor.border_kind = 2;
  return doc;
}

}  // namespace tavix_render::pptx
