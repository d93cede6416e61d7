#include <algorithm>

#include "formats/text_codec.hpp"
#include "render/container.hpp"
#include "render/docx/reader.hpp"
#include "render/readers.hpp"

namespace tavix_render::docx {

namespace px = xml::px;

namespace {

using xml::is_tag;

void set_twips(float& field, const px::Parser& p, std::string_view name) {
  auto v = xml::attr(p, name);
  if (!v) return;
  if (auto n = xml::number(*v)) field = *n / 20.0f;
}

}  // namespace

std::vector<SectInfo> read_sections(std::string_view document) {
  std::vector<SectInfo> done;
  std::optional<SectInfo> cur;
  size_t counter = 0;
  bool in_borders = false;
  std::string_view border_from;
  // The whole part, past the blocks the walker keeps too: the page box comes
  // from the longest section and every section's start counts.
  px::Parser p(document);
  for (size_t events = 0; !xml::stop_due(events);) {
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) break;
    auto name = ev.local_name();
    if (ev.kind == px::Kind::End) {
      if (name == "sectPr" && cur) {
        done.push_back(std::move(*cur));
        cur.reset();
      } else if (name == "pgBorders") {
        in_borders = false;
      }
      continue;
    }
    if (!is_tag(ev.kind)) continue;
    bool empty = ev.kind == px::Kind::Empty;
    if (name == "p") {
      ++counter;
    } else if (name == "sectPr") {
      if (cur) continue;
      SectInfo s;
      if (!done.empty()) {
        const SectInfo& last = done.back();
        s.default_header = last.default_header;
        s.first_header = last.first_header;
        s.default_footer = last.default_footer;
        s.first_footer = last.first_footer;
        s.width = last.width;
        s.height = last.height;
        s.margin_left = last.margin_left;
        s.margin_right = last.margin_right;
        s.margin_top = last.margin_top;
        s.margin_bottom = last.margin_bottom;
        s.header_distance = last.header_distance;
        s.footer_distance = last.footer_distance;
      }
      s.paragraphs = counter;
      counter = 0;
      cur = std::move(s);
      if (empty) {
        done.push_back(std::move(*cur));
        cur.reset();
      }
    } else if (!cur) {
      continue;
    } else if (name == "pgSz") {
      set_twips(cur->width, p, "w");
      set_twips(cur->height, p, "h");
    } else if (name == "pgMar") {
      set_twips(cur->margin_left, p, "left");
      set_twips(cur->margin_right, p, "right");
      set_twips(cur->margin_top, p, "top");
      set_twips(cur->margin_bottom, p, "bottom");
      set_twips(cur->header_distance, p, "header");
      set_twips(cur->footer_distance, p, "footer");
    } else if (name == "titlePg") {
      cur->title_page = xml::flag(p);
    } else if (name == "type") {
      auto v = xml::attr(p, "val");
      cur->continuous = v && *v == "continuous";
    } else if (name == "headerReference" || name == "footerReference") {
      auto type = xml::attr(p, "type");
      bool header = name == "headerReference";
      std::optional<std::string>* slot = nullptr;
      if (!type || *type == "default") slot = header ? &cur->default_header : &cur->default_footer;
      else if (*type == "first") slot = header ? &cur->first_header : &cur->first_footer;
      if (slot) *slot = xml::attr(p, "id");
    } else if (name == "pgBorders") {
      in_borders = !empty;
      auto from = xml::attr(p, "offsetFrom");
      border_from = from && *from == "text" ? "text" : "page";
    } else if (in_borders && cur->border_kind == 2 &&
               (name == "top" || name == "left" || name == "bottom" || name == "right")) {
      if (!docstyles::draws_line(p)) continue;
      auto color = xml::attr(p, "color");
      auto rgb = color ? xml::hex_color(*color) : std::nullopt;
      cur->border_color = rgb.value_or(Rgb{});
      auto sz = xml::attr(p, "sz");
      auto szn = sz ? xml::number(*sz) : std::nullopt;
      cur->border_width = std::clamp(szn ? *szn * 0.125f : 0.5f, 0.25f, 12.0f);
      auto space = xml::attr(p, "space");
      auto spn = space ? xml::number(*space) : std::nullopt;
      cur->border_space = spn ? *spn : 24.0f;
      cur->border_kind = border_from == "text" ? 1 : 0;
    }
  }
  return done;
}

namespace {

using xml::has_non_space;
using xml::Part;
using xml::read_part;
using xml::rels_name;

PageGeom geometry(const SectInfo& s) {
  return {s.width, s.height, s.margin_left, s.margin_right, s.margin_top, s.margin_bottom, true, true};
}

// The blocks of one header or footer part, or nothing when the id leads nowhere.
RenderResult<std::vector<Block>> decoration(const tavix_formats::ZipArchive& zip, const Limits& limits,
                                            const std::optional<std::string>& id, const xml::Rels& doc_rels,
                                            const xml::ThemeFonts& theme, const Part& theme_part,
                                            const std::shared_ptr<Pictures>& pictures, const PageGeom& page) {
  if (!id) return std::vector<Block>{};
  auto rel = doc_rels.find(*id);
  if (rel == doc_rels.end() || rel->second.external) return std::vector<Block>{};
  std::string name = xml::resolve_part("word", rel->second.target);
  auto part = read_part(zip, name, limits);
  if (!part) return tavix_core::fail(part.error());
  if (!*part) return std::vector<Block>{};
  auto rels_part = read_part(zip, rels_name(name), limits);
  if (!rels_part) return tavix_core::fail(rels_part.error());
  auto styles_part = read_part(zip, "word/styles.xml", limits);
  if (!styles_part) return tavix_core::fail(styles_part.error());
  auto numbering_part = read_part(zip, "word/numbering.xml", limits);
  if (!numbering_part) return tavix_core::fail(numbering_part.error());

  docstyles::Styles styles;
  if (*styles_part)
    styles = docstyles::read(**styles_part, theme_part ? std::optional<std::string_view>(*theme_part) : std::nullopt);
  Numbering numbering = *numbering_part ? read_numbering(**numbering_part) : Numbering{};
  Walker w(&zip, limits, styles, theme, numbering, *rels_part ? xml::relationships(**rels_part) : xml::Rels{});
  w.share_pictures(pictures);
  w.set_page(page);
  if (theme_part) w.set_theme_colors(xml::theme_scheme(*theme_part));
  w.walk(**part);
  return std::move(w).finish();
}

}  // namespace

}  // namespace tavix_render::docx

namespace tavix_render {

RenderResult<Document> docx::read(Bytes bytes, const Limits& limits) {
  auto zip = container::open_zip(bytes, limits);
  if (!zip) return tavix_core::fail(zip.error());
  const tavix_formats::ZipArchive& z = **zip;

  auto main = read_part(z, "word/document.xml", limits);
  if (!main) return tavix_core::fail(main.error());
  if (!*main) return tavix_core::fail(RenderError::unreadable(kBodyMissing));
  const std::string& body = **main;

  Part optional[5];
  const char* names[5] = {"word/theme/theme1.xml", "word/styles.xml", "word/numbering.xml",
                          "word/_rels/document.xml.rels", "docProps/core.xml"};
  for (int i = 0; i < 5; ++i) {
    auto part = read_part(z, names[i], limits);
    if (!part) return tavix_core::fail(part.error());
    optional[i] = std::move(*part);
  }
  const Part& theme_part = optional[0];

  docstyles::Styles styles;
  if (optional[1])
    styles = docstyles::read(*optional[1], theme_part ? std::optional<std::string_view>(*theme_part) : std::nullopt);
  Numbering numbering = optional[2] ? read_numbering(*optional[2]) : Numbering{};
  xml::Rels rels = optional[3] ? xml::relationships(*optional[3]) : xml::Rels{};

  Document doc;
  if (optional[4])
    if (auto title = xml::element_text(*optional[4], "title"); title && has_non_space(*title)) doc.title = *title;

  xml::ThemeFonts theme = theme_part ? xml::theme_fonts(*theme_part) : xml::ThemeFonts{};

  Walker walker(&z, limits, styles, theme, numbering, rels);
  auto pictures = std::make_shared<Pictures>();
  walker.share_pictures(pictures);
  if (theme_part) walker.set_theme_colors(xml::theme_scheme(*theme_part));
  std::vector<SectInfo> sections = read_sections(body);
  size_t box = 0;
  for (size_t i = 0; i < sections.size(); ++i)
    if (sections[i].paragraphs >= sections[box].paragraphs) box = i;
  SectInfo page = sections.empty() ? SectInfo{} : sections[box];
  // Floats are placed on the page of the section they start in; the body
  // starts in the first one, whose properties come only at its end.
  if (!sections.empty()) walker.set_page(geometry(sections.front()));
  for (size_t i = 1; i < sections.size(); ++i) walker.new_page.push_back(!sections[i].continuous);

  walker.walk(body);
  main->reset();  // the body text is done with: a header may be as large
  if (walker.capped()) doc.notices.emplace_back(kLongNotice);
  doc.content = std::move(walker).finish();

  doc.page = Page{page.width, page.height, page.margin_left, page.margin_right, page.margin_top, page.margin_bottom};
  doc.decor.border_width = page.border_width;
  doc.decor.border_space = page.border_space;
  doc.decor.border_color = page.border_color;
  doc.decor.border_kind = page.border_kind;
  doc.decor.header_space = page.header_distance;
  doc.decor.footer_space = page.footer_distance;

  bool first_rule = box == 0 && page.title_page;
  const auto& header_id = first_rule && page.first_header ? page.first_header : page.default_header;
  const auto& footer_id = first_rule && page.first_footer ? page.first_footer : page.default_footer;
  auto header = decoration(z, limits, header_id, rels, theme, theme_part, pictures, geometry(page));
  if (!header) return tavix_core::fail(header.error());
  doc.decor.header = std::move(*header);
  auto footer = decoration(z, limits, footer_id, rels, theme, theme_part, pictures, geometry(page));
  if (!footer) return tavix_core::fail(footer.error());
  doc.decor.footer = std::move(*footer);
  return doc;
}

}  // namespace tavix_render
