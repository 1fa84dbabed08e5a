#pragma once
// The render core as the model and level fuzz targets link it: the state
// the draw slots read, a list that keeps its entries for the fills, a batch
// that starts again when full, and no renderer.
#include <cstdint>
#include <utility>
#include <vector>

class CRendElement;

// The entries the draws listed since the last clear (at most 4096).
extern std::vector<std::pair<uint32_t, CRendElement*>> gFuzzItems;
