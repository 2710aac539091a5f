#include "core/login_start.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/thread_start.h"
#include "build_settings.h"
#include "platform/pid_facts.h"
#include "platform/system_log.h"
#include "platform/workspace.h"

namespace vantle {

namespace {

// Hands a boolean to a callback at most once: the open's completion and its time-out race.
class OneAnswer {
 public:
  explicit OneAnswer(std::function<void(bool)> answer) : answer_(std::move(answer)) {}

  void give(bool value) {
    std::function<void(bool)> taken;
    {
      std::lock_guard guard(lock_);
      taken = std::move(answer_);
      answer_ = nullptr;
    }
    if (taken) taken(value);
  }

 private:
  std::mutex lock_;
  std::function<void(bool)> answer_;
};

}  // namespace

namespace LoginStart {

std::optional<std::string> enclosingApp(const std::string& helperPath) {
  std::filesystem::path path = std::filesystem::path(helperPath).lexically_normal();
  std::vector<std::string> parts;
  for (const auto& part : path) parts.push_back(part.string());
  if (!parts.empty() && parts.back().empty()) return std::nullopt;  // a folder, not a file
  if (parts.size() < 5) return std::nullopt;
  std::size_t n = parts.size();
  if (parts[n - 4] != "Contents" || parts[n - 3] != "Resources" || parts[n - 2] != "bin") return std::nullopt;
  std::filesystem::path app;
  for (std::size_t i = 0; i + 4 < n; ++i) app /= parts[i];
  const std::string name = app.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "app") return std::nullopt;
  return app.string();
}

void run(LoginStartSystem& system, std::function<void(int32_t)> finish) {
  auto executable = system.helperExecutable();
  auto app = executable ? enclosingApp(*executable) : std::nullopt;
  if (!app) {
    system.note("not inside Vantle.app");
    finish(1);
    return;
  }
  if (system.vantleRunning()) {
    finish(0);
    return;
  }
  std::string appPath = *app;
  system.open(appPath, {std::string(background)}, [&system, appPath, finish](bool opened) {
    if (opened) {
      finish(0);
      return;
    }
    system.note("macOS did not open Vantle");
    system.startDirectly(appPath + "/Contents/MacOS/Vantle", {std::string(background)});
    system.note("direct start failed");
    finish(1);
  });
}

}  // namespace LoginStart

LoginStartMac::LoginStartMac(platform::Desktop& desktop) : desktop_(desktop) {}

std::optional<std::string> LoginStartMac::helperExecutable() {
  return platform::ownExecutablePath();
}

bool LoginStartMac::vantleRunning() {
  for (const auto& app : platform::runningApplications(std::string(settings::appBundleId), desktop_)) {
    if (!app.terminated) return true;
  }
  return false;
}

void LoginStartMac::open(const std::string& app, const std::vector<std::string>& arguments,
                         std::function<void(bool)> answer) {
  auto once = std::make_shared<OneAnswer>(std::move(answer));
  platform::OpenConfiguration configuration{
      .activates = false, .hides = false, .addsToRecentItems = false, .arguments = arguments};
  // The time-out thread is made before the open starts: an answer may start the app directly
  // (execv) on the answering thread, and a thread created while another one execs can fail.
  try {
    startThread([once] {
      std::this_thread::sleep_for(std::chrono::seconds(kOpenSeconds));
      once->give(false);
    }).detach();
  } catch (const std::system_error&) {
    once->give(false);  // no time limit to be had: the open is not started, so it cannot hang
    return;
  }
  try {
    platform::openApplication(
        app, configuration, [once](platform::OpenResult result) { once->give(!result.error); }, desktop_);
  } catch (const std::system_error&) {
    once->give(false);  // its answer needed a thread the system refused
  }
}

void LoginStartMac::startDirectly(const std::string& executable, const std::vector<std::string>& arguments) {
  std::vector<std::string> owned = {executable};
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(executable.c_str(), argv.data());
}

void LoginStartMac::note(const std::string& line) {
  static const std::string ident = std::string(settings::helperBundleId) + "/login-start";
  platform::systemLog(ident, line, platform::LogCopy::standardError);
}

void runLoginStart(platform::Desktop& desktop) {
  static LoginStartMac system(desktop);
  LoginStart::run(system, [](int32_t status) {
    std::fflush(nullptr);
    _exit(status);
  });
  for (;;) pause();  // the answer arrives on another thread, which exits the process
}

}  // namespace vantle
