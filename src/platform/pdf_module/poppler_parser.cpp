// The PDF module: PdfParser over poppler, built as lib/vantle/pdf.so and loaded on first use so
// the PDF library and what it links are not in memory until a document is read.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include "platform/pdf_parser.h"

namespace vantle::platform {
namespace {

// The document reads from `bytes` for its whole life: poppler does not copy raw data.
class PopplerPages final : public PdfPages {
 public:
  // At most INT_MAX bytes, as PdfParser::open asks of its caller: the parser takes an int length.
  explicit PopplerPages(std::string bytes) : bytes_(std::move(bytes)) {
    document_.reset(poppler::document::load_from_raw_data(bytes_.data(), static_cast<int>(bytes_.size())));
  }

  bool opened() const { return document_ != nullptr; }
  bool locked() const override { return document_->is_locked(); }
  int pages() const override { return document_->pages(); }

  std::string pageText(int index) const override {
    std::unique_ptr<poppler::page> page(document_->create_page(index));
    if (!page) return {};
    // Reading order, as a reader would take the page in; the physical layout would pad columns with spaces.
    poppler::byte_array utf8 =
        page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    return std::string(utf8.begin(), utf8.end());
  }

 private:
  std::string bytes_;
  std::unique_ptr<poppler::document> document_;
};

class PopplerParser final : public PdfParser {
 public:
  // Parser diagnostics are silenced once, before the first document.
  PopplerParser() {
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  }

  std::unique_ptr<PdfPages> open(std::string bytes) const override {
    auto pages = std::make_unique<PopplerPages>(std::move(bytes));
    if (!pages->opened()) return nullptr;
    return pages;
  }
};

}  // namespace
}  // namespace vantle::platform

extern "C" __attribute__((visibility("default"))) const vantle::platform::PdfParser* vantle_pdf_parser() {
  static const vantle::platform::PopplerParser parser;
  return &parser;
}
