#pragma once
// The vocabulary of library documents. The enumerations are declared here in
// their fixed order; their texts and the record types live beside them.

#include <cstdint>

namespace tavix_core::file {

enum class DocKind : uint8_t { Pdf, Word, Excel, PowerPoint, Text, Markdown, Rtf, OdText, OdSheet, OdPres, Other };

enum class FileState : uint8_t { Ok, Missing, Unavailable, NotDownloaded };

enum class ExtractState : uint8_t { Ok, NoText, Encrypted, TooLarge, Corrupt, Unsupported };

enum class DateKind : uint8_t { Created, Modified };

}  // namespace tavix_core::file
