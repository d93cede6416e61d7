#pragma once
// Byte helpers shared by the EMF and WMF test builders: little-endian
// appends, and the decoding of the base64 images the converters embed.

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace metafile_test {

// What the text elements of an SVG hold: their characters (tags left out,
// entities as written) and the most characters one text node holds, which
// WebKit lays out in time that grows with its square.
struct TextNodes {
  std::string text;
  size_t longest = 0;
  size_t elements = 0;  // text and tspan elements
};

inline TextNodes text_nodes(std::string_view svg) {
  TextNodes out;
  for (size_t at = svg.find("<text"); at != std::string_view::npos; at = svg.find("<text", at)) {
    const size_t end = svg.find("</text>", at);
    if (end == std::string_view::npos) break;
    size_t run = 0;
    bool in_tag = false;
    for (size_t i = at; i < end; ++i) {
      const unsigned char c = static_cast<unsigned char>(svg[i]);
      if (c == '<') {
        in_tag = true;
        ++out.elements;
        if (svg[i + 1] == '/') --out.elements;
        run = 0;
      } else if (c == '>') {
        in_tag = false;
      } else if (!in_tag) {
        out.text += char(c);
        if ((c & 0xC0) != 0x80) out.longest = std::max(out.longest, ++run);
      }
    }
    at = end;
  }
  return out;
}

// How many elements fitted to a textLength open on a tag, not on their own
// characters: WebKit fits such an element's text to nothing.
inline size_t fitted_opening_on_a_tag(std::string_view svg) {
  size_t n = 0;
  for (size_t at = svg.find("textLength=\""); at != std::string_view::npos; at = svg.find("textLength=\"", at + 1)) {
    const size_t open = svg.find('>', at);
    if (open != std::string_view::npos && open + 1 < svg.size() && svg[open + 1] == '<') ++n;
  }
  return n;
}

inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

inline void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

inline std::vector<uint8_t> unbase64(const std::string& text) {
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          int(text.size()));
  out.resize(size_t(std::max(n, 0)));
  // EVP counts the padding as data.
  size_t pad = text.size() - text.find_last_not_of('=') - 1;
  out.resize(out.size() - pad);
  return out;
}

// A small EMF as file bytes: its header, one rectangle and the end record.
inline std::string small_emf() {
  auto rec = [](uint32_t type, std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> r;
    put32(r, type);
    put32(r, uint32_t(8 + 4 * values.size()));
    for (uint32_t v : values) put32(r, v);
    return std::string(r.begin(), r.end());
  };
  return rec(1, {0, 0, 99, 49, 0, 0, 0, 0, 0x464D4520, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
         rec(43, {10, 10, 20, 20}) + rec(14, {0, 16, 20});
}

// A small WMF as file bytes: its header, a window of 100 x 50, a red brush,
// a rectangle and the end record.
inline std::string small_wmf() {
  std::vector<uint8_t> b;
  for (uint16_t w : {1, 9, 0x300, 40, 0, 1, 7, 0, 0, 5, 0, 0x20B, 0, 0, 5, 0, 0x20C, 50, 100, 7, 0, 0x2FC, 0, 0xFF,
                     0, 0, 4, 0, 0x12D, 0, 7, 0, 0x41B, 40, 90, 10, 10, 3, 0, 0})
    put16(b, w);
  return std::string(b.begin(), b.end());
}

// A metafile of `size` bytes: the small one with a comment (an EMF) or an
// escape record (a WMF) that fills it up before its end record.
inline std::string of_size(bool emf, size_t size) {
  std::string m = emf ? small_emf() : small_wmf();
  const size_t end = emf ? 20 : 6;
  const size_t fill = size - m.size();
  std::vector<uint8_t> r;
  if (emf) {
    put32(r, 70);
    put32(r, uint32_t(fill));
  } else {
    put32(r, uint32_t(fill / 2));
    put16(r, 0x0626);
  }
  r.resize(fill, 0);
  return m.insert(m.size() - end, std::string(r.begin(), r.end()));
}

}  // namespace metafile_test
