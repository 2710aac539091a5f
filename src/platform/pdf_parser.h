// The PDF parser behind PdfDocument: implemented by the PDF module (lib/vantle/pdf.so), which is
// loaded on the first document and exports `vantle_pdf_parser` (PdfParserFactory).
#pragma once

#include <memory>
#include <string>

namespace vantle::platform {

// One parsed document. Calls may take long but never throw.
class PdfPages {
 public:
  virtual ~PdfPages() = default;
  virtual bool locked() const = 0;
  virtual int pages() const = 0;
  // The text of page `index` (0-based) in reading order, UTF-8, as the parser gives it; "" for a
  // page that cannot be read.
  virtual std::string pageText(int index) const = 0;
};

class PdfParser {
 public:
  // The document in `bytes` (at most INT_MAX of them, kept for the document's life); null when
  // they are not a document the parser can open. Safe to call from several threads at once.
  virtual std::unique_ptr<PdfPages> open(std::string bytes) const = 0;

 protected:
  ~PdfParser() = default;  // the module owns its parser
};

inline constexpr const char* kPdfModule = "pdf";
inline constexpr const char* kPdfParserFactory = "vantle_pdf_parser";
// The module's parser, alive for the program's life.
using PdfParserFactory = const PdfParser* (*)();

}  // namespace vantle::platform
