#include "input/keyboard.h"

namespace vantle::Keyboard {

const std::map<std::string, uint16_t>& keys() {
  static const std::map<std::string, uint16_t> table = {
      // letters
      {"a", 0}, {"s", 1}, {"d", 2}, {"f", 3}, {"h", 4}, {"g", 5}, {"z", 6}, {"x", 7}, {"c", 8},
      {"v", 9}, {"b", 11}, {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16}, {"t", 17},
      {"o", 31}, {"u", 32}, {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38}, {"k", 40}, {"n", 45},
      {"m", 46},
      // digits
      {"1", 18}, {"2", 19}, {"3", 20}, {"4", 21}, {"6", 22}, {"5", 23}, {"9", 25}, {"7", 26},
      {"8", 28}, {"0", 29},
      // punctuation
      {"=", 24}, {"-", 27}, {"]", 30}, {"[", 33}, {"'", 39}, {";", 41}, {",", 43}, {"/", 44},
      {".", 47}, {"\\", 42}, {"`", 50},
      // editing and navigation ("delete" deletes forwards; "enter" is the main Return key)
      {"return", 36}, {"enter", 36}, {"tab", 48}, {"space", 49}, {"backspace", 51}, {"escape", 53},
      {"esc", 53}, {"home", 115}, {"pageup", 116}, {"delete", 117}, {"forwarddelete", 117},
      {"end", 119}, {"pagedown", 121}, {"left", 123}, {"right", 124}, {"down", 125}, {"up", 126},
      // modifiers
      {"cmd", 55}, {"command", 55}, {"shift", 56}, {"capslock", 57}, {"alt", 58}, {"option", 58},
      {"ctrl", 59}, {"control", 59}, {"fn", 63},
      // function keys
      {"f1", 122}, {"f2", 120}, {"f3", 99}, {"f4", 118}, {"f5", 96}, {"f6", 97}, {"f7", 98},
      {"f8", 100}, {"f9", 101}, {"f10", 109}, {"f11", 103}, {"f12", 111}, {"f13", 105},
      {"f14", 107}, {"f15", 113}, {"f16", 106}, {"f17", 64}, {"f18", 79}, {"f19", 80},
  };
  return table;
}

uint64_t flags(uint16_t code) {
  switch (code) {
    case 55: return kCommand;
    case 56: return kShift;
    case 58: return kAlternate;
    case 59: return kControl;
    case 63: return kSecondaryFn;
    default: return 0;
  }
}

}  // namespace vantle::Keyboard
