#pragma once
// Helpers of the application tests. The test program runs in a fresh
// temporary folder of its own.
#include <string>
#include <vector>
#include "Engine/App/RealNorvaApp.h"
#include "Platform/Win32/Window.h"
#include "TestFile.h"

// The application object of the test program: gpApp with its local state,
// while the test system stays gpSystem. The test system has a keyboard.
CRealNorvaApp* TestApp();

// Queued input events from the read index on, each as {kind, v0, v1, v2, v3};
// the queue is emptied.
std::vector<std::vector<int>> TakeEvents();

// A window of the main window procedure's class; it becomes ghWnd.
HWND MainWindow();

// Removes and dispatches every pending message as the main loop does.
void PumpMessages();

// Opens the test render driver (beside the test program) as gpRender.
bool OpenTestDriver();
void CloseTestDriver();

// Sets a variable by its record, registering it first.
void Set(CVariable& v, const char* text);
