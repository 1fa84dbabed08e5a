#pragma once
// The engine's entry points and main.
#include "Platform/Win32/Win32.h"
#include "Shared/Export.h"

enum { MAX_ARGS = 50 };

NORVA_EXPORT int  NorvaRun();
NORVA_EXPORT int  RNIGetCompatibleVersion();
NORVA_EXPORT void NPI_jnmInit();
NORVA_EXPORT int  NPI_jnmNorvaRun();
NORVA_EXPORT HWND ghWnd;

// The engine module's instance handle, kept by the process-attach entry.
extern HINSTANCE ghInstance;

int EngineMain(int argc, char** argv);

// Splits a command line in place into at most MAX_ARGS slots; slot 0 is an
// empty text. Returns the count.
int SplitCommandLine(char* text, char** slots);

// Opens Profiles.ini and the settings file of the current profile as gpProfile.
// Returns the profile name found when it was unfit and "Norva" was used instead.
const char* OpenProfileSettings();

// Saves the profile settings file to the path it was read from. 0 when it
// cannot be written.
int SaveProfileSettings();

// The host process's own arguments (from /proc/self/cmdline); argv ends with null.
int ReadHostArguments(char*** argv);

void PrintSystemReport(const MEMORYSTATUS& memory);

// The filter of the engine entry: records the exception and ends in the critical report.
LONG NorvaExceptionFilter(EXCEPTION_POINTERS* pointers);
