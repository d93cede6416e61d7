#include <algorithm>

#include "render/container.hpp"
#include "render/emf_svg.hpp"
#include "render/odf/reader.hpp"
#include "render/placeholder.hpp"

namespace tavix_render::odf {

namespace {

uint32_t repeat(const px::Parser& tag, uint32_t cap) {
  auto v = xml::attr(tag, "number-columns-repeated");
  auto n = v ? xml::bounded_uint(*v, UINT32_MAX) : std::nullopt;
  return std::min(n.value_or(1), cap);
}

bool transparent(std::string_view name) {
  for (std::string_view s : {"table-row", "table-rows", "table-columns", "table-row-group", "table-header-rows",
                             "table-header-columns"})
    if (name == s) return true;
  return false;
}

// Widths cost budget like blocks, so repeated columns cannot grow a table
// without end; a list cut short is dropped.
void column(const px::Parser& tag, Ctx& ctx, std::vector<float>& widths, bool& whole) {
  float w = ctx.style(xml::attr(tag, "style-name")).column_width.value_or(0);
  for (uint32_t i = repeat(tag, 200); i > 0; --i) {
    if (!ctx.charge()) {
      whole = false;
      return;
    }
    widths.push_back(w);
  }
}

// Slide tables give their cells a graphic fill rather than a background.
Cell cell_of(const px::Parser& tag, const Style& style) {
  Cell c;
  c.colspan = span(tag, "number-columns-spanned");
  c.rowspan = span(tag, "number-rows-spanned");
  c.shading = style.background;
  if (!c.shading) c.shading = style.solid_fill();
  return c;
}

// A cell without a style of its own takes its row's default cell style.
Style cell_style(const px::Parser& tag, const Ctx& ctx, const std::optional<std::string>& row_default) {
  auto name = xml::attr(tag, "style-name");
  return ctx.style(name ? name : row_default);
}

std::optional<std::string> alt_text(px::Parser& p, Ctx& ctx, std::string& alt) {
  size_t depth = 0;
  for (;;) {
    if (ctx.tick()) return std::nullopt;
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) return std::nullopt;
    if (ev.kind == px::Kind::Text) alt += ev.text;
    else if (ev.kind == px::Kind::Start) ++depth;
    else if (ev.kind == px::Kind::End && depth-- == 0) return alt;
  }
}

// The kind of a picture told by its first bytes, for a part whose name
// says none (an embedded object's replacement picture).
std::optional<const char*> sniffed_mime(std::span<const uint8_t> b) {
  auto starts = [&](std::string_view sig) {
    return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin(),
                                                 [](char c, uint8_t u) { return static_cast<uint8_t>(c) == u; });
  };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  return std::nullopt;
}

// An EMF's header record, a placeable WMF's key or a WMF header.
bool metafile_signature(std::span<const uint8_t> b) {
  if (b.size() >= 44 && b[0] == 1 && b[1] == 0 && b[2] == 0 && b[3] == 0 && b[40] == ' ' && b[41] == 'E' &&
      b[42] == 'M' && b[43] == 'F')
    return true;
  if (b.size() >= 4 && b[0] == 0xD7 && b[1] == 0xCD && b[2] == 0xC6 && b[3] == 0x9A) return true;
  return b.size() >= 18 && (b[0] == 1 || b[0] == 2) && b[1] == 0 && b[2] == 9 && b[3] == 0;
}

Ctx::Loaded load_picture(const tavix_formats::ZipArchive& zip, std::string_view href, const Limits& limits) {
  Ctx::Loaded out;
  auto mime = xml::image_mime(href);
  const size_t dot = href.rfind('.');
  const bool named = dot != std::string_view::npos && href.find('/', dot) == std::string_view::npos;
  std::string ext(named ? href.substr(dot + 1) : std::string_view());
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  bool metafile = ext == "wmf" || ext == "emf";
  if (!mime && !metafile && named) {
    // SVG, LibreOffice's own SVM and the like.
    out.unshown = container::zip_size(zip, href).has_value();
    return out;
  }
  auto bytes = container::zip_part(zip, href, limits.max_picture);
  if (!bytes || !*bytes) return out;
  if (!named) {
    mime = sniffed_mime(**bytes);
    metafile = !mime && metafile_signature(**bytes);
    if (!mime && !metafile) {
      out.unshown = true;  // LibreOffice's replacements are its own metafiles
      return out;
    }
  }
  Image img;
  if (metafile) {
    auto svg = emf::metafile_to_svg(**bytes);
    if (!svg) {
      out.unshown = true;
      return out;
    }
    img.data = PictureData(std::vector<uint8_t>(svg->begin(), svg->end()));
    img.mime = "image/svg+xml";
  } else {
    img.data = std::move(**bytes);
    img.mime = *mime;
  }
  out.image = std::move(img);
  return out;
}

}  // namespace

uint32_t span(const px::Parser& tag, std::string_view name) {
  auto v = xml::attr(tag, name);
  auto n = v ? xml::bounded_uint(*v, UINT32_MAX) : std::nullopt;
  if (!n || *n == 0) return 1;
  return std::min<uint32_t>(*n, 1000);
}

Table table(px::Parser& p, Ctx& ctx, const Run& base) {
  Table t;
  std::vector<Cell> row;
  std::vector<float> widths;
  bool whole = true;
  std::optional<std::string> row_default;
  for (;;) {
    if (ctx.tick()) break;
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) break;
    auto name = ev.local_name();
    if (xml::is_tag(ev.kind) && name == "table-row") row_default = xml::attr(p, "default-cell-style-name");
    if (ev.kind == px::Kind::Start) {
      if (name == "table-cell") {
        Style style = cell_style(p, ctx, row_default);
        if (style.border.value_or(false)) t.borders = true;
        Cell c = cell_of(p, style);
        const std::optional<Rgb> outer = ctx.ground;
        if (c.shading) ctx.ground = c.shading;
        body(p, ctx, std::nullopt, base, c.blocks);
        ctx.ground = outer;
        row.push_back(std::move(c));
      } else if (name == "table-column") {
        column(p, ctx, widths, whole);
      } else if (!transparent(name) && !p.skip()) {
        break;
      }
    } else if (ev.kind == px::Kind::Empty) {
      if (name == "table-column") {
        column(p, ctx, widths, whole);
      } else if (name == "table-cell") {
        // Empty cells cost budget too: a small part of repeated empty cells
        // would otherwise make a table of millions.
        Style style = cell_style(p, ctx, row_default);
        if (style.border.value_or(false)) t.borders = true;
        for (uint32_t i = repeat(p, 64); i > 0 && ctx.charge(); --i) row.push_back(cell_of(p, style));
      }
    } else if (ev.kind == px::Kind::End) {
      if (name == "table-row" && !row.empty()) {
        t.rows.push_back(std::move(row));
        row.clear();
      } else if (name == "table") {
        break;
      }
    }
  }
  if (whole && std::all_of(widths.begin(), widths.end(), [](float w) { return w > 0; })) t.widths = std::move(widths);
  return t;
}

std::optional<Block> frame(px::Parser& p, Ctx& ctx) {
  auto len = [&](std::string_view name) -> std::optional<float> {
    auto v = xml::attr(p, name);
    return v ? len_pt(*v) : std::nullopt;
  };
  std::optional<float> width = len("width"), height = len("height");
  std::optional<Block> found;
  std::string alt;
  size_t depth = 0;
  bool unshown = false, object = false;
  for (;;) {
    if (ctx.tick()) break;
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) break;
    auto name = ev.local_name();
    if (ev.kind == px::Kind::End) {
      if (depth == 0) break;
      --depth;
    } else if (ev.kind == px::Kind::Empty || ev.kind == px::Kind::Start) {
      bool start = ev.kind == px::Kind::Start;
      if (start && (name == "title" || name == "desc")) {
        if (!alt_text(p, ctx, alt)) break;
      } else if (name == "object" || name == "object-ole" || name == "plugin" || name == "applet") {
        // Embedded objects show only through the replacement picture beside them.
        object = true;
        if (start && !p.skip()) break;
      } else if (name == "image") {
        if (!found)
          if (auto href = xml::attr(p, "href"))
            if (auto img = ctx.image(*href, width, height, alt, &unshown)) found = Block(std::move(*img));
        if (start) ++depth;
      } else if (!start) {
        continue;
      } else if (name == "text-box") {
        std::vector<Block> blocks;
        ++ctx.nesting;
        body(p, ctx, std::nullopt, Run{}, blocks);
        --ctx.nesting;
        if (!found && !blocks.empty()) {
          Frame f;
          f.blocks = std::move(blocks);
          f.width = width.value_or(0);
          found = Block(std::move(f));
        }
      } else {
        ++depth;
      }
    }
  }
  // Where nothing else of the frame shows, a picture that cannot be shown,
  // or an object without one, leaves a mark in its place, in a box like a
  // picture's, so the paragraph that held it adds no empty line.
  if (!found && (unshown || object)) {
    Frame f;
    f.blocks.emplace_back(placeholder_para(kPicturePlaceholder));
    found = Block(std::move(f));
  }
  return found;
}

std::optional<Image> Ctx::image(std::string_view href, std::optional<float> width, std::optional<float> height,
                                std::string alt, bool* unshown) {
  while (href.starts_with("./")) href.remove_prefix(2);
  if (href.find("://") != std::string_view::npos) return std::nullopt;
  auto it = pictures.find(href);
  if (it == pictures.end()) {
    // Past the total nothing more is read, and nothing is kept of it either.
    if (picture_bytes >= kPictureTotal) return std::nullopt;
    it = pictures.emplace(std::string(href), load_picture(zip, href, limits)).first;
    // Every use shares these bytes, so the total pays for them once.
    if (it->second.image) picture_bytes += it->second.image->data.size();
  }
  if (unshown && it->second.unshown) *unshown = true;
  if (!it->second.image) return std::nullopt;
  Image img = *it->second.image;
  img.alt = std::move(alt);
  img.width = width;
  img.height = height;
  return img;
}

std::optional<Image> Ctx::fill_picture(const Style& style) {
  if (style.fill_kind != FillKind::Bitmap || !style.fill_image) return std::nullopt;
  auto name = styles.fill_images.find(*style.fill_image);
  if (name == styles.fill_images.end()) return std::nullopt;
  // A deck's background image stands on every slide: loaded and paid once.
  auto it = fill_pictures.find(name->second);
  if (it == fill_pictures.end())
    it = fill_pictures.emplace(name->second, image(name->second, std::nullopt, std::nullopt, "")).first;
  std::optional<Image> img = it->second;
  if (!img) return std::nullopt;
  img->cover = style.fill_cover.value_or(Cover::Tile);
  // Tiles smaller than a point would be drawn by the million: such a size,
  // like none, leaves the picture its own.
  const auto w = style.fill_image_width, h = style.fill_image_height;
  if (img->cover != Cover::Stretch && w && h && *w >= 1 && *h >= 1) img->width = w, img->height = h;
  return img;
}

}  // namespace tavix_render::odf
