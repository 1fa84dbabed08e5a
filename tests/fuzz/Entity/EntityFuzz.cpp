// Fuzz target for entity text: every block the reader finds is applied to a
// fresh server object as level map keys and as save fields, with unknown
// keys refused quietly. The engine services around it are small doubles.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "Engine/App/RealNorvaApp.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Game/GameObjects/ObjectPhysics.h"
#include "Engine/Server/Game/GameObjects/WorldLink.h"
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/StringPool.h"
#include "Shared/Basic/FileUtil.h"
#include "Shared/Basic/IniFile.h"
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
int  CSystemDriver::mfMakePath(const char*, const char*, char* out, int) { out[0] = 0; return 0; }
int  CSystemDriver::mfOpenDevices(int, char**, const char*) { return 0; }
void CSystemDriver::mfCloseDevices() {}
void CSystemDriver::mfNextFrame(double) {}
void CSystemDriver::mfReadDirectories() {}
void CSystemDriver::mfPrintHelp() {}
unsigned CSystemDriver::mfMilliseconds() { return 0; }
void CSystemDriver::mfConsoleOutput(const char*, ...) {}
void CSystemDriver::mfPrintf(int level, const char* fmt, ...)
{
    char buf[4096];   // formats every text, as the real one does
    va_list a;
    va_start(a, fmt);
    vsnprintf(buf, sizeof buf, fmt, a);
    va_end(a);
    if (level <= 2)
        abort();
}
void CSystemDriver::mfFatal(const char* fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    vfprintf(stderr, fmt, a);
    va_end(a);
    abort();   // outside input must never reach a fatal
}
int  CSystemDriver::mfPushHistory(const char*, ...) { return 0; }
void CSystemDriver::mfCriticalError(const char*, ...) { abort(); }
int  CSystemDriver::mfReserved() { return 0; }
int  CSystemDriver::mfParseOption(int, char**, int*) { return 1; }
void CSystemDriver::mfWarning(const char*) {}

void SystemPrintf(int level, const char* fmt, ...)
{
    char buf[4096];
    va_list a;
    va_start(a, fmt);
    vsnprintf(buf, sizeof buf, fmt, a);
    va_end(a);
    if (level <= 2)
        abort();
}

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

CIniFile*   gpProfile = nullptr;
const char* CIniFile::mfGetString(const char*, const char*, const char* def) { return def; }
int         LoadFile(const char*, void** block) { *block = nullptr; return -1; }
SHostState  gHostState;
int (*gfnModelIndexForName)(const char* name) = nullptr;
CNet        gNet;
// No level: the object code's world calls find nothing.
CServerWorld::CServerWorld() {}
void         WorldLinkObject(CSObject*) {}
void         WorldUnlinkObject(CSObject*) {}
int          WorldAreaObjects(const float*, const float*, CSObject**, int, int) { return 0; }
SObjectTrace WorldTrace(const float*, const float*, const float*, const float* end, CSObject*, int)
{
    SObjectTrace t = {};
    t.fraction = 1;
    memcpy(t.endpos, end, sizeof t.endpos);
    return t;
}
void RunObjectPhysics(CSObject*) {}
bool RunObjectThink(CSObject*) { return true; }
void CNet::mfMSG_WriteByte(SSizeBuf*, int) {}
void CNet::mfMSG_WriteString(SSizeBuf*, const char*) {}

// ---------------------------------------------------------------- target

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CFuzzSystem sys;
    static bool once = false;
    if (!once) {
        gpSystem = &sys;
        gServer.mfInit();
        once = true;
    }
    gServer.mfResetServer();
    InitStringPool();
    gbHandleUnknownMapKeys = 0;

    char* text = (char*)malloc(size + 1);
    memcpy(text, data, size);
    text[size] = 0;

    CEntityDictionary dict;
    for (const char* p = text; (p = CSObject::mfParse(&dict, p));) {
        CSObject* map = new CSObject();
        map->mfApplyMapKeys(&dict);
        delete map;
        CSObject* saved = new CSObject();
        saved->mfApplyFields(&dict);
        saved->mfResolveSaveReferences();
        delete saved;
    }
    free(text);
    return 0;
}
