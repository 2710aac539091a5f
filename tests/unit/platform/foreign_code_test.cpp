// The running-code check refuses a process that runs code besides its image and system libraries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/code_signing.h"
#include "temp_folder.h"

namespace vantle::platform {
namespace {

// A child process started with `argv` and `env`; killed and reaped at the end. When `ready` is
// set, waits for the child to write one line to its standard output first.
class Child {
 public:
  Child(std::vector<std::string> argv, std::vector<std::string> env, bool ready = false) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      std::vector<char*> a, e;
      for (auto& s : argv) a.push_back(s.data());
      for (auto& s : env) e.push_back(s.data());
      a.push_back(nullptr);
      e.push_back(nullptr);
      ::execve(a[0], a.data(), e.data());
      ::_exit(127);
    }
    ::close(out[1]);
    if (ready) {
      char c = 0;
      while (::read(out[0], &c, 1) == 1 && c != '\n') {
      }
    } else {
      ::usleep(200'000);  // the loader has mapped its libraries
    }
    ::close(out[0]);
  }
  ~Child() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

bool readable(pid_t pid) {
  auto token = processToken(pid);
  return token && runningCode(*token).has_value();
}

const std::string kSleep = "/usr/bin/sleep";
const std::string kPython = "/usr/bin/python3";
const std::string kLibrary = "/lib/x86_64-linux-gnu/libm.so.6";

TEST(ForeignCode, OnlyTheImageAndRootsUnwritableLibrariesPass) {
  {
    Child plain({kSleep, "30"}, {"PATH=/usr/bin"});
    EXPECT_TRUE(readable(plain.pid()));
  }
  {
    Child preloaded({kSleep, "30"}, {"PATH=/usr/bin", "LD_PRELOAD=" + kLibrary});
    EXPECT_FALSE(readable(preloaded.pid()));
  }
  {
    Child audited({kSleep, "30"}, {"LD_AUDIT=" + kLibrary});
    EXPECT_FALSE(readable(audited.pid()));
  }
  // A library loaded at run time from a file anyone may write.
  test_support::TempFolder folder("foreign-code");
  const std::string copy = folder.path() + "/libcopy.so";
  std::filesystem::copy_file(kLibrary, copy);
  const std::string script =
      "import ctypes, sys, time\nif len(sys.argv) > 1: ctypes.CDLL(sys.argv[1])\n"
      "print('ready', flush=True)\ntime.sleep(30)\n";
  {
    Child own({kPython, "-c", script}, {}, true);
    EXPECT_TRUE(readable(own.pid()));
  }
  ::chmod(copy.c_str(), 0755);
  {
    Child loaded({kPython, "-c", script, copy}, {}, true);
    EXPECT_EQ(readable(loaded.pid()), ::geteuid() == 0);  // root's file, written by root only
  }
  ::chmod(copy.c_str(), 0666);
  {
    Child loaded({kPython, "-c", script, copy}, {}, true);
    EXPECT_FALSE(readable(loaded.pid()));
  }
}

}  // namespace
}  // namespace vantle::platform
