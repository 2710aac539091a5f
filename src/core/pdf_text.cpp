#include "core/pdf_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <vector>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include "core/arguments.h"
#include "core/helper_failure.h"
#include "core/text.h"
#include "platform/unique_fd.h"

namespace vantle::PDFText {
namespace {

HelperFailure unreadable() { return {"not_found", "That PDF could not be read."}; }

using Fd = platform::UniqueFd;

// The bytes of the regular file at `path`. O_NONBLOCK keeps a FIFO from blocking the open;
// the opened descriptor itself is checked, so the file read is the file checked.
std::vector<char> regularFileBytes(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) throw unreadable();
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw unreadable();
  if (st.st_size > INT_MAX) throw unreadable();  // the parser takes an int length
  std::vector<char> bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw unreadable();
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > INT_MAX) throw unreadable();
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

void quietPoppler() {
  static const bool once = [] {
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    return true;
  }();
  (void)once;
}

// A page's text in UTF-8, without the line feed and form feed poppler ends every page with.
std::string pageText(const poppler::document& document, int index) {
  std::unique_ptr<poppler::page> page(document.create_page(index));
  if (!page) return {};
  // Reading order, as a reader would take the page in; the physical layout would pad columns with spaces.
  poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
  std::string text(utf8.begin(), utf8.end());
  while (!text.empty() && (text.back() == '\f' || text.back() == '\n')) text.pop_back();
  return text;
}

}  // namespace

Json read(const Json& args) {
  Dictionary d(args);
  const std::string path = d.string("path", std::nullopt, 4'096);
  const int64_t maxChars = d.integer("maxChars", std::nullopt, 1, 1'048'577);

  quietPoppler();
  std::vector<char> bytes = regularFileBytes(path);
  std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document) throw unreadable();
  if (document->is_locked()) throw HelperFailure("not_supported", "That PDF needs a password.");

  const int pages = document->pages();
  std::string text;
  int64_t allowance = maxChars;
  for (int index = 0; index < pages; ++index) {
    if (allowance < 1) break;
    if (index > 0) {
      text += '\n';
      allowance -= 1;
    }
    std::string page = pageText(*document, index);
    std::string_view kept = firstCharacters(page, static_cast<std::size_t>(allowance));
    allowance -= static_cast<int64_t>(characterCount(kept));
    text += kept;
  }
  return {{"text", text}, {"pages", pages}};
}

}  // namespace vantle::PDFText
