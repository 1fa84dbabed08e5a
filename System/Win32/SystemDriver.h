#pragma once
// The system object: levelled print, log, fatal exits, call history.
#include <cstdarg>
#include "Shared/Export.h"

class CInputKeyboard;
class CInputMouse;
class CInputJoystick;

class CSystemDriver
{
public:
    CInputKeyboard* mpKeyboard = nullptr;
    CInputMouse*    mpMouse = nullptr;
    CInputJoystick* mpJoystick = nullptr;

    // Virtual operations, in slot order.
    virtual ~CSystemDriver();
    virtual int  mfInitialize(int argc, char** argv);
    virtual int  mfPreInit(int argc, char** argv);
    virtual int  mfCreateKeyboard();
    virtual int  mfReadInputDevice();
    virtual int  mfPostInit();
    virtual int  mfMakePath(const char* name, const char* dir, char* out);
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

void ConsolePrintf(const char* fmt, ...) NORVA_PRINTF(1, 2);
void LogPrintf(int flush, const char* fmt, ...) NORVA_PRINTF(2, 3);

// Errors travel as thrown text (const char*). A traced function adds its
// qualified name to the call history while an error passes outward.
#define TRACE_TRY try {
#define TRACE_CATCH(name) \
    } catch (...) { if (gpSystem) gpSystem->mfPushHistory("%s", name); throw; }

#define NASSERT(expr) \
    ((expr) ? (void)0 : gpSystem->mfFatal("Assert: Norva fatal error <%s>. Module: <%s>. Line: %d", #expr, __FILE__, __LINE__))
