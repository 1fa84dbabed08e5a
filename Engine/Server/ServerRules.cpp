// Rule sets, rule profiles and tasks, compiled from the rule scripts.
#include "Engine/Server/ServerRules.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "Engine/App/Variable.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"

// Turns rule script text into profiles, variable packs and tasks owned by a CServerRules, then
// applies the chosen ones to the console variables. mfInit picks the script by game type, loads it
// whole and passes it to mfCompile, which hands the nested blocks on to the profile, task and pack
// compilers. What must outlive the script text is copied, since mfInit frees that text at the end.
// Order matters in a script, because a task looks up its profiles by name while it compiles. It
// matters at run time too: the task should be set before the profile, as mfSetProfile searches the
// task's own profiles first.
int gnGameType = GT_DEATHMATCH;
int gbTacticalRules = 0;

namespace {

// 1048576 bytes without the terminator; a file of exactly this size is still read.
const size_t kMaxScriptFile = 1 << 20;

// The copy comes from malloc, so its owner must release it with free, as SVarsPak::mfClear and
// ~CRuleTask do.
char* CopyText(const char* s)
{
    size_t n = strlen(s) + 1;
    char* c = (char*)malloc(n);
    memcpy(c, s, n);
    return c;
}

// A name wins over a value, and two nulls give an empty text, so callers can test *v or compare it
// without a null check.
const char* Or(const char* name, const char* value) { return name ? name : (value ? value : ""); }

} // namespace

// The limit counts the terminator: 63 characters fit whole, while a name of 64 is cut to 63 and
// its zero lands in out[63]. The caller's buffer must hold RULE_NAME bytes.
void CopyRuleName(char* out, const char* name, const char* what)
{
    size_t n = strlen(name);
    if (n >= RULE_NAME)
    {
        gpSystem->mfPrintf(3, "%s '%.*s...' is longer than %d characters: cut\n", what, 32, name, RULE_NAME - 1);
        n = RULE_NAME - 1;
    }
    memcpy(out, name, n);
    out[n] = 0;
}

// A null or empty name, one that leaves the folder, a path that can't be made and a failed fopen
// all return with *why at 1. The caller frees the text.
char* LoadScriptText(const char* name, int* why)
{
    *why = 1;
    if (!name || !*name || !NPathInsideFolder(name))
        return nullptr;
    char path[MAX_SYSPATH];
    if (gpSystem->mfMakePath(name, gszScriptsPath, path, sizeof path) < 0)
        return nullptr;
    FILE* f = fopen(path, "rb");
    if (!f)
        return nullptr;
    return ReadScriptFile(f, why);
}

// *why is set before each step, so an early return leaves the number of the step that failed, and
// 0 is reached only at the end. The file is closed on every path.
char* ReadScriptFile(FILE* f, int* why)
{
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    *why = 2;
    // ftell gives -1 on failure, so the sign is tested before the cast to size_t would turn it
    // into a huge size. The extra byte is for the terminator, and an empty file loads as an empty
    // text.
    char* text = size >= 0 && (size_t)size <= kMaxScriptFile ? (char*)malloc((size_t)size + 1) : nullptr;
    if (!text)
    {
        fclose(f);
        return nullptr;
    }
    *why = 3;
    size_t got = fread(text, 1, (size_t)size, f);
    fclose(f);
    // A short read counts as a failure, so half a script is never compiled.
    if (got != (size_t)size)
    {
        free(text);
        return nullptr;
    }
    text[size] = 0;
    *why = 0;
    return text;
}

// ---------------------------------------------------------------- Vars packs

void SVarsPak::mfClear()
{
    for (SPair& p : mPairs)
    {
        free(p.mpName);
        free(p.mpValue);
    }
    // Emptied after the frees, so that the destructor or a second call finds nothing left to free.
    mPairs.clear();
}

void SVarsPak::mfAdd(const char* name, const char* value)
{
    // Duplicates are kept. As mfApply sets the pairs in order, the last value given for a name is
    // the one that stays.
    mPairs.push_back({ CopyText(name), CopyText(value) });
}

void SVarsPak::mfApply() const
{
    for (const SPair& p : mPairs)
        SetVariable(p.mpName, p.mpValue);
}

// Entries "name value", "name = value", "name "text"" or "name { block }".
int CServerRules::mfCompileVarsPak(char* text, SVarsPak* pack)
{
    // Names and values are cut out by writing zeros into the text, so it must be writable; the
    // pack gets copies. "a = 1" and "a 1" both store the pair a, 1.
    char* p = text;
    for (;;)
    {
        SkipChars(&p, " ");
        SkipComments(&p);
        if (!*p)
            return 1;
        char* name = p;
        // Bytes from 0x80 up are negative as signed char, so they end a name just as a blank does.
        while (*p && (signed char)*p > 0x20 && *p != '=')
            p++;
        if (!*p)
            return 1;                  // a name running to the end ends the pack
        // Remembered before the zero overwrites it. In "a=1" the '=' itself ended the name; in "a
        // = 1" a blank did, and the '=' still has to be skipped below.
        const bool assign = *p == '=';
        *p++ = 0;
        SkipChars(&p, " ");
        if (!assign && *p == '=')
        {
            p++;
            SkipChars(&p, " ");
        }
        if (!*p)
            return 1;                  // a name without a value ends the pack
        char* value = nullptr;
        if (*p == '"')
        {
            value = ++p;
            // The end of the line closes the text too, so a missing quote costs one line and not
            // the rest of the pack.
            while (*p && *p != '"' && *p != '\n')
                p++;
            if (*p)
                *p++ = 0;
        }
        else if (*p == '(' || *p == '{')
            value = GetBracketed(&p, *p, *p == '(' ? ')' : '}');
        else
        {
            value = p;
            while (*p && (signed char)*p > 0x20)
                p++;
            // At the end of the text p stays on the terminator, so the next turn of the loop sees
            // it and returns.
            if (*p)
                *p++ = 0;
        }
        pack->mfAdd(name, value ? value : "");
    }
}

void CServerRules::mfSetVarsPak(const SVarsPak* pack)
{
    if (pack)
        pack->mfApply();
}

// ---------------------------------------------------------------- profiles

int CRuleProfile::mfCompile(char* text, const char* script)
{
    static const STokenDesc kTable[] = { { 1, "ModGame" }, { 2, "Vars" }, { 0, nullptr } };
    char* p = text;
    char *name, *value;
    for (;;)
    {
        // A negative id ends the block, and the result is still 1: what was read up to there stays
        // in the profile.
        int id = GetListToken(&p, kTable, &name, &value);
        if (id < 0)
            return 1;
        // Anything but "Arcade", in whatever case, means tactical. A profile without this entry
        // keeps the default 0, arcade.
        if (id == 1)
            mbTactical = strcasecmp(Or(name, value), "Arcade") != 0;
        else if (id == 2)
        {
            // A second Vars block replaces the first instead of adding to it.
            mVars.mfClear();
            if (value)
                CServerRules::mfCompileVarsPak(value, &mVars);
        }
    }
    (void)script;
}

// ---------------------------------------------------------------- tasks

int TaskTypeOfText(const char* t)
{
    static const struct { int type; const char* text; } kTypes[] = {
        { TASK_PROTECTRULES, "ProtectRules" }, { TASK_DEATHMATCH, "Deathmatch" }, { TASK_DEATHMATCH, "DM" },
        { TASK_CTF, "CTF" }, { TASK_TEAM, "TDM" }, { TASK_DOMINATION, "Domination" },
        { TASK_ASSAULT, "Assault" }, { TASK_FRAGSFROMPLACE, "FragsFromPlace" }, { TASK_FRAGTOFLAG, "FragToFlag" },
        { TASK_BOTSNIPER, "BotSniper" }, { TASK_PROTECTFRIEND, "ProtectFriend" },
    };
    // Tested before the table, so each text that begins with "Team" is a team task whatever
    // follows, such as "TeamPlay". "TDM" doesn't begin so and needs its row in the table.
    if (!strncasecmp(t, "Team", 4))
        return TASK_TEAM;
    for (const auto& k : kTypes)
        if (!strcasecmp(t, k.text))
            return k.type;
    // No task type has the value 0, so the caller can read it as unknown.
    return 0;
}

CRuleTask::~CRuleTask()
{
    // free accepts null, so a text that was never loaded needs no test. The profiles are left
    // alone here, because the rule set deletes them.
    free(mpDescription);
    free(mpHistoric);
    free(mpWinText);
    for (auto& list : mBots)
        for (char* b : list)
            free(b);
}

int CRuleTask::mfCompile(char* text, CServerRules* rules)
{
    static const STokenDesc kTable[] = {
        { 1, "Description" }, { 2, "DescHistoric" }, { 3, "WinText" }, { 4, "BotEasy" }, { 5, "BotMedium" },
        { 6, "BotHard" }, { 7, "TaskType" }, { 8, "Map" }, { 9, "Profile" }, { 10, "DescMap" }, { 0, nullptr },
    };
    static const char* const kWhat[3] = { "description", "historic description", "win text" };
    static const char* const kBots[3] = { "BotEasy", "BotMedium", "BotHard" };
    char* p = text;
    char *name, *value;
    for (;;)
    {
        // The loop ends only on a negative id, and then with 1: a bad entry is reported and left
        // out, but the task itself is kept.
        int id = GetListToken(&p, kTable, &name, &value);
        if (id < 0)
            return 1;
        const char* v = Or(name, value);
        switch (id)
        {
        // For these three the entry holds the name of a file in the scripts folder, and the task
        // keeps that file's text.
        case 1: case 2: case 3:
        {
            int why = 0;
            char* t = LoadScriptText(v, &why);
            const char* what = kWhat[id - 1];
            if (!t)
            {
                if (why == 1)
                    gpSystem->mfPrintf(3, "Can't open Task's '%s' %s '%s'\n", mName, what, v);
                else if (why == 2)
                    gpSystem->mfPrintf(3, "Can't allocate buffer for task's '%s' %s '%s'\n", mName,
                                       id == 3 ? "win text" : "description", v);
                else
                    gpSystem->mfPrintf(3, "Can't load task's '%s' %s '%s'\n", mName, what, v);
                break;
            }
            // The loaded buffer is taken over without a copy. A repeated entry replaces the
            // earlier text, while a failed load has already left the switch and keeps it.
            char** slot = id == 1 ? &mpDescription : id == 2 ? &mpHistoric : &mpWinText;
            free(*slot);
            *slot = t;
            break;
        }
        case 4: case 5: case 6:
            // Ids 4, 5 and 6 map to lists 0, 1 and 2. Each entry adds one bot, so repeating it is
            // how a list grows.
            if (!*v)
                gpSystem->mfPrintf(3, "Missing %s parameter for RuleTask '%s'", kBots[id - 4], mName);
            else
                mBots[id - 4].push_back(CopyText(v));
            break;
        case 7:
            // The type is assigned inside the test, so an unknown text also resets a type set by
            // an earlier entry to 0.
            if (!*v)
                gpSystem->mfPrintf(3, "Missing TaskType parameter for RuleTask '%s'", mName);
            else if (!(mnType = TaskTypeOfText(v)))
                gpSystem->mfPrintf(3, "Unknown TaskType '%s' for RuleTask '%s'", v, mName);
            break;
        case 8:
            if (!*v)
                gpSystem->mfPrintf(3, "Empty Map for RuleTask '%s'\n", mName);
            else
                CopyRuleName(mMap, v, "Map");
            break;
        case 9:
            // Only profiles already in the set are found, so a .Profile block must stand before
            // the .Task that names it. "Custom" is there from the constructor on.
            if (!*v)
                gpSystem->mfPrintf(3, "Missing Profile parameter for RuleTask '%s'\n", mName);
            else if (CRuleProfile* pr = rules->mfFindProfile(v))
                mProfiles.push_back(pr);
            else
                gpSystem->mfPrintf(3, "Can't find profile '%s' for RuleTask '%s'\n", v, mName);
            break;
        case 10:
            if (!*v)
                gpSystem->mfPrintf(3, "Missing Map's Name for RuleTask '%s'\n", mName);
            else
                CopyRuleName(mMapName, v, "Map's name");
            break;
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------- rule sets

CServerRules::CServerRules(int type) : mnType(type) { mfAddCustomProfile(); }

CServerRules::~CServerRules()
{
    // Must come before the tasks are deleted, because it clears the profile list of each task
    // still in mTasks.
    mfFreeProfiles();
    for (CRuleTask* t : mTasks)
        delete t;
}

// Called from the constructor, this makes "Custom" entry 0, the one mfSetProfile falls back on.
void CServerRules::mfAddCustomProfile()
{
    CRuleProfile* p = new CRuleProfile;
    strcpy(p->mName, "Custom");
    p->mnIndex = (int)mProfiles.size();
    mProfiles.push_back(p);
}

// Leaves no profile at all, not even "Custom", and drops each pointer to the deleted ones.
// mfSetProfile adds "Custom" again when it finds the list empty.
void CServerRules::mfFreeProfiles()
{
    for (CRuleProfile* p : mProfiles)
        delete p;
    mProfiles.clear();
    mpProfile = nullptr;
    // Tasks name profiles of this set only.
    for (CRuleTask* t : mTasks)
        t->mProfiles.clear();
}

void CServerRules::mfInit()
{
    // Indexed by the game type code, which starts at 1, so entry 0 is a filler. Capture the flag,
    // domination and assault share one script.
    static const char* const kScripts[7] = { nullptr, "SingleRules.scr", "DMRules.scr", "CTFRules.scr",
                                             "TeamRules.scr", "CTFRules.scr", "CTFRules.scr" };
    if (mnType < 1 || mnType > 6)
        gpSystem->mfFatal("Unknown server rules %d\n", mnType);
    const char* script = kScripts[mnType];
    int why = 0;
    char* text = LoadScriptText(script, &why);
    // A script that can't be loaded is only reported; the set goes on with its "Custom" profile.
    if (!text)
    {
        gpSystem->mfPrintf(3, why == 1   ? "Can't open server rule script file '%s'\n"
                              : why == 2 ? "Can't allocate buffer for rule script file '%s'\n"
                                         : "Can't load rule script file '%s'\n",
                           script);
        return;
    }
    // Set before compiling, since the messages of mfCompile print it.
    strcpy(mScript, script);
    gpSystem->mfPrintf(4, "    Compile server rule script '%s'\n", script);
    // Only 0 is a failure, and it drops the profiles compiled before the error as well. A negative
    // result, from a script that ends without .EndScript, keeps them.
    if (mfCompile(text) == 0)
        mfFreeProfiles();
    free(text);
}

int CServerRules::mfCompileModGame(const char* mode, char* text)
{
    // Arcade is pack 0 and any other mode pack 1, the same choice mfSetProfile makes from
    // mbTactical. The pack isn't cleared, so several blocks of one mode add up.
    return mfCompileVarsPak(text, &mModGame[strcasecmp(mode, "Arcade") ? 1 : 0]);
}

int CServerRules::mfCompile(char* text)
{
    static const STokenDesc kTable[] = { { 1, ".StartScript" }, { 2, ".EndScript" }, { 3, ".Profile" },
                                         { 4, "Version" },      { 5, ".ModGame" },   { 6, ".Task" },
                                         { 0, nullptr } };
    char* p = text;
    char *name, *value;
    bool started = false;
    for (;;)
    {
        int id = GetListToken(&p, kTable, &name, &value);
        if (id < 0)
            return id;
        // Entries ahead of .StartScript are read and dropped.
        if (!started)
        {
            started = id == 1;
            continue;
        }
        switch (id)
        {
        case 2:
            return 1;
        case 3:
        {
            if (!name || !*name)
            {
                gpSystem->mfPrintf(3, "Missing Profile name in rule script '%s'\n", mScript);
                return 0;
            }
            CRuleProfile* pr = new CRuleProfile;
            CopyRuleName(pr->mName, name, "Profile name");
            pr->mnIndex = (int)mProfiles.size();
            if (value)
                pr->mfCompile(value, mScript);
            mProfiles.push_back(pr);
            break;
        }
        case 4:
        {
            // A missing value counts as 0 and is refused. 1.0 is exact as a float, so "1" and
            // "1.0" both pass the comparison.
            const float v = value ? (float)atof(value) : 0.0f;
            if (v != 1.0f)
            {
                gpSystem->mfPrintf(3, "Rule Script '%s' version (%f) must be %f\n", mScript, v, 1.0);
                return 0;
            }
            break;
        }
        case 5:
            if (!name || !*name || !value || !*value)
            {
                gpSystem->mfPrintf(3, "Missing ModGame name in rule script '%s'\n", mScript);
                return 0;
            }
            mfCompileModGame(name, value);
            break;
        case 6:
        {
            if (!name || !*name)
            {
                gpSystem->mfPrintf(3, "Missing Task name in rule script '%s'\n", mScript);
                return 0;
            }
            CRuleTask* t = new CRuleTask;
            CopyRuleName(t->mName, name, "Task name");
            t->mnIndex = (int)mTasks.size();
            if (t->mfCompile(value ? value : (char*)"", this))
                mTasks.push_back(t);
            else
                delete t;
            break;
        }
        default:
            break;
        }
    }
}

CRuleProfile* CServerRules::mfFindProfile(const char* name) const
{
    for (CRuleProfile* p : mProfiles)
        if (!strcasecmp(p->mName, name))
            return p;
    return nullptr;
}

void CServerRules::mfSetProfile(const char* name)
{
    // A task that names profiles limits the search to them; otherwise the whole set is searched.
    const std::vector<CRuleProfile*>& list = mpTask && !mpTask->mProfiles.empty() ? mpTask->mProfiles : mProfiles;
    mpProfile = nullptr;
    for (CRuleProfile* p : list)
        if (!strcasecmp(p->mName, name))
        {
            mpProfile = p;
            break;
        }
    // The fallback is the first profile of the set, even when the task has a list of its own.
    if (!mpProfile)
    {
        if (mProfiles.empty())
            mfAddCustomProfile();
        mpProfile = mProfiles[0];
    }
    // Tests the name asked for, not the profile found. It has to run before the packs are applied,
    // because it may change the mbTactical that picks one.
    if (!strcasecmp(name, "Custom"))
        mfUseGameModeSetting();
    // The pack of the mode goes first, so where both set the same variable the profile's value
    // stays.
    mfSetVarsPak(&mModGame[mpProfile->mbTactical ? 1 : 0]);
    mfSetVarsPak(&mpProfile->mVars);
}

void CServerRules::mfSetTaskByName(const char* name)
{
    // Cleared first, so an empty or unknown name leaves no task selected.
    mpTask = nullptr;
    if (!name || !*name)
        return;
    for (CRuleTask* t : mTasks)
        if (!strcasecmp(t->mName, name))
        {
            mpTask = t;
            return;
        }
}

void CServerRules::mfUseGameModeSetting()
{
    // The mode is written into the profile itself, so it stays there after this call.
    const char* mode = GetVariableString("sv_RuleModGame");
    gpSystem->mfPrintf(5, "Current GameMode: %s\n", mode);
    if (mpProfile)
        mpProfile->mbTactical = strcasecmp(mode, "Arcade") != 0;
}
