// The host's property list, embedded in the program file in its own section (".vantle_info").
#include <array>
#include <cstddef>
#include <string_view>

#include "build_settings.h"

namespace {

constexpr std::string_view kParts[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\">\n<dict>\n"
    "\t<key>CFBundleIdentifier</key>\n\t<string>",
    vantle::settings::hostBundleId,
    "</string>\n"
    "\t<key>CFBundleName</key>\n\t<string>Vantle Browser Host</string>\n"
    "\t<key>CFBundleDisplayName</key>\n\t<string>Vantle Browser Host</string>\n"
    "\t<key>CFBundleExecutable</key>\n\t<string>vantle-browser-host</string>\n"
    "\t<key>CFBundlePackageType</key>\n\t<string>TOOL</string>\n"
    "</dict>\n</plist>\n",
};

constexpr std::size_t length() {
  std::size_t n = 1;
  for (auto part : kParts) n += part.size();
  return n;
}

constexpr std::array<char, length()> joined() {
  std::array<char, length()> text{};
  std::size_t at = 0;
  for (auto part : kParts) {
    for (char c : part) text[at++] = c;
  }
  return text;
}

[[gnu::used, gnu::section(".vantle_info")]] constexpr std::array<char, length()> kInfoPlist = joined();

}  // namespace
