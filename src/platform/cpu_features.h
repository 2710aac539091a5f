// What the processor offers beyond the build's baseline. Inline, so code built without the
// platform library (the fuzz targets' pure sources) may ask too.
#pragma once

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vantle::platform {

// Whether the 256-bit integer vector steps (AVX2 on x86-64) run on this processor; false on every
// other architecture. Asks the processor itself rather than through the compiler's feature table,
// whose initializer runs at every start of the program whether or not anything asks. Cheap, but
// callers ask once and keep the answer.
inline bool cpuHasWideVectors() {
#if defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
  unsigned saved = 0, high = 0;
  __asm__("xgetbv" : "=a"(saved), "=d"(high) : "c"(0));
  if ((saved & 0x6) != 0x6) return false;  // the system saves the vector registers' upper halves
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
#else
  return false;
#endif
}

}  // namespace vantle::platform
