#pragma once
// The PDF object reader: a thin layer over qpdf that opens a document held
// in memory and decodes streams without ever holding more than a cap.
//
// qpdf reports problems by throwing, also lazily when an object is first
// resolved; callers run these helpers inside a step that catches.

#include "pdf/qpdf.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/InputSource.hh>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tavix_pdf {

namespace font {
struct Font;
}

class Document {
 public:
  enum class OpenError : uint8_t { Damaged, Encrypted };

  // Opens with the empty user password; `bytes` must outlive the document.
  static tavix_core::Result<std::unique_ptr<Document>, OpenError> open(std::span<const uint8_t> bytes);

  // Object ids of the pages in page order.
  std::vector<QPDFObjGen> pages();
  QPDFObjectHandle trailer();
  QPDFObjectHandle object(QPDFObjGen id);

  // The fonts loaded for the document's pages, by object: most pages use
  // the same few. Kept up to a bound by the page reader.
  std::map<QPDFObjGen, std::shared_ptr<const font::Font>>& fonts() { return fonts_; }

  // qpdf reads a stream's raw bytes in pieces from one shared position, so
  // objects read while a stream is being decoded (a font or form met in the
  // middle of a page) must leave that position as they found it.
  class KeepPosition {
   public:
    explicit KeepPosition(Document* doc);
    ~KeepPosition();
    KeepPosition(const KeepPosition&) = delete;
    KeepPosition& operator=(const KeepPosition&) = delete;

   private:
    InputSource* source_ = nullptr;
    qpdf_offset_t at_ = 0;
  };

 private:
  Document() = default;
  std::unique_ptr<Buffer> buffer_;  // borrows the caller's bytes
  std::shared_ptr<InputSource> source_;
  std::unique_ptr<QPDF> qpdf_;
  std::map<QPDFObjGen, std::shared_ptr<const font::Font>> fonts_;
};

// Halted: the taker asked for no more data.
enum class Decoded : uint8_t { Ok, TooBig, Failed, Halted };

// Takes decoded data piece by piece as the decoder makes it; false stops
// the decoding.
using Take = std::function<bool(std::string_view)>;

// Hands a stream's decoded data to `take` as it is decoded, never holding it
// whole. A filter that fails gives Failed (after the pieces decoded before
// the fault); one that qpdf does not decode gives Failed before any piece.
Decoded pipe_stream(QPDFObjectHandle stream, const Take& take);

// Appends a stream's decoded data to `out`, stopping with TooBig as soon as
// `out` would grow past `cap` bytes. A filter that fails or that qpdf does
// not decode gives Failed; `out` is then left as it was.
Decoded stream_data(QPDFObjectHandle stream, uint64_t cap, std::string& out);

// The page's content: each content stream's data followed by a line feed,
// handed to `take` as it is decoded.
Decoded page_content(QPDFObjectHandle page, const Take& take);

// The resource dictionaries of a page: its own first, then those inherited
// from its ancestors in the page tree, nearest first.
std::vector<QPDFObjectHandle> page_resources(QPDFObjectHandle page);

// Object kinds as the text code reads them.
bool is_number(QPDFObjectHandle& h);
double number_of(QPDFObjectHandle& h);
// A name's text without the leading slash.
std::string name_of(QPDFObjectHandle& h);

}  // namespace tavix_pdf
