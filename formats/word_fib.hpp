#pragma once
// The outer layer of Word binary files shared by text extraction and
// previews: the File Information Block of Word 97-2003, Word 6/95 and Word
// for Windows 1.x/2.0, and their piece tables. Errors are neutral codes that
// each caller words in its own texts. fc words are kept exactly as stored.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "formats/symbol_font.hpp"

namespace tavix_formats::word {

using Bytes = std::span<const uint8_t>;

enum class Error : uint8_t {
  HeaderDamaged,     // the FIB is shorter than its fields need
  NotWord,           // wIdent is not a Word 97 or Word 6/95 one
  TextTableDamaged,  // the CLX lies outside its stream or is malformed
  TextCutShort,      // a piece or text range runs past its stream
};

// A symbol Word inserted from a font: the text holds this placeholder, and
// its character run sprmCSymbol with the font's index and the character.
inline constexpr char32_t kSymbolPlaceholder = U'(';
inline constexpr uint16_t kSprmCSymbol = 0x6A09;
struct Symbol {
  uint16_t ftc = 0;
  uint16_t xchar = 0;
  bool operator==(const Symbol&) const = default;
};

inline constexpr uint16_t kIdentWord97 = 0xA5EC;
inline constexpr uint16_t kIdentWord6 = 0xA5DC;
inline constexpr uint16_t kComplex = 0x0004;
inline constexpr uint16_t kEncrypted = 0x0100;
inline constexpr uint16_t kWhichTable = 0x0200;

// The common head of a "/WordDocument" FIB: at least 12 bytes and a known
// wIdent (checked in that order: under 2 bytes, wIdent, under 12 bytes).
struct FibHead {
  uint16_t ident = 0;
  uint16_t nfib = 0;
  uint16_t flags = 0;
  bool word97() const { return nfib >= 193; }
  bool encrypted() const { return flags & kEncrypted; }
  bool complex() const { return flags & kComplex; }
  bool table1() const { return flags & kWhichTable; }
};
tavix_core::Result<FibHead, Error> fib_head(Bytes word_document);

// The Word 97 FIB's variable part: the FibRgLw block and the fc/lcb pairs.
struct Fib97 {
  uint64_t rglw = 0;  // offset of FibRgLw (36 + 2 * csw)
  uint16_t cslw = 0;
  uint64_t base = 0;  // offset of cbRgFcLcb; pairs start at base + 2
  // ccp counts at FibRgLw offsets 12, 16, 20, 24, 28, 32 (0 when absent).
  uint32_t ccp_text = 0, ccp_ftn = 0, ccp_hdd = 0, ccp_mcr = 0, ccp_atn = 0, ccp_edn = 0;
  uint32_t fc_clx = 0, lcb_clx = 0;
};
// HeaderDamaged when the stream is shorter than 34 bytes, than 36 + 2*csw,
// or than base + 274 (the pairs up to the CLX).
tavix_core::Result<Fib97, Error> fib97(Bytes word_document);

// Pair k (fc, lcb) of a Word 97 FIB, when both words lie inside the stream.
struct FcLcb {
  uint32_t fc = 0, lcb = 0;
};
std::optional<FcLcb> fc_lcb(Bytes word_document, const Fib97& fib, uint32_t k);

// One piece descriptor: its character count (0 when the stored positions
// decrease) and its stored fc word, flag bits included.
struct Piece {
  uint64_t chars = 0;
  uint32_t fc = 0;
};
inline constexpr uint32_t kCompressed = 0x40000000;
// Where a Word 97 piece starts and whether its text is 8-bit.
inline uint64_t piece_start97(uint32_t fc) { return (fc & kCompressed) ? ((fc >> 1) & 0x1FFFFFFF) : fc; }
inline bool piece_is_8bit97(uint32_t fc) { return fc & kCompressed; }

// Appends the text of `count` code units stored from byte `start`: 8-bit
// text as windows-1252, UTF-16 with unpaired surrogates as U+FFFD and a
// character outside the Basic Multilingual Plane followed by U+0000, so that
// one character stays one character position. At most `room` characters are
// appended. TextCutShort when the range passes the stream's end.
tavix_core::Result<void, Error> append_chars(Bytes word_document, uint64_t start, uint64_t count, bool utf16,
                                             std::vector<char32_t>& out, uint64_t room);

// The pieces of a CLX (Prc blocks, then a Pcdt with a 32-bit length).
// TextTableDamaged for an empty CLX, a short or unknown block, a Pcdt that
// does not fit or whose length is not 4 + 12n, or no Pcdt at all.
tavix_core::Result<std::vector<Piece>, Error> piece_table(Bytes clx);

// The n + 1 character positions of a PLC with data entries of `entry_size`
// bytes, n = (length - 4) / (entry_size + 4). Nothing when the PLC is under
// 4 bytes, a position lies outside it, or the positions ever decrease.
std::optional<std::vector<uint32_t>> plc_positions(Bytes plc, uint32_t entry_size);

// The property pages of a bin table (Word 97: u32 page numbers after the
// n + 1 file offsets of `plc`), each named once, in the order of the file
// offset each page starts at: a cap on runs then cuts the text at one place
// and keeps what comes before it, however the table lists its pages. Pages
// outside the stream come last.
std::vector<uint32_t> bin_pages97(Bytes word_document, Bytes plc);
void in_text_order(Bytes word_document, std::vector<uint32_t>& pages);

// Word 6/95: the CLX range (fcClx at 352, lcbClx at 356; HeaderDamaged
// under 360 bytes, TextTableDamaged past the stream) and the simple range.
tavix_core::Result<Bytes, Error> word6_clx(Bytes word_document);
struct TextRange {
  uint32_t fc_min = 0, fc_mac = 0;
};
// HeaderDamaged under 32 bytes.
tavix_core::Result<TextRange, Error> word6_range(Bytes word_document);

// The code page of a Word 6/95 document's 8-bit text: 10000 (Mac Roman) when
// the FIB says it was written on a Macintosh (envr at 18 or chse 256 at 20),
// else the Windows ANSI code page of its language (lid at 6), 1252 when the
// language is unknown or the FIB too short.
uint16_t word6_code_page(Bytes word_document);

// The Windows code page a Word font's character set (FFN chs) names, 0 for
// one that names none of its own (ANSI 0 gives 1252, Mac 77 Mac Roman).
uint16_t font_code_page(uint8_t chs);

// Word 6/95 fc/lcb pairs (offsets in "/WordDocument"; every table of a Word 6
// file lies in that stream).
inline constexpr uint64_t kWord6Stshf = 0x60, kWord6BteChpx = 0xB8, kWord6BtePapx = 0xC0, kWord6Ffn = 0xD0;
// The operand size of the Word 6 sprm at `at` (one-byte opcodes; the size is
// fixed by the opcode, or a size byte or u16 leads the operand), nothing for
// an opcode Word 6 does not define or an operand that does not fit.
std::optional<size_t> sprm6_size(Bytes grpprl, size_t at);
// The page numbers of a Word 6 bin table (u16 page numbers), continued one
// page after another up to the FIB's page count (cpnBte at `count_at`) when
// fast saving left the table short; at most one page per 512 bytes of the
// stream; in text order (in_text_order).
std::vector<uint32_t> word6_pages(Bytes word_document, uint64_t pair_at, uint64_t count_at);

// Word 6/95 8-bit text decoded run by run: each byte in the code page of the
// character set of the font its run is set in (the run's sprmCFtc, else its
// character style's or its paragraph style's font), falling back on
// word6_code_page when the font names none; a symbol Word inserted
// (sprmCSymbol, 74) and a byte of a run whose own or character style's font
// is a face of symbols as the character the face draws (symbol_font.hpp). One character per byte (so per character position): a
// double-byte character is followed by U+0000.
class Word6Text {
 public:
  explicit Word6Text(Bytes word_document);
  // Appends the `len` bytes stored from file offset `fc` (inside the stream),
  // at most `room` characters.
  void append(uint64_t fc, uint64_t len, std::vector<char32_t>& out, uint64_t room) const;
  uint16_t code_page_at(uint64_t fc) const;

 private:
  struct Run {
    uint32_t first = 0, end = 0;
    uint16_t code_page = 0;  // 0: the paragraph's (for character runs)
  };
  // A character run that holds a symbol Word inserted (sprmCSymbol, whose
  // placeholder "(" shows it) or is set in a face of symbols.
  struct SymbolRun {
    uint32_t first = 0, end = 0;
    SymbolFace face = SymbolFace::None;
    std::optional<Symbol> symbol;
  };
  uint16_t font_cp(uint16_t ftc) const;
  uint16_t style_cp(uint16_t istd) const;
  SymbolFace face_of(uint16_t ftc) const;
  std::optional<char32_t> symbol_char6(const SymbolRun& run, uint8_t b) const;
  const std::vector<char32_t>& table(uint16_t code_page) const;
  Bytes w_;
  uint16_t fallback_ = 1252;
  std::vector<uint16_t> fonts_;   // code page per font, 0: none of its own
  std::vector<uint16_t> styles_;  // font per style
  std::vector<Run> runs_, paras_;  // each sorted by first
  std::vector<SymbolFace> faces_;  // per font; empty when none is a face of symbols
  std::vector<SymbolRun> symbols_;  // sorted by first
  mutable std::vector<std::pair<uint16_t, std::vector<char32_t>>> tables_;
};

// Word for Windows 1.x/2.0 (a single-stream file).
struct Fib2 {
  uint16_t nfib = 0, flags = 0;
  uint32_t fc_min = 0, fc_mac = 0, ccp_text = 0;
  uint32_t fc_clx = 0;      // at 286, 0 in files under 292 bytes
  uint16_t lcb_clx = 0;     // at 290
  uint32_t fc_plcfbte_chpx = 0;  // at 0xA0, 0 in files under 166 bytes
  uint16_t cb_plcfbte_chpx = 0;  // at 0xA4
  bool has_clx = false;     // the file holds the fcClx/lcbClx fields
};
// HeaderDamaged under 56 bytes (callers test the flags of the first 12 bytes
// themselves, since encryption is reported before the length).
tavix_core::Result<Fib2, Error> fib2(Bytes file);

// A Word 1.x/2.0 piece: character positions [cp_first, cp_end) stored at fc.
struct Piece2 {
  uint32_t cp_first = 0, cp_end = 0, fc = 0;
};
// The piece table block at fcClx (Prc blocks, then a Pcdt with a 16-bit
// length of at least 16). Nothing when the block does not lie in the file,
// is empty, or is malformed. The pieces are not checked against the file.
std::optional<std::vector<Piece2>> pieces2(Bytes file, const Fib2& fib);

// The character properties a Word 1.x/2.0 CHPX gives: byte 0's bits and the
// size in half-points from byte 6 (0: the default size).
struct Chp2 {
  bool bold = false, italic = false, strike = false, small_caps = false, caps = false, hidden = false;
  uint8_t half_points = 0;
};
// One run of the character formatting pages: file offsets [fc_first, fc_end).
struct ChpRun2 {
  uint32_t fc_first = 0, fc_end = 0;
  Chp2 chp;
};
// The runs of every character formatting page the bin table names, in page
// order (unsorted). Only files of nFib 45 with a bin table of at least 10
// bytes have any; a page not wholly in the file or whose run count is not
// 1 to 101 is passed over, and the page list ends where the file does.
std::vector<ChpRun2> chp_runs2(Bytes file, const Fib2& fib);

// Word's field marks in the text: 0x13 opens a field (its instructions
// follow), 0x14 moves the innermost open field to its result, 0x15 closes
// it; 0x14 and 0x15 do nothing when no field is open. Nesting costs a bit a
// level, and the instructions test is constant time.
class FieldMarks {
 public:
  // Whether b is one of the three marks (and so not text).
  bool take(uint8_t b);
  // Whether the text here lies in the instructions of an open field.
  bool in_instructions() const { return in_instructions_ > 0; }

 private:
  std::vector<bool> open_;  // per open field: true once in its result
  size_t in_instructions_ = 0;
};

}  // namespace tavix_formats::word
