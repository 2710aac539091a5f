// One install through the simulated Chrome Web Store and one through loading unpacked, in
// process over the simulated desktop with every pause set to zero: the median time of each beside
// the time the Accessibility calls it needs take alone (the same number of element reads), so the
// flow's own overhead shows. The simulated Chrome is the end-to-end tests' (simulated_install.py).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "chrome/chrome_install.h"
#include "chrome/chrome_switch_mac.h"
#include "controls/controls_mac.h"
#include "controls/live_control_node.h"
#include "platform/ax.h"
#include "platform/desktop.h"
#include "runtime/main_loop.h"
#include "run_script.h"

namespace vantle {
namespace {

namespace fs = std::filesystem;
constexpr int32_t kChrome = 4194400;
constexpr int kRounds = 15;
const std::string kId = "bfmiaieppjjeheakhklnkabemmlbihmk";

std::atomic<int64_t> calls{0};

// An element that counts every Accessibility call made through it or the elements it hands out.
class Counted final : public ControlNode {
 public:
  explicit Counted(ControlNodePtr inner) : inner_(std::move(inner)) {}
  static ControlNodePtr wrap(ControlNodePtr node) {
    return node ? std::make_shared<Counted>(std::move(node)) : nullptr;
  }
  static std::vector<ControlNodePtr> wrap(std::vector<ControlNodePtr> nodes) {
    for (auto& n : nodes) n = wrap(n);
    return nodes;
  }

  FactsRead facts() override { return ++calls, inner_->facts(); }
  std::vector<ControlNodePtr> children() override { return ++calls, wrap(inner_->children()); }
  std::vector<ControlNodePtr> windows() override { return ++calls, wrap(inner_->windows()); }
  ControlNodePtr menuBar() override { return ++calls, wrap(inner_->menuBar()); }
  ControlNodePtr focusedElement() override { return ++calls, wrap(inner_->focusedElement()); }
  std::vector<std::string> actions() override { return ++calls, inner_->actions(); }
  ControlStatus perform(const std::string& action) override { return ++calls, inner_->perform(action); }
  bool settable() override { return ++calls, inner_->settable(); }
  ControlStatus set(const std::string& text) override { return ++calls, inner_->set(text); }
  ControlStatus focus() override { return ++calls, inner_->focus(); }
  std::string webAttribute(const std::string& name) override { return ++calls, inner_->webAttribute(name); }
  bool same(const ControlNode& other) const override {
    auto* counted = dynamic_cast<const Counted*>(&other);
    return inner_->same(counted ? *counted->inner_ : other);
  }
  ControlNodePtr mainWindow() override { return ++calls, wrap(inner_->mainWindow()); }

 private:
  ControlNodePtr inner_;
};

// The live bindings over the simulated desktop, with a counted application element.
class CountedSystem final : public ChromeSwitchSystem {
 public:
  explicit CountedSystem(std::shared_ptr<ChromeSwitchSystem> inner) : inner_(std::move(inner)) {}
  bool trusted() override { return inner_->trusted(); }
  std::optional<ControlProcess> process(int32_t pid) override { return inner_->process(pid); }
  bool signedChrome(int32_t pid) override { return inner_->signedChrome(pid); }
  ControlNodePtr application(int32_t pid) override { return Counted::wrap(inner_->application(pid)); }
  std::optional<bool> screenReader(int32_t pid) override { return inner_->screenReader(pid); }
  void setScreenReader(int32_t pid, bool on) override { inner_->setScreenReader(pid, on); }
  std::optional<int32_t> frontmost() override { return inner_->frontmost(); }
  void activate(int32_t pid) override { inner_->activate(pid); }
  std::set<int32_t> panelServices(int32_t pid) override { return inner_->panelServices(pid); }
  void post(SheetKey key, int32_t pid) override { inner_->post(key, pid); }
  std::optional<std::string> chromeProgram(int32_t pid) override { return inner_->chromeProgram(pid); }
  bool start(const std::string& program, const std::optional<std::string>& profile,
             const std::optional<std::string>& page) override {
    return inner_->start(program, profile, page);
  }

 private:
  std::shared_ptr<ChromeSwitchSystem> inner_;
};

// Writes the simulated Chrome's state files into `folder` with the end-to-end fixture.
void writeState(const std::string& folder) {
  const fs::path fixtures = besideSource(__FILE__, "../tests/e2e/fixtures");
  const std::string script =
      "import json,os,sys\nsys.path[:0]=[sys.argv[1], os.path.join(sys.argv[1], '..')]\n"
      "from simulated_install import *\n"
      "a=install_chrome(sys.argv[3], 'Vantle', '/bin/true', delay_ms=0); "
      "a['ax']['attributes']['AXEnhancedUserInterface']=True\n"
      "page=STORE+sys.argv[3]+'?hl=en'\n"
      "files={'apps.json':{'running':[a],'front':PID},'grants.json':{'accessibility':True},'panels.json':"
      "panels(),\n"
      " 'programs.json':{'programs':[starts('/bin/true',['--new-window',page],'storeWindow')]}}\n"
      "[json.dump(v, open(os.path.join(sys.argv[2], k), 'w')) for k, v in files.items()]\n";
  const std::string file = folder + "/write_state.py";
  std::ofstream(file) << script;
  const std::string command =
      "python3 '" + file + "' '" + fixtures.string() + "' '" + folder + "' '" + kId + "'";
  if (std::system(command.c_str()) != 0) {
    std::cerr << "could not write the simulated Chrome\n";
    std::exit(1);
  }
}

struct Run {
  double seconds = 0;
  int64_t reads = 0;
  bool installed = false;
};

Run installOnce(bool store, const std::string& extension) {
  const std::string folder =
      fs::temp_directory_path() / ("vantle-bench-chrome-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  writeState(folder);
  Run run;
  {
    platform::Desktop desktop(folder);
    ChromeSignature signature{[](int32_t) { return true; },
                              [](int32_t) { return std::optional<std::string>("/bin/true"); }};
    auto system = std::make_shared<CountedSystem>(
        std::make_shared<ChromeSwitchMac>(desktop, std::make_shared<ControlsMac>(desktop), signature));
    ChromeSwitchSettings settings;
    settings.pauseNanoseconds = 0;
    ChromeInstall flow(system, settings, steadySleep());
    InstallRequest request;
    request.folder = extension;
    if (store) {
      request.store = ChromeSwitch::StoreListing{
          "https://chromewebstore.google.com/detail/vantle/" + kId + "?hl=en", kId};
      request.unpacked = false;
    }
    auto gate = std::make_shared<ActGate>(std::chrono::system_clock::now() + std::chrono::seconds(25),
                                          [] { return std::chrono::system_clock::now(); });
    asio::io_context context;
    Json answer;
    calls = 0;
    const auto start = std::chrono::steady_clock::now();
    asio::co_spawn(context, flow.install(kChrome, request, {kId}, "Vantle", gate),
                   [&](std::exception_ptr, Json result) { answer = std::move(result); });
    context.run();
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.reads = calls;
    run.installed = answer.value("installed", false);
    if (!run.installed) std::cerr << answer.dump() << "\n";
  }
  fs::remove_all(folder);
  return run;
}

// The time `count` element reads take alone: facts and children of the extensions page's elements.
double readsAlone(int64_t count) {
  const std::string folder = fs::temp_directory_path() / ("vantle-bench-reads-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  writeState(folder);
  double seconds = 0;
  {
    platform::Desktop desktop(folder);
    auto app = std::make_shared<LiveControlNode>(platform::AXElement::application(desktop, kChrome));
    auto window = app->windows().front();
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < count; i += 2) {
      (void)window->facts();
      (void)window->children();
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  fs::remove_all(folder);
  return seconds;
}

void report(const char* what, bool store, const std::string& extension) {
  std::vector<Run> runs;
  for (int i = 0; i < kRounds; ++i) runs.push_back(installOnce(store, extension));
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
  const Run& median = runs[runs.size() / 2];
  const double alone = readsAlone(median.reads);
  std::printf(
      "%-28s %s  median %7.2f ms for %5lld Accessibility calls; the calls alone %7.2f ms; ratio %.2f\n", what,
      median.installed ? "installed" : "FAILED   ", median.seconds * 1000,
      static_cast<long long>(median.reads), alone * 1000, median.seconds / alone);
}

}  // namespace
}  // namespace vantle

int main() {
  const std::string extension = vantle::fs::temp_directory_path() / "vantle-bench-extension";
  vantle::fs::create_directories(extension);
  vantle::report("install through the store", true, extension);
  vantle::report("install by loading unpacked", false, extension);
  vantle::fs::remove(extension);
  return 0;
}
