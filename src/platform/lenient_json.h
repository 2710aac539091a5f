// Readers of the simulated desktop's state files, which are read leniently: a key that is
// missing, or holds a value of another type or out of range, gives the key's default, never an
// error and never a value cast into another meaning. Each reader takes the object holding the
// key (anything not an object holds no keys). Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"

namespace vantle::platform::lenient {

std::string text(const Json& o, const char* key, std::string fallback = "");
bool flag(const Json& o, const char* key, bool fallback);
std::optional<double> number(const Json& o, const char* key);

// A whole number within [low, high]: an integer, or a number written with a fraction part of
// zero ("5.0"); none for a fraction, a value out of range or another type.
std::optional<int64_t> wholeNumber(const Json& v, int64_t low, int64_t high);
std::optional<int64_t> integer(const Json& o, const char* key, int64_t low, int64_t high);
int32_t int32(const Json& o, const char* key, int32_t fallback);

// A delay in milliseconds: any number, its fraction dropped; 0 when absent, not a number or not
// positive; held at `longest` when longer.
int64_t delayMs(const Json& o, const char* key, int64_t longest);

// A delay in milliseconds that must be written as an integer: 0 for a number written with a
// fraction part (even "5.0"), a negative one, one beyond int64_t and anything else. Not held.
int64_t integerDelayMs(const Json& o, const char* key);

}  // namespace vantle::platform::lenient
