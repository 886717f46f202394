# A spatial fit with veldtscope: presence on a grid of 15 x 15 cells, a
# quarter of them sampled, estimated with psiip_CAR, and the presence
# estimates of cells that were never sampled.
library(veldtscope)

# Rook adjacency of the grid, cell ids running row by row.
nrow <- 15; ncol <- 15; n <- nrow * ncol
id <- matrix(seq_len(n), nrow, ncol, byrow = TRUE)
W_sparse <- rbind(cbind(as.vector(id[, -ncol]), as.vector(id[, -1])),   # left-right
                  cbind(as.vector(id[-nrow, ]), as.vector(id[-1, ])))   # up-down
storage.mode(W_sparse) <- "integer"

# D_sparse: the neighbour counts; lambda: the eigenvalues of D^-1/2 W D^-1/2.
W <- matrix(0, n, n)
W[W_sparse] <- 1
W[W_sparse[, 2:1]] <- 1
D_sparse <- rowSums(W)
scale <- 1 / sqrt(D_sparse)
lambda <- eigen(W * outer(scale, scale), symmetric = TRUE, only.values = TRUE)$values

# Simulated records: presence follows a smooth surface; each sampled cell
# has 6 trials, detected with p = 0.7 where present, falsely recorded with
# q = 0.05 where absent.
set.seed(42)
surface <- plogis(2.5 * sin(1.5 * pi * col(id) / ncol) + 2 * cos(pi * row(id) / nrow))
present <- rbinom(n, 1, t(surface))   # by cell id, row by row
sampledId <- sort(sample.int(n, n %/% 4))
notSampledId <- setdiff(seq_len(n), sampledId)
N <- rep(6L, length(sampledId))
y <- rbinom(length(sampledId), N, ifelse(present[sampledId] == 1, 0.7, 0.05))

data <- list(nSampledCells = length(sampledId), sampledId = sampledId,
             nNotSampled = length(notSampledId), notSampledId = notSampledId,
             n = n, W_n = nrow(W_sparse), W_sparse = W_sparse,
             D_sparse = D_sparse, lambda = lambda,
             N = N, y = y, q = 0.05, minP = 0.3)

fit <- rstan::sampling(stanmodels$psiip_CAR, data = data, chains = 2, iter = 600,
                       seed = 1, refresh = 0)

# Posterior presence probability of some cells that were never sampled.
pp <- colMeans(rstan::extract(fit, pars = "pp")$pp)
shown <- head(notSampledId, 10)
print(data.frame(cell = shown, presence = round(pp[shown], 3), simulated = present[shown]))
