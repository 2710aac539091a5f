// Loadable modules: this program's own shared libraries, each loaded the first time it is needed,
// so a helper that never uses a library does not carry it (and what it links) in memory.
//
// A module named NAME is the file <program folder>/../lib/vantle/NAME.so; the build puts every
// module there, beside bin/ and the test programs' folder alike. A module exports one factory
// function (`extern "C"`) that returns its implementation of a platform interface.
#pragma once

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>

namespace vantle::platform {

// A module that cannot be used: missing, not loadable, or without the symbol asked for. The
// message names the file and the cause.
class ModuleUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LoadableModule {
 public:
  // The module file of this name in the program's module folder.
  static std::filesystem::path inProgramFolder(const std::string& name);

  explicit LoadableModule(std::filesystem::path file);
  LoadableModule(const LoadableModule&) = delete;
  LoadableModule& operator=(const LoadableModule&) = delete;
  // The library stays loaded for the program's life: what it handed out may still be in use.
  ~LoadableModule() = default;

  // The address of `name` in the module. The first call from any thread loads the module; the
  // others wait for that load and share its outcome, failure included (a broken install does
  // not mend while the program runs). Throws ModuleUnavailable.
  void* symbol(const char* name);

  // `symbol` as a function pointer of type `Function`.
  template <typename Function>
  Function function(const char* name) {
    return reinterpret_cast<Function>(symbol(name));
  }

 private:
  void load();

  const std::filesystem::path file_;
  std::once_flag once_;
  void* handle_ = nullptr;
  std::string failure_;  // why the load failed, when handle_ is null
};

}  // namespace vantle::platform
