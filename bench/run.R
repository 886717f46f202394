# Benchmarks of the installed veldtscope models: cost of a gradient and of a
# log density as the number of sampled cells grows, memory, NUTS draws and
# effective samples per second, and the package's build time.
#
#   R_LIBS=/path/to/library Rscript bench/run.R [--models=a,b] [--skip-build]
#
# The package is taken from the library path (R_LIBS); every model of its
# stanmodels whose module loads is measured, each task in a fresh R process.
# Writes RESULTS.md, gradient-time.png and results.csv beside this script.

script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
bench_dir <- dirname(normalizePath(script))
source(file.path(bench_dir, "lib.R"))
source(file.path(bench_dir, "report.R"))
source_dir <- dirname(bench_dir)

args <- commandArgs(trailingOnly = TRUE)
option <- function(name, default = NULL) {
  hit <- grep(paste0("^--", name, "(=|$)"), args, value = TRUE)
  if (length(hit) == 0) return(default)
  value <- sub(paste0("^--", name, "=?"), "", hit[[1]])
  if (value == "") TRUE else value
}
skip_build <- isTRUE(option("skip-build", FALSE))
chosen <- option("models")
out_dir <- option("out", bench_dir)

started <- now()
rscript <- file.path(R.home("bin"), "Rscript")
message_time <- function(...) message(format(Sys.time(), "%H:%M:%S "), ...)

suppressPackageStartupMessages(library(veldtscope))
library_path <- dirname(find.package("veldtscope"))
listed <- names(veldtscope::stanmodels)
if (!is.null(chosen)) listed <- intersect(listed, strsplit(chosen, ",")[[1]])

# A model is installed when its module boots from the library; the check
# runs in a child so that this process loads no model code.
installed <- vapply(listed, function(model) {
  code <- sprintf("suppressPackageStartupMessages(library(veldtscope)); invisible(veldtscope::stanmodels[['%s']]@mk_cppmodule(NULL))", model)
  status <- suppressWarnings(system2(rscript, c("-e", shQuote(code)),
                                     stdout = FALSE, stderr = FALSE))
  identical(as.integer(status), 0L)
}, logical(1))
models <- listed[installed]
missing <- c(listed[!installed], setdiff(expected_models, names(veldtscope::stanmodels)))
if (!is.null(chosen)) missing <- intersect(missing, strsplit(chosen, ",")[[1]])
message_time("models: ", paste(models, collapse = ", "),
             if (length(missing)) paste0("; not installed: ", paste(missing, collapse = ", ")))

# Runs one worker task in a child process; returns its result, or a
# bench_error when it failed or ran out of time.
run_task <- function(task, model, seconds) {
  file <- tempfile(fileext = ".rds")
  log <- tempfile(fileext = ".log")
  t0 <- now()
  status <- suppressWarnings(system2(
    rscript, c(file.path(bench_dir, "worker.R"), task, model, file),
    stdout = log, stderr = log, timeout = seconds))
  message_time(sprintf("%-12s %-8s %6.1f s", model, task, now() - t0))
  if (file.exists(file)) return(readRDS(file))
  tail <- if (file.exists(log)) paste(utils::tail(readLines(log), 5), collapse = " | ") else ""
  structure(sprintf("worker exited with status %s %s", status, tail),
            class = "bench_error")
}

results <- list(gradient = list(), memory = list(), repeated = list(),
                nuts = list())
for (model in models) {
  results$gradient[[model]] <- run_task("gradient", model, 300)
  results$memory[[model]] <- run_task("memory", model, 300)
  results$repeated[[model]] <- run_task("repeat", model, 300)
}
for (model in intersect(c("psiip", "psiip_CAR"), models))
  results$nuts[[model]] <- run_task("nuts", model, 400)

# The build: a clean copy of the package installed into a scratch library
# with three compile jobs, each compiler run timed by /usr/bin/time.
measure_build <- function() {
  copy <- file.path(tempfile("bench-build"), "veldtscope")
  dir.create(copy, recursive = TRUE)
  for (part in c("DESCRIPTION", "NAMESPACE", "R", "src", "inst"))
    file.copy(file.path(source_dir, part), copy, recursive = TRUE)
  stale <- list.files(file.path(copy, "src"), pattern = "\\.(o|so|dll)$",
                      recursive = TRUE, full.names = TRUE)
  unlink(stale)
  lib <- tempfile("bench-lib")
  dir.create(lib)
  timings <- tempfile(fileext = ".txt")
  makevars <- tempfile(fileext = ".mk")
  env <- c("MAKEFLAGS=-j3")
  timer <- "/usr/bin/time"
  if (file.exists(timer)) {
    cxx <- system2(file.path(R.home("bin"), "R"), c("CMD", "config", "CXX14"),
                   stdout = TRUE)
    writeLines(sprintf("CXX14 = %s -a -o %s -f '%%e %%M %%C' %s", timer,
                       timings, cxx), makevars)
    env <- c(env, paste0("R_MAKEVARS_USER=", makevars))
  }
  log <- tempfile(fileext = ".log")
  t0 <- now()
  status <- system2(file.path(R.home("bin"), "R"),
                    c("CMD", "INSTALL", "--no-test-load", "-l", lib, copy),
                    stdout = log, stderr = log, env = env)
  wall <- now() - t0
  compiles <- NULL
  if (file.exists(timings)) {
    lines <- readLines(timings)
    lines <- lines[grepl(" -c ", lines)]
    compiles <- data.frame(
      source = sub("^.* -c (\\S+).*$", "\\1", lines),
      seconds = as.numeric(sub("^(\\S+) .*$", "\\1", lines)),
      peak_kb = as.numeric(sub("^\\S+ (\\S+) .*$", "\\1", lines)))
  }
  unlink(c(dirname(copy), lib), recursive = TRUE)
  list(status = status, wall = wall, compiles = compiles,
       log = if (status != 0) utils::tail(readLines(log), 20) else NULL)
}
if (!skip_build) {
  t0 <- now()
  results$build <- measure_build()
  message_time(sprintf("build %6.1f s", now() - t0))
}

results$info <- list(
  date = format(Sys.time(), "%Y-%m-%d %H:%M %Z"),
  commit = tryCatch({
    head <- system2("git", c("-C", source_dir, "rev-parse", "--short", "HEAD"),
                    stdout = TRUE, stderr = FALSE)
    dirty <- system2("git", c("-C", source_dir, "status", "--porcelain", "--",
                              "R", "src", "inst", "bench/*.R"),
                     stdout = TRUE, stderr = FALSE)
    paste0(head, if (length(dirty)) " with uncommitted changes" else "")
  }, error = function(e) "unknown"),
  cpu = sub("^.*: ", "", grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1]),
  cores = parallel::detectCores(),
  memory_gb = round(memory_total_kb() / 2^20, 1),
  r = R.version.string,
  rstan = as.character(utils::packageVersion("rstan")),
  stanheaders = as.character(utils::packageVersion("StanHeaders")),
  library = library_path,
  missing = missing,
  minutes = (now() - started) / 60)

write_report(results, out_dir)
message_time("wrote ", file.path(out_dir, "RESULTS.md"))
