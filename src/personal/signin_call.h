// The validated form of one "signins.*" request, and the keychain attribute maps built from it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "platform/keychain.h"

namespace vantle {

using platform::Bytes;

// The organisation member whose sign-ins a call touches: two lower-case UUID texts.
struct SigninMembership {
  std::string org, member;
  friend bool operator==(const SigninMembership&, const SigninMembership&) = default;
};

// The site of a sign-in: "https" (or "http" for a loopback host), a host and a port.
struct SigninPlace {
  std::string scheme, host;
  int64_t port = 0;
  friend bool operator==(const SigninPlace&, const SigninPlace&) = default;
};

class SigninCall {
 public:
  struct Save {
    SigninMembership membership;
    SigninPlace place;
    std::string account;
    Bytes password;
    std::string site;
  };
  struct Read {
    SigninMembership membership;
    SigninPlace place;
  };
  struct Delete {
    SigninMembership membership;
    SigninPlace place;
    std::optional<std::string> account;  // none: every account of the place
  };
  struct DeleteAll {
    SigninMembership membership;
  };
  struct Places {
    SigninMembership membership;
    int64_t from = 0;
  };
  using Value = std::variant<Save, Read, Delete, DeleteAll, Places>;

  // The five sign-in operations.
  static constexpr std::array<std::string_view, 5> ops = {"signins.save", "signins.read", "signins.delete",
                                                          "signins.deleteAll", "signins.places"};

  // Whether `op` is one of `ops`.
  static bool serves(std::string_view op);

  // Validates `args` for `op`; throws HelperFailure::badInput() on the first fault (an op outside
  // the five included). Touches nothing outside its arguments; safe for concurrent use.
  SigninCall(std::string_view op, const Json& args);

  const Value& value() const { return value_; }

 private:
  Value value_;
};

// The attribute maps and their vocabulary belong to the keychain's platform interface.
using platform::KeychainQuery;
namespace keychain = platform::keychain;

// Builds the maps of the keychain calls, each on top of the previous one. Pure.
namespace SigninQuery {
inline constexpr std::string_view labelPrefix = "Vantle: ";
// "vantle:<org>:<member>", the security domain that holds one member's sign-ins.
std::string domain(const SigninMembership& membership);
KeychainQuery membership(const SigninMembership& membership);
KeychainQuery place(const SigninPlace& place, const SigninMembership& membership);
KeychainQuery item(const SigninPlace& place, const SigninMembership& membership, const std::string& account);
KeychainQuery add(const SigninPlace& place, const SigninMembership& membership, const std::string& account,
                  const Bytes& password, const std::string& site);
KeychainQuery changes(const Bytes& password, const std::string& site);
}  // namespace SigninQuery

// Standard base64 ("=" padding, nothing else allowed, length a multiple of 4); nothing on a fault.
std::optional<Bytes> decodeBase64(std::string_view text);

}  // namespace vantle
