// Runs bench_signins.py (sign-ins through the helper on a real keyring, with the latency of
// other requests meanwhile) with the programs built next to this one.
#include <unistd.h>

#include <filesystem>
#include <string>

int main() {
  std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  std::string script = (std::filesystem::path(__FILE__).parent_path() / "bench_signins.py").string();
  ::setenv("VANTLE_BIN", bin.c_str(), 1);
  ::execlp("python3", "python3", "-u", script.c_str(), static_cast<char*>(nullptr));
  return 127;
}
