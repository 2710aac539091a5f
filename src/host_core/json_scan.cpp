#include "host_core/json_scan.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/utf8.h"
#include "platform/cpu_features.h"

namespace vantle::JsonScan {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

using SkipPlain = const char* (*)(const char*, const char*);

// Plain string bytes are printable ASCII other than '"' and '\\' (the common case in large
// bodies). As a signed byte, a control byte and every non-ASCII byte are below 0x20. The vector
// type is a GCC and Clang extension, lowered to the target's 16-byte registers.
using Block = signed char __attribute__((vector_size(16)));

Block marks(const char* at) {
  Block b;
  std::memcpy(&b, at, 16);
  return (b < 0x20) | (b == '"') | (b == '\\');
}

bool any(Block marked) {
  std::uint64_t halves[2];
  std::memcpy(halves, &marked, 16);
  return (halves[0] | halves[1]) != 0;
}

// Whether the 16 bytes at `at` hold a byte other than a plain one.
bool hasMark(const char* at) {
  return any(marks(at));
}

// Steps over plain bytes sixty-four and then sixteen at a time; stops before the block holding
// anything else.
const char* skipPlainBlocks(const char* p, const char* end) {
  while (end - p >= 64 && !any(marks(p) | marks(p + 16) | marks(p + 32) | marks(p + 48))) p += 64;
  while (end - p >= 16 && !hasMark(p)) p += 16;
  return p;
}

const char* skipNothing(const char* p, const char*) {
  return p;
}

#if defined(__x86_64__)
// The same sixty-four bytes at a time in the 32-byte registers of CPUs that have them (AVX2):
// about twice as fast. It clears the registers' upper halves before it returns, as the rest of
// the program's vector code is not AVX and would be slowed by them.
__attribute__((target("avx2"))) const char* skipPlainBlocksWide(const char* p, const char* end) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i space = _mm256_set1_epi8(0x20);
  while (end - p >= 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i marks = _mm256_or_si256(
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, quote), _mm256_cmpeq_epi8(a, backslash)),
                        _mm256_cmpgt_epi8(space, a)),
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(b, quote), _mm256_cmpeq_epi8(b, backslash)),
                        _mm256_cmpgt_epi8(space, b)));
    if (!_mm256_testz_si256(marks, marks)) break;
    p += 64;
  }
  _mm256_zeroupper();
  return p;
}
#endif

// The wide step for this CPU, or none. Chosen on first use, so a program that never checks a long
// string pays nothing for it at start.
SkipPlain widestSkip() {
#if defined(__x86_64__)
  if (platform::cpuHasWideVectors()) return &skipPlainBlocksWide;
#endif
  return &skipNothing;
}

std::atomic<SkipPlain> skipWide{nullptr};  // none chosen yet

// Steps over plain string bytes: blocks, then eight-byte words, then single bytes. Most strings
// are short and end in their first blocks; only a run past them takes the wide step.
const char* skipPlainBytes(const char* p, const char* end) {
  const char* const start = p;
  while (end - p >= 16 && p - start < 64 && !hasMark(p)) p += 16;
  if (p - start == 64) {
    SkipPlain wide = skipWide.load(std::memory_order_relaxed);
    if (wide == nullptr) {
      wide = widestSkip();  // threads that race here choose the same
      skipWide.store(wide, std::memory_order_relaxed);
    }
    p = wide(p, end);
    p = skipPlainBlocks(p, end);
  }
  // Each test below is true for a word when any of its bytes is below 0x20, equals the quote,
  // equals the backslash, or has its top bit set; none misses a byte that matters.
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t highs = 0x8080808080808080u;
  while (end - p >= 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, 8);
    const std::uint64_t quote = w ^ (ones * '"');
    const std::uint64_t backslash = w ^ (ones * '\\');
    const std::uint64_t marks =
        ((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | w;
    if ((marks & highs) != 0) break;
    p += 8;
  }
  while (p != end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\' &&
         static_cast<unsigned char>(*p) < 0x80) {
    ++p;
  }
  return p;
}

}  // namespace

void useWideRegisters(bool use) {
  skipWide.store(use ? nullptr : &skipNothing, std::memory_order_relaxed);
}

void Stream::reset() {
  at_ = 0;
  phase_ = Phase::begin;
  failed_ = false;
  stack_.clear();
  key_.clear();
  role_ = Role::value;
  collect_ = false;
  text_.clear();
  top_ = {};
}

std::optional<TopLevel> Stream::finish(std::string_view text) {
  run(text, true);
  if (failed_ || phase_ != Phase::end) return std::nullopt;
  return std::move(top_);
}

// Takes steps while the bytes allow. A step that the bytes do not finish leaves everything as it
// was, and is taken again whole when more bytes come; only a string goes on from where it stopped.
__attribute__((flatten)) void Stream::run(std::string_view text, bool last) {
  if (failed_) return;
  if (at_ > text.size()) {
    failed_ = true;
    return;
  }
  p_ = text.data() + at_;
  end_ = text.data() + text.size();
  last_ = last;
  for (;;) {
    const char* mark = p_;
    const Step result = step();
    if (result == Step::ok) continue;
    if (result == Step::fail) failed_ = true;
    if (result == Step::more && phase_ != Phase::string) p_ = mark;
    break;
  }
  at_ = static_cast<std::size_t>(p_ - text.data());
}

Stream::Step Stream::step() {
  switch (phase_) {
    case Phase::begin:
      return begin();
    case Phase::value:
      return valueStart();
    case Phase::open:
      return open();
    case Phase::key:
      return keyStart();
    case Phase::colon:
      return colon();
    case Phase::after:
      return after();
    case Phase::end:
      return end();
    case Phase::string:
      return string();
  }
  return Step::fail;
}

// A leading byte-order mark is allowed, as the JSON library allows it.
Stream::Step Stream::begin() {
  const auto left = static_cast<std::size_t>(end_ - p_);
  if (left < kByteOrderMark.size() && !last_ && std::string_view(p_, left) == kByteOrderMark.substr(0, left)) {
    return Step::more;
  }
  if (left >= kByteOrderMark.size() && std::string_view(p_, kByteOrderMark.size()) == kByteOrderMark) {
    p_ += kByteOrderMark.size();
  }
  phase_ = Phase::value;
  return Step::ok;
}

// The cursor is copied to a local in loops: a char read may alias the member, which would
// otherwise be stored back at every step.
bool Stream::skipSpace() {
  const char* p = p_;
  while (p != end_ && isSpace(*p)) ++p;
  p_ = p;
  return p != end_;
}

Stream::Step Stream::valueStart() {
  if (!skipSpace()) return more();
  switch (*p_) {
    case '{':
    case '[':
      if (static_cast<int>(stack_.size()) >= max_) return Step::fail;
      if (stack_.empty() && *p_ == '{') top_.isObject = true;
      if (atTop()) member(Kind::other, {});
      stack_.push_back(*p_++);
      phase_ = Phase::open;
      return Step::ok;
    case '"':
      ++p_;
      startString(atTop() ? Role::topValue : Role::value);
      return Step::ok;
    case 't':
      return literal("true");
    case 'f':
      return literal("false");
    case 'n':
      return literal("null");
    default:
      return number();
  }
}

// Just after an opening bracket: the closing one, or the first member or element.
Stream::Step Stream::open() {
  if (!skipSpace()) return more();
  const bool object = stack_.back() == '{';
  if (*p_ == (object ? '}' : ']')) return close();
  if (object) return keyStart();
  phase_ = Phase::value;
  return Step::ok;
}

Stream::Step Stream::keyStart() {
  if (!skipSpace()) return more();
  if (*p_ != '"') return Step::fail;
  ++p_;
  startString(atTop() ? Role::topKey : Role::key);
  return Step::ok;
}

Stream::Step Stream::colon() {
  if (!skipSpace()) return more();
  if (*p_ != ':') return Step::fail;
  ++p_;
  phase_ = Phase::value;
  return Step::ok;
}

// After a value inside a container: a comma (more follows) or the closing bracket.
Stream::Step Stream::after() {
  if (!skipSpace()) return more();
  const bool object = stack_.back() == '{';
  if (*p_ == ',') {
    ++p_;
    phase_ = object ? Phase::key : Phase::value;
    return Step::ok;
  }
  if (*p_ != (object ? '}' : ']')) return Step::fail;
  return close();
}

// The closing bracket at p_ ends the innermost container.
Stream::Step Stream::close() {
  ++p_;
  stack_.pop_back();
  phase_ = stack_.empty() ? Phase::end : Phase::after;
  return Step::ok;
}

// After the value: only white space, up to the end.
Stream::Step Stream::end() {
  skipSpace();
  return p_ == end_ ? Step::more : Step::fail;
}

Stream::Step Stream::valueDone(Kind kind, std::string_view raw) {
  if (atTop()) member(kind, raw);
  phase_ = stack_.empty() ? Phase::end : Phase::after;
  return Step::ok;
}

void Stream::member(Kind kind, std::string_view raw) {
  if (key_ == "t") top_.t = kind == Kind::string ? std::optional(text_) : std::nullopt;
  if (key_ == "id") top_.id = kind == Kind::number ? std::optional(std::string(raw)) : std::nullopt;
}

// Only a top-level member's name, and the top-level "t" string, are decoded.
void Stream::startString(Role role) {
  role_ = role;
  collect_ = role == Role::topKey || (role == Role::topValue && key_ == "t");
  text_.clear();
  phase_ = Phase::string;
}

Stream::Step Stream::literal(std::string_view word) {
  const std::size_t left = std::min(static_cast<std::size_t>(end_ - p_), word.size());
  if (std::memcmp(p_, word.data(), left) != 0) return Step::fail;
  if (left < word.size()) return more();
  p_ += word.size();
  return valueDone(Kind::other, {});
}

// The rest of a string, from where the last call stopped: it stops before a character or escape
// the bytes do not finish.
Stream::Step Stream::string() {
  for (;;) {
    const char* run = p_;
    p_ = skipPlainBytes(p_, end_);
    if (collect_) text_.append(run, p_);
    if (p_ == end_) return more();
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return closeString();
    }
    if (c < 0x20) return Step::fail;
    const char* unit = p_;
    Step read = Step::ok;
    if (c == '\\') {
      ++p_;
      read = escape();
    } else {
      read = utf8Sequence();
    }
    if (read == Step::more) p_ = unit;
    if (read != Step::ok) return read;
  }
}

Stream::Step Stream::closeString() {
  switch (role_) {
    case Role::topKey:
      key_.swap(text_);
      phase_ = Phase::colon;
      return Step::ok;
    case Role::key:
      phase_ = Phase::colon;
      return Step::ok;
    case Role::value:
    case Role::topValue:
      break;
  }
  return valueDone(Kind::string, {});
}

Stream::Step Stream::hex4(unsigned& out) {
  if (end_ - p_ < 4) return more();
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = hex(*p_++);
    if (h < 0) return Step::fail;
    out = out * 16 + static_cast<unsigned>(h);
  }
  return Step::ok;
}

// One escape after its backslash; a surrogate pair is one escape.
Stream::Step Stream::escape() {
  if (p_ == end_) return more();
  char plain = 0;
  switch (*p_++) {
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
      if (const Step read = hex4(cp); read != Step::ok) return read;
      if (cp >= 0xDC00 && cp <= 0xDFFF) return Step::fail;
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (end_ - p_ < 2) return more();
        if (p_[0] != '\\' || p_[1] != 'u') return Step::fail;
        p_ += 2;
        unsigned low = 0;
        if (const Step read = hex4(low); read != Step::ok) return read;
        if (low < 0xDC00 || low > 0xDFFF) return Step::fail;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      if (collect_) appendUtf8(text_, cp);
      return Step::ok;
    }
    default:
      return Step::fail;
  }
  if (collect_) text_ += plain;
  return Step::ok;
}

// One multi-byte UTF-8 sequence (RFC 3629: no overlong forms, no surrogates, at most U+10FFFF).
Stream::Step Stream::utf8Sequence() {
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
    return Step::fail;
  }
  if (left < length) return more();
  if (s[1] < lo || s[1] > hi) return Step::fail;
  for (std::size_t i = 2; i < length; ++i) {
    if (s[i] < 0x80 || s[i] > 0xBF) return Step::fail;
  }
  if (collect_) text_.append(p_, length);
  p_ += length;
  return Step::ok;
}

// A number whole: one that reaches the end of the bytes so far may go on in the next ones.
Stream::Step Stream::number() {
  const char* start = p_;
  const auto digits = [this] {
    const char* p = p_;
    while (p != end_ && isDigit(*p)) ++p;
    const bool any = p != p_;
    p_ = p;
    return any;
  };
  if (*p_ == '-') ++p_;
  if (p_ == end_) return more();
  if (*p_ == '0') {
    ++p_;
  } else if (*p_ < '1' || *p_ > '9' || !digits()) {
    return Step::fail;
  }
  bool integer = true;
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    integer = false;
    if (!digits()) return p_ == end_ ? more() : Step::fail;
  }
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    integer = false;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (!digits()) return p_ == end_ ? more() : Step::fail;
  }
  if (p_ == end_ && !last_) return Step::more;
  // Integers that fit 64 bits are exact; anything else must fit a double.
  const auto length = static_cast<std::size_t>(p_ - start);
  if (!integer || length > 18) {
    const std::string text(start, length);
    if (!std::isfinite(std::strtod(text.c_str(), nullptr))) return Step::fail;
  }
  return valueDone(Kind::number, std::string_view(start, length));
}

std::optional<TopLevel> scan(std::string_view text, int maxDepth) {
  return Stream(maxDepth).finish(text);
}

}  // namespace vantle::JsonScan
