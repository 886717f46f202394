# Child process of the fuzz test: tries every case of one model and saves
# the outcomes. Arguments: the fixtures file, the model, the file of its
# data cases, the result file and the progress file.
args <- commandArgs(trailingOnly = TRUE)
source(args[1])
suppressPackageStartupMessages(library(veldtscope))
started <- proc.time()[["elapsed"]]
data_cases <- readRDS(args[3])
records <- fuzz_run_model(args[2], data_cases, args[5])
saveRDS(list(model = args[2], data_cases = length(data_cases), records = records,
             seconds = proc.time()[["elapsed"]] - started),
        args[4])
