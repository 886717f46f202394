#ifndef VELDTSCOPE_SPATIAL_MODEL_HPP
#define VELDTSCOPE_SPATIAL_MODEL_HPP

// Everything a spatial model source needs: what every model needs, and the
// spatial data, the assembly of the presence of all cells, the spatial
// model-block terms and the sparse CAR density.
#include <veldtscope/model.hpp>
#include <veldtscope/area_presence.hpp>
#include <veldtscope/sparse_car.hpp>
#include <veldtscope/spatial_data.hpp>
#include <veldtscope/spatial_terms.hpp>

#endif
