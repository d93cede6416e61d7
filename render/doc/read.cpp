// The outer layer of Word 97-2003 and Word 6/95 documents: the FIB, the
// streams, the text as one list of characters, the stories and the order in
// which the document is built.
#include <algorithm>
#include <unordered_map>

#include "core/deadline_thread.hpp"
#include "formats/le.hpp"
#include "formats/word_fib.hpp"
#include "render/container.hpp"
#include "render/doc/reader.hpp"
#include "render/readers.hpp"

namespace tavix_render::legacy_doc {

namespace word = tavix_formats::word;
namespace le = tavix_formats::le;
using tavix_core::fail;

namespace {

RenderError error_of(word::Error e) {
  switch (e) {
    case word::Error::HeaderDamaged: return RenderError::unreadable(kHeaderDamaged);
    case word::Error::NotWord: return RenderError::unreadable(kNotWord);
    case word::Error::TextTableDamaged: return RenderError::unreadable(kTableDamaged);
    case word::Error::TextCutShort: break;
  }
  return RenderError::unreadable(kTextCut);
}

// What the two generations hand on to the building of the document.
struct Parsed {
  Chars text;
  size_t main_len = 0;
  Stories stories;
  std::optional<Page> page;
  bool cut = false;  // the text, or its anchors, cut at their cap
  bool busy = false;  // the text cut where a cap ended its properties' mapping
  // Bytes the look borrows.
  std::vector<uint8_t> table, data;
};

// The text kept for one document: no more characters than the stream has
// bytes (pieces may overlap), and no more than a flow keeps.
size_t text_cap(Bytes word) { return std::min<size_t>(word.size(), kMaxFlowText); }

// The pieces in `out` hold the text kept and no more: a piece past it is
// left out and one it ends in is cut there, so the property pages are
// mapped onto what the page can show.
RenderResult<void> push_pieces(Bytes w, const std::vector<word::Piece>& stored, bool word97, std::vector<Piece>& out,
                               Parsed& p, const word::Word6Text* word6_text) {
  const size_t cap = text_cap(w);
  size_t cp = 0;
  for (const auto& s : stored) {
    if (tavix_core::stop_requested()) break;
    Piece piece;
    piece.char_len = static_cast<size_t>(s.chars);
    if (word97) {
      piece.unicode = !word::piece_is_8bit97(s.fc);
      piece.fc = word::piece_start97(s.fc);
    } else {
      piece.fc = (s.fc & word::kCompressed) ? (s.fc & 0x3FFFFFFE) : s.fc;
    }
    piece.byte_len = piece.unicode ? 2 * piece.char_len : piece.char_len;
    piece.cp = cp;
    cp += piece.char_len;
    uint64_t room = p.text.size() >= cap ? 0 : cap - p.text.size();
    if (room < piece.char_len) p.cut = true;
    if (word97) {
      if (auto r = word::append_chars(w, piece.fc, piece.char_len, piece.unicode, p.text, room); !r)
        return fail(error_of(r.error()));
    } else {
      uint64_t end = uint64_t{piece.fc} + piece.byte_len;
      if (end > w.size()) return fail(error_of(word::Error::TextCutShort));
      word6_text->append(piece.fc, piece.byte_len, p.text, room);
    }
    if (room == 0) continue;
    if (room < piece.char_len) {
      piece.char_len = static_cast<size_t>(room);
      piece.byte_len = piece.unicode ? 2 * piece.char_len : piece.char_len;
    }
    out.push_back(piece);
  }
  return {};
}

// A cap that ended the mapping of the property pages leaves the text from
// some CP on without the properties they give it: the text ends there, so
// what is shown is shown right.
template <class P>
void end_where_mapped(Parsed& p, const RunList<P>& list) {
  if (list.whole_below >= p.text.size()) return;
  p.text.resize(list.whole_below);
  p.main_len = std::min(p.main_len, p.text.size());
  p.busy = true;
}

RenderResult<Parsed> word6(Bytes w, uint16_t flags, Look& look) {
  Parsed p;
  const word::Word6Text decoder(w);
  std::vector<Piece> pieces;
  if (flags & word::kComplex) {
    auto clx = word::word6_clx(w);
    if (!clx) return fail(error_of(clx.error()));
    auto stored = word::piece_table(*clx);
    if (!stored) return fail(error_of(stored.error()));
    if (auto r = push_pieces(w, *stored, false, pieces, p, &decoder); !r) return fail(r.error());
  } else {
    auto range = word::word6_range(w);
    if (!range) return fail(error_of(range.error()));
    uint32_t end = std::max(range->fc_min, range->fc_mac);
    if (end > w.size()) return fail(error_of(word::Error::TextCutShort));
    const size_t cap = text_cap(w);
    if (end - range->fc_min > cap) p.cut = true;
    decoder.append(range->fc_min, end - range->fc_min, p.text, cap);
    Piece whole;
    whole.fc = range->fc_min;
    whole.byte_len = whole.char_len = p.text.size();
    pieces.push_back(whole);
  }
  look.paras = para_props6(w, pieces);
  if (look.paras) end_where_mapped(p, *look.paras);
  // Footnotes, headers and annotations follow the main text and are shown
  // as body text too.
  p.main_len = p.text.size();
  return p;
}

// Which story each anchored shape shows: the story its text id names (the
// first box of a chain holds the text, the others of the chain only their
// fill), else the story whose entry names the shape.
void link_text_boxes(Look& look, const Stories& stories) {
  const size_t n = stories.text_boxes.size();
  look.box_named.assign(n, false);
  if (n == 0) return;
  std::unordered_map<uint32_t, uint32_t> text_id;
  for (const auto& [spid, id] : look.drawing.text_ids) text_id.emplace(spid, id);
  std::unordered_map<uint32_t, size_t> story_of;
  for (size_t i = 0; i < n; ++i)
    if (stories.box_shapes[i] != 0) story_of.emplace(stories.box_shapes[i], i);
  for (Spa& s : look.spas) {
    std::optional<size_t> story;
    bool first = true;
    if (auto it = text_id.find(s.spid); it != text_id.end()) {
      const size_t k = it->second >> 16;
      if (k >= 1 && k <= n) {
        story = k - 1;
        first = (it->second & 0xFFFF) == 0;
      }
    }
    if (!story)
      if (auto it = story_of.find(s.spid); it != story_of.end()) story = it->second;
    if (!story) continue;
    look.box_named[*story] = true;
    if (first) s.text_box = static_cast<int32_t>(*story + 1);
  }
}

RenderResult<Parsed> word97(const container::Ole& ole, Bytes w, const word::FibHead& head, Look& look) {
  auto fib = word::fib97(w);
  if (!fib) return fail(error_of(fib.error()));
  auto table_stream = container::stream(ole, head.table1() ? "/1Table" : "/0Table");
  if (!table_stream) return fail(table_stream.error());
  Parsed p;
  p.table = std::move(*table_stream);
  const Bytes table = p.table;
  auto clx = le::slice(table, fib->fc_clx, fib->lcb_clx);
  if (!clx) return fail(RenderError::unreadable(kTableDamaged));
  auto stored = word::piece_table(*clx);
  if (!stored) return fail(error_of(stored.error()));
  std::vector<Piece> pieces;
  if (auto r = push_pieces(w, *stored, true, pieces, p, nullptr); !r) return fail(r.error());
  const size_t n = p.text.size();
  p.main_len = fib->ccp_text >= 1 && (fib->ccp_text <= n || p.cut) ? std::min<size_t>(fib->ccp_text, n) : n;

  // A pair that is empty or runs past the table stream counts as absent.
  auto pair = [&](uint32_t k) -> std::optional<word::FcLcb> {
    auto fl = word::fc_lcb(w, *fib, k);
    if (!fl || fl->lcb == 0 || !le::fits(table, fl->fc, fl->lcb)) return std::nullopt;
    return fl;
  };
  auto bytes_of = [&](const word::FcLcb& fl) { return table.subspan(fl.fc, fl.lcb); };

  // Headers and footers: six note-separator stories, then six per section.
  if (auto hdd = pair(11))
    if (auto pos = word::plc_positions(bytes_of(*hdd), 0); pos && pos->size() >= 13) {
      const auto& P = *pos;
      const size_t base = size_t{fib->ccp_text} + fib->ccp_ftn;
      auto range = [&](size_t a, size_t b) -> std::optional<Range> {
        if (b >= P.size()) return std::nullopt;
        Range r{base + P[a], base + P[b]};
        if (r.end <= r.begin || r.end > n) return std::nullopt;
        return r;
      };
      for (size_t s = 0; s < (P.size() - 7) / 6; ++s) {
        SectionStories st;
        st.header = range(7 + 6 * s, 8 + 6 * s);
        st.footer = range(9 + 6 * s, 10 + 6 * s);
        st.first_header = range(10 + 6 * s, 11 + 6 * s);
        st.first_footer = range(11 + 6 * s, 12 + 6 * s);
        p.stories.sections.push_back(st);
      }
    }
  if (auto txbx = pair(56))
    if (auto pos = word::plc_positions(bytes_of(*txbx), 22)) {
      const size_t base = size_t{fib->ccp_text} + fib->ccp_ftn + fib->ccp_hdd + fib->ccp_mcr + fib->ccp_atn +
                          fib->ccp_edn;
      const Bytes plc = bytes_of(*txbx);
      for (size_t i = 0; i + 1 < pos->size(); ++i) {
        Range r{base + (*pos)[i], base + (*pos)[i + 1]};
        if (!(r.begin < r.end && r.end <= n)) r = {};
        p.stories.text_boxes.push_back(r);
        // FTXBXS: fReusable at 8, the first shape of the story's chain at
        // 14; the last entry is always a spare.
        const size_t at = 4 * pos->size() + 22 * i;
        const bool real = i + 2 < pos->size() && le::fits(plc, at, 22) && le::u16(plc, at + 8) == 0;
        p.stories.box_shapes.push_back(real ? le::u32(plc, at + 14) : 0);
      }
    }

  if (auto f = pair(15)) look.fonts = read_fonts(table, f->fc, f->lcb).value_or(std::vector<std::string>{});
  if (auto f = pair(1)) look.stsh = read_styles(table, f->fc, f->lcb);
  if (auto f = pair(12)) look.chars = char_props(table, f->fc, f->lcb, w, pieces);
  if (auto f = pair(13)) look.paras = para_props(table, f->fc, f->lcb, w, pieces);
  end_where_mapped(p, look.chars);
  if (look.paras) end_where_mapped(p, *look.paras);
  if (auto f = pair(6)) {
    p.page = page_box(table, f->fc, f->lcb, w);
    look.sections = section_infos(table, f->fc, f->lcb, w);
  }
  if (auto data = ole.read("/Data")) p.data = std::move(*data);
  if (auto lst = pair(73))
    if (auto lfo = pair(74)) look.lists = Lists::read(table, lst->fc, lst->lcb, lfo->fc, lfo->lcb);
  if (auto dgg = pair(50)) {
    look.drawing = doc_pictures::Drawing::read(bytes_of(*dgg), w, 16'777'216);
    for (const auto& [id, index] : look.drawing.pictures) look.picture_of.emplace(id, index);
    for (const auto& [id, rgb] : look.drawing.fills) look.fill_of.emplace(id, rgb);
    for (const auto& [id, origins] : look.drawing.origins) look.origin_of.emplace(id, origins);
    for (const auto& [id, insets] : look.drawing.insets) look.insets_of.emplace(id, insets);
  }
  look.objects = object_streams(ole);
  if (auto spa = pair(40)) look.spas = read_anchors(table, spa->fc, spa->lcb, &p.cut);
  link_text_boxes(look, p.stories);
  return p;
}

bool has_content(const std::vector<Block>& blocks) {
  for (const Block& b : blocks) {
    if (std::holds_alternative<Table>(b.v)) return true;
    if (const auto* p = std::get_if<Para>(&b.v))
      for (const Run& r : p->runs)
        if (r.text.find_first_not_of(" \t\n\r") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

}  // namespace tavix_render::legacy_doc

namespace tavix_render {

RenderResult<Document> legacy_doc::read(Bytes bytes, const Limits& limits) {
  auto ole = container::open_ole(bytes);
  if (!ole) return fail(ole.error());
  Document doc;
  doc.title = container::ole_title(*ole);
  auto stream = container::stream(*ole, "/WordDocument");
  if (!stream) return fail(stream.error());
  const std::vector<uint8_t> w = std::move(*stream);
  auto head = word::fib_head(w);
  if (!head) return fail(error_of(head.error()));
  if (head->encrypted()) return fail(RenderError::encrypted());

  Budget budget;
  Look look;
  look.budget = &budget;
  look.max_picture = limits.max_picture;
  look.ole = &*ole;
  auto parsed = head->word97() ? word97(*ole, w, *head, look) : word6(w, head->flags, look);
  if (!parsed) return fail(parsed.error());
  Parsed& p = *parsed;
  look.data = p.data;
  if (p.page) look.first_top = p.page->margin_top;
  for (size_t i = 0; i < look.sections.size(); ++i) look.section_end.emplace(look.sections[i].end, i);
  const Chars& text = p.text;

  for (const Range& r : p.stories.text_boxes) {
    size_t end = std::min(r.end, text.size());
    std::vector<Block> blocks;
    if (r.begin < end) blocks = build_blocks(std::span(text).subspan(r.begin, end - r.begin), look, r.begin);
    drop_story_mark(blocks);
    look.text_box_cost.push_back(cost_of(blocks));
    look.text_boxes.push_back(std::move(blocks));
  }
  Flow flow = build_blocks(std::span(text).first(p.main_len), look, 0, true);
  doc.decor = decor_of(p.stories.sections, look, text);

  // Stories no shape names go at the end, so their text is not lost.
  for (size_t i = 0; i < look.text_boxes.size() && !budget.capped; ++i) {
    const bool named = i < look.box_named.size() && look.box_named[i];
    if (named || !has_content(look.text_boxes[i]) || !budget.block()) continue;
    Frame f;
    f.blocks = std::move(look.text_boxes[i]);
    f.margins = {0, 0, 6, 6};
    flow.push_back(std::move(f));
  }

  doc.content = std::move(flow);
  if (head->word97()) doc.page = p.page.value_or(default_page());
  // Cut short by its length before the cut of its properties, it says so.
  if (budget.capped || (p.cut && !p.busy)) doc.notices.emplace_back(kLongNotice);
  else if (p.busy) doc.notices.emplace_back(kManyChangesNotice);
  return doc;
}

}  // namespace tavix_render
