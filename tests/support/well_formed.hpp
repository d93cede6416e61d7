#pragma once
// Whether a document we wrote is well-formed XML 1.0, read with our own pull
// parser: one element tree, nothing but white space, comments and processing
// instructions around it, known references only, no attribute twice, and
// only characters XML allows, which the parser itself does not look at.
// Shared by the unit tests and the fuzz targets.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/xml.hpp"

namespace tavix_test {

inline bool xml_allows(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The first character XML does not allow, or bytes that are not UTF-8 (a
// document without an encoding declaration must be UTF-8): a description
// with its offset, else empty.
inline std::string bad_character(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = uint8_t(s[i]);
    const size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return "bytes that are not UTF-8 at " + std::to_string(i);
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < len; ++k) {
      const auto cont = uint8_t(s[i + k]);
      if ((cont & 0xC0) != 0x80) return "bytes that are not UTF-8 at " + std::to_string(i);
      c = (c << 6) | (cont & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[len]) return "an overlong UTF-8 sequence at " + std::to_string(i);
    if (c >= 0xD800 && c <= 0xDFFF) return "an encoded surrogate at " + std::to_string(i);
    if (!xml_allows(c)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
      return "the character " + std::string(code) + " at " + std::to_string(i);
    }
    i += len;
  }
  return {};
}

// Empty when `doc` is well-formed, else what is wrong with it.
inline std::string xml_fault(std::string_view doc) {
  namespace xml = tavix_formats::xml;
  if (auto bad = bad_character(doc); !bad.empty()) return bad;
  xml::Parser p(doc);
  size_t roots = 0;
  bool first = true;
  std::vector<std::string_view> names;
  for (;;) {
    const xml::Event& e = p.next();
    const bool outside = p.depth() == 0 && e.kind != xml::Kind::End;
    switch (e.kind) {
      case xml::Kind::Error: return "the parser stops: " + std::string(p.error()) + " at " + std::to_string(p.offset());
      case xml::Kind::Eof:
        if (roots != 1) return "the document has " + std::to_string(roots) + " root elements";
        return {};
      case xml::Kind::Decl:
        if (!first) return "an XML declaration after the start";
        break;
      case xml::Kind::DocType:
        if (roots != 0) return "a document type after the root element";
        break;
      case xml::Kind::Start:
      case xml::Kind::Empty: {
        if (p.depth() == (e.kind == xml::Kind::Start ? 1u : 0u) && ++roots > 1) return "a second root element";
        names.clear();
        for (const auto& a : p.attributes()) {
          names.push_back(a.name);
          const auto value = a.value();
          if (!value) return "attribute " + std::string(a.name) + " holds an unknown entity";
          if (auto bad = bad_character(*value); !bad.empty())
            return "attribute " + std::string(a.name) + " refers to " + bad;
        }
        std::sort(names.begin(), names.end());
        if (std::adjacent_find(names.begin(), names.end()) != names.end())
          return "an attribute given twice in <" + std::string(e.name) + ">";
        break;
      }
      case xml::Kind::Text:
        if (outside && e.text.find_first_not_of(" \t\r\n") != std::string_view::npos)
          return "text outside the root element";
        if (e.text.find("]]>") != std::string_view::npos) return "\"]]>\" in text";
        break;
      case xml::Kind::GeneralRef: {
        if (outside) return "a reference outside the root element";
        const auto c = e.ref_char();
        if (!c) return "the unknown entity &" + std::string(e.name) + ";";
        if (!xml_allows(*c)) return "a reference to a character XML does not allow: &" + std::string(e.name) + ";";
        break;
      }
      case xml::Kind::CData:
        if (outside) return "a CDATA section outside the root element";
        break;
      case xml::Kind::End:
      case xml::Kind::Comment:
      case xml::Kind::PI: break;
    }
    first = false;
  }
}

// Every SVG picture a preview page carries as a data URI (in quotes: an
// attribute or a style's url(), where the page's own text cannot put a
// quote): empty when each is well-formed, else what is wrong with the first
// that is not.
inline std::string svg_pictures_fault(std::string_view page) {
  static constexpr std::string_view kHead = "data:image/svg+xml;base64,";
  for (size_t at = page.find(kHead); at != std::string_view::npos; at = page.find(kHead, at)) {
    if (at == 0 || (page[at - 1] != '"' && page[at - 1] != '\'')) {
      at += kHead.size();
      continue;
    }
    std::string svg;
    uint32_t bits = 0;
    int held = 0;
    for (at += kHead.size(); at < page.size(); ++at) {
      const char ch = page[at];
      int v = ch >= 'A' && ch <= 'Z' ? ch - 'A'
              : ch >= 'a' && ch <= 'z' ? ch - 'a' + 26
              : ch >= '0' && ch <= '9' ? ch - '0' + 52
              : ch == '+' ? 62 : ch == '/' ? 63 : ch == '=' ? -1 : -2;
      if (v == -2) break;
      if (v == -1) continue;
      bits = (bits << 6) | uint32_t(v);
      held += 6;
      if (held >= 8) {
        held -= 8;
        svg += char((bits >> held) & 0xFF);
      }
    }
    if (auto fault = xml_fault(svg); !fault.empty()) return "a picture of the page: " + fault;
  }
  return {};
}

}  // namespace tavix_test
