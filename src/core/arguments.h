// Typed readers over a request's argument map. Each applies the JSON kind, a bound and a default
// in one step and throws HelperFailure::badInput() on any fault. Pure; safe for concurrent use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/dates.h"

namespace vantle {

class Dictionary {
 public:
  // `args` must outlive the reader. A value that is not an object has no keys.
  explicit Dictionary(const Json& args) : args_(args) {}

  // A string of at most `max` user-perceived characters; an absent key gives `fallback`.
  std::string string(std::string_view key, std::optional<std::string> fallback, int64_t max) const;

  // A finite number, never a boolean; an absent key gives `fallback`.
  double number(std::string_view key, std::optional<double> fallback) const;

  // A whole number within [low, high] (the fallback too); 3.0 passes, 3.5 fails.
  int64_t integer(std::string_view key, std::optional<int64_t> fallback, int64_t low, int64_t high) const;

  // A JSON boolean; required, and never a number.
  bool boolean(std::string_view key) const;

  // An internet date-time string with or without fractional seconds; required.
  TimePoint date(std::string_view key) const;

  // The value under `key`, or null when absent.
  const Json* find(std::string_view key) const;

 private:
  const Json& args_;
};

// The number test shared by the reader and the number field: a finite JSON number.
std::optional<double> finiteNumber(const Json& value);

// Whether `v` equals itself rounded to the nearest whole number, halves away from zero.
bool isIntegral(double v);

}  // namespace vantle
