// PDF documents read from bytes in memory: page count, lock state and each page's text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantle::platform {

class PdfDocument {
 public:
  // Parses `bytes` (kept for the document's life); none when they are not a document the parser
  // can open. At most INT_MAX bytes. Parser diagnostics are silenced. Safe for concurrent use
  // (each document on one thread at a time). The parser is the PDF module, loaded with the first
  // document: throws ModuleUnavailable (platform/loadable_module.h) when it cannot be loaded.
  static std::optional<PdfDocument> open(std::string bytes);

  PdfDocument(PdfDocument&&) noexcept;
  PdfDocument& operator=(PdfDocument&&) noexcept;
  ~PdfDocument();

  // Whether the document needs a password before its pages can be read.
  bool locked() const;
  int pages() const;
  // The text of page `index` (0-based) in reading order, UTF-8, without the line break and form
  // feed the parser ends every page with; "" for a page that cannot be read.
  std::string pageText(int index) const;

 private:
  struct Parsed;
  explicit PdfDocument(std::unique_ptr<Parsed> parsed);
  std::unique_ptr<Parsed> parsed_;
};

}  // namespace vantle::platform
