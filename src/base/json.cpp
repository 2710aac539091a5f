/*
 * Bounds and parses JSON text, measures what a value would take when dumped, and carries
 * ready-made JSON text inside a Json value. Parsing first scans the text for NUL bytes and deep
 * nesting, and gives nothing if either the scan or the library refuses it. Measuring walks the
 * value recursively and adds up lengths, building text just for floats and binary values.
 * Ready-made text travels as a binary value marked with a subtype, which is how it is told from
 * other binary data.
 */
#include "base/json.h"

#include <cstring>

namespace vantle {
namespace {

// Both rawJson() overloads write this mark and isRawJson() looks for it, so they must keep sharing
// one constant.
constexpr std::uint64_t kRawJsonSubtype = 0x52;

// The bytes of `text` as dump() writes it between quotes; nothing when it is not valid UTF-8.
std::optional<std::size_t> escapedSize(const std::string& text) {
  std::size_t size = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t') {
        size += 2;
      } else {
        size += c < 0x20 ? 6 : 1;
      }
      ++at;
      continue;
    }
    // A multi-byte sequence: checked the way the library's strict writer checks it.
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    // Length 0 means a stray continuation byte or the lead bytes 0xC0 and 0xC1. The size test must
    // come before the loop, which reads text[at + i] without checking.
    if (length == 0 || c > 0xF4 || at + length > text.size()) return std::nullopt;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // For C3 A9 this gives 3, and the loop then makes (3 << 6) | 0x29 = 0xE9.
    std::uint32_t point = c & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      point = (point << 6) | (next & 0x3F);
    }
    // A point below the least for its length is an overlong form: E0 80 80 decodes to 0, under
    // 0x800, and is refused.
    const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return std::nullopt;
    size += length;
    at += length;
  }
  return size;
}

std::size_t digits(std::uint64_t value) {
  // Starts at 1 so that zero counts as one digit.
  std::size_t count = 1;
  while (value >= 10) {
    value /= 10;
    ++count;
  }
  return count;
}

}  // namespace

std::optional<std::size_t> dumpedSize(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return 4;
    case Json::value_t::boolean:
      return value.get<bool>() ? 4 : 5;
    case Json::value_t::number_unsigned:
      return digits(value.get<std::uint64_t>());
    case Json::value_t::number_integer: {
      const auto v = value.get<std::int64_t>();
      // Negating as unsigned keeps INT64_MIN defined, as its magnitude does not fit a signed
      // 64-bit integer. The extra 1 is the minus sign, so -42 gives 3.
      return v < 0 ? 1 + digits(0 - static_cast<std::uint64_t>(v)) : digits(static_cast<std::uint64_t>(v));
    }
    case Json::value_t::string: {
      auto inner = escapedSize(value.get_ref<const std::string&>());
      if (!inner) return std::nullopt;
      return *inner + 2;
    }
    case Json::value_t::array: {
      // Two brackets plus the commas between items: [1,23] is 2 + 1 + 1 + 2 = 6. The empty() test
      // keeps size() - 1 from wrapping around.
      std::size_t size = 2 + (value.empty() ? 0 : value.size() - 1);
      for (const auto& item : value) {
        auto inner = dumpedSize(item);
        if (!inner) return std::nullopt;
        size += *inner;
      }
      return size;
    }
    case Json::value_t::object: {
      std::size_t size = 2 + (value.empty() ? 0 : value.size() - 1);
      for (const auto& [key, item] : value.get_ref<const Json::object_t&>()) {
        auto keySize = escapedSize(key);
        auto inner = dumpedSize(item);
        if (!keySize || !inner) return std::nullopt;
        // The 3 is the key's two quotes and the colon, so {"a":1} comes to 2 + 1 + 3 + 1 = 7.
        size += *keySize + 3 + *inner;
      }
      return size;
    }
    case Json::value_t::number_float:
    case Json::value_t::binary:
      try {
        return value.dump().size();
      } catch (const Json::exception&) {
        return std::nullopt;
      }
  }
  return std::nullopt;
}

bool nestingWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      // Tested first, so the second of two backslashes clears the flag and a quote after them
      // still closes the string.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        // Siblings do not add up: with a limit of 2, [[1],[2]] passes and [[[ fails at its third
        // bracket. Whether brackets match is left to the parser.
        if (++depth > maxDepth) return false;
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

bool withinJsonBounds(std::string_view text) {
  // A raw NUL byte is never valid JSON, but the parser stops reading at one and would accept
  // the text before it.
  return text.find('\0') == std::string_view::npos && nestingWithin(text);
}

std::optional<Json> parseJson(std::string_view text) {
  if (!withinJsonBounds(text)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  // A failed parse comes back as a discarded value, which differs from null: the text "null" is a
  // successful result.
  if (value.is_discarded()) return std::nullopt;
  return value;
}

Json rawJson(std::string_view bytes) {
  // Sized, then copied as one block: built from char iterators it would convert byte by byte.
  Json::binary_t::container_type copy(bytes.size());
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(copy.data(), bytes.data(), bytes.size());
  return Json::binary(std::move(copy), kRawJsonSubtype);
}

Json rawJson(std::vector<std::uint8_t> bytes) {
  return Json::binary(std::move(bytes), kRawJsonSubtype);
}

bool isRawJson(const Json& value) {
  // is_binary() has to come first, because get_binary() throws on other types.
  return value.is_binary() && value.get_binary().has_subtype() &&
         value.get_binary().subtype() == kRawJsonSubtype;
}

std::string_view rawJsonBytes(const Json& value) {
  // The view points into the value's own storage, so it must not outlive the value or a change to
  // it.
  const auto& bytes = value.get_binary();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace vantle
