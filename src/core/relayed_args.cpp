#include "core/relayed_args.h"

#include <cstring>
#include <string>

#include "base/dumped_form.h"

namespace vantle::RelayedArgs {
namespace {

// Finds member values by skipping over JSON text without building anything. It trusts the text
// to be JSON; what it finds is confirmed by the parse of the rest of the line.
class Skim {
 public:
  explicit Skim(std::string_view text) : text_(text) {}

  // The text of the value of the last member named `key` (the one the parser keeps) of the object
  // that `text` starts with. False when there is none, when a key of that object has an escape
  // (it might spell `key`), or when the object cannot be skimmed.
  bool member(std::string_view key, std::string_view& value) {
    space();
    if (!take('{')) return false;
    space();
    if (take('}')) return false;
    bool found = false;
    for (;;) {
      std::string_view name;
      if (!plainKey(name)) return false;
      space();
      if (!take(':')) return false;
      space();
      const std::size_t start = at_;
      if (!skipValue()) return false;
      if (name == key) {
        value = text_.substr(start, at_ - start);
        found = true;
      }
      space();
      if (take('}')) return found;
      if (!take(',')) return false;
      space();
    }
  }

 private:
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  void space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }

  bool plainKey(std::string_view& name) {
    if (!take('"')) return false;
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      if (text_[at_] == '\\') return false;
      ++at_;
    }
    name = text_.substr(start, at_ - start);
    return take('"');
  }

  // Passes a string by its closing quote: the first quote after the opening one that does not
  // end an odd run of backslashes (a run cannot reach back past the previous quote).
  bool skipString() {
    const char* from = text_.data() + at_ + 1;
    const char* end = text_.data() + text_.size();
    while (from < end) {
      const auto* quote =
          static_cast<const char*>(std::memchr(from, '"', static_cast<std::size_t>(end - from)));
      if (!quote) return false;
      std::size_t slashes = 0;
      while (quote - slashes > from && quote[-1 - static_cast<std::ptrdiff_t>(slashes)] == '\\') ++slashes;
      from = quote + 1;
      if (slashes % 2 == 0) {
        at_ = static_cast<std::size_t>(from - text_.data());
        return true;
      }
    }
    return false;
  }

  bool skipValue() {
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '"') return skipString();
    if (c != '{' && c != '[') {
      const std::size_t start = at_;
      while (at_ < text_.size() && std::string_view(",}] \t\r\n").find(text_[at_]) == std::string_view::npos)
        ++at_;
      return at_ > start;
    }
    int depth = 0;
    while (at_ < text_.size()) {
      const char d = text_[at_];
      if (d == '"') {
        if (!skipString()) return false;
        continue;
      }
      ++at_;
      if (d == '{' || d == '[') ++depth;
      if ((d == '}' || d == ']') && --depth == 0) return true;
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// The member `key` of `object` when `object` is an object that has it.
const Json* memberOf(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::optional<Json> parseSendLine(std::string_view line) {
  std::string_view args, frame, relayed;
  if (!Skim(line).member("args", args) || !Skim(args).member("frame", frame) ||
      !Skim(frame).member("args", relayed)) {
    return std::nullopt;
  }
  // The relayed object sits three objects deep: the line, its "args" and the frame.
  if (!isDumpedObject(relayed, kMaxJsonDepth - 3)) return std::nullopt;

  const std::size_t at = static_cast<std::size_t>(relayed.data() - line.data());
  std::string rest;
  rest.reserve(line.size() - relayed.size() + 1);
  rest.append(line.substr(0, at)).append("0").append(line.substr(at + relayed.size()));
  auto parsed = parseJson(rest);
  if (!parsed) return std::nullopt;
  const Json* op = memberOf(*parsed, "op");
  if (!op || *op != "bridge.send") return std::nullopt;
  const Json* sent = memberOf(*parsed, "args");
  sent = sent ? memberOf(*sent, "frame") : nullptr;
  sent = sent ? memberOf(*sent, "args") : nullptr;
  if (!sent || *sent != 0) return std::nullopt;  // the skim found another member than the parser
  (*parsed)["args"]["frame"]["args"] = rawJson(relayed);
  return parsed;
}

}  // namespace vantle::RelayedArgs
