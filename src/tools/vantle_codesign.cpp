// vantle-codesign: registers programs in the code-signing registry, for tests and set-ups.
//   vantle-codesign sign --identifier ID --team TEAM [--no-developer-id] PROGRAM...
//   vantle-codesign remove PROGRAM...
//   vantle-codesign show PROGRAM...
#include <cstdio>
#include <string>
#include <vector>

#include "platform/code_signing_registry.h"
#include "platform/pid_facts.h"

namespace {

using vantle::platform::Signature;
namespace Registry = vantle::platform::SignatureRegistry;

int usage() {
  std::fprintf(stderr,
               "usage: vantle-codesign sign --identifier ID --team TEAM [--no-developer-id] PROGRAM...\n"
               "       vantle-codesign remove PROGRAM...\n"
               "       vantle-codesign show PROGRAM...\n");
  return 2;
}

// Parses every argument before touching the registry, so a usage error registers nothing. Options
// may also follow the programs and still apply to all of them, since the signature is complete
// before the first add. The first failed add ends the run with 1, and programs added before it are
// not rolled back here.
int sign(const std::vector<std::string>& args) {
  Signature signature{"", "", true};
  std::vector<std::string> programs;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An option that comes last, without its value, fails this test and falls through to the "--"
    // case: `sign prog --team` prints the usage and returns 2.
    if (args[i] == "--identifier" && i + 1 < args.size()) {
      signature.identifier = args[++i];
    } else if (args[i] == "--team" && i + 1 < args.size()) {
      signature.team = args[++i];
    } else if (args[i] == "--no-developer-id") {
      signature.developerId = false;
    } else if (args[i].starts_with("--")) {
      return usage();
    } else {
      programs.push_back(args[i]);
    }
  }
  if (signature.identifier.empty() || programs.empty()) return usage();
  for (const auto& program : programs) {
    std::string error;
    if (!Registry::add(program, signature, error)) {
      std::fprintf(stderr, "vantle-codesign: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}

// Unlike sign, this goes on after a failure, so one bad program does not stop the rest from being
// removed; any failure makes the result 1.
int remove(const std::vector<std::string>& programs) {
  int status = 0;
  for (const auto& program : programs) {
    std::string error;
    if (!Registry::remove(program, error)) {
      std::fprintf(stderr, "vantle-codesign: %s\n", error.c_str());
      status = 1;
    }
  }
  return status;
}

// Looks programs up by content digest, not by path. An unsigned program is an ordinary answer and
// leaves the status alone; an unreadable one sets it to 1.
int show(const std::vector<std::string>& programs) {
  int status = 0;
  for (const auto& program : programs) {
    const auto digest = vantle::platform::fileDigest(program);
    if (!digest) {
      std::fprintf(stderr, "vantle-codesign: cannot read %s\n", program.c_str());
      status = 1;
      continue;
    }
    const auto signature = Registry::lookup(digest->sha256);
    if (!signature) {
      std::printf("%s: unsigned (sha256 %s)\n", program.c_str(), digest->sha256.c_str());
    } else {
      std::printf("%s: identifier %s, team %s, %s (sha256 %s)\n", program.c_str(),
                  signature->identifier.c_str(), signature->team.c_str(),
                  signature->developerId ? "Developer ID" : "not Developer ID", digest->sha256.c_str());
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // argc counts the program name too, so 3 means a command and at least one argument, which also
  // keeps argv + 2 within the array.
  if (argc < 3) return usage();
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "sign") return sign(args);
  if (command == "remove") return remove(args);
  if (command == "show") return show(args);
  return usage();
}
