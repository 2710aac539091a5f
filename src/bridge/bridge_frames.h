// Pure checks of the frames a browser host sends the bridge: which frames are usable JSON
// objects, and whether a connection's first frame is the host's hello. No I/O, no threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json.h"

namespace vantle::bridge::BridgeFrames {

// One usable frame: its kind and its JSON text, ready to splice into an output line, and the
// parsed object when it was asked for (only a connection's first frame, the host's hello, is
// read as an object: the others are only relayed).
struct Parsed {
  std::optional<std::string> kind;  // the top-level "t" when it is a string
  std::optional<Json> object;
  Json raw;  // a RawJSON (base/json.h) holding the frame's text without CR or LF bytes
};

// The frame, checked by one validating scan, or nothing: empty, not starting with "{", holding
// a zero byte, not strict UTF-8 JSON (control characters inside strings included), nested too
// deeply, or not an object. CR and LF between tokens are removed from the raw text, so it always
// fits on one line. `withObject` also builds the object.
std::optional<Parsed> parse(std::string_view data, bool withObject = false);

// A first frame that passed the host-hello check.
struct Hello {
  std::string origin;
  Json parent;  // {"bundleId": string, "teamId": string, "pid": integer}
};

// A first frame that did not; `reason` is the refusal text reported to the app.
struct Refusal {
  std::string reason;
};

// Checks a connection's first frame, in order: kind "host", protocol version 1, an accepted
// extension origin, and the parent browser it names. Other top-level keys are ignored.
std::variant<Hello, Refusal> hostHello(const Json& object);

}  // namespace vantle::bridge::BridgeFrames
