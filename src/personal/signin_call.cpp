/*
 * Checks the arguments of a sign-in call and builds the keychain queries for it. The SigninCall
 * constructor runs build(), which reads the membership first and then the fields its operation
 * needs; a value that breaks a rule ends in a throw, so a constructed call holds checked values.
 * The SigninQuery functions build on each other, from membership to place to item to add, so that
 * saving, reading and deleting describe an item by the same attributes.
 */
#include "personal/signin_call.h"

#include <array>

#include "core/arguments.h"
#include "core/helper_failure.h"
#include "core/utf8.h"

namespace vantle {
namespace {

// Compared with the host as exact text, so "localhost." with a final dot does not count as
// loopback.
constexpr std::array<std::string_view, 3> kLoopback = {"localhost", "127.0.0.1", "[::1]"};

[[noreturn]] void refuse() {
  throw HelperFailure::badInput();
}

bool isLowerHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// "^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$", whole text.
bool isLowerUuid(std::string_view text) {
  // The length check comes first, so the loop needs to test only the character at each position: 8
  // + 4 + 4 + 4 + 12 digits and 4 hyphens are 36.
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? text[i] != '-' : !isLowerHex(text[i])) return false;
  }
  return true;
}

bool isLabelChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// "^(?:[a-z0-9_-]+(?:\.[a-z0-9_-]+)*\.?|\[[0-9a-f:.]+\])$", whole text.
bool isHost(std::string_view text) {
  // In brackets only the characters are checked, not whether they form an address. The minimum of
  // 3 means at least one character between the brackets.
  if (text.size() >= 3 && text.front() == '[' && text.back() == ']') {
    for (char c : text.substr(1, text.size() - 2)) {
      if (!isLowerHex(c) && c != ':' && c != '.') return false;
    }
    return true;
  }
  // One final dot is dropped: "a.b." passes as "a.b", while "a.b.." still ends in a dot and fails
  // on its empty last label.
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty()) return false;
  std::size_t labelLength = 0;
  for (char c : text) {
    if (c == '.') {
      // A dot with no label before it, as in ".a" or "a..b".
      if (labelLength == 0) return false;
      labelLength = 0;
    } else if (isLabelChar(c)) {
      ++labelLength;
    } else {
      return false;
    }
  }
  return labelLength > 0;
}

bool isUtf8WithoutNul(const Bytes& bytes) {
  const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // nextCodePoint moves `i` forward, so the loop has no step of its own.
  for (std::size_t i = 0; i < s.size();) {
    if (nextCodePoint(s, i) <= 0) return false;  // invalid sequence, or NUL
  }
  return true;
}

// True when a code point of the text is a control or format character (Cc, Cf).
bool hasControlCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const int c = nextCodePoint(text, i);
    // Text that is not valid UTF-8 counts as a hit too, so site() refuses it.
    if (c < 0 || isControlOrFormat(static_cast<char32_t>(c))) return true;
  }
  return false;
}

// Both ids are checked for their exact form because domain() joins them with colons into the text
// that keeps memberships apart.
SigninMembership membership(const Dictionary& args) {
  SigninMembership m{args.string("org", std::nullopt, 36), args.string("member", std::nullopt, 36)};
  if (!isLowerUuid(m.org) || !isLowerUuid(m.member)) refuse();
  return m;
}

std::string account(const Dictionary& args) {
  // The 2,000 bounds the encoded text; the rule that counts is the 1,024 bytes after decoding. The
  // bytes must be UTF-8 without NUL, as the account goes on as a string.
  auto bytes = decodeBase64(args.string("account", std::nullopt, 2'000));
  if (!bytes || bytes->empty() || bytes->size() > 1'024 || !isUtf8WithoutNul(*bytes)) refuse();
  return std::string(bytes->begin(), bytes->end());
}

// Unlike an account, a password may be any bytes, NUL included; only its size is limited, to
// between 1 and 8,192 bytes.
Bytes password(const Dictionary& args) {
  auto bytes = decodeBase64(args.string("password", std::nullopt, 12'000));
  if (!bytes || bytes->empty() || bytes->size() > 8'192) refuse();
  return *std::move(bytes);
}

std::string site(const Dictionary& args) {
  std::string text = args.string("site", std::nullopt, 200);
  if (text.empty() || hasControlCharacter(text)) refuse();
  return text;
}

SigninPlace place(const Dictionary& args) {
  SigninPlace p{args.string("scheme", std::nullopt, 5), args.string("host", std::nullopt, 253),
                args.integer("port", std::nullopt, 0, 65'535)};
  bool loopback = false;
  for (auto host : kLoopback) loopback = loopback || p.host == host;
  // "https" goes with any well-formed host, "http" with the loopback names alone, and any other
  // scheme is refused.
  if (p.scheme != "https" && !(p.scheme == "http" && loopback)) refuse();
  if (!isHost(p.host)) refuse();
  return p;
}

SigninCall::Value build(std::string_view op, const Dictionary& args) {
  SigninMembership m = membership(args);
  if (op == "signins.save") {
    auto a = account(args);
    auto pw = password(args);
    auto s = site(args);
    return SigninCall::Save{std::move(m), place(args), std::move(a), std::move(pw), std::move(s)};
  }
  if (op == "signins.read") return SigninCall::Read{std::move(m), place(args)};
  if (op == "signins.delete") {
    std::optional<std::string> a;
    // No account means the whole place is to be deleted. One that is present but malformed is
    // refused, so a bad value never widens the deletion.
    if (args.find("account")) a = account(args);
    return SigninCall::Delete{std::move(m), place(args), std::move(a)};
  }
  if (op == "signins.deleteAll") return SigninCall::DeleteAll{std::move(m)};
  if (op == "signins.places") return SigninCall::Places{std::move(m), args.integer("from", 0, 0, 1'000'000)};
  // refuse() does not return, so the function needs no value for an unknown operation.
  refuse();
}

// The inverse of the digit table in encodeBase64. "=" is not a digit, so padding anywhere but at
// the end makes decoding fail.
int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// A name added to `ops` needs a branch in build() as well, or constructing its call throws.
bool SigninCall::serves(std::string_view op) {
  for (auto name : ops) {
    if (name == op) return true;
  }
  return false;
}

SigninCall::SigninCall(std::string_view op, const Json& args) : value_(build(op, Dictionary(args))) {}

std::optional<Bytes> decodeBase64(std::string_view text) {
  // Empty text passes and decodes to no bytes, which is why account() and password() test for
  // empty themselves.
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two "=" are taken as padding; a third is left in the text and refused as a digit.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text.substr(0, text.size() - padding)) {
    int d = base64Digit(c);
    if (d < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<uint32_t>(d);
    bits += 6;
    // A byte is ready once 8 bits are held. "TWE=" has the digits 19, 22 and 4: after two, the
    // buffer is 1,238 with 12 bits, giving 1,238 >> 4 = 77 and keeping 6; the third makes 388 with
    // 10 bits, giving 388 >> 2 = 97.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(buffer >> bits));
      // Keeps only the bits not yet written, so the buffer cannot overflow however long the text
      // is.
      buffer &= (1u << bits) - 1;
    }
  }
  return out;
}

namespace SigninQuery {

std::string domain(const SigninMembership& m) {
  return "vantle:" + m.org + ":" + m.member;
}

// The base of every query here. The security domain confines a query to one membership, so without
// it a delete would reach the items of others.
KeychainQuery membership(const SigninMembership& m) {
  return {
      {std::string(keychain::kClass), std::string(keychain::kClassInternetPassword)},
      {std::string(keychain::kSecurityDomain), domain(m)},
      {std::string(keychain::kUseDataProtectionKeychain), false},
  };
}

KeychainQuery place(const SigninPlace& p, const SigninMembership& m) {
  KeychainQuery q = membership(m);
  q[std::string(keychain::kServer)] = p.host;
  q[std::string(keychain::kProtocol)] =
      std::string(p.scheme == "https" ? keychain::kProtocolHTTPS : keychain::kProtocolHTTP);
  q[std::string(keychain::kPort)] = p.port;
  // Path and authentication type are the same for each item, and are set here so that an item is
  // added and searched for with equal values.
  q[std::string(keychain::kPath)] = std::string("/");
  q[std::string(keychain::kAuthenticationType)] = std::string(keychain::kAuthenticationHTMLForm);
  return q;
}

KeychainQuery item(const SigninPlace& p, const SigninMembership& m, const std::string& account) {
  KeychainQuery q = place(p, m);
  q[std::string(keychain::kAccount)] = account;
  return q;
}

KeychainQuery add(const SigninPlace& p, const SigninMembership& m, const std::string& account,
                  const Bytes& password, const std::string& site) {
  KeychainQuery q = item(p, m, account);
  // The map from changes() is a temporary that lives until the loop ends, so its values can be
  // moved out.
  for (auto& [key, value] : changes(password, site)) q[key] = std::move(value);
  return q;
}

// Holds only what an update may alter; the attributes that find the item stay out. The label
// prefix is the one siteOf in the store strips again when reading.
KeychainQuery changes(const Bytes& password, const std::string& site) {
  return {
      {std::string(keychain::kValueData), password},
      {std::string(keychain::kLabel), std::string(labelPrefix) + site},
  };
}

}  // namespace SigninQuery
}  // namespace vantle
