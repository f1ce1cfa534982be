// The environment entry that keeps Ardour 7.3 off its AVX-512 buffer kernels.
//
// Ardour 7.3's AVX-512 kernels for mixing and copying buffers write up to
// seven floats past the end of their destination when destination and
// source are not aligned alike. Its export mixes each master port into a
// 1024-float heap buffer that way, so on a CPU with AVX-512 an export
// corrupts the heap about once in four runs, with any plug-in on the track
// (its own ACE Compressor too), and the process dies when it frees the
// export settings. Ardour takes its CPU flags from ARDOUR_FPU_FLAGS when
// that is set: on such a CPU the tests hand it the flags it would detect
// itself (flush to zero, denormals are zero, SSE, SSE2, AVX, FMA) without
// AVX-512F, and leave it to its own detection on every other CPU.
#pragma once

#include <string>

namespace tests::ardour {

// "ARDOUR_FPU_FLAGS=<flags>" on a CPU with AVX-512F, else "ARDOUR_FPU_FLAGS="
// (which removes the variable in the tests' environment lists).
inline std::string CpuFlagsEntry() {
  if (!__builtin_cpu_supports("avx512f")) return "ARDOUR_FPU_FLAGS=";
  unsigned flags = 0x1 | 0x2 | 0x4 | 0x8;
  if (__builtin_cpu_supports("avx")) flags |= 0x10;
  if (__builtin_cpu_supports("fma")) flags |= 0x40;
  return "ARDOUR_FPU_FLAGS=" + std::to_string(flags);
}

}  // namespace tests::ardour
