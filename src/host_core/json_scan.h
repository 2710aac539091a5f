// A single-pass check of a frame body: is it one valid JSON text (RFC 8259, UTF-8 validated,
// nesting within kMaxJsonDepth), and what are its top-level "t" and "id"? Builds nothing, so a
// multi-megabyte body is checked at memory speed. The check can run as the body arrives, so
// only its last bytes are left to check once it is whole. Pure; safe for concurrent use.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle::JsonScan {

struct TopLevel {
  bool isObject = false;
  std::optional<std::string> t;   // the last top-level "t" when it is a string, decoded
  std::optional<std::string> id;  // the last top-level "id" when it is a number, as written
};

// The check of one text whose bytes may come in pieces. advance() checks as far as the bytes so
// far allow, stopping before a token they do not finish (a string goes on from its last whole
// character); finish() checks the rest. The result is the same however the text was split.
// One text at a time; reset() starts another. Not safe for concurrent use.
class Stream {
 public:
  explicit Stream(int maxDepth) : max_(maxDepth) {}

  // Checks on through `prefix`. REQUIRES: `prefix` is a prefix of the text, and holds every byte
  // that earlier calls since the last reset() were given.
  void advance(std::string_view prefix) { run(prefix, false); }
  // The result for the whole `text` (what scan() gives), checking only the bytes advance() left.
  std::optional<TopLevel> finish(std::string_view text);
  void reset();

 private:
  enum class Phase { begin, value, open, key, colon, after, end, string };
  enum class Step { ok, fail, more };
  // What a string being read is: a member's name or a value, at the top level or not.
  enum class Role { key, topKey, value, topValue };
  enum class Kind { other, string, number };

  void run(std::string_view text, bool last);
  Step step();
  Step begin();
  Step valueStart();
  Step open();
  Step keyStart();
  Step colon();
  Step after();
  Step close();
  Step end();
  Step string();
  Step closeString();
  Step literal(std::string_view word);
  Step number();
  Step escape();
  Step utf8Sequence();
  Step hex4(unsigned& out);
  Step more() const { return last_ ? Step::fail : Step::more; }
  Step valueDone(Kind kind, std::string_view raw);
  void member(Kind kind, std::string_view raw);
  void startString(Role role);
  bool atTop() const { return stack_.size() == 1 && stack_.back() == '{'; }
  bool skipSpace();  // false when the bytes ran out
  void skipPlain();

  int max_;
  // Where the check stands, kept from one call to the next.
  std::size_t at_ = 0;  // bytes of the text checked
  Phase phase_ = Phase::begin;
  bool failed_ = false;
  std::vector<char> stack_;  // '{' or '[' per open container
  std::string key_;          // the top-level member's name being read or last read
  Role role_ = Role::value;  // of the string being read
  bool collect_ = false;     // the string being read is decoded into text_
  std::string text_;
  TopLevel top_;
  // The bytes of the current call.
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  bool last_ = false;  // no bytes follow end_
};

// None when `text` is not exactly one valid JSON value (surrounding white space allowed), holds
// invalid UTF-8 or a lone surrogate escape, has a number out of double range, or nests deeper
// than `maxDepth` arrays and objects.
std::optional<TopLevel> scan(std::string_view text, int maxDepth);

// Whether plain string bytes are stepped over with the CPU's widest registers that the check
// knows (AVX2), when it has them; otherwise with 16-byte ones. On by default; tests turn it off
// to check the other way on the same machine.
void useWideRegisters(bool use);

}  // namespace vantle::JsonScan
