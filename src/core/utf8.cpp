#include "core/utf8.h"

#include "platform/text_rules.h"

namespace vantle {
namespace {

unsigned char byteAt(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]);
}

bool isTrail(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The classes of a code point beyond ASCII, from the platform's text rules; none when they are
// not available.
unsigned classesBeyondAscii(char32_t c) {
  const platform::TextRules* rules = platform::textRules();
  return rules ? rules->classesOf(c) : 0;
}

}  // namespace

int nextCodePoint(std::string_view text, std::size_t& at) {
  const unsigned char lead = byteAt(text, at++);
  if (lead < 0x80) return lead;
  int length = 0;
  int c = 0;
  // The second byte's range depends on the lead, so overlong forms, surrogates and points past
  // U+10FFFF stop at the first byte that cannot belong to a well-formed sequence.
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i < length; ++i) {
    if (at >= text.size()) return -1;
    const unsigned char b = byteAt(text, at);
    if (i == 1 ? (b < low || b > high) : !isTrail(b)) return -1;
    c = (c << 6) | (b & 0x3F);
    ++at;
  }
  return c;
}

int previousCodePoint(std::string_view text, std::size_t start, std::size_t& at) {
  const std::size_t end = at;
  std::size_t first = at - 1;
  // A code point is at most four bytes: find the lead byte, then read forward from it.
  while (first > start && end - first < 4 && isTrail(byteAt(text, first))) --first;
  std::size_t read = first;
  const int c = nextCodePoint(text.substr(0, end), read);
  if (c >= 0 && read == end) {
    at = first;
    return c;
  }
  at = end - 1;
  return -1;
}

bool isLetterMarkOrNumber(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return (classesBeyondAscii(c) & platform::kLetterMarkOrNumber) != 0;
}

bool isWhiteSpace(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return (classesBeyondAscii(c) & platform::kWhiteSpace) != 0;
}

bool isUpperOrTitle(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return (classesBeyondAscii(c) & platform::kUpperOrTitle) != 0;
}

bool isControlOrFormat(char32_t c) {
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  return (classesBeyondAscii(c) & platform::kControlOrFormat) != 0;
}

}  // namespace vantle
