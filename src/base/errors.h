// How the numeric core reports failures. The core raises the library's own
// sentences through fail(), which the glue layer (errors.cpp) turns into R's
// error class; matrix-library failures keep their standard exception types.
#ifndef VORKA_BASE_ERRORS_H
#define VORKA_BASE_ERRORS_H

namespace vorka {

// Raises one of the library's fixed error sentences. Never returns.
[[noreturn]] void fail(const char* message);

// Raises the standard out-of-range error that a checked element access of the
// matrix library raises, for checks hoisted out of hot loops.
[[noreturn]] void fail_index_out_of_bounds();

}  // namespace vorka

#endif
