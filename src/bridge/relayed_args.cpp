#include "bridge/relayed_args.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/dumped_form.h"
#include "core/request.h"

namespace vantle::RelayedArgs {
namespace {

// A position in a JSON text, with the two steps every reader of it takes.
class Cursor {
 protected:
  explicit Cursor(std::string_view text) : text_(text) {}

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

  std::string_view text_;
  std::size_t at_ = 0;
};

// Finds member values by skipping over JSON text without building anything. It trusts the text
// to be JSON; what it finds is confirmed by the parse of the rest of the line.
class Skim : Cursor {
 public:
  explicit Skim(std::string_view text) : Cursor(text) {}

  // Passes the value that the text starts with; `length` receives its length.
  bool value(std::size_t& length) {
    if (!skipValue()) return false;
    length = at_;
    return true;
  }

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
};

// Reads the few shapes a "bridge.send" line is made of, strictly: whatever it accepts is JSON.
class Strict : Cursor {
 public:
  explicit Strict(std::string_view text) : Cursor(text) {}

  // Each member of the object at the cursor, in order: `member(key, cursor)` reads the value at
  // the cursor and returns false to refuse it. The keys must be plain and free of escapes.
  template <class Member>
  bool object(Member member) {
    space();
    if (!take('{')) return false;
    space();
    if (take('}')) return true;
    for (;;) {
      std::string_view key;
      if (!plainString(key)) return false;
      space();
      if (!take(':')) return false;
      space();
      if (!member(key, *this)) return false;
      space();
      if (take('}')) return true;
      if (!take(',')) return false;
      space();
    }
  }

  // A string of printable ASCII without quotes or backslashes: its text is its value.
  bool plainString(std::string_view& value) {
    if (!take('"')) return false;
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c < 0x20 || c > 0x7E || c == '\\') return false;
      ++at_;
    }
    value = text_.substr(start, at_ - start);
    return take('"');
  }

  // An object in dump()'s form at most `maxDepth` deep.
  bool dumpedObject(std::string_view& value, int maxDepth) {
    const std::size_t start = at_;
    Skim skim(text_.substr(at_));
    std::size_t length = 0;
    if (!skim.value(length)) return false;
    value = text_.substr(start, length);
    at_ += length;
    return isDumpedObject(value, maxDepth);
  }

  // A number written as plain digits (no sign, no leading zero, no fraction) up to `most`.
  bool plainInteger(std::string_view& value, std::uint64_t most) {
    const std::size_t start = at_;
    std::uint64_t number = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      if (at_ - start >= 16) return false;
      number = number * 10 + static_cast<std::uint64_t>(text_[at_] - '0');
      ++at_;
    }
    value = text_.substr(start, at_ - start);
    if (value.empty() || (value.size() > 1 && value.front() == '0') || number > most) return false;
    return at_ == text_.size() || std::string_view(",} \t\r\n").find(text_[at_]) != std::string_view::npos;
  }

  bool atEnd() {
    space();
    return at_ == text_.size();
  }
};

// The frame's members, each read once.
struct FrameMembers {
  std::string_view args, id, op;
};

// True the first time it is asked about `seen`: a member read twice sends the line to the parse,
// which keeps the last.
bool firstTime(bool& seen) {
  return !std::exchange(seen, true);
}

// The frame of a "bridge.send" request, held to the operation's rules: exactly "t" ("req"),
// "id" (an integer from 0 to 2^53 - 1), "op" (1 to 64 characters) and "args" (an object of at
// most 1,000,000 bytes as written).
bool readFrame(Strict& in, FrameMembers& frame) {
  bool seen[4] = {};
  const bool read = in.object([&](std::string_view key, Strict& value) {
    std::string_view t;
    if (key == "t") return firstTime(seen[0]) && value.plainString(t) && t == "req";
    if (key == "id") return firstTime(seen[1]) && value.plainInteger(frame.id, 9'007'199'254'740'991);
    if (key == "op") {
      return firstTime(seen[2]) && value.plainString(frame.op) && !frame.op.empty() && frame.op.size() <= 64;
    }
    if (key == "args") {
      // The args sit four objects deep: the line, its "args", the frame and themselves.
      return firstTime(seen[3]) && value.dumpedObject(frame.args, kMaxJsonDepth - 3) &&
             frame.args.size() <= 1'000'000;
    }
    return false;
  });
  return read && seen[0] && seen[1] && seen[2] && seen[3];
}

// The frame as dump() writes it: its members in byte order of their keys.
Json frameText(const FrameMembers& frame) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(frame.args.size() + frame.id.size() + frame.op.size() + 32);
  const auto put = [&](std::string_view part) {
    const std::size_t at = bytes.size();
    bytes.resize(at + part.size());
    std::memcpy(bytes.data() + at, part.data(), part.size());
  };
  put(R"({"args":)");
  put(frame.args);
  put(R"(,"id":)");
  put(frame.id);
  put(R"(,"op":")");
  put(frame.op);
  put(R"(","t":"req"})");
  return rawJson(std::move(bytes));
}

// The member `key` of `object` when `object` is an object that has it.
const Json* memberOf(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::optional<PreDecoded> acceptSendLine(std::string_view line) {
  Strict in(line);
  std::string_view id, conn, op;
  FrameMembers frame;
  bool seen[3] = {}, sawConn = false, sawFrame = false;
  const bool read = in.object([&](std::string_view key, Strict& value) {
    if (key == "id") {
      return firstTime(seen[0]) && value.plainString(id) && !id.empty() && id.size() <= Request::kMaxIdBytes;
    }
    if (key == "op") return firstTime(seen[1]) && value.plainString(op) && op == "bridge.send";
    if (key != "args" || !firstTime(seen[2])) return false;
    return value.object([&](std::string_view inner, Strict& member) {
      if (inner == "conn") {
        return firstTime(sawConn) && member.plainString(conn) && conn.size() >= 2 && conn.size() <= 16;
      }
      return inner == "frame" && firstTime(sawFrame) && readFrame(member, frame);
    });
  });
  if (!read || !in.atEnd() || !seen[0] || !seen[1] || !seen[2] || !sawConn || !sawFrame) return std::nullopt;
  PreDecoded send{std::string(id), Json::object()};
  send.args["conn"] = std::string(conn);
  send.args["frame"] = frameText(frame);
  return send;
}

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

std::optional<Json> parseLongSendLine(std::string_view line) {
  if (line.size() < kWorthFrom) return std::nullopt;
  return parseSendLine(line);
}

}  // namespace vantle::RelayedArgs
