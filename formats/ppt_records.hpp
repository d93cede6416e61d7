#pragma once
// PowerPoint 97-2003 record layer: the 8-byte record header, record lists
// over a byte range, and the decoding of the two text atoms.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/ole2.hpp"

namespace tavix_formats::ppt {

using Bytes = std::span<const uint8_t>;

inline constexpr uint16_t kMainMaster = 0x03F8;
inline constexpr uint16_t kTextCharsAtom = 0x0FA0;
inline constexpr uint16_t kTextBytesAtom = 0x0FA8;
inline constexpr uint16_t kNotes = 0x03F0;       // a notes page, or the notes master
inline constexpr uint16_t kNotesAtom = 0x03F1;   // its slide reference is 0 in the notes master
inline constexpr uint16_t kHandout = 0x0FC9;     // the handout master
inline constexpr uint16_t kUserEditAtom = 0x0FF5;
inline constexpr uint16_t kPersistDirectoryAtom = 0x1772;
inline constexpr uint16_t kCryptSession10 = 0x2F14;
// The "Current User" stream's header token of an encrypted presentation.
inline constexpr uint32_t kEncryptedToken = 0xF3D1C4DF;

struct RecordHeader {
  uint8_t version = 0;    // low 4 bits of the first word; 0xF: a container
  uint16_t instance = 0;  // its high 12 bits
  uint16_t type = 0;
  uint32_t length = 0;    // the body's length as stored
  bool container() const { return version == 0xF; }
};

// The header at `pos`, when all 8 bytes of it are there.
std::optional<RecordHeader> header_at(Bytes stream, uint64_t pos);

// One record of a list: its header and its body [begin, end), the end cut
// to the list's range.
struct Record {
  RecordHeader header;
  uint64_t begin = 0;
  uint64_t end = 0;
};

// The records that follow each other in [from, to) of the stream (`to` cut
// to the stream's length): a header must fit before `to`; a length running
// past `to` (or overflowing) is cut at `to`, which ends the list.
std::vector<Record> records(Bytes stream, uint64_t from, uint64_t to);

// TextCharsAtom body: UTF-16LE (odd last byte ignored, unpaired surrogates
// as U+FFFD). TextBytesAtom body: each byte the code point of its value.
std::string text_chars(Bytes body);
std::string text_bytes(Bytes body);

// The same two bodies as UTF-16 code units, for readers whose style runs and
// link ranges count units: TextCharsAtom little-endian (odd last byte
// ignored), TextBytesAtom each byte widened to one unit.
std::vector<uint16_t> char_units(Bytes body);
std::vector<uint16_t> byte_units(Bytes body);

// The faces of a StyleTextPropAtom's character runs over a text of `length`
// code units, for readers that only need what each run's characters are:
// each run's end and its face and symbol face indexes into the font list
// (0xFFFF when unset). The paragraph runs are stepped over; a damaged
// exception ends the list.
inline constexpr uint16_t kStyleTextPropAtom = 0x0FA1;
inline constexpr uint16_t kFontEntityAtom = 0x0FB7;
struct CharFaces {
  uint64_t end = 0;
  uint16_t font = 0xFFFF, symbol_font = 0xFFFF;
};
std::vector<CharFaces> char_faces(Bytes style, size_t length);

// The storage that holds the PowerPoint 97 streams: "/PP97_DUALSTORAGE" when
// a PowerPoint 95 stream at the root has a 97 copy there, else the root ("").
std::string storage_of(const CompoundFile& cf);

// Whether a presentation is encrypted, by what stays in the clear: the
// "Current User" token, or a newest edit long enough to name an encryption
// session. `current_user` may be empty.
bool encrypted(Bytes current_user, Bytes stream);

// The edit chain from the newest edit on: persist id -> stream offset (the
// newest edit wins) and the DocumentContainer's persist id; nothing when an
// edit or its directory is not where the chain says.
inline constexpr size_t kMaxEdits = 10000;
struct EditChain {
  std::map<uint32_t, uint32_t> persist;
  uint32_t document = 0;
};
std::optional<EditChain> edit_chain(Bytes stream, uint64_t newest_edit);

}  // namespace tavix_formats::ppt
