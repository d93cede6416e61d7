#include "render/error.hpp"

namespace tavix_render {

std::string RenderError::to_string() const {
  switch (kind) {
    case Kind::Encrypted: return "This document is password protected, so Tavix cannot show it.";
    case Kind::Unreadable: return "Tavix could not read this document (" + reason + ").";
    case Kind::Unsupported: return "Tavix cannot show this kind of document.";
    case Kind::TooLarge: return "This document is too large for Tavix to show.";
  }
  return "Tavix cannot show this kind of document.";
}

}  // namespace tavix_render
