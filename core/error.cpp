/*
 * Builds errors through one factory per kind and renders them in two forms from the same three
 * fields. The factories store the bytes as given; conversion through lossy_utf8 waits until
 * message() or debug() writes them, so a path that is not valid UTF-8 stays intact in the error.
 * Streaming an error gives the debug form, not the user's sentence.
 */
#include "core/error.hpp"

#include "core/text.hpp"

namespace tavix_core {

Error Error::io(std::string path, std::string reason) {
  return Error(Kind::Io, std::move(path), std::move(reason));
}
// Without a file to name, the path stays empty, so two such errors compare equal by kind and text
// alone.
Error Error::database(std::string text) { return Error(Kind::Database, {}, std::move(text)); }
Error Error::unsupported(std::string text) { return Error(Kind::Unsupported, {}, std::move(text)); }
Error Error::corrupt(std::string path, std::string reason) {
  return Error(Kind::Corrupt, std::move(path), std::move(reason));
}
Error Error::refused(std::string sentence) { return Error(Kind::Refused, {}, std::move(sentence)); }
Error Error::analysis(std::string text) { return Error(Kind::Analysis, {}, std::move(text)); }
Error Error::cancelled() { return Error(Kind::Cancelled, {}, {}); }

// With no default case, a compiler can warn here when a new Kind has no sentence; the empty return
// after the switch serves only values outside the enumeration.
std::string Error::message() const {
  using text::lossy_utf8;
  switch (kind_) {
    case Kind::Io:
      return "Tavix could not read " + lossy_utf8(path_) + ": " + lossy_utf8(text_);
    case Kind::Database:
      return "The library could not be used: " + lossy_utf8(text_);
    case Kind::Unsupported:
      return "Tavix cannot read this kind of file: " + lossy_utf8(text_);
    case Kind::Corrupt:
      return lossy_utf8(path_) + " looks damaged and could not be read: " + lossy_utf8(text_);
    // The text is already a whole sentence for the user, so it gets no lead-in.
    case Kind::Refused:
      return lossy_utf8(text_);
    case Kind::Analysis:
      return "Tavix could not work out what kind of document this is: " + lossy_utf8(text_);
    case Kind::Cancelled:
      return "Cancelled";
  }
  return {};
}

std::string Error::debug() const {
  using text::lossy_utf8;
  switch (kind_) {
    case Kind::Io:
      return "Io { path: \"" + lossy_utf8(path_) + "\", reason: \"" + lossy_utf8(text_) + "\" }";
    case Kind::Database:
      return "Database(\"" + lossy_utf8(text_) + "\")";
    case Kind::Unsupported:
      return "Unsupported(\"" + lossy_utf8(text_) + "\")";
    case Kind::Corrupt:
      return "Corrupt { path: \"" + lossy_utf8(path_) + "\", reason: \"" + lossy_utf8(text_) + "\" }";
    case Kind::Refused:
      return "Refused(\"" + lossy_utf8(text_) + "\")";
    case Kind::Analysis:
      return "Analysis(\"" + lossy_utf8(text_) + "\")";
    case Kind::Cancelled:
      return "Cancelled";
  }
  return {};
}

std::ostream& operator<<(std::ostream& os, const Error& e) { return os << e.debug(); }

}  // namespace tavix_core
