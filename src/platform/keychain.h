// The keychain as the sign-in store reaches it: four calls over attribute maps, each answering a
// status code (0 for success), after the keychain item functions they stand for (add, update,
// copy matching, delete). `SystemKeychain` (platform/system_keychain.h) is the live one; its
// implementation is the keychain module's, loaded on the first call.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantle::platform {

using Bytes = std::vector<uint8_t>;
// A moment kept by the keychain (an item's modification date).
using KeychainMoment = std::chrono::system_clock::time_point;
// When the request that makes a keychain call was made (the steady clock).
using KeychainAsked = std::chrono::steady_clock::time_point;

// An attribute map: attribute name to value. Queries, new items and the attributes the keychain
// returns all take this form; the names and fixed values are those of `keychain` below.
using KeychainValue = std::variant<bool, int64_t, std::string, Bytes, KeychainMoment>;
using KeychainQuery = std::map<std::string, KeychainValue>;

namespace keychain {
// Item attributes. Every item of the store is an internet password of one security domain.
inline constexpr std::string_view kClass = "class";
inline constexpr std::string_view kClassInternetPassword = "internet_password";
inline constexpr std::string_view kSecurityDomain = "security_domain";
inline constexpr std::string_view kServer = "server";
inline constexpr std::string_view kProtocol = "protocol";
inline constexpr std::string_view kProtocolHTTPS = "htps";
inline constexpr std::string_view kProtocolHTTP = "http";
inline constexpr std::string_view kPort = "port";  // an integer
inline constexpr std::string_view kPath = "path";
inline constexpr std::string_view kAuthenticationType = "authentication_type";
inline constexpr std::string_view kAuthenticationHTMLForm = "html_form";
inline constexpr std::string_view kAccount = "account";
inline constexpr std::string_view kLabel = "label";
inline constexpr std::string_view kModificationDate = "modification_date";  // a KeychainMoment; read only
// The item's secret: the password bytes.
inline constexpr std::string_view kValueData = "value_data";
// Which keychain: false names the user's login keychain, the only one served here.
inline constexpr std::string_view kUseDataProtectionKeychain = "use_data_protection_keychain";
// Search controls of `copy`.
inline constexpr std::string_view kMatchLimit = "match_limit";
inline constexpr std::string_view kMatchLimitAll = "all";
inline constexpr std::string_view kMatchLimitOne = "one";
// kMatchLimit may also be a positive integer: at most that many matches, as a list.
inline constexpr std::string_view kReturnAttributes = "return_attributes";  // true: attribute maps
inline constexpr std::string_view kReturnData = "return_data";              // true: the secret bytes
}  // namespace keychain

// Status codes of the keychain calls.
namespace keychain_status {
inline constexpr int32_t kSuccess = 0;
inline constexpr int32_t kUserCanceled = -128;
inline constexpr int32_t kParam = -50;
inline constexpr int32_t kInternalComponent = -2070;
inline constexpr int32_t kNotAvailable = -25291;
inline constexpr int32_t kReadOnly = -25292;
inline constexpr int32_t kAuthFailed = -25293;
inline constexpr int32_t kNoSuchKeychain = -25294;
inline constexpr int32_t kDuplicateItem = -25299;
inline constexpr int32_t kItemNotFound = -25300;
inline constexpr int32_t kNoDefaultKeychain = -25307;
inline constexpr int32_t kInteractionNotAllowed = -25308;
inline constexpr int32_t kMissingEntitlement = -34018;
}  // namespace keychain_status

// What `copy` found: attribute maps (kReturnAttributes with kMatchLimitAll or a number), each
// holding the item's kValueData too when kReturnData is also asked for; one attribute map
// (kReturnAttributes with kMatchLimitOne) or one item's secret (kReturnData with kMatchLimitOne).
// Asked for neither, a list answers one empty map per match: a count that reads no item.
using KeychainResult = std::variant<std::vector<KeychainQuery>, KeychainQuery, Bytes>;

struct KeychainCopy {
  int32_t status = keychain_status::kItemNotFound;
  std::optional<KeychainResult> result;  // set only with status 0
};

// Calls may come from any thread, one at a time (REQUIRES: external synchronization). A call
// waits for the keychain, connecting included, at most 10 seconds from the later of `asked` and
// the keychain's last answer, and then gives up with kNotAvailable. So a call queued behind one
// that waits on a silent keychain still ends within 10 seconds of its request, while a long
// listing that the keychain keeps answering is not cut short. A call that needs a thread the
// system refuses (a process limit) throws std::system_error.
class KeychainBackend {
 public:
  virtual ~KeychainBackend() = default;

  // Adds the item that `query` describes: its attributes, kValueData and kLabel. 0 on success;
  // kDuplicateItem when an item with the same attributes (label and secret aside) exists.
  virtual int32_t add(const KeychainQuery& query, KeychainAsked asked) = 0;
  // Gives every item matching `query` the kValueData and kLabel of `changes`. 0 on success;
  // kItemNotFound when nothing matches.
  virtual int32_t update(const KeychainQuery& query, const KeychainQuery& changes, KeychainAsked asked) = 0;
  // Finds the items matching `query` (every attribute it names, search controls aside) and
  // answers what its controls ask for, in the keychain's own order. kItemNotFound when nothing
  // matches.
  virtual KeychainCopy copy(const KeychainQuery& query, KeychainAsked asked) = 0;
  // Deletes every item matching `query`. 0 when at least one was deleted; kItemNotFound when
  // nothing matches.
  virtual int32_t remove(const KeychainQuery& query, KeychainAsked asked) = 0;
};

// The keychain module (lib/vantle/keychain.so) exports `vantle_keychain_backend`, which makes a
// live keychain owned by the caller. The module stays loaded for the program's life.
inline constexpr const char* kKeychainModule = "keychain";
inline constexpr const char* kKeychainBackendFactory = "vantle_keychain_backend";
using KeychainBackendFactory = KeychainBackend* (*)();

}  // namespace vantle::platform
