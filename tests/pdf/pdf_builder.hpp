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

inline void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
  s.push_back(static_cast<char>(v & 0xFF));
}

inline void put32(std::string& s, uint32_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xFFFF);
}

// A 'cmap' table with one Unicode subtable: format 4 (3,1) or format 12
// (3,10), each character on its glyph.
inline std::string cmap_table(const std::vector<std::pair<char32_t, uint16_t>>& chars, bool format12) {
  std::string sub;
  if (format12) {
    put16(sub, 12), put16(sub, 0), put32(sub, 16 + 12 * static_cast<uint32_t>(chars.size())), put32(sub, 0);
    put32(sub, static_cast<uint32_t>(chars.size()));
    for (auto [c, g] : chars) put32(sub, c), put32(sub, c), put32(sub, g);
  } else {
    // One segment per character plus the closing 0xFFFF segment.
    const auto segs = static_cast<uint32_t>(chars.size() + 1);
    put16(sub, 4), put16(sub, 16 + 8 * segs), put16(sub, 0), put16(sub, 2 * segs);
    put16(sub, 0), put16(sub, 0), put16(sub, 0);
    for (auto [c, g] : chars) put16(sub, c);
    put16(sub, 0xFFFF), put16(sub, 0);
    for (auto [c, g] : chars) put16(sub, c);
    put16(sub, 0xFFFF);
    for (auto [c, g] : chars) put16(sub, (g - c) & 0xFFFF);
    put16(sub, 1);
    for (size_t i = 0; i < segs; ++i) put16(sub, 0);
  }
  std::string cmap;
  put16(cmap, 0), put16(cmap, 1), put16(cmap, 3), put16(cmap, format12 ? 10 : 1), put32(cmap, 12);
  return cmap + sub;
}

// A font program of the given tables, each tag four characters.
inline std::string sfnt(uint32_t version, const std::vector<std::pair<std::string, std::string>>& tables) {
  std::string out;
  put32(out, version), put16(out, static_cast<uint32_t>(tables.size())), put16(out, 16), put16(out, 0), put16(out, 0);
  size_t offset = 12 + 16 * tables.size();
  for (auto& [tag, data] : tables) {
    out += tag;
    put32(out, 0), put32(out, static_cast<uint32_t>(offset)), put32(out, static_cast<uint32_t>(data.size()));
    offset += data.size();
  }
  for (auto& [tag, data] : tables) out += data;
  return out;
}

// A TrueType program that holds only a 'cmap' table.
inline std::string sfnt_with_cmap(const std::vector<std::pair<char32_t, uint16_t>>& chars, bool format12) {
  return sfnt(0x00010000, {{"cmap", cmap_table(chars, format12)}});
}

// A CID-keyed CFF program whose glyphs 1, 2, … are the given CIDs (charset
// format 0); glyph 0 is CID 0. Outlines are empty.
inline std::string cid_keyed_cff(const std::vector<uint16_t>& cids) {
  auto int5 = [](std::string& s, uint32_t v) {
    s.push_back(29);
    put32(s, v);
  };
  std::string head = std::string("\x01\x00\x04\x01", 4);
  std::string names = std::string("\x00\x01\x01\x01\x02", 5) + "F";
  // Top DICT: ROS, charset, CharStrings, each number in five bytes so the
  // offsets are known before the dictionary is written.
  const size_t dict_len = 3 * 5 + 2 + 5 + 1 + 5 + 1;
  const size_t top_len = 2 + 1 + 2 + dict_len;
  const size_t empties = 2 + 2;  // String INDEX and Global Subr INDEX, both empty
  const size_t charset = head.size() + names.size() + top_len + empties;
  const size_t charstrings = charset + 1 + 2 * cids.size();
  std::string dict;
  int5(dict, 391), int5(dict, 392), int5(dict, 0), dict += "\x0C\x1E";
  int5(dict, static_cast<uint32_t>(charset)), dict.push_back(15);
  int5(dict, static_cast<uint32_t>(charstrings)), dict.push_back(17);
  std::string top = std::string("\x00\x01\x01\x01", 4);
  top.push_back(static_cast<char>(1 + dict.size()));
  top += dict;
  std::string out = head + names + top + std::string(4, '\0');
  out.push_back(0);
  for (auto c : cids) put16(out, c);
  const size_t glyphs = cids.size() + 1;
  put16(out, static_cast<uint32_t>(glyphs)), out.push_back(1);
  for (size_t g = 0; g <= glyphs; ++g) out.push_back(static_cast<char>(1 + g));
  out += std::string(glyphs, '\x0E');
  return out;
}

}  // namespace tavix_pdf_test
