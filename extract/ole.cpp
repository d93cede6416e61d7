/*
 * Opens the compound file, takes the title from its summary properties and picks a reader by the
 * streams present: Word first, then PowerPoint, then a workbook. Word and PowerPoint text is read
 * through the open container, while a workbook is handed on as the original bytes. A failure in
 * stream ends the read; one in property_set only costs the title or the count.
 */
#include "extract/ole.hpp"

#include <string>

#include "extract/doc.hpp"
#include "extract/ppt.hpp"
#include "extract/xls.hpp"

namespace tavix_extract::ole {

using tavix_core::fail;
using tavix_formats::CompoundFile;
using tavix_formats::OleError;

tavix_core::Result<std::vector<uint8_t>, ReadFailure> stream(const CompoundFile& cf, std::string_view path) {
  if (!cf.exists(path)) return fail(corrupt("a part of the Office file is missing or damaged"));
  auto r = cf.read(path);
  if (!r) {
    if (r.error() == OleError::NotFound) return fail(corrupt("a part of the Office file is missing or damaged"));
    return fail(corrupt("a part of the Office file is damaged"));
  }
  return std::move(r).value();
}

namespace {

std::vector<Prop> property_set(const CompoundFile& cf, std::string_view name) {
  // The escape stays apart from the name because it takes in each hexadecimal digit after it:
  // joined to "Document", it would swallow the D.
  std::string path = "/\x05";
  path += name;
  if (!cf.exists(path)) return {};
  auto r = cf.read(path);
  if (!r) return {};
  return properties(*r);
}

}  // namespace

ReadResult read(std::span<const uint8_t> bytes) {
  std::optional<std::string> doc_title;
  {
    auto opened = CompoundFile::open(bytes);
    if (!opened) return corrupt("the Office file's container is damaged");
    const CompoundFile& cf = *opened;
    if (cf.exists("/EncryptedPackage")) return ReadFailure::encrypted();
    auto summary = property_set(cf, "SummaryInformation");
    doc_title = title(summary);

    if (cf.exists("/WordDocument")) {
      auto w = stream(cf, "/WordDocument");
      if (!w) return w.error();
      auto text = legacy_doc::text(*w, cf);
      if (!text) return text.error();
      return DocText{std::move(text).value(), doc_title, positive_int(summary, 14)};
    }
    if (cf.exists("/PowerPoint Document")) {
      auto text = legacy_ppt::text(cf);
      if (!text) return text.error();
      auto doc_summary = property_set(cf, "DocumentSummaryInformation");
      return DocText{std::move(text).value(), doc_title, positive_int(doc_summary, 7)};
    }
    if (!cf.exists("/Workbook") && !cf.exists("/Book")) return ReadFailure::unsupported();
  }  // the compound file is closed before the workbook is read again
  auto r = sheet::xls(bytes);
  // The sheet reader's own title and page count are replaced; a failure passes through unchanged.
  if (auto* d = std::get_if<DocText>(&r)) {
    d->title = doc_title;
    d->pages.reset();
  }
  return r;
}

}  // namespace tavix_extract::ole
