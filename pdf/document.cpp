#include "pdf/document.hpp"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/Constants.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <set>
#include <string_view>

namespace tavix_pdf {

namespace {

struct Halt {};

// Hands decoded bytes on and throws out of the decoder once the taker wants
// no more, so a small stream that inflates without end costs no more than
// what the taker keeps.
class TakeSink : public Pipeline {
 public:
  explicit TakeSink(const Take& take) : Pipeline("tavix take sink", nullptr), take_(take) {}
  void write(unsigned char const* data, size_t len) override {
    if (halted_) throw Halt{};
    if (!take_(std::string_view(reinterpret_cast<const char*>(data), len))) {
      halted_ = true;
      throw Halt{};
    }
  }
  void finish() override {}
  bool halted() const { return halted_; }

 private:
  const Take& take_;
  bool halted_ = false;
};

bool has_filter(QPDFObjectHandle stream) {
  auto f = stream.getDict().getKey("/Filter");
  if (f.isName()) return true;
  if (f.isArray()) return f.getArrayNItems() > 0;
  return false;
}

}  // namespace

tavix_core::Result<std::unique_ptr<Document>, Document::OpenError> Document::open(std::span<const uint8_t> bytes) {
  std::unique_ptr<Document> doc(new Document());
  doc->qpdf_ = std::make_unique<QPDF>();
  doc->qpdf_->setSuppressWarnings(true);
  try {
    // qpdf only reads the bytes; the buffer does not own them.
    doc->buffer_ = std::make_unique<Buffer>(const_cast<unsigned char*>(bytes.data()), bytes.size());
    doc->source_ = std::make_shared<BufferInputSource>("document", doc->buffer_.get(), false);
    doc->qpdf_->processInputSource(doc->source_, "");
  } catch (QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) return tavix_core::fail(OpenError::Encrypted);
    // The unsupported errors qpdf raises while opening come from encryption
    // schemes it cannot undo: the document stays locked.
    std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (e.getErrorCode() == qpdf_e_unsupported && all.find("/Encrypt") != std::string_view::npos)
      return tavix_core::fail(OpenError::Encrypted);
    return tavix_core::fail(OpenError::Damaged);
  } catch (...) {
    return tavix_core::fail(OpenError::Damaged);
  }
  return doc;
}

std::vector<QPDFObjGen> Document::pages() {
  std::vector<QPDFObjGen> out;
  for (auto& p : qpdf_->getAllPages()) out.push_back(p.getObjGen());
  return out;
}

QPDFObjectHandle Document::trailer() { return qpdf_->getTrailer(); }

Document::KeepPosition::KeepPosition(Document* doc) {
  if (!doc || !doc->source_) return;
  source_ = doc->source_.get();
  at_ = source_->tell();
}

Document::KeepPosition::~KeepPosition() {
  if (!source_) return;
  try {
    source_->seek(at_, SEEK_SET);
  } catch (...) {
    // A position read from the source is always valid to return to.
  }
}

QPDFObjectHandle Document::object(QPDFObjGen id) { return qpdf_->getObject(id); }

Decoded pipe_stream(QPDFObjectHandle stream, const Take& take) {
  if (!stream.isStream()) return Decoded::Failed;
  bool attempted = false;
  try {
    // Without a pipeline qpdf only says whether it can undo every filter;
    // asked to pipe a stream it cannot decode, it would hand on raw bytes.
    bool decodable = stream.pipeStreamData(nullptr, &attempted, 0, qpdf_dl_specialized, true, false);
    if (!decodable && has_filter(stream)) return Decoded::Failed;
  } catch (...) {
    return Decoded::Failed;
  }
  TakeSink sink(take);
  bool ok = false;
  try {
    ok = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_specialized, true, false);
  } catch (Halt&) {
    return Decoded::Halted;
  } catch (...) {
    return sink.halted() ? Decoded::Halted : Decoded::Failed;
  }
  if (sink.halted()) return Decoded::Halted;
  bool failed = false;
  try {
    failed = !ok || (!attempted && has_filter(stream));
  } catch (...) {
    failed = true;
  }
  return failed ? Decoded::Failed : Decoded::Ok;
}

Decoded stream_data(QPDFObjectHandle stream, uint64_t cap, std::string& out) {
  const size_t before = out.size();
  bool over = false;
  auto r = pipe_stream(stream, [&](std::string_view piece) {
    if (out.size() > cap || piece.size() > cap - out.size()) {
      over = true;
      return false;
    }
    out.append(piece);
    return true;
  });
  if (over) r = Decoded::TooBig;
  if (r != Decoded::Ok) out.resize(before);
  return r;
}

Decoded page_content(QPDFObjectHandle page, const Take& take) {
  auto contents = page.getKey("/Contents");
  std::vector<QPDFObjectHandle> streams;
  if (contents.isStream()) {
    streams.push_back(contents);
  } else if (contents.isArray()) {
    for (auto& item : contents.getArrayAsVector())
      if (item.isStream()) streams.push_back(item);
  } else if (!contents.isNull()) {
    return Decoded::Failed;
  }
  for (auto& s : streams) {
    auto r = pipe_stream(s, take);
    if (r != Decoded::Ok) return r;
    if (!take("\n")) return Decoded::Halted;
  }
  return Decoded::Ok;
}

std::vector<QPDFObjectHandle> page_resources(QPDFObjectHandle page) {
  std::vector<QPDFObjectHandle> out;
  std::set<QPDFObjGen> seen_nodes;
  std::set<QPDFObjGen> seen_dicts;
  auto node = page;
  // The page tree may loop back on itself; every node is visited once.
  for (int level = 0; level < 1024 && node.isDictionary(); ++level) {
    if (node.isIndirect() && !seen_nodes.insert(node.getObjGen()).second) break;
    auto res = node.getKey("/Resources");
    if (res.isDictionary()) {
      if (!res.isIndirect()) {
        out.push_back(res);
      } else if (seen_dicts.insert(res.getObjGen()).second) {
        out.push_back(res);
      }
    }
    node = node.getKey("/Parent");
  }
  return out;
}

bool is_number(QPDFObjectHandle& h) { return h.isInteger() || h.isReal(); }

double number_of(QPDFObjectHandle& h) {
  if (h.isInteger()) return static_cast<double>(h.getIntValue());
  if (h.isReal()) return h.getNumericValue();
  return 0;
}

std::string name_of(QPDFObjectHandle& h) {
  std::string n = h.getName();
  if (!n.empty() && n[0] == '/') n.erase(0, 1);
  return n;
}

}  // namespace tavix_pdf
