// Arbitrary bytes as a "bridge.send" line, as a frame and as relayed args: a line whose frame or
// frame args are kept as text must parse whole to the same request, the text being exactly what
// dump() writes of what it stands for; a text said to be in dump()'s form must read back and
// write out to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/dumped_form.h"
#include "base/json.h"
#include "bridge/relayed_args.h"
#include "core/helper_failure.h"
#include "helper_table.h"

using namespace vantle;

namespace {

// A line the fast reader accepts is one the whole parse accepts, with the same request.
void checkAccepted(std::string_view text) {
  auto send = RelayedArgs::acceptSendLine(text);
  if (!send) return;
  auto whole = parseJson(text);
  if (!whole || !whole->is_object() || whole->size() != 3 || (*whole)["op"] != "bridge.send" ||
      (*whole)["id"] != send->id) {
    std::abort();
  }
  const Json& args = (*whole)["args"];
  try {
    fuzz::helperTable().admit("bridge.send", args);
  } catch (const HelperFailure&) {
    std::abort();
  }
  const Json& frame = send->args["frame"];
  if (send->args.size() != 2 || send->args["conn"] != args["conn"] || !isRawJson(frame) ||
      rawJsonBytes(frame) != args["frame"].dump()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (isDumpedObject(input, kMaxJsonDepth)) {
    auto parsed = parseJson(input);
    if (!parsed || parsed->dump() != input) std::abort();
  }
  // The same bytes as the frame's args of a line, as the frame, and as a whole line.
  const std::string line =
      R"({"id":"f","op":"bridge.send","args":{"conn":"c1","frame":{"t":"req","id":1,"op":"o","args":)" +
      std::string(input) + "}}}";
  const std::string framed =
      R"({"id":"f","op":"bridge.send","args":{"conn":"c1","frame":)" + std::string(input) + "}}";
  for (std::string_view text : {std::string_view(line), std::string_view(framed), input}) {
    checkAccepted(text);
    auto kept = RelayedArgs::parseSendLine(text);
    if (!kept) continue;
    auto whole = parseJson(text);
    if (!whole) std::abort();
    Json& args = (*kept)["args"]["frame"]["args"];
    if (!isRawJson(args) || (*whole)["args"]["frame"]["args"].dump() != rawJsonBytes(args)) std::abort();
    args = (*whole)["args"]["frame"]["args"];
    if (*kept != *whole) std::abort();
  }
  return 0;
}
