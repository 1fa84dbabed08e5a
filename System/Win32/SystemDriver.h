#pragma once
// The system object: levelled print, log, fatal exits, call history.
#include <cstdarg>
#include <cstdio>
#include "Shared/Export.h"

class CInputKeyboard;
class CInputMouse;
class CInputJoystick;
class CRender3D;
class CVariable;
struct EXCEPTION_POINTERS;

class CSystemDriver
{
public:
    CInputKeyboard* mpKeyboard = nullptr;
    CInputMouse*    mpMouse = nullptr;
    CInputJoystick* mpJoystick = nullptr;

    CSystemDriver();

    // Virtual operations, in slot order.
    virtual ~CSystemDriver();
    virtual int  mfInitialize(int argc, char** argv);
    virtual int  mfPreInit(int argc, char** argv);
    virtual int  mfCreateKeyboard();
    virtual int  mfReadInputDevice();
    virtual int  mfPostInit();
    // Joins a folder and a name into out (outSize bytes); -1 when it does not fit.
    virtual int  mfMakePath(const char* name, const char* dir, char* out, int outSize);
    virtual int  mfOpenDevices(int argc, char** argv, const char* title);
    virtual void mfCloseDevices();
    virtual void mfLoop() = 0;
    virtual void mfNextFrame(double elapsed);
    virtual void mfReadDirectories();
    virtual void mfPrintHelp();
    virtual unsigned mfMilliseconds();
    virtual void mfConsoleOutput(const char* fmt, ...) NORVA_PRINTF(2, 3);
    virtual void mfPrintf(int level, const char* fmt, ...) NORVA_PRINTF(3, 4);
    [[noreturn]] virtual void mfFatal(const char* fmt, ...) NORVA_PRINTF(2, 3);
    virtual int  mfPushHistory(const char* fmt, ...) NORVA_PRINTF(2, 3);
    [[noreturn]] virtual void mfCriticalError(const char* fmt, ...) NORVA_PRINTF(2, 3);
    virtual int  mfReserved();
    virtual int  mfParseOption(int argc, char** argv, int* index);
    virtual void mfWarning(const char* text);
};

extern CSystemDriver* gpSystem;
extern int gnQuitRequest;
extern CRender3D* gpRender;

// Processor exception caught by the engine entry's filter (null: none).
extern EXCEPTION_POINTERS* gpExceptionPointers;

// The video variables, registered with the directories.
extern CVariable vid_FullScreen, vid_ColorDepth, vid_AlphaDepth, vid_ZDepth, vid_StencilDepth,
                 vid_Gamma, vid_XPos, vid_YPos, vid_Width, vid_Height;

// [Engine] settings and the [Directories] buffers, read by the base start-up.
enum { MAX_SYSPATH = 64 };
extern char gszRenderDevice[MAX_SYSPATH];
extern char gszInputDevice[MAX_SYSPATH];
extern char gszSavePath[MAX_SYSPATH];
extern char gszCachePath[MAX_SYSPATH];
extern char gszSystemPath[MAX_SYSPATH];
extern char gszMapsPath[MAX_SYSPATH];
extern char gszModelsPath[MAX_SYSPATH];
extern char gszTexturesPath[MAX_SYSPATH];
extern char gszSoundsPath[MAX_SYSPATH];
extern char gszMusicPath[MAX_SYSPATH];
extern char gszScriptsPath[MAX_SYSPATH];
extern char gszBotMapsPath[MAX_SYSPATH];
extern char gszDemosPath[MAX_SYSPATH];
extern char gszEffectorsPath[MAX_SYSPATH];
extern char gszHWEffectorsPath[MAX_SYSPATH];
extern char gszTerrainsPath[MAX_SYSPATH];
extern char gszVideoPath[MAX_SYSPATH];
extern char gszCDPath[MAX_SYSPATH];

void ConsolePrintf(const char* fmt, ...) NORVA_PRINTF(1, 2);
// Formats up to 2048 characters and prints them at a level through the
// system object; nothing while there is none.
void SystemPrintf(int level, const char* fmt, ...) NORVA_PRINTF(2, 3);
void LogPrintf(int flush, const char* fmt, ...) NORVA_PRINTF(2, 3);

// The log file as LogPrintf opens it: appended to, started anew when longer than 64 KB.
FILE* OpenLogFile(const char* name);

// The two process exits: a message box, then exit code 1.
[[noreturn]] void FatalExit(const char* fmt, ...) NORVA_PRINTF(1, 2);
[[noreturn]] void ProtectionFaultExit(const char* fmt, ...) NORVA_PRINTF(1, 2);

// Puts an entry before every other one (the innermost place) of the call history.
int PushHistoryInnermost(const char* text);

// Errors travel as thrown text (const char*). A traced function adds its
// qualified name to the call history while an error passes outward.
#define TRACE_TRY try {
#define TRACE_CATCH(name) \
    } catch (...) { if (gpSystem) gpSystem->mfPushHistory("%s", name); throw; }

#define NASSERT(expr) \
    ((expr) ? (void)0 : gpSystem->mfFatal("Assert: Norva fatal error <%s>. Module: <%s>. Line: %d", #expr, __FILE__, __LINE__))
