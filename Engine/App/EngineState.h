#pragma once
// The engine's state that the console, the variable command and the input
// read: whether the world holds a level, whether the application finished
// its start-up.
int EngineLevelLoaded();
int EngineAppInitialized();
