#include "personal/signin_call.h"

#include <gtest/gtest.h>

#include "core/helper_failure.h"

namespace vantle {
namespace {

const std::string kOrg = "0f8e5c1a-2b3c-4d5e-8f90-a1b2c3d4e5f6";
const std::string kMember = "11111111-2222-4333-8444-555555555555";

std::string base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += digits[(n >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    uint32_t n = uint8_t(bytes[i]) << 16;
    out += {digits[n >> 18], digits[(n >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += {digits[n >> 18], digits[(n >> 12) & 63], digits[(n >> 6) & 63], '='};
  }
  return out;
}

Json save() {
  return {{"org", kOrg}, {"member", kMember}, {"scheme", "https"},          {"host", "example.com"},
          {"port", 443}, {"site", "Example"}, {"account", base64("ann@x")}, {"password", base64("pw")}};
}

bool refused(const std::string& op, const Json& args) {
  try {
    SigninCall call(op, args);
    return false;
  } catch (const HelperFailure& f) {
    EXPECT_EQ(f, HelperFailure::badInput());
    return true;
  }
}

TEST(SigninCall, BuildsEachCase) {
  SigninCall s("signins.save", save());
  const auto& v = std::get<SigninCall::Save>(s.value());
  EXPECT_EQ(v.membership, (SigninMembership{kOrg, kMember}));
  EXPECT_EQ(v.place, (SigninPlace{"https", "example.com", 443}));
  EXPECT_EQ(v.account, "ann@x");
  EXPECT_EQ(v.password, (Bytes{'p', 'w'}));
  EXPECT_EQ(v.site, "Example");

  Json del = save();
  del.erase("account");
  EXPECT_FALSE(std::get<SigninCall::Delete>(SigninCall("signins.delete", del).value()).account);
  del["account"] = base64("bob");
  EXPECT_EQ(std::get<SigninCall::Delete>(SigninCall("signins.delete", del).value()).account, "bob");

  Json member = {{"org", kOrg}, {"member", kMember}};
  EXPECT_EQ(std::get<SigninCall::Places>(SigninCall("signins.places", member).value()).from, 0);
  EXPECT_TRUE(std::holds_alternative<SigninCall::DeleteAll>(SigninCall("signins.deleteAll", member).value()));
  EXPECT_TRUE(refused("signins.other", member));
  EXPECT_TRUE(SigninCall::serves("signins.places"));
  EXPECT_FALSE(SigninCall::serves("signins.Places"));
}

TEST(SigninCall, RefusalsTable) {
  struct Case {
    const char* key;
    Json value;
    bool ok;
  };
  const Case cases[] = {
      {"org", "0F8E5C1A-2B3C-4D5E-8F90-A1B2C3D4E5F6", false},
      {"org", "0f8e5c1a2b3c4d5e8f90a1b2c3d4e5f6aaaa", false},
      {"member", "11111111-2222-4333-8444-55555555555g", false},
      {"scheme", "http", false},
      {"scheme", "ftp", false},
      {"host", "Example.com", false},
      {"host", "example.com.", true},
      {"host", "exa mple.com", false},
      {"host", "example..com", false},
      {"host", ".example.com", false},
      {"host", "", false},
      {"host", "example.com\n", false},
      {"host", "[::1]", true},
      {"host", "[::G]", false},
      {"host", "my_host-1.local", true},
      {"port", 65535, true},
      {"port", 65536, false},
      {"port", 0, true},
      {"port", 80.5, false},
      {"account", base64(std::string(1024, 'a')), true},
      {"account", base64(std::string(1025, 'a')), false},
      {"account", base64(std::string("a\0b", 3)), false},
      {"account", base64("\xff\xfe"), false},
      {"account", "YW5u\nYQ==", false},
      {"account", "YW5", false},
      {"account", "Y=Nu", false},
      {"password", base64(std::string(8192, '\0')), true},
      {"password", base64(std::string(8193, 'x')), false},
      {"password", "", false},
      {"site", "", false},
      {"site", std::string(200, 's'), true},
      {"site", std::string(201, 's'), false},
      {"site", "a\tb", false},
      {"site", "a\nb", false},
      {"site", "a\u200bb", false},
      {"site", "Café 🇫🇷", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump().substr(0, 40));
    Json args = save();
    args[c.key] = c.value;
    EXPECT_EQ(!refused("signins.save", args), c.ok);
  }
}

TEST(SigninCall, HttpOnlyForLoopbackHosts) {
  for (const char* host : {"localhost", "127.0.0.1", "[::1]"}) {
    Json args = save();
    args["scheme"] = "http";
    args["host"] = host;
    EXPECT_FALSE(refused("signins.read", args)) << host;
  }
  Json args = save();
  args["scheme"] = "http";
  args["host"] = "LOCALHOST";
  EXPECT_TRUE(refused("signins.read", args));
  args["scheme"] = "https";
  args["host"] = "[::1]";
  EXPECT_FALSE(refused("signins.read", args));
}

TEST(SigninCall, PlacesFromRange) {
  Json args = {{"org", kOrg}, {"member", kMember}, {"from", 1000000}};
  EXPECT_FALSE(refused("signins.places", args));
  args["from"] = 1000001;
  EXPECT_TRUE(refused("signins.places", args));
  args["from"] = -1;
  EXPECT_TRUE(refused("signins.places", args));
}

TEST(SigninQuery, MapsBuildOnEachOther) {
  SigninMembership m{kOrg, kMember};
  SigninPlace p{"http", "localhost", 8080};
  auto item = SigninQuery::item(p, m, "ann");
  EXPECT_EQ(std::get<std::string>(item.at("security_domain")), "vantle:" + kOrg + ":" + kMember);
  EXPECT_EQ(std::get<std::string>(item.at("class")), "internet_password");
  EXPECT_EQ(std::get<bool>(item.at("use_data_protection_keychain")), false);
  EXPECT_EQ(std::get<std::string>(item.at("protocol")), "http");
  EXPECT_EQ(std::get<int64_t>(item.at("port")), 8080);
  EXPECT_EQ(std::get<std::string>(item.at("path")), "/");
  EXPECT_EQ(std::get<std::string>(item.at("authentication_type")), "html_form");
  EXPECT_EQ(std::get<std::string>(item.at("account")), "ann");
  EXPECT_EQ(item.size(), 9u);
  EXPECT_EQ(SigninQuery::membership(m).size(), 3u);
  EXPECT_EQ(SigninQuery::place(p, m).size(), 8u);
  auto add = SigninQuery::add(p, m, "ann", {1, 2}, "Site");
  EXPECT_EQ(std::get<Bytes>(add.at("value_data")), (Bytes{1, 2}));
  EXPECT_EQ(std::get<std::string>(add.at("label")), "Vantle: Site");
  EXPECT_EQ(add.size(), 11u);
  EXPECT_EQ(SigninQuery::changes({1}, "S").size(), 2u);
  EXPECT_EQ(std::get<std::string>(SigninQuery::place({"https", "h", 1}, m).at("protocol")), "htps");
}

TEST(Base64, StrictStandardForm) {
  EXPECT_EQ(decodeBase64(""), Bytes{});
  EXPECT_EQ(decodeBase64("YQ=="), (Bytes{'a'}));
  EXPECT_EQ(decodeBase64("YWI="), (Bytes{'a', 'b'}));
  EXPECT_EQ(decodeBase64("YWJj"), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(decodeBase64("+/+/"), (Bytes{0xfb, 0xff, 0xbf}));
  for (const char* bad : {"YQ", "YQ=", "Y===", "YQ==YQ==", "YW-j", "YW_j", " YWJj", "YWJj\n"}) {
    EXPECT_FALSE(decodeBase64(bad)) << bad;
  }
}

}  // namespace
}  // namespace vantle
