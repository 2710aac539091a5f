// Whether a process is a genuine browser the host serves: a reading of what code signing says
// of it, and a pure decision over that reading. Nothing throws or logs; the caller logs the
// refusal line. Safe for concurrent use.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace vantle {

// What code signing says of one process.
struct ParentReading {
  pid_t pid = 0;
  std::optional<std::string> identifier;  // signing identifier of its program on disk
  std::int32_t running = -67063;          // status of the running code against its browser's requirement
  std::optional<std::int32_t> bundle;     // status of the program on disk; only after running = -67034
  bool dynamicValid = false;              // read only after running = -67034
  friend bool operator==(const ParentReading&, const ParentReading&) = default;
};

// An accepted browser process.
struct BrowserParent {
  enum class Checked { running, bundle };
  std::string bundleId;
  std::string teamId;
  pid_t pid = 0;
  Checked checked = Checked::running;
  friend bool operator==(const BrowserParent&, const BrowserParent&) = default;

  static std::string_view raw(Checked checked);
  static std::optional<Checked> checkedFrom(std::string_view raw);
};

// A refused process, with the reason for the log (written after "refused: ").
struct ParentRefusal {
  std::string line;
  friend bool operator==(const ParentRefusal&, const ParentRefusal&) = default;
};

using ParentDecision = std::variant<BrowserParent, ParentRefusal>;

namespace ParentCheck {

// Reads process `pid`. May block while its program is read from disk.
ParentReading reading(pid_t pid);
// Accepts or refuses a reading; looks only at the reading and the browser table.
ParentDecision decide(const ParentReading& reading);
// The reading of the calling process's parent; the empty reading (pid 1) when the parent
// changed while it was read.
ParentReading live();

}  // namespace ParentCheck

}  // namespace vantle
