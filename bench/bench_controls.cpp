// Runs bench_controls.py (a control read of 6,000 elements beside its share of the read budget, and
// the helper's resident memory over rounds of 25 apps) with the programs built next to this one.
#include "run_script.h"

int main() {
  return runBenchScript(__FILE__, "bench_controls.py");
}
