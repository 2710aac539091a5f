// Arbitrary bytes as a "bridge.send" line and as relayed args: a line whose frame args are kept
// as text must parse whole to the same value, those args being exactly what dump() writes of
// theirs; a text said to be in dump()'s form must read back and write out to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/dumped_form.h"
#include "base/json.h"
#include "core/relayed_args.h"

using namespace vantle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (isDumpedObject(input, kMaxJsonDepth)) {
    auto parsed = parseJson(input);
    if (!parsed || parsed->dump() != input) std::abort();
  }
  // The same bytes as the frame's args of a line, and as a whole line.
  const std::string line =
      R"({"id":"f","op":"bridge.send","args":{"conn":"c1","frame":{"t":"req","id":1,"op":"o","args":)" +
      std::string(input) + "}}}";
  for (std::string_view text : {std::string_view(line), input}) {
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
