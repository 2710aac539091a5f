// Runs bench_hung_apps.py (cheap requests timed on an idle helper and beside 32 reads of a hung
// app) with the programs built next to this one.
#include "run_script.h"

int main() {
  return runBenchScript(__FILE__, "bench_hung_apps.py");
}
