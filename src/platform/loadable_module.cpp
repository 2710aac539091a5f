#include "platform/loadable_module.h"

#include <dlfcn.h>

#include <system_error>

namespace vantle::platform {

std::filesystem::path LoadableModule::inProgramFolder(const std::string& name) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};  // symbol() reports the empty path as not loadable
  return program.parent_path().parent_path() / "lib" / "vantle" / (name + ".so");
}

LoadableModule::LoadableModule(std::filesystem::path file) : file_(std::move(file)) {}

void LoadableModule::load() {
  if (file_.empty()) {
    failure_ = "the program's own path cannot be read, so its modules cannot be found";
    return;
  }
  // RTLD_NOW: an unresolved symbol is a failure here, not a crash in the middle of a request.
  // RTLD_LOCAL: the module's libraries stay out of the program's own symbol lookups.
  handle_ = dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    failure_ = why ? why : "unknown error";
  }
}

void* LoadableModule::symbol(const char* name) {
  std::call_once(once_, [this] { load(); });
  if (!handle_) throw ModuleUnavailable("module " + file_.string() + " cannot be loaded: " + failure_);
  // dlerror() is per thread: clear it, then tell a null symbol from a missing one.
  dlerror();
  void* address = dlsym(handle_, name);
  if (const char* why = dlerror())
    throw ModuleUnavailable("module " + file_.string() + " has no " + name + ": " + why);
  if (!address) throw ModuleUnavailable("module " + file_.string() + " has a null " + name);
  return address;
}

}  // namespace vantle::platform
