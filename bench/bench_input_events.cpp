// The cost of posting the two keyboard events of one typed character (build, set the text, post,
// for key down and key up) on a simulated desktop in a temporary folder: the floor that
// bench_input_typing.py compares a typing run against. Prints {"pairSeconds": mean} as JSON.
// Usage: bench_input_events FOLDER [pairs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/desktop.h"
#include "platform/input_events.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_input_events FOLDER [pairs]\n");
    return 2;
  }
  const long pairs = argc > 2 ? std::atol(argv[2]) : 5000;
  vantle::platform::Desktop desktop(argv[1]);
  const auto source = vantle::platform::createEventSource(desktop);
  const std::u16string letter(1, u'a');
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < pairs; ++i) {
    for (bool down : {true, false}) {
      auto event = vantle::platform::createKeyboardEvent(desktop, source, 0, down);
      if (!event) return 1;
      event->text = letter;
      vantle::platform::postEvent(desktop, *event);
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("{\"pairSeconds\": %.9f}\n", took.count() / static_cast<double>(pairs));
  return 0;
}
