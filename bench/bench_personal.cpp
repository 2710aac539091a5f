// Runs bench_personal.py (the contacts and calendar reads over 20,000 rows, each beside a bare
// baseline's and its goal) with the programs built next to this one.
#include <unistd.h>

#include <filesystem>
#include <string>

int main() {
  std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  // A relative __FILE__ (the compiler cache rewrites paths) is relative to the build folder above bin/.
  std::string script =
      (bin.parent_path() / std::filesystem::path(__FILE__).parent_path() / "bench_personal.py").string();
  ::setenv("VANTLE_BIN", bin.c_str(), 1);
  ::execlp("python3", "python3", "-u", script.c_str(), static_cast<char*>(nullptr));
  return 127;
}
