#pragma once
// The engine doubles of the in-process server fuzz targets (ServerDoubles.cpp).
#include "tests/fuzz/support/FuzzSystem.h"

// Shows a print when NORVA_FUZZ_VERBOSE is set; none ends the run.
void FuzzServerPrintf(int level, const char* text);

struct SServerClient;

// The clock the network layer reads; a target moves it on.
extern double gdFuzzClock;
// The server's two client slots; slot 0 is the fuzzed player's.
extern SServerClient gaFuzzSlots[2];

// Slot 0 connected over the local loop and signed on.
void FuzzServerSignOn();
// A dedicated server on the level with slot 0 signed on; the level's
// models are kept reachable past the registry's end at exit.
void FuzzServerStart(const char* level);
// The model registry's table dies with the static objects at exit, the
// models live on: a copy keeps them reachable (again after models loaded).
void FuzzKeepModels();
