// Arbitrary JSON against every kind of argument shape and the typed readers: a check either
// accepts or refuses with bad_input, never anything else, and what it accepts reads back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "core/arguments.h"
#include "core/dates.h"
#include "core/field.h"
#include "core/helper_failure.h"

using namespace vantle;

namespace {

// The list is built on the first call and reused for later inputs, so a run pays for the shapes
// once. The same member map is checked bare, inside an array and inside a nullable.
const std::vector<Field>& shapes() {
  static const std::vector<Field> all = [] {
    Field text = Field::string(20, 0);
    Field::Members members = {{"s", Field::string(10, 1)},
                              {"n", Field::number(-5, 5, false)},
                              {"i", Field::number(0, 9007199254740991.0, true)},
                              {"b", Field::boolean()},
                              {"d", Field::date()},
                              {"p", Field::path()},
                              {"w", Field::oneOf({"a", "b"})},
                              {"j", Field::json(64)},
                              {"z", Field::nullable(Field::array(text, 3, 0))}};
    return std::vector<Field>{text,
                              Field::number(0, 100, true),
                              Field::array(Field::object(members, {"s"}), 4, 1),
                              Field::object(members, {}),
                              Field::nullable(Field::object(members, {"s", "d"})),
                              Field::json(1000),
                              Field::date(),
                              Field::path(),
                              Field::boolean()};
  }();
  return all;
}

// Turns the outcome of check() into a bool: a normal return is true, a refusal equal to badInput()
// is false. A HelperFailure with any other content traps, and an exception of another type is not
// caught here, so it ends the run as well.
bool accepts(const Field& field, const Json& value) {
  try {
    field.check(value);
    return true;
  } catch (const HelperFailure& f) {
    if (!(f == HelperFailure::badInput())) __builtin_trap();
    return false;
  }
}

// Each reader either reads or refuses with bad_input.
template <class F>
void read(F reader) {
  // What the reader returns is dropped, since the test is about how it fails.
  try {
    reader();
  } catch (const HelperFailure& f) {
    if (!(f == HelperFailure::badInput())) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  // The answers are ignored: either one is fine, and the trap inside accepts() does the checking.
  for (const auto& shape : shapes()) accepts(shape, *value);

  // An accepted date reads back through the reader and writes out again.
  if (accepts(Field::date(), *value)) {
    // get() throws on a value that is not a string and nothing here catches it, so a date check
    // that let a number through would also stop the run.
    auto t = parseDateArgument(value->get<std::string>());
    if (!t) __builtin_trap();
    (void)timestamp(*t);
  }
  if (value->is_object()) {
    Dictionary d(*value);
    // The keys come from the input itself, so the readers meet keys that are present, with values
    // of whatever type the input gave: a string is also asked for as an integer, a number, a
    // boolean and a date.
    for (const auto& item : value->items()) {
      const std::string key = item.key();
      read([&] { d.string(key, std::nullopt, 5); });
      read([&] { d.integer(key, std::nullopt, INT64_MIN, INT64_MAX); });
      read([&] { d.number(key, std::nullopt); });
      read([&] { d.boolean(key); });
      read([&] { d.date(key); });
    }
  }
  return 0;
}
