#include "index/snippet.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace tavix_index::search {

namespace {

constexpr int kTokens = kSnippetTokens;
constexpr std::string_view kOpen = "\x01", kClose = "\x02", kCut = "\xE2\x80\xA6";

using Hit = SnippetHit;

// The text of one column of the current row. The full-text table keeps its
// own copy of each value in its content table (`content_fts_content`, column
// c0, c1, …); read there through an incremental blob handle, a value is read
// only as far as the snippet needs it, while the module's xColumnText loads
// the whole value. A value the handle cannot open (another table layout, a
// NULL, a number) is taken whole from the module, as before.
class ColumnText {
 public:
  ColumnText(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3* db, bool use_blob, int col)
      : api_(api), fts_(fts), col_(col) {
    if (use_blob && db) open_blob(db, api->xRowid(fts));
  }
  // Outside a match: through the blob handle only, where a value it cannot
  // open (a NULL) has no text.
  ColumnText(sqlite3* db, sqlite3_int64 rowid, int col) : col_(col) { open_blob(db, rowid); }
  ~ColumnText() {
    if (blob_) sqlite3_blob_close(blob_);
  }
  ColumnText(const ColumnText&) = delete;
  ColumnText& operator=(const ColumnText&) = delete;

  // Opens the value; SQLITE_OK with size 0 for a NULL or empty value.
  int open() {
    if (error_ != SQLITE_OK || blob_ || !api_) return error_;
    const char* text = nullptr;
    int bytes = 0;
    if (int rc = api_->xColumnText(fts_, col_, &text, &bytes); rc != SQLITE_OK) return rc;
    whole_ = text;
    size_ = text && bytes > 0 ? bytes : 0;
    return SQLITE_OK;
  }
  int size() const { return size_; }
  // Whether the value is read in pieces; a whole value is tokenized at once.
  bool in_pieces() const { return blob_ != nullptr; }
  // Appends the bytes [at, at + n) of the value to `out`.
  int read(int at, int n, std::string& out) const {
    if (n <= 0) return SQLITE_OK;
    if (!blob_) {
      out.append(whole_ + at, static_cast<size_t>(n));
      return SQLITE_OK;
    }
    const size_t old = out.size();
    out.resize(old + static_cast<size_t>(n));
    return sqlite3_blob_read(blob_, out.data() + old, n, at);
  }

 private:
  void open_blob(sqlite3* db, sqlite3_int64 rowid) {
    char column[16];
    std::snprintf(column, sizeof column, "c%d", col_);
    int rc = sqlite3_blob_open(db, "main", "content_fts_content", column, rowid, 0, &blob_);
    if (rc == SQLITE_OK) {
      size_ = sqlite3_blob_bytes(blob_);
      return;
    }
    if (blob_) sqlite3_blob_close(blob_);
    blob_ = nullptr;
    // Anything but "not a value of this layout" is the statement's failure.
    if (rc != SQLITE_ERROR) error_ = rc;
  }

  const Fts5ExtensionApi* api_ = nullptr;
  Fts5Context* fts_ = nullptr;
  int col_;
  sqlite3_blob* blob_ = nullptr;
  const char* whole_ = nullptr;
  int size_ = 0;
  int error_ = SQLITE_OK;
};

// The first read; then each read doubles, up to the largest.
constexpr int kFirstRead = 4096, kLargestRead = 1 << 20;

// Tokenizes a column piece by piece until the window's last token, keeping
// the byte ranges (in the whole value) of the tokens [from, to) and the text
// they need: from the first of them (from the value's start when `from` is
// 0), and to the value's end once the window reaches it.
struct Window {
  int from = 0, to = 0;
  int pos = 0;  // tokens counted so far
  std::vector<std::pair<int, int>> tokens;

  std::string text;  // the bytes [base, base + text.size()) of the value
  int base = 0;

  // One piece being tokenized: where it starts, where it was cut (-1 for
  // the value's end), and where the next piece resumes.
  int piece = 0, cut = -1, resume = 0;
};

int on_token(void* p, int flags, const char*, int, int start, int end) {
  auto* w = static_cast<Window*>(p);
  if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
  start += w->piece;
  end += w->piece;
  // A token that reaches the cut may go on past it: the next piece reads it
  // again from its start.
  if (w->cut >= 0 && end >= w->cut) {
    w->resume = start;
    return SQLITE_DONE;
  }
  if (w->pos >= w->from) w->tokens.emplace_back(start, end);
  return ++w->pos >= w->to ? SQLITE_DONE : SQLITE_OK;
}

// The classes of a byte for counting tokens without the tokenizer: an
// ASCII byte within a token, an ASCII byte between tokens, and the bytes of
// other characters, which only the tokenizer reads.
constexpr char kInToken = 1, kSeparator = 0, kOther = 2;

// The tokenizer (unicode61) reads each token from its first character to the
// one after its last, and a character from its lead byte over every
// continuation byte; a piece cut before a lead byte, whose last token does
// not reach the cut, therefore gives the tokens of the whole value.
// The table's tokenizer: through the match's context inside a full-text
// function, or an instance of the same tokenizer outside one.
struct Tokenizer {
  const Fts5ExtensionApi* api = nullptr;
  Fts5Context* fts = nullptr;
  fts5_tokenizer module{};
  Fts5Tokenizer* instance = nullptr;
  // Each byte's class (below): which ASCII bytes the tokenizer takes into a
  // token and which part tokens, asked of the tokenizer itself; empty when
  // not asked.
  struct Classes {
    std::vector<char> of_byte;
    bool alnum_tokens = false;  // the ASCII bytes in tokens are the letters and digits
  };
  const Classes* classes = nullptr;

  int run(const char* text, int n, Window& w) const {
    return api ? api->xTokenize(fts, text, n, &w, on_token)
               : module.xTokenize(instance, &w, FTS5_TOKENIZE_AUX, text, n, on_token);
  }

  // A byte is in a token when "x", the byte, "x" make one token. Empty
  // classes when the tokenizer fails: every count is then its own.
  Classes learn_classes() const {
    Classes out;
    out.of_byte.assign(256, kOther);
    for (int b = 0; b < 128; ++b) {
      const char text[3] = {'x', static_cast<char>(b), 'x'};
      Window w;
      w.to = 3;
      if (int rc = run(text, 3, w); rc != SQLITE_OK && rc != SQLITE_DONE) return {};
      out.of_byte[static_cast<size_t>(b)] = w.pos == 1 ? kInToken : kSeparator;
    }
    if (out.of_byte['x'] != kInToken) return {};
    out.alnum_tokens = true;
    for (int b = 0; b < 128 && out.alnum_tokens; ++b) {
      const bool alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
      out.alnum_tokens = (out.of_byte[static_cast<size_t>(b)] == kInToken) == alnum;
    }
    return out;
  }
};

#ifdef __SSE2__
// The set bits of a 16-bit mask, in a few instructions where the baseline
// x86-64 has no popcnt (std::popcount becomes a library call there).
inline int bits_of(unsigned x) {
  x = x - ((x >> 1) & 0x5555u);
  x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
  x = (x + (x >> 4)) & 0x0F0Fu;
  return static_cast<int>((x + (x >> 8)) & 0x1Fu);
}
#endif

// Counts the tokens of plain ASCII text before the window without the
// tokenizer, which costs most of a snippet whose first hit lies deep in a
// long text. From `scan` up to `end` (the piece's cut, or the value's end),
// it passes whole tokens while the count stays short of the window's first;
// it stops at the first byte that is not ASCII (at the start of the token
// holding it), and before a token that reaches `end`, which may go on past
// a cut. Returns where the tokenizer takes over.
int skip_ascii(const Tokenizer& tok, Window& w, int scan, int end) {
  if (!tok.classes || tok.classes->of_byte.empty() || scan >= end) return scan;
  const char* cls = tok.classes->of_byte.data();
  const auto* const first = reinterpret_cast<const unsigned char*>(w.text.data()) + (scan - w.base);
  const auto* const last = first + (end - scan);
  const auto* p = first;
#ifdef __SSE2__
  // Sixteen bytes at a time while they are all ASCII, when the tokens are
  // runs of letters and digits: each token is counted where it starts. The
  // byte loop below takes over at a block it cannot pass whole (bytes that
  // are not ASCII, or the window's first token in it), from the start of the
  // token it is in.
  if (tok.classes->alnum_tokens) {
    const unsigned char* in = nullptr;  // the start of the token the block began in
    while (last - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(v) != 0) break;
      // Shifted so that a signed compare tests each range.
      const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                                           _mm_set1_epi8(static_cast<char>(0x80 + 10)));
      const __m128i letter =
          _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8(static_cast<char>(0x80 - 'a'))),
                         _mm_set1_epi8(static_cast<char>(0x80 + 26)));
      const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digit, letter)));
      const unsigned starts = m & ~((m << 1) | (in ? 1u : 0u)) & 0xFFFFu;
      const int n = bits_of(starts);
      if (w.pos + n >= w.from) break;
      w.pos += n;
      if (m & 0x8000u) {
        if (starts) in = p + (31 - std::countl_zero(starts));
      } else {
        in = nullptr;
      }
      p += 16;
    }
    if (in) {
      // The token is counted again where it ends.
      --w.pos;
      p = in;
    }
  }
#endif
  while (p < last && w.pos < w.from) {
    const char c = cls[*p];
    if (c == kSeparator) {
      ++p;
      continue;
    }
    if (c == kOther) break;
    const auto* q = p + 1;
    while (q < last && cls[*q] == kInToken) ++q;
    // A token that runs on into bytes that are not ASCII, or to the piece's
    // end, is left whole to the tokenizer.
    if (q == last || cls[*q] == kOther) break;
    ++w.pos;
    p = q;
  }
  return scan + static_cast<int>(p - first);
}

int tokenize_window(const Tokenizer& tok, const ColumnText& src, Window& w) {
  const int size = src.size();
  int scan = 0;  // where the next piece starts
  int step = src.in_pieces() ? kFirstRead : size;
  for (;;) {
    // Before the window nothing is kept but the piece being read.
    if (w.from > 0 && w.tokens.empty() && scan > w.base) {
      w.text.erase(0, static_cast<size_t>(scan - w.base));
      w.base = scan;
    }
    const int have = w.base + static_cast<int>(w.text.size());
    const int end = have + std::min(step, size - have);
    if (int rc = src.read(have, end - have, w.text); rc != SQLITE_OK) return rc;
    // A piece short of the value's end stops before its last lead byte (or
    // plain character): the characters before it are then whole.
    int cut = end;
    if (end < size) {
      cut = end - 1;
      while (cut > scan && (static_cast<unsigned char>(w.text[static_cast<size_t>(cut - w.base)]) & 0xC0) == 0x80)
        --cut;
    }
    if (end < size && cut <= scan) {
      if (step < size) step *= 2;  // one character longer than the piece
      continue;
    }
    const int from = skip_ascii(tok, w, scan, cut);
    w.piece = from;
    w.cut = end < size ? cut : -1;
    w.resume = cut;
    int rc = tok.run(w.text.data() + (from - w.base), cut - from, w);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) return rc;
    if (w.pos >= w.to || end >= size) return SQLITE_OK;
    // A token as long as the piece needs a longer one; else the pieces grow
    // to the largest read.
    if (step < (w.resume == scan ? size : kLargestRead)) step *= 2;
    scan = w.resume;
  }
}

// The hits of the column where most of the terms are found (the earlier on
// a tie), by offset, from every instance of the row: the reference, whose
// cost follows the number of instances.
int hits_of_instances(const Fts5ExtensionApi* api, Fts5Context* fts, int& best, std::vector<Hit>& hits) {
  int n = 0;
  if (int rc = api->xInstCount(fts, &n); rc != SQLITE_OK) return rc;
  if (n <= 0) return SQLITE_OK;
  const int phrases = api->xPhraseCount(fts);
  const int cols = api->xColumnCount(fts);
  if (phrases <= 0 || cols <= 0) return SQLITE_OK;
  std::vector<std::pair<int, Hit>> all;  // with their columns
  all.reserve(static_cast<size_t>(n));
  std::vector<std::vector<char>> seen(static_cast<size_t>(cols), std::vector<char>(static_cast<size_t>(phrases), 0));
  for (int i = 0; i < n; ++i) {
    int phrase = 0, col = 0, off = 0;
    if (int rc = api->xInst(fts, i, &phrase, &col, &off); rc != SQLITE_OK) return rc;
    if (col < 0 || col >= cols || phrase < 0 || phrase >= phrases || off < 0) continue;
    seen[static_cast<size_t>(col)][static_cast<size_t>(phrase)] = 1;
    all.push_back({col, {off, std::max(1, api->xPhraseSize(fts, phrase))}});
  }
  if (all.empty()) return SQLITE_OK;
  long best_terms = 0;
  for (int c = 0; c < cols; ++c) {
    long terms = std::count(seen[static_cast<size_t>(c)].begin(), seen[static_cast<size_t>(c)].end(), 1);
    if (terms > best_terms) {
      best = c;
      best_terms = terms;
    }
  }
  for (const auto& [col, h] : all)
    if (col == best) hits.push_back(h);
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.off < b.off; });
  return SQLITE_OK;
}

// The same column and the hits of it that the window can hold (those that
// start within kTokens of its first), walking each phrase's positions only
// as far as that: a common word has tens of thousands of instances in a
// long text, and a snippet needs those of one window.
int hits_of_phrases(const Fts5ExtensionApi* api, Fts5Context* fts, int& best, std::vector<Hit>& hits) {
  const int phrases = api->xPhraseCount(fts);
  const int cols = api->xColumnCount(fts);
  if (phrases <= 0 || cols <= 0) return SQLITE_OK;
  if (phrases == 1) {
    // One phrase: the first column that holds it.
    Fts5PhraseIter it;
    int col = -1, off = 0;
    if (int rc = api->xPhraseFirst(fts, 0, &it, &col, &off); rc != SQLITE_OK) return rc;
    if (col < 0 || col >= cols) return SQLITE_OK;
    best = col;
  } else {
    std::vector<int> terms(static_cast<size_t>(cols), 0);
    for (int p = 0; p < phrases; ++p) {
      Fts5PhraseIter it;
      int col = -1;
      if (int rc = api->xPhraseFirstColumn(fts, p, &it, &col); rc != SQLITE_OK) return rc;
      for (; col >= 0; api->xPhraseNextColumn(fts, &it, &col))
        if (col < cols) ++terms[static_cast<size_t>(col)];
    }
    int best_terms = 0;
    for (int c = 0; c < cols; ++c)
      if (terms[static_cast<size_t>(c)] > best_terms) {
        best = c;
        best_terms = terms[static_cast<size_t>(c)];
      }
    if (best < 0) return SQLITE_OK;
  }
  // Positions come by column, then offset.
  int first = -1;
  for (int p = 0; p < phrases; ++p) {
    Fts5PhraseIter it;
    int col = -1, off = 0;
    if (int rc = api->xPhraseFirst(fts, p, &it, &col, &off); rc != SQLITE_OK) return rc;
    while (col >= 0 && (col < best || off < 0)) api->xPhraseNext(fts, &it, &col, &off);
    if (col == best && (first < 0 || off < first)) first = off;
  }
  if (first < 0) return SQLITE_OK;
  for (int p = 0; p < phrases; ++p) {
    const int size = std::max(1, api->xPhraseSize(fts, p));
    Fts5PhraseIter it;
    int col = -1, off = 0;
    if (int rc = api->xPhraseFirst(fts, p, &it, &col, &off); rc != SQLITE_OK) return rc;
    for (; col >= 0 && col <= best; api->xPhraseNext(fts, &it, &col, &off)) {
      if (col < best || off < 0) continue;
      if (off >= first + kTokens) break;
      hits.push_back({off, size});
    }
  }
  std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.off < b.off; });
  return SQLITE_OK;
}

struct Mode {
  bool reference = false;  // every instance, every value whole
  bool blob = false;       // values through a blob handle
};

int cut_snippet(const Tokenizer& tok, const ColumnText& src, std::span<const Hit> hits, int length, std::string& out);

int snippet_of(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, Mode mode, std::string& out) {
  int best = -1;
  std::vector<Hit> hits;
  if (int rc = mode.reference ? hits_of_instances(api, fts, best, hits) : hits_of_phrases(api, fts, best, hits);
      rc != SQLITE_OK)
    return rc;
  if (hits.empty()) return SQLITE_OK;
  int length = 0;
  if (int rc = api->xColumnSize(fts, best, &length); rc != SQLITE_OK) return rc;
  ColumnText src(api, fts, sqlite3_context_db_handle(ctx), mode.blob, best);
  if (int rc = src.open(); rc != SQLITE_OK) return rc;
  Tokenizer tok;
  tok.api = api;
  tok.fts = fts;
  return cut_snippet(tok, src, hits, length, out);
}

// The snippet of the column `src` of `length` tokens, around the first of
// its hits (sorted by offset).
int cut_snippet(const Tokenizer& tok, const ColumnText& src, std::span<const Hit> hits, int length, std::string& out) {
  if (hits.empty()) return SQLITE_OK;
  // The window holds the first hit and those that follow it within the
  // window's length, centred on them as far as the column allows.
  const int first = hits.front().off;
  int last = first + hits.front().size;
  for (const Hit& h : hits)
    if (h.off < first + kTokens) last = std::max(last, std::min(h.off + h.size, first + kTokens));
  int from = first - (kTokens - (last - first)) / 2;
  if (from + kTokens > length) from = length - kTokens;
  if (from < 0) from = 0;
  const int to = from + kTokens;

  const int bytes = src.size();
  if (bytes <= 0) return SQLITE_OK;
  Window w;
  w.from = from;
  w.to = to;
  if (int rc = tokenize_window(tok, src, w); rc != SQLITE_OK) return rc;
  if (w.tokens.empty()) return SQLITE_OK;
  const bool cut_before = from > 0, cut_after = to < length;
  if (!cut_after) {
    // The window ends the column: its tail follows the last token.
    const int have = w.base + static_cast<int>(w.text.size());
    if (int rc = src.read(have, bytes - have, w.text); rc != SQLITE_OK) return rc;
  }
  // The bytes [a, b) of the value, all within what the window kept.
  auto append = [&](int a, int b) { out.append(w.text, static_cast<size_t>(a - w.base), static_cast<size_t>(b - a)); };

  // Each hit is marked on its own; hits that overlap share one mark.
  const int count = static_cast<int>(w.tokens.size());
  std::vector<std::pair<int, int>> marks;  // token ranges [a, b) in the window
  for (const Hit& h : hits) {
    int a = std::max(h.off, from) - from, b = std::min(h.off + h.size, from + count) - from;
    if (a >= b) continue;
    if (!marks.empty() && a < marks.back().second)
      marks.back().second = std::max(marks.back().second, b);
    else
      marks.emplace_back(a, b);
  }
  std::vector<char> opens(static_cast<size_t>(count), 0), closes(static_cast<size_t>(count), 0);
  for (const auto& [a, b] : marks) {
    opens[static_cast<size_t>(a)] = 1;
    closes[static_cast<size_t>(b - 1)] = 1;
  }
  const int kept = w.base + static_cast<int>(w.text.size());
  int at = cut_before ? w.tokens.front().first : 0;
  if (cut_before) out += kCut;
  for (size_t t = 0; t < w.tokens.size(); ++t) {
    const auto [start, end] = w.tokens[t];
    if (start < w.base || end < start || end > kept) break;
    if (start > at) append(at, start);
    if (opens[t]) out += kOpen;
    append(start, end);
    if (closes[t]) out += kClose;
    at = std::max(at, end);
  }
  if (cut_after)
    out += kCut;
  else if (at < kept)
    append(at, kept);
  return SQLITE_OK;
}

void snippet_fn(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**) {
  try {
    std::string out;
    const Mode mode = *static_cast<const Mode*>(api->xUserData(fts));
    if (int rc = snippet_of(api, fts, ctx, mode, out); rc != SQLITE_OK) {
      sqlite3_result_error_code(ctx, rc);
      return;
    }
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (...) {
    sqlite3_result_error_nomem(ctx);
  }
}

}  // namespace

bool size_varint(const unsigned char*& p, const unsigned char* end, uint64_t& v) {
  v = 0;
  for (int i = 0; i < 9; ++i) {
    if (p >= end) return false;
    unsigned char b = *p++;
    if (i == 8) {
      v = (v << 8) | b;
      return true;
    }
    v = (v << 7) | (b & 0x7f);
    if (!(b & 0x80)) return true;
  }
  return true;
}

db::Res<fts5_api*> fts5_api_of(db::Conn& c) {
  fts5_api* api = nullptr;
  {
    auto st = c.prepare("SELECT fts5(?1)");
    if (!st) return tavix_core::fail(st.error());
    if (sqlite3_bind_pointer(st->raw(), 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr) != SQLITE_OK)
      return tavix_core::fail(c.last_error());
    if (auto r = st->run(); !r) return tavix_core::fail(r.error());
  }
  if (!api || api->iVersion < 2) return tavix_core::fail(db::db("the full-text module is missing"));
  return api;
}

db::Res<void> register_snippet(db::Conn& c, bool reference) {
  auto api = fts5_api_of(c);
  if (!api) return tavix_core::fail(api.error());
  // A blob reads the stored bytes, which are UTF-8 only in a UTF-8 database.
  std::string encoding;
  {
    auto st = c.prepare("PRAGMA encoding");
    if (!st) return tavix_core::fail(st.error());
    auto e = db::one_value<std::string>(*st);
    if (!e) return tavix_core::fail(e.error());
    encoding = *e;
  }
  auto mode = std::make_unique<Mode>();
  mode->reference = reference;
  mode->blob = !reference && encoding == "UTF-8";
  if ((*api)->xCreateFunction(*api, "tavix_snippet", mode.get(), snippet_fn,
                              [](void* p) { delete static_cast<Mode*>(p); }) != SQLITE_OK)
    return tavix_core::fail(c.last_error());
  mode.release();  // the module owns it now
  return {};
}

struct SnippetMaker::Parts {
  db::Conn& conn;
  Tokenizer tok;
  explicit Parts(db::Conn& c) : conn(c) {}
  ~Parts() {
    if (tok.instance) tok.module.xDelete(tok.instance);
  }
};

SnippetMaker::SnippetMaker(std::unique_ptr<Parts> p) : p_(std::move(p)) {}
SnippetMaker::~SnippetMaker() = default;

db::Res<std::unique_ptr<SnippetMaker>> SnippetMaker::open(db::Conn& c) {
  {
    auto st = c.cached("PRAGMA encoding");
    if (!st) return tavix_core::fail(st.error());
    auto e = db::one_value<std::string>(*st);
    if (!e) return tavix_core::fail(e.error());
    if (*e != "UTF-8") return std::unique_ptr<SnippetMaker>{};
  }
  auto api = fts5_api_of(c);
  if (!api) return tavix_core::fail(api.error());
  auto parts = std::make_unique<Parts>(c);
  // The tokenizer and arguments of the full-text table (schema.cpp).
  void* user = nullptr;
  if ((*api)->xFindTokenizer(*api, "unicode61", &user, &parts->tok.module) != SQLITE_OK)
    return tavix_core::fail(db::db("the full-text tokenizer is missing"));
  const char* args[] = {"remove_diacritics", "2"};
  if (parts->tok.module.xCreate(user, args, 2, &parts->tok.instance) != SQLITE_OK)
    return tavix_core::fail(db::db("the full-text tokenizer cannot start"));
  // Every snippet maker makes the same tokenizer: its classes are asked once.
  static const Tokenizer::Classes classes = parts->tok.learn_classes();
  parts->tok.classes = &classes;
  return std::unique_ptr<SnippetMaker>(new SnippetMaker(std::move(parts)));
}

db::Res<std::string> SnippetMaker::make(int64_t rowid, int col, std::span<const SnippetHit> hits, int known) {
  std::string out;
  if (hits.empty() || col < 0) return out;
  // The column's length in tokens: the row's sizes record holds one varint
  // per column.
  int length = known;
  if (length < 0) {
    auto st = p_->conn.cached("SELECT sz FROM content_fts_docsize WHERE id = ?1");
    if (!st) return tavix_core::fail(st.error());
    if (auto b = st->bind(1, rowid); !b) return tavix_core::fail(b.error());
    auto row = st->step();
    if (!row) return tavix_core::fail(row.error());
    if (!*row) return out;
    const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(st->raw(), 0));
    const int n = sqlite3_column_bytes(st->raw(), 0);
    const unsigned char* end = p + n;
    for (int c = 0; c <= col; ++c) {
      uint64_t v = 0;
      if (!p || !size_varint(p, end, v)) return tavix_core::fail(db::db("a damaged row size in the full-text table"));
      if (c == col) length = v > INT32_MAX ? INT32_MAX : static_cast<int>(v);
    }
  }
  ColumnText src(p_->conn.handle(), rowid, col);
  if (int rc = src.open(); rc != SQLITE_OK) return tavix_core::fail(p_->conn.last_error());
  if (int rc = cut_snippet(p_->tok, src, hits, length, out); rc != SQLITE_OK)
    return tavix_core::fail(rc == SQLITE_NOMEM ? db::db("out of memory") : p_->conn.last_error());
  return out;
}

}  // namespace tavix_index::search
