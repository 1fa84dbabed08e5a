// libFuzzer target: any bytes as a level pack through the level loader.
// A refused level ends in the loader's fatal error (thrown here); nothing
// may crash, overrun or leak, and the registry is cleared after each input.
#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/ResFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

// ---------------------------------------------------------------- doubles

CSystemDriver* gpSystem = nullptr;
int gnQuitRequest = 0;
CSystemDriver::CSystemDriver() {}
CSystemDriver::~CSystemDriver() {}
int  CSystemDriver::mfInitialize(int, char**) { return 1; }
int  CSystemDriver::mfPreInit(int, char**) { return 1; }
int  CSystemDriver::mfCreateKeyboard() { return 1; }
int  CSystemDriver::mfReadInputDevice() { return 1; }
int  CSystemDriver::mfPostInit() { return 1; }
int  CSystemDriver::mfMakePath(const char* name, const char* dir, char* out, int size)
{
    int n = snprintf(out, (size_t)size, "%s/%s", dir, name);
    return n < 0 || n >= size ? -1 : 0;
}
int  CSystemDriver::mfOpenDevices(int, char**, const char*) { return 0; }
void CSystemDriver::mfCloseDevices() {}
void CSystemDriver::mfNextFrame(double) {}
void CSystemDriver::mfReadDirectories() {}
void CSystemDriver::mfPrintHelp() {}
unsigned CSystemDriver::mfMilliseconds() { return 0; }
void CSystemDriver::mfConsoleOutput(const char*, ...) {}
void CSystemDriver::mfPrintf(int, const char* fmt, ...)
{
    char buf[4096];
    va_list a;
    va_start(a, fmt);
    vsnprintf(buf, sizeof buf, fmt, a);
    va_end(a);
}
static char gszFatal[4096];
void CSystemDriver::mfFatal(const char* fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    vsnprintf(gszFatal, sizeof gszFatal, fmt, a);
    va_end(a);
    throw (const char*)gszFatal;
}
int  CSystemDriver::mfPushHistory(const char*, ...) { return 0; }
void CSystemDriver::mfCriticalError(const char*, ...) { abort(); }
int  CSystemDriver::mfReserved() { return 0; }
int  CSystemDriver::mfParseOption(int, char**, int*) { return 1; }
void CSystemDriver::mfWarning(const char*) {}

class CFuzzSystem : public CSystemDriver
{
public:
    void mfLoop() override {}
};

void*  CMallocWindows::Malloc(size_t size, const char*) { return malloc(size ? size : 1); }
void*  CMallocWindows::Realloc(void* b, size_t size, const char*) { return realloc(b, size); }
void   CMallocWindows::Free(void* b) { free(b); }
void   CMallocWindows::DumpAllocs() {}
void   CMallocWindows::HeapCheck() {}
size_t CMallocWindows::GetAllocSize(void*) { return 0; }
void   CMallocWindows::Init() {}
void   CMallocWindows::Nop() {}
static CMallocWindows gFuzzMalloc;
CMallocWindows* gpMalloc = &gFuzzMalloc;
SEngineServices gServices;

static CFuzzSystem gSystem;
static char        gszMaps[256];

static void RemoveMaps()
{
    std::string path = std::string(gszMaps) + "/fuzz.nlv";
    remove(path.c_str());
    rmdir(gszMaps);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!gszMaps[0])
    {
        snprintf(gszMaps, sizeof gszMaps, "/tmp/norva-levelfuzz-%d", (int)getpid());
        std::string mk = std::string("mkdir -p ") + gszMaps;
        if (system(mk.c_str()) != 0)
            abort();
        gpSystem = &gSystem;
        gServices.szMapsPath = gszMaps;
        gServices.pApp = &gSystem;
        atexit(RemoveMaps);
    }
    std::string path = std::string(gszMaps) + "/fuzz.nlv";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
    try
    {
        CModel* m = CModel::mfForName("fuzz.nlv", 0);
        if (m && m->mbLoaded)
        {
            // A loaded level answers its queries.
            CModelBsp* b = static_cast<CModelBsp*>(m);
            float p[3] = { 0, 0, 0 };
            b->mfPointInLeaf(p);
            for (int c = -1; c < b->mNumClusters && c < 64; c++)
                b->mfClusterPVS(c);
        }
    }
    catch (const char*)
    {
    }
    CModel::mfClearAll();
    CResFile::mfCloseAll();
    return 0;
}
