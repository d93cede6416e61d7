// PowerPoint 97-2003 presentations: the record scan, the edit chain, the
// document walk and the slide assembly, with text-only slides whenever the
// chain of references breaks.
#include <algorithm>

#include "core/deadline_thread.hpp"
#include "formats/le.hpp"
#include "formats/ppt_records.hpp"
#include "render/container.hpp"
#include "render/officeart/doc_pictures.hpp"
#include "render/ppt/reader.hpp"
#include "render/readers.hpp"

namespace tavix_render::legacy_ppt {

namespace le = tavix_formats::le;
namespace ppt = tavix_formats::ppt;
using ppt_shapes::Rec;
using ppt_shapes::recs;

namespace {

constexpr uint16_t kDocument = 1000, kDocumentAtom = 1001, kSlide = 1006, kSlideAtom = 1007, kEnvironment = 1010,
                   kSlidePersist = 1011, kMainMaster = 1016, kDrawingGroup = 1035, kDrawing = 1036,
                   kFontCollection = 2005, kColorScheme = 2032, kTextHeader = 3999, kStyleTextProp = 4001,
                   kTextMasterStyle = 4003, kTextRuler = 4006, kFontEntity = 4023, kInteractiveInfo = 4063,
                   kSlideList = 4080, kBse = 0xF007;
constexpr uint16_t kFillType = 0x0180, kFillColor = 0x0181, kFillBlip = 0x0186, kFillShadeColors = 0x0197,
                   kFillBools = 0x01BF;

Bytes body_of(Bytes s, const Rec& r) {
  if (r.start > r.end || r.end > s.size()) return {};
  return s.subspan(r.start, r.end - r.start);
}

uint32_t text_kind(Bytes body) { return body.size() >= 4 ? le::u32(body, 0) : 4; }

std::optional<std::array<Rgb, 8>> scheme_of(Bytes body) {
  if (body.size() < 31) return std::nullopt;
  std::array<Rgb, 8> out;
  for (size_t i = 0; i < 8; ++i) out[i] = {body[4 * i], body[4 * i + 1], body[4 * i + 2]};
  return out;
}

// The first ColorSchemeAtom of instance 1 decides; a short one means none.
std::optional<std::array<Rgb, 8>> first_scheme(Bytes s, const std::vector<Rec>& children) {
  for (const Rec& r : children)
    if (r.type == kColorScheme && r.instance == 1) return scheme_of(body_of(s, r));
  return std::nullopt;
}

// A background is filled only when its own properties say so: the fill
// switch where its use bit is set, else a fill colour or picture it names.
// The drawing's defaults switch every shape's fill on and are no say here.
bool background_filled(const ppt_shapes::Props& own) {
  if (auto it = own.find(kFillBools); it != own.end() && (it->second & (1u << 20))) return it->second & (1u << 4);
  return own.contains(kFillColor) || own.contains(kFillBlip);
}

const Rec* first_of(const std::vector<Rec>& children, uint16_t type) {
  for (const Rec& r : children)
    if (r.type == type) return &r;
  return nullptr;
}

}  // namespace

std::string long_notice() {
  return "This presentation is long, so only the first " + std::to_string(kMaxSlides) + " slides are shown.";
}

RenderResult<Scanned> scan(Bytes s) {
  Scanned out;
  struct Open {
    uint64_t end;
    uint16_t type;
  };
  std::vector<Open> open;
  uint32_t kind = 4;
  bool any = false;
  size_t text = 0;
  uint64_t p = 0;
  for (size_t n = 0;; ++n) {
    if ((n & 0xFFF) == 0 && tavix_core::stop_requested()) break;
    while (!open.empty() && open.back().end <= p) {
      if (open.back().type == kSlide) kind = 4;
      open.pop_back();
    }
    auto h = ppt::header_at(s, p);
    if (!h) break;
    const uint64_t end = p + 8 + uint64_t{h->length};  // below 2^33: no overflow
    if (h->container()) {
      if (open.size() >= kMaxNesting) {
        // Too deep to follow: passed over whole, and only its slide is short.
        if (std::any_of(open.begin(), open.end(), [](const Open& o) { return o.type == kSlide; }) &&
            out.slides.size() <= kMaxSlides)
          out.cut.back() = true;
        p = end;
        any = true;
        continue;
      }
      // One list more than can be shown tells that the rest is cut.
      if (h->type == kSlide && out.slides.size() <= kMaxSlides) {
        out.slides.emplace_back();
        out.cut.push_back(false);
      }
      open.push_back({std::min<uint64_t>(end, s.size()), h->type});
      p += 8;
      any = true;
      continue;
    }
    if (end > s.size()) break;
    Bytes body = s.subspan(p + 8, h->length);
    if (h->type == kDocumentAtom && body.size() >= 8) {
      float w = le::u32(body, 0) * 0.125f, ht = le::u32(body, 4) * 0.125f;
      if (w > 0 && w < 20000 && ht > 0 && ht < 20000) out.width = w, out.height = ht;
    } else if (h->type == kTextHeader) {
      kind = text_kind(body);
    } else if (h->type == ppt::kTextCharsAtom || h->type == ppt::kTextBytesAtom) {
      bool in_slide = std::any_of(open.begin(), open.end(), [](const Open& o) { return o.type == kSlide; });
      // Only the slides that can be shown keep their text, within a total.
      if (in_slide && out.slides.size() <= kMaxSlides && text < kMaxScanText) {
        std::string t = h->type == ppt::kTextCharsAtom ? container::utf16(body) : ppt::text_bytes(body);
        text += t.size();
        out.slides.back().emplace_back(kind, std::move(t));
      }
      if (in_slide) kind = 4;
    }
    p = end;
    any = true;
  }
  if ((s.size() >= 1 && s.size() <= 7) || (!s.empty() && !any))
    return tavix_core::fail(RenderError::unreadable(kDamaged));
  return out;
}

std::vector<std::string> fonts_of(Bytes s, size_t start, size_t end) {
  std::vector<std::string> out;
  for (const Rec& c : recs(s, start, end)) {
    if (c.type != kFontCollection) continue;
    for (const Rec& f : recs(s, c.start, c.end)) {
      if (f.type != kFontEntity) continue;
      Bytes b = body_of(s, f);
      size_t units = std::min<size_t>(b.size() / 2, 32);
      for (size_t i = 0; i < units; ++i)
        if (b[2 * i] == 0 && b[2 * i + 1] == 0) {
          units = i;
          break;
        }
      out.push_back(container::utf16(b.first(2 * units)));
    }
  }
  return out;
}

// Walked with a stack of open containers; nesting is bounded at 64 as the
// file asks for no more.
std::vector<BlipAt> blip_list(Bytes s, size_t start, size_t end, unsigned depth) {
  std::vector<BlipAt> out;
  struct Open {
    std::vector<Rec> children;
    size_t next = 0;
    unsigned depth = 0;
  };
  std::vector<Open> open;
  open.push_back({recs(s, start, end), 0, depth});
  while (!open.empty() && out.size() < kMaxPictureEntries) {
    Open& o = open.back();
    if (o.next == o.children.size()) {
      open.pop_back();
      continue;
    }
    const Rec r = o.children[o.next++];
    if (r.type == kBse) {
      auto delay = le::u32_at(s, uint64_t{r.start} + 28);
      if (delay && *delay != 0xFFFFFFFF) {
        out.push_back({true, *delay, *delay});
      } else {
        const uint8_t name = le::u8(s, uint64_t{r.start} + 33);
        out.push_back({false, std::min<uint64_t>(uint64_t{r.start} + 36 + name, r.end), r.end});
      }
    } else if (r.version == 0xF && o.depth < kMaxNesting) {
      Open inner{recs(s, r.start, r.end), 0, o.depth + 1};
      open.push_back(std::move(inner));
    }
  }
  return out;
}

std::vector<Listed> read_list(Bytes s, size_t start, size_t end) {
  std::vector<Listed> out;
  for (const Rec& r : recs(s, start, end)) {
    Bytes b = body_of(s, r);
    if (r.type == kSlidePersist) {
      Listed l;
      l.persist = b.size() >= 4 ? le::u32(b, 0) : 0;
      l.slide_id = b.size() >= 16 ? le::u32(b, 12) : 0;
      out.push_back(std::move(l));
      continue;
    }
    if (out.empty()) continue;
    auto& texts = out.back().texts;
    switch (r.type) {
      case kTextHeader: texts.push_back(TextSrc{{}, {}, {}, {}, text_kind(b)}); break;
      case ppt::kTextCharsAtom:
      case ppt::kTextBytesAtom: {
        auto units = r.type == ppt::kTextCharsAtom ? ppt::char_units(b) : ppt::byte_units(b);
        if (texts.empty() || !texts.back().text.empty()) texts.push_back(TextSrc{});
        texts.back().text = std::move(units);
        break;
      }
      case kStyleTextProp:
        if (!texts.empty()) texts.back().style = b;
        break;
      case kTextRuler:
        if (!texts.empty()) texts.back().ruler = b;
        break;
      case kInteractiveInfo:
        if (!texts.empty() && b.size() >= 8) texts.back().links.emplace_back(le::u32(b, 0), le::u32(b, 4));
        break;
      default: break;
    }
  }
  return out;
}

Deck::Deck(Bytes stream, std::optional<Bytes> pictures, EditChain chain, uint64_t max_picture)
    : stream_(stream), pictures_(pictures), chain_(std::move(chain)), max_picture_(max_picture) {}

std::optional<Container> Deck::container(uint32_t persist) const {
  auto it = chain_.persist.find(persist);
  if (it == chain_.persist.end()) return std::nullopt;
  auto h = ppt::header_at(stream_, it->second);
  if (!h || !h->container()) return std::nullopt;
  const uint64_t start = uint64_t{it->second} + 8;
  return Container{static_cast<size_t>(start), static_cast<size_t>(std::min<uint64_t>(start + h->length, stream_.size())),
                   h->instance, h->type};
}

bool Deck::walk_document() {
  auto it = chain_.persist.find(chain_.document);
  if (it == chain_.persist.end()) return false;
  auto h = ppt::header_at(stream_, it->second);
  if (!h || h->type != kDocument) return false;
  const uint64_t start = uint64_t{it->second} + 8;
  for (const Rec& r : recs(stream_, start, std::min<uint64_t>(start + h->length, stream_.size()))) {
    switch (r.type) {
      case kEnvironment:
        fonts_ = fonts_of(stream_, r.start, r.end);
        document_styles_.clear();
        for (const Rec& c : recs(stream_, r.start, r.end))
          if (c.type == kTextMasterStyle)
            document_styles_[c.instance] = ppt_text::master_levels(body_of(stream_, c), c.instance > 4);
        masterless_styles_ = with_document_styles({});
        break;
      case kDrawingGroup:
        blips_ = blip_list(stream_, r.start, r.end, 0);
        defaults_ = ppt_shapes::drawing_defaults(stream_, r.start, r.end);
        break;
      case kSlideList:
        if (r.instance == 0) slide_list_ = read_list(stream_, r.start, r.end);
        else if (r.instance == 1) master_list_ = read_list(stream_, r.start, r.end);
        break;
      default: break;
    }
  }
  return true;
}

std::optional<Master> Deck::read_master(uint32_t persist, uint32_t depth) const {
  auto c = container(persist);
  if (!c || (c->type != kSlide && c->type != kMainMaster)) return std::nullopt;
  Master m;
  const auto children = recs(stream_, c->start, c->end);
  bool scheme_seen = false;
  for (const Rec& r : children) {
    if (r.type == kDrawing) {
      m.drawing = ppt_shapes::parse_drawing(stream_, r.start, r.end);
    } else if (r.type == kColorScheme && r.instance == 1 && !scheme_seen) {
      scheme_seen = true;
      if (auto s = scheme_of(body_of(stream_, r))) m.scheme = *s;
    } else if (r.type == kTextMasterStyle) {
      m.styles[r.instance] = ppt_text::master_levels(body_of(stream_, r), r.instance > 4);
    }
  }
  // A title master's styles lie over those of the master it names.
  const Rec* atom = first_of(children, kSlideAtom);
  if (depth < kMaxMasterDepth && atom && atom->end - atom->start >= 16 && atom->end <= stream_.size()) {
    const uint32_t ref = le::u32(stream_, atom->start + 12);
    for (const Listed& l : master_list_) {
      if (l.slide_id != ref) continue;
      if (l.persist != persist)
        if (auto parent = read_master(l.persist, depth + 1)) m.styles = ppt_shapes::styles_over(m.styles, parent->styles);
      break;
    }
  }
  return m;
}

std::optional<Image> Deck::picture(size_t index) {
  if (index == 0 || index > blips_.size()) return std::nullopt;
  auto [it, fresh] = picture_cache_.try_emplace(index);
  if (!fresh) return it->second;  // each picture is decoded once per document
  const BlipAt& at = blips_[index - 1];
  Bytes bytes;
  if (at.delay) {
    if (!pictures_ || at.start > pictures_->size()) return std::nullopt;
    bytes = pictures_->subspan(at.start);
  } else {
    if (at.start > at.end || at.end > stream_.size()) return std::nullopt;
    bytes = stream_.subspan(at.start, at.end - at.start);
  }
  auto blip = doc_pictures::find_blip(bytes, 0);
  if (!blip) return std::nullopt;
  using Source = doc_pictures::Pictures::Source;
  std::optional<doc_pictures::Decoded> decoded;
  if (const auto* kept = decoded_.kept(Source::Store, blip->content)) {
    decoded = *kept;
  } else {
    decoded = doc_pictures::decode_blip(blip->type, blip->instance, blip->content, max_picture_, decoded_);
    decoded_.keep(Source::Store, blip->content, decoded);
  }
  if (!decoded) return std::nullopt;
  Image img;
  img.data = std::move(decoded->data);
  img.mime = decoded->mime;
  it->second = std::move(img);
  return it->second;
}

// A master's styles lie over the document's; but text of the kind "other",
// the text boxes put on slides, takes the document's own style first, as
// PowerPoint sets them.
ppt_text::MasterStyles Deck::with_document_styles(const ppt_text::MasterStyles& master) const {
  constexpr uint16_t kOther = 4;
  if (document_styles_.empty()) return master;
  ppt_text::MasterStyles out = ppt_shapes::styles_over(master, document_styles_);
  if (auto other = document_styles_.find(kOther); other != document_styles_.end())
    out = ppt_shapes::styles_over({{kOther, other->second}}, out);
  return out;
}

const Master* Deck::master_for(std::optional<uint32_t> reference) {
  if (master_list_.empty()) return nullptr;
  const Listed* entry = &master_list_.front();
  if (reference)
    for (const Listed& l : master_list_)
      if (l.slide_id == *reference) {
        entry = &l;
        break;
      }
  auto [it, fresh] = masters_.try_emplace(entry->persist);
  if (fresh) {
    it->second = read_master(entry->persist, 0);
    if (it->second) it->second->styles = with_document_styles(it->second->styles);
  }
  return it->second ? &*it->second : nullptr;
}

Slide Deck::assemble(const Container& c, const Listed& listed, float width, float height) {
  const auto children = recs(stream_, c.start, c.end);
  uint16_t flags = 7;
  std::optional<uint32_t> reference;
  if (const Rec* atom = first_of(children, kSlideAtom)) {
    Bytes b = body_of(stream_, *atom);
    if (b.size() >= 16) {
      reference = le::u32(b, 12);
      flags = b.size() >= 22 ? le::u16(b, 20) : 7;
    }
  }
  const Master* master = master_for(reference);
  const auto own_scheme = first_scheme(stream_, children);
  std::array<Rgb, 8> scheme = kDefaultScheme;
  if (flags & 2) scheme = master ? master->scheme : own_scheme.value_or(kDefaultScheme);
  else scheme = own_scheme ? *own_scheme : master ? master->scheme : kDefaultScheme;

  ppt_shapes::Drawing drawing;
  if (const Rec* d = first_of(children, kDrawing)) drawing = ppt_shapes::parse_drawing(stream_, d->start, d->end);

  Slide slide;
  slide.width = width;
  slide.height = height;
  const bool master_shapes = (flags & 1) && master;
  slide.cut = drawing.crowded || (master_shapes && master->drawing.crowded);
  slide.deep = drawing.cut || (master_shapes && master->drawing.cut);
  ppt_shapes::SlideCtx ctx;
  ctx.fonts = fonts_;
  ctx.scheme = scheme;
  ctx.styles = master ? &master->styles : document_styles_.empty() ? nullptr : &masterless_styles_;
  if (master) ctx.master_shapes = master->drawing.shapes;
  ctx.defaults = defaults_;
  ctx.texts = listed.texts;
  ctx.picture = [this](uint32_t index) { return picture(index); };
  ctx.budget = &text_budget_;
  ppt_shapes::OutlineCache outlines;
  ctx.outlines = &outlines;

  auto place = [&](const ppt_shapes::Raw& raw, bool from_master) {
    if (shapes_ >= kMaxShapes) {
      shapes_capped_ = true;
      return;
    }
    if (auto shape = ppt_shapes::convert(raw, ctx, from_master)) {
      slide.shapes.push_back(std::move(*shape));
      ++shapes_;
    }
  };
  if ((flags & 1) && master)
    for (const auto& raw : master->drawing.shapes)
      if (!raw.placeholder) place(raw, true);
  for (const auto& raw : drawing.shapes) place(raw, false);

  const ppt_shapes::Raw* bg = nullptr;
  const ppt_shapes::Raw* master_bg = master && master->drawing.background ? &*master->drawing.background : nullptr;
  const ppt_shapes::Raw* own_bg = drawing.background ? &*drawing.background : nullptr;
  bg = (flags & 4) ? (master_bg ? master_bg : own_bg) : (own_bg ? own_bg : master_bg);
  if (bg && background_filled(bg->props)) {
    const auto props = ppt_shapes::merged_props(defaults_, bg->props);
    auto get = [&](uint16_t id) -> std::optional<uint32_t> {
      auto p = props.find(id);
      return p == props.end() ? std::nullopt : std::optional<uint32_t>(p->second);
    };
    const uint32_t fill_type = get(kFillType).value_or(0);
    // The colour it names itself; the drawing's default colour is for shapes.
    std::optional<Rgb> color;
    if (auto ref = bg->props.find(kFillColor); ref != bg->props.end())
      color = ppt_shapes::resolve_color_at(ref->second, scheme, props, 0);
    if (fill_type == 3) {
      if (auto blip = get(kFillBlip))
        if (auto img = picture(*blip)) slide.bg_image = std::move(*img);
      if (!slide.bg_image) slide.bg_color = color;
    } else if (fill_type >= 4 && fill_type <= 8) {
      std::optional<Bytes> shades;
      if (auto sc = bg->complex.find(kFillShadeColors); sc != bg->complex.end()) shades = sc->second;
      slide.bg_gradient = ppt_shapes::gradient_of(props, shades, color.value_or(Rgb{255, 255, 255}), scheme);
      slide.bg_color = color;
    } else {
      slide.bg_color = color;
    }
  }
  return slide;
}

std::optional<std::vector<Slide>> Deck::slides(float width, float height) {
  std::vector<Slide> out;
  for (size_t n = 0; n < slide_list_.size() && n < kMaxSlides; ++n) {
    if (tavix_core::stop_requested()) break;
    const Listed& listed = slide_list_[n];
    auto c = container(listed.persist);
    if (!c || c->type != kSlide) return std::nullopt;
    out.push_back(assemble(*c, listed, width, height));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace tavix_render::legacy_ppt

namespace tavix_render {

RenderResult<Document> legacy_ppt::read(Bytes bytes, const Limits& limits) {
  auto ole = container::open_ole(bytes);
  if (!ole) return tavix_core::fail(ole.error());
  Document doc;
  doc.title = container::ole_title(*ole);
  // A PowerPoint 95 presentation saved with a PowerPoint 97 copy: the copy is
  // the one this reader knows.
  const std::string dir = ppt::storage_of(*ole);
  auto stream = container::stream(*ole, dir + "/PowerPoint Document");
  if (!stream) return tavix_core::fail(stream.error());
  const Bytes s = *stream;

  // The copy's own streams first, else the root's.
  auto optional_stream = [&](const std::string& name) -> std::optional<std::vector<uint8_t>> {
    for (const std::string& path : {dir + name, name})
      if (ole->exists(path))
        if (auto got = container::stream(*ole, path)) return std::move(*got);
    return std::nullopt;
  };
  std::optional<std::vector<uint8_t>> user = optional_stream("/Current User"), pictures = optional_stream("/Pictures");
  if (ppt::encrypted(user ? Bytes(*user) : Bytes(), s)) return tavix_core::fail(RenderError::encrypted());
  auto scanned = scan(s);
  if (!scanned) return tavix_core::fail(scanned.error());

  std::optional<std::vector<Slide>> slides;
  bool long_list = false, capped = false, text_cut = false;
  if (user && user->size() >= 20)
    if (auto chain = edit_chain(s, le::u32(*user, 16))) {
      Deck deck(s, pictures ? std::optional<Bytes>(*pictures) : std::nullopt, std::move(*chain), limits.max_picture);
      if (deck.walk_document() && !deck.slide_list().empty()) {
        slides = deck.slides(scanned->width, scanned->height);
        long_list = deck.long_list();
        capped = deck.shapes_capped();
        text_cut = deck.text_cut();
      }
    }
  if (!slides) {
    doc.notices.push_back(kTextOnlyNotice);
    slides.emplace();
    long_list = scanned->slides.size() > kMaxSlides;
    for (size_t n = 0; n < scanned->slides.size() && n < kMaxSlides; ++n) {
      slides->push_back(plain_slide(scanned->slides[n], scanned->width, scanned->height));
      slides->back().cut = scanned->cut[n];
    }
    capped = false;
    text_cut = false;
    if (slides->empty()) return tavix_core::fail(RenderError::unreadable(kNoSlides));
  }
  if (long_list) doc.notices.push_back(long_notice());
  if (capped) doc.notices.push_back(kManyShapesNotice);
  if (text_cut) doc.notices.push_back(kLongTextNotice);
  doc.content = std::move(*slides);
  return doc;
}

}  // namespace tavix_render
