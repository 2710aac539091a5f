#include "core/wire.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/helper_failure.h"

namespace vantle::Wire {
namespace {

const HelperFailure kFrameFailure{"helper_failed", "The Mac helper could not write a frame."};

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not well formed.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  const auto continuation = [&](std::size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return continuation(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!continuation(i + 1) || !continuation(i + 2)) return 0;
    const unsigned char c1 = byte(i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return 0;
    const unsigned char c1 = byte(i + 1);
    if (c == 0xF0 && c1 < 0x90) return 0;   // overlong
    if (c == 0xF4 && c1 >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// Printable ASCII written as it is.
bool isPlain(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '/';
}

void writeString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // A run of printable ASCII that needs no escape goes out in one append.
    std::size_t plain = i;
    while (plain < s.size() && isPlain(static_cast<unsigned char>(s[plain]))) ++plain;
    if (plain > i) {
      out.append(s.data() + i, plain - i);
      i = plain;
      if (i == s.size()) break;
    }
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '/':
        out += "\\/";
        ++i;
        continue;
      case '\b':
        out += "\\b";
        ++i;
        continue;
      case '\f':
        out += "\\f";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
      ++i;
      continue;
    }
    const std::size_t n = utf8Length(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for one byte of invalid UTF-8
      ++i;
    } else {
      out.append(s.data() + i, n);
      i += n;
    }
  }
  out.push_back('"');
}

void writeDouble(std::string& out, double v) {
  if (!std::isfinite(v)) throw std::domain_error("non-finite number");
  char buffer[64];
  std::to_chars_result r;
  // Integral values within the exactly representable range are written without a fraction.
  if (std::trunc(v) == v && std::fabs(v) < 9007199254740992.0) {
    r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(v));
  } else {
    r = std::to_chars(buffer, buffer + sizeof buffer, v);
  }
  out.append(buffer, r.ptr);
}

template <class Integer>
void writeInteger(std::string& out, Integer v) {
  char buffer[32];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, r.ptr);
}

void writeRaw(std::string& out, std::string_view raw) {
  if (raw.empty() || std::memchr(raw.data(), '\n', raw.size()) || std::memchr(raw.data(), '\r', raw.size())) {
    throw kFrameFailure;
  }
  out.append(raw);
}

// Where a value sits: a RawJSON may be the value at "event"."frame" of the top-level map (a
// relayed frame), or "result" or one of its members (an answer written on a worker thread).
enum class Place { top, event, frame, result, resultMember, other };

Place childPlace(Place parent, std::string_view key) {
  if (parent == Place::top && key == "event") return Place::event;
  if (parent == Place::event && key == "frame") return Place::frame;
  if (parent == Place::top && key == "result") return Place::result;
  if (parent == Place::result) return Place::resultMember;
  return Place::other;
}

bool mayBeRaw(Place place) {
  return place == Place::frame || place == Place::result || place == Place::resultMember;
}

void writeValue(std::string& out, const Json& v, int depth, Place place) {
  if (depth > kMaxJsonDepth) throw std::length_error("nesting too deep");
  switch (v.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      writeInteger(out, v.get<std::int64_t>());
      return;
    case Json::value_t::number_unsigned:
      writeInteger(out, v.get<std::uint64_t>());
      return;
    case Json::value_t::number_float:
      writeDouble(out, v.get<double>());
      return;
    case Json::value_t::string:
      writeString(out, v.get_ref<const std::string&>());
      return;
    case Json::value_t::binary:
      if (!mayBeRaw(place) || !isRawJson(v)) throw kFrameFailure;
      writeRaw(out, rawJsonBytes(v));
      return;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : v) {
        if (!first) out.push_back(',');
        first = false;
        writeValue(out, element, depth + 1, Place::other);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : v.get_ref<const Json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        writeString(out, key);
        out.push_back(':');
        writeValue(out, member, depth + 1, childPlace(place, key));
      }
      out.push_back('}');
      return;
    }
    case Json::value_t::discarded:
      break;
  }
  throw std::invalid_argument("value cannot be written");
}

}  // namespace

std::string encode(const Json& answer) {
  std::string out;
  writeValue(out, answer, 0, Place::top);
  out.push_back('\n');
  return out;
}

void appendValue(std::string& out, const Json& value, int depth) {
  writeValue(out, value, depth, Place::other);
}

Json failure(const std::string& id, const HelperFailure& error) {
  // Built member by member: an initializer list would build and copy a pair array per member.
  Json::object_t detail;
  detail.emplace("code", error.code());
  detail.emplace("message", error.message());
  Json::object_t line;
  line.emplace("error", std::move(detail));
  line.emplace("id", id);
  line.emplace("ok", false);
  return Json(std::move(line));
}

Json failure(const std::string& id, std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const HelperFailure& f) {
    return failure(id, f);
  } catch (...) {
  }
  return failure(id, HelperFailure::unfinished());
}

}  // namespace vantle::Wire
