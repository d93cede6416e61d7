#pragma once
// A tiny PDF writer for tests: numbered objects, optional Flate streams, a
// classic cross-reference table.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <utility>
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

// A TrueType program that holds only a 'cmap' table with one Unicode
// subtable: format 4 (3,1) or format 12 (3,10), each character on its glyph.
inline std::string sfnt_with_cmap(const std::vector<std::pair<char32_t, uint16_t>>& chars, bool format12) {
  auto u16 = [](std::string& s, uint32_t v) {
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
    s.push_back(static_cast<char>(v & 0xFF));
  };
  auto u32 = [&](std::string& s, uint32_t v) {
    u16(s, v >> 16);
    u16(s, v & 0xFFFF);
  };
  std::string sub;
  if (format12) {
    u16(sub, 12), u16(sub, 0), u32(sub, 16 + 12 * static_cast<uint32_t>(chars.size())), u32(sub, 0);
    u32(sub, static_cast<uint32_t>(chars.size()));
    for (auto [c, g] : chars) u32(sub, c), u32(sub, c), u32(sub, g);
  } else {
    // One segment per character plus the closing 0xFFFF segment.
    const auto segs = static_cast<uint32_t>(chars.size() + 1);
    u16(sub, 4), u16(sub, 16 + 8 * segs), u16(sub, 0), u16(sub, 2 * segs), u16(sub, 0), u16(sub, 0), u16(sub, 0);
    for (auto [c, g] : chars) u16(sub, c);
    u16(sub, 0xFFFF), u16(sub, 0);
    for (auto [c, g] : chars) u16(sub, c);
    u16(sub, 0xFFFF);
    for (auto [c, g] : chars) u16(sub, (g - c) & 0xFFFF);
    u16(sub, 1);
    for (size_t i = 0; i < segs; ++i) u16(sub, 0);
  }
  std::string cmap;
  u16(cmap, 0), u16(cmap, 1), u16(cmap, 3), u16(cmap, format12 ? 10 : 1), u32(cmap, 12);
  cmap += sub;
  std::string font;
  u32(font, 0x00010000), u16(font, 1), u16(font, 16), u16(font, 0), u16(font, 0);
  font += "cmap";
  u32(font, 0), u32(font, 28), u32(font, static_cast<uint32_t>(cmap.size()));
  return font + cmap;
}

}  // namespace tavix_pdf_test
