// A simulated desktop in a temporary folder: state files written the way a tester writes them,
// and the effects log read back.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "platform/desktop.h"
#include "temp_folder.h"

namespace vantle::test_support {

class TempDesktop {
 public:
  // The desktop runs on `clock` (the real one when none is given). Its destructor joins its
  // watcher and delayed work, so nothing of it outlives the test.
  explicit TempDesktop(const std::string& prefix = "desktop-test",
                       std::shared_ptr<platform::Clock> clock = std::make_shared<platform::RealClock>())
      : root_(prefix), folder_(root_.path() + "/desktop"),
        desktop_(std::make_unique<platform::Desktop>(folder_, std::move(clock))) {}

  platform::Desktop& desktop() { return *desktop_; }
  const std::string& folder() const { return folder_; }
  const std::string& root() const { return root_.path(); }

  // Replaces one state file atomically (a temporary file, then a rename), creating the folder.
  void write(const std::string& name, const Json& doc) {
    ::mkdir(folder_.c_str(), 0700);
    const std::string temp = folder_ + "/." + name;
    std::ofstream(temp) << doc.dump();
    std::rename(temp.c_str(), (folder_ + "/" + name).c_str());
  }

  // One state file as JSON; null when it is missing or unreadable.
  Json file(const std::string& name) const {
    std::ifstream in(folder_ + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return parseJson(text.str()).value_or(Json());
  }

  // Every line of the effects log, in order.
  std::vector<Json> effects() const {
    std::ifstream in(folder_ + "/effects.log");
    std::vector<Json> out;
    for (std::string line; std::getline(in, line);) out.push_back(parseJson(line).value_or(Json()));
    return out;
  }

 private:
  TempFolder root_;
  std::string folder_;
  std::unique_ptr<platform::Desktop> desktop_;
};

}  // namespace vantle::test_support
