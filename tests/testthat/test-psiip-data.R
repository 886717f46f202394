check_text <- function(name, value, relation, bound) {
  sprintf("model_psiip_namespace::model_psiip: %s is %s, but must be %s %s",
          name, value, relation, bound)
}
ge <- "greater than or equal to"
le <- "less than or equal to"

test_that("malformed psiip data fail construction with located texts", {
  cases <- list(
    list(data = cell_data(N = c(5, 0, 7)), class = "std::domain_error",
         text = located(check_text("N[k0__]", 0, ge, 1), "psiip", 3)),
    list(data = cell_data(y = c(2, -1, 3)), class = "std::domain_error",
         text = located(check_text("y[k0__]", -1, ge, 0), "psiip", 4)),
    list(data = cell_data(q = NULL), class = "std::runtime_error",
         text = located(paste0("variable does not exist; processing stage=data initialization; ",
                               "variable name=q; base type=double"), "psiip", 5)),
    list(data = list(nSampledCells = 0L, N = integer(0), y = integer(0), q = 0.1, minP = 0.3),
         class = "std::domain_error",
         text = located(check_text("nSampledCells", 0, ge, 1), "psiip", 2)),
    list(data = list(nSampledCells = -1L, N = integer(0), y = integer(0), q = 0.1, minP = 0.3),
         class = "std::invalid_argument",
         text = located(paste0("Found negative dimension size in variable declaration; variable=N; ",
                               "dimension size expression=nSampledCells; expression value=-1"),
                        "psiip", 3)),
    list(data = cell_data(q = 0.1, minP = 0.05), class = "std::domain_error",
         text = located(check_text("minP", 0.05, ge, 0.1), "psiip", 6)),
    list(data = cell_data(q = 1.5, minP = 1), class = "std::domain_error",
         text = located(check_text("q", 1.5, le, 1), "psiip", 5)),
    list(data = cell_data(minP = NaN), class = "std::domain_error",
         text = located(check_text("minP", "nan", ge, 0.1), "psiip", 6)),
    list(data = modifyList(cell_data(), list(y = c(2L, 0L))), class = "std::runtime_error",
         text = located(paste0("mismatch in dimension declared and found in context; ",
                               "processing stage=data initialization; variable name=y; ",
                               "position=0; dims declared=(3); dims found=(2)"), "psiip", 4)),
    list(data = modifyList(cell_data(), list(N = c(5, 4, 7.5))), class = "std::runtime_error",
         text = located(paste0("int variable contained non-int values; processing stage=data initialization; ",
                               "variable name=N; base type=int"), "psiip", 3))
  )
  for (case in cases)
    expect_model_error(new_model("psiip", case$data), case$text, case$class)
})

test_that("minP equal to q and records above trials pass construction", {
  expect_no_error(new_model("psiip", cell_data(q = 0.2, minP = 0.2)))
  obj <- new_model("psiip", cell_data(y = c(2, 6, 3)))
  # the cell's likelihood then fails at every evaluation
  cond <- error_of(obj$log_prob(rep(0, 4), TRUE, FALSE))
  expect_s3_class(cond, "std::domain_error")
  expect_match(conditionMessage(cond), "Successes variable is 6")
  expect_match(conditionMessage(cond), "(in 'model_psiip' at line 27)", fixed = TRUE)
})

test_that("two failing constructions report their own lines", {
  expect_match(conditionMessage(error_of(new_model("psiip", cell_data(minP = 0.05)))),
               "at line 6)", fixed = TRUE)
  expect_match(conditionMessage(error_of(new_model("psiip", cell_data(N = c(1, 0, 1))))),
               "at line 3)", fixed = TRUE)
})

test_that("a lower bound of p equal to 1 fails every evaluation at the stale line", {
  obj <- new_model("psiip", cell_data(q = 1, minP = 1))
  text <- "lub_constrain: lb is 1, but must be less than 1"
  expect_model_error(obj$log_prob(rep(0, 4), TRUE, FALSE),
                     located(text, "psiip", 15), "std::domain_error")
  # the output routine reads the parameters outside its located region
  expect_model_error(obj$constrain_pars(rep(0, 4)), text, "std::domain_error")
})

test_that("the seed has no effect on the model object", {
  a <- new_model("psiip", cell_data(), seed = 1L)
  b <- new_model("psiip", cell_data(), seed = 99L)
  u <- c(0.3, -1, 2, 0.5)
  expect_identical(a$log_prob(u, TRUE, TRUE), b$log_prob(u, TRUE, TRUE))
  expect_identical(a$unconstrain_pars(list(psi_Sampled = c(0.2, 0.4, 0.6), p = 0.5)),
                   b$unconstrain_pars(list(psi_Sampled = c(0.2, 0.4, 0.6), p = 0.5)))
})
