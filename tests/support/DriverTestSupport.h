#pragma once
// What the render drivers' tests share: the engine's video variables, the
// window procedure the tests hand a driver, the build folders and a
// services record as the engine fills it.
#include <string>
#include "Engine/App/EngineServices.h"

// The engine's video variables with their defaults; the engine registers
// them, the driver reads and writes them by name.
void RegisterVideoVariables();
void UnregisterVideoVariables();

// The window procedure the tests hand the driver; it counts what it gets.
struct SWindowMessages
{
    int mnCreate = 0;
    int mnDestroy = 0;
};
extern SWindowMessages gWindowMessages;
extern void* gpTestWndProc;             // what the services record points at

// The build folders.
std::string BinFolder();
std::string TestsFolder();

// A services record as the engine fills it, with the test window procedure.
void FillTestServices(SEngineServices* services);
