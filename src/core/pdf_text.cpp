#include "core/pdf_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "base/unique_fd.h"
#include "core/arguments.h"
#include "core/helper_failure.h"
#include "core/text.h"
#include "platform/pdf_reader.h"

namespace vantle::PDFText {
namespace {

HelperFailure unreadable() {
  return {"not_found", "That PDF could not be read."};
}

using Fd = UniqueFd;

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

}  // namespace

Json read(const Json& args) {
  Dictionary d(args);
  const std::string path = d.string("path", std::nullopt, 4'096);
  const int64_t maxChars = d.integer("maxChars", std::nullopt, 1, 1'048'577);

  auto document = platform::PdfDocument::open(regularFileBytes(path));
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
