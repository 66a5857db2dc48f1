# Progress bars for long loops: a cli bar when `show` (by default in interactive
# sessions only; cli shows it once the loop has run for a couple of seconds). The
# reporter is a function of the number of steps done, or NULL when no bar is
# shown; the bar ends with the frame `.envir` of the exported function that made
# it.
progress_reporter <- function(total, label, .envir = parent.frame(), show = interactive()) {
  if (!show) return(NULL)
  id <- cli::cli_progress_bar(label, total = total, .envir = .envir)
  function(done) cli::cli_progress_update(set = done, id = id, .envir = .envir)
}
