// "pdf.text": the plain text of a PDF file, page by page, cut to a number of characters.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"

namespace vantle::PDFText {

// "pdf.text": the document's path and how many characters of its text to answer.
struct Args {
  std::string path;  // absolute
  int64_t maxChars = 1;

  static Args read(const Json& args);
};

// Reads the document at `args.path` and answers {"text", "pages"}: the pages' text joined by
// "\n", at most `args.maxChars` user-perceived characters in all (separators included), and the
// total page count. Throws "not_found" ("That PDF could not be read.") when the path is not a
// readable regular file holding a PDF, and "not_supported" ("That PDF needs a password.") for
// a locked document. Never blocks on a FIFO or device. Synchronous; keeps no state.
Json read(const Args& args);

}  // namespace vantle::PDFText
