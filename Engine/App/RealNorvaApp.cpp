// The application object: start-up, devices, game errors, clearing between
// games and shutdown.
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Console.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/Interface.h"
#include "Engine/Client/Interface/Menu.h"
#include "Engine/Client/Interface/PlayScreens.h"
#include "Engine/Client/Screen.h"
#include "Engine/Net/Net.h"
#include "System/Win32/Win32SystemDriver.h"
#include "Shared/Basic/ResFile.h"
#include "Engine/Net/NetHostLink.h"
#include "System/Win32/NetLanWINSOCK.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/StringPool.h"
#include "Engine/Sound/CDAudio.h"
#include "Engine/Sound/Sound.h"
#include "Engine/World/World.h"
#include "Engine/App/EngineState.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/ByteOrder.h"
#include "Shared/Basic/IniFile.h"
#include "Shared/Basic/LocalizedStrings.h"
#include "Shared/Basic/MathLib.h"
#include "Shared/Basic/Names.h"
#include "Shared/Basic/Random.h"
#include "Shared/Basic/TextUtil.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/ConsoleWindow.h"
#include "System/Win32/Event.h"
#include "System/Win32/InputDevices.h"
#include "System/Win32/InputKeyboard.h"
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

CRealNorvaApp* gpApp = nullptr;
int gnDedicated = 0;
// Set while mfError cleans up, so that an error raised by the cleanup itself is noticed.
int gnInError = 0;
// Set by mfClearMemory: 1 when the render resources stayed loaded, 0 when they were freed.
int gbResourcesKept = 0;
int gbSqrtTablesBuilt = 0;
// The number of players asked for, 1 to 32. The server's slot array can be larger, as
// mfReadServerOptions makes at least four slots.
int gnMaxClients = 16;

SHostState gHostState = { 0, 0.0f, 0.0, 0.0, nullptr, nullptr };

// Each entry is a name, a start value and flags. mfSetLocalState registers them from a list of its
// own, so a new variable has to be added there too.
CVariable cv_maxFPS          = { "maxFPS", "90", 0 };
CVariable cv_Rate            = { "Rate", "3000", VF_USERINFO };
CVariable cv_Snaps           = { "Snaps", "20", VF_USERINFO };
CVariable cv_FilterTime      = { "FilterTime", "0", 0 };
CVariable cv_ShowActivate    = { "ShowActivate", "0", 0 };
CVariable cv_ShowTrace       = { "ShowTrace", "0", 0 };
CVariable cv_Log             = { "Log", "0", 0 };
CVariable cv_FragLimit       = { "FragLimit", "0", VF_SERVER };
CVariable cv_CaptureLimit    = { "CaptureLimit", "0", VF_SERVER };
CVariable cv_TimeLimit       = { "TimeLimit", "0", VF_SERVER };
CVariable cv_TeamPlay        = { "TeamPlay", "0", 0 };
CVariable cv_NoExit          = { "NoExit", "0", 0 };
CVariable cv_Skill           = { "Skill", "1", 0 };
CVariable cv_PointsOfVictory = { "PointsOfVictory", "100", VF_SERVER };
CVariable cv_Developer       = { "Developer", "0", 0 };
CVariable cv_fpu_precision   = { "fpu_precision", "1", 0 };
CVariable cv_Pausable        = { "Pausable", "1", 0 };
CVariable cv_temp1           = { "temp1", "0", 0 };
CVariable cv_write_orgs      = { "write_orgs", "0", 0 };
// The start-up code does not look at this variable: it decides on the intro by the profile key of
// the same name.
CVariable cv_Intro_played    = { "Intro_played", "0", 0 };

// One step of the loading screen: its line, then the bar moves on.
static void LoadingStep(const char* name, int line, int& pos)
{
    gScreen.mfDrawLoadingScreen(LocalizedText(CName(name, NAME_ADD)), line, 1, 1, pos);
    // The step is drawn before the bar moves on, so callers must call this ahead of the work it
    // announces.
    pos += 5;
}

// The banner of the log's opening and closing.
static void LogBanner(CSystemDriver* system, const char* what)
{
    char date[16], tim[16];
    DateAndTime(date, tim);
    system->mfPrintf(4, "\n==========================================\n");
    system->mfPrintf(4, "Log file %s: %s (%s)\n", what, date, tim);
    system->mfPrintf(4, "==========================================\n");
}

// The world model pointer is the sign of a loaded level, which is why mfError and mfClearMemory
// set it to null.
int EngineLevelLoaded() { return gWorld.mcpModel != nullptr; }
// Can be asked before the application object exists, as gpApp is tested first.
int EngineAppInitialized() { return gpApp && gpApp->mbInitialized; }

CRealNorvaApp::CRealNorvaApp()
{
    mdRealTime = 0;
    mdLastFrameTime = 0;
    mnFrameCount = 0;
    // gpMalloc must already be set when the application object is built.
    gHostState.mpMalloc = gpMalloc;
}

// ---------------------------------------------------------------- shutdown

CRealNorvaApp::~CRealNorvaApp()
{
    try {
    // Cleared first, so that EngineAppInitialized answers no during the whole shutdown.
    mbInitialized = 0;
    mfPrintf(4, "\nCleaning up...\n\n");
    if (!gnDedicated)
    {
        mfPrintf(4, "  Client close...\n");
        gClient.mfShutdown();
        mfPrintf(4, "  Sound subsystem close...\n");
        gSound.mfClose();
        mfPrintf(4, "  CDAudio close...\n");
        gCDAudio.mfShutdown();
    }
    // Server, network and console close in the reverse of the order in which mfInitialize starts
    // them.
    mfPrintf(4, "  Server close...\n");
    gServer.mfShutdown();
    mfPrintf(4, "  Network close...\n");
    gNet.mfShutdown();
    mfPrintf(4, "  Console close...\n");
    gConsole.mfShutdown();
    CName::mfShutdown();
    mfPrintf(4, "  Close system-depended devices...\n");
    mfCloseDevices();
    LogBanner(this, "close");
    DestroyConsoleWindow();
    }
    catch (...)
    {
        // A destructor cannot pass the error on: report it as the top frame would.
        mfPushHistory("%s", "CRealNorvaApp::~CRealNorvaApp");
        mfCriticalError("RunNorvaEngine");
    }
}

// ---------------------------------------------------------------- start-up

int CRealNorvaApp::mfInitialize(int argc, char** argv)
{
    TRACE_TRY
    mnArgc = argc;
    mpArgv = argv;
    LogBanner(this, "open");
    mfPrintf(4, "\nStart Engine (Version: %.2f)\n", 2.0);
    mfPrintf(4, "File system init...\n");
    InitFileSystem("../Data");

    // The qualified call runs the base class's start-up; an unqualified one would call this method
    // again.
    CSystemDriver::mfInitialize(argc, argv);
    if (gnQuitRequest)
        return 0;   // -help: the engine main shuts down
    // The processor clock is calibrated now: the pack cache and the network
    // take their time from it.
    SetResFileClock([] { return (float)ClockSeconds(); });
    gpfnNetClock = ClockSeconds;

    // The seed is the system's millisecond counter, so the random sequence differs from run to
    // run.
    NSRand(timeGetTime());

    CName("Norva", NAME_ADD);
    CName::mfCheckHardcoded();
    LoadLocalizedStrings();
    LoadProfileUsers();

    mfPrintf(4, "Command line init...\n");
    InitCommon();
    // The byte-order set-up is shared with the render drivers; its "path"
    // command, which does nothing, belongs to the engine alone.
    if (!gCmd.mfCommandExists("path"))
        gCmd.mfAddCommand("path", [] {});
    mfPrintf(4, "Console init...\n");
    gConsole.mfInit();
    mfPrintf(4, "Command script init...\n");
    gCmd.mfInit();
    mfPrintf(4, "Set local state...\n");
    // Registers the variables and commands and allocates the client slots, so all of these are in
    // place before the server starts and before mfExecStartUp queues any command.
    mfSetLocalState();
    mfPrintf(4, "Extern language init...\n");
    InitStringPool();
    mfPrintf(4, "Network init...\n");
    gNet.mfInit();
    mfPrintf(4, "Server init...\n");
    // Goes through a function pointer, so the code that drains incoming packets need not know the
    // WinSock driver. A lambda without captures converts to such a pointer.
    gpfnDrainIncoming = [] { gNetLanWINSOCK.mfDrainIncoming(); };
    gServer.mfInit();
    if (!gnDedicated)
    {
        mfPrintf(4, "Screen init...\n");
        gScreen.mfInit();
        mfPrintf(4, "Client init...\n");
        gClient.mfInit();
    }
    // Only queues text; nothing from the profile is executed at this point.
    mfExecStartUp();

    mfPrintf(4, "\n  Opening System-depended devices...\n\n");
    if (!mfOpenDevices(argc, argv, "Norva-2"))
        mfFatal("Error opening system devices!");

    // The bar runs 10 for initialization, 18 for the renderer, 23 for sound, 28 for CD audio, 33
    // for the interface and 38 for the menu. A dedicated server skips the last four.
    int pos = 10;
    gScreen.mfDrawLoadingScreen(nullptr, 0, 0, 0, 0);
    gScreen.mfDrawLoadingScreen(LocalizedText(CName("Initialization", NAME_ADD)), 0, 1, 1, pos);
    pos += 8;
    char line[256];
    // Without a render driver the type falls back to 0 instead of reading through a null pointer.
    int type = gpRender ? gpRender->mfGetDriverType() : 0;
    snprintf(line, sizeof line, "%s '%s'", LocalizedText(CName("RenderSubsystem", NAME_ADD)),
             type == DRIVER_OPENGL ? "OpenGL" : "Direct3D");
    gScreen.mfDrawLoadingScreen(line, 1, 1, 1, pos);
    pos += 5;

    if (!gnDedicated)
    {
        mfPrintf(4, "\nSound subsystem init...\n");
        LoadingStep("SoundSubsystemInit", 2, pos);
        gSound.mfInit();
        mfPrintf(4, "\nCDAudio init...\n");
        LoadingStep("CDAudioInit", 3, pos);
        gCDAudio.mfInit();
    }
    mfPrintf(4, "World init...\n");
    gWorld.mfInit();
    if (!gnDedicated)
    {
        mfPrintf(4, "Interface init...\n");
        LoadingStep("InterfaceInit", 4, pos);
        gInterface.mfInit();
        mfPrintf(4, "Menu init...\n");
        LoadingStep("MenuInit", 5, pos);
        // The screens are installed first, so they are there when the menu starts.
        InstallMenuScreens();
        gMenu.mfInit();
    }
    gScreen.mfEndLoadingScreen();
    gScreen.mfUpdateMenuState();

    if (!gbSqrtTablesBuilt)
    {
        InitSqrtTables();
        gbSqrtTablesBuilt = 1;
    }

    // Set only after every subsystem is up; the early return for a quit request above never gets
    // here.
    mbInitialized = 1;
    // The start values are no request for a new video mode.
    CVariable* video[] = { &vid_Width, &vid_Height, &vid_FullScreen, &vid_ColorDepth };
    for (CVariable* v : video)
        v->mnFlags &= ~VF_MODIFIED;

    // With a profile the films play once, until the key reads non-zero. Without one there is
    // nowhere to remember it, so they play at each start.
    if (!gnDedicated && !(gpProfile && gpProfile->mfGetInt("Player", "Intro_played", 0)))
    {
        gCmd.mfExecuteString("aviplay introkzt.avi full", 1);
        gCmd.mfExecuteString("aviplay introvqx.avi full", 1);
        if (gpProfile)
        {
            gpProfile->mfSetString("Player", "Intro_played", "1");
            // Saved at once, so the films are not repeated even if the game does not end normally.
            SaveProfileSettings();
        }
    }
    return 1;
    TRACE_CATCH("CRealNorvaApp::mfInitialize")
}

int CRealNorvaApp::mfCreateKeyboard()
{
    int r = CSystemDriver::mfCreateKeyboard();
    // Follows the base call, so the bindings are loaded once the keyboard has been created.
    // Without a profile none are loaded, and the result is still the base class's.
    mfLoadBindings();
    return r;
}

int CRealNorvaApp::mfReadInputDevice()
{
    return CSystemDriver::mfReadInputDevice();
}

void CRealNorvaApp::mfLoadBindings()
{
    if (gpProfile)
        gEvent.mfLoadBindings(gpProfile);
}

void CRealNorvaApp::mfSetLocalState()
{
    RegisterAppCommands();
    CVariable* vars[] = {
        &cv_maxFPS, &cv_Rate, &cv_Snaps, &cv_FilterTime, &cv_ShowActivate, &cv_ShowTrace, &cv_Log,
        &cv_FragLimit, &cv_CaptureLimit, &cv_TimeLimit, &cv_TeamPlay, &cv_NoExit, &cv_Skill,
        &cv_PointsOfVictory, &cv_Developer, &cv_fpu_precision, &cv_Pausable, &cv_temp1,
        &cv_write_orgs, &cv_Intro_played,
    };
    for (CVariable* v : vars)
        v->mfRegister();
    mfReadServerOptions();
    mdGameTime = 1.0;
}

// The number of the argument after an option, as atoi reads it; -1 when
// the option is the last argument.
static int NumberAfter(int index)
{
    // Text that is not a number gives 0, not -1, so the caller can tell a missing argument from a
    // useless one.
    return index + 1 < CommandLineArgc() ? atoi(CommandLineArgv(index + 1)) : -1;
}

// Works out the player limit and allocates the client slots. "-listen 2" gives a limit of 2 but 4
// slots; "-dedicated 40" gives 32 of both; an option without a number gives 16.
void CRealNorvaApp::mfReadServerOptions()
{
    int max = 16;
    // State 1 stands until -dedicated sets 0. The -listen branch uses that 0 to notice that both
    // options were given, so -dedicated has to be read first.
    gClient.mState = 1;
    if (int i = FindCommandLineArg("-dedicated"))
    {
        gClient.mState = 0;
        int n = NumberAfter(i);
        max = n >= 0 ? n : 16;
    }
    if (int i = FindCommandLineArg("-listen"))
    {
        if (!gClient.mState)
            mfFatal("Only one of -dedicated or -listen can be specified");
        int n = NumberAfter(i);
        if (n >= 0)
            max = n;
    }
    // Catches 0 as well, which is what atoi returns when another option follows instead of a
    // number.
    if (max < 1)
        max = 16;
    if (max > 32)
        max = 32;
    gnMaxClients = max;

    int slots = max < 4 ? 4 : max;
    // Releases the array of an earlier call, so reading the options again does not leak it.
    if (gServer.mpClients)
        gpMalloc->Free(gServer.mpClients);
    gServer.mpClients = (SServerClient*)gpMalloc->Malloc(slots * sizeof(SServerClient), "malloc");
    // Zeroed slots count as free: mfShutdownServer passes over entries whose mbInUse is 0.
    memset(gServer.mpClients, 0, slots * sizeof(SServerClient));
    gServer.mnMaxClients = slots;
    gServer.mnSlotLimit = slots;
    mfPrintf(4, "  Max clients on server: %i\n", slots);
}

// Every [StartUp] key that reads "command" queues its value, lower-cased.
static int StartUpKey(void*, const char* key, int length, const char* value)
{
    if (!key || strcasecmp(key, "command"))
        return 0;
    char v[128];
    int n = value ? length : 0;
    if (n > 127)
        n = 127;
    if (n < 0)
        n = 0;
    memcpy(v, value ? value : "", n);
    v[n] = 0;
    // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
    // have.
    for (char* p = v; *p; p++)
        *p = (char)tolower((unsigned char)*p);
    // Holds the longest value, 127 characters, with the line feed and the terminator. The line
    // feed keeps one queued command from running into the next.
    char text[130];
    snprintf(text, sizeof text, "%s\n", v);
    gCmd.mfAddText(text);
    return 0;
}

void CRealNorvaApp::mfExecStartUp()
{
    if (gpProfile)
        gpProfile->mfEnumKeys("StartUp", StartUpKey, nullptr);
}

// ---------------------------------------------------------------- devices

int CRealNorvaApp::mfOpenDevices(int argc, char** argv, const char* title)
{
    mfPrintf(4, "Keyboard driver is opening...\n");
    // The keyboard object must have been created before; a missing one counts as a failure. The
    // opening stops at the first device that fails, and those already open stay so until
    // mfCloseDevices.
    if (!mpKeyboard || !mpKeyboard->mfOpen())
        return 0;
    mfPrintf(4, "3D Render driver is opening...\n\n");
    if (!mfOpenRenderDriver(argc, argv, title))
        return 0;
    mfPrintf(4, "Mouse driver is opening...\n");
    return mfOpenInputDevices();
}

void CRealNorvaApp::mfCloseDevices()
{
    if (gpRender)
    {
        gpRender->mfClose(0);
        delete gpRender;
        // Nulled so that a second call skips the driver and the gpRender tests elsewhere hold.
        gpRender = nullptr;
    }
    if (mpKeyboard)
    {
        mpKeyboard->mfClose();
        delete mpKeyboard;
        mpKeyboard = nullptr;
    }
    // The mouse, the joystick and the trackers.
    CloseInputDevices(this);
    // Comes last, after the driver object has been closed and deleted.
    mfCloseRenderLibrary();
}

int CRealNorvaApp::mfOpenRenderDriver(int argc, char** argv, const char* title, void (*callback)())
{
    return OpenRenderDriver(gszRenderDevice, argc, argv, title, callback) != nullptr;
}

void CRealNorvaApp::mfCloseRenderLibrary()
{
    CloseRenderLibrary();
}

int CRealNorvaApp::mfOpenInputDevices()
{
    return OpenInputDevices(this, gszInputDevice);
}

// ---------------------------------------------------------------- game end

void CRealNorvaApp::mfError(const char* text, int code)
{
    // The cleanup below can itself raise an error. Entering again would repeat the same failing
    // steps, so the second error goes to mfFatal.
    if (gnInError)
        mfFatal("CRealNorvaApp::mfError: recursively entered");
    gnInError = 1;
    // Cleared before anything else is torn down, so EngineLevelLoaded already answers no during
    // the cleanup.
    gWorld.mcpModel = nullptr;
    gEvent.mfClear();
    gClient.mfDisconnect(text, code);
    // The client disconnects first, then the server stops, and only then is the game memory
    // cleared. The flag 0 leaves it to the drop to tell each client.
    mfShutdownServer(0);
    mfClearMemory(0);
    gMenu.mfOpen(1);
    gMenu.mfStatusMessage(text);
    // A dedicated server has no player to go back to the menu, so the error goes on to mfFatal.
    if (gnDedicated)
        mfFatal("CRealNorvaApp::mfEndGame: %s\n", text);
    gnInError = 0;
}

// Sends what is still pending, drops the clients and wipes the slots. A non-zero flag first queues
// a message byte for each connected client; the flag also goes to the drop as its code. An
// inactive server is left alone, so a second call does nothing.
void CRealNorvaApp::mfShutdownServer(int flag)
{
    TRACE_TRY
    if (!gServer.mbActive)
        return;
    // A drop with code 0 tells the client itself, in a last packet.
    for (int i = 0; i < gServer.mnMaxClients && flag; i++)
        if (gServer.mpClients[i].mbInUse && gServer.mpClients[i].mpSocket)
            gNet.mfMSG_WriteByte(&gServer.mpClients[i].mpSocket->mMessage, 2);
    // A time of zero is already past, so no client has to wait for its next snapshot when the
    // messages go out below.
    for (int i = 0; i < gServer.mnMaxClients; i++)
        gServer.mpClients[i].mdNextSnapshot = 0;
    gServer.mfSendClientMessages();
    // Comes after the send, so the queued messages leave before the connections go.
    for (int i = 0; i < gServer.mnMaxClients; i++)
        if (gServer.mpClients[i].mbInUse)
            gServer.mfDropClient(&gServer.mpClients[i], flag, "Dropped due to shutdown server");
    gNet.mfUnpublishServer();
    // Must follow the drops, which still need each slot's contents.
    memset(gServer.mpClients, 0, gServer.mnMaxClients * sizeof(SServerClient));
    gServer.mnClients = 0;
    MSG_Clear(&gNet.mMessage);
    gServer.mbActive = 0;
    gServer.mnState = 0;
    gServer.mbChangingLevel = 0;
    TRACE_CATCH("CRealNorvaApp::mfShutdownServer")
}

// Clears the game between levels or after an error. Bit 0 of flags keeps the render resources
// loaded.
void CRealNorvaApp::mfClearMemory(int flags)
{
    TRACE_TRY
    mfPrintf(7, "Clearing memory...\n");
    gScreen.mfEndLoadingScreen();

    ClearModifiedVariables(VF_MODIFIED);
    gSound.mfStop(-1, -2, 0, -1);
    // The objects go before the reference map, since their fields can hold pointers to its points.
    gServer.mfFreeAllObjects();
    gReferenceMap.mfReset();

    // Having no renderer counts as kept, because nothing was freed.
    if ((flags & 1) || !gpRender)
        gbResourcesKept = 1;
    else
    {
        gbResourcesKept = 0;
        gpRender->mfFreeResources(3);
    }

    // The menu and the console logo follow the freeing above, so that what they set up is not
    // thrown away with the old resources.
    gMenu.mfResize();
    gConsole.mfLoadLogo();
    gServer.mfClearObjectArrays();
    gServer.mfResetKeepStatics();
    gServer.mfResetServer();
    gClient.mfResetKeepSettings();

    gWorld.mcpModel = nullptr;
    ResetItemTable();
    gScreen.mfEndLoadingScreen();
    gCDAudio.mfStop();
    TRACE_CATCH("CRealNorvaApp::mfClearMemory")
}
