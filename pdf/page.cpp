/*
 * Runs a page's content operators against a transformation and text state and collects the text
 * they show as positioned runs. page_runs feeds decoded content to a StreamParser, whose Level
 * sink hands each operator to Interp::step for the budget check and then to run_op. Text operators
 * end in show, which decodes bytes with the selected font and appends to runs_. Do enters the same
 * path again with a deeper Level over the form's stream. Every level works on one Interp, so the
 * operator budget, byte count and stop flags cover the page and its forms together.
 */
#include "pdf/page.hpp"

#include <cmath>
#include <limits>

#include "core/deadline_thread.hpp"
#include "pdf/cmap.hpp"
#include "pdf/unicode.hpp"

namespace tavix_pdf::page {

using content::Operand;

// Points are row vectors, so m applies first and n second, and the order of arguments matters.
// Moving by (2, 3) and then scaling by 10 gives an origin of (20, 30); with the arguments swapped
// it stays at (2, 3).
Matrix mul(const Matrix& m, const Matrix& n) {
  return Matrix{m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,
                m.c * n.a + m.d * n.c, m.c * n.b + m.d * n.d,
                m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

Matrix translation(double tx, double ty) { return Matrix{1, 0, 0, 1, tx, ty}; }

// A leading FE FF marks big-endian UTF-16 and is cut off before decoding. Otherwise each byte
// becomes the code point of the same value, so E9 turns into U+00E9 and takes two bytes of UTF-8.
std::string text_string(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
      static_cast<unsigned char>(bytes[1]) == 0xFF)
    return unicode::from_utf16(cmap::units_of(bytes.substr(2)));
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) unicode::append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

// All or nothing: one operand of another kind rejects the list, while an empty list gives an empty
// vector.
std::optional<std::vector<double>> nums(const std::vector<Operand>& operands) {
  std::vector<double> out;
  out.reserve(operands.size());
  for (const auto& o : operands) {
    if (!o.is(Operand::Kind::Number)) return std::nullopt;
    out.push_back(o.number);
  }
  return out;
}

namespace {

// `out` is left untouched on failure, so callers test the result before storing anything in the
// state.
bool number_at(const std::vector<Operand>& v, size_t i, double& out) {
  if (i >= v.size() || !v[i].is(Operand::Kind::Number)) return false;
  out = v[i].number;
  return true;
}

// Exactly six numbers are required; with any other count cm and Tm leave their matrices as they
// were.
std::optional<Matrix> six(const std::vector<Operand>& v) {
  if (v.size() != 6) return std::nullopt;
  auto n = nums(v);
  if (!n) return std::nullopt;
  const auto& x = *n;
  return Matrix{x[0], x[1], x[2], x[3], x[4], x[5]};
}

}  // namespace

// Starts from the line matrix, not from tm, which show has moved along the line. With a line begun
// at (72, 700) and text shown up to x 172, a move of (0, -14) lands at (72, 686).
void Interp::next_line(double tx, double ty) {
  text_.tlm = mul(translation(tx, ty), text_.tlm);
  text_.tm = text_.tlm;
}

// The first dictionary that holds the name wins, so the order of `resources` is the order of
// precedence. One that throws is passed over and the search goes on. The entry may come back as an
// indirect handle, whose object id the callers use as a key.
std::optional<QPDFObjectHandle> Interp::lookup(const Resources& resources, const char* category,
                                               const std::string& name) {
  const std::string key = "/" + name;
  for (auto res : resources) {
    try {
      auto cat = res.getKey(category);
      if (!cat.isDictionary() || !cat.hasKey(key)) continue;
      return cat.getKey(key);
    } catch (...) {
      continue;
    }
  }
  return std::nullopt;
}

namespace {

// Hands each operator of one stream to the interpreter with the resources
// and depth of that stream.
class Level : public content::OpSink {
 public:
  // Both references are kept, not copied, so the interpreter and the resource list must outlive
  // the Level.
  Level(Interp& interp, const Resources& resources, unsigned depth)
      : interp_(interp), resources_(resources), depth_(depth) {}
  bool op(content::Op& op) override { return interp_.step(op, resources_, depth_); }

 private:
  Interp& interp_;
  const Resources& resources_;
  unsigned depth_;
};

// Given to each parser because operators are counted in step, across the page and all its forms,
// instead of per stream.
constexpr uint64_t kUnlimitedOps = std::numeric_limits<uint64_t>::max();

}  // namespace

void Interp::run_ops(const std::vector<content::Op>& ops, const Resources& resources, unsigned depth) {
  for (const auto& op : ops)
    if (!step(op, resources, depth)) return;
}

// Returns false to stop the stream. over_ is never cleared here, so once it is set the calling
// levels stop too. With a budget of 3, two operators run and the third is refused.
bool Interp::step(const content::Op& op, const Resources& resources, unsigned depth) {
  if (over_) return false;
  // The operator that would use the last of the budget is one too many: a
  // page of exactly max_ops operators is refused.
  if (budget_ <= 1) {
    budget_ = 0;
    over_ = true;
    return false;
  }
  --budget_;
  // The stop request is polled only once in 4096 operators, to keep the cost per operator low.
  if (budget_ % 4096 == 0 && tavix_core::stop_requested()) {
    over_ = true;
    return false;
  }
  run_op(op, resources, depth);
  // Running a form inside run_op can set over_, so it is read again afterwards.
  return !over_;
}

// Counts the piece before comparing, so a total of exactly max_stream still passes. too_big_ is
// kept apart from over_ so that page_runs can report the two differently.
bool Interp::charge(size_t bytes) {
  streamed_ += bytes;
  if (streamed_ <= limits_.max_stream) return true;
  too_big_ = true;
  return false;
}

namespace {

// The operators the interpreter acts on; every other one is passed over.
enum class Code : uint8_t {
  Other, q, Q, cm, BT, Tf, Tc, Tw, TL, Ts, Tz, Td, TD, Tm, TStar, Tj, TJ, Quote, DoubleQuote, Do, BMC, BDC, EMC,
};

// Packs two characters into one integer usable as a case label: 'c', 'm' gives 0x636D. The
// unsigned casts keep bytes of 0x80 and above from sign-extending into the other bits.
constexpr uint32_t two(char a, char b) { return static_cast<uint32_t>(static_cast<unsigned char>(a)) << 8 | static_cast<unsigned char>(b); }

// Branching on the length first guarantees that the characters read below exist.
Code code_of(const std::string& o) {
  switch (o.size()) {
    case 1:
      switch (o[0]) {
        case 'q': return Code::q;
        case 'Q': return Code::Q;
        case '\'': return Code::Quote;
        case '"': return Code::DoubleQuote;
        default: return Code::Other;
      }
    case 2:
      switch (two(o[0], o[1])) {
        case two('c', 'm'): return Code::cm;
        case two('B', 'T'): return Code::BT;
        case two('T', 'f'): return Code::Tf;
        case two('T', 'c'): return Code::Tc;
        case two('T', 'w'): return Code::Tw;
        case two('T', 'L'): return Code::TL;
        case two('T', 's'): return Code::Ts;
        case two('T', 'z'): return Code::Tz;
        case two('T', 'd'): return Code::Td;
        case two('T', 'D'): return Code::TD;
        case two('T', 'm'): return Code::Tm;
        case two('T', '*'): return Code::TStar;
        case two('T', 'j'): return Code::Tj;
        case two('T', 'J'): return Code::TJ;
        case two('D', 'o'): return Code::Do;
        default: return Code::Other;
      }
    case 3:
      if (o == "BMC") return Code::BMC;
      if (o == "BDC") return Code::BDC;
      if (o == "EMC") return Code::EMC;
      return Code::Other;
    default:
      return Code::Other;
  }
}

}  // namespace

void Interp::run_op(const content::Op& op, const Resources& resources, unsigned depth) {
  const auto& v = op.operands;
  double x = 0, y = 0;
  switch (code_of(op.op)) {
    case Code::q:
      // The bound keeps a stream of unmatched q operators from growing the stack without end.
      if (saved_.size() < kMaxSaved) saved_.push_back(ctm_);
      break;
    case Code::Q:
      if (!saved_.empty()) {
        ctm_ = saved_.back();
        saved_.pop_back();
      }
      break;
    case Code::cm:
      // The new matrix goes on the left: it applies before the current one, in the coordinates the
      // content is using now.
      if (auto m = six(v)) ctm_ = mul(*m, ctm_);
      break;
    case Code::BT:
      text_.tm = Matrix{};
      text_.tlm = Matrix{};
      break;
    case Code::Tf:
      // The size is taken even when the font can't be loaded; show then draws nothing until
      // another Tf succeeds.
      if (v.size() >= 2 && v[0].is(Operand::Kind::Name) && number_at(v, 1, x)) {
        select_font(v[0].bytes, resources);
        text_.size = x;
      }
      break;
    case Code::Tc:
      if (number_at(v, 0, x)) text_.char_spacing = x;
      break;
    case Code::Tw:
      if (number_at(v, 0, x)) text_.word_spacing = x;
      break;
    case Code::TL:
      if (number_at(v, 0, x)) text_.leading = x;
      break;
    case Code::Ts:
      if (number_at(v, 0, x)) text_.rise = x;
      break;
    case Code::Tz:
      // The operand is a percentage: 80 gives a factor of 0.8.
      if (number_at(v, 0, x)) text_.h_scale = x / 100.0;
      break;
    case Code::Td:
    case Code::TD:
      if (number_at(v, 0, x) && number_at(v, 1, y)) {
        // TD also sets the leading: after "0 -14 TD" it is 14, and a later T* moves down by the
        // same 14.
        if (op.op == "TD") text_.leading = -y;
        next_line(x, y);
      }
      break;
    case Code::Tm:
      if (auto m = six(v)) {
        text_.tm = *m;
        text_.tlm = *m;
      }
      break;
    case Code::TStar:
      next_line(0, -text_.leading);
      break;
    case Code::Tj:
      if (!v.empty() && v[0].is(Operand::Kind::String)) show(v[0].bytes);
      break;
    case Code::TJ:
      if (!v.empty() && v[0].is(Operand::Kind::Array)) {
        for (const auto& e : v[0].items) {
          if (e.is(Operand::Kind::Number)) {
            // Numbers are thousandths of the font size, taken away from the position: -250 at size
            // 12 and full horizontal scale moves 3 units right. Only tm moves, so the start of the
            // line is kept for the next line operator.
            text_.tm = mul(translation(-e.number / 1000.0 * text_.size * text_.h_scale, 0), text_.tm);
          } else if (e.is(Operand::Kind::String)) {
            show(e.bytes);
          }
        }
      }
      break;
    case Code::Quote:
      next_line(0, -text_.leading);
      if (!v.empty() && v.back().is(Operand::Kind::String)) show(v.back().bytes);
      break;
    case Code::DoubleQuote:
      // The spacings must be set before show, since they apply to this very string and stay in
      // force after it.
      if (number_at(v, 0, x)) text_.word_spacing = x;
      if (number_at(v, 1, y)) text_.char_spacing = y;
      next_line(0, -text_.leading);
      if (!v.empty() && v.back().is(Operand::Kind::String)) show(v.back().bytes);
      break;
    case Code::Do:
      if (!v.empty() && v[0].is(Operand::Kind::Name)) run_form(v[0].bytes, resources, depth);
      break;
    case Code::BMC:
    case Code::BDC:
      // BMC carries no dictionary but still pushes an entry, so that its EMC has one to pop.
      begin_marked(v);
      break;
    case Code::EMC:
      end_marked();
      break;
    case Code::Other:
      break;
  }
}

void Interp::select_font(const std::string& name, const Resources& resources) {
  Document::KeepPosition keep(doc_);
  // Cleared first, so that every early return below leaves no font instead of the previous one,
  // whose codes would decode to wrong text.
  text_.font.reset();
  try {
    auto entry = lookup(resources, "/Font", name);
    if (!entry) return;
    std::optional<QPDFObjGen> id;
    // The document's pages share what they load (a font reads the same
    // under the same limits wherever it is named).
    auto& fonts = doc_ ? doc_->fonts() : fonts_;
    // Only indirect fonts have an object id to be kept under; a direct dictionary is loaded each
    // time it is selected.
    if (entry->isIndirect()) {
      id = entry->getObjGen();
      if (auto it = fonts.find(*id); it != fonts.end()) {
        text_.font = it->second;
        return;
      }
    }
    if (!entry->isDictionary()) return;
    auto f = std::make_shared<const font::Font>(font::Font::load(*entry, limits_.max_content));
    if (id) {
      // A document may name any number of fonts: the loaded ones are kept
      // up to a bound, and past it loaded again when named again.
      if (fonts.size() >= kMaxKeptFonts) fonts.clear();
      fonts[*id] = f;
    }
    text_.font = std::move(f);
  } catch (...) {
    text_.font.reset();
  }
}

// Tells whether the same text was lately drawn at nearly the same place, as when a glyph is drawn
// twice to look bold. The larger of the two glyphs' reaches decides, on both axes. A match is not
// recorded; a new glyph is, in a fixed ring where the slot at `next` is overwritten once all are
// in use.
bool Interp::drawn_again(const std::string& text, double x, double y, double width) {
  const double near = kOverdrawFraction * width;
  Recent& r = recent_;
  for (size_t i = 0; i < r.size; ++i) {
    // Positions first: they tell almost every glyph apart without a look at
    // the text.
    const double reach = near > r.reach[i] ? near : r.reach[i];
    if (std::fabs(r.x[i] - x) < reach && std::fabs(r.y[i] - y) < reach && r.text[i] == text) return true;
  }
  size_t at = r.next;
  if (r.size < kRecentGlyphs) {
    at = r.size++;
  } else {
    r.next = (r.next + 1) % kRecentGlyphs;
  }
  r.x[at] = x;
  r.y[at] = y;
  r.reach[at] = near;
  r.text[at] = text;
  return false;
}

// Decodes a string, places its glyphs, moves tm past them and appends at most one run. `advance`
// is measured along the baseline before tm and ctm are applied; `scale` turns it into page units.
void Interp::show(std::string_view bytes) {
  if (!text_.font) return;
  text_.font->decode(bytes, glyphs_);
  const Matrix m = mul(text_.tm, ctm_);
  const double scale = std::hypot(m.a, m.b);
  const bool suppressed = marked_with_text_ > 0;
  std::string s;
  double advance = 0;
  double start = 0;  // the advance where the first kept glyph begins
  bool kept = false;
  for (auto& g : glyphs_) {
    double w = g.text == " " ? text_.word_spacing : 0;
    // glyph_width is the glyph itself, `moves` the step to the next one with spacing. At width
    // 0.5, size 12, character spacing 1 and full scale they are 6 and 7.
    double glyph_width = g.width * text_.size * text_.h_scale;
    double moves = (g.width * text_.size + text_.char_spacing + w) * text_.h_scale;
    if (!g.text.empty() && !suppressed) {
      // Where the glyph lands on the page, and how wide it is there.
      double gx = m.a * advance + m.c * text_.rise + m.e;
      double gy = m.b * advance + m.d * text_.rise + m.f;
      double gw = std::fabs(glyph_width) * scale;
      // A repeated glyph loses its text but keeps its step, so the glyphs after it stay in place.
      // Glyphs of zero or non-finite width skip the check, having no usable reach.
      if (gw > 0 && std::isfinite(gw) && drawn_again(g.text, gx, gy, gw)) {
        advance += moves;
        continue;
      }
      // Glyphs dropped before the first kept one must not pull the run's position back to where
      // they stood.
      if (!kept) {
        start = advance;
        kept = true;
      }
      s += g.text;
    }
    advance += moves;
  }
  const double width = advance * scale;
  // Done before the returns below, because hidden or textless strings still move the position of
  // what follows.
  text_.tm = mul(translation(advance, 0), text_.tm);
  // The text is replaced by an ActualText, so only the width is recorded. marked_ can't be empty
  // here: marked_with_text_ counts entries in it.
  if (suppressed) {
    marked_.back().width += width;
    return;
  }
  if (s.empty()) return;
  // The size is scaled by the vertical axis of the matrix, the width by the horizontal one; a size
  // of 10 under a uniform scale of 2 is reported as 20.
  runs_.push_back(Run{std::move(s), m.a * start + m.c * text_.rise + m.e, m.b * start + m.d * text_.rise + m.f,
                      text_.size * std::hypot(m.c, m.d), (advance - start) * scale});
}

// Runs a form XObject as if its content stood in place of the Do, then restores the matrix and
// text state of the caller. Runs, budget and byte count carry over.
void Interp::run_form(const std::string& name, const Resources& resources, unsigned depth) {
  if (depth >= limits_.max_depth) return;
  Document::KeepPosition keep(doc_);
  Resources form_resources;
  std::optional<Matrix> matrix;
  std::optional<QPDFObjGen> id;
  QPDFObjectHandle stream;
  try {
    auto entry = lookup(resources, "/XObject", name);
    if (!entry) return;
    if (entry->isIndirect()) {
      id = entry->getObjGen();
      // A form that is already running is not entered again, which breaks cycles of forms that
      // draw each other; the depth limit bounds the rest.
      for (const auto& f : forms_)
        if (f == *id) return;
    }
    if (!entry->isStream()) return;
    auto dict = entry->getDict();
    auto subtype = dict.getKey("/Subtype");
    if (subtype.isIndirect() || !subtype.isName() || subtype.getName() != "/Form") return;
    auto own = dict.getKey("/Resources");
    if (own.isDictionary()) form_resources.push_back(own);
    auto m = dict.getKey("/Matrix");
    if (m.isArray() && !m.isIndirect()) {
      std::vector<double> n;
      for (auto& e : m.getArrayAsVector())
        if (!e.isIndirect() && is_number(e)) n.push_back(number_of(e));
      // Without six direct numbers the form is drawn in the caller's coordinates.
      if (n.size() == 6) matrix = Matrix{n[0], n[1], n[2], n[3], n[4], n[5]};
    }
    stream = *entry;
  } catch (...) {
    return;
  }
  // The caller's resources follow the form's own, so lookup falls back to them for names the form
  // doesn't define.
  form_resources.insert(form_resources.end(), resources.begin(), resources.end());

  const Matrix saved_ctm = ctm_;
  const size_t saved_count = saved_.size();
  const Text saved_text = text_;
  const size_t saved_runs = runs_.size();
  if (matrix) ctm_ = mul(*matrix, ctm_);
  if (id) forms_.push_back(*id);
  // The form runs as its data is decoded, like the page itself.
  Level level(*this, form_resources, depth + 1);
  content::StreamParser parser(level, kUnlimitedOps, limits_.max_content);
  // charge comes first, so a piece that passes the byte limit is never parsed.
  auto r = pipe_stream(stream, [&](std::string_view piece) { return charge(piece.size()) && parser.feed(piece); });
  if (r == Decoded::Failed) {
    // A form that cannot be decoded shows nothing, also not what came
    // before the fault.
    runs_.resize(saved_runs);
  } else {
    parser.finish();
  }
  // A size limit hit inside the form must end the whole page: over_ makes the calling step return
  // false.
  if (parser.too_big() || too_big_) over_ = true;
  if (id) forms_.pop_back();
  ctm_ = saved_ctm;
  // Drops what the form pushed with q and never popped, so the caller's next Q finds its own
  // matrix.
  if (saved_.size() > saved_count) saved_.resize(saved_count);
  text_ = saved_text;
}

void Interp::begin_marked(const std::vector<Operand>& operands) {
  if (marked_.size() >= kMaxMarked) return;
  Marked m;
  // Taken now because the replacement text belongs where the marked content starts, and tm will
  // have moved by the time EMC comes.
  m.matrix = mul(text_.tm, ctm_);
  m.font_size = text_.size;
  for (const auto& o : operands) {
    if (!o.is(Operand::Kind::Dict)) continue;
    for (const auto& p : o.pairs) {
      if (p.key == "ActualText" && p.value.is(Operand::Kind::String)) {
        m.actual_text = text_string(p.value.bytes);
        break;
      }
    }
    if (m.actual_text) break;
  }
  // The counter lets show test for replaced text without walking the stack; end_marked takes it
  // back for the same entries.
  if (m.actual_text) ++marked_with_text_;
  marked_.push_back(std::move(m));
}

void Interp::end_marked() {
  if (marked_.empty()) return;
  Marked m = std::move(marked_.back());
  marked_.pop_back();
  if (!m.actual_text) return;
  --marked_with_text_;
  // Inside another ActualText the outer one stands for everything, so the inner adds no run. An
  // empty ActualText hides its content and leaves nothing in its place.
  if (marked_with_text_ > 0 || m.actual_text->empty()) return;
  runs_.push_back(Run{std::move(*m.actual_text), m.matrix.e, m.matrix.f,
                      m.font_size * std::hypot(m.matrix.c, m.matrix.d), m.width});
}

// Gives the runs of one page in drawing order, or one error for the whole page; runs gathered
// before an error are not returned.
tavix_core::Result<std::vector<Run>, std::string> page_runs(Document& doc, QPDFObjGen id, const Limits& limits) {
  QPDFObjectHandle page;
  Resources resources;
  try {
    page = doc.object(id);
  } catch (...) {
    return tavix_core::fail(std::string(kContentUnreadable));
  }
  try {
    resources = page_resources(page);
  } catch (...) {
    return tavix_core::fail(std::string(kResourcesUnreadable));
  }
  // The content is run as it is decoded: what the page holds is its runs and
  // the token being read, never the whole content or its parsed operators.
  Interp interp(limits, &doc);
  Level level(interp, resources, 0);
  content::StreamParser parser(level, kUnlimitedOps, limits.max_content);
  Decoded r = Decoded::Failed;
  try {
    r = page_content(page, [&](std::string_view piece) { return interp.charge(piece.size()) && parser.feed(piece); });
  } catch (...) {
    return tavix_core::fail(std::string(kContentUnreadable));
  }
  // The size flags are tested before `r`, so a page stopped for its size reports that, whatever
  // page_content returned for the interrupted read.
  if (interp.too_big() || parser.too_big()) return tavix_core::fail(std::string(kTooBig));
  if (r == Decoded::Failed || r == Decoded::TooBig) return tavix_core::fail(std::string(kContentUnreadable));
  parser.finish();
  // Tested after finish, which may still hand over a last operator. A stop request also sets over_
  // and so ends in this error.
  if (interp.over() || parser.stopped()) return tavix_core::fail(std::string(kTooManyOps));
  return std::move(interp.runs());
}

}  // namespace tavix_pdf::page
