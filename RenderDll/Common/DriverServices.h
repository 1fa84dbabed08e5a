#pragma once
// The driver's side of the engine services record: a copy of what the
// engine handed the constructor, and the allocator and system object taken
// from it. Built into the render drivers only, never into the engine.
#include "Engine/App/EngineServices.h"

extern SEngineServices gServices;

// First thing a driver's constructor export does: copies the record and
// binds gpSystem and gpMalloc, so that new and delete work from then on.
void DriverBindServices(const SEngineServices* services);
