// The engine around the client game for the fuzz targets that run it beside
// the in-process server: a silent sound, a console and menu that draw
// nothing, no movie, no demo file and no input device. No render device is
// open unless a target sets gpRender: without one nothing is precached and
// the visuals that need media are left out (the client game's own rule).
#include <cstring>
#include "Engine/App/Console.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/Client/AviPlay.h"
#include "Engine/Client/Interface/Menu.h"
#include "Engine/Sound/Sound.h"
#include "System/Win32/Event.h"
#include "System/Win32/InputDevices.h"
#include "System/Win32/SystemDriver.h"

CWin32TrackerDriver* gpTrackers[2] = {};
int gnLastKey = 0;
CRender3D* gpRender = nullptr;
// The renderer's effector table: none here.
struct SEffector;
SEffector*** gpppEffectors = nullptr;
int*         gpNumEffectors = nullptr;
CConsole gConsole;
void CConsole::mfOpen() {}
void CConsole::mfClose() {}
void CConsole::mfInit() {}
void CConsole::mfPrintf(const char*, ...) {}
void CConsole::mfExecuteInput(const char*) {}
void CConsole::mfDraw() {}
int  CConsole::mfIsOpen() { return 0; }
void CConsole::mfClear() {}
CConsole::~CConsole() {}
void CConsole::mfBeginFrame() {}
void CConsole::mfEndFrame() {}
// The menus: none opens here.
CWindowDispatcher::CWindowDispatcher() {}
CWindowDispatcher::~CWindowDispatcher() {}
CMenu::~CMenu() {}
void CMenu::mfOpen(int) {}
void CMenu::mfDraw() {}
void CMenu::mfMissionEnd(int) {}
CMenu gMenu;
CEvent gEvent;
CEvent::~CEvent() {}
void CEvent::mfClear() {}
CSound gSound;
CSound::~CSound() {}
void CSound::mfUpdate() {}
void CSound::mfSetListener(const float*, const float*, const float*) {}
int  CSound::mfSoundIndex(const char* name, int) { return 1 + ((int)strlen(name) & 31); }
int  CSound::mfPlay(int, int, int, int, const float*, const float*, const float*, int, int) { return 0; }
int  CSound::mfStop(int, int, int, int) { return 0; }

// No movie plays and no AVI file is written.
CAviWriter* OpenDemoAviWriter(const char*) { return nullptr; }
void CloseDemoAviWriter(CAviWriter*) {}
void AviCaptureWindow(CAviWriter*) {}
CAviPlay* gpAviPlay = nullptr;
// No demo is recorded or played here.
char gszDemosPath[MAX_SYSPATH] = ".";
int gnInError = 0;
#ifndef NORVA_FUZZ_RENDER
void StripExtension(const char* path, char* out) { strcpy(out, path); }
#endif
int CAviPlay::mfMovieUpdate() { return 0; }
void CAviPlay::mfWaveDone() {}
