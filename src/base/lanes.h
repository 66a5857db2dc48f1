// Loops that run several doubles at a time: the vector types, their loads and
// stores, and the macro that compiles a loop for each lane width and picks the
// widest the processor offers once, at run time.
#ifndef VORKA_BASE_LANES_H
#define VORKA_BASE_LANES_H

#include <cstring>

#include "base/vorka_arma.h"

namespace vorka {

// Loads and stores of V (a vector type, or double for one lane) through memcpy,
// which makes no assumption about alignment.
template <typename V>
__attribute__((always_inline)) inline void load_lanes(const double* p, V& v) {
  std::memcpy(&v, p, sizeof v);
}

template <typename V>
__attribute__((always_inline)) inline void store_lanes(double* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// Several doubles at a time: 2 (SSE2), 4 (AVX) or 8 (AVX-512), chosen once at run
// time from what the processor offers. Each lane performs exactly the IEEE
// operations of the scalar code, in the same order (no fused multiply-add), so
// results are bit for bit the same at every width; the lanes only let the
// divisions, the costliest step of the kernel, run side by side.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define VORKA_LANE_LOOPS 1
// No vector is passed or returned by value (the helpers take references), so no
// function's ABI depends on the vector extensions the processor has.
typedef double lanes2 __attribute__((vector_size(16)));
typedef double lanes4 __attribute__((vector_size(32)));
typedef double lanes8 __attribute__((vector_size(64)));

enum class LaneWidth { two, four, eight };

inline LaneWidth lane_width() {
  static const LaneWidth width = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return LaneWidth::eight;
    if (__builtin_cpu_supports("avx")) return LaneWidth::four;
    return LaneWidth::two;
  }();
  return width;
}
#endif

// `name` runs `lanes_impl` with the widest lanes the processor offers, and
// `plain` where no lanes are built. AVX-512 brings fused multiply-add with it:
// contraction is turned off so that t * r + 1 stays a product and a sum, as in
// the scalar code.
#ifdef VORKA_LANE_LOOPS
#define VORKA_WITH_LANES(ret, name, params, args, lanes_impl, plain)                     \
  __attribute__((target("avx512f"), optimize("fp-contract=off"))) ret name##_8 params {  \
    return lanes_impl<lanes8> args;                                                      \
  }                                                                                      \
  __attribute__((target("avx"))) ret name##_4 params { return lanes_impl<lanes4> args; } \
  ret name params {                                                                      \
    switch (lane_width()) {                                                              \
      case LaneWidth::eight:                                                             \
        return name##_8 args;                                                            \
      case LaneWidth::four:                                                              \
        return name##_4 args;                                                            \
      case LaneWidth::two:                                                               \
        break;                                                                           \
    }                                                                                    \
    return lanes_impl<lanes2> args;                                                      \
  }
#else
#define VORKA_WITH_LANES(ret, name, params, args, lanes_impl, plain) \
  ret name params { return plain; }
#endif

}  // namespace vorka

#endif
