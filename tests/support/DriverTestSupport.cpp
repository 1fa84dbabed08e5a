// What the render drivers' tests share: the engine's video variables, a
// window procedure that counts, the build folders and the services record.
#include "DriverTestSupport.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Platform/Win32/ModuleFile.h"
#include "Platform/Win32/Window.h"
#include <cstdlib>

// ---------------------------------------------------------------- video variables

static CVariable gVideoVariables[] =
{
    { "vid_FullScreen", "0", 0 },
    { "vid_Width", "640", 0 },
    { "vid_Height", "480", 0 },
    { "vid_ColorDepth", "16", 0 },
    { "vid_ZDepth", "16", 0 },
    { "vid_AlphaDepth", "8", 0 },
    { "vid_StencilDepth", "4", 0 },
    { "vid_XPos", "0", 0 },
    { "vid_YPos", "0", 0 },
    { "vid_Gamma", "1.2", 0 },
};

// The variables live in a static array, so UnregisterVideoVariables works on the very objects
// registered here.
void RegisterVideoVariables()
{
    for (CVariable& v : gVideoVariables)
        v.mfRegister();
}

void UnregisterVideoVariables()
{
    for (CVariable& v : gVideoVariables)
        v.mfUnregister();
}

// ---------------------------------------------------------------- window procedure

SWindowMessages gWindowMessages;

// Every message is answered with 1, counted or not. The counters only go up here, so a test
// compares with an earlier value or sets them back itself.
static LRESULT TestWndProc(HWND, UINT message, WPARAM, LPARAM)
{
    if (message == WM_CREATE)
        gWindowMessages.mnCreate++;
    else if (message == WM_DESTROY)
        gWindowMessages.mnDestroy++;
    return 1;
}

static WNDPROC gTestWndProc = TestWndProc;
// Holds the address of the variable, not of the procedure: whoever calls it has to go through one
// more pointer.
void* gpTestWndProc = &gTestWndProc;

// ---------------------------------------------------------------- folders and services

std::string TestsFolder()
{
    return ProgramFolder();
}

std::string BinFolder()
{
    const char* build = getenv("NORVA_BUILD");
    // An empty variable counts as unset, since it would otherwise give "/Bin" at the root. With
    // "/x" the result is "/x/Bin".
    if (build && *build)
        return std::string(build) + "/Bin";
    return TestsFolder() + "/../Bin";
}

void FillTestServices(SEngineServices* services)
{
    // The general fill comes first, so that the test procedure replaces whatever it may leave in
    // pWndProc.
    FillEngineServices(services);
    services->pWndProc = gpTestWndProc;
}
