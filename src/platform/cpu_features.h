// What the processor offers beyond the build's baseline. Inline, so code built without the
// platform library (the fuzz targets' pure sources) may ask too.
#pragma once

namespace vantle::platform {

// Whether the 256-bit integer vector steps (AVX2 on x86-64) run on this processor; false on every
// other architecture. Cheap, but callers ask once and keep the answer.
inline bool cpuHasWideVectors() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace vantle::platform
