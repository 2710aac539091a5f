/*
 * Keeps the PDF module's parser behind a document object, so that callers need none of the
 * parser's types. open() loads the module if needed and parses the bytes; the other methods
 * forward to the pages it returned. A moved-from document has no pages, and none of them may be
 * called on it.
 */
#include "platform/pdf_reader.h"

#include <climits>

#include "platform/loadable_module.h"
#include "platform/pdf_parser.h"

namespace vantle::platform {

struct PdfDocument::Parsed {
  std::unique_ptr<PdfPages> pages;
};

namespace {

// The parser of the PDF module, loaded with the first document. Throws ModuleUnavailable.
const PdfParser& parser() {
  static LoadableModule module(LoadableModule::inProgramFolder(kPdfModule));
  static const PdfParser* const parser = module.function<PdfParserFactory>(kPdfParserFactory)();
  return *parser;
}

}  // namespace

std::optional<PdfDocument> PdfDocument::open(std::string bytes) {
  if (bytes.size() > INT_MAX) return std::nullopt;  // the parser takes an int length
  auto parsed = std::make_unique<Parsed>();
  parsed->pages = parser().open(std::move(bytes));
  if (!parsed->pages) return std::nullopt;
  return PdfDocument(std::move(parsed));
}

PdfDocument::PdfDocument(std::unique_ptr<Parsed> parsed) : parsed_(std::move(parsed)) {}
// Defaulted here rather than in the header because deleting a Parsed needs its complete type.
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

bool PdfDocument::locked() const {
  return parsed_->pages->locked();
}

int PdfDocument::pages() const {
  return parsed_->pages->pages();
}

std::string PdfDocument::pageText(int index) const {
  // The whole run of closing line breaks and form feeds goes, not just one of each: "Total\n\n\f"
  // gives "Total".
  std::string text = parsed_->pages->pageText(index);
  while (!text.empty() && (text.back() == '\f' || text.back() == '\n')) text.pop_back();
  return text;
}

}  // namespace vantle::platform
