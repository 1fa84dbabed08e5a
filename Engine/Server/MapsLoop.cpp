// The maps loop's text: one entry a "Map" block.
#include "Engine/Server/MapsLoop.h"
#include <cstdlib>
#include <cstring>
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"

// The names are strdup copies owned by the entry. Entries are passed around by pointer, as a plain
// copy would free the same names twice.
SMapsLoop::~SMapsLoop()
{
    for (char* b : mBots)
        free(b);
}

// A bot name goes into the command text: one command, nothing after it.
static bool SafeBotName(const char* name)
{
    return !strpbrk(name, ";\n\r\"");
}

// Reads pairs until the text ends. A key without a parameter rejects the whole entry at once,
// while a refused bot name costs only that bot.
static bool CompileLoopEntry(char* text, SMapsLoop* e, const char* loop)
{
    static const STokenDesc kTable[] = { { 1, "Map" }, { 2, "Bot" }, { 3, "Vars" }, { 4, "GameType" },
                                         { 5, "Profile" }, { 0, nullptr } };
    // Indexed by token id, so it must keep the numbering of kTable.
    static const char* const kWhat[6] = { nullptr, "Map", "Bot", "Vars", "GameType", "Profile" };
    char* p = text;
    char *name, *value;
    for (;;)
    {
        int id = GetListToken(&p, kTable, &name, &value);
        if (id < 0)
        {
            // An entry must name its map.
            if (!e->mMap[0])
                gpSystem->mfPrintf(3, "Missing Map parameter for MapsLoop '%s'\n", loop);
            return e->mMap[0] != 0;
        }
        if (id == 0)
            continue;
        // The name form wins over the block form; a Vars block without a name still passes the
        // empty test through its value.
        const char* v = name ? name : (value ? value : "");
        if (!*v)
        {
            gpSystem->mfPrintf(3, "Missing %s parameter for MapsLoop '%s'\n", kWhat[id], loop);
            return false;
        }
        switch (id)
        {
        case 1: CopyRuleName(e->mMap, v, "Map"); break;
        case 2:
            if (!SafeBotName(v))
                gpSystem->mfPrintf(3, "MapsLoop '%s': bot name '%s' refused\n", loop, v);
            else
                e->mBots.push_back(strdup(v));
            break;
        case 3: CServerRules::mfCompileVarsPak(value ? value : (char*)"", &e->mVars); break;
        case 4: CopyRuleName(e->mGameType, v, "GameType"); break;
        case 5: CopyRuleName(e->mProfile, v, "Profile"); break;
        default: break;
        }
    }
}

// The caller owns the entries appended to out; rejected ones are deleted here. A Map token without
// a block is skipped, and name is used only in messages.
void CompileMapsLoopText(char* text, const char* name, std::vector<SMapsLoop*>& out)
{
    static const STokenDesc kTop[] = { { 1, "Map" }, { 0, nullptr } };
    char* p = text;
    char *n, *value;
    for (;;)
    {
        int id = GetListToken(&p, kTop, &n, &value);
        if (id < 0)
            return;
        if (id != 1 || !value)
            continue;
        SMapsLoop* e = new SMapsLoop;
        if (CompileLoopEntry(value, e, name))
            out.push_back(e);
        else
            delete e;
    }
}
