#pragma once
// A tiny PDF writer for tests: numbered objects, optional Flate streams, a
// classic cross-reference table.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace tavix_pdf_test {

inline std::string deflate(const std::string& data) {
  uLongf len = compressBound(static_cast<uLong>(data.size()));
  std::string out(len, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 9);
  out.resize(len);
  return out;
}

class PdfBuilder {
 public:
  int reserve() { return next_++; }
  int add(const std::string& body) {
    int n = reserve();
    set(n, body);
    return n;
  }
  void set(int n, const std::string& body) { objects_[n] = body; }
  // A stream object; `dict` holds extra entries without the brackets.
  int add_stream(const std::string& data, const std::string& dict = "", bool compress = true) {
    int n = reserve();
    set_stream(n, data, dict, compress);
    return n;
  }
  void set_stream(int n, const std::string& data, const std::string& dict = "", bool compress = true) {
    std::string payload = compress ? deflate(data) : data;
    std::string d = "<< /Length " + std::to_string(payload.size()) + (compress ? " /Filter /FlateDecode " : " ") +
                    dict + " >>\nstream\n";
    objects_[n] = d + payload + "\nendstream";
  }
  std::string build(int root, const std::string& trailer_extra = "") const {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::map<int, size_t> offsets;
    for (auto& [n, body] : objects_) {
      offsets[n] = out.size();
      out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 " + std::to_string(next_) + "\n0000000000 65535 f \n";
    for (int n = 1; n < next_; ++n) {
      char line[32];
      auto it = offsets.find(n);
      if (it == offsets.end()) {
        std::snprintf(line, sizeof line, "0000000000 65535 f \n");
      } else {
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
      }
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(next_) + " /Root " + std::to_string(root) + " 0 R " +
           trailer_extra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
  }

 private:
  int next_ = 1;
  std::map<int, std::string> objects_;
};

inline std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// A document of one page per content string, all with the font resources
// `fonts` (entries such as "/F1 5 0 R") placed on the page tree's root.
struct SimpleDoc {
  PdfBuilder b;
  int catalog = 0, pages = 0;
  std::vector<int> page_ids;

  std::string build(const std::vector<std::string>& contents, const std::string& resources,
                    const std::string& trailer_extra = "") {
    catalog = b.reserve();
    pages = b.reserve();
    std::string kids;
    for (auto& c : contents) {
      int content = b.add_stream(c);
      int page = b.add("<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 612 792] /Contents " +
                       ref(content) + " >>");
      page_ids.push_back(page);
      kids += ref(page) + " ";
    }
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) +
                     " /Resources " + resources + " >>");
    return b.build(catalog, trailer_extra);
  }
};

inline std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace tavix_pdf_test
