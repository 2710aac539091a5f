#include "host_core/json_scan.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vantle::JsonScan {

namespace {

class Scanner {
 public:
  Scanner(std::string_view text, int maxDepth)
      : p_(text.data()), end_(text.data() + text.size()), max_(maxDepth) {}

  std::optional<TopLevel> run() {
    // A leading byte-order mark is allowed, as the JSON library allows it.
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    skipSpace();
    if (!value()) return std::nullopt;
    skipSpace();
    if (p_ != end_) return std::nullopt;
    return top_;
  }

 private:
  enum class Kind { other, string, number };

  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // One value, iteratively: containers push onto `stack`, so depth costs no native stack.
  bool value() {
    std::vector<char> stack;  // '{' or '[' per open container
    bool first = true;        // just after an opening bracket
    for (;;) {
      const bool inObject = !stack.empty() && stack.back() == '{';
      const bool atTop = stack.size() == 1 && inObject;
      std::string key;
      if (!stack.empty()) {
        skipSpace();
        if (p_ == end_) return false;
        const char close = inObject ? '}' : ']';
        if (*p_ == close && first) {
          ++p_;
          stack.pop_back();
          if (!afterValue(stack, first)) return false;
          if (stack.empty()) return true;
          continue;
        }
        if (inObject) {
          if (p_ == end_ || *p_ != '"') return false;
          ++p_;
          if (!string(atTop ? &key : nullptr)) return false;
          skipSpace();
          if (p_ == end_ || *p_ != ':') return false;
          ++p_;
          skipSpace();
        }
      }
      if (p_ == end_) return false;
      const char* start = p_;
      Kind kind = Kind::other;
      std::string text;
      switch (*p_) {
        case '{':
        case '[':
          if (static_cast<int>(stack.size()) >= max_) return false;
          if (stack.empty() && *p_ == '{') top_.isObject = true;
          if (atTop) member(key, Kind::other, {}, {});
          stack.push_back(*p_++);
          first = true;
          continue;
        case '"':
          ++p_;
          if (!string(atTop && (key == "t") ? &text : nullptr)) return false;
          kind = Kind::string;
          break;
        case 't':
          if (!literal("true")) return false;
          break;
        case 'f':
          if (!literal("false")) return false;
          break;
        case 'n':
          if (!literal("null")) return false;
          break;
        default:
          if (!number()) return false;
          kind = Kind::number;
          break;
      }
      if (atTop) member(key, kind, text, std::string_view(start, static_cast<std::size_t>(p_ - start)));
      if (stack.empty()) return true;
      if (!afterValue(stack, first)) return false;
      if (stack.empty()) return true;
    }
  }

  // After a value inside a container: a comma (more follows) or the closing bracket(s).
  bool afterValue(std::vector<char>& stack, bool& first) {
    while (!stack.empty()) {
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        first = false;
        return true;
      }
      if (*p_ != (stack.back() == '{' ? '}' : ']')) return false;
      ++p_;
      stack.pop_back();
    }
    return true;
  }

  void member(const std::string& key, Kind kind, const std::string& text, std::string_view raw) {
    if (key == "t") top_.t = kind == Kind::string ? std::optional(text) : std::nullopt;
    if (key == "id") top_.id = kind == Kind::number ? std::optional(std::string(raw)) : std::nullopt;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(unsigned& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex(*p_++);
      if (h < 0) return false;
      out = out * 16 + static_cast<unsigned>(h);
    }
    return true;
  }

  static void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // The rest of a string after its opening quote; decoded into `out` when given.
  bool string(std::string* out) {
    for (;;) {
      const char* run = p_;
      skipPlainWords();
      // Plain ASCII goes by fast.
      while (p_ != end_ && static_cast<unsigned char>(*p_) >= 0x20 && *p_ != '"' && *p_ != '\\' &&
             static_cast<unsigned char>(*p_) < 0x80) {
        ++p_;
      }
      if (out) out->append(run, p_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        ++p_;
        if (!escape(out)) return false;
        continue;
      }
      if (!utf8Sequence(out)) return false;
    }
  }

  // Steps over plain string bytes, printable ASCII other than '"' and '\\' (the common case in
  // large bodies), sixteen at a time and then eight; stops before the block or word holding
  // anything else.
  void skipPlainWords() {
    skipPlainBlocks();
    // Each test below is true for a word when any of its bytes is below 0x20, equals the quote,
    // equals the backslash, or has its top bit set; none misses a byte that matters.
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    while (end_ - p_ >= 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, p_, 8);
      const std::uint64_t quote = w ^ (ones * '"');
      const std::uint64_t backslash = w ^ (ones * '\\');
      const std::uint64_t special =
          ((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | w;
      if ((special & highs) != 0) return;
      p_ += 8;
    }
  }

  // As a signed byte, a control byte and every non-ASCII byte are below 0x20. The vector type is
  // a GCC and Clang extension, lowered to the target's 16-byte registers. Four blocks are tested
  // at once while the string lasts, then one at a time up to the block that ends the run.
  void skipPlainBlocks() {
    using Block = signed char __attribute__((vector_size(16)));
    const auto special = [](const char* at) {
      Block b;
      std::memcpy(&b, at, 16);
      return (b < 0x20) | (b == '"') | (b == '\\');
    };
    const auto any = [](Block marks) {
      std::uint64_t halves[2];
      std::memcpy(halves, &marks, 16);
      return (halves[0] | halves[1]) != 0;
    };
    while (end_ - p_ >= 64 && !any(special(p_) | special(p_ + 16) | special(p_ + 32) | special(p_ + 48))) {
      p_ += 64;
    }
    while (end_ - p_ >= 16 && !any(special(p_))) p_ += 16;
  }

  bool escape(std::string* out) {
    if (p_ == end_) return false;
    const char c = *p_++;
    char plain = 0;
    switch (c) {
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u': {
        unsigned cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          unsigned low = 0;
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) appendUtf8(*out, cp);
        return true;
      }
      default:
        return false;
    }
    if (out) *out += plain;
    return true;
  }

  // One multi-byte UTF-8 sequence (RFC 3629: no overlong forms, no surrogates, at most U+10FFFF).
  bool utf8Sequence(std::string* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(p_);
    const auto left = static_cast<std::size_t>(end_ - p_);
    std::size_t length = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (s[0] >= 0xC2 && s[0] <= 0xDF) {
      length = 2;
    } else if (s[0] >= 0xE0 && s[0] <= 0xEF) {
      length = 3;
      if (s[0] == 0xE0) lo = 0xA0;
      if (s[0] == 0xED) hi = 0x9F;
    } else if (s[0] >= 0xF0 && s[0] <= 0xF4) {
      length = 4;
      if (s[0] == 0xF0) lo = 0x90;
      if (s[0] == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (left < length || s[1] < lo || s[1] > hi) return false;
    for (std::size_t i = 2; i < length; ++i) {
      if (s[i] < 0x80 || s[i] > 0xBF) return false;
    }
    if (out) out->append(p_, length);
    p_ += length;
    return true;
  }

  bool digits() {
    const char* start = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ != start;
  }

  bool number() {
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (!(*p_ >= '1' && *p_ <= '9') || !digits()) {
      return false;
    }
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      integer = false;
      if (!digits()) return false;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      integer = false;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
    }
    // Integers that fit 64 bits are exact; anything else must fit a double.
    const auto length = static_cast<std::size_t>(p_ - start);
    if (integer && length <= 18) return true;
    const std::string text(start, length);
    return std::isfinite(std::strtod(text.c_str(), nullptr));
  }

  const char* p_;
  const char* end_;
  int max_;
  TopLevel top_;
};

}  // namespace

std::optional<TopLevel> scan(std::string_view text, int maxDepth) {
  return Scanner(text, maxDepth).run();
}

}  // namespace vantle::JsonScan
