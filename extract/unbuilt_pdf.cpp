// Answers "unsupported" until the reader itself is built; delete this file then.

#include "extract/readers.hpp"

namespace tavix_extract::pdf {

ReadResult read(std::span<const uint8_t>) { return ReadFailure::unsupported(); }

}  // namespace tavix_extract::pdf
