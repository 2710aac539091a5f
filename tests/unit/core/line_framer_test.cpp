/*
 * Feeds byte chunks to a line framer and compares the lines that come back, without their line
 * feeds. One framer keeps its unfinished bytes between calls to append, so a test about chunk
 * borders has to send every chunk to the same object, while separate inputs get a fresh one. The
 * last two tests pin the length cap from both sides.
 */
#include "core/line_framer.h"

#include <gtest/gtest.h>

namespace vantle {
namespace {

using Lines = std::vector<std::string>;

Lines feed(LineFramer& framer, const std::vector<std::string>& chunks) {
  Lines all;
  for (const auto& chunk : chunks) {
    for (auto& line : framer.append(chunk)) all.push_back(std::move(line));
  }
  return all;
}

struct Case {
  const char* name;
  std::vector<std::string> chunks;
  Lines lines;
};

TEST(LineFramer, SplitsAtLineFeedsOnly) {
  const Case cases[] = {
      {"two in one chunk", {"a\nb\n"}, {"a", "b"}},
      {"one over chunks", {"{\"id\"", ":1", "}\n"}, {"{\"id\":1}"}},
      {"lone line feed", {"\n"}, {""}},
      {"carriage return kept", {"a\r\n"}, {"a\r"}},
      {"bytes after last line feed", {"a\nrest"}, {"a"}},
      {"line feed in next chunk", {"abc", "\n", "d"}, {"abc"}},
      {"empty chunk", {"", "x\n"}, {"x"}},
  };
  for (const auto& c : cases) {
    LineFramer framer;
    EXPECT_EQ(feed(framer, c.chunks), c.lines) << c.name;
  }
}

TEST(LineFramer, CapsLineAtLimit) {
  const std::string exact(LineFramer::kMaxLine, 'x');
  LineFramer framer;
  // A line of exactly kMaxLine bytes still passes; the line feed itself is not counted.
  auto lines = framer.append(exact + "\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), LineFramer::kMaxLine);

  // One byte more, even split across chunks at the boundary, becomes one empty line, and the
  // next line is framed normally.
  LineFramer over;
  Lines got = feed(over, {exact, "y", std::string(5000, 'z') + "\nnext\n"});
  EXPECT_EQ(got, (Lines{"", "next"}));
}

TEST(LineFramer, CarriageReturnCountsTowardLimit) {
  LineFramer framer;
  // kMaxLine bytes plus the carriage return make kMaxLine + 1, so the line comes back empty.
  auto lines = framer.append(std::string(LineFramer::kMaxLine, 'x') + "\r\n");
  EXPECT_EQ(lines, Lines{""});
}

}  // namespace
}  // namespace vantle
