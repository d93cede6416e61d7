#include "pdf/document.hpp"

#include <qpdf/Constants.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <set>
#include <string_view>

namespace tavix_pdf {

namespace {

struct CapReached {};

// Collects decoded bytes and throws out of the decoder as soon as the cap is
// passed, so a small stream that inflates without end costs no more than it.
class CappedSink : public Pipeline {
 public:
  CappedSink(std::string& out, uint64_t cap) : Pipeline("tavix capped sink", nullptr), out_(out), cap_(cap) {}
  void write(unsigned char const* data, size_t len) override {
    if (out_.size() > cap_ || len > cap_ - out_.size()) {
      over_ = true;
      throw CapReached{};
    }
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  bool over() const { return over_; }

 private:
  std::string& out_;
  uint64_t cap_;
  bool over_ = false;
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
    doc->qpdf_->processMemoryFile("document", reinterpret_cast<const char*>(bytes.data()), bytes.size(), "");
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

QPDFObjectHandle Document::object(QPDFObjGen id) { return qpdf_->getObject(id); }

Decoded stream_data(QPDFObjectHandle stream, uint64_t cap, std::string& out) {
  if (!stream.isStream()) return Decoded::Failed;
  size_t before = out.size();
  CappedSink sink(out, cap);
  bool attempted = false;
  bool ok = false;
  try {
    ok = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_specialized, true, false);
  } catch (CapReached&) {
    out.resize(before);
    return Decoded::TooBig;
  } catch (...) {
    out.resize(before);
    return Decoded::Failed;
  }
  if (sink.over()) {
    out.resize(before);
    return Decoded::TooBig;
  }
  bool failed = false;
  try {
    failed = !ok || (!attempted && has_filter(stream));
  } catch (...) {
    failed = true;
  }
  if (failed) {
    out.resize(before);
    return Decoded::Failed;
  }
  return Decoded::Ok;
}

Decoded page_content(QPDFObjectHandle page, uint64_t cap, std::string& out) {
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
    auto r = stream_data(s, cap, out);
    if (r != Decoded::Ok) return r;
    if (out.size() >= cap) return Decoded::TooBig;
    out.push_back('\n');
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
