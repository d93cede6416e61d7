#include "extract/ppt.hpp"

#include <gtest/gtest.h>

#include "tests/extract/office_builders.hpp"
#include "tests/formats/ppt_builder.hpp"

#include <string>
#include <vector>

namespace {

using namespace tavix_extract;
using Bytes = std::vector<uint8_t>;

using ppt_test::bytes8;
using ppt_test::cat;
using ppt_test::chars;
using ppt_test::rec;
Bytes container(uint16_t type, std::initializer_list<Bytes> kids) { return ppt_test::container(type, kids); }

std::string text_of(const Bytes& stream) {
  auto r = legacy_ppt::stream_text(stream);
  if (!std::holds_alternative<std::string>(r)) {
    ADD_FAILURE() << std::get<ReadFailure>(r).message;
    return {};
  }
  return std::get<std::string>(r);
}

TEST(PptText, Walk) {
  struct Case {
    const char* what;
    Bytes stream;
    std::string text;
  } cases[] = {
      {"slide list title repeated in a slide",
       container(1000, {container(0x0FF0, {chars(u"Title"), bytes8("Body")}),
                        container(1006, {container(1036, {chars(u"Title")})})}),
       "Title\nBody\n"},
      {"C1 bytes dropped, Latin-1 kept", bytes8("\x93word\x94 caf\xE9"), "word caf\xC3\xA9\n"},
      {"spaces and a return write nothing", cat({bytes8("  \r "), bytes8("x")}), "x\n"},
      {"vertical tab and return are line breaks", chars(u"one\x0Btwo\rthree"), "one\ntwo\nthree\n"},
      {"masters are skipped, notes kept",
       cat({container(0x03F8, {chars(u"Click to edit")}), container(1008, {chars(u"Speaker note")})}),
       "Speaker note\n"},
      {"other atoms are skipped", cat({rec(0, 0x0FA1, Bytes(10, 0x41)), chars(u"A")}), "A\n"},
      {"a later record cut short keeps what came before", cat({chars(u"First"), rec(0, 0x0FA0, {'x', 0}, 50)}),
       "First\n"},
      {"a container longer than the stream is entered", rec(0x0F, 1000, chars(u"In"), 1000), "In\n"},
      {"a master longer than the stream ends the walk", cat({chars(u"a"), rec(0x0F, 0x03F8, chars(u"b"), 999)}),
       "a\n"},
      {"a surrogate pair", chars(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80\n"},
      {"trailing bytes shorter than a header", cat({chars(u"z"), Bytes{1, 2, 3}}), "z\n"},
      {"empty stream", {}, ""},
      {"the notes master's prompts are left out, a notes page's text kept",
       cat({container(0x03F0, {rec(0, 0x03F1, {0, 0, 0, 0, 0, 0, 0, 0}), chars(u"Click to edit Master text styles")}),
            container(0x03F0, {rec(0, 0x03F1, {0, 1, 0, 0, 0, 0, 0, 0}), chars(u"Say hello")})}),
       "Say hello\n"},
      {"the handout master is left out", cat({container(0x0FC9, {chars(u"Click to edit")}), chars(u"Kept")}),
       "Kept\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.stream), c.text) << c.what;
}

TEST(PptText, EncryptionWithoutAnEncryptedSummary) {
  Bytes edit28 = rec(0, 0x0FF5, Bytes(28, 0)), edit32 = rec(0, 0x0FF5, Bytes(32, 0));
  auto encrypted = [](const Bytes& stream) {
    auto r = legacy_ppt::stream_text(stream);
    return std::holds_alternative<ReadFailure>(r) && std::get<ReadFailure>(r).kind == ReadFailure::Kind::Encrypted;
  };
  EXPECT_TRUE(encrypted(cat({chars(u"x"), container(0x2F14, {rec(0, 0x2F15, Bytes(16, 0))})})));
  EXPECT_TRUE(encrypted(cat({chars(u"x"), edit32})));  // the edit names its encryption session
  EXPECT_FALSE(encrypted(cat({chars(u"x"), edit28})));

  // Found through "Current User" even when the records before it cannot be walked.
  auto text = [](const Bytes& user, const Bytes& stream) {
    auto file = office_test::compound({{"Current User", user}, {"PowerPoint Document", stream}});
    auto cf = tavix_formats::CompoundFile::open(file);
    EXPECT_TRUE(cf);
    return legacy_ppt::text(*cf);
  };
  auto user = [](uint32_t token, uint32_t edit_at) {
    Bytes u = rec(0, 0x0FF6, Bytes(20, 0));
    office_test::put32(u, 12, token);
    office_test::put32(u, 16, edit_at);
    return u;
  };
  Bytes scrambled = cat({chars(u"x"), Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}});
  Bytes with_edit = cat({scrambled, edit32});
  auto r = text(user(0xE391C05F, static_cast<uint32_t>(scrambled.size())), with_edit);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ReadFailure::Kind::Encrypted);
  r = text(user(0xF3D1C4DF, 0), cat({chars(u"x")}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ReadFailure::Kind::Encrypted);
  r = text(user(0xE391C05F, 0), cat({chars(u"plain")}));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "plain\n");
}

std::string file_text(const std::vector<std::pair<std::string, Bytes>>& streams) {
  auto file = office_test::compound(streams);
  auto cf = tavix_formats::CompoundFile::open(file);
  EXPECT_TRUE(cf);
  auto r = legacy_ppt::text(*cf);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? *r : std::string();
}

// The masters the document names hold only placeholder prompts: its title
// master (a slide container in the master list) and its notes master, whose
// notes atom names a master's id as LibreOffice writes it, are left out too;
// notes pages are kept.
TEST(PptText, MastersTheDocumentNamesAreLeftOut) {
  using namespace ppt_test;
  auto notes = [](uint32_t slide, const std::u16string& text) {
    return ppt_test::container(0x03F0, {atom(0x03F1, u32s({slide, 0})), ppt_test::container(1036, {chars(text)})});
  };
  Stream s;
  s.add(atom(0x0FF6, {}));
  s.object(2, ppt_test::container(1016, {chars(u"Click to edit Master text styles")}));
  s.object(3, ppt_test::container(1006, {slide_atom(0x80000000u, 7), chars(u"Click to edit Master title style")}));
  s.object(4, notes(0x80000002u, u"Click to edit Master text styles\rSecond level"));
  s.object(5, ppt_test::container(1006, {slide_atom(0x80000001u, 7), chars(u"Harbour tides")}));
  s.object(6, notes(256, u"Say the tide tables"));
  Bytes doc_atom = document_atom(5760, 4320);
  put32(doc_atom, 8 + 24, 4);  // the notes master's persist id
  const Bytes masters = ppt_test::container(4080, {slide_persist(2, 0x80000000u), slide_persist(3, 0x80000001u)}, 1);
  s.object(1, ppt_test::container(1000, {doc_atom, ppt_test::container(4080, {slide_persist(5, 256)}, 0), masters}));
  const uint32_t edit = s.edit_all(1);
  EXPECT_EQ(file_text({{"PowerPoint Document", s.bytes}, {"Current User", current_user(edit)}}),
            "Harbour tides\nSay the tide tables\n");
  // Without an edit chain only the kinds of the containers tell: a title
  // master looks like a slide.
  EXPECT_EQ(text_of(s.bytes), "Click to edit Master title style\nHarbour tides\nSay the tide tables\n");
}

// A PowerPoint 95 stream at the root, the PowerPoint 97 copy in its storage.
TEST(PptText, DualStorageReadsThePowerPoint97Copy) {
  using namespace ppt_test;
  Stream s;
  s.object(1, ppt_test::container(1000, {ppt_test::container(1006, {chars(u"Ninety-seven")})}));
  const uint32_t edit = s.edit_all(1);
  for (bool own_user : {true, false})
    EXPECT_EQ(file_text({{"PowerPoint Document", rec(0, 0x0FF0, Bytes(40, 0x11))},
                         {"PP97_DUALSTORAGE/PowerPoint Document", s.bytes},
                         {own_user ? "PP97_DUALSTORAGE/Current User" : "Current User", current_user(edit)}}),
              "Ninety-seven\n")
        << own_user;
}

TEST(PptText, Damaged) {
  for (const Bytes& s : {Bytes(5, 0), Bytes(7, 0), rec(0, 0x0FA0, {'a', 0}, 100)}) {
    auto r = legacy_ppt::stream_text(s);
    ASSERT_TRUE(std::holds_alternative<ReadFailure>(r));
    EXPECT_EQ(std::get<ReadFailure>(r).message, "the PowerPoint file is damaged");
  }
}

}  // namespace
