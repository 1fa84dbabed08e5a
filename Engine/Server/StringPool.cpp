// Stand-in until the game server lands: a plain append-only pool, without
// the sharing of equal texts and the escapes of the server's own pool.
#include "Engine/Server/StringPool.h"
#include <cstring>
#include "System/Win32/SystemDriver.h"

static char gStringPool[100000];
static int  gnStringPoolUse;

void InitStringPool()
{
    gnStringPoolUse = 0;
    memset(gStringPool, 0, sizeof gStringPool);
}

const char* CopyString(const char* text)
{
    if (!text)
        text = "";
    int n = (int)strlen(text) + 1;
    if (gnStringPoolUse + n > (int)sizeof gStringPool) {
        gpSystem->mfPrintf(3, "CopyString: string pool is full\n");
        return "";
    }
    char* p = gStringPool + gnStringPoolUse;
    memcpy(p, text, n);
    gnStringPoolUse += n;
    return p;
}
