#pragma once
// The engine doubles of the in-process server fuzz targets (ServerDoubles.cpp).
#include "tests/fuzz/support/FuzzSystem.h"

// Shows a print when NORVA_FUZZ_VERBOSE is set; none ends the run.
void FuzzServerPrintf(int level, const char* text);
