#pragma once
// Helpers of the application tests. The test program runs in a fresh
// temporary folder of its own.
#include <SDL.h>
#include <string>
#include <vector>
#include "Engine/App/RealNorvaApp.h"
#include "Platform/Win32/Window.h"
#include "System/Win32/Win32SystemDriver.h"
#include "TestFile.h"

// The application object of the test program: gpApp with its local state,
// while the test system stays gpSystem. The test system has a keyboard.
CRealNorvaApp* TestApp();

// Queued input events from the read index on, each as {kind, v0, v1, v2, v3};
// the queue is emptied.
std::vector<std::vector<int>> TakeEvents();

// A window of the main window procedure's class; it becomes ghWnd.
HWND MainWindow();

// Takes what the windows' own appearance brings (focus comes late): pumps
// SDL and the messages until five rounds of 10 ms bring nothing (a second at
// the most), then drops the queued input events.
void SettleWindows();
// SDL events for the SDL window of that id.
SDL_Event SDLWindowEvent(Uint32 id, Uint8 what);
SDL_Event SDLKeyEvent(Uint32 id, Uint32 type, SDL_Keycode sym);

// Opens the test render driver (beside the test program) as gpRender.
bool OpenTestDriver();
void CloseTestDriver();

// Sets a variable by its record, registering it first.
void Set(CVariable& v, const char* text);
