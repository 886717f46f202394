library(testthat)
library(veldtscope)

test_check("veldtscope")
