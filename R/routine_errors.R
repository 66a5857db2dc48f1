# How the exported functions call the routines: errors carry the exported
# function's call (so that try() prints "Error in q_score(...)"), keep their
# message and class, and an allocation failure becomes a sentence that says how
# much memory the call needed for which sizes.

with_routine <- function(expr, call, memory = NULL) {
  tryCatch(expr, error = function(e) {
    if (!is.null(memory) && is_allocation_failure(e)) {
      e$message <- allocation_message(call, memory, conditionMessage(e))
    }
    e$call <- call
    stop(e)
  })
}

# std::bad_alloc, the matrix library's size and memory errors, and R's own.
is_allocation_failure <- function(e) {
  inherits(e, "std::bad_alloc") ||
    grepl("requested size is too large|out of memory|cannot allocate",
          conditionMessage(e))
}

# `memory`: the call's working memory in doubles and the sizes it follows from.
working_memory <- function(doubles, n, m) {
  list(bytes = 8 * doubles, n = n, m = m)
}

# The matrix library counts a matrix's elements in 32 bits: a design of more rows
# than an n x n matrix can hold fails at its first allocation. A build that would
# reach it only after other work (drawing points, choosing starts) is stopped
# before it, with the same message.
native_element_limit <- 2^32 - 1
check_native_size <- function(n, call, memory) {
  if (as.double(n)^2 > native_element_limit) {
    stop(simpleError(allocation_message(
      call, memory, sprintf("an n x n matrix holds at most %s elements",
                            count_text(native_element_limit))), call))
  }
}

allocation_message <- function(call, memory, original) {
  size <- format(structure(signif(memory$bytes, 2), class = "object_size"), units = "auto",
                 standard = "SI")
  sprintf(paste("%s() needs about %s of working memory for n = %s design points and",
                "m = %s qmc points, more than could be allocated (%s)."),
          deparse(call[[1]]), size, count_text(memory$n), count_text(memory$m), original)
}

count_text <- function(x) format(x, big.mark = ",", scientific = FALSE)
