\name{veldtscope-package}
\alias{veldtscope-package}
\alias{veldtscope}
\docType{package}
\title{Bayesian occupancy models with false records and spatial effects}
\description{
  Precompiled Stan models of species presence from repeated trials whose
  records may be missed or false. Each sampled cell has a number of trials
  and of records; a present cell records with a detection probability, an
  absent one falsely with a false-record probability. The models are
  fitted with \pkg{rstan}: sampling, optimisation and variational
  inference.
}
\details{
  The models are in \code{\link{stanmodels}}. Each is a \code{stanmodel}
  object that \code{\link[rstan]{sampling}}, \code{\link[rstan]{optimizing}}
  and \code{\link[rstan]{vb}} take as it is, with a named data list.
}
\seealso{\code{\link{stanmodels}}}
\keyword{package}
