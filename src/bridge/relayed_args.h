// A "bridge.send" line carries a frame for a browser whose "args" the helper only checks for size
// and relays. When those args are already in the form dump() writes (as the app writes them),
// they are kept as their text instead of being parsed and written again. These are the
// "bridge.send" row's own readers of its raw lines (core/operation.h: PreDecode, PreParse).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/operation.h"

namespace vantle::RelayedArgs {

// Lines shorter than this are parsed whole: the saving is in the bytes of the args.
inline constexpr std::size_t kWorthFrom = 256;

// The request of a "bridge.send" line, its args {"conn": the connection, "frame": a RawJSON of the
// text dump() writes of the frame}, that certainly decodes and passes the operation's checks,
// found by one pass over the line without building its document. Nothing for every other line:
// another op or key, a key or an id, conn or frame op that is not printable ASCII free of
// escapes, frame args not in dump()'s form (isDumpedObject), a frame id that is not plain
// digits. The caller decodes those the whole way, which gives the same request or the refusal.
// The frame's members may come in any order; its text is written with them in dump()'s. Pure.
std::optional<PreDecoded> acceptSendLine(std::string_view line);

// parseJson(line), except that the "args" member of the line's "args"."frame" is a RawJSON of its
// text. Nothing when the line is not a "bridge.send" request object with that member, when the
// member is not an object in dump()'s form (isDumpedObject) or a key on the way to it has an
// escape, or when the rest of the line does not parse: the caller then parses the whole line,
// which gives the same request (or refusal). Pure.
std::optional<Json> parseSendLine(std::string_view line);

// parseSendLine for a line of at least kWorthFrom bytes; nothing for a shorter one.
std::optional<Json> parseLongSendLine(std::string_view line);

}  // namespace vantle::RelayedArgs
