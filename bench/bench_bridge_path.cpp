// Runs bench_bridge_path.py (the whole bridge path, app -> helper -> host -> browser side and
// back, beside two chained socat relays) with the programs built next to this one.
#include "run_script.h"

int main() {
  return runBenchScript(__FILE__, "bench_bridge_path.py");
}
