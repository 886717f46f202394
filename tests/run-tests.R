# Runs the test suite against the installed package and ends with the line
# "N passed, N failed"; exits non-zero on any failure or error.
library(testthat)
library(veldtscope)

dir <- if (dir.exists("tests/testthat")) "tests/testthat" else "testthat"
results <- as.data.frame(test_dir(dir, package = "veldtscope",
                                  load_package = "installed",
                                  reporter = "summary",
                                  stop_on_failure = FALSE))
passed <- sum(results$passed)
failed <- sum(results$failed) + sum(results$error)
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1 else 0)
