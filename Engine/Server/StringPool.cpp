#include "Engine/Server/StringPool.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "Engine/App/FactoryRegistry.h"
#include "Engine/Server/Server.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

namespace {

char gPool[STRING_POOL_SIZE];
int  gnPoolUse;
bool gbPoolFullWarned;

// Classnames of the game that need no pooled copy.
const char* const gClassnames[] = {
    "player_start", "info_player_start", "info_player_intermission", "info_player_start2",
    "info_player_deathmatch", "info_player_team1", "info_player_team2", "player_start1",
    "player_start2", "player_start3", "player_start4", "player_start5", "player_start6",
    "player_start7", "player", "worldspawn",
};

enum { INLINE_MODEL_NAMES = 256 };
char gInlineNames[INLINE_MODEL_NAMES][5];

const char* InlineModelName(const char* text)
{
    if (text[0] != '*' || text[1] < '0' || text[1] > '9')
        return nullptr;
    int n = 0;
    for (const char* s = text + 1; *s; s++) {
        if (*s < '0' || *s > '9' || n >= INLINE_MODEL_NAMES)
            return nullptr;
        n = n * 10 + (*s - '0');
    }
    if (n >= INLINE_MODEL_NAMES)
        return nullptr;
    char* e = gInlineNames[n];
    if (!e[0])
        snprintf(e, sizeof gInlineNames[n], "*%d", n);
    return strcmp(e, text) ? nullptr : e;
}

// A text equal to s (also the tail of a longer one) already pooled.
const char* FindPooled(const char* s, int len)
{
    int i = 0;
    while (i < gnPoolUse) {
        int l = (int)strlen(gPool + i);
        if (l >= len && !memcmp(gPool + i + l - len, s, len))
            return gPool + i + l - len;
        i += l + 1;
    }
    return nullptr;
}

} // namespace

void InitStringPool()
{
    gnPoolUse = 0;
    gbPoolFullWarned = false;
    memset(gPool, 0, sizeof gPool);
}

int StringPoolUsed() { return gnPoolUse; }
const char* StringPoolData() { return gPool; }

const char* CopyString(const char* text)
{
    if (!text)
        text = "";
    // The text as it will be stored.
    int   n = (int)strlen(text);
    char  small[256];
    char* out = n < (int)sizeof small ? small : (char*)gpMalloc->Malloc(n + 1, "malloc");
    if (!out)
        return "";
    int len = 0;
    for (const char* s = text; *s; s++) {
        if (s[0] == '\\' && s[1]) {
            out[len++] = s[1] == 'n' ? '\n' : '\\';
            s++;
        } else {
            out[len++] = *s;
        }
    }
    out[len] = 0;

    const char* result = PoolText(out, len);
    if (out != small)
        gpMalloc->Free(out);
    return result;
}

const char* PoolText(const char* text, int len)
{
    const char* result = FindPooled(text, len);
    if (!result && gServer.mnState == 1) {
        result = GetSObjectRegistry()->mfGetCanonicalName(text);
        if (!result)
            result = InlineModelName(text);
        if (!result)
            for (const char* c : gClassnames)
                if (!strcasecmp(c, text)) {
                    result = c;
                    break;
                }
    }
    if (!result) {
        if (gnPoolUse + len + 1 > (int)sizeof gPool) {
            if (!gbPoolFullWarned)
                gpSystem->mfPrintf(3, "CopyString: string pool is full\n");
            gbPoolFullWarned = true;
            result = "";
        } else {
            char* p = gPool + gnPoolUse;
            memcpy(p, text, len + 1);
            gnPoolUse += len + 1;
            result = p;
        }
    }
    return result;
}
