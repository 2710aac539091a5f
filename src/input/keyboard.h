// The key-name table of "key" actions and the event flag of each modifier key.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace vantle::Keyboard {

// Modifier flags of posted key events (the values the event system uses).
inline constexpr uint64_t kCommand = 0x100000;
inline constexpr uint64_t kShift = 0x20000;
inline constexpr uint64_t kAlternate = 0x80000;
inline constexpr uint64_t kControl = 0x40000;
inline constexpr uint64_t kSecondaryFn = 0x800000;

// Lower-case key name to virtual key code (ANSI layout), 92 names; several share a code.
// Built once on first use; read-only afterwards and safe for concurrent use.
const std::map<std::string, uint16_t>& keys();

// The modifier flag of a key code: command 55, shift 56, alternate 58, control 59, fn 63;
// 0 for every other code (caps lock 57 included).
uint64_t flags(uint16_t code);

}  // namespace vantle::Keyboard
