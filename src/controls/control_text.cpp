#include "controls/control_text.h"

#include <cstdint>

namespace vantle::controls {

namespace {

// One code point of `text` at `at`, and its length in bytes (invalid bytes count as one).
char32_t decode(std::string_view text, std::size_t at, std::size_t& length) {
  auto byte = static_cast<unsigned char>(text[at]);
  int extra = byte < 0x80 ? 0 : (byte >> 5) == 6 ? 1 : (byte >> 4) == 14 ? 2 : (byte >> 3) == 30 ? 3 : -1;
  if (extra < 0 || at + static_cast<std::size_t>(extra) >= text.size()) {
    length = 1;
    return 0xFFFD;
  }
  char32_t cp = extra == 0 ? byte : byte & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
    if ((next & 0xC0) != 0x80) {
      length = 1;
      return 0xFFFD;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  length = static_cast<std::size_t>(extra) + 1;
  return cp;
}

bool isWhite(char32_t c) {
  return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool isLineBreak(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string trimmed(std::string_view text, bool lineBreaks) {
  auto skip = [lineBreaks](char32_t c) { return isWhite(c) || (lineBreaks && isLineBreak(c)); };
  std::size_t begin = 0, end = 0, length = 0;
  bool seen = false;
  for (std::size_t at = 0; at < text.size(); at += length) {
    char32_t c = decode(text, at, length);
    if (skip(c)) continue;
    if (!seen) begin = at;
    seen = true;
    end = at + length;
  }
  return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string collapsed(std::string_view text) {
  std::string out;
  bool gap = false;
  std::size_t length = 0;
  for (std::size_t at = 0; at < text.size(); at += length) {
    char32_t c = decode(text, at, length);
    if (isWhite(c) || isLineBreak(c)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out.append(text.substr(at, length));
  }
  return out;
}

std::string lineBreaksAsSpaces(std::string_view text) {
  std::string out;
  std::size_t length = 0;
  for (std::size_t at = 0; at < text.size(); at += length) {
    char32_t c = decode(text, at, length);
    if (c == U'\r' && at + 1 < text.size() && text[at + 1] == '\n') {
      out += ' ';
      length = 2;
    } else if (isLineBreak(c)) {
      out += ' ';
    } else {
      out.append(text.substr(at, length));
    }
  }
  return out;
}

}  // namespace vantle::controls
