// The start-at-login mode: started with "--start-vantle-at-login", the helper makes sure the
// assistant app it is installed in is running (opening it in the background with "--background")
// and exits. If the system does not open the app within 20 seconds, the helper replaces itself
// with the app's own executable.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"

namespace vantle {

// What the mode needs of the system; the live one is LoginStartMac, tests pass doubles.
class LoginStartSystem {
 public:
  virtual ~LoginStartSystem() = default;
  // The running executable's path with symbolic links resolved; none when unknown.
  virtual std::optional<std::string> helperExecutable() = 0;
  // Whether an instance of the assistant app runs (terminated instances do not count).
  virtual bool vantleRunning() = 0;
  // Opens the app without bringing it forward; calls `answer` exactly once, on any thread, with
  // whether that worked.
  virtual void open(const std::string& app, const std::vector<std::string>& arguments,
                    std::function<void(bool)> answer) = 0;
  // Replaces the process with `executable`; returns only when that failed.
  virtual void startDirectly(const std::string& executable, const std::vector<std::string>& arguments) = 0;
  // Writes one log line.
  virtual void note(const std::string& line) = 0;
};

namespace LoginStart {

inline constexpr std::string_view argument = "--start-vantle-at-login";
inline constexpr std::string_view background = "--background";

// The app bundle X.app a helper at X.app/Contents/Resources/bin/<name> sits in; none otherwise.
// "." and ".." are resolved first; names are compared case-sensitively.
std::optional<std::string> enclosingApp(const std::string& helperPath);

// Runs the mode. Ends by calling `finish` exactly once with 0 or 1 (directly, or later from the
// thread that brings the open's answer), unless the process image was replaced first.
void run(LoginStartSystem& system, std::function<void(int32_t)> finish);

}  // namespace LoginStart

// The live system: the desktop's workspace, execv, and the system log (category "login-start",
// also copied to standard error). Safe for concurrent use.
class LoginStartMac final : public LoginStartSystem {
 public:
  // How long the system may take to answer an open before the answer counts as false.
  static constexpr int kOpenSeconds = 20;

  // `desktop` must outlive the object.
  explicit LoginStartMac(platform::Desktop& desktop);

  std::optional<std::string> helperExecutable() override;
  bool vantleRunning() override;
  void open(const std::string& app, const std::vector<std::string>& arguments,
            std::function<void(bool)> answer) override;
  void startDirectly(const std::string& executable, const std::vector<std::string>& arguments) override;
  void note(const std::string& line) override;

 private:
  platform::Desktop& desktop_;
};

// The whole mode for the helper's entry: runs LoginStart::run with LoginStartMac over `desktop`
// and exits the process with the status it finishes with. Never returns. Call it from main when
// argv[1] equals LoginStart::argument.
[[noreturn]] void runLoginStart(platform::Desktop& desktop);

}  // namespace vantle
