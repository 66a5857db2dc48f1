// Vector lanes for loops whose every lane must give the scalar code's result bit
// for bit: GCC vector types of 2, 4 or 8 doubles, and a dispatcher that runs a
// loop with the widest lanes the processor offers, chosen once at run time.
#ifndef VORKA_LANES_H
#define VORKA_LANES_H

#include <cstring>

namespace vorka {

template <typename V>
__attribute__((always_inline)) inline void load_lanes(const double* p, V& v) {
  std::memcpy(&v, p, sizeof v);
}

template <typename V>
__attribute__((always_inline)) inline void store_lanes(double* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VORKA_HAS_LANES 1
typedef double lanes2 __attribute__((vector_size(16)));
typedef double lanes4 __attribute__((vector_size(32)));
typedef double lanes8 __attribute__((vector_size(64)));

// 8 with AVX-512, 4 with AVX, else 2 (SSE2 is part of x86-64).
inline int widest_lanes() {
  static const int width = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return 8;
    if (__builtin_cpu_supports("avx")) return 4;
    return 2;
  }();
  return width;
}

// Defines `void name params` that runs `impl<V> args` with the widest lanes.
// Products and sums stay separate operations at every width (no fused
// multiply-add, which AVX-512 would bring), as in the scalar code.
#define VORKA_LANE_DISPATCH(name, params, args, impl)                              \
  __attribute__((target("avx512f"), optimize("fp-contract=off"))) void name##_8 params { \
    impl<lanes8> args;                                                            \
  }                                                                               \
  __attribute__((target("avx"), optimize("fp-contract=off"))) void name##_4 params {     \
    impl<lanes4> args;                                                            \
  }                                                                               \
  __attribute__((optimize("fp-contract=off"))) void name##_2 params { impl<lanes2> args; } \
  void name params {                                                              \
    switch (widest_lanes()) {                                                     \
      case 8: return name##_8 args;                                               \
      case 4: return name##_4 args;                                               \
      default: return name##_2 args;                                              \
    }                                                                             \
  }
#else
#define VORKA_LANE_DISPATCH(name, params, args, impl) \
  void name params { impl<double> args; }
#endif

}  // namespace vorka

#endif
