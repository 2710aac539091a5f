// The workspace of the simulated desktop: running apps, the front app, screens, the window list,
// finding, opening, activating and quitting apps. Answers come from the desktop's state folder
// (platform/desktop.h); changes the system would make (an app opened or quit) are written back to
// "apps.json" and logged to the effects log. Every function is safe for concurrent use and takes
// the desktop to use.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace vantle::platform {

// One running application, as the workspace describes it.
struct RunningApplication {
  int32_t pid = 0;
  std::string name;            // localised name; "" when none
  std::string bundleId;        // "" when none
  std::string bundlePath;      // "" when none
  std::string executablePath;  // "" when none
  ActivationPolicy policy = ActivationPolicy::regular;
  bool active = false;  // the front app
  bool hidden = false;
  bool terminated = false;
  bool finishedLaunching = true;
  std::optional<double> launchDate;  // seconds since 1970
};

// Every running application in the system's order (terminated ones included while listed).
std::vector<RunningApplication> runningApplications(Desktop& desktop);

// The running applications with exactly this bundle identifier.
std::vector<RunningApplication> runningApplications(const std::string& bundleId, Desktop& desktop);

std::optional<RunningApplication> runningApplication(int32_t pid, Desktop& desktop);

// The front app; none when no app is in front.
std::optional<RunningApplication> frontmostApplication(Desktop& desktop);

// Whether a change of these state files (as the desktop's change feed names them) may have
// changed which app is in front.
bool frontMayHaveChanged(const std::set<std::string>& files);

// The location of the app with this bundle identifier (an installed app, else a running one);
// none when the simulated Mac has no such app.
std::optional<std::string> applicationPath(const std::string& bundleId, Desktop& desktop);

// The bundle identifier of the app bundle at `path`; "" when the desktop knows no app there.
std::string bundleIdentifier(const std::string& path, Desktop& desktop);

// The version of the installed app at `path` ("version" of its entry in "installed"); none when
// the desktop lists no app there or gives it no version.
std::optional<std::string> bundleVersion(const std::string& path, Desktop& desktop);

struct OpenConfiguration {
  bool activates = true;
  bool hides = false;
  bool addsToRecentItems = true;
  std::vector<std::string> arguments;
};

// Outcome of an open: the app's pid, or an error.
struct OpenResult {
  std::optional<int32_t> pid;
  bool error = false;
};

// Opens the installed app at `path` (its entry in "installed"), as its declared "open" says:
// "ok" starts it (or finds it running) and answers its pid, "error" answers an error, "never"
// never answers. An unknown path answers an error. `completion` runs once, on another thread,
// after the entry's "openDelayMs". The open is logged as an "open" effect.
void openApplication(const std::string& path, const OpenConfiguration& configuration,
                     std::function<void(OpenResult)> completion, Desktop& desktop);

// The app that opens links of this URL's scheme ("https" of "https://x.test/"), from the
// "handlers" map of "apps.json"; none when no app is declared for it or the text has no scheme.
std::optional<std::string> applicationForURL(const std::string& url, Desktop& desktop);

// Opens the link with the installed app at `appPath`: as openApplication, and the "open" effect
// also names the "url".
void openURL(const std::string& url, const std::string& appPath, const OpenConfiguration& configuration,
             std::function<void(OpenResult)> completion, Desktop& desktop);

// Asks the app to quit: it leaves the running list (and the front when it was there) and a
// "quit" effect is logged. False when no such app runs.
bool terminateApplication(int32_t pid, Desktop& desktop);

// Brings the app to the front (an "activate" effect). False when no such app runs.
bool activateApplication(int32_t pid, Desktop& desktop);

// One screen of the system's screen list, in its order.
struct Screen {
  std::optional<uint32_t> displayId;           // none: the screen has no display number
  double x = 0, y = 0, width = 0, height = 0;  // global display space, top-left origin
  double scale = 1;
};
std::vector<Screen> screens(Desktop& desktop);

// The on-screen window list, front to back.
std::vector<SimWindow> windowList(Desktop& desktop);

}  // namespace vantle::platform
