#include "core/deadline_thread.hpp"
#include "formats/unicode.hpp"
#include "render/container.hpp"
#include "render/odf/reader.hpp"
#include "render/readers.hpp"

namespace tavix_render::odf {

namespace {

// Header or footer of the first master page, read from the raw part: the
// prefixed name keeps the left- and first-page variants out.
std::vector<Block> decoration(std::string_view xml_text, std::string_view element, Ctx& ctx) {
  std::string open = "<" + std::string(element);
  size_t at = 0;
  for (;; ++at) {
    at = xml_text.find(open, at);
    if (at == std::string_view::npos) return {};
    size_t next = at + open.size();
    if (next < xml_text.size() && std::string_view(" \t\n\r>").find(xml_text[next]) != std::string_view::npos) break;
  }
  size_t gt = xml_text.find('>', at);
  if (gt == std::string_view::npos || xml_text[gt - 1] == '/') return {};
  size_t close = xml_text.find("</" + std::string(element) + ">", gt);
  if (close == std::string_view::npos) return {};
  std::string wrapped = "<r>" + std::string(xml_text.substr(gt + 1, close - gt - 1)) + "</r>";
  px::Parser p(wrapped);
  p.next();
  std::vector<Block> blocks;
  body(p, ctx, std::nullopt, Run{}, blocks);
  return blocks;
}

// Reading stops at the body's first child: the kind of document it names.
std::string_view body_kind(px::Parser& p) {
  bool in_body = false;
  for (uint64_t events = 1;; ++events) {
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) return {};
    if (events % 4096 == 0 && tavix_core::stop_requested()) return {};
    if (ev.kind != px::Kind::Start) continue;
    auto name = ev.local_name();
    if (name == "body") in_body = true;
    else if (in_body && (name == "text" || name == "spreadsheet" || name == "presentation")) return name;
  }
}

// styles.xml and meta.xml only add to the picture: when either is damaged the
// document is shown without it.
RenderResult<xml::Part> optional_part(const tavix_formats::ZipArchive& zip, std::string_view name,
                                      const Limits& limits) {
  auto part = xml::read_part(zip, name, limits);
  if (!part && part.error().kind == RenderError::Kind::Unreadable) return xml::Part{};
  return part;
}

}  // namespace

Decor decor_of(std::string_view styles_xml, Ctx& ctx) {
  Decor d;
  d.header = decoration(styles_xml, "style:header", ctx);
  d.footer = decoration(styles_xml, "style:footer", ctx);
  d.border_kind = 2;
  d.header_space = 36;
  d.footer_space = 36;
  return d;
}

RenderResult<Document> read(Bytes bytes, const Limits& limits) {
  auto zip = container::open_zip(bytes, limits);
  if (!zip) return tavix_core::fail(zip.error());
  const auto& z = **zip;
  auto content = xml::read_part(z, "content.xml", limits);
  if (!content) return tavix_core::fail(content.error());
  auto styles_xml = optional_part(z, "styles.xml", limits);
  if (!styles_xml) return tavix_core::fail(styles_xml.error());
  auto meta = optional_part(z, "meta.xml", limits);
  if (!meta) return tavix_core::fail(meta.error());
  if (!*content) return tavix_core::fail(RenderError::unreadable("the file has no content"));
  std::string_view styles_text = *styles_xml ? std::string_view(**styles_xml) : std::string_view();

  std::optional<std::string> title;
  if (*meta)
    if (auto t = xml::element_text(**meta, "title")) {
      std::string_view trimmed = tavix_formats::trim_white_space(*t);
      if (!trimmed.empty()) title = std::string(trimmed);
    }

  Styles styles;
  read_styles(styles_text, styles);
  read_styles(**content, styles);
  Ctx ctx(styles, z, limits);

  px::Parser p(**content);
  std::string_view kind = body_kind(p);
  Document doc;
  if (kind == "spreadsheet") {
    doc = odf_calc::read(p, ctx);
  } else if (kind == "presentation") {
    doc = odf_draw::read(p, ctx, styles_text);
  } else if (kind == "text") {
    std::vector<Block> blocks;
    body(p, ctx, std::nullopt, Run{}, blocks);
    flush_notes(ctx, blocks);
    doc.page = page_of(styles);
    doc.decor = decor_of(styles_text, ctx);
    doc.content = std::move(blocks);
  } else {
    return tavix_core::fail(RenderError::unsupported());
  }

  doc.title = std::move(title);
  for (auto& n : ctx.notes) doc.notices.push_back(std::move(n));
  ctx.notes.clear();
  if (ctx.truncated) doc.notices.emplace_back(kLongNotice);
  return doc;
}

}  // namespace tavix_render::odf
