# Simulates a small occupancy survey and fits the model psiip by NUTS.
#
# 150 cells, 6 visits each; a present cell records a visit with probability
# p = 0.55, an absent one falsely with q = 0.03 (known, given as data).
library(veldtscope)

set.seed(2027)
cells <- 150
present <- rbinom(cells, 1, 0.4)
N <- rep(6L, cells)
y <- rbinom(cells, N, ifelse(present == 1, 0.55, 0.03))

data <- list(nSampledCells = cells, N = N, y = y, q = 0.03, minP = 0.1)
fit <- rstan::sampling(stanmodels$psiip, data = data, chains = 2, iter = 1000,
                       seed = 1, refresh = 0)

print(fit, pars = c("p", "psi", "chi_sq", "npars", "lLh", "AIC", "AICc", "bAIC"),
      probs = c(0.05, 0.5, 0.95))
print(fit, pars = paste0("psi_Sampled[", 1:8, "]"), probs = c(0.05, 0.5, 0.95))

pp <- colMeans(rstan::extract(fit, "pp")$pp)
cat(sprintf("\ncells classified correctly by posterior presence: %.1f%%\n",
            100 * mean((pp > 0.5) == (present == 1))))
