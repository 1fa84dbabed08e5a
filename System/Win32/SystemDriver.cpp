// The system object's base: levelled print, log, fatal exits, call history,
// directories and the base start-up.
#include "System/Win32/SystemDriver.h"
#include "Engine/App/Console.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/Screen.h"
#include "Platform/Win32/Win32.h"
#include "Shared/Basic/IniFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/CpuDetect.h"
#include "System/Win32/ConsoleWindow.h"
#include "System/Win32/InputKeyboard.h"
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <chrono>

CSystemDriver* gpSystem = nullptr;
int gnQuitRequest = 0;
CRender3D* gpRender = nullptr;

CVariable vid_FullScreen   = { "vid_FullScreen", "0", 0 };
CVariable vid_ColorDepth   = { "vid_ColorDepth", "16", 0 };
CVariable vid_AlphaDepth   = { "vid_AlphaDepth", "8", VF_RESTARTGAME };
CVariable vid_ZDepth       = { "vid_ZDepth", "16", VF_RESTARTGAME };
CVariable vid_StencilDepth = { "vid_StencilDepth", "4", VF_RESTARTGAME };
CVariable vid_Gamma        = { "vid_Gamma", "1.2", 0 };
CVariable vid_XPos         = { "vid_XPos", "0", 0 };
CVariable vid_YPos         = { "vid_YPos", "0", 0 };
CVariable vid_Width        = { "vid_Width", "640", 0 };
CVariable vid_Height       = { "vid_Height", "480", 0 };

// Counts the entries in gszHistory, which are joined by "<-"; zero tells the append to leave out
// the separator.
static int   gnHistoryDepth = 0;
static char  gszHistory[8192];
static FILE* gpLogFile = nullptr;
// Set before the first open is tried, so a log that can't be opened isn't tried again for each
// print.
static bool  gbLogOpened = false;

char gszRenderDevice[MAX_SYSPATH];
char gszInputDevice[MAX_SYSPATH];
char gszSavePath[MAX_SYSPATH];
char gszCachePath[MAX_SYSPATH];
char gszSystemPath[MAX_SYSPATH];
char gszMapsPath[MAX_SYSPATH];
char gszModelsPath[MAX_SYSPATH];
char gszTexturesPath[MAX_SYSPATH];
char gszSoundsPath[MAX_SYSPATH];
char gszMusicPath[MAX_SYSPATH];
char gszScriptsPath[MAX_SYSPATH];
char gszBotMapsPath[MAX_SYSPATH];
char gszDemosPath[MAX_SYSPATH];
char gszEffectorsPath[MAX_SYSPATH];
char gszHWEffectorsPath[MAX_SYSPATH];
char gszTerrainsPath[MAX_SYSPATH];
char gszVideoPath[MAX_SYSPATH];
char gszCDPath[MAX_SYSPATH];

// Each row ties a key of the Directories section to its default and to the global buffer that
// receives it; the buffers must be MAX_SYSPATH long because CopySetting writes up to that size.
static const struct { const char* mpKey; const char* mpDefault; char* mpBuffer; } gDirectories[] = {
    { "SavePath",        "../Data/Save",        gszSavePath },
    { "CachePath",       "../Data/Cache",       gszCachePath },
    { "SystemPath",      "../Data/System",      gszSystemPath },
    { "MapsPath",        "../Data/Maps",        gszMapsPath },
    { "ModelsPath",      "../Data/Models",      gszModelsPath },
    { "TexturesPath",    "../Data/Textures",    gszTexturesPath },
    { "SoundsPath",      "../Data/Sounds",      gszSoundsPath },
    { "MusicPath",       "../Data/Music",       gszMusicPath },
    { "ScriptsPath",     "../Data/Scripts",     gszScriptsPath },
    { "BotMapsPath",     "../Data/BotMaps",     gszBotMapsPath },
    { "DemosPath",       "../Data/Demos",       gszDemosPath },
    { "EffectorsPath",   "../Data/Effectors",   gszEffectorsPath },
    { "HWEffectorsPath", "../Data/HWEffectors", gszHWEffectorsPath },
    { "TerrainsPath",    "../Data/Terrains",    gszTerrainsPath },
    { "VideoPath",       "../Data/Video",       gszVideoPath },
    { "CDPath",          "D:",                  gszCDPath },
};

static void CopySetting(char* out, const char* section, const char* key, const char* def)
{
    // The default is used when no profile is loaded and also when the lookup gives null. A longer
    // value is cut to fit.
    const char* v = gpProfile ? gpProfile->mfGetString(section, key, def) : def;
    snprintf(out, MAX_SYSPATH, "%s", v ? v : def);
}

// ---------------------------------------------------------------- late prints

// Stands in for the system object once it is destroyed, so late prints still
// land in the log. It opens no console window: the shutdown closed it for good.
class CLateSystemDriver : public CSystemDriver
{
public:
    void mfLoop() override {}
};

// Set just while the late object is being made, so that the base constructor doesn't open a
// console window.
static bool gbMakingLate = false;

// ---------------------------------------------------------------- object

CSystemDriver::CSystemDriver()
{
    gpSystem = this;
    if (!gbMakingLate)
        CreateConsoleWindow();
    gpRender = nullptr;
}

CSystemDriver::~CSystemDriver()
{
    // Kept in a static and not deleted here, so gpSystem still points to a live object when other
    // code prints during shutdown.
    static CLateSystemDriver* spLate = nullptr;
    // Only the current driver is replaced, and the late object never replaces itself.
    if (gpSystem == this && this != spLate)
    {
        if (!spLate)
        {
            gbMakingLate = true;
            spLate = new CLateSystemDriver;
            gbMakingLate = false;
        }
        // The late object's constructor has already set gpSystem; this line matters when an
        // earlier destruction made the object and it is used again.
        gpSystem = spLate;
    }
}

int CSystemDriver::mfInitialize(int argc, char** argv)
{
    gCpuInfo.mfDetect();
    // Runs before the options so that the video variables are registered and the paths filled by
    // the time an option is handled.
    mfReadDirectories();
    for (int i = 1; i < argc; i++)
    {
        // The index goes by pointer, so an override can step over the values that belong to its
        // option.
        mfParseOption(argc, argv, &i);
        if (gnQuitRequest)
            return 0;   // -help: nothing more starts
    }
    CopySetting(gszRenderDevice, "Engine", "RenderDevice", "auto");
    mfPreInit(argc, argv);
    mfCreateKeyboard();
    mfReadInputDevice();
    return mfPostInit();
}

int CSystemDriver::mfPreInit(int, char**) { return 1; }

int CSystemDriver::mfCreateKeyboard()
{
    // A keyboard made earlier is kept, so a second call can't leak it.
    if (!mpKeyboard)
        mpKeyboard = new CInputKeyboard;
    return mpKeyboard != nullptr;
}

int CSystemDriver::mfReadInputDevice()
{
    CopySetting(gszInputDevice, "Engine", "InputDevice", "auto");
    return 1;
}

int CSystemDriver::mfPostInit() { return 1; }

// Returns 0 when a directory was put in front, the length with terminator when there was none, and
// -1 when the result doesn't fit. "Maps" and "a.map" give "Maps/a.map" and 0; without a directory
// "a.map" gives 6.
int CSystemDriver::mfMakePath(const char* name, const char* dir, char* out, int outSize)
{
    if (outSize <= 0)
        return -1;
    int n;
    int ret;
    if (dir && *dir)
    {
        size_t len = strlen(dir);
        bool slash = dir[len - 1] == '/' || dir[len - 1] == '\\';
        n = snprintf(out, (size_t)outSize, slash ? "%s%s" : "%s/%s", dir, name);
        ret = 0;
    }
    else
    {
        n = snprintf(out, (size_t)outSize, "%s", name);
        ret = (int)strlen(name) + 1;
    }
    // snprintf returns the length it wanted, so a value of outSize or more means the text was cut;
    // out then holds the shortened path.
    return n < 0 || n >= outSize ? -1 : ret;
}

int  CSystemDriver::mfOpenDevices(int, char**, const char*) { return 0; }
void CSystemDriver::mfCloseDevices() {}
void CSystemDriver::mfNextFrame(double) {}

void CSystemDriver::mfReadDirectories()
{
    CVariable* video[] = { &vid_FullScreen, &vid_ColorDepth, &vid_AlphaDepth, &vid_ZDepth, &vid_StencilDepth,
                           &vid_Gamma, &vid_XPos, &vid_YPos, &vid_Width, &vid_Height };
    for (CVariable* v : video)
        v->mfRegister();
    for (const auto& d : gDirectories)
        CopySetting(d.mpBuffer, "Directories", d.mpKey, d.mpDefault);
}

void CSystemDriver::mfPrintHelp() { mfPrintf(6, "Commandline options:\n"); }

unsigned CSystemDriver::mfMilliseconds()
{
    // The time of day: its seconds times 1000 plus its milliseconds.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // The cast keeps the low 32 bits, so the value wraps about every 49.7 days; an unsigned
    // difference of two readings stays right across one wrap.
    return (unsigned)(unsigned long long)ms.count();
}

void CSystemDriver::mfConsoleOutput(const char* fmt, ...)
{
    char text[2048];
    va_list a;
    va_start(a, fmt);
    vsnprintf(text, sizeof text, fmt, a);
    va_end(a);
    ConsoleWindowOutput(text);
}

// ---------------------------------------------------------------- levelled print

// The on-screen console joins the routes once it is initialised.
static bool OnScreenConsoleReady() { return gConsole.mfIsInitialized(); }

static void OnScreenConsole(const char* text)
{
    // Passing the text through "%s" keeps percent signs in it from being read as formats.
    gConsole.mfPrintf("%s", text);
    gScreen.mfUpdate(10);
}

// The line holds the whole text of a print after its colour code.
static void OnScreenColoured(const char* prefix, int r, int g, int b, const char* text)
{
    char line[2048 + 64];
    // The prefix is itself a format for four numbers: 255, 255, 0 with the fixed 255 gives
    // "\b255/255/0/255|WARNING: ". The text is added behind it in a separate step, as it may hold
    // percent signs.
    int n = snprintf(line, sizeof line, prefix, r, g, b, 255);
    if (n >= 0 && n < (int)sizeof line)
        snprintf(line + n, sizeof line - n, "%s", text);
    OnScreenConsole(line);
}

static void ShutdownApp()
{
    if (gpApp && gpApp->mbInitialized)
    {
        CRealNorvaApp* app = gpApp;
        // The global is cleared before the delete, so code that runs in the destructor sees no
        // application and a nested fatal error can't delete it twice.
        gpApp = nullptr;
        delete app;
        gpMalloc->HeapCheck();
    }
}

// The text of an ending error, to the console window and the log, on a line of its own.
static void WriteFinal(CSystemDriver* sys, const char* text)
{
    size_t n = strlen(text);
    const char* nl = (n && text[n - 1] == '\n') ? "" : "\n";
    sys->mfConsoleOutput("%s%s", text, nl);
    LogPrintf(1, "%s%s", text, nl);
}

[[noreturn]] static void FatalRoute(CSystemDriver* sys, const char* text)
{
    // The real text is recorded before the game ends: on a dedicated server
    // the game's end is itself a fatal error.
    WriteFinal(sys, text);
    // An error raised while another is being handled skips this step, which would otherwise enter
    // the error handling again.
    if (gpApp && !gnInError)
        gpApp->mfError("Fatal Error", 1);
    ShutdownApp();
    FatalExit("%s", text);
}

[[noreturn]] static void ProtectionFaultRoute(CSystemDriver* sys, const char* text)
{
    // The server is stopped and the client disconnected first, then the text is recorded, and the
    // message box with the exit comes last.
    if (gpApp)
        gpApp->mfShutdownServer(1);
    gClient.mfDisconnect("General Protection Fault", 1);
    WriteFinal(sys, text);
    ShutdownApp();
    ProtectionFaultExit("%s", text);
}

void CSystemDriver::mfPrintf(int level, const char* fmt, ...)
{
    if (level < 1 || level > 20 || level == 19)
        return;
    char text[2048];
    va_list a;
    va_start(a, fmt);
    vsnprintf(text, sizeof text, fmt, a);
    va_end(a);

    static const char* const kWarning = "\\b%i/%i/%i/%i|WARNING: ";
    switch (level)
    {
    case 1:
    case 2:
        FatalRoute(this, text);
    // These four levels write the same plain text to the console window and the log; they differ
    // just in the colour and the warning prefix on the screen.
    case 3: case 16: case 17: case 18:
        mfConsoleOutput("%s", text);
        LogPrintf(1, "%s", text);
        if (OnScreenConsoleReady())
        {
            if (level == 3)       OnScreenColoured(kWarning, 255, 255, 0, text);
            else if (level == 16) OnScreenColoured("\\b%i/%i/%i/%i|", 255, 255, 0, text);
            else if (level == 17) OnScreenColoured(kWarning, 255, 0, 0, text);
            else                  OnScreenColoured(kWarning, 0, 255, 0, text);
        }
        break;
    case 4:
        mfConsoleOutput("%s", text);
        LogPrintf(1, "%s", text);
        if (OnScreenConsoleReady())
            OnScreenConsole(text);
        break;
    case 5:
        // Takes one route, never both: the on-screen console when it is ready and this is no
        // dedicated server, else the console window. Nothing goes to the log.
        if (OnScreenConsoleReady() && !gnDedicated)
            OnScreenConsole(text);
        else
            mfConsoleOutput("%s", text);
        break;
    case 6:
        mfConsoleOutput("%s", text);
        break;
    // Levels 7 to 9 write to the log without a flush and 10 to 12 with one; in each group the
    // second needs developer level 1 and the third level 2.
    case 7:  LogPrintf(0, "%s", text); break;
    case 8:  if (DeveloperLevel() >= 1) LogPrintf(0, "%s", text); break;
    case 9:  if (DeveloperLevel() >= 2) LogPrintf(0, "%s", text); break;
    case 10: LogPrintf(1, "%s", text); break;
    case 11: if (DeveloperLevel() >= 1) LogPrintf(1, "%s", text); break;
    case 12: if (DeveloperLevel() >= 2) LogPrintf(1, "%s", text); break;
    case 13:
        mfConsoleOutput("%s", text);
        LogPrintf(1, "%s", text);
        if (gpApp)
            gpApp->mfError(text, 0);
        break;
    case 14:
        if (DeveloperLevel() && OnScreenConsoleReady())
            OnScreenConsole(text);
        else
            mfConsoleOutput("%s", text);
        break;
    case 15:
        ProtectionFaultRoute(this, text);
    case 20:
        gScreen.mfCenterPrint(text);
        break;
    }
}

void CSystemDriver::mfFatal(const char* fmt, ...)
{
    char text[2048];
    va_list a;
    va_start(a, fmt);
    vsnprintf(text, sizeof text, fmt, a);
    va_end(a);
    mfPrintf(2, "%s", text);
    exit(1);
}

// ---------------------------------------------------------------- call history

static bool AppendHistory(const char* entry)
{
    size_t len = strlen(gszHistory);
    size_t sep = gnHistoryDepth ? 2 : 0;
    size_t n = strlen(entry);
    // An entry that doesn't fit in the space left is dropped rather than cut; one byte stays for
    // the terminator. Pushing "a" and then "b" gives "a<-b".
    if (len + sep + n > sizeof gszHistory - 1)
        return false;
    if (sep)
        memcpy(gszHistory + len, "<-", 2);
    memcpy(gszHistory + len + sep, entry, n + 1);
    return true;
}

int CSystemDriver::mfPushHistory(const char* fmt, ...)
{
    char entry[1024];
    va_list a;
    va_start(a, fmt);
    vsnprintf(entry, sizeof entry, fmt, a);
    va_end(a);
    // The depth grows only when the entry was stored, so an unchanged result tells the caller that
    // there was no room for it.
    if (AppendHistory(entry))
        gnHistoryDepth++;
    return gnHistoryDepth;
}

int PushHistoryInnermost(const char* text)
{
    std::string h = text ? text : "";
    // The new text goes in front of the old, the opposite end from mfPushHistory: "c" pushed onto
    // "a<-b" gives "c<-a<-b".
    if (gnHistoryDepth)
        h += std::string("<-") + gszHistory;
    if (h.size() > sizeof gszHistory - 1)
        return gnHistoryDepth;
    memcpy(gszHistory, h.c_str(), h.size() + 1);
    return ++gnHistoryDepth;
}

static const char* ExceptionName(DWORD code)
{
    switch (code)
    {
    case 0x80000001u: return "Guard page";
    case 0x80000002u: return "Datatype misalignment";
    case 0x80000003u: return "Breakpoint";
    case 0x80000004u: return "Single step";
    case 0xC0000005u: return "Access violation";
    case 0xC0000006u: return "In page error";
    case 0xC0000008u: return "Invalid handle";
    case 0xC000001Du: return "Illegal instruction";
    case 0xC0000025u: return "Noncontinuable exception";
    case 0xC0000026u: return "Invalid disposition";
    case 0xC000008Cu: return "Array bounds exceeded";
    case 0xC000008Du: return "Float denormal operand";
    case 0xC000008Eu: return "Float divide by zero";
    case 0xC000008Fu: return "Float inexact result";
    case 0xC0000090u: return "Float invalid operation";
    case 0xC0000091u: return "Float overflow";
    case 0xC0000092u: return "Float stack check";
    case 0xC0000093u: return "Float underflow";
    case 0xC0000094u: return "Integer divide by zero";
    case 0xC0000095u: return "Integer overflow";
    case 0xC0000096u: return "Privileged instruction";
    case 0xC00000FDu: return "Stack overflow";
    }
    return "Unknown exception";
}

void CSystemDriver::mfCriticalError(const char* fmt, ...)
{
    char text[2048];
    va_list a;
    va_start(a, fmt);
    vsnprintf(text, sizeof text, fmt, a);
    va_end(a);
    // The error text becomes the last and so outermost entry, which puts it first in the report.
    AppendHistory(text);

    // Outermost (last pushed) first.
    std::string report = "Norva Critical Error!\nHistory:\n";
    std::string h = gszHistory;
    size_t end = h.size();
    bool first = true;
    for (;;)
    {
        // The search runs backwards and starts two characters before end so that a match lies
        // wholly in front of it. For "a<-b" end is 4, the separator is found at 1 and "b" is
        // taken; then end is 1, no search is made, and "a" follows: "b --> a".
        size_t pos = end >= 2 ? h.rfind("<-", end - 2) : std::string::npos;
        size_t from = pos == std::string::npos ? 0 : pos + 2;
        if (!first)
            report += " --> ";
        report.append(h, from, end - from);
        first = false;
        if (pos == std::string::npos)
            break;
        end = pos;
    }
    // A critical error can be raised without a processor exception, and then this line is left
    // out.
    if (gpExceptionPointers && gpExceptionPointers->ExceptionRecord)
    {
        const EXCEPTION_RECORD* r = gpExceptionPointers->ExceptionRecord;
        char line[256];
        snprintf(line, sizeof line, "\n\n(Exception Code: 0x%x: { %s },   Address: 0x%llx)",
                 (unsigned)r->ExceptionCode, ExceptionName(r->ExceptionCode),
                 (unsigned long long)(uintptr_t)r->ExceptionAddress);
        report += line;
    }
    if (report.size() > 8191)
        report.resize(8191);
    mfPrintf(15, "%s", report.c_str());
    exit(1);
}

int CSystemDriver::mfReserved() { return 0; }

int CSystemDriver::mfParseOption(int argc, char** argv, int* index)
{
    // Case doesn't matter, and a null argument is passed over. The flag makes mfInitialize stop
    // right after this option.
    if (argv[*index] && !strcasecmp(argv[*index], "-help"))
    {
        // The engine main shuts the application down once start-up returns.
        mfPrintHelp();
        gnQuitRequest = 1;
    }
    return 1;
}

void CSystemDriver::mfWarning(const char* text)
{
    mfConsoleOutput("%s", text);
    LogPrintf(1, "%s", text);
}

// ---------------------------------------------------------------- helpers

static void SystemVPrintf(int level, const char* fmt, va_list a)
{
    char text[2048];
    vsnprintf(text, sizeof text, fmt, a);
    // With no system object the text is dropped. The finished text goes on through "%s" so that it
    // isn't formatted a second time.
    if (gpSystem)
        gpSystem->mfPrintf(level, "%s", text);
}

void ConsolePrintf(const char* fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    SystemVPrintf(5, fmt, a);
    va_end(a);
}

void SystemPrintf(int level, const char* fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    SystemVPrintf(level, fmt, a);
    va_end(a);
}

FILE* OpenLogFile(const char* name)
{
    FILE* f = fopen(name, "a+");
    if (!f)
        return nullptr;
    // A log of more than 65536 bytes is started again from empty, while one of exactly that size
    // is still extended. If the seek fails, appending goes on.
    if (fseek(f, 0, SEEK_END) == 0 && ftell(f) > 65536)
    {
        fclose(f);
        f = fopen(name, "w");
    }
    return f;
}

void LogPrintf(int flush, const char* fmt, ...)
{
    if (!gbLogOpened)
    {
        gbLogOpened = true;
        gpLogFile = OpenLogFile("NorvaLog.txt");
    }
    if (!gpLogFile)
        return;
    char text[1024];
    va_list a;
    va_start(a, fmt);
    vsnprintf(text, sizeof text, fmt, a);
    va_end(a);
    fputs(text, gpLogFile);
    // A flush pushes the text out of the program's buffer, so it is still in the file if the
    // process crashes next.
    if (flush)
        fflush(gpLogFile);
}

// The text and where to read more in a message box, then exit code 1.
[[noreturn]] static void BoxExit(const char* title, const char* text)
{
    std::string box = std::string(text) + "\n\nSee 'NorvaLog.txt' for more info";
    MessageBoxA(nullptr, box.c_str(), title, MB_OK | MB_ICONERROR);
    exit(1);
}

void FatalExit(const char* fmt, ...)
{
    char text[1024];
    va_list a;
    va_start(a, fmt);
    vsnprintf(text, sizeof text, fmt, a);
    va_end(a);
    BoxExit("Norva Error", text);
}

void ProtectionFaultExit(const char* fmt, ...)
{
    char text[2048];
    va_list a;
    va_start(a, fmt);
    vsnprintf(text, sizeof text, fmt, a);
    va_end(a);
    BoxExit("General Protection Fault", text);
}
