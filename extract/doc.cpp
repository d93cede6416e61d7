#include "extract/doc.hpp"

#include <algorithm>

#include "core/deadline_thread.hpp"
#include "extract/ole.hpp"
#include "formats/codepage.hpp"
#include "formats/text_codec.hpp"
#include "formats/unicode.hpp"
#include "formats/word_symbols.hpp"

namespace tavix_extract::legacy_doc {

namespace word = tavix_formats::word;
using tavix_core::fail;

namespace {

ReadFailure failure(word::Error e) {
  switch (e) {
    case word::Error::HeaderDamaged: return corrupt("the Word document's header is damaged");
    case word::Error::NotWord: return corrupt("this is not a Word document Tavix can read");
    case word::Error::TextTableDamaged: return corrupt("the Word document's text table is damaged");
    case word::Error::TextCutShort: break;
  }
  return corrupt("the Word document's text is cut short");
}

}  // namespace

tavix_core::Result<std::vector<Piece>, ReadFailure> piece_table(std::span<const uint8_t> clx) {
  auto r = word::piece_table(clx);
  if (!r) return fail(failure(r.error()));
  return std::move(r).value();
}

tavix_core::Result<void, ReadFailure> push_piece(std::span<const uint8_t> w, uint64_t start, uint64_t count,
                                                 bool utf16, Chars& chars) {
  // Past the text cap nothing more is kept. A character outside the basic
  // plane comes with a U+0000, which plain() drops.
  uint64_t room = chars.size() >= text_cap() ? 0 : text_cap() - chars.size();
  if (auto r = word::append_chars(w, start, count, utf16, chars, room); !r) return fail(failure(r.error()));
  return {};
}

std::string plain(const Chars& chars) {
  std::string out;
  out.reserve(chars.size());
  std::vector<bool> fields;  // true while the field's code is read
  size_t in_code = 0;        // how many flags are true
  size_t n = 0;
  for (char32_t c : chars) {
    if ((++n & 0xFFFF) == 0 && tavix_core::stop_requested()) break;
    if (c == 0x13) {
      fields.push_back(true);
      ++in_code;
      continue;
    }
    if (c == 0x14) {
      if (!fields.empty() && fields.back()) {
        fields.back() = false;
        --in_code;
      }
      continue;
    }
    if (c == 0x15) {
      if (!fields.empty()) {
        if (fields.back()) --in_code;
        fields.pop_back();
      }
      continue;
    }
    if (in_code) continue;
    switch (c) {
      case 0x07: case 0x09: out += '\t'; break;
      case 0x0B: case 0x0C: case 0x0D: case 0x0E: out += '\n'; break;
      case 0x1E: out += '-'; break;
      case 0xA0: out += ' '; break;
      default:
        if (c >= 0x20) tavix_formats::append_utf8(out, c);
        break;
    }
  }
  return out;
}

tavix_core::Result<std::string, ReadFailure> word6(std::span<const uint8_t> w, uint16_t flags) {
  // Word 6/95 keeps 8-bit text in the code page of each run's font, else of
  // the machine and language it was written for.
  const word::Word6Text decoder(w);
  auto push = [&](uint64_t fc, uint64_t len, Chars& chars) {
    decoder.append(fc, len, chars, chars.size() >= text_cap() ? 0 : text_cap() - chars.size());
  };
  Chars chars;
  if (flags & word::kComplex) {
    auto clx = word::word6_clx(w);
    if (!clx) return fail(failure(clx.error()));
    auto pieces = piece_table(*clx);
    if (!pieces) return fail(pieces.error());
    for (const auto& p : *pieces) {
      if (tavix_core::stop_requested()) break;
      uint64_t end = p.chars > UINT64_MAX - p.fc ? UINT64_MAX : p.fc + p.chars;
      if (end > w.size()) return fail(failure(word::Error::TextCutShort));
      push(p.fc, p.chars, chars);
    }
  } else {
    auto range = word::word6_range(w);
    if (!range) return fail(failure(range.error()));
    uint32_t end = range->fc_mac > range->fc_min ? range->fc_mac : range->fc_min;
    if (end > w.size()) return fail(failure(word::Error::TextCutShort));
    push(range->fc_min, end - range->fc_min, chars);
  }
  return plain(chars);
}

tavix_core::Result<std::string, ReadFailure> text(std::span<const uint8_t> w, const tavix_formats::CompoundFile& cf) {
  auto head = word::fib_head(w);
  if (!head) return fail(failure(head.error()));
  if (head->encrypted()) return fail(ReadFailure::encrypted());
  if (!head->word97()) return word6(w, head->flags);
  auto fib = word::fib97(w);
  if (!fib) return fail(failure(fib.error()));
  auto table = ole::stream(cf, head->table1() ? "/1Table" : "/0Table");
  if (!table) return fail(table.error());
  if (uint64_t{fib->fc_clx} + fib->lcb_clx > table->size()) return fail(failure(word::Error::TextTableDamaged));
  auto pieces = piece_table(std::span<const uint8_t>(*table).subspan(fib->fc_clx, fib->lcb_clx));
  if (!pieces) return fail(pieces.error());
  // Symbols as the characters their faces draw, piece by piece.
  const word::Symbols97 symbols(w, *table, *fib);
  Chars chars;
  for (const auto& p : *pieces) {
    if (tavix_core::stop_requested()) break;
    bool eight = word::piece_is_8bit97(p.fc);
    const size_t from = chars.size();
    if (auto r = push_piece(w, word::piece_start97(p.fc), p.chars, !eight, chars); !r) return fail(r.error());
    symbols.apply(word::piece_start97(p.fc), !eight, std::span(chars).subspan(from));
  }
  return plain(chars);
}

}  // namespace tavix_extract::legacy_doc
