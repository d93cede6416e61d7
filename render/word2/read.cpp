// Word for Windows 1.x and 2.0 documents: one stream holding the header, the
// 8-bit text and its character formatting pages. Shown are paragraphs,
// simple tables, page breaks and the character looks the pages give.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/deadline_thread.hpp"
#include "formats/codepage.hpp"
#include "formats/le.hpp"
#include "formats/unicode.hpp"
#include "formats/word_fib.hpp"
#include "render/flow_budget.hpp"
#include "render/readers.hpp"
#include "render/text.hpp"

namespace tavix_render::word2 {

namespace word = tavix_formats::word;
namespace le = tavix_formats::le;
using tavix_core::fail;

namespace {

constexpr uint64_t kMaxChars = 4'194'304;
constexpr const char* kDamaged = "the Word document header is damaged";
constexpr const char* kOldNotice =
    "This is an old Word for Windows document (1990 to 1994). Its text, tables, bold, italic, capitals and sizes are "
    "shown, and its hidden text is left out. Fonts, alignment, indents, pictures and drawings are not (a box stands "
    "where a picture was).";

struct Fmt {
  bool bold = false, italic = false, strike = false, caps = false, hidden = false;
  uint8_t half_points = 0;
};

struct CharRun {
  uint32_t start = 0, end = 0;
  Fmt fmt;
};

// The format at a file offset: that of the last run starting at or before
// it, when the offset lies inside that run.
Fmt format_at(const std::vector<CharRun>& runs, uint32_t fc) {
  auto it = std::upper_bound(runs.begin(), runs.end(), fc, [](uint32_t v, const CharRun& r) { return v < r.start; });
  if (it == runs.begin()) return {};
  --it;
  return fc < it->end ? it->fmt : Fmt{};
}

std::vector<CharRun> char_runs(Bytes file, const word::Fib2& fib) {
  std::vector<CharRun> runs;
  for (const auto& r : word::chp_runs2(file, fib)) {
    Fmt f{r.chp.bold, r.chp.italic, r.chp.strike, r.chp.small_caps || r.chp.caps, r.chp.hidden, r.chp.half_points};
    runs.push_back({r.fc_first, r.fc_end, f});
  }
  std::stable_sort(runs.begin(), runs.end(), [](const CharRun& a, const CharRun& b) { return a.start < b.start; });
  return runs;
}

// A stretch of the text: `count` bytes from file offset `fc`.
struct Span {
  uint64_t fc = 0, count = 0;
};

// The piece table, when every piece is sound; else nothing.
std::optional<std::vector<Span>> piece_spans(Bytes file, const word::Fib2& fib) {
  if (!(fib.flags & word::kComplex)) return std::nullopt;
  auto pieces = word::pieces2(file, fib);
  if (!pieces) return std::nullopt;
  std::vector<Span> out;
  for (const auto& p : *pieces) {
    if (p.cp_first > p.cp_end || p.cp_end > kMaxChars) return std::nullopt;
    uint64_t n = p.cp_end - p.cp_first;
    if (uint64_t{p.fc} + n > file.size()) return std::nullopt;
    out.push_back({p.fc, n});
  }
  return out;
}

// The text bytes in order with where each stretch lies in the file.
struct Text {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, uint64_t>> starts;  // (first index, its file offset)
};

Text gather(Bytes file, const std::vector<Span>& spans) {
  Text t;
  for (const auto& s : spans) {
    if (t.bytes.size() >= kMaxChars) break;
    uint64_t room = kMaxChars - t.bytes.size();
    uint64_t take = std::min(s.count, room);
    if (s.fc >= file.size()) continue;
    take = std::min<uint64_t>(take, file.size() - s.fc);
    if (take == 0) continue;
    t.starts.emplace_back(t.bytes.size(), s.fc);
    t.bytes.insert(t.bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(s.fc),
                   file.begin() + static_cast<std::ptrdiff_t>(s.fc + take));
  }
  return t;
}

// Each byte as windows-1252 text, and its upper case for capitals.
struct CharTable {
  std::array<std::string, 256> plain, upper;
  CharTable() {
    auto enc = tavix_formats::Encoding::windows1252();
    for (int b = 0; b < 256; ++b) {
      uint8_t byte = static_cast<uint8_t>(b);
      std::string s = enc.decode_without_bom(std::span<const uint8_t>(&byte, 1));
      if (s.empty()) {
        s = "\xEF\xBF\xBD";
      } else {
        size_t i = 0;
        tavix_formats::next_char(s, i);
        s.resize(i);
      }
      upper[b] = tavix_formats::upper_case(s);
      plain[b] = std::move(s);
    }
  }
};

class Builder {
 public:
  std::vector<Block> blocks;
  bool capped() const { return budget_.spent(); }

  void add(std::string_view text, const Fmt& f) {
    if (!runs_.empty()) {
      Run& last = runs_.back();
      if (last.bold == f.bold && last.italic == f.italic && last.strike == f.strike && size_of(f) == last.size) {
        budget_.charge(text.size());
        last.text += text;
        return;
      }
    }
    budget_.charge(sizeof(Run) + text.size());
    Run r;
    r.text = std::string(text);
    r.font = "Times New Roman";
    r.size = size_of(f);
    r.bold = f.bold;
    r.italic = f.italic;
    r.strike = f.strike;
    runs_.push_back(std::move(r));
  }

  bool has_runs() const { return !runs_.empty(); }
  bool has_cells() const { return !cells_.empty(); }

  // The paragraph, also when empty, after the table it follows.
  void paragraph() {
    row();
    table();
    push(para());
  }
  void cell() {
    budget_.charge(sizeof(Cell) + sizeof(Block));
    Cell c;
    c.blocks.emplace_back(para());
    cells_.push_back(std::move(c));
  }
  void row() {
    if (cells_.empty()) return;
    rows_.push_back(std::move(cells_));
    cells_.clear();
  }
  void table() {
    if (rows_.empty()) return;
    Table t;
    t.rows = std::move(rows_);
    t.borders = false;  // old Word documents draw no grid by default
    rows_.clear();
    push(std::move(t));
  }
  void page_break() {
    table();
    if (has_runs()) push(para());
    push(PageBreak{});
  }
  void finish() {
    row();
    table();
    if (has_runs()) push(para());
  }

 private:
  static float size_of(const Fmt& f) { return f.half_points ? f.half_points * 0.5f : 12.0f; }
  Para para() {
    Para p;
    p.runs = std::move(runs_);
    p.keep_spaces = true;
    runs_.clear();
    return p;
  }
  template <class T>
  void push(T&& b) {
    budget_.charge(sizeof(Block));
    blocks.emplace_back(std::forward<T>(b));
  }

  std::vector<Run> runs_;
  std::vector<Cell> cells_;
  std::vector<std::vector<Cell>> rows_;
  FlowBudget budget_;
};

}  // namespace

RenderResult<Document> read(Bytes bytes, const Limits&) {
  if (bytes.size() < 12) return fail(RenderError::unreadable(kDamaged));
  if (le::u16(bytes, 10) & word::kEncrypted) return fail(RenderError::encrypted());
  auto fib = word::fib2(bytes);
  if (!fib) return fail(RenderError::unreadable(kDamaged));

  auto spans = piece_spans(bytes, *fib);
  if (!spans) {
    if (fib->fc_min > fib->fc_mac || fib->fc_mac > bytes.size()) return fail(RenderError::unreadable(kDamaged));
    uint64_t len = fib->fc_mac - fib->fc_min;
    if (fib->ccp_text > 0 && fib->ccp_text <= len) len = fib->ccp_text;
    spans = std::vector<Span>{{fib->fc_min, len}};
  }
  Text text = gather(bytes, *spans);
  const std::vector<CharRun> runs = char_runs(bytes, *fib);
  const CharTable chars;

  Builder out;
  word::FieldMarks fields;
  const auto& t = text.bytes;
  const size_t n = t.size();
  size_t span = 0;
  for (size_t i = 0; i < n && !out.capped(); ++i) {
    if ((i & 0xFFFF) == 0 && tavix_core::stop_requested()) break;
    while (span + 1 < text.starts.size() && text.starts[span + 1].first <= i) ++span;
    const uint8_t b = t[i];
    if (fields.take(b) || fields.in_instructions()) continue;
    const uint64_t fc = text.starts[span].second + (i - text.starts[span].first);
    const Fmt f = fc <= UINT32_MAX ? format_at(runs, static_cast<uint32_t>(fc)) : Fmt{};
    switch (b) {
      case 0x0D:
        if (i + 1 < n && t[i + 1] == 0x0A) ++i;
        if (i + 1 < n && t[i + 1] == 0x07) {
          ++i;
          if (out.has_runs()) out.cell();
          else if (out.has_cells()) out.row();
          else out.cell();
        } else {
          out.paragraph();
        }
        continue;
      case 0x07: out.cell(); continue;
      case 0x0C: out.page_break(); continue;
      case 0x09: out.add("\t", f); continue;
      case 0x0B: out.add("\n", f); continue;
      case 0x1E:
        if (!f.hidden) out.add("\xE2\x80\x91", f);
        continue;
      case 0x01:
        if (!f.hidden) out.add("\xE2\x96\xA1", f);
        continue;
      default: break;
    }
    if (b < 0x20 || f.hidden) continue;
    out.add(f.caps ? chars.upper[b] : chars.plain[b], f);
  }
  out.finish();

  Document doc;
  doc.content = std::move(out.blocks);
  doc.notices.emplace_back(kOldNotice);
  if (text.bytes.size() >= kMaxChars || out.capped()) doc.notices.emplace_back(text::kLongNotice);
  return doc;
}

}  // namespace tavix_render::word2
