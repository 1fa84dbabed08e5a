// Placeholder until the command buffer lands: the program's argument list only.
#include "Engine/App/Cmd.h"
#include <strings.h>

static int    gnArgc = 0;
static char** gpArgv = nullptr;

void StoreCommandLine(int argc, char** argv) { gnArgc = argc; gpArgv = argv; }

int FindCommandLineArg(const char* text)
{
    for (int i = 1; i < gnArgc; i++)
        if (gpArgv[i] && !strcasecmp(gpArgv[i], text))
            return i;
    return 0;
}
