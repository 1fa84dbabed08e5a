#pragma once
// The client of the fuzz targets, among doubles of the engine around it.
#include <cstdint>

struct SSizeBuf;

// Once per process: the system double, the client and the network layer.
void ClientFuzzSetup();
// A game context with two models and two sounds, as a server sends it.
int  ClientFuzzContext(SSizeBuf* message);
extern int    gnModels;       // models loaded since the last context
extern double gdFuzzTime;     // the network clock
