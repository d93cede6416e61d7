/*
 * Pins the wording of each kind of error as users see it, and the separate diagnostic form that
 * spells out kind and fields. Most kinds put a fixed sentence before the given reason; a refusal
 * shows its text unchanged, and a cancellation takes none.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

#include <sstream>

using tavix_core::Error;

namespace {

TEST(Error, DisplayTexts) {
  struct Case {
    Error e;
    Error::Kind kind;
    const char* message;
  };
  const Case cases[] = {
      {Error::io("/x/a.pdf", "permission denied"), Error::Kind::Io,
       "Tavix could not read /x/a.pdf: permission denied"},
      {Error::database("disk I/O error"), Error::Kind::Database, "The library could not be used: disk I/O error"},
      {Error::unsupported("zip64"), Error::Kind::Unsupported, "Tavix cannot read this kind of file: zip64"},
      {Error::corrupt("/x/b.doc", "bad header"), Error::Kind::Corrupt,
       "/x/b.doc looks damaged and could not be read: bad header"},
      {Error::refused("That tag no longer exists."), Error::Kind::Refused, "That tag no longer exists."},
      {Error::analysis("model missing"), Error::Kind::Analysis,
       "Tavix could not work out what kind of document this is: model missing"},
      {Error::cancelled(), Error::Kind::Cancelled, "Cancelled"},
  };
  // The cases follow the declared order of the kinds, whose values must run from 0 (Io) to 6
  // (Cancelled).
  int order = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.kind(), c.kind);
    EXPECT_EQ(static_cast<int>(c.kind), order++);
    EXPECT_EQ(c.e.message(), c.message);
  }
}

TEST(Error, PathsThatAreNotTextAreShownWithReplacement) {
  // The byte FF cannot occur in UTF-8, so the message shows U+FFFD in its place, written here as
  // EF BF BD.
  EXPECT_EQ(Error::io("/x/\xFF.pdf", "gone").message(), "Tavix could not read /x/\xEF\xBF\xBD.pdf: gone");
  EXPECT_EQ(Error::io("/x/\xFF.pdf", "gone").path(), "/x/\xFF.pdf");  // the raw path is kept
}

TEST(Error, DiagnosticFormNamesVariantAndFields) {
  std::ostringstream os;
  os << Error::io("/p", "r");
  EXPECT_EQ(os.str(), R"(Io { path: "/p", reason: "r" })");
  EXPECT_EQ(Error::database("x").debug(), R"(Database("x"))");
  EXPECT_EQ(Error::cancelled().debug(), "Cancelled");
}

}  // namespace
