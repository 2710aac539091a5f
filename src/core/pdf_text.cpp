#include "core/pdf_text.h"

#include <climits>
#include <string>

#include "core/helper_failure.h"
#include "core/text.h"
#include "platform/file_read.h"
#include "platform/pdf_reader.h"

namespace vantle::PDFText {
namespace {

HelperFailure unreadable() {
  return {"not_found", "That PDF could not be read."};
}

// The bytes of the regular file at `path`, no more than its size when opened (a kernel file
// that claims 0 bytes and never ends reads as empty); a FIFO or device is refused without
// blocking. The parser takes an int length, so files over INT_MAX bytes are not read.
std::string regularFileBytes(const std::string& path) {
  auto bytes = platform::readRegularFile(path, INT_MAX);
  if (!bytes) throw unreadable();
  return std::move(*bytes);
}

}  // namespace

Args Args::read(const Json& args) {
  return {args.at("path").get<std::string>(), args.at("maxChars").get<int64_t>()};
}

Json read(const Args& args) {
  const int64_t maxChars = args.maxChars;
  auto document = platform::PdfDocument::open(regularFileBytes(args.path));
  if (!document) throw unreadable();
  if (document->locked()) throw HelperFailure("not_supported", "That PDF needs a password.");

  const int pages = document->pages();
  std::string text;
  int64_t allowance = maxChars;
  for (int index = 0; index < pages; ++index) {
    if (allowance < 1) break;
    if (index > 0) {
      text += '\n';
      allowance -= 1;
    }
    std::string page = document->pageText(index);
    std::string_view kept = firstCharacters(page, static_cast<std::size_t>(allowance));
    allowance -= static_cast<int64_t>(characterCount(kept));
    text += kept;
  }
  return {{"text", text}, {"pages", pages}};
}

}  // namespace vantle::PDFText
