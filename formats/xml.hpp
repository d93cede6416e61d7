#pragma once
// Our XML pull parser, shared by the text readers and the previews.
//
// It reads a document as a flat stream of events and builds no tree:
//
//   Start     <a x="1">      name "a"; attributes()
//   Empty     <a x="1"/>     its own kind: never reported as a Start and an End
//   End       </a>           checked against the open element's name
//   Text      raw character data between markup, never trimmed, with no
//             line-end or entity processing; references cut it into pieces,
//             and so does a streamed text of more than a megabyte
//   GeneralRef &amp; &nbsp; &#233; &#xE9;  every entity and character
//             reference as its own event; name() is what stands between "&"
//             and ";" ("amp", "nbsp", "#233", "#xE9"); see reference_char()
//   CData     <![CDATA[...]]>  text() is the content
//   Comment   <!--...-->       text() is the content
//   PI        <?target data?>  name() is the target, text() the data
//   Decl      <?xml ...?>      text() is what follows "xml"
//   DocType   <!DOCTYPE root ...>  name() is the root name, text() the raw
//             declaration; its internal subset is skipped, never processed
//   Eof       the end of the document with no element left open
//   Error     the first problem; every later call gives Error again (errors
//             are sticky), and every event before it has been delivered
//
// Safe on outside input: it never expands an entity, reads no DTD, opens no
// file and touches no network; an undeclared entity (&nbsp;) is simply an
// event. Nesting depth costs a little memory per open element and no stack:
// nothing recurses. An "&" that does not begin a well-formed reference, a
// malformed tag, a mismatched end tag and a document that ends inside an
// element are errors.
//
// Names are compared byte for byte; local_name() is the part after the first
// ":" (the whole name when it has none). Namespace URIs are not looked at.
//
// The string views of an event and of its attributes stay valid until the
// next call to next() or skip().

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavix_formats::xml {

enum class Kind : uint8_t { Start, Empty, End, Text, GeneralRef, CData, Comment, PI, Decl, DocType, Eof, Error };

// The local part of a qualified name: after the first ":".
std::string_view local_name(std::string_view qualified);

// The character of a reference name: a decimal (#233) or hexadecimal (#xE9)
// character reference, or one of the five predefined entities lt, gt, amp,
// quot, apos. Nothing for any other name or for a code point that is not a
// Unicode scalar value (or is NUL).
std::optional<char32_t> reference_char(std::string_view name);

struct Attribute {
  std::string_view name;  // qualified, as written
  std::string_view raw;   // the value between its quotes, unprocessed

  std::string_view local_name() const { return xml::local_name(name); }
  // The value after XML 1.0 normalisation: character references and the five
  // predefined entities replaced, each tab, line feed and carriage return (a
  // CR LF pair counting once) turned into a space, nothing trimmed. Nothing
  // when the value holds any other entity reference.
  std::optional<std::string> value() const;
};

struct Event {
  Kind kind = Kind::Eof;
  std::string_view name;  // Start, Empty, End; GeneralRef; PI target; DocType root
  std::string_view text;  // Text, CData, Comment; PI and Decl data; DocType declaration

  std::string_view local_name() const { return xml::local_name(name); }
  // For a GeneralRef: reference_char(name).
  std::optional<char32_t> ref_char() const { return reference_char(name); }
};

// Supplies input in chunks: fills up to `capacity` bytes and returns how many,
// 0 at the end of the input.
using ChunkSource = std::function<size_t(char* buffer, size_t capacity)>;

class Parser {
 public:
  // Over a whole document in memory; the text is borrowed and must outlive
  // the parser.
  explicit Parser(std::string_view document);
  // Over a document read in chunks as the parser needs them (a ZIP stream).
  explicit Parser(ChunkSource source);

  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  const Event& next();
  const Event& event() const { return ev_; }

  // The attributes of the current Start or Empty event, in document order.
  std::span<const Attribute> attributes() const { return attrs_; }
  // The normalised value of the first attribute of the current tag whose
  // local name is `local`; nothing when there is none or it cannot be
  // normalised.
  std::optional<std::string> attribute(std::string_view local) const;

  // After a Start event: reads past its matching End. After an Empty event it
  // does nothing. False when the document ends or fails first, or when the
  // thread is told to stop (tavix_core::stop_requested) on the way.
  bool skip();

  // Bytes of input consumed so far (the position after the current event).
  uint64_t offset() const { return base_ + pos_; }
  // Open elements.
  size_t depth() const { return open_.size(); }
  // What went wrong, once an Error event has been given; empty before.
  std::string_view error() const { return error_; }

 private:
  const Event& fail(std::string_view message);
  const Event& emit(Kind kind, std::string_view name = {}, std::string_view text = {});
  bool fill();
  size_t find(std::string_view what, size_t from);
  bool need(size_t n);
  int peek(size_t k);  // the byte at d_[k], reading more input as needed; -1 past the end
  const Event& markup();
  const Event& tag();
  const Event& end_tag();
  const Event& bang();
  const Event& pi();
  const Event& doctype();
  const Event& reference();
  const Event& text();
  std::string_view top() const;

  std::string_view d_;      // the input held now
  std::string buf_;         // streaming: room for input; the first held_ bytes are read and not yet dropped
  size_t held_ = 0;
  ChunkSource source_;
  bool streaming_ = false;
  bool more_ = false;       // streaming input not yet at its end
  size_t pos_ = 0;
  uint64_t base_ = 0;       // offset of d_[0] in the whole input
  bool started_ = false;
  Event ev_;
  std::vector<Attribute> attrs_;
  struct Span {
    size_t ns, ne, vs, ve;  // an attribute's name and value while its tag is read
  };
  std::vector<Span> spans_;
  std::string names_;           // the open elements' names, end to end
  std::vector<size_t> open_;    // where each open name starts in names_
  std::string error_;
};

}  // namespace tavix_formats::xml
