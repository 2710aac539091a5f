#include "base/dumped_form.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace vantle {
namespace {

// A cursor over a text, checking that it is in dump()'s form as it goes.
class DumpedForm {
 public:
  explicit DumpedForm(std::string_view text) : text_(text) {}

  bool wholeObject(int maxDepth) { return peek() == '{' && value(maxDepth) && at_ == text_.size(); }

 private:
  int peek() const { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1; }

  bool take(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++at_;
    return true;
  }

  bool value(int depthLeft) {
    switch (peek()) {
      case '{':
        return depthLeft > 0 && object(depthLeft - 1);
      case '[':
        return depthLeft > 0 && array(depthLeft - 1);
      case '"':
        return string(true, nullptr);
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }

  bool object(int depthLeft) {
    ++at_;
    if (take('}')) return true;
    std::string_view previous;
    for (bool first = true;; first = false) {
      std::string_view key;
      if (!string(false, &key)) return false;
      if (!first && !(previous < key)) return false;  // ascending, as the map iterates
      previous = key;
      if (!take(':') || !value(depthLeft)) return false;
      if (take('}')) return true;
      if (!take(',')) return false;
    }
  }

  bool array(int depthLeft) {
    ++at_;
    if (take(']')) return true;
    for (;;) {
      if (!value(depthLeft)) return false;
      if (take(']')) return true;
      if (!take(',')) return false;
    }
  }

  // A string as dump() writes it; `escapes` allows its short escapes (keys take none, so their
  // text is their value). `inner` receives the bytes between the quotes.
  bool string(bool escapes, std::string_view* inner) {
    if (!take('"')) return false;
    const std::size_t start = at_;
    const char* bytes = text_.data();
    const std::size_t size = text_.size();
    while (at_ < size) {
      at_ = plainRun(bytes, at_, size);
      if (at_ >= size) break;
      const auto c = static_cast<unsigned char>(bytes[at_]);
      if (c == '"') {
        if (inner) *inner = text_.substr(start, at_ - start);
        ++at_;
        return true;
      } else if (c == '\\') {
        const char e = at_ + 1 < size ? bytes[at_ + 1] : '\0';
        const bool shortEscape =
            e == '"' || e == '\\' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't';
        if (!escapes || !shortEscape) return false;
        at_ += 2;
      } else if (c < 0x20 || !utf8Sequence()) {
        return false;
      }
    }
    return false;
  }

  // The end of the run of printable ASCII other than '"' and '\\' that starts at `at`. (A local
  // index: the member one would be stored and reloaded for every byte.)
  static std::size_t plainRun(const char* bytes, std::size_t at, std::size_t size) {
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    const auto zeroByte = [&](std::uint64_t w) { return (w - ones) & ~w & highs; };
    while (at + 8 <= size) {  // eight bytes at a time while none of them ends the run
      std::uint64_t w;
      std::memcpy(&w, bytes + at, 8);
      const std::uint64_t stop = (w & highs) | ((w - 0x20 * ones) & ~w & highs) | zeroByte(w ^ ('"' * ones)) |
                                 zeroByte(w ^ ('\\' * ones));
      if (stop) break;
      at += 8;
    }
    while (at < size) {
      const auto c = static_cast<unsigned char>(bytes[at]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++at;
    }
    return at;
  }

  // One well-formed multi-byte UTF-8 sequence at the cursor (no overlong form, no surrogate,
  // nothing above U+10FFFF), which the cursor then passes.
  bool utf8Sequence() {
    const auto at = [&](std::size_t i) {
      return at_ + i < text_.size() ? static_cast<unsigned char>(text_[at_ + i]) : 0;
    };
    const unsigned char c = at(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (at(1) < low || at(1) > high) return false;
    for (std::size_t i = 2; i < length; ++i) {
      if (at(i) < 0x80 || at(i) > 0xBF) return false;
    }
    at_ += length;
    return true;
  }

  bool word(std::string_view expected) {
    if (text_.substr(at_, expected.size()) != expected) return false;
    at_ += expected.size();
    return true;
  }

  // An integer as the library reads it into a 64-bit integer and writes it back: no leading
  // zero, no "-0", no fraction or exponent (read as a double, written in another form).
  bool number() {
    const bool negative = take('-');
    const std::size_t digits = at_;
    while (peek() >= '0' && peek() <= '9') ++at_;
    const std::size_t count = at_ - digits;
    if (count == 0 || (count > 1 && text_[digits] == '0')) return false;
    if (peek() == '.' || peek() == 'e' || peek() == 'E') return false;
    std::uint64_t magnitude = 0;
    const char* first = text_.data() + digits;
    if (std::from_chars(first, first + count, magnitude).ec != std::errc()) return false;  // out of range
    return !negative || (magnitude != 0 && magnitude <= (std::uint64_t{1} << 63));
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

void dumpInto(const Json& value, std::string& out) {
  if (!value.is_object()) {
    out += value.dump();
    return;
  }
  out += '{';
  bool first = true;
  for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
    if (!first) out += ',';
    first = false;
    out += Json(key).dump();
    out += ':';
    if (isRawJson(member)) {
      out += rawJsonBytes(member);
    } else {
      dumpInto(member, out);
    }
  }
  out += '}';
}

}  // namespace

bool isDumpedObject(std::string_view text, int maxDepth) {
  return DumpedForm(text).wholeObject(maxDepth);
}

std::string dumpSplicing(const Json& value) {
  std::string out;
  dumpInto(value, out);
  return out;
}

}  // namespace vantle
