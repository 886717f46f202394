# Every model class fed malformed data lists, points and initial values, in
# child processes (one per model, all at once), so that a crash of the
# process shows as a lost child rather than a lost test run. Each child
# must exit normally, print nothing on its standard output (the models
# write nothing to std::cout) and report the outcome of every case; every
# call must return a value or raise an R error whose located text, where
# it has one, names the model and a line. The case tables are in
# helper-fuzz.R.

fuzz_seconds <- 240

launch_fuzz <- function(models) {
  dir <- tempfile("fuzz")
  dir.create(dir)
  helper <- normalizePath(test_path("helper-fuzz.R"))
  child <- normalizePath(test_path("fuzz-child.R"))
  rscript <- file.path(R.home("bin"), "Rscript")
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  runs <- list()
  for (model in models) {
    file <- function(ext) file.path(dir, paste0(model, ext))
    run <- list(cases = file(".cases.rds"), result = file(".result.rds"),
                progress = file(".progress"), stdout = file(".stdout"),
                stderr = file(".stderr"), status = file(".status"))
    saveRDS(fuzz_data_cases(model), run$cases)
    command <- sprintf("(R_LIBS=%s timeout %d %s %s %s %s %s %s %s > %s 2> %s; echo $? > %s)",
                       shQuote(libs), fuzz_seconds, shQuote(rscript), shQuote(child),
                       shQuote(helper), model, shQuote(run$cases), shQuote(run$result),
                       shQuote(run$progress), shQuote(run$stdout), shQuote(run$stderr),
                       shQuote(run$status))
    system(command, wait = FALSE)
    runs[[model]] <- run
  }
  deadline <- Sys.time() + fuzz_seconds + 30
  while (Sys.time() < deadline &&
         !all(vapply(runs, function(r) file.exists(r$status) && length(readLines(r$status)) > 0,
                     logical(1))))
    Sys.sleep(0.5)
  runs
}

models <- names(veldtscope::stanmodels)
runs <- launch_fuzz(models)
tried <- 0L
calls <- 0L

for (model in models) {
  test_that(sprintf("%s survives malformed data, points and initial values", model), {
    run <- runs[[model]]
    last_case <- if (file.exists(run$progress)) tail(readLines(run$progress), 1) else "none"
    status <- if (file.exists(run$status)) as.integer(readLines(run$status)) else NA
    expect(identical(status, 0L),
           sprintf("the child of %s ended with status %s during the case \"%s\": %s", model,
                   status, last_case, paste(tail(readLines(run$stderr), 5), collapse = "\n")))
    expect_identical(readLines(run$stdout), character(0))
    skip_if_not(file.exists(run$result), "no result")
    result <- readRDS(run$result)
    records <- result$records
    labels <- vapply(records, function(r) paste(r$group, r$label, sep = ": "), "")
    # every data case is reported, and every case has an outcome
    expect_identical(sum(vapply(records, function(r) r$op == "new", logical(1))),
                     result$data_cases)
    problems <- unlist(lapply(records, function(r) {
      found <- c(outcome_problems(r$outcome, r$expect, model), r$problems)
      if (length(found)) sprintf("%s: %s (%s): %s", r$group, r$label, r$op, found)
    }))
    expect(length(problems) == 0,
           sprintf("%d of %d calls of %s misbehaved:\n%s", length(problems), length(records),
                   model, paste(head(problems, 30), collapse = "\n")))
    tried <<- tried + length(unique(labels))
    calls <<- calls + length(records)
  })
}

message(sprintf("fuzz: %d cases, %d calls over %d models", tried, calls, length(models)))
