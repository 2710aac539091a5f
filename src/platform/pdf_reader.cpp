#include "platform/pdf_reader.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>

namespace vantle::platform {

// The document reads from `bytes` for its whole life: poppler does not copy raw data.
struct PdfDocument::Parsed {
  std::string bytes;
  std::unique_ptr<poppler::document> document;
};

namespace {

void quietParser() {
  static const bool once = [] {
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    return true;
  }();
  (void)once;
}

}  // namespace

std::optional<PdfDocument> PdfDocument::open(std::string bytes) {
  if (bytes.size() > INT_MAX) return std::nullopt;  // the parser takes an int length
  quietParser();
  auto parsed = std::make_unique<Parsed>();
  parsed->bytes = std::move(bytes);
  parsed->document.reset(
      poppler::document::load_from_raw_data(parsed->bytes.data(), static_cast<int>(parsed->bytes.size())));
  if (!parsed->document) return std::nullopt;
  return PdfDocument(std::move(parsed));
}

PdfDocument::PdfDocument(std::unique_ptr<Parsed> parsed) : parsed_(std::move(parsed)) {}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

bool PdfDocument::locked() const {
  return parsed_->document->is_locked();
}

int PdfDocument::pages() const {
  return parsed_->document->pages();
}

std::string PdfDocument::pageText(int index) const {
  std::unique_ptr<poppler::page> page(parsed_->document->create_page(index));
  if (!page) return {};
  // Reading order, as a reader would take the page in; the physical layout would pad columns with spaces.
  poppler::byte_array utf8 =
      page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
  std::string text(utf8.begin(), utf8.end());
  while (!text.empty() && (text.back() == '\f' || text.back() == '\n')) text.pop_back();
  return text;
}

}  // namespace vantle::platform
