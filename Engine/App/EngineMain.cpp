// Entry points of the engine library and the engine main.
#include "Engine/App/EngineMain.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/RealNorvaApp.h"
#include "Shared/Basic/IniFile.h"
#include "Shared/Basic/Random.h"
#include "Shared/Malloc/MallocWindows.h"
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Both come from outside the engine library: the command text and the show value are fetched anew
// by each run entry below.
NORVA_EXPORT char* EXEget_lpCmdLine();
NORVA_EXPORT int EXEget_nCmdShow();

extern const char gszBuildDate[];
extern const char gszBuildTime[];

// Launcher block.
static char*     gpszCmdLine = nullptr;
static int       gnCmdShow = 0;
HINSTANCE ghInstance = nullptr;

static char  gszEmpty[1] = "";
static char* gpArgSlots[MAX_ARGS];
static int   gnArgSlots = 0;

HWND ghWnd = nullptr;
CIniFile* gpProfile = nullptr;
EXCEPTION_POINTERS* gpExceptionPointers = nullptr;

// ---------------------------------------------------------------- process attach

static BOOL DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH)
        ghInstance = instance;
    return 1;
}

// Runs while the library is being loaded, before a host can call an exported entry, so ghInstance
// is already set when NorvaRun starts.
__attribute__((constructor)) static void ProcessAttach()
{
    HMODULE module = nullptr;
    // Looking the module up by an address inside it yields this library's own handle; a lookup by
    // null name would give the host executable's.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)(void*)&ProcessAttach, &module);
    DllMain(module, DLL_PROCESS_ATTACH, nullptr);
}

// ---------------------------------------------------------------- command line

static bool IsArgChar(char c) { return (unsigned char)c >= '!' && (unsigned char)c <= '~'; }

// Arguments are runs of the characters '!' to '~'; spaces, control bytes and bytes above '~'
// separate them, and quotes do not group. The text "-dedicated +map x" fills slots 1 to 3 and
// returns 4, while a null or empty text returns 1. The slots point into the text, so it must
// outlive them, and words beyond slot 49 are dropped.
int SplitCommandLine(char* text, char** slots)
{
    int count = 1;
    slots[0] = gszEmpty;
    char* p = text;
    while (p && *p && count < MAX_ARGS)
    {
        while (*p && !IsArgChar(*p))
            p++;
        if (!*p)
            break;
        slots[count++] = p;
        while (IsArgChar(*p))
            p++;
        // The last word already ends at the text's own zero; stepping over that would read past
        // the buffer.
        if (!*p)
            break;
        *p++ = 0;
    }
    return count;
}

// Both vectors are static, so the returned pointers hold until the next call rebuilds them. If the
// file cannot be opened, the count is 0 and argv[0] is null.
int ReadHostArguments(char*** argv)
{
    static std::vector<char> sText;
    static std::vector<char*> sArgs;
    sText.clear();
    sArgs.clear();
    if (FILE* f = fopen("/proc/self/cmdline", "rb"))
    {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            sText.insert(sText.end(), buf, buf + n);
        fclose(f);
    }
    // The loop below walks by strlen, so the last argument needs its zero even if the data came
    // without one.
    if (!sText.empty() && sText.back() != 0)
        sText.push_back(0);
    // Pointers are taken once the text is complete, because a growing vector may move its storage.
    // The bytes a, 0, 0, b, 0 give "a", "" and "b".
    for (size_t i = 0; i < sText.size(); i += strlen(&sText[i]) + 1)
        sArgs.push_back(&sText[i]);
    int argc = (int)sArgs.size();
    sArgs.push_back(nullptr);
    *argv = sArgs.data();
    return argc;
}

// ---------------------------------------------------------------- profile

const char* OpenProfileSettings()
{
    // Static because the caller uses the returned pointer after this function ends: EngineMain
    // prints it once gpApp exists.
    static std::string sBadName;
    std::string name = "Norva";
    bool bad = false;
    {
        CIniFile profiles("Profiles.ini", ';');
        const char* p = profiles.mfGetString("CurProfile", "Profile", "Norva");
        // A name must make one file name: no folder parts, and short
        // enough with ".ini" for the file system (255 bytes).
        if (!p || !*p || strchr(p, '/') || strchr(p, '\\') || strlen(p) > 251)
        {
            sBadName = p ? p : "";
            bad = true;
        }
        else
            name = p;
    }
    std::string file = name + ".ini";
    gpProfile = new CIniFile(file.c_str(), ';');
    return bad ? sBadName.c_str() : nullptr;
}

int SaveProfileSettings()
{
    if (!gpProfile || !gpProfile->mfGetPath()[0])
        return 0;
    return gpProfile->mfSave(gpProfile->mfGetPath());
}

// ---------------------------------------------------------------- system report

void PrintSystemReport(const MEMORYSTATUS& memory)
{
    // The shift turns bytes into K: 16777216 bytes become 16384, which still counts as too small
    // below.
    unsigned long long physK = (unsigned long long)memory.dwTotalPhys >> 10;
    unsigned long long virtK = (unsigned long long)memory.dwTotalVirtual >> 10;

    gpSystem->mfPrintf(4, "\n========Norva Initialized=========\n\n");
    gpSystem->mfPrintf(4, "System Report...\n\n");
    gpSystem->mfPrintf(4, "  Total physical memory: %lluK\n", physK);
    gpSystem->mfPrintf(4, physK <= 16384 ? " (too small)\n" : "\n");
    gpSystem->mfPrintf(4, "  Total virtual memory: %lluK\n", virtK);

    SYSTEM_INFO si;
    GetSystemInfo(&si);
    gpSystem->mfPrintf(4, "  Number of processors: %d\n", (int)si.dwNumberOfProcessors);

    char computer[80] = "";
    char user[80] = "";
    DWORD size = sizeof computer;
    if (!GetComputerNameA(computer, &size))
        computer[0] = 0;
    // The first call overwrote size with a name length, so the full buffer size has to be set
    // again.
    size = sizeof user;
    if (!GetUserNameA(user, &size))
        user[0] = 0;
    gpSystem->mfPrintf(4, "  Computer Name: %s\n", computer);
    gpSystem->mfPrintf(4, "  User Name: %s\n\n", user);
    gpSystem->mfPrintf(4, "\nNorva-2 Engine version %4.2f (%s <%s>).\n", 1.0, gszBuildDate, gszBuildTime);
    gpSystem->mfPrintf(4, "--------------------------------------\n");
}

// ---------------------------------------------------------------- engine main

int EngineMain(int argc, char** argv)
{
    const char* badProfile = OpenProfileSettings();
    // Stored before the search for -dedicated, and gnDedicated is set before the application's
    // constructor runs.
    StoreCommandLine(argc, argv);
    if (FindCommandLineArg("-dedicated"))
        gnDedicated = 1;

    gpApp = new CRealNorvaApp;
    NSRand(timeGetTime());
    if (badProfile)
        gpApp->mfPrintf(3, "Bad profile name '%s', using 'Norva'\n", badProfile);

    gpApp->mfInitialize(argc, argv);
    // After -help nothing more starts; the application closes below.
    if (gpApp && !gnQuitRequest)
    {
        MEMORYSTATUS memory;
        GlobalMemoryStatus(&memory);
        PrintSystemReport(memory);
        gpApp->mfLoop();
    }

    if (gpApp)
    {
        // The global is cleared first, so code reached from the destructor finds null instead of a
        // half-destroyed object.
        CRealNorvaApp* app = gpApp;
        gpApp = nullptr;
        delete app;
    }
    gpMalloc->HeapCheck();
    return 0;
}

// ---------------------------------------------------------------- entry points

LONG NorvaExceptionFilter(EXCEPTION_POINTERS* pointers)
{
    // Recorded before the report begins, so that code run from mfCriticalError can reach the
    // exception through the global.
    gpExceptionPointers = pointers;
    if (!gpSystem)
    {
        fprintf(stderr, "Norva Critical Error!\n");
        return EXCEPTION_EXECUTE_HANDLER;
    }
    gpSystem->mfCriticalError("RunNorvaEngine");
    return EXCEPTION_EXECUTE_HANDLER;
}

// C++ exceptions carry this code; they name no processor exception.
static const DWORD kThrownException = 0xE06D7363u;

// Runs the engine on the split command line behind two nets: the filter takes unhandled processor
// exceptions, the catch block takes thrown C++ ones. The earlier filter is put back on a normal
// return; the catch path ends in exit.
NORVA_EXPORT int NorvaRun()
{
    gnCmdShow = EXEget_nCmdShow();
    gpszCmdLine = EXEget_lpCmdLine();
    gnArgSlots = SplitCommandLine(gpszCmdLine, gpArgSlots);

    LPTOP_LEVEL_EXCEPTION_FILTER old = SetUnhandledExceptionFilter(NorvaExceptionFilter);
    int r = 0;
    try
    {
        r = EngineMain(gnArgSlots, gpArgSlots);
    }
    catch (...)
    {
        // Static storage keeps gpExceptionPointers valid after the handler's block is left,
        // including during exit.
        static EXCEPTION_RECORD sRecord;
        static EXCEPTION_POINTERS sPointers;
        sRecord.ExceptionCode = kThrownException;
        sPointers.ExceptionRecord = &sRecord;
        gpExceptionPointers = &sPointers;
        // A thrown text is the innermost thing the history knows.
        try { throw; }
        catch (const char* text) { if (text) PushHistoryInnermost(text); }
        catch (...) {}
        // Should the report return, or no system object exist yet, the message and exit below
        // still end the process.
        if (gpSystem)
            gpSystem->mfCriticalError("RunNorvaEngine");
        fprintf(stderr, "Norva Critical Error!\n");
        exit(1);
    }
    SetUnhandledExceptionFilter(old);
    return r;
}

NORVA_EXPORT int RNIGetCompatibleVersion() { return 0x20000; }

NORVA_EXPORT void NPI_jnmInit() {}

// Unlike NorvaRun, this takes its arguments from the host process, so slot 0 is normally the
// program name, and it installs no filter or catch block: a C++ exception passes on to the caller.
NORVA_EXPORT int NPI_jnmNorvaRun()
{
    gnCmdShow = EXEget_nCmdShow();
    gpszCmdLine = EXEget_lpCmdLine();
    char** argv = nullptr;
    int argc = ReadHostArguments(&argv);
    return EngineMain(argc, argv);
}
