/*
 * Builds small PDF files byte by byte in a temporary directory, reads them back as text and
 * compares the JSON or the failure. makePdf gives the bytes, the fixture's write stores them, and
 * its read and failure helpers call the reader for the good and the bad outcomes. The limits
 * tested count characters of the joined text, page separators included, while the page count stays
 * that of the whole document.
 */
#include "core/pdf_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "core/helper_failure.h"

namespace vantle {
namespace {

namespace fs = std::filesystem;

// A PDF whose pages each show one line of text (an empty string gives a page without content).
// `locked` adds a standard security handler whose empty user password does not open it.
std::string makePdf(const std::vector<std::string>& pages, bool locked = false) {
  // Objects 1 to 3 are the catalog, the page tree and the font; then each page and its content.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
  std::string kids;
  for (const auto& text : pages) {
    // Objects are numbered from 1 by their place in the vector. With three fixed objects the first
    // page is 4 and its content 5, which is why the page below refers to size() + 2, taken before
    // the page itself is added.
    const auto number = std::to_string(objects.size() + 1);
    const std::string stream = text.empty() ? "" : "BT /F1 12 Tf 72 720 Td (" + text + ") Tj ET";
    kids += number + " 0 R ";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents " +
        std::to_string(objects.size() + 2) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream +
                      "\nendstream");
  }
  // The page tree needs every page's number, so its slot stays empty until the pages exist; adding
  // it at the end instead would shift the fixed numbers.
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
  std::string trailerExtra;
  if (locked) {
    // The handler comes after the pages so that their numbers stay the same. Its two entries are
    // 64 hex digits, 32 bytes each, and are plain filler that no password check will match.
    objects.push_back("<< /Filter /Standard /V 1 /R 2 /P -44 /O <" + std::string(64, '1') + "> /U <" +
                      std::string(64, '2') + "> >>");
    trailerExtra = " /Encrypt " + std::to_string(objects.size()) + " 0 R /ID [<" + std::string(32, 'a') +
                   "> <" + std::string(32, 'a') + ">]";
  }
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The cross-reference table lists the byte position of each object, so it is taken just before
    // the object is written.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = out.size();
  // The table has one entry more than there are objects, because entry 0 is the head of the free
  // list.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto off : offsets) {
    char line[32];
    // Each entry must be exactly 20 bytes, the space before the line feed included, since readers
    // find entries by multiplication.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R" + trailerExtra + " >>\n";
  out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

class PdfTextTest : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/vantle-pdf-XXXXXX";
    dir = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string write(const std::string& name, const std::string& bytes) {
    fs::path p = dir / name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

  static Json read(const std::string& path, int64_t maxChars) {
    return PDFText::read(PDFText::Args{path, maxChars});
  }

  // Returns the failure, or nothing when the read succeeds; an empty optional equals no failure,
  // so an unexpected success fails the comparison. Exceptions of other types pass through to the
  // test.
  static std::optional<HelperFailure> failure(const std::string& path) {
    try {
      read(path, 100);
      return std::nullopt;
    } catch (const HelperFailure& f) {
      return f;
    }
  }
};

const HelperFailure kUnreadable{"not_found", "That PDF could not be read."};

TEST_F(PdfTextTest, PagesJoinedAndCutWithSeparatorsCounted) {
  const std::string a(10, 'A'), b = "BBBBBBBBBB", c = "CCCCCCCCCC";
  std::string path = write("abc.pdf", makePdf({a, b, c}));
  struct Case {
    int64_t maxChars;
    std::string text;
  };
  // The full text is 10 + 1 + 10 + 1 + 10 = 32 characters. A limit of 31 loses one C, 11 ends just
  // after the first separator, and 15 leaves 15 - 10 - 1 = 4 of the B's.
  const Case cases[] = {
      {100, a + "\n" + b + "\n" + c},
      {32, a + "\n" + b + "\n" + c},
      {31, a + "\n" + b + "\n" + c.substr(0, 9)},
      {10, a},
      {11, a + "\n"},
      {15, a + "\nBBBB"},
      {1, "A"},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(read(path, k.maxChars), (Json{{"text", k.text}, {"pages", 3}})) << k.maxChars;
  }
}

TEST_F(PdfTextTest, CountsCharactersNotBytes) {
  // "\\351" is e-acute in the font's encoding: one character, two bytes of UTF-8.
  std::string path = write("cafe.pdf", makePdf({"Caf\\351 au lait", "Cr\\350me"}));
  EXPECT_EQ(read(path, 4), (Json{{"text", "Café"}, {"pages", 2}}));
  // "Café au lait" is 12 characters and the separator makes 13, so 16 leaves three for "Crè". A
  // count in bytes would stop sooner.
  EXPECT_EQ(read(path, 16), (Json{{"text", "Café au lait\nCrè"}, {"pages", 2}}));
}

TEST_F(PdfTextTest, EmptyPagesAndEmptyDocuments) {
  // A page without text still gets its separators, hence two line feeds in a row. A document
  // without pages is a success with empty text and not a failure.
  EXPECT_EQ(read(write("gap.pdf", makePdf({"AAA", "", "CCC"})), 100),
            (Json{{"text", "AAA\n\nCCC"}, {"pages", 3}}));
  EXPECT_EQ(read(write("none.pdf", makePdf({})), 100), (Json{{"text", ""}, {"pages", 0}}));
}

TEST_F(PdfTextTest, LockedDocumentNeedsAPassword) {
  EXPECT_EQ(failure(write("locked.pdf", makePdf({"secret"}, true))),
            HelperFailure("not_supported", "That PDF needs a password."));
}

TEST_F(PdfTextTest, WhatIsNotAReadablePdfFile) {
  EXPECT_EQ(failure((dir / "missing.pdf").string()), kUnreadable);
  EXPECT_EQ(failure(write("notes.txt", "just some text\n")), kUnreadable);
  EXPECT_EQ(failure(write("empty.pdf", "")), kUnreadable);
  EXPECT_EQ(failure(dir.string()), kUnreadable);
  EXPECT_EQ(failure("/dev/null"), kUnreadable);
  // A symbolic link to a PDF is followed.
  fs::create_symlink(write("real.pdf", makePdf({"LINKED"})), dir / "link.pdf");
  EXPECT_EQ(read((dir / "link.pdf").string(), 100), (Json{{"text", "LINKED"}, {"pages", 1}}));
}

TEST_F(PdfTextTest, FifoIsRefusedWithoutBlocking) {
  std::string fifo = (dir / "pipe.pdf").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here. The read
  // runs on its own thread so that the test can put a time limit on it.
  auto result = std::async(std::launch::async, [&] { return failure(fifo); });
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready)
      << "pdf.text blocked on a FIFO";
  EXPECT_EQ(result.get(), kUnreadable);
}

}  // namespace
}  // namespace vantle
