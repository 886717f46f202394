# Fixtures of the fuzz test: a valid data set of every model built from its
# data declarations, tables of malformed data lists, points and initial
# values derived from them, the reading of located error texts, and the
# runner that a child process uses to try one model's cases.
#
# A case is a plain list (label, the call's arguments, what is expected) so
# that the data cases can be made in the test process and sent to the child
# in an RDS file. Expectations:
#   outcome  "value", "error" or "any";
#   class    the C++ exception class of the R condition, when fixed;
#   text     a piece of text that the error message must hold (fixed);
#   located  TRUE: the error must carry a model location; FALSE: it must not;
#   line     the line of that location, when fixed;
#   eval     for data cases that construct: "error" when every log density
#            at any point must fail, else "any".

fuzz_declarations <- function(model) veldtscope:::model_data[[model]]

fuzz_is_spatial <- function(decl) "sampledId" %in% names(decl)

# Data are read one statement a line, in declaration order, from line 2 in
# the models without spatial effect and from line 41 in the spatial ones.
fuzz_data_line <- function(decl, name) {
  (if (fuzz_is_spatial(decl)) 41L else 2L) + match(name, names(decl)) - 1L
}

# The size variable of each data array.
fuzz_sized_by <- c(sampledId = "nSampledCells", notSampledId = "nNotSampled",
                   W_sparse = "W_n", D_sparse = "n", lambda = "n",
                   N = "nSampledCells", y = "nSampledCells")

# Lower and upper bounds that construction checks; lambda is not checked,
# and minP's lower bound is q where q is data, else 0.
fuzz_bounds <- list(nSampledCells = c(1, Inf), sampledId = c(1, Inf),
                    nNotSampled = c(0, Inf), notSampledId = c(1, Inf),
                    n = c(1, Inf), W_n = c(1, Inf), W_sparse = c(1, Inf),
                    D_sparse = c(1, Inf), N = c(1, Inf), y = c(0, Inf),
                    q = c(0, 1), minP = c(NA, 1))

fuzz_id_arrays <- c("sampledId", "notSampledId", "W_sparse")

is_int_type <- function(type) grepl("int", type, fixed = TRUE)
is_array_type <- function(type) type != "int" && type != "double"

# Rook adjacency of a rows x cols grid whose cells are numbered row by row:
# the pairs, the neighbour counts and the eigenvalues of D^-1/2 W D^-1/2.
grid_adjacency <- function(rows, cols) {
  id <- function(r, c) (r - 1L) * cols + c
  pairs <- NULL
  for (r in seq_len(rows)) for (c in seq_len(cols)) {
    if (c < cols) pairs <- rbind(pairs, c(id(r, c), id(r, c + 1L)))
    if (r < rows) pairs <- rbind(pairs, c(id(r, c), id(r + 1L, c)))
  }
  storage.mode(pairs) <- "integer"
  n <- as.integer(rows * cols)
  W <- matrix(0, n, n)
  W[pairs] <- 1
  W[pairs[, 2:1]] <- 1
  D <- rowSums(W)
  scaled <- diag(1 / sqrt(D)) %*% W %*% diag(1 / sqrt(D))
  list(n = n, W_n = nrow(pairs), W_sparse = pairs, D_sparse = D,
       lambda = eigen(scaled, symmetric = TRUE, only.values = TRUE)$values)
}

# A valid data list of a model, in its declaration order.
fuzz_valid_data <- function(decl) {
  values <- list(nSampledCells = 4L, N = c(5L, 4L, 7L, 6L),
                 y = c(2L, 0L, 3L, 1L), q = 0.05, minP = 0.1)
  if (fuzz_is_spatial(decl)) {
    # a 2 x 3 grid: cells 1, 2, 4 and 6 sampled, 3 and 5 not
    values <- c(values, grid_adjacency(2, 3),
                list(sampledId = c(1L, 2L, 4L, 6L), nNotSampled = 2L,
                     notSampledId = c(3L, 5L)))
  }
  unknown <- setdiff(names(decl), names(values))
  if (length(unknown))
    stop("no valid value known for the data ", paste(unknown, collapse = ", "))
  values[names(decl)]
}

# Element names of the construction checks.
fuzz_element_name <- function(name, type) {
  if (type == "vector_d") return(paste0(name, "[1]"))
  if (grepl("vector<std::vector", type, fixed = TRUE))
    return(paste0(name, "[k0__][k1__]"))
  if (is_array_type(type)) return(paste0(name, "[k0__]"))
  name
}

# The first element of x replaced, keeping its type and dimensions.
replace_first <- function(x, value) {
  x[1] <- value
  x
}

# x with its storage changed, dimensions kept.
restore <- function(x, mode) {
  storage.mode(x) <- mode
  x
}

# An array one element shorter or longer (a matrix by one row).
resize <- function(x, by) {
  if (is.matrix(x)) {
    return(if (by < 0) x[-nrow(x), , drop = FALSE] else rbind(x, x[1, ]))
  }
  if (by < 0) x[-length(x)] else c(x, x[1])
}

# The arrays sized by `size`, emptied, so that size 0 is consistent.
empty_like <- function(x) {
  if (is.matrix(x)) x[0, , drop = FALSE] else x[0]
}

fuzz_expect <- function(outcome, class = NULL, text = NULL, located = NA,
                        line = NA_integer_, eval = "any") {
  list(outcome = outcome, class = class, text = text, located = located,
       line = line, eval = eval)
}

# Malformed data lists of one model, as a table of cases.
fuzz_data_cases <- function(model, decl = fuzz_declarations(model)) {
  valid <- fuzz_valid_data(decl)
  cls <- sprintf("model_%s_namespace::model_%s", model, model)
  cases <- list()
  add <- function(label, data, expect, seed = 1L) {
    cases[[length(cases) + 1L]] <<- list(group = "data", label = label,
                                         data = data, seed = seed,
                                         expect = expect)
  }
  with_value <- function(name, value) {
    d <- valid
    d[name] <- list(value)
    d
  }
  at <- function(name) fuzz_data_line(decl, name)
  stage <- "processing stage=data initialization; variable name="
  missing_text <- function(name, type) {
    base <- if (is_int_type(type)) "int" else type
    sprintf("variable does not exist; %s%s; base type=%s", stage, name, base)
  }
  located_error <- function(class, text, line) {
    fuzz_expect("error", class = class, text = text, located = TRUE, line = line)
  }
  missing <- function(name, type) {
    located_error("std::runtime_error", missing_text(name, type), at(name))
  }
  non_int <- function(name) {
    located_error("std::runtime_error",
                  paste0("int variable contained non-int values; ", stage, name),
                  at(name))
  }
  dims_wrong <- function(name) {
    located_error("std::runtime_error", paste0(stage, name, ";"), at(name))
  }
  out_of_bounds <- function(name, type) {
    located_error("std::domain_error",
                  sprintf("%s: %s is ", cls, fuzz_element_name(name, type)),
                  at(name))
  }
  lower_of <- function(name) {
    if (name == "minP") return(if ("q" %in% names(decl)) valid$q else 0)
    fuzz_bounds[[name]][1]
  }
  # whether a real value passes the construction check of `name`
  passes <- function(name, value) {
    b <- fuzz_bounds[[name]]
    if (is.null(b)) return(TRUE)
    !is.na(value) && value >= lower_of(name) && value <= b[2]
  }

  add("valid", valid, fuzz_expect("value"))
  add("no data (NULL)", NULL, missing(names(decl)[1], decl[[1]]))
  add("empty list", list(), missing(names(decl)[1], decl[[1]]))
  add("unnamed list", unname(valid), fuzz_expect("error", located = FALSE))
  add("first name empty", setNames(valid, c("", names(valid)[-1])),
      missing(names(decl)[1], decl[[1]]))
  add("numeric vector instead of a list", unlist(valid), fuzz_expect("error"))
  add("character vector instead of a list", "data", fuzz_expect("error"))
  add("extra variables", c(valid, list(junk = 1:3, lp__ = 0, psi_Sampled = c(0.5, 0.5))),
      fuzz_expect("value"))
  add("reversed order", rev(valid), fuzz_expect("value"))
  for (seed in list(NA_integer_, -1L, 2^31, 1e10, 1.5, TRUE))
    add(paste("seed", format(seed)), valid, fuzz_expect("any"), seed = seed)
  for (seed in list("a", NULL, c(1L, 2L), integer(0), list(1L)))
    add(paste("seed of class", class(seed)[1], "and length", length(seed)),
        valid, fuzz_expect("error", located = FALSE), seed = seed)

  for (name in names(decl)) {
    type <- decl[[name]]
    value <- valid[[name]]
    int <- is_int_type(type)
    array <- is_array_type(type)
    sized <- names(decl)[names(decl) %in% names(fuzz_sized_by)[fuzz_sized_by == name]]
    first_sized <- if (length(sized)) sized[1] else NA_character_

    add(paste(name, "missing"), valid[names(valid) != name], missing(name, type))
    add(paste(name, "NULL"), with_value(name, NULL), missing(name, type))
    add(paste(name, "character"), with_value(name, as.character(value)), missing(name, type))
    add(paste(name, "factor"), with_value(name, factor(value)), missing(name, type))
    add(paste(name, "list"), with_value(name, as.list(value)), missing(name, type))
    add(paste(name, "duplicated, malformed second"),
        c(valid, setNames(list("bad"), name)), fuzz_expect("value"))
    logical <- restore(value, "logical")
    logical[] <- TRUE
    add(paste(name, "logical"), with_value(name, logical),
        if (int) non_int(name)
        else if (passes(name, 1)) fuzz_expect("any")
        else out_of_bounds(name, type))

    if (int) {
      add(paste(name, "doubles"), with_value(name, restore(value, "double")), non_int(name))
      add(paste(name, "fractional"), with_value(name, restore(value, "double") + 0.5),
          non_int(name))
      for (special in c(NaN, Inf, -Inf))
        add(paste(name, "element", special), with_value(name, replace_first(restore(value, "double"), special)),
            non_int(name))
    } else {
      for (special in list(NA_real_, NaN, Inf, -Inf, 1e308, -1e308))
        add(paste(name, "element", format(special)), with_value(name, replace_first(value, special)),
            if (passes(name, special)) fuzz_expect("any") else out_of_bounds(name, type))
      # integers are read as reals, an integer NA as NaN
      add(paste(name, "as integers"), with_value(name, restore(round(value), "integer")),
          fuzz_expect("any"))
      add(paste(name, "integer NA"), with_value(name, replace_first(restore(round(value), "integer"), NA)),
          if (passes(name, NA)) fuzz_expect("any") else out_of_bounds(name, type))
    }

    if (!array) {
      add(paste(name, "of length 2"), with_value(name, c(value, value)), dims_wrong(name))
      add(paste(name, "of length 0"), with_value(name, value[0]), dims_wrong(name))
      add(paste(name, "as a 1-array"), with_value(name, array(value, 1)), dims_wrong(name))
      add(paste(name, "as a 1 x 1 matrix"), with_value(name, matrix(value, 1, 1)), dims_wrong(name))
    } else {
      add(paste(name, "one element short"), with_value(name, resize(value, -1)), dims_wrong(name))
      add(paste(name, "one element long"), with_value(name, resize(value, 1)), dims_wrong(name))
      add(paste(name, "empty"), with_value(name, empty_like(value)), dims_wrong(name))
      if (is.matrix(value)) {
        add(paste(name, "transposed"), with_value(name, t(value)), dims_wrong(name))
        add(paste(name, "with a third column"), with_value(name, cbind(value, value[, 1])),
            dims_wrong(name))
        add(paste(name, "flattened"), with_value(name, as.vector(value)), dims_wrong(name))
      } else {
        add(paste(name, "as a column matrix"), with_value(name, matrix(value, ncol = 1)),
            dims_wrong(name))
        add(paste(name, "as a 3-d array"), with_value(name, array(value, c(length(value), 1, 1))),
            dims_wrong(name))
      }
    }

    if (int && !array) {
      if (!is.na(first_sized)) {
        negative <- function(v) {
          located_error("std::invalid_argument",
                        sprintf(paste0("Found negative dimension size in variable declaration; ",
                                       "variable=%s; dimension size expression=%s; ",
                                       "expression value=%.0f"), first_sized, name, v),
                        at(first_sized))
        }
        mismatch <- located_error("std::runtime_error",
                                  paste0(stage, first_sized, ";"), at(first_sized))
        for (v in c(-1L, -.Machine$integer.max, NA_integer_))
          add(paste(name, "of", v), with_value(name, v),
              negative(if (is.na(v)) -2^31 else v))
        for (v in c(0L, value + 1L, .Machine$integer.max))
          add(paste(name, "of", v, "with its arrays unchanged"), with_value(name, v), mismatch)
        consistent <- with_value(name, 0L)
        for (s in sized) consistent[s] <- list(empty_like(valid[[s]]))
        add(paste(name, "of 0 with its arrays empty"), consistent,
            if (passes(name, 0)) fuzz_expect("any") else out_of_bounds(name, type))
      } else {
        for (v in c(-1L, 0L, NA_integer_, .Machine$integer.max))
          add(paste(name, "of", v), with_value(name, v),
              if (passes(name, v)) fuzz_expect("any") else out_of_bounds(name, type))
      }
    }

    if (int && array) {
      lower <- fuzz_bounds[[name]][1]
      add(paste(name, "element NA"), with_value(name, replace_first(value, NA_integer_)),
          out_of_bounds(name, type))
      add(paste(name, "element below its bound"), with_value(name, replace_first(value, as.integer(lower - 1))),
          out_of_bounds(name, type))
      add(paste(name, "element", -.Machine$integer.max), with_value(name, replace_first(value, -.Machine$integer.max)),
          out_of_bounds(name, type))
      if (name %in% fuzz_id_arrays) {
        n <- valid$n
        add(paste(name, "id 0"), with_value(name, replace_first(value, 0L)), out_of_bounds(name, type))
        add(paste(name, "id n + 1"), with_value(name, replace_first(value, n + 1L)),
            fuzz_expect("value", eval = "error"))
        add(paste(name, "id", .Machine$integer.max),
            with_value(name, replace_first(value, .Machine$integer.max)),
            fuzz_expect("value", eval = "error"))
        repeated <- value
        repeated[2] <- repeated[1]
        add(paste(name, "repeated id"), with_value(name, repeated), fuzz_expect("value"))
        if (is.matrix(value)) {
          add(paste(name, "second column id n + 1"),
              with_value(name, {v <- value; v[1, 2] <- n + 1L; v}),
              fuzz_expect("value", eval = "error"))
          add(paste(name, "pair of a cell with itself"),
              with_value(name, {v <- value; v[1, 2] <- v[1, 1]; v}), fuzz_expect("value"))
        }
      } else {
        add(paste(name, "element", .Machine$integer.max),
            with_value(name, replace_first(value, .Machine$integer.max)),
            fuzz_expect("value", eval = if (name == "y") "error" else "any"))
      }
      if (name == "y")
        add("more records than trials", with_value("y", replace_first(value, valid$N[1] + 1L)),
            fuzz_expect("value", eval = "error"))
    }

    if (!int && !is.null(fuzz_bounds[[name]])) {
      b <- fuzz_bounds[[name]]
      below <- if (name == "minP" && "q" %in% names(decl)) valid$q / 2 else lower_of(name) - 0.5
      add(paste(name, "below its bound"), with_value(name, replace_first(value, below)),
          out_of_bounds(name, type))
      if (is.finite(b[2]))
        add(paste(name, "above its bound"), with_value(name, replace_first(value, b[2] + 0.5)),
            out_of_bounds(name, type))
    }
  }
  if (all(c("nSampledCells", "nNotSampled", "notSampledId", "n") %in% names(decl))) {
    # every cell sampled: no cell left over
    all_sampled <- valid
    all_sampled$nNotSampled <- 0L
    all_sampled$notSampledId <- integer(0)
    add("a cell in neither list", all_sampled, fuzz_expect("value", eval = "error"))
    both <- valid
    both$notSampledId <- c(3L, 6L)
    add("a cell in both lists and one in neither", both, fuzz_expect("value", eval = "error"))
  }
  if ("lambda" %in% names(decl))
    add("lambda far above 1", with_value("lambda", replace_first(valid$lambda, 1e6)),
        fuzz_expect("value", eval = "error"))
  cases
}

# Points of the unconstrained space for an object with k unconstrained
# reals, malformed in length, type and value.
fuzz_points <- function(k) {
  set.seed(20240611)
  length_error <- fuzz_expect("error", text = "Number of unconstrained parameters does not match",
                              located = FALSE)
  type_error <- fuzz_expect("error", located = FALSE)
  points <- list(
    list("zeros", rep(0, k), fuzz_expect("value")),
    list("integer zeros", rep(0L, k), fuzz_expect("value")),
    list("logical zeros", rep(FALSE, k), fuzz_expect("value")),
    list("column matrix", matrix(0, k, 1), fuzz_expect("value")),
    list("empty", numeric(0), length_error),
    list("one short", rep(0, k - 1), length_error),
    list("one long", rep(0, k + 1), length_error),
    list("twice as long", rep(0, 2 * k), length_error),
    list("character", rep("0", k), type_error),
    list("NULL", NULL, type_error),
    list("list", as.list(rep(0, k)), type_error),
    list("complex", complex(k), fuzz_expect("any")),
    list("all NaN", rep(NaN, k), fuzz_expect("any")),
    list("NA first", replace(rep(0, k), 1, NA), fuzz_expect("any")),
    list("all 1e300", rep(1e300, k), fuzz_expect("any")),
    list("all -1e300", rep(-1e300, k), fuzz_expect("any")),
    list("alternating 1e300", rep_len(c(1e300, -1e300), k), fuzz_expect("any")),
    list("largest double", rep(.Machine$double.xmax, k), fuzz_expect("any")),
    list("all Inf", rep(Inf, k), fuzz_expect("any")),
    list("all -Inf", rep(-Inf, k), fuzz_expect("any")),
    list("tiny", rep(1e-300, k), fuzz_expect("any")))
  for (i in seq_len(k)) {
    for (special in c(NaN, Inf, -Inf, 800, -800))
      points[[length(points) + 1L]] <- list(sprintf("%s at %d", format(special), i),
                                            replace(rep(0, k), i, special), fuzz_expect("any"))
  }
  for (sd in c(1, 5, 50))
    points[[length(points) + 1L]] <- list(sprintf("random, sd %g", sd), rnorm(k, 0, sd),
                                          fuzz_expect("any"))
  lapply(points, function(p) list(label = p[[1]], point = p[[2]], expect = p[[3]]))
}

# The parameters of an object: names and dimensions, in row order, up to
# the count of unconstrained reals (each has as many as it has elements).
fuzz_parameters <- function(obj) {
  dims <- obj$param_dims()
  k <- obj$num_pars_unconstrained()
  taken <- 0
  out <- list()
  for (name in names(dims)) {
    if (taken >= k) break
    out[[name]] <- dims[[name]]
    taken <- taken + prod(dims[[name]])
  }
  out
}

# Named initial values from the parameter part of an output row.
fuzz_init_from_row <- function(params, row) {
  init <- list()
  pos <- 0
  for (name in names(params)) {
    size <- prod(params[[name]])
    values <- row[pos + seq_len(size)]
    init[[name]] <- if (length(params[[name]])) array(values, params[[name]]) else values
    pos <- pos + size
  }
  init
}

# Malformed initial values, parameter by parameter, from a valid list.
fuzz_inits <- function(params, valid) {
  cases <- list()
  add <- function(label, init, expect, sampling = NULL) {
    cases[[length(cases) + 1L]] <<- list(label = label, init = init, expect = expect,
                                         sampling = sampling)
  }
  with_value <- function(name, value) {
    init <- valid
    init[name] <- list(value)
    init
  }
  first <- names(params)[1]
  add("valid", valid, fuzz_expect("value"), sampling = "success")
  add("extra variables", c(valid, list(junk = "x", lp__ = 1, qRate = 0.5)), fuzz_expect("value"))
  add("NULL", NULL, fuzz_expect("error", text = paste("variable", first, "missing"), located = FALSE))
  add("empty list", list(), fuzz_expect("error", text = paste("variable", first, "missing"),
                                        located = FALSE))
  add("unnamed list", unname(valid), fuzz_expect("error", located = FALSE))
  add("numeric vector", unlist(valid), fuzz_expect("error", located = FALSE))
  for (name in names(params)) {
    value <- valid[[name]]
    missing <- fuzz_expect("error", class = "std::runtime_error",
                           text = paste("variable", name, "missing"), located = FALSE)
    transform <- fuzz_expect("error", class = "std::runtime_error",
                             text = paste0("Error transforming variable ", name, ": "),
                             located = FALSE)
    dims <- fuzz_expect("error", class = "std::runtime_error",
                        text = paste0("processing stage=initialization; variable name=", name, ";"),
                        located = FALSE)
    maybe <- function() {
      e <- transform
      e$outcome <- "any"
      e
    }
    add(paste(name, "missing"), valid[names(valid) != name], missing, sampling = "any")
    add(paste(name, "NULL"), with_value(name, NULL), missing)
    add(paste(name, "character"), with_value(name, as.character(value)), missing, sampling = "any")
    add(paste(name, "factor"), with_value(name, factor(value)), missing)
    add(paste(name, "list"), with_value(name, as.list(value)), missing)
    add(paste(name, "NaN"), with_value(name, replace_first(value, NaN)), transform, sampling = "fatal")
    add(paste(name, "NA"), with_value(name, replace_first(value, NA)), transform)
    for (special in c(Inf, -Inf, -1, 2, 1e300, -1e300))
      add(paste(name, "element", special), with_value(name, replace_first(value, special)), maybe(),
          sampling = if (special == -1) "any" else NULL)
    add(paste(name, "logical"), with_value(name, restore(value, "logical")), maybe())
    add(paste(name, "rounded to integers"), with_value(name, restore(round(value), "integer")), maybe())
    add(paste(name, "one value long"), with_value(name, c(value, value[1])), dims, sampling = "fatal")
    add(paste(name, "empty"), with_value(name, value[0]), dims)
    if (length(value) > 1)
      add(paste(name, "one value short"), with_value(name, value[-1]), dims)
    add(paste(name, "as a row matrix"), with_value(name, matrix(value, nrow = 1)), dims)
    add(paste(name, "duplicated, malformed second"), c(valid, setNames(list("bad"), name)),
        fuzz_expect("value"))
  }
  cases
}

# The parts of a located error text: the "Exception: " prefixes counted,
# the text inside, and the locations from the innermost to the outermost.
parse_located <- function(message) {
  prefixes <- 0L
  rest <- message
  while (startsWith(rest, "Exception: ")) {
    rest <- substring(rest, nchar("Exception: ") + 1L)
    prefixes <- prefixes + 1L
  }
  programs <- character()
  lines <- integer()
  pattern <- "(?s)^(.*)  \\(in '([^']*)' at line ([0-9]+)\\)\n$"
  while (grepl(pattern, rest, perl = TRUE)) {
    m <- regmatches(rest, regexec(pattern, rest, perl = TRUE))[[1]]
    rest <- m[2]
    programs <- c(m[3], programs)
    lines <- c(as.integer(m[4]), lines)
  }
  list(prefixes = prefixes, text = rest, programs = programs, lines = lines,
       looks_located = prefixes > 0 || grepl("(in 'model_", message, fixed = TRUE))
}

# Problems of one error message of `model` (character(0) when none).
located_problems <- function(message, model) {
  problems <- character()
  if (grepl("Found before start of program", message, fixed = TRUE))
    problems <- c(problems, "located before the start of the program")
  if (grepl("ran beyond end of program", message, fixed = TRUE))
    problems <- c(problems, "a line beyond the end of the program")
  if (identical(message, "c++ exception (unknown reason)"))
    problems <- c(problems, "an exception not derived from std::exception")
  p <- parse_located(message)
  if (p$looks_located) {
    if (p$prefixes != length(p$programs) || p$prefixes == 0)
      problems <- c(problems, "not of the form \"Exception: ...  (in 'model_<name>' at line <k>)\"")
    if (any(p$programs != paste0("model_", model)))
      problems <- c(problems, paste("located in", paste(unique(p$programs), collapse = ", ")))
    if (any(p$lines < 1))
      problems <- c(problems, "a line below 1")
    if (!nzchar(p$text))
      problems <- c(problems, "an empty text")
  }
  problems
}

# Problems of one outcome against its expectation.
outcome_problems <- function(outcome, expect, model) {
  problems <- character()
  if (!outcome$kind %in% c("value", "error"))
    return(paste("outcome of kind", outcome$kind))
  if (expect$outcome != "any" && outcome$kind != expect$outcome)
    return(if (outcome$kind == "error") paste("unexpected error:", outcome$message)
           else "returned a value where an error was expected")
  if (outcome$kind == "error") {
    message <- outcome$message
    problems <- c(problems, located_problems(message, model))
    p <- parse_located(message)
    if (!is.null(expect$class) && !identical(outcome$class, expect$class))
      problems <- c(problems, sprintf("class %s, expected %s", outcome$class, expect$class))
    if (!is.null(expect$text) && !grepl(expect$text, p$text, fixed = TRUE))
      problems <- c(problems, sprintf("text without \"%s\"", expect$text))
    if (isTRUE(expect$located) && !p$looks_located)
      problems <- c(problems, "not located")
    if (isFALSE(expect$located) && p$looks_located)
      problems <- c(problems, "located where no location is expected")
    if (!is.na(expect$line) && p$looks_located &&
        !identical(tail(p$lines, 1), as.integer(expect$line)))
      problems <- c(problems, sprintf("located at line %s, expected %d",
                                      paste(p$lines, collapse = "/"), expect$line))
    if (length(problems))
      problems <- paste0(problems, " [", gsub("\n", "\\\\n", message), "]")
  }
  problems
}

# ---------------------------------------------------------------------------
# The child side: tries every case of one model and records the outcomes.

# The outcome of one call: its value or its error; warnings are counted.
attempt <- function(expr) {
  warnings <- 0L
  out <- withCallingHandlers(
    tryCatch(list(kind = "value", value = expr),
             error = function(e) list(kind = "error", class = class(e)[1],
                                      message = conditionMessage(e))),
    warning = function(w) {
      warnings <<- warnings + 1L
      invokeRestart("muffleWarning")
    })
  out$warnings <- warnings
  out
}

# Problems of a value returned by a model method.
value_problems <- function(op, value, k, row_length) {
  ok <- switch(op,
    log_prob = is.numeric(value) && length(value) == 1,
    log_prob_gradient = is.numeric(value) && length(value) == 1 &&
      length(attr(value, "gradient")) == k,
    grad_log_prob = is.numeric(value) && length(value) == k &&
      length(attr(value, "log_prob")) == 1,
    constrain_pars = is.numeric(value) && length(value) == row_length,
    unconstrain_pars = is.numeric(value) && length(value) == k,
    TRUE)
  if (ok) character() else sprintf("%s returned a value of the wrong shape", op)
}

# The evaluations tried on every object that a data case constructs.
evaluate_object <- function(obj, record) {
  k <- obj$num_pars_unconstrained()
  row_length <- length(obj$constrained_param_names(TRUE, TRUE))
  set.seed(7)
  points <- list(zeros = rep(0, k), random = rnorm(k))
  for (label in names(points)) {
    u <- points[[label]]
    record("log_prob", label, attempt(obj$log_prob(u, TRUE, FALSE)), k, row_length)
    record("grad_log_prob", label, attempt(obj$grad_log_prob(u, FALSE)), k, row_length)
    record("constrain_pars", label, attempt(obj$constrain_pars(u)), k, row_length)
  }
}

# Runs every case of `model`, appending each case's label to `progress`
# before it starts; returns the records of all calls.
fuzz_run_model <- function(model, data_cases, progress) {
  cls <- veldtscope::stanmodels[[model]]@mk_cppmodule(NULL)
  records <- list()
  started <- function(label) cat(label, "\n", sep = "", file = progress, append = TRUE)
  keep <- function(case, op, outcome, expect, extra = character()) {
    records[[length(records) + 1L]] <<- list(group = case$group, label = case$label, op = op,
                                             outcome = outcome, expect = expect,
                                             problems = extra)
  }
  calls <- 0L

  for (case in data_cases) {
    started(paste("data:", case$label))
    obj <- NULL
    outcome <- attempt(obj <- new(cls, case$data, case$seed, function() NULL))
    outcome$value <- NULL
    keep(case, "new", outcome, case$expect)
    if (!is.null(obj)) {
      eval_expect <- fuzz_expect(if (case$expect$eval == "error") "error" else "any")
      evaluate_object(obj, function(op, label, outcome, k, row_length) {
        extra <- if (outcome$kind == "value") value_problems(op, outcome$value, k, row_length)
        e <- if (op == "constrain_pars") fuzz_expect("any") else eval_expect
        if (e$outcome == "error") e$located <- TRUE
        outcome$value <- NULL
        keep(case, paste(op, "at", label), outcome, e, extra)
      })
    }
  }

  valid <- fuzz_valid_data(fuzz_declarations(model))
  obj <- new(cls, valid, 1L, function() NULL)
  k <- obj$num_pars_unconstrained()
  row_length <- length(obj$constrained_param_names(TRUE, TRUE))
  calls_of_point <- list(
    log_prob = function(u) obj$log_prob(u, TRUE, FALSE),
    log_prob_gradient = function(u) obj$log_prob(u, FALSE, TRUE),
    grad_log_prob = function(u) obj$grad_log_prob(u, TRUE),
    grad_log_prob_no_jacobian = function(u) obj$grad_log_prob(u, FALSE),
    constrain_pars = function(u) obj$constrain_pars(u))
  for (point in fuzz_points(k)) {
    case <- list(group = "point", label = point$label)
    for (op in names(calls_of_point)) {
      started(paste("point:", point$label, op))
      outcome <- attempt(calls_of_point[[op]](point$point))
      shape_op <- if (op == "grad_log_prob_no_jacobian") "grad_log_prob" else op
      extra <- if (outcome$kind == "value") value_problems(shape_op, outcome$value, k, row_length)
      expect <- point$expect
      if (op == "constrain_pars" && expect$outcome == "value") expect$outcome <- "any"
      outcome$value <- NULL
      keep(case, op, outcome, expect, extra)
    }
  }

  # the flags and the other methods, on an object of their own
  flags <- new(cls, valid, 1L, function() NULL)
  zero <- rep(0, k)
  method_cases <- list(
    list("log_prob jacobian NA", function() flags$log_prob(zero, NA, FALSE), "any"),
    list("log_prob jacobian text", function() flags$log_prob(zero, "yes", FALSE), "error"),
    list("log_prob two jacobian flags", function() flags$log_prob(zero, c(TRUE, FALSE), FALSE), "error"),
    list("log_prob gradient NULL", function() flags$log_prob(zero, TRUE, NULL), "error"),
    list("log_prob numeric flags", function() flags$log_prob(zero, 1, 0), "value"),
    list("log_prob two arguments", function() flags$log_prob(zero, TRUE), "error"),
    list("grad_log_prob jacobian NA", function() flags$grad_log_prob(zero, NA), "any"),
    list("grad_log_prob no flag", function() flags$grad_log_prob(zero), "error"),
    list("constrain_pars two arguments", function() flags$constrain_pars(zero, zero), "error"),
    list("constrained_param_names NA", function() flags$constrained_param_names(NA, NA), "any"),
    list("constrained_param_names text", function() flags$constrained_param_names("a", TRUE), "error"),
    list("unconstrained_param_names NULL", function() flags$unconstrained_param_names(NULL, TRUE), "error"),
    list("param_oi_tidx unknown names", function() flags$param_oi_tidx(c("zz", "lp__", "psi_Sampled[99]")), "value"),
    list("param_oi_tidx NULL", function() flags$param_oi_tidx(NULL), "error"),
    list("update_param_oi unknown names", function() flags$update_param_oi(c("zz", "yy")), "value"),
    list("param_fnames_oi after the update", function() flags$param_fnames_oi(), "value"),
    list("update_param_oi numbers", function() flags$update_param_oi(1:3), "any"),
    list("num_pars_unconstrained extra argument", function() flags$num_pars_unconstrained(1), "any"))
  for (m in method_cases) {
    started(paste("method:", m[[1]]))
    outcome <- attempt(m[[2]]())
    outcome$value <- NULL
    keep(list(group = "method", label = m[[1]]), "call", outcome, fuzz_expect(m[[3]]))
  }

  # initial values: from a point whose output row the model writes
  params <- fuzz_parameters(obj)
  set.seed(11)
  start <- zero
  row <- tryCatch(obj$constrain_pars(start), error = function(e) NULL)
  tries <- 0
  while (is.null(row) && tries < 20) {
    start <- rnorm(k, 0, 0.5)
    row <- tryCatch(obj$constrain_pars(start), error = function(e) NULL)
    tries <- tries + 1
  }
  if (is.null(row)) stop("no point of the valid data set gives an output row")
  valid_init <- fuzz_init_from_row(params, row)
  for (init in fuzz_inits(params, valid_init)) {
    case <- list(group = "init", label = init$label)
    started(paste("init:", init$label))
    outcome <- attempt(obj$unconstrain_pars(init$init))
    extra <- if (outcome$kind == "value") value_problems("unconstrain_pars", outcome$value, k, row_length)
    if (init$label == "valid" && outcome$kind == "value" &&
        !isTRUE(all.equal(as.numeric(outcome$value), start, tolerance = 1e-8)))
      extra <- c(extra, "unconstrain_pars does not invert constrain_pars")
    outcome$value <- NULL
    keep(case, "unconstrain_pars", outcome, init$expect, extra)

    if (is.null(init$sampling)) next
    started(paste("sampling:", init$label))
    printed <- character()
    outcome <- attempt(suppressMessages(
      printed <- capture.output(fit <- rstan::sampling(
        veldtscope::stanmodels[[model]], data = valid, init = list(init$init), chains = 1,
        iter = 10, warmup = 5, seed = 1, refresh = 0))))
    extra <- character()
    if (outcome$kind == "value") {
      mode <- fit@mode
      errors <- grep("Error", printed, value = TRUE)
      if (init$sampling == "success" && mode != 0L)
        extra <- paste("sampling from valid initial values did not run:", paste(errors, collapse = " "))
      if (init$sampling == "fatal" && mode == 0L)
        extra <- "sampling ran from initial values that cannot be transformed"
      if (init$sampling == "fatal" && mode != 0L &&
          !any(grepl(sub(" .*", "", init$label), errors, fixed = TRUE)))
        extra <- paste("sampling stopped without naming the parameter:", paste(errors, collapse = " "))
      elsewhere <- grepl("(in 'model_", errors, fixed = TRUE) &
        !grepl(sprintf("(in 'model_%s'", model), errors, fixed = TRUE)
      if (any(elsewhere))
        extra <- c(extra, paste("error located in another model:", errors[elsewhere][1]))
    }
    outcome$value <- NULL
    keep(list(group = "sampling", label = init$label), "sampling", outcome, fuzz_expect("any"), extra)
  }
  records
}
