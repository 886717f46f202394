#ifndef VELDTSCOPE_MODEL_HPP
#define VELDTSCOPE_MODEL_HPP

// Everything a model source needs: Stan's model header, the shared
// mechanisms, and the module definition.
#include <stan/model/model_header.hpp>
#include <veldtscope/cell_data.hpp>
#include <veldtscope/checks.hpp>
#include <veldtscope/data.hpp>
#include <veldtscope/generated_quantities.hpp>
#include <veldtscope/likelihood.hpp>
#include <veldtscope/model_base.hpp>
#include <veldtscope/output.hpp>
#include <veldtscope/parameters.hpp>
#include <veldtscope/priors.hpp>
#include <veldtscope/program.hpp>
#include <veldtscope/variables.hpp>
#include <veldtscope/module.hpp>

#endif
