// Internet date-times (RFC 3339): the strict parser behind the date reader and the date field,
// and the writer of every date the helper returns.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// An instant in microseconds since 1970: 64 bits of them span some 292,000 years, so every date
// from year 1 to 9999 (with any offset) is held exactly to the microsecond.
using TimePoint = std::chrono::sys_time<std::chrono::microseconds>;

// Parses "YYYY-MM-DDTHH:MM:SS" plus an optional fraction of 1 to 9 digits (digits past the
// microsecond are cut off) and a zone of "Z" or
// "+HH:MM"/"-HH:MM". The whole text must match: no surrounding space, no lower-case "t" or "z",
// every field within its calendar range (seconds 0 to 59). Returns nothing for any other text.
// `fraction` says whether the fraction must be present (true) or absent (false). Pure.
std::optional<TimePoint> parseInternetDate(std::string_view text, bool fraction);

// First with fractional seconds, then without: the two forms every date argument may take.
std::optional<TimePoint> parseDateArgument(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS.mmmZ": the instant in UTC, cut down to whole milliseconds. Pure.
std::string timestamp(TimePoint t);

}  // namespace vantle
