// How long loops let a user stop them. The core calls an InterruptCheck between
// steps (scored candidates, added points); the glue passes one that raises R's
// interrupt as an exception, so the core never depends on R and every resource
// is released by unwinding.
#ifndef VORKA_BASE_INTERRUPT_H
#define VORKA_BASE_INTERRUPT_H

namespace vorka {

using InterruptCheck = void (*)();

// For callers outside R: nothing can interrupt.
inline void never_interrupted() {}

}  // namespace vorka

#endif
