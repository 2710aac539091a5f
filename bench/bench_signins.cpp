// Runs bench_signins.py (sign-ins through the helper on a real keyring, with the latency of
// other requests meanwhile) with the programs built next to this one.
#include "run_script.h"

int main() {
  return runBenchScript(__FILE__, "bench_signins.py");
}
