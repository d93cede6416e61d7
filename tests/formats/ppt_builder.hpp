#pragma once
// Builds PowerPoint 97-2003 record streams for tests: records and
// containers, text atoms, OfficeArt shape records, and whole presentations
// with their edit chain (user edits, persist directories, "Current User").

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/extract/office_builders.hpp"

namespace ppt_test {

using office_test::Bytes;
using office_test::put16;
using office_test::put32;

inline Bytes u32s(std::initializer_list<uint32_t> vs) {
  Bytes b;
  for (uint32_t v : vs) put32(b, b.size(), v);
  return b;
}
inline Bytes u16s(std::initializer_list<uint16_t> vs) {
  Bytes b;
  for (uint16_t v : vs) put16(b, b.size(), v);
  return b;
}

// One record: version (0xF a container), type, body; `len` overrides the
// stored length; `instance` the 12 high bits of the first word.
inline Bytes rec(uint16_t ver, uint16_t type, const Bytes& body, int64_t len = -1, uint16_t instance = 0) {
  uint32_t l = len < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(len);
  Bytes b;
  put16(b, 0, static_cast<uint16_t>((ver & 0xF) | (instance << 4)));
  put16(b, 2, type);
  put32(b, 4, l);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
inline Bytes atom(uint16_t type, const Bytes& body, uint16_t instance = 0) { return rec(0, type, body, -1, instance); }
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes cat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes container(uint16_t type, std::initializer_list<Bytes> kids, uint16_t instance = 0) {
  return rec(0x0F, type, cat(kids), -1, instance);
}
inline Bytes container(uint16_t type, const std::vector<Bytes>& kids, uint16_t instance = 0) {
  return rec(0x0F, type, cat(kids), -1, instance);
}
inline Bytes chars(std::u16string s) {
  Bytes body;
  for (char16_t c : s) {
    body.push_back(c & 0xFF);
    body.push_back(c >> 8);
  }
  return rec(0, 0x0FA0, body);
}
inline Bytes bytes8(std::string s) { return rec(0, 0x0FA8, Bytes(s.begin(), s.end())); }
inline Bytes text_header(uint32_t kind) { return atom(0x0F9F, u32s({kind})); }

// OfficeArt: a property table of (id, value) pairs; complex ones carry data.
struct Prop {
  uint16_t id;
  uint32_t value;
  Bytes complex = {};
  bool is_complex = false;
};
inline Prop complex_prop(uint16_t id, Bytes data) {
  uint32_t n = static_cast<uint32_t>(data.size());
  return {id, n, std::move(data), true};
}
inline Bytes opt(const std::vector<Prop>& props, uint16_t type = 0xF00B) {
  Bytes b, data;
  for (const auto& p : props) {
    size_t at = b.size();
    put16(b, at, static_cast<uint16_t>(p.id | (p.is_complex ? 0x8000 : 0)));
    put32(b, at + 2, p.value);
    data.insert(data.end(), p.complex.begin(), p.complex.end());
  }
  b.insert(b.end(), data.begin(), data.end());
  return rec(3, type, b, -1, static_cast<uint16_t>(props.size()));
}
inline Bytes fsp(uint16_t shape_type, uint32_t flags = 0, uint32_t id = 1024) {
  return rec(2, 0xF00A, u32s({id, flags}), -1, shape_type);
}
inline Bytes fspgr(int32_t l, int32_t t, int32_t r, int32_t b) {
  return rec(1, 0xF009, u32s({uint32_t(l), uint32_t(t), uint32_t(r), uint32_t(b)}));
}
// Client anchor in master units: 8 bytes as stored (top, left, right, bottom).
inline Bytes anchor8(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  return atom(0xF010, u16s({uint16_t(top), uint16_t(left), uint16_t(right), uint16_t(bottom)}));
}
inline Bytes anchor16(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return atom(0xF010, u32s({uint32_t(top), uint32_t(left), uint32_t(right), uint32_t(bottom)}));
}
inline Bytes child_anchor(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return atom(0xF00F, u32s({uint32_t(left), uint32_t(top), uint32_t(right), uint32_t(bottom)}));
}
inline Bytes placeholder(uint8_t type) { return container(0xF011, {atom(0x0BC3, {0, 0, 0, 0, type, 0, 0, 0})}); }
inline Bytes sp(std::initializer_list<Bytes> kids) { return container(0xF004, kids); }
inline Bytes spgr(std::initializer_list<Bytes> kids) { return container(0xF003, kids); }
inline Bytes spgr(const std::vector<Bytes>& kids) { return container(0xF003, kids); }
// A PPDrawing holding one DgContainer with the shape tree and a background.
inline Bytes drawing(const Bytes& tree, const Bytes& background = {}) {
  return container(1036, {container(0xF002, {atom(0xF008, u32s({1, 1024})), tree, background})});
}
inline Bytes color_scheme(std::initializer_list<uint32_t> rgb8) {
  Bytes b;
  for (uint32_t c : rgb8) put32(b, b.size(), c);
  return atom(2032, b, 1);
}

// SlideAtom: master reference (a slide id) and flags.
inline Bytes slide_atom(uint32_t master, uint16_t flags) {
  Bytes b(24, 0);
  put32(b, 12, master);
  put16(b, 20, flags);
  return atom(1007, b);
}
inline Bytes slide_persist(uint32_t persist, uint32_t slide_id) { return atom(1011, u32s({persist, 0, 0, slide_id, 0})); }
inline Bytes document_atom(uint32_t width, uint32_t height) {
  Bytes b(40, 0);
  put32(b, 0, width);
  put32(b, 4, height);
  return atom(1001, b);
}

// A record stream put together piece by piece, remembering where each
// persist object starts; `edit` appends a PersistDirectoryAtom and a
// UserEditAtom for the given ids.
struct Stream {
  Bytes bytes;
  std::map<uint32_t, uint32_t> at;  // persist id -> offset

  uint32_t add(const Bytes& b) {
    uint32_t pos = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), b.begin(), b.end());
    return pos;
  }
  uint32_t object(uint32_t id, const Bytes& b) { return at[id] = add(b); }
  // A directory of one entry per id run; ids map to the given offsets.
  uint32_t edit(const std::vector<std::pair<uint32_t, uint32_t>>& ids, uint32_t doc_id, uint32_t last_edit) {
    Bytes dir;
    for (auto [id, off] : ids) {
      put32(dir, dir.size(), id | (1u << 20));
      put32(dir, dir.size(), off);
    }
    uint32_t dir_at = add(atom(6002, dir));
    Bytes e(20, 0);
    put32(e, 0, 0);
    put32(e, 8, last_edit);
    put32(e, 12, dir_at);
    put32(e, 16, doc_id);
    return add(atom(0x0FF5, e));
  }
  uint32_t edit_all(uint32_t doc_id, uint32_t last_edit = 0) {
    std::vector<std::pair<uint32_t, uint32_t>> ids(at.begin(), at.end());
    return edit(ids, doc_id, last_edit);
  }
};

// "/Current User" pointing at an edit.
inline Bytes current_user(uint32_t edit_at) {
  Bytes u = rec(0, 0x0FF6, Bytes(20, 0));
  put32(u, 12, 0xE391C05F);
  put32(u, 16, edit_at);
  return u;
}

}  // namespace ppt_test
