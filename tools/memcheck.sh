#!/usr/bin/env bash
# Memory check of the package's models: runs tools/memcheck.R under
# valgrind's memcheck and reports the invalid reads and writes, the uses of
# uninitialised values, the bad frees and the definite leaks whose stack
# reaches the package's library (veldtscope.so) or its sources. Exits 1 if
# there is any or R did not finish the script, 0 otherwise.
#
#   bash tools/memcheck.sh [LIBRARY]
#
# LIBRARY is an R library holding the installed package; without it the
# package is installed into a temporary one first. MEMCHECK_MODELS=a,b
# limits the run to those models; MEMCHECK_FUZZ=1 adds every fuzz case.
set -euo pipefail
cd "$(dirname "$0")/.."

out="${MEMCHECK_OUT:-$(mktemp -d)}"
mkdir -p "$out"
lib="${1:-}"
if [ -z "$lib" ]; then
  lib="$out/lib"
  mkdir -p "$lib"
  echo "memcheck: installing the package into $lib"
  MAKEFLAGS="${MAKEFLAGS:--j3}" R CMD INSTALL --no-test-load -l "$lib" . > "$out/install.log" 2>&1 ||
    { tail -20 "$out/install.log"; exit 2; }
fi

echo "memcheck: running tools/memcheck.R under valgrind (log in $out)"
R_LIBS="$lib${R_LIBS:+:$R_LIBS}" R --vanilla --no-echo \
  -d "valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,possible --num-callers=40 --xml=yes --xml-file=$out/valgrind.xml --log-file=$out/valgrind.log" \
  -f tools/memcheck.R > "$out/R.log" 2>&1 || true
finished=0
if ! grep -q "memcheck: done" "$out/R.log"; then
  finished=1
  echo "memcheck: R did not finish the script:"
  tail -20 "$out/R.log"
fi

report=0
Rscript --vanilla - "$out/valgrind.xml" <<'RSCRIPT' || report=1
xml <- paste(readLines(commandArgs(TRUE)[1], warn = FALSE), collapse = "\n")
errors <- regmatches(xml, gregexpr("(?s)<error>.*?</error>", xml, perl = TRUE))[[1]]
unescape <- function(x) {
  for (e in list(c("&lt;", "<"), c("&gt;", ">"), c("&quot;", "\""), c("&apos;", "'"), c("&amp;", "&")))
    x <- gsub(e[1], e[2], x, fixed = TRUE)
  x
}
field <- function(x, tag) {
  m <- regmatches(x, gregexpr(sprintf("(?s)<%s>(.*?)</%s>", tag, tag), x, perl = TRUE))[[1]]
  unescape(gsub(sprintf("</?%s>", tag), "", m))
}
ours <- function(x) {
  frames <- regmatches(x, gregexpr("(?s)<frame>.*?</frame>", x, perl = TRUE))[[1]]
  any(grepl("veldtscope\\.so</obj>|/veldtscope/|/src/models/|/src/init\\.cpp", frames))
}
serious <- c("InvalidRead", "InvalidWrite", "InvalidFree", "MismatchedFree",
             "InvalidJump", "UninitCondition", "UninitValue", "SyscallParam",
             "Overlap", "Leak_DefinitelyLost")
kinds <- vapply(errors, function(e) field(e, "kind")[1], "", USE.NAMES = FALSE)
mine <- vapply(errors, ours, logical(1), USE.NAMES = FALSE)
cat(sprintf("memcheck: %d valgrind records in all, %d of them reach the package\n",
            length(errors), sum(mine)))
if (any(mine)) print(table(kind = kinds[mine]))
found <- errors[mine & kinds %in% serious]
for (e in found) {
  what <- c(field(e, "text"), field(e, "what"))[1]
  frames <- regmatches(e, gregexpr("(?s)<frame>.*?</frame>", e, perl = TRUE))[[1]]
  where <- vapply(head(frames, 8), function(f) {
    fn <- c(field(f, "fn"), "?")[1]
    if (nchar(fn) > 150) fn <- paste0(substr(fn, 1, 147), "...")
    file <- field(f, "file")
    line <- field(f, "line")
    paste0("    ", fn, if (length(file)) sprintf(" (%s:%s)", file, line) else "")
  }, "")
  cat("\n", field(e, "kind")[1], ": ", what, "\n", paste(where, collapse = "\n"), "\n", sep = "")
}
cat(sprintf("memcheck: %d invalid accesses, uninitialised uses, bad frees or definite leaks in the package\n",
            length(found)))
quit(status = if (length(found)) 1 else 0)
RSCRIPT
[ "$finished" = 0 ] && [ "$report" = 0 ]
