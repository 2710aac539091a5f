#include "core/arguments.h"

#include <cmath>

#include "core/helper_failure.h"
#include "core/text.h"

namespace vantle {

std::optional<double> finiteNumber(const Json& value) {
  if (!value.is_number()) return std::nullopt;  // booleans are not numbers in nlohmann
  double v = value.get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

bool isIntegral(double v) { return std::round(v) == v; }

const Json* Dictionary::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string Dictionary::string(std::string_view key, std::optional<std::string> fallback, int64_t max) const {
  const Json* value = find(key);
  if (!value) {
    if (fallback) return *std::move(fallback);
    throw HelperFailure::badInput();
  }
  if (!value->is_string()) throw HelperFailure::badInput();
  const auto& text = value->get_ref<const std::string&>();
  if (max < 0 || characterCount(text) > static_cast<uint64_t>(max)) throw HelperFailure::badInput();
  return text;
}

double Dictionary::number(std::string_view key, std::optional<double> fallback) const {
  const Json* value = find(key);
  if (!value) {
    if (fallback) return *fallback;
    throw HelperFailure::badInput();
  }
  auto v = finiteNumber(*value);
  if (!v) throw HelperFailure::badInput();
  return *v;
}

int64_t Dictionary::integer(std::string_view key, std::optional<int64_t> fallback, int64_t low,
                            int64_t high) const {
  std::optional<double> asDouble;
  if (fallback) asDouble = static_cast<double>(*fallback);
  double v = number(key, asDouble);
  if (v < static_cast<double>(low) || v > static_cast<double>(high) || !isIntegral(v) ||
      v >= 0x1p63) {  // INT64_MAX reads as 2^63, which itself does not fit
    throw HelperFailure::badInput();
  }
  // A fallback is returned exactly; a read value converts without loss inside the range.
  if (!find(key) && fallback) return *fallback;
  return static_cast<int64_t>(v);
}

bool Dictionary::boolean(std::string_view key) const {
  const Json* value = find(key);
  if (!value || !value->is_boolean()) throw HelperFailure::badInput();
  return value->get<bool>();
}

TimePoint Dictionary::date(std::string_view key) const {
  auto t = parseDateArgument(string(key, std::nullopt, 10'000));
  if (!t) throw HelperFailure::badInput();
  return *t;
}

}  // namespace vantle
