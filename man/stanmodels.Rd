\name{stanmodels}
\alias{stanmodels}
\docType{data}
\title{The precompiled occupancy models}
\description{
  A named list of the package's models as \pkg{rstan} \code{stanmodel}
  objects, ready for \code{\link[rstan]{sampling}},
  \code{\link[rstan]{optimizing}} and \code{\link[rstan]{vb}}. Each model
  is compiled into the package; nothing is compiled when it is used.
}
\usage{
stanmodels
}
\format{
  A named list of objects of class \code{stanmodel}, one per model:
  \describe{
    \item{\code{psiip}}{one detection probability \code{p} for all sampled
      cells, the false-record probability \code{q} given as data.}
    \item{\code{psiipi}}{a detection probability per cell between an
      estimated lower and upper bound, \code{q} given as data.}
    \item{\code{psiipq}}{one detection probability, \code{q} estimated.}
    \item{\code{psiipiq}}{a detection probability per cell, \code{q}
      estimated.}
    \item{\code{psiip_CAR}, \code{psiipi_CAR}, \code{psiipq_CAR},
      \code{psiipiq_CAR}}{the same four with a sparse conditional
      autoregressive prior on the presence probabilities of all cells of
      the area, sampled or not.}
  }
  Only the models built into the installed package are in the list; see
  \code{names(stanmodels)}.
}
\details{
  Every model takes the data of its sampled cells: \code{nSampledCells},
  the number of trials \code{N} (each at least 1) and of records \code{y}
  (each at least 0) per cell, the false-record probability \code{q} where
  it is data, and the smallest admissible detection probability
  \code{minP}. Integer data must be passed as R integers.

  The spatial models take first the cells of the whole area:
  \code{nSampledCells} and their ids \code{sampledId}, \code{nNotSampled}
  and \code{notSampledId}, the number of cells \code{n}, the number of
  neighbour pairs \code{W_n}, the pairs \code{W_sparse} (an integer matrix
  of \code{W_n} rows and 2 columns of cell ids), the neighbour counts
  \code{D_sparse} (each at least 1) and \code{lambda}, the eigenvalues of
  \eqn{D^{-1/2} W D^{-1/2}}{D^-1/2 W D^-1/2}.

  Data that break these rules fail when the model object is made, with an
  error that names the variable, the rule and the line of the model at
  which it was checked.
}
\examples{
names(stanmodels)
\dontrun{
d <- list(nSampledCells = 3L, N = c(5L, 4L, 7L), y = c(2L, 0L, 3L),
          q = 0.05, minP = 0.1)
fit <- rstan::sampling(stanmodels$psiip, data = d, chains = 1, iter = 500)
}
}
\keyword{datasets}
