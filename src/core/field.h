// Argument shapes: a small recursive description of what one JSON value must look like, and the
// check that holds a value against it. Shapes are immutable and cheap to copy (shared payloads).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"

namespace vantle {

class Field {
 public:
  using Members = std::map<std::string, Field>;

  // A string of `min` to `max` UTF-16 code units without U+0000.
  static Field string(int64_t max, int64_t min);
  // A finite number in [min, max]; whole when `integer`. Never a boolean.
  static Field number(double min, double max, bool integer);
  // A string equal to one of `words` (case-sensitive).
  static Field oneOf(std::vector<std::string> words);
  // An array of `min` to `max` elements, each of shape `element`.
  static Field array(Field element, int64_t max, int64_t min);
  // A map whose keys are all declared in `members`, holding every key of `required`.
  // A present value may be null only when its shape is nullable.
  static Field object(Members members, std::set<std::string> required);
  // Null, or what `inner` accepts.
  static Field nullable(Field inner);
  // A map of any content whose compact serialisation is at most `maxBytes` bytes.
  static Field json(int64_t maxBytes);
  static Field boolean();
  // A string of 1 to 64 units that reads as an internet date-time, with or without fraction.
  static Field date();
  // A string of 1 to 4,096 units that begins with "/".
  static Field path();

  // Returns when `value` has this shape, else throws HelperFailure::badInput(). Pure; any thread.
  // Recursion follows the shape, never the value, so its depth is bounded by the shape.
  void check(const Json& value) const;

  bool isNullable() const;

 private:
  struct String {
    int64_t max, min;
  };
  struct Number {
    double min, max;
    bool integer;
  };
  struct OneOf {
    std::vector<std::string> words;
  };
  struct Array {
    std::shared_ptr<const Field> element;
    int64_t max, min;
  };
  struct Object {
    std::shared_ptr<const Members> members;
    std::set<std::string> required;
  };
  struct Nullable {
    std::shared_ptr<const Field> inner;
  };
  struct JsonMap {
    int64_t maxBytes;
  };
  struct Boolean {};
  struct Date {};
  struct Path {};
  using Shape = std::variant<String, Number, OneOf, Array, Object, Nullable, JsonMap, Boolean, Date, Path>;

  explicit Field(Shape shape) : shape_(std::move(shape)) {}

  Shape shape_;
};

}  // namespace vantle
