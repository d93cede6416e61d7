#pragma once
// The page interpreter: runs a page's content and keeps only what places
// text: matrices, text state, fonts, forms and replacement text.


#include "pdf/qpdf.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "pdf/content.hpp"
#include "pdf/document.hpp"
#include "pdf/font.hpp"
#include "pdf/limits.hpp"

namespace tavix_pdf::page {

// [a b c d e f]: (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// The matrix that applies `m` first and then `n`.
Matrix mul(const Matrix& m, const Matrix& n);
Matrix translation(double tx, double ty);

struct Run {
  std::string text;  // never empty
  double x = 0;      // page space, baseline start (text rise included)
  double y = 0;
  double size = 0;
  double width = 0;
};

struct Text {
  Matrix tm, tlm;
  std::shared_ptr<const font::Font> font;
  double size = 0;
  double char_spacing = 0;
  double word_spacing = 0;
  double h_scale = 1.0;
  double leading = 0;
  double rise = 0;
};

struct Marked {
  std::optional<std::string> actual_text;
  Matrix matrix;
  double font_size = 0;
  double width = 0;
};

inline constexpr size_t kMaxSaved = 256;
inline constexpr size_t kMaxMarked = 256;
inline constexpr size_t kMaxKeptFonts = 256;

inline constexpr const char* kContentUnreadable = "the page's content could not be read";
inline constexpr const char* kTooBig = "the page is too big";
inline constexpr const char* kResourcesUnreadable = "the page's resources could not be read";
inline constexpr const char* kTooManyOps = "the page has more drawing commands than Tavix reads";

using Resources = std::vector<QPDFObjectHandle>;

// The glyphs drawn last, to tell a glyph drawn again over itself (a bold
// effect made by drawing twice) from the next letter. Kept as plain arrays:
// every glyph of a page is compared with all of them.
inline constexpr size_t kRecentGlyphs = 32;

struct Recent {
  std::array<double, kRecentGlyphs> x{}, y{}, reach{};
  std::array<std::string, kRecentGlyphs> text;
  size_t size = 0, next = 0;
};

// A glyph drawn again with the same text closer than this fraction of its
// width to an earlier one is the same glyph, not a new letter.
inline constexpr double kOverdrawFraction = 0.3;

class Interp {
 public:
  explicit Interp(const Limits& limits, Document* doc = nullptr)
      : doc_(doc), limits_(limits), budget_(limits.max_ops) {}

  void run_ops(const std::vector<content::Op>& ops, const Resources& resources, unsigned depth);
  // Runs one operator as the content is read; false once the page is over
  // its limits or the work was told to stop.
  bool step(const content::Op& op, const Resources& resources, unsigned depth);
  // Counts content bytes read for the page; false once past `max_stream`.
  bool charge(size_t bytes);
  void show(std::string_view bytes);
  void next_line(double tx, double ty);
  static std::optional<QPDFObjectHandle> lookup(const Resources& resources, const char* category,
                                                const std::string& name);

  std::vector<Run>& runs() { return runs_; }
  bool over() const { return over_; }
  bool too_big() const { return too_big_; }

 private:
  void run_op(const content::Op& op, const Resources& resources, unsigned depth);
  void select_font(const std::string& name, const Resources& resources);
  void run_form(const std::string& name, const Resources& resources, unsigned depth);
  void begin_marked(const std::vector<content::Operand>& operands);
  void end_marked();
  bool drawn_again(const std::string& text, double x, double y, double width);

  std::vector<Run> runs_;
  std::vector<QPDFObjGen> forms_;
  std::vector<Matrix> saved_;
  std::vector<Marked> marked_;
  Recent recent_;
  std::vector<font::Glyph> glyphs_;  // of the string being shown
  size_t marked_with_text_ = 0;
  Document* doc_;
  Limits limits_;
  std::map<QPDFObjGen, std::shared_ptr<const font::Font>> fonts_;
  uint64_t budget_;
  uint64_t streamed_ = 0;
  Matrix ctm_;
  Text text_;
  bool over_ = false;
  bool too_big_ = false;
};

// The page's runs, or why it yields none.
tavix_core::Result<std::vector<Run>, std::string> page_runs(Document& doc, QPDFObjGen page, const Limits& limits);

// A PDF text string: UTF-16BE after FE FF, otherwise one byte per character.
std::string text_string(std::string_view bytes);

// The operands as numbers, or nothing when one is not a number.
std::optional<std::vector<double>> nums(const std::vector<content::Operand>& operands);

}  // namespace tavix_pdf::page
