# How the exported functions call the routines: errors carry the exported
# function's call (so that try() prints "Error in q_score(...)"), keep their
# message and class, and an allocation failure becomes a sentence that says how
# much memory the call needed for which sizes.

with_routine <- function(expr, call, memory = NULL) {
  if (!is.null(memory)) check_available_memory(call, memory)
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

# `memory`: the call's working memory in doubles and the sizes it follows from, as
# the message names them. `n`, the design's rows, also tells whether the matrix
# library can index the call's n x n matrices at all.
working_memory <- function(doubles, n, m, points = "qmc points", candidates = NULL) {
  list(bytes = 8 * doubles, n = n,
       sizes = sprintf("n = %s design points%s and m = %s %s", count_text(n),
                       if (is.null(candidates)) ""
                       else sprintf(", %s candidates", count_text(candidates)),
                       count_text(m), points))
}

# A call without a design: m points in d dimensions.
point_memory <- function(doubles, m, d) {
  list(bytes = 8 * doubles, n = NULL,
       sizes = sprintf("m = %s points in d = %s dimensions", count_text(m), count_text(d)))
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
  check_available_memory(call, memory)
}

# Below the matrix library's limit, a call that needs more memory than the system
# can give now would not fail at its allocations: Linux grants them and then ends
# the process (R with it) while the call fills them. From a quarter of a gigabyte
# on, such a call is stopped before it starts. (Beyond the limit the first
# allocation fails at once, with the library's own error.)
memory_checked_from <- 2^28
check_available_memory <- function(call, memory) {
  if (memory$bytes < memory_checked_from ||
      (!is.null(memory$n) && as.double(memory$n)^2 > native_element_limit)) {
    return(invisible())
  }
  available <- available_memory()
  if (memory$bytes > available) {
    stop(simpleError(allocation_message(
      call, memory, sprintf("about %s is available", format_bytes(available))), call))
  }
}

# Bytes of memory a process can have now: on Linux the memory the system reports
# available (free, and reclaimable caches) and the free swap, within the control
# group's limit where one is set; Inf where neither is known.
available_memory <- function() {
  number <- function(file) {
    text <- tryCatch(suppressWarnings(readLines(file, n = 1L, warn = FALSE)),
                     error = function(e) character())
    if (length(text) == 1 && grepl("^[0-9]+$", text)) as.numeric(text) else NA_real_
  }
  meminfo <- tryCatch(suppressWarnings(readLines("/proc/meminfo", warn = FALSE)),
                      error = function(e) character())
  kilobytes <- function(field) {
    line <- grep(paste0("^", field, ":"), meminfo, value = TRUE)
    if (length(line) != 1) NA_real_ else 1024 * as.numeric(gsub("[^0-9]", "", line))
  }
  system <- kilobytes("MemAvailable") + kilobytes("SwapFree")
  # cgroup v2, then v1; an unlimited group reads "max" or a huge number.
  group <- c(number("/sys/fs/cgroup/memory.max") - number("/sys/fs/cgroup/memory.current"),
             number("/sys/fs/cgroup/memory/memory.limit_in_bytes") -
               number("/sys/fs/cgroup/memory/memory.usage_in_bytes"))
  min(c(system, group, Inf), na.rm = TRUE)
}

allocation_message <- function(call, memory, original) {
  # The matrix library's own text suggests a compile-time option.
  original <- sub("Mat::init(): requested size is too large; suggest to enable ARMA_64BIT_WORD",
                  sprintf("a matrix holds at most %s elements", count_text(native_element_limit)),
                  original, fixed = TRUE)
  sprintf("%s() needs about %s of working memory for %s, more than could be allocated (%s).",
          deparse(call[[1]]), format_bytes(memory$bytes), memory$sizes, original)
}

format_bytes <- function(bytes) {
  format(structure(signif(bytes, 2), class = "object_size"), units = "auto", standard = "SI")
}

count_text <- function(x) format(x, big.mark = ",", scientific = FALSE)
