// The application object, as far as start-up, game errors and shutdown go yet.
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Cmd.h"
#include "Engine/Client/Client.h"
#include <cstdlib>
#include <ctime>
#include <strings.h>

CRealNorvaApp* gpApp = nullptr;
int gnDedicated = 0;
int gnInError = 0;
int gnMaxClients = 16;

// Date as MM/DD/YY and time as HH:MM:SS.
static void DateAndTime(char* date, char* tim)
{
    time_t t = time(nullptr);
    struct tm lt;
    localtime_r(&t, &lt);
    strftime(date, 16, "%m/%d/%y", &lt);
    strftime(tim, 16, "%H:%M:%S", &lt);
}

CRealNorvaApp::CRealNorvaApp() {}

CRealNorvaApp::~CRealNorvaApp()
{
    try {
    mfPrintf(4, "\nCleaning up...\n\n");
    mfPrintf(4, "  Close system-depended devices...\n");
    mfCloseDevices();
    char date[16], tim[16];
    DateAndTime(date, tim);
    mfPrintf(4, "\n==========================================\n");
    mfPrintf(4, "Log file close: %s (%s)\n", date, tim);
    mfPrintf(4, "==========================================\n");
    }
    catch (...)
    {
        // A destructor cannot pass the error on: report it as the top frame would.
        mfPushHistory("%s", "CRealNorvaApp::~CRealNorvaApp");
        mfCriticalError("RunNorvaEngine");
    }
}

int CRealNorvaApp::mfInitialize(int argc, char** argv)
{
    TRACE_TRY
    mnArgc = argc;
    mpArgv = argv;
    char date[16], tim[16];
    DateAndTime(date, tim);
    mfPrintf(4, "\n==========================================\n");
    mfPrintf(4, "Log file open: %s (%s)\n", date, tim);
    mfPrintf(4, "==========================================\n");
    mfPrintf(4, "\nStart Engine (Version: %.2f)\n", 2.0);

    CSystemDriver::mfInitialize(argc, argv);
    if (gnQuitRequest)
        return 0;

    mfPrintf(4, "Set local state...\n");
    mfReadServerOptions();

    mbInitialized = 1;
    return 1;
    TRACE_CATCH("CRealNorvaApp::mfInitialize")
}

// The number after an option, as atoi reads it; -1 when no argument follows.
static int NumberAfter(int argc, char** argv, const char* option)
{
    for (int i = 1; i < argc; i++)
        if (argv[i] && !strcasecmp(argv[i], option))
            return i + 1 < argc ? atoi(argv[i + 1]) : -1;
    return -2;
}

void CRealNorvaApp::mfReadServerOptions()
{
    int max = 16;
    bool client = true;
    if (FindCommandLineArg("-dedicated"))
    {
        client = false;
        int n = NumberAfter(mnArgc, mpArgv, "-dedicated");
        max = n >= 0 ? n : 16;
    }
    if (FindCommandLineArg("-listen"))
    {
        if (!client)
            mfFatal("Only one of -dedicated or -listen can be specified");
        int n = NumberAfter(mnArgc, mpArgv, "-listen");
        if (n >= 0)
            max = n;
    }
    if (max < 1)
        max = 16;
    if (max > 32)
        max = 32;
    gnMaxClients = max;
    mfPrintf(4, "  Max clients on server: %i\n", max < 4 ? 4 : max);
}

void CRealNorvaApp::mfError(const char* text, int code)
{
    if (gnInError)
        mfFatal("CRealNorvaApp::mfError: recursively entered");
    gnInError = 1;
    gClient.mfDisconnect(text, code);
    mfShutdownServer(0);
    if (gnDedicated)
        mfFatal("CRealNorvaApp::mfEndGame: %s\n", text);
    gClient.mnState = -1;
    gnInError = 0;
}

// No server runs yet.
void CRealNorvaApp::mfShutdownServer(int flag)
{
    TRACE_TRY
    TRACE_CATCH("CRealNorvaApp::mfShutdownServer")
}
