// The list of used texture names and its file.
#include "RenderDll/Common/UsedTextures.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstring>
#include <strings.h>

enum { USED_NAMES = 2048, USED_NAME_SIZE = 128 };
static char* gpUsedNames = nullptr;
static int   gnUsedNames = 0;
static FILE* gpUsedFile = nullptr;
static int   gbUsedFull = 0;

void LogUsedTextureName(const char* name)
{
    // The name table also marks that the file was tried: if opening fails, names are still
    // collected but the file is not tried again.
    if (!gpUsedNames)
    {
        gpUsedNames = static_cast<char*>(gpMalloc->Malloc(USED_NAMES * USED_NAME_SIZE, "malloc"));
        gpUsedFile = NFileOpen("UsedTextures.txt", "w");
    }
    // Only the first 127 characters count, as entries are cut to that length. A longer name thus
    // matches its own cut entry and is not listed again.
    for (int i = 0; i < gnUsedNames; i++)
        if (!strncasecmp(gpUsedNames + i * USED_NAME_SIZE, name, USED_NAME_SIZE - 1))
            return;
    if (gnUsedNames >= USED_NAMES)
    {
        // The flag limits the message to one, though every further new name still ends here.
        if (!gbUsedFull)
            gpSystem->mfPrintf(3, "UsedTextures.txt: more than %d names, the rest are not listed\n", USED_NAMES);
        gbUsedFull = 1;
        return;
    }
    char* entry = gpUsedNames + gnUsedNames++ * USED_NAME_SIZE;
    if (strlen(name) >= USED_NAME_SIZE)
        gpSystem->mfPrintf(3, "UsedTextures.txt: name cut to %d characters: '%s'\n", USED_NAME_SIZE - 1, name);
    snprintf(entry, USED_NAME_SIZE, "%s", name);
    if (gpUsedFile)
        fprintf(gpUsedFile, "%s\n", entry);
}
