#pragma once
// The client of the demo fuzz target, among doubles of the engine around it.
#include <cstdint>

// Once per process: the system double, the client and the network layer.
void ClientFuzzSetup();
extern int    gnModels;       // models loaded since the last context
extern double gdFuzzTime;     // the network clock
