/*
 * Keeps one lasting copy of each text in a fixed buffer of consecutive zero-terminated strings.
 * CopyString resolves backslash escapes and may return a known name instead of a copy, while
 * PoolText stores its text as it is. Both go through Pool, which looks for an existing copy before
 * appending. Results are shared, so they must not be modified, and InitStringPool makes earlier
 * pooled ones invalid.
 */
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
        // The range is tested before each multiplication, so n stays below 2560 and can't
        // overflow.
        if (*s < '0' || *s > '9' || n >= INLINE_MODEL_NAMES)
            return nullptr;
        n = n * 10 + (*s - '0');
    }
    if (n >= INLINE_MODEL_NAMES)
        return nullptr;
    char* e = gInlineNames[n];
    if (!e[0])
        snprintf(e, sizeof gInlineNames[n], "*%d", n);
    // Only the plain spelling matches: *007 gives 7, but the stored name is *7, so null is
    // returned.
    return strcmp(e, text) ? nullptr : e;
}

// A text equal to s (also the tail of a longer one) already pooled.
const char* FindPooled(const char* s, int len)
{
    int i = 0;
    while (i < gnPoolUse) {
        int l = (int)strlen(gPool + i);
        // With "rocket_launcher" pooled, "launcher" is found at offset 15 - 8 = 7 and shares its
        // terminator.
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

namespace {

// The pooled copy of out (len bytes): the copy already there, while loading
// a canonical spawn name (canonical), else one appended.
const char* Pool(const char* out, int len, bool canonical)
{
    const char* result = FindPooled(out, len);
    // An existing pooled copy wins over the canonical name. The later lookups run only while the
    // server state is 1.
    if (!result && canonical && gServer.mnState == 1) {
        result = GetSObjectRegistry()->mfGetCanonicalName(out);
        if (!result)
            result = InlineModelName(out);
        if (!result)
            for (const char* c : gClassnames)
                if (!strcasecmp(c, out)) {
                    result = c;
                    break;
                }
    }
    if (!result) {
        // The extra byte is the terminator. When full, the result is an empty text, and the
        // warning is printed once until the pool is reset.
        if (gnPoolUse + len + 1 > (int)sizeof gPool) {
            if (!gbPoolFullWarned)
                gpSystem->mfPrintf(3, "CopyString: string pool is full\n");
            gbPoolFullWarned = true;
            result = "";
        } else {
            char* p = gPool + gnPoolUse;
            memcpy(p, out, len + 1);
            gnPoolUse += len + 1;
            result = p;
        }
    }
    return result;
}

} // namespace

const char* CopyString(const char* text)
{
    if (!text)
        text = "";
    // The text as it will be stored.
    int   n = (int)strlen(text);
    // Escapes only shorten the text, so n + 1 bytes are enough.
    char  small[256];
    char* out = n < (int)sizeof small ? small : (char*)gpMalloc->Malloc(n + 1, "malloc");
    if (!out)
        return "";
    int len = 0;
    for (const char* s = text; *s; s++) {
        // A backslash at the very end has no partner and is copied as it is.
        if (s[0] == '\\' && s[1]) {
            out[len++] = s[1] == 'n' ? '\n' : '\\';
            s++;
        } else {
            out[len++] = *s;
        }
    }
    out[len] = 0;
    const char* result = Pool(out, len, true);
    if (out != small)
        gpMalloc->Free(out);
    return result;
}

const char* PoolText(const char* text)
{
    if (!text)
        text = "";
    return Pool(text, (int)strlen(text), false);
}
