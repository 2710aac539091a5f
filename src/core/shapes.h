// The notation the operation tables write argument shapes in: lengths in UTF-16 units, bounds
// included.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/json.h"
#include "core/field.h"

namespace vantle::shapes {

using Members = Field::Members;

inline Field text(int64_t min, int64_t max) {
  return Field::string(max, min);
}
inline Field integer(double min, double max) {
  return Field::number(min, max, true);
}
inline Field number(double min, double max) {
  return Field::number(min, max, false);
}
inline Field arrayOf(Field element, int64_t min, int64_t max) {
  return Field::array(std::move(element), max, min);
}
inline Field map(Members members, std::set<std::string> required) {
  return Field::object(std::move(members), std::move(required));
}

// Reading arguments that passed their shape: a string member the shape allows, when present.
inline std::optional<std::string> optionalText(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end()) return std::nullopt;
  return it->get<std::string>();
}
// The arguments of an operation that takes none.
inline Field none() {
  return map({}, {});
}

// `base` with the members of `more` added (or replaced).
inline Members with(Members base, const Members& more) {
  for (const auto& [key, field] : more) base.insert_or_assign(key, field);
  return base;
}

}  // namespace vantle::shapes
