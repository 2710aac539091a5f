// What one sign-in call answers, and the answer map the app reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.h"
#include "core/dates.h"
#include "personal/signin_call.h"

namespace vantle {

// One saved sign-in with its password ("signins.read").
struct SigninEntry {
  std::string account;
  Bytes password;
  std::string site;
  std::optional<TimePoint> savedAt;
};

// One saved sign-in without its password ("signins.places").
struct SigninItemPlace {
  SigninPlace place;
  std::string account;
  std::string site;
  std::optional<TimePoint> savedAt;
};

struct SigninAnswer {
  struct Entries {
    std::vector<SigninEntry> entries;
  };
  struct Deleted {
    int64_t count = 0;
  };
  struct Places {
    std::vector<SigninItemPlace> places;
    int64_t total = 0;
    std::optional<int64_t> next;  // none: this is the last page
  };
  struct Saved {};
  std::variant<Entries, Deleted, Places, Saved> value;

  // {"entries": [...]}, {"deleted": n}, {"places": [...], "total": n, "next": n or null} or
  // {"saved": true}; accounts and passwords as base64, moments as timestamps or null. Pure.
  Json object() const;
};

// Standard base64 with "=" padding and no line breaks, the form requests use. Pure.
std::string encodeBase64(const Bytes& bytes);

}  // namespace vantle
