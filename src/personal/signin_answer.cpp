/*
 * Turns the answer of a sign-in call into the JSON map sent back. SigninAnswer::object visits the
 * variant with ObjectOf, whose overloads build one map per kind of answer through the small
 * helpers above it. Accounts and passwords pass through encodeBase64, as they are raw bytes that
 * JSON text may not be able to hold.
 */
#include "personal/signin_answer.h"

namespace vantle {
namespace {

Bytes bytesOf(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// An unknown time becomes null, so the key is present either way.
Json moment(const std::optional<TimePoint>& at) {
  return at ? Json(timestamp(*at)) : Json(nullptr);
}

Json entryObject(const SigninEntry& e) {
  return {{"account", encodeBase64(bytesOf(e.account))},
          {"password", encodeBase64(e.password)},
          {"site", e.site},
          {"savedAt", moment(e.savedAt)}};
}

Json placeObject(const SigninItemPlace& p) {
  return {{"scheme", p.place.scheme}, {"host", p.place.host},
          {"port", p.place.port},     {"account", encodeBase64(bytesOf(p.account))},
          {"site", p.site},           {"savedAt", moment(p.savedAt)}};
}

// std::visit needs an overload for each alternative, so a new kind of answer does not compile
// until it is added here.
struct ObjectOf {
  Json operator()(const SigninAnswer::Entries& a) const {
    Json list = Json::array();
    for (const auto& e : a.entries) list.push_back(entryObject(e));
    return {{"entries", std::move(list)}};
  }
  Json operator()(const SigninAnswer::Deleted& a) const { return {{"deleted", a.count}}; }
  Json operator()(const SigninAnswer::Places& a) const {
    Json list = Json::array();
    for (const auto& p : a.places) list.push_back(placeObject(p));
    return {
        {"places", std::move(list)}, {"total", a.total}, {"next", a.next ? Json(*a.next) : Json(nullptr)}};
  }
  Json operator()(const SigninAnswer::Saved&) const { return {{"saved", true}}; }
};

}  // namespace

Json SigninAnswer::object() const {
  return std::visit(ObjectOf{}, value);
}

std::string encodeBase64(const Bytes& bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t n = uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += digits[(n >> shift) & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes are left. "Ma" (77, 97) gives the digits 19, 22 and 4, so "TWE" and one
    // "=".
    uint32_t n = uint32_t(bytes[i]) << 16 | (rest == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
    out += digits[n >> 18];
    out += digits[(n >> 12) & 63];
    out += rest == 2 ? digits[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace vantle
