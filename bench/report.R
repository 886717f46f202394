# RESULTS.md, gradient-time.png and results.csv from the results of run.R.

# Targets the figures are held to.
targets <- list(slope = 1.1, ratio = 4, growth_mb = 4)

ok <- function(pass) ifelse(is.na(pass), "–", ifelse(pass, "yes", "**no**"))
ms <- function(seconds) ifelse(is.na(seconds), "–", trimws(formatC(seconds * 1e3, digits = 3, format = "fg", flag = "#")))
mb <- function(kb) ifelse(is.na(kb), "–", sprintf("%.1f", kb / 1024))
num <- function(x, digits = 2) ifelse(is.na(x), "–", formatC(x, digits = digits, format = "f"))
count <- function(x) formatC(x, big.mark = ",", format = "d")

md_table <- function(header, rows) {
  rows <- as.matrix(rows)
  c(paste("|", paste(header, collapse = " | "), "|"),
    paste("|", paste(rep("---", length(header)), collapse = " | "), "|"),
    apply(rows, 1, function(r) paste("|", paste(r, collapse = " | "), "|")))
}

failed <- function(x) inherits(x, "bench_error")

# Rows of the successful results of one task; failures become notes.
collect <- function(list) {
  good <- Filter(Negate(failed), list)
  if (length(good) == 0) return(NULL)
  do.call(rbind, good)
}

failure_notes <- function(results) {
  notes <- character()
  for (task in c("gradient", "memory", "repeated", "nuts")) {
    for (model in names(results[[task]])) {
      x <- results[[task]][[model]]
      if (failed(x)) notes <- c(notes, sprintf("- %s, %s: failed: %s", model, task, unclass(x)))
    }
  }
  notes
}

# Least-squares slope of log time against log sampled cells, and the slope
# over the last decade alone.
slopes <- function(g) {
  do.call(rbind, lapply(split(g, g$model), function(m) {
    m <- m[order(m$cells), ]
    k <- nrow(m)
    data.frame(model = m$model[1],
               slope = unname(stats::coef(stats::lm(log(m$grad) ~ log(m$cells)))[2]),
               top = log(m$grad[k] / m$grad[k - 1]) / log(m$cells[k] / m$cells[k - 1]))
  }))
}

plot_gradients <- function(g, file) {
  grDevices::png(file, width = 900, height = 650, res = 110)
  on.exit(grDevices::dev.off())
  models <- unique(g$model)
  colours <- grDevices::hcl.colors(max(length(models), 2), "Dark 3")[seq_along(models)]
  graphics::plot(range(g$cells), range(g$grad * 1e3), log = "xy", type = "n",
                 xlab = "sampled cells (spatial models: grid of about 4x as many)",
                 ylab = "grad_log_prob time (ms, median)",
                 main = "Gradient time against sampled cells", xaxt = "n")
  graphics::axis(1, at = unique(g$cells), labels = count(unique(g$cells)))
  graphics::grid(equilogs = FALSE)
  first <- g[g$cells == min(g$cells), ]
  anchor <- stats::median(first$grad * 1e3)
  graphics::lines(range(g$cells), anchor * range(g$cells) / min(g$cells),
                  lty = 3, col = "grey40")
  for (i in seq_along(models)) {
    m <- g[g$model == models[i], ]
    m <- m[order(m$cells), ]
    graphics::lines(m$cells, m$grad * 1e3, col = colours[i], lwd = 2,
                    lty = if (grepl("_CAR$", models[i])) 2 else 1)
    graphics::points(m$cells, m$grad * 1e3, col = colours[i], pch = 15 + (i - 1) %% 4)
  }
  graphics::legend("topleft", c(models, "slope 1"), col = c(colours, "grey40"),
                   lty = c(ifelse(grepl("_CAR$", models), 2, 1), 3),
                   lwd = c(rep(2, length(models)), 1),
                   pch = c(15 + (seq_along(models) - 1) %% 4, NA), bty = "n")
}

write_report <- function(results, out_dir) {
  info <- results$info
  g <- collect(results$gradient)
  mem <- collect(results$memory)
  repeated <- collect(results$repeated)
  nuts <- collect(results$nuts)
  misses <- character()
  out <- c("# Benchmark results", "",
           sprintf("Written by `Rscript bench/run.R` on %s, commit %s, in %.1f minutes.",
                   info$date, paste(info$commit, collapse = ""), info$minutes),
           sprintf("Machine: %s, %d cores, %.1f GiB; %s, rstan %s, StanHeaders %s.",
                   info$cpu, info$cores, info$memory_gb, info$r, info$rstan, info$stanheaders),
           sprintf("Library: `%s`. How the figures are made: bench/README.md.", info$library), "")
  if (length(info$missing))
    out <- c(out, sprintf("Not installed, so not measured: %s.", paste(info$missing, collapse = ", ")), "")

  if (!is.null(g)) {
    utils::write.csv(g, file.path(out_dir, "results.csv"), row.names = FALSE)
    plot_gradients(g, file.path(out_dir, "gradient-time.png"))
    s <- slopes(g)
    sizes <- sort(unique(g$cells))
    wide <- t(sapply(s$model, function(model) {
      m <- g[g$model == model, ]
      ms(m$grad[match(sizes, m$cells)])
    }))
    rows <- cbind(s$model, wide, num(s$slope), num(s$top), ok(s$slope <= targets$slope))
    out <- c(out, "## Gradient time", "",
             "Median time of one `grad_log_prob(u, TRUE)` call from R, in ms, by sampled cells (spatial models: a square grid of about four cells per sampled cell), and the slope of log time against log cells.", "",
             md_table(c("model", count(sizes), "slope", "slope, last decade",
                        sprintf("slope ≤ %.1f", targets$slope)), rows), "",
             "![gradient time](gradient-time.png)", "")
    for (i in which(s$slope > targets$slope))
      misses <- c(misses, sprintf("- %s: slope %.2f over %.1f.", s$model[i], s$slope[i], targets$slope))

    g$ratio_double <- g$grad / g$lp_double
    g$ratio_var <- g$grad / g$lp_var
    rows <- cbind(g$model, count(g$cells), ms(g$grad), ms(g$lp_double), ms(g$lp_var),
                  num(g$ratio_double), num(g$ratio_var), ms(g$write_array))
    out <- c(out, "## Gradient against log density", "",
             "At the same point: the gradient; the log density in doubles (from rstan's gradient test, only where its finite differences fit in seconds); `log_prob(u, TRUE, FALSE)`, which evaluates on autodiff variables without the reverse pass; and `constrain_pars(u)`, the output row a draw writes. Times in ms.", "",
             md_table(c("model", "cells", "gradient", "log density, double",
                        "log density, autodiff", "gradient / double",
                        "gradient / autodiff", "output row"), rows), "")
    verdict <- do.call(rbind, lapply(split(g, g$model), function(m) {
      measured <- m[!is.na(m$ratio_double), ]
      at <- if (nrow(measured)) measured[which.max(measured$cells), ] else m[which.max(m$cells), ]
      ratio <- if (nrow(measured)) at$ratio_double else at$ratio_var
      data.frame(model = m$model[1], cells = at$cells, ratio = ratio,
                 against = if (nrow(measured)) "double" else "autodiff")
    }))
    out <- c(out, md_table(c("model", "at cells", "gradient / log density", "against",
                             sprintf("≤ %d", targets$ratio)),
                           cbind(verdict$model, count(verdict$cells), num(verdict$ratio),
                                 verdict$against, ok(verdict$ratio <= targets$ratio))), "")
    for (i in which(verdict$ratio > targets$ratio))
      misses <- c(misses, sprintf("- %s: gradient %.1f times the log density (%s) at %s cells.",
                                  verdict$model[i], verdict$ratio[i], verdict$against[i],
                                  count(verdict$cells[i])))
  }

  if (!is.null(mem)) {
    rows <- cbind(mem$model, count(mem$cells), mb(mem$loaded_kb), mb(mem$data_kb),
                  mb(mem$construct_peak_kb), mb(mem$built_kb), mb(mem$gradient_peak_kb),
                  mb(mem$gradient_peak_kb - mem$built_kb))
    out <- c(out, "## Memory at the largest size", "",
             "Resident memory of the R process in MB (VmRSS after a full collection; peaks from VmHWM, reset before building the fit object and again before five gradients).", "",
             md_table(c("model", "cells", "package loaded", "with data",
                        "peak, building fit", "fit built", "peak, gradients",
                        "gradient peak over fit"), rows), "")
  }
  if (!is.null(repeated)) {
    change <- function(name) (repeated[[paste0(name, "_after_kb")]] -
                                repeated[[paste0(name, "_before_kb")]]) / 1024
    r <- rbind(
      data.frame(model = repeated$model, call = "grad_log_prob",
                 before = mb(repeated$grad_before_kb), after = mb(repeated$grad_after_kb),
                 growth = change("grad"), control = change("control")),
      data.frame(model = repeated$model, call = "log_prob",
                 before = mb(repeated$lp_before_kb), after = mb(repeated$lp_after_kb),
                 growth = change("lp"), control = change("control")))
    r <- r[order(r$model, r$call), ]
    out <- c(out, "## Memory over 10,000 calls", "",
             sprintf("VmRSS in MB at 1,000 sampled cells, after 200 calls to warm up and after 10,000 more, with a minor collection of R's heap every 1,000 calls; flat: a growth of at most %d MB (%d bytes a call). The control: the growth over 10,000 calls of `num_pars_unconstrained()`, which does no model work, without those collections, that is what R's own heap takes on between its automatic collections.",
                     targets$growth_mb, round(targets$growth_mb * 2^20 / 1e4)), "",
             md_table(c("model", "call", "before", "after", "change", "flat",
                        "control, no collections"),
                      cbind(r$model, r$call, r$before, r$after, num(r$growth, 1),
                            ok(r$growth <= targets$growth_mb), num(r$control, 1))), "")
    for (i in which(r$growth > targets$growth_mb))
      misses <- c(misses, sprintf("- %s: resident size grew by %.1f MB over 10,000 %s calls.",
                                  r$model[i], r$growth[i], r$call[i]))
  }

  if (!is.null(nuts)) {
    rows <- cbind(nuts$model, count(nuts$cells), num(nuts$warmup_s, 1), num(nuts$sample_s, 1),
                  num(nuts$draws / nuts$sample_s, 1),
                  num(nuts$draws / (nuts$warmup_s + nuts$sample_s), 1),
                  num(nuts$ess_median, 0), num(nuts$ess_min, 0),
                  num(nuts$ess_median / nuts$sample_s, 1), num(nuts$ess_min / nuts$sample_s, 1),
                  num(nuts$leapfrog_mean, 1), num(nuts$stepsize, 3), nuts$divergent,
                  ms(nuts$seconds_per_leapfrog), num(nuts$wall_s, 1))
    out <- c(out, "## NUTS", "",
             "One chain, 300 warm-up iterations and 300 draws, seed 1, at 1,000 sampled cells. Draws and effective samples (rstan's n_eff of each `psi_Sampled` mean) per second of the sampling phase; the warm-up + sampling column counts both phases. The last two columns: sampling time per leapfrog step (ms, to set beside the gradient time above) and the whole `sampling()` call in seconds, rstan's processing of the draws included.", "",
             md_table(c("model", "cells", "warm-up s", "sampling s", "draws/s",
                        "draws/s, warm-up + sampling", "ESS median", "ESS min",
                        "ESS/s median", "ESS/s min", "leapfrogs/draw", "step size",
                        "divergent", "ms/leapfrog", "sampling() s"), rows), "")
  }

  b <- results$build
  if (!is.null(b)) {
    out <- c(out, "## Build", "",
             sprintf("`R CMD INSTALL --no-test-load` of a clean copy with MAKEFLAGS=-j3: %.0f s wall%s.",
                     b$wall, if (b$status != 0) ", **failed**" else ""), "")
    if (!is.null(b$compiles) && nrow(b$compiles)) {
      cc <- b$compiles
      out <- c(out, "Each compiler run, timed by /usr/bin/time (peak: its maximum resident size):", "",
               md_table(c("source", "seconds", "peak MB"),
                        cbind(cc$source, num(cc$seconds, 1), mb(cc$peak_kb))), "")
    }
    if (!is.null(b$log)) out <- c(out, "```", b$log, "```", "")
  }

  notes <- failure_notes(results)
  out <- c(out, "## Targets", "",
           sprintf("Slope at most %.1f, gradient at most %d times the log density, no growth over repeated calls.",
                   targets$slope, targets$ratio), "",
           if (length(misses)) c("Missed:", "", misses)
           else if (is.null(g) && is.null(mem) && is.null(repeated)) "No model was measured."
           else "Every measured model meets them.", "")
  if (length(notes)) out <- c(out, "## Failures", "", notes, "")
  writeLines(out, file.path(out_dir, "RESULTS.md"))
}
