#include "platform/tap_events.h"

#include <algorithm>
#include <map>
#include <string>

#include "base/utf8.h"

namespace vantle::platform {
namespace {

const std::map<std::string, uint32_t>& typeNumbers() {
  static const std::map<std::string, uint32_t> numbers = {
      {"leftMouseDown", 1},
      {"rightMouseDown", 3},
      {"keyDown", 10},
      {"otherMouseDown", 25},
      {"tapDisabledByTimeout", kTapDisabledByTimeoutType},
      {"tapDisabledByUserInput", kTapDisabledByUserInputType},
  };
  return numbers;
}

// One value of the file as the parser hands it over, its number kinds those a parsed value
// would have: a scalar, or `other` for null and for an array or object (whose insides are no
// field's value).
struct Value {
  enum class Kind { other, boolean, integer, unsignedInteger, real, string } kind = Kind::other;
  bool flag = false;
  int64_t integer = 0;           // an integer written with a minus sign
  uint64_t unsignedInteger = 0;  // an integer written without one, within 64 bits
  double real = 0;               // a number written with a fraction or an exponent, or beyond 64 bits
  const std::string* string = nullptr;
};

double real(const Value& v) {
  switch (v.kind) {
    case Value::Kind::integer: return static_cast<double>(v.integer);
    case Value::Kind::unsignedInteger: return static_cast<double>(v.unsignedInteger);
    case Value::Kind::real: return v.real;
    default: return 0;
  }
}

// A whole number; 0 when not whole or negative.
uint64_t whole(const Value& v) {
  if (v.kind == Value::Kind::unsignedInteger) return v.unsignedInteger;
  if (v.kind == Value::Kind::integer && v.integer > 0) return static_cast<uint64_t>(v.integer);
  return 0;
}

uint32_t typeNumber(const Value& v) {
  if (v.kind != Value::Kind::string) return 0;
  auto number = typeNumbers().find(*v.string);
  return number != typeNumbers().end() ? number->second : 0;
}

enum class RootKey { other, events, refuse };
enum class Field { other, seq, type, x, y, keyCode, flags, text };

RootKey rootKeyOf(const std::string& key) {
  if (key == "events") return RootKey::events;
  if (key == "refuse") return RootKey::refuse;
  return RootKey::other;
}

Field fieldOf(const std::string& key) {
  static const std::map<std::string, Field, std::less<>> fields = {
      {"seq", Field::seq},         {"type", Field::type},   {"x", Field::x},       {"y", Field::y},
      {"keyCode", Field::keyCode}, {"flags", Field::flags}, {"text", Field::text},
  };
  auto field = fields.find(key);
  return field != fields.end() ? field->second : Field::other;
}

void set(TapEntry& entry, Field field, const Value& v) {
  switch (field) {
    case Field::seq: entry.seq = static_cast<int64_t>(std::min<uint64_t>(whole(v), INT64_MAX)); break;
    case Field::type: entry.type = typeNumber(v); break;
    case Field::x: entry.x = real(v); break;
    case Field::y: entry.y = real(v); break;
    case Field::keyCode: entry.keyCode = static_cast<uint16_t>(std::min<uint64_t>(whole(v), UINT16_MAX)); break;
    case Field::flags: entry.flags = whole(v); break;
    case Field::text: entry.textLength = v.kind == Value::Kind::string ? utf16Length(*v.string) : 0; break;
    case Field::other: break;
  }
}

// Reads the file's text straight into the list as the parser walks it (the SAX interface), so no
// parsed copy of it is built. The reading is the lenient one of every state file: the root is an
// object (anything else stops the parse and counts as no file), a key given twice keeps its last
// value, "events" gives entries only when it is a list, each element of it that is no object is
// skipped, and a field whose value is of another type, or an array or object, keeps its default.
// Levels: 1 the root's members, 2 the elements of "events", 3 an entry's fields.
class TapReader {
 public:
  TapEvents events;

  bool null() { return value({}); }
  bool boolean(bool b) { return value({.kind = Value::Kind::boolean, .flag = b}); }
  bool number_integer(Json::number_integer_t n) { return value({.kind = Value::Kind::integer, .integer = n}); }
  bool number_unsigned(Json::number_unsigned_t n) {
    return value({.kind = Value::Kind::unsignedInteger, .unsignedInteger = n});
  }
  bool number_float(Json::number_float_t n, const std::string&) {
    return value({.kind = Value::Kind::real, .real = n});
  }
  bool string(std::string& s) { return value({.kind = Value::Kind::string, .string = &s}); }
  bool binary(Json::binary_t&) { return value({}); }  // never in JSON text
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(std::string& key) {
    if (depth_ == 1) rootKey_ = rootKeyOf(key);
    if (depth_ == 3 && inEntry_) field_ = fieldOf(key);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

 private:
  // A value at the current level, given to the key last read.
  bool value(const Value& v) {
    if (depth_ == 0) return false;  // a root that is no object
    if (depth_ == 1 && rootKey_ == RootKey::refuse) events.refuse = v.kind == Value::Kind::boolean && v.flag;
    if (depth_ == 1 && rootKey_ == RootKey::events) events.entries.clear();  // not a list: no entries
    if (depth_ == 3 && inEntry_) set(events.entries.back(), field_, v);
    return true;
  }

  bool open(bool object) {
    if (depth_ == 0 && !object) return false;
    if (depth_ == 2 && inEvents_ && object) {
      events.entries.emplace_back();
      inEntry_ = true;
    } else if (depth_ > 0) {
      value({});  // a nested value: the key it is given to takes its default
      if (depth_ == 1) inEvents_ = rootKey_ == RootKey::events && !object;
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 1) inEvents_ = false;
    if (depth_ == 2) inEntry_ = false;
    return true;
  }

  int depth_ = 0;
  RootKey rootKey_ = RootKey::other;
  Field field_ = Field::other;
  bool inEvents_ = false;  // level 2 holds the elements of "events"
  bool inEntry_ = false;   // level 3 holds the fields of the newest entry
};

}  // namespace

void TapEventsFacet::onChange(const DesktopState& state) {
  const Json& file = state.file("tap.json");  // kept as text (isTextStateFile)
  auto next = std::make_shared<TapEvents>();
  TapReader reader;
  // Text that is no JSON object reads as no file: nothing of a parse that stopped halfway is kept.
  if (isRawJson(file) && parseJsonSax(rawJsonBytes(file), reader)) {
    *next = std::move(reader.events);
    for (const TapEntry& entry : next->entries) next->highestSeq = std::max(next->highestSeq, entry.seq);
  }
  events_.publish(std::move(next));
}

std::shared_ptr<const TapEvents> tapEvents(Desktop& desktop) {
  desktop.state();  // brings the facet up to date with the files
  return desktop.facet<TapEventsFacet>().current();
}

}  // namespace vantle::platform
