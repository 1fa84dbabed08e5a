// Placeholder until the engine main lands.
#include "Shared/Export.h"
#include "Shared/Basic/IniFile.h"

NORVA_EXPORT char* EXEget_lpCmdLine();
NORVA_EXPORT int EXEget_nCmdShow();

CIniFile* gpProfile = nullptr;
NORVA_EXPORT void* ghWnd = nullptr;

NORVA_EXPORT int NorvaRun() { (void)EXEget_lpCmdLine(); return 0; }
NORVA_EXPORT int RNIGetCompatibleVersion() { return 0x20000; }
NORVA_EXPORT void NPI_jnmInit() {}
NORVA_EXPORT int NPI_jnmNorvaRun() { return 0; }
