#include "platform/lenient_json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vantle::platform::lenient {

std::string text(const Json& o, const char* key, std::string fallback) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool flag(const Json& o, const char* key, bool fallback) {
  auto it = o.find(key);
  return it != o.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::optional<double> number(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::optional<int64_t> wholeNumber(const Json& v, int64_t low, int64_t high) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      auto u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(high)) return std::nullopt;
      return static_cast<int64_t>(u);
    }
    auto i = v.get<int64_t>();
    if (i < low || i > high) return std::nullopt;
    return i;
  }
  if (!v.is_number_float()) return std::nullopt;
  double d = v.get<double>();
  // The callers' bounds are well inside the range where doubles hold every integer exactly.
  if (!(d >= static_cast<double>(low) && d <= static_cast<double>(high)) || std::trunc(d) != d)
    return std::nullopt;
  return static_cast<int64_t>(d);
}

std::optional<int64_t> integer(const Json& o, const char* key, int64_t low, int64_t high) {
  auto it = o.find(key);
  if (it == o.end()) return std::nullopt;
  return wholeNumber(*it, low, high);
}

int32_t int32(const Json& o, const char* key, int32_t fallback) {
  return static_cast<int32_t>(integer(o, key, INT32_MIN, INT32_MAX).value_or(fallback));
}

int64_t delayMs(const Json& o, const char* key, int64_t longest) {
  auto n = number(o, key);
  if (!n || !(*n > 0)) return 0;
  return *n >= static_cast<double>(longest) ? longest : static_cast<int64_t>(*n);
}

int64_t integerDelayMs(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned()) {
    auto u = it->get<uint64_t>();
    return u > static_cast<uint64_t>(INT64_MAX) ? 0 : static_cast<int64_t>(u);
  }
  return std::max<int64_t>(0, it->get<int64_t>());
}

}  // namespace vantle::platform::lenient
