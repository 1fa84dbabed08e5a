#pragma once
// The application's real state that the console, the variable command and
// the input read, set for tests: a level held by the world (a dummy
// pointer that nothing reads through), and an application object that has
// finished its start-up (made once, never run).
void SetLevelLoaded(bool loaded);
void SetAppInitialized(bool initialized);
