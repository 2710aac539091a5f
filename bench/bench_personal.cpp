// Runs bench_personal.py (the contacts and calendar reads over 20,000 rows, each beside a bare
// baseline's and its goal) with the programs built next to this one.
#include "run_script.h"

int main() {
  return runBenchScript(__FILE__, "bench_personal.py");
}
