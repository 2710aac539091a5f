// Runs bench_hung_apps.py (cheap requests timed on an idle helper and beside 32 reads of a hung
// app) with the programs built next to this one.
#include <unistd.h>

#include <filesystem>
#include <string>

int main() {
  std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  std::string script = (std::filesystem::path(__FILE__).parent_path() / "bench_hung_apps.py").string();
  ::setenv("VANTLE_BIN", bin.c_str(), 1);
  ::execlp("python3", "python3", "-u", script.c_str(), static_cast<char*>(nullptr));
  return 127;
}
