// The fixed rules of the browser bridge: who signs what, which extension may call, where the
// bridge socket lives and the signing requirement text. Pure functions, no state, no logging;
// safe for concurrent use. Free of Asio so the fuzzers can build it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// Exit statuses of vantle-browser-host.
namespace HostExit {
inline constexpr int done = 0;          // the relay ran and ended
inline constexpr int unavailable = 69;  // no home folder, or no socket path short enough
inline constexpr int refused = 78;      // the caller's origin or the parent browser is refused
}  // namespace HostExit

// One row of the served-browser table.
struct BrowserSigner {
  std::string kind;                      // the browser family's short name, e.g. "chrome"
  std::string team;                      // its maker's code-signing team identifier
  std::vector<std::string> identifiers;  // bundle and signing identifiers of the family's apps
  friend bool operator==(const BrowserSigner&, const BrowserSigner&) = default;
};

namespace BrowserHostPolicy {

std::string_view identifier();        // the host's signing (and bundle) identifier
std::string_view bridgeIdentifier();  // the helper's signing identifier
std::string_view team();              // the maker's team identifier
const std::vector<std::string>& extensionIDs();
const std::vector<BrowserSigner>& browsers();
inline constexpr std::size_t socketPathMax = 103;

// The Developer ID requirement text for `identifier` signed by `team`.
std::string requirement(std::string_view identifier, std::string_view team);

// The extension identifier named by "chrome-extension://<32 letters a-p>/", else none.
std::optional<std::string> extensionID(std::string_view origin);

// True when the origin names one of extensionIDs().
bool allows(std::string_view origin);

// The first browser row that lists `identifier` exactly, else none.
std::optional<BrowserSigner> signer(std::string_view identifier);

// The bridge socket path for `home`, falling back to `temporary`; none when neither fits.
std::optional<std::string> socketPath(std::string_view home, const std::optional<std::string>& temporary);

}  // namespace BrowserHostPolicy

}  // namespace vantle
