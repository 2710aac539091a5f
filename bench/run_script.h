// A benchmark whose measuring is a Python script beside its source: the program runs it with
// VANTLE_BIN naming the built bin/ folder, so `make bench` reaches every script the same way.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// The path `name` beside `source` (the caller's __FILE__). A relative __FILE__ (the compiler
// cache rewrites paths) is relative to the build folder above bin/.
inline std::filesystem::path besideSource(const char* source, const std::string& name) {
  const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  return bin.parent_path() / std::filesystem::path(source).parent_path() / name;
}

// Replaces this process with `python3 -u <script>`, `script` named beside `source` (the caller's
// __FILE__); returns 127 when python3 cannot be run.
inline int runBenchScript(const char* source, const char* script) {
  const std::filesystem::path bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  const std::string path = besideSource(source, script).string();
  ::setenv("VANTLE_BIN", bin.c_str(), 1);
  ::execlp("python3", "python3", "-u", path.c_str(), static_cast<char*>(nullptr));
  return 127;
}
