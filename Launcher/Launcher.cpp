// The launcher: hands its command line to the engine and runs it.
#include <cstdlib>
#include <cstring>
#include <string>
#include "Shared/Export.h"

NORVA_EXPORT int NorvaRun();

static char* gpszCmdLine = nullptr;

// The arguments joined with blanks into one mutable text; no quoting survives.
NORVA_EXPORT char* EXEget_lpCmdLine() { return gpszCmdLine; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

int main(int argc, char** argv)
{
    std::string line;
    for (int i = 1; i < argc; i++)
    {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    gpszCmdLine = strdup(line.c_str());
    return NorvaRun();
}
