// Document-level structures: list definitions and labels, the section table
// and page box, drawn-object anchors, embedded objects, headers and footers.
#include <algorithm>
#include <limits>
#include <unordered_map>

#include "core/deadline_thread.hpp"
#include "formats/le.hpp"
#include "formats/text_codec.hpp"
#include "render/doc/reader.hpp"
#include "render/emf_svg.hpp"
#include "render/numfmt.hpp"

namespace tavix_render::legacy_doc {

namespace le = tavix_formats::le;

// Reads two linked tables: list definitions from fc_lst, then the overrides paragraphs refer to at
// fc_lfo. The level records follow the definitions and lie outside the length lcb_lst gives, so
// lcb_lst is only tested for zero. One record that does not fit fails the whole read, because
// every later level offset depends on it.
std::optional<Lists> Lists::read(Bytes table, uint32_t fc_lst, uint32_t lcb_lst, uint32_t fc_lfo, uint32_t lcb_lfo) {
  if (lcb_lst == 0 || lcb_lfo == 0) return std::nullopt;
  if (!le::fits(table, fc_lfo, lcb_lfo)) return std::nullopt;
  // The list data runs up to the overrides; reversed offsets leave none.
  if (fc_lfo < fc_lst || fc_lfo - fc_lst < 2) return std::nullopt;
  Bytes data = table.subspan(fc_lst, fc_lfo - fc_lst);
  size_t count = le::u16(data, 0);
  if (count > 4000) return std::nullopt;
  Lists out;
  // The 28-byte list entries come first, then the levels of all lists in the same order. This
  // cursor therefore runs on from one list to the next; with 3 lists it starts at 2 + 84 = 86.
  size_t levels_at = 2 + 28 * count;
  for (size_t i = 0; i < count; ++i) {
    size_t at = 2 + 28 * i;
    if (!le::fits(data, at, 28)) return std::nullopt;
    int32_t id = static_cast<int32_t>(le::u32(data, at));
    size_t n = (data[at + 26] & 1) ? 1 : 9;
    std::vector<ListLevel> levels;
    for (size_t k = 0; k < n; ++k) {
      if (!le::fits(data, levels_at, 28)) return std::nullopt;
      ListLevel lv;
      lv.start = static_cast<int32_t>(le::u32(data, levels_at));
      lv.nfc = data[levels_at + 4];
      // Two blocks of property bytes lie between a level's 28-byte head and its text. For a head
      // at 86 with lengths 10 and 6, the text count is at 130, three units fill 132 to 137, and
      // the next level starts at 138.
      size_t skip = size_t{data[levels_at + 24]} + data[levels_at + 25];
      size_t text_at = levels_at + 28 + skip;
      auto units = le::u16_at(data, text_at);
      if (!units || !le::fits(data, text_at + 2, 2 * size_t{*units})) return std::nullopt;
      for (size_t u = 0; u < *units; ++u) lv.text.push_back(le::u16(data, text_at + 2 + 2 * u));
      levels_at = text_at + 2 + 2 * size_t{*units};
      levels.push_back(std::move(lv));
    }
    // Must run before the push, while the size is still the new entry's index. A repeated id keeps
    // its first list.
    out.by_id.emplace(id, out.lists.size());
    out.lists.emplace_back(id, std::move(levels));
  }
  Bytes lfo = table.subspan(fc_lfo, lcb_lfo);
  if (lcb_lfo < 4) return std::nullopt;
  size_t mac = le::u32(lfo, 0);
  if (mac > 40000) return std::nullopt;
  // Only the list id that opens each 16-byte override is kept. Its position is what a paragraph's
  // ilfo selects, so an entry may not be skipped.
  for (size_t i = 0; i < mac; ++i) {
    auto id = le::u32_at(lfo, 4 + 16 * i);
    if (!id) return std::nullopt;
    out.lfo_ids.push_back(static_cast<int32_t>(*id));
  }
  return out;
}

// Advances the counters as a side effect, so call it once per paragraph, in story order. Nothing
// means the paragraph has no label; a list that cannot be resolved still gets a bullet.
std::optional<Label> list_label(const Look& look, const Pap& pap, bool has_mark, Counters& counters) {
  if (!pap.ilfo || *pap.ilfo == 0) return std::nullopt;
  const Label bullet{{}, true};
  if (!look.lists || !has_mark) return bullet;
  const Lists& ls = *look.lists;
  size_t lfo = *pap.ilfo - 1u;
  if (lfo >= ls.lfo_ids.size()) return bullet;
  int32_t id = ls.lfo_ids[lfo];
  auto it = ls.by_id.find(id);
  if (it == ls.by_id.end() || ls.lists[it->second].second.empty()) return bullet;
  const auto& levels = ls.lists[it->second].second;
  // A list holds one or nine levels, so the clamp also keeps the level within the nine counter
  // slots.
  size_t level = std::min<size_t>(pap.ilvl.value_or(0), levels.size() - 1);
  const ListLevel& lv = levels[level];
  if (lv.nfc == 23) return bullet;
  if (lv.nfc == 255) return std::nullopt;
  // Counters are keyed by list id, not by override, so two overrides of one list continue the same
  // numbering.
  auto& c = counters.by_list[id];
  c.resize(9);
  // With both levels starting at 1, paragraphs at levels 0, 1, 1, 0, 1 count 1, 1.1, 1.2, 2, 2.1:
  // the first use takes the start value, and the reset below makes deeper levels begin again.
  if (!c[level]) c[level] = lv.start;
  else c[level] = std::min<int64_t>(*c[level] + 1, std::numeric_limits<int32_t>::max());
  for (size_t k = level + 1; k < 9; ++k) c[k].reset();
  std::string text;
  // Units 0 to 8 stand for the current number of that level; others are literal text. A level not
  // yet counted shows its start value without storing it, so its own first paragraph still begins
  // there.
  for (uint16_t u : lv.text) {
    if (u <= 8) {
      int64_t n = c[u] ? *c[u] : (u < levels.size() ? levels[u].start : 1);
      uint8_t nfc = u < levels.size() ? levels[u].nfc : 0;
      text += numfmt::page_number(static_cast<uint32_t>(std::max<int64_t>(n, 0)), nfc);
    } else if (u >= 0xD800 && u < 0xE000) {
      text += ' ';
    } else {
      tavix_formats::append_utf8(text, u);
    }
  }
  size_t b = text.find_first_not_of(" \t\r\n");
  size_t e = text.find_last_not_of(" \t\r\n");
  return Label{b == std::string::npos ? std::string() : text.substr(b, e - b + 1), false};
}

namespace {

// The SEPX of section i of PlcfSed, or nothing.
std::optional<Bytes> sepx(Bytes plc, size_t n, size_t i, Bytes word) {
  // The table is n + 1 four-byte positions, then n twelve-byte entries with the property offset 2
  // bytes in. For n = 2 and i = 1 the entry is at 12 + 12 = 24 and the offset at 26.
  size_t sed = 4 * (n + 1) + 12 * i;
  auto fc = le::u32_at(plc, sed + 2);
  // An offset of all ones marks a section without properties of its own.
  if (!fc || *fc == 0xFFFFFFFF) return std::nullopt;
  auto cb = le::u16_at(word, *fc);
  if (!cb) return std::nullopt;
  return le::slice(word, uint64_t{*fc} + 2, *cb);
}

}  // namespace

// Keeps one entry per section even when its properties cannot be read, so that indexes still match
// section numbers; such a section has the defaults of SecInfo and its end position.
std::vector<SecInfo> section_infos(Bytes table, uint32_t fc, uint32_t lcb, Bytes word) {
  std::vector<SecInfo> out;
  auto plc = le::slice(table, fc, lcb);
  if (!plc || lcb < 4) return out;
  size_t n = (lcb - 4) / 16;
  for (size_t i = 0; i < n; ++i) {
    SecInfo s;
    if (auto end = le::u32_at(*plc, 4 * (i + 1))) s.end = *end;
    if (auto g = sepx(*plc, n, i, word)) {
      // The result is ignored on purpose: settings read before a damaged sprm stay in force,
      // whereas page_box rejects the whole list.
      walk_sprms(*g, [&](uint16_t code, Bytes op) {
        uint8_t b = op.empty() ? 0 : op[0];
        auto u16 = le::u16_at(op, 0);
        switch (code) {
          case 0x3009: s.new_page = b != 0; break;
          case 0x300A: s.title_page = b != 0; break;
          case 0x300E: s.nfc = b; break;
          case 0x3011: s.restart = b != 0; break;
          // sprmSPgnStart97, and the 4-byte sprmSPgnStart of later files.
          case 0x501C: case 0x7044:
            if (u16) s.start = static_cast<uint32_t>(static_cast<int16_t>(*u16));
            break;
          case 0xB017: s.header_space = u16 ? *u16 / 20.0f : 36; break;
          case 0xB018: s.footer_space = u16 ? *u16 / 20.0f : 36; break;
          default: break;
        }
      });
    }
    out.push_back(s);
  }
  return out;
}

Page default_page() { return Page{612, 792, 90, 90, 72, 72}; }

// Only the first section decides the page. Its settings overwrite the default page one by one, so
// a missing one keeps its default; a property list too short for one sprm gives the plain default
// page.
std::optional<Page> page_box(Bytes table, uint32_t fc, uint32_t lcb, Bytes word) {
  auto plc = le::slice(table, fc, lcb);
  if (!plc || lcb < 4) return std::nullopt;
  size_t n = (lcb - 4) / 16;
  if (!le::fits(*plc, 4 * (n + 1), 6)) return std::nullopt;
  auto g = sepx(*plc, n, 0, word);
  if (!g) return std::nullopt;
  Page p = default_page();
  if (g->size() < 2) return p;
  bool ok = walk_sprms(*g, [&](uint16_t code, Bytes op) {
    auto u16 = le::u16_at(op, 0);
    if (!u16) return;
    float twips = *u16 / 20.0f;
    // Top and bottom margins may be stored negative, and only their distance matters here: -1440
    // twips becomes 72 points.
    float signed_abs = std::abs(static_cast<int16_t>(*u16)) / 20.0f;
    switch (code) {
      case 0xB01F: p.width = twips; break;
      case 0xB020: p.height = twips; break;
      case 0xB021: p.margin_left = twips; break;
      case 0xB022: p.margin_right = twips; break;
      case 0x9023: p.margin_top = signed_abs; break;
      case 0x9024: p.margin_bottom = signed_abs; break;
      default: break;
    }
  });
  if (!ok) return std::nullopt;
  return p;
}

std::vector<Spa> read_anchors(Bytes table, uint32_t fc, uint32_t lcb, bool* cut) {
  std::vector<Spa> out;
  auto plc = le::slice(table, fc, lcb);
  if (!plc || lcb < 4) return out;
  size_t n = std::min<size_t>((lcb - 4) / 30, kMaxAnchors);
  if (cut && n < (lcb - 4) / 30) *cut = true;
  for (size_t i = 0; i < n; ++i) {
    // The records start after all the positions in the table, so the uncapped count is needed
    // here. With 6,000 anchors they begin at 4 * 6,001 = 24,004, though only 5,000 are read.
    size_t at = 4 * ((lcb - 4) / 30 + 1) + 26 * i;
    if (!le::fits(*plc, at, 26)) continue;
    Bytes r = plc->subspan(at, 26);
    Spa s;
    s.cp = le::u32(*plc, 4 * i);
    s.spid = le::u32(r, 0);
    s.left = static_cast<int32_t>(le::u32(r, 4));
    s.top = static_cast<int32_t>(le::u32(r, 8));
    s.right = static_cast<int32_t>(le::u32(r, 12));
    s.bottom = static_cast<int32_t>(le::u32(r, 16));
    s.flags = le::u16(r, 20);
    out.push_back(s);
  }
  // Anchors at the same position keep their table order.
  std::stable_sort(out.begin(), out.end(), [](const Spa& a, const Spa& b) { return a.cp < b.cp; });
  return out;
}

namespace {

// A path component with control characters trimmed from both ends.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) < 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) < 32) s.remove_suffix(1);
  return s;
}

// Accepts "_123" and "_+123". Ten digits cannot overflow the 64-bit sum, and the check after the
// loop then refuses values such as 4294967296.
std::optional<uint32_t> object_number(std::string_view name) {
  if (name.size() < 2 || name[0] != '_') return std::nullopt;
  name.remove_prefix(1);
  if (name.front() == '+') name.remove_prefix(1);
  if (name.empty() || name.size() > 10) return std::nullopt;
  uint64_t n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(n);
}

}  // namespace

// The result points at directory entries of cf, so it must not outlive them.
std::vector<ObjectStreams> object_streams(const tavix_formats::CompoundFile& cf) {
  std::vector<ObjectStreams> out;
  std::unordered_map<uint32_t, size_t> at;  // object number -> entry of out
  for (const auto& e : cf.entries()) {
    if (e.type != tavix_formats::OleType::Stream) continue;
    std::string path = cf.path(e);
    std::vector<std::string_view> parts;
    std::string_view rest = path;
    // Stops after a fourth part, which is enough to reject streams nested deeper inside an
    // object's storage.
    while (!rest.empty() && parts.size() <= 3) {
      size_t cut = rest.find_first_of("/\\");
      std::string_view part = trimmed(rest.substr(0, cut));
      if (!part.empty()) parts.push_back(part);
      rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    if (parts.size() != 3 || parts[0] != "ObjectPool") continue;
    const tavix_formats::OleEntry* ObjectStreams::*slot = parts[2] == "EPRINT" ? &ObjectStreams::eprint
                                                          : parts[2] == "META" ? &ObjectStreams::meta
                                                          : parts[2] == "PIC"  ? &ObjectStreams::pic
                                                                               : nullptr;
    if (!slot) continue;
    auto n = object_number(parts[1]);
    if (!n) continue;
    // An object's streams need not be adjacent in the directory, so the map gathers them into one
    // entry. At the cap the new index has no entry behind it, and the loop ends before it is used.
    auto [it, fresh] = at.try_emplace(*n, out.size());
    if (fresh) {
      if (out.size() >= kMaxObjects) break;
      out.push_back({*n});
    }
    out[it->second].*slot = &e;
  }
  return out;
}

namespace {

// The size "\x03PIC" gives an object in points: the goal size in twips (u32
// at 20 and 24) and the scale in tenths of a percent (u32 at 44 and 48).
std::optional<std::pair<float, float>> pic_size(Bytes pic) {
  if (pic.size() < 52) return std::nullopt;
  const uint32_t dxa = le::u32(pic, 20), dya = le::u32(pic, 24), mx = le::u32(pic, 44), my = le::u32(pic, 48);
  // At most 22 inches at 1 to 1,000 percent, as Word lets an object be.
  if (dxa == 0 || dya == 0 || dxa > 31'680 || dya > 31'680 || mx == 0 || my == 0 || mx > 10'000 || my > 10'000)
    return std::nullopt;
  // A goal of 2,880 twips at a scale of 500 gives 2,880 * 0.5 / 20 = 72 points.
  return std::pair{dxa * (mx / 1000.0f) / 20.0f, dya * (my / 1000.0f) / 20.0f};
}

// A METAFILEPICT header's size in points, for the mapping modes that give
// one in hundredths of a millimetre (isotropic and anisotropic).
std::optional<std::pair<float, float>> metafilepict_size(Bytes meta) {
  if (meta.size() < 8) return std::nullopt;
  const uint16_t mm = le::u16(meta, 0);
  const auto x = static_cast<int16_t>(le::u16(meta, 2)), y = static_cast<int16_t>(le::u16(meta, 4));
  if ((mm != 7 && mm != 8) || x <= 0 || y <= 0) return std::nullopt;
  // An inch is 2,540 hundredths of a millimetre, so 5,080 gives 144 points.
  return std::pair{x * 72.0f / 2540.0f, y * 72.0f / 2540.0f};
}

}  // namespace

// Failures are cached like successes, so a broken object is tried once. The returned pointer
// survives later insertions, since the map does not move its elements.
const ObjectPicture* Look::object_svg(uint32_t number) {
  auto it = object_svgs.find(number);
  if (it == object_svgs.end()) {
    std::optional<ObjectPicture> picture;
    auto obj = std::find_if(objects.begin(), objects.end(), [&](const auto& o) { return o.number == number; });
    if (obj != objects.end() && ole && budget && budget->pictures < kPictureTotal) {
      std::optional<std::string> text;
      std::optional<std::pair<float, float>> size;
      if (obj->eprint)
        if (auto bytes = ole->read_prefix(*obj->eprint, kObjectCap)) text = emf::to_svg(*bytes);
      // Used only when the printed picture is absent or does not convert. The 8-byte header is not
      // part of the metafile, but supplies a size that the object's own size stream overrides
      // below.
      if (!text && obj->meta)
        if (auto bytes = ole->read_prefix(*obj->meta, kObjectCap); bytes && bytes->size() > 8) {
          text = emf::metafile_to_svg(Bytes(*bytes).subspan(8));
          size = metafilepict_size(*bytes);
        }
      if (text && obj->pic)
        if (auto bytes = ole->read_prefix(*obj->pic, 256))
          if (auto s = pic_size(*bytes)) size = s;
      // The subtraction cannot wrap, because the total was checked to be below the limit before
      // decoding. A picture that does not fit is dropped uncharged.
      if (text && text->size() <= kPictureTotal - budget->pictures) {
        budget->pictures += text->size();
        picture.emplace();
        picture->svg = PictureData(std::vector<uint8_t>(text->begin(), text->end()));
        if (size) picture->width = size->first, picture->height = size->second;
      }
    }
    it = object_svgs.emplace(number, std::move(picture)).first;
  }
  return it->second ? &*it->second : nullptr;
}

namespace {

// These characters hold the place of pictures and drawn objects, so a story without visible text
// may still show something.
bool has_drawing_char(std::span<const char32_t> chars) {
  return std::any_of(chars.begin(), chars.end(), [](char32_t c) { return c == 0x01 || c == 0x08; });
}

}  // namespace

Decor decor_of(const std::vector<SectionStories>& sections, Look& look, const Chars& text) {
  Decor d;
  // The last built story of each kind, shared by the sections that inherit it.
  std::vector<Block> last[4];
  size_t last_cost[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < sections.size() && !tavix_core::stop_requested(); ++i) {
    const SectionStories& st = sections[i];
    const std::optional<Range>* ranges[4] = {&st.header, &st.footer, &st.first_header, &st.first_footer};
    SecInfo info = i < look.sections.size() ? look.sections[i] : SecInfo{};
    for (int k = 0; k < 4; ++k) {
      // An absent story inherits the previous section's. One that is present but empty replaces it
      // with nothing, which ends the inheritance.
      if (!*ranges[k]) continue;
      Range r = **ranges[k];
      size_t end = std::min(r.end, text.size());
      std::vector<Block> blocks;
      if (r.begin < end) {
        std::span<const char32_t> chars(text.data() + r.begin, end - r.begin);
        blocks = build_blocks(chars, look, r.begin);
        drop_story_mark(blocks);
        if (!shows_something(blocks) && !has_drawing_char(chars)) blocks.clear();
      }
      last[k] = std::move(blocks);
      last_cost[k] = cost_of(last[k]);
    }
    // A section that starts no new page gets no entry, but its stories were stored above and pass
    // on to later sections.
    if (i != 0 && !info.new_page) continue;
    SectionDecor s;
    std::vector<Block>* slots[4] = {&s.header, &s.footer, &s.first_header, &s.first_footer};
    // Each copy is charged, inherited ones included, so look.budget must be set. A copy over
    // budget leaves its slot empty.
    for (int k = 0; k < 4; ++k)
      if (!last[k].empty() && look.budget->charge(last_cost[k])) *slots[k] = last[k];
    if (info.restart) s.first_page_number = info.start;
    s.header_space = info.header_space;
    s.footer_space = info.footer_space;
    s.title_page = info.title_page;
    s.number_style = info.nfc;
    d.sections.push_back(std::move(s));
  }
  if (!d.sections.empty()) {
    d.header = d.sections.front().header;
    d.footer = d.sections.front().footer;
  }
  d.border_kind = 2;
  return d;
}

}  // namespace tavix_render::legacy_doc
