#include "host_core/browser_host_policy.h"

#include <unistd.h>

#include <algorithm>

#include "build_settings.h"

namespace vantle {

namespace {

constexpr std::string_view kOriginPrefix = "chrome-extension://";
constexpr std::size_t kExtensionIDLength = 32;

bool isExtensionLetter(char c) {
  return c >= 'a' && c <= 'p';
}

}  // namespace

std::string_view BrowserHostPolicy::identifier() {
  return settings::hostBundleId;
}
std::string_view BrowserHostPolicy::bridgeIdentifier() {
  return settings::helperBundleId;
}
std::string_view BrowserHostPolicy::team() {
  return settings::teamId;
}

const std::vector<std::string>& BrowserHostPolicy::extensionIDs() {
  static const std::vector<std::string> ids(settings::extensionIds.begin(), settings::extensionIds.end());
  return ids;
}

const std::vector<BrowserSigner>& BrowserHostPolicy::browsers() {
  static const std::vector<BrowserSigner> table = {
      {"chrome",
       "EQHXZ8M8AV",
       {"com.google.Chrome", "com.google.Chrome.beta", "com.google.Chrome.dev", "com.google.Chrome.canary"}},
      {"edge",
       "UBF8T346G9",
       {"com.microsoft.edgemac", "com.microsoft.edgemac.Beta", "com.microsoft.edgemac.Dev",
        "com.microsoft.edgemac.Canary"}},
      {"brave", "KL8N8XSYF4", {"com.brave.Browser", "com.brave.Browser.beta", "com.brave.Browser.nightly"}},
      {"arc", "S6N382Y83G", {"company.thebrowser.Browser"}},
  };
  return table;
}

std::string BrowserHostPolicy::requirement(std::string_view identifier, std::string_view team) {
  std::string text = "identifier ";
  text += '"';
  text += identifier;
  text += '"';
  text += " and anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */ ";
  text +=
      "and certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */ and certificate leaf[subject.OU] "
      "= ";
  text += team;
  return text;
}

std::optional<std::string> BrowserHostPolicy::extensionID(std::string_view origin) {
  if (!origin.starts_with(kOriginPrefix) || !origin.ends_with('/')) return std::nullopt;
  if (origin.size() < kOriginPrefix.size() + 1) return std::nullopt;
  const std::string_view id = origin.substr(kOriginPrefix.size(), origin.size() - kOriginPrefix.size() - 1);
  if (id.size() != kExtensionIDLength || !std::all_of(id.begin(), id.end(), isExtensionLetter)) {
    return std::nullopt;
  }
  return std::string(id);
}

bool BrowserHostPolicy::allows(std::string_view origin) {
  const auto id = extensionID(origin);
  if (!id) return false;
  const auto& ids = extensionIDs();
  return std::find(ids.begin(), ids.end(), *id) != ids.end();
}

std::optional<BrowserSigner> BrowserHostPolicy::signer(std::string_view identifier) {
  for (const auto& row : browsers()) {
    if (std::find(row.identifiers.begin(), row.identifiers.end(), identifier) != row.identifiers.end()) {
      return row;
    }
  }
  return std::nullopt;
}

std::optional<std::string> BrowserHostPolicy::socketPath(std::string_view home,
                                                         const std::optional<std::string>& temporary) {
  if (home.ends_with('/')) home.remove_suffix(1);
  std::string first(home);
  first += "/Library/Application Support/Vantle/r/b.sock";
  if (first.size() <= socketPathMax) return first;
  if (!temporary || !temporary->starts_with('/')) return std::nullopt;
  std::string second = *temporary;
  if (!second.ends_with('/')) second += '/';
  second += "vantle-b.sock";
  if (second.size() <= socketPathMax) return second;
  return std::nullopt;
}

}  // namespace vantle
