// Console variables: registry, settings-file values, parsing, the modified
// list, info texts and the variable command.
#include "Engine/App/Variable.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/EngineState.h"
#include "Engine/Server/ServerNetLink.h"
#include "Shared/Basic/IniFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// List heads: zero until the first registration sets them up, which may run
// from a static initialiser before any other code.
static CVariable  gAllHead;
// The modified list is a second ring, through mpModPrev and mpModNext. Each head is a spare record
// that closes its ring, so linking and unlinking need no case for an empty list.
static CVariable  gModHead;
static int        gbHeadsReady = 0;
// Starts at 1 so that a memo whose mnSeen is still 0 counts as stale.
unsigned          gnVariableSetChanges = 1;
// The record last handed out by CompleteVariableName; null makes the next call start at the front.
static CVariable* gpCompleteCursor = nullptr;

// Runs at the start of mfRegister. Functions that may be called earlier test gbHeadsReady instead,
// because the links of an unused head are null.
static void SetupHeads()
{
    if (gbHeadsReady)
        return;
    gAllHead.mpPrev = gAllHead.mpNext = &gAllHead;
    gModHead.mpModPrev = gModHead.mpModNext = &gModHead;
    gbHeadsReady = 1;
}

// ---------------------------------------------------------------- name index

// Open addressing over the registered variables, keyed by a case-blind hash
// of the name, so that lookups by name made every frame stay cheap. Plain C
// memory: registration may run from a static initialiser.
static CVariable** gpIndex = nullptr;
static unsigned    gnIndexMask = 0;   // size - 1, or 0 with no index
static unsigned    gnIndexed = 0;

// An FNV-1a hash with A to Z folded to lower case. It has to agree with NameEqual: two names equal
// there but hashed apart would not find each other.
static unsigned HashName(const char* s)
{
    unsigned h = 2166136261u;
    for (; *s; s++)
    {
        unsigned c = (unsigned char)*s;
        h = (h ^ (c >= 'A' && c <= 'Z' ? c + 32 : c)) * 16777619u;
    }
    return h;
}

// Takes the first empty slot from the hash slot onward, wrapping through the mask. Only an empty
// slot ends the loop, so there must be room before the call.
static void IndexInsert(CVariable* v)
{
    unsigned i = HashName(v->mpName) & gnIndexMask;
    while (gpIndex[i])
        i = (i + 1) & gnIndexMask;
    gpIndex[i] = v;
    gnIndexed++;
}

// Builds the index anew from the list, at least twice as large as needed.
static void IndexRebuild(unsigned want)
{
    // The size stays a power of two because gnIndexMask is used as a bit mask. A want of 200 gives
    // 512 slots.
    unsigned size = 256;
    while (size < 2 * want)
        size *= 2;
    if (size != gnIndexMask + 1 || !gpIndex)
    {
        CVariable** table = static_cast<CVariable**>(calloc(size, sizeof(CVariable*)));
        if (!table)
        {
            // The old table goes too: it lacks the variable just added or still holds the one just
            // removed, and FindVariable would believe it.
            free(gpIndex);
            gpIndex = nullptr;
            gnIndexMask = gnIndexed = 0;
            return;   // lookups walk the list
        }
        free(gpIndex);
        gpIndex = table;
        gnIndexMask = size - 1;
    }
    else
        memset(gpIndex, 0, size * sizeof(CVariable*));
    gnIndexed = 0;
    for (CVariable* v = gAllHead.mpNext; v != &gAllHead; v = v->mpNext)
        if (v->mpName)
            IndexInsert(v);
}

static void IndexAdd(CVariable* v)
{
    // Keeps the table at most half full on growth: with 256 slots and 128 entries, the 129th
    // variable leads to a table of 512.
    if (!gpIndex || 2 * (gnIndexed + 1) > gnIndexMask + 1)
        IndexRebuild(gnIndexed + 1);   // the list already holds v
    else if (v->mpName)
        IndexInsert(v);
}

// ---------------------------------------------------------------- numbers

static double ParseNumber(const char* text)
{
    // Reading stops at the first character that does not fit and keeps what it has, so "1e3" gives
    // 1 and plain words give 0. The minus applies to each form: "-0x10" gives -16.
    const char* p = text ? text : "";
    double sign = 1.0, value = 0.0;
    if (*p == '-')
    {
        sign = -1.0;
        p++;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    {
        for (p += 2;; p++)
        {
            int c = *p, d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else break;
            value = value * 16 + d;
        }
    }
    else if (*p == '\'')
    {
        // A quote gives the code of the character after it, so 'A is 65. A lone quote reads the
        // terminator and gives 0.
        value = (signed char)p[1];
    }
    else
    {
        int digits = 0, point = -1;
        for (;; p++)
        {
            if (*p >= '0' && *p <= '9')
            {
                value = value * 10 + (*p - '0');
                digits++;
            }
            else if (*p == '.')
                point = digits;
            else
                break;
        }
        // "12.75" was gathered as 1275 with the point after 2 of 4 digits, so two steps of 0.1
        // bring it back. The last point counts: "1.2.3" gives 12.3.
        if (point >= 0)
            for (int i = point; i < digits; i++)
                value *= 0.1;
    }
    return value * sign;
}

// The value plus one half, cut toward zero: -1 gives 0 and -2 gives -1.
static int RoundNumber(double v)
{
    double r = trunc(v + 0.5);
    // Written as a negation so that a NaN lands here as well. Both limits are needed because
    // converting a double outside the int range is undefined.
    if (!(r >= INT_MIN))
        return INT_MIN;
    if (r > INT_MAX)
        return INT_MAX;
    return (int)r;
}

static void TakeText(CVariable* v, const char* text)
{
    // The old buffer is freed only after the copy is made, so text may point into this variable's
    // own string.
    char* old = v->mpString;
    v->mpString = DupString(text ? text : "");
    if (old)
        gpMalloc->Free(old);
    double d = ParseNumber(v->mpString);
    v->mValue = (float)d;
    // Rounds the float and not the double, so that both fields agree: "16777217" gives 16777216 in
    // each.
    v->mnValue = RoundNumber(v->mValue);
}

// ---------------------------------------------------------------- sections

static const char* const gPrefixes[][2] =
{
    { "gl", "OpenGL" },   { "d3d", "Direct3D" },   { "d3d8", "Direct3D8" }, { "cl", "Client" },
    { "cg", "ClientGame" }, { "sv", "Server" },    { "ai", "AI" },          { "w", "Weapon" },
    { "vid", "Video" },   { "scr", "Screen" },     { "v", "View" },         { "s", "Sound" },
    { "ds3d", "DirectSound3D" }, { "ds", "DirectSound" }, { "a3d", "A3D" }, { "pl", "Player" },
    { "r", "Render" },    { "net", "Network" },    { "con", "Console" },    { "com", "Common" },
    { "m", "Mouse" },     { "joy", "Joystick" },   { "in", "InputDev" },
};

// The section and key of a variable name in the settings file.
static const char* SectionFor(const char* name, const char** key)
{
    // "gl_mode" becomes key "mode" in section "OpenGL". A name with no underscore, a leading one
    // or an unknown prefix keeps its whole text as the key under "Host".
    const char* bar = strchr(name, '_');
    if (bar && bar != name)
    {
        int n = (int)(bar - name);
        for (auto& e : gPrefixes)
        {
            // The length test demands the whole prefix, so "d3d8_x" passes over "d3d" and matches
            // "d3d8".
            if ((int)strlen(e[0]) == n && PrefixEqual(name, e[0]))
            {
                *key = bar + 1;
                return e[1];
            }
        }
    }
    *key = name;
    return "Host";
}

// ---------------------------------------------------------------- lists

static void LinkModified(CVariable* v)
{
    // A variable already listed is taken out first, so it is listed once and moves to the front as
    // the latest change.
    if (v->mpModNext)
    {
        v->mpModPrev->mpModNext = v->mpModNext;
        v->mpModNext->mpModPrev = v->mpModPrev;
    }
    v->mpModNext = gModHead.mpModNext;
    v->mpModPrev = &gModHead;
    gModHead.mpModNext->mpModPrev = v;
    gModHead.mpModNext = v;
}

static void UnlinkModified(CVariable* v)
{
    // Null links mean the variable is not listed. mfUnregister relies on this for variables that
    // were never changed.
    if (!v->mpModNext)
        return;
    v->mpModPrev->mpModNext = v->mpModNext;
    v->mpModNext->mpModPrev = v->mpModPrev;
    v->mpModPrev = v->mpModNext = nullptr;
}

bool CVariable::mfIsRegistered()
{
    // In a ring even a single record points at the head, so a non-null mpNext is proof of
    // membership.
    return gbHeadsReady && mpNext;
}

// The name checks come before anything is written, so a refused record keeps its old state. On
// success the default replaces any text set earlier, and the settings file then overrides the
// default.
void CVariable::mfRegister()
{
    SetupHeads();
    if (mpNext)
        return;
    if (FindVariable(mpName))
    {
        SystemPrintf(5, "Can't register variable '%s', allready defined\n", mpName);
        return;
    }
    if (gCmd.mfCommandExists(mpName))
    {
        SystemPrintf(5, "Can't register variable: '%s' is a command\n", mpName);
        return;
    }
    TakeText(this, mpDefault);

    const char* key;
    const char* section = SectionFor(mpName, &key);
    const char* value = gpProfile ? gpProfile->mfGetString(section, key, nullptr) : nullptr;
    if (value)
    {
        // ParseNumber would read these words as 0, so they become digits first. This applies to
        // settings-file values only: mfSet keeps "on" as text with the number 0.
        if (NameEqual(value, "yes") || NameEqual(value, "true") || NameEqual(value, "on"))
            value = "1";
        else if (NameEqual(value, "no") || NameEqual(value, "false") || NameEqual(value, "off"))
            value = "0";
        TakeText(this, value);
        mnFlags |= VF_PROFILE;
    }
    // Sets the flag without linking, so GetModifiedVariables does not report a variable until
    // mfMarkModified has listed it.
    mnFlags |= VF_MODIFIED;

    // New records go in right behind the head, so walks of the list meet the latest registration
    // first.
    mpNext = gAllHead.mpNext;
    mpPrev = &gAllHead;
    gAllHead.mpNext->mpPrev = this;
    gAllHead.mpNext = this;
    IndexAdd(this);
    // Makes the FindVariable memos and each CVariableRef look again, including a CVariableRef that
    // had found nothing under its name.
    gnVariableSetChanges++;
}

void CVariable::mfUnregister()
{
    if (!mfIsRegistered())
        return;
    // The links are about to be cleared, and CompleteVariableName would go on from a null pointer.
    if (gpCompleteCursor == this)
        gpCompleteCursor = nullptr;
    mpPrev->mpNext = mpNext;
    mpNext->mpPrev = mpPrev;
    mpPrev = mpNext = nullptr;
    UnlinkModified(this);
    // Emptying one slot would cut the probe runs that pass over it, so the index is refilled from
    // the list, which no longer holds this record.
    IndexRebuild(gnIndexed);
    gnVariableSetChanges++;
}

void CVariable::mfSet(const char* text)
{
    if (!text)
        text = "";
    // Compared before TakeText frees the old string. Setting the same text again is neither
    // announced nor marked.
    int changed = !mpString || strcmp(mpString, text);
    TakeText(this, text);
    if (!changed)
        return;
    if ((mnFlags & VF_SERVER) && !(mnFlags & VF_SILENT) && ServerRunning())
    {
        char buf[2048];
        snprintf(buf, sizeof buf, "\"%s\" changed to \"%s\"\n", mpName, mpString);
        ServerBroadcastPrint(buf);
    }
    mfMarkModified();
}

void CVariable::mfSetValue(float value)
{
    char buf[64];
    // Six decimals are written, so 0.5 becomes "0.500000" and counts as a change from the text
    // "0.5".
    snprintf(buf, sizeof buf, "%f", value);
    mfSet(buf);
}

// Only a registered variable joins the modified list, so unregistering
// takes it out of both.
void CVariable::mfMarkModified()
{
    mnFlags |= VF_MODIFIED;
    if (mfIsRegistered())
        LinkModified(this);
}

// ---------------------------------------------------------------- by name

// The AI and the player code ask for the same few switches by the same
// literal names many times a frame: a name pointer seen before finds its
// record again without hashing the text, while the set of variables stays
// the same and the record's name still matches the text there.
namespace {

struct SFoundName
{
    const char* mpName = nullptr;
    CVariable*  mpVariable = nullptr;
    unsigned    mnSeen = 0;
};
SFoundName gaFoundNames[128];

SFoundName& FoundSlot(const char* name)
{
    // The slot comes from the address, not the text. Pointers that share a slot overwrite each
    // other, which costs a fresh lookup but gives no wrong record, since the stored pointer is
    // compared.
    uintptr_t p = (uintptr_t)name;
    return gaFoundNames[(p ^ (p >> 7)) & 127];
}

} // namespace

CVariable* FindVariable(const char* name)
{
    if (!gbHeadsReady || !name)
        return nullptr;
    SFoundName& memo = FoundSlot(name);
    // The change count is tested before mpVariable is followed, as that record may have been
    // unregistered. The name comparison catches a buffer that now holds other text at the same
    // address.
    if (memo.mpName == name && memo.mnSeen == gnVariableSetChanges &&
        (memo.mpVariable->mpName == name || NameEqual(memo.mpVariable->mpName, name)))
        return memo.mpVariable;
    if (gpIndex)
    {
        for (unsigned i = HashName(name) & gnIndexMask; gpIndex[i]; i = (i + 1) & gnIndexMask)
            if (NameEqual(gpIndex[i]->mpName, name))
            {
                memo.mpName = name;
                memo.mpVariable = gpIndex[i];
                memo.mnSeen = gnVariableSetChanges;
                return gpIndex[i];
            }
        // With an index, reaching an empty slot settles the miss; the list is walked only when
        // gpIndex is null. Misses are not remembered.
        return nullptr;
    }
    for (CVariable* v = gAllHead.mpNext; v != &gAllHead; v = v->mpNext)
        if (NameEqual(v->mpName, name))
            return v;
    return nullptr;
}

// The number is the one parsed when the text was last set: the AI asks for
// its switches many times an AI frame.
float GetVariableValue(const char* name)
{
    CVariable* v = FindVariable(name);
    return v ? v->mValue : 0.0f;
}

// Returns the variable's own buffer, which the next set frees even if the text is the same, so
// callers must not keep the pointer.
const char* GetVariableString(const char* name)
{
    CVariable* v = FindVariable(name);
    return v && v->mpString ? v->mpString : "";
}

int DeveloperLevel()
{
    CVariable* v = FindVariable("Developer");
    return v ? v->mnValue : 0;
}

// Uses the rounded number: "0.5" counts as 1 and allows cheats, "0.4" counts as 0.
int CheatsAllowed()
{
    return DeveloperLevel() >= 1;
}

// The cheat test sits here, so calling mfSet directly passes it by. VF_READONLY and VF_NOTINGAME
// are tested in VariableCommand alone and do not stop a call from code.
void SetVariable(const char* name, const char* text)
{
    CVariable* v = FindVariable(name);
    if (!v)
    {
        SystemPrintf(3, "Variable %s not found\n", name);
        return;
    }
    if ((v->mnFlags & VF_CHEAT) && !CheatsAllowed())
    {
        SystemPrintf(3, "%s: Modifications of cheat codes are disabled\n", name);
        return;
    }
    v->mfSet(text);
}

void SetVariableValue(const char* name, float value)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%f", value);
    SetVariable(name, buf);
}

// Each call gives the next match behind the cursor. After the last match the cursor stays put and
// the result is null until ResetVariableCompletion.
const char* CompleteVariableName(const char* prefix)
{
    if (!prefix || !*prefix || !gbHeadsReady)
        return nullptr;
    for (CVariable* v = gpCompleteCursor ? gpCompleteCursor->mpNext : gAllHead.mpNext; v != &gAllHead; v = v->mpNext)
    {
        if (PrefixEqual(v->mpName, prefix))
        {
            gpCompleteCursor = v;
            return v->mpName;
        }
    }
    return nullptr;
}

void ResetVariableCompletion()
{
    gpCompleteCursor = nullptr;
}

// ---------------------------------------------------------------- info texts

static void AppendInfo(char* out, int size, int* len, const CVariable* v)
{
    // Counts both backslashes: "rate" with "25" takes 8 characters and needs 9 free bytes with the
    // terminator. Shorter pairs after one left out may still fit.
    int n = (int)strlen(v->mpName) + (int)strlen(v->mpString) + 2;
    if (*len + n >= size)
    {
        SystemPrintf(3, "Info text full, variable %s left out\n", v->mpName);
        return;
    }
    *len += snprintf(out + *len, size - *len, "%s\\%s\\", v->mpName, v->mpString);
}

void GetVariablesInfo(int mask, char* out, int size)
{
    if (!out || size <= 0)
        return;
    out[0] = 0;
    if (!gbHeadsReady)
        return;
    int len = 0;
    for (CVariable* v = gAllHead.mpNext; v != &gAllHead; v = v->mpNext)
        if (v->mnFlags & mask)
            AppendInfo(out, size, &len, v);
}

void GetModifiedVariables(int mask, char* out, int size)
{
    if (!out || size <= 0)
        return;
    out[0] = 0;
    if (!gbHeadsReady)
        return;
    int len = 0;
    for (CVariable* v = gModHead.mpModNext; v != &gModHead; v = v->mpModNext)
        if ((v->mnFlags & VF_MODIFIED) && (v->mnFlags & mask))
            AppendInfo(out, size, &len, v);
}

void ForEachVariable(void (*fn)(CVariable* v, void* context), void* context)
{
    if (!gbHeadsReady || !fn)
        return;
    for (CVariable* v = gAllHead.mpNext; v != &gAllHead;) {
        // Read before the call so that fn may unregister v itself; unregistering the following
        // record would break the walk.
        CVariable* next = v->mpNext;
        fn(v, context);
        v = next;
    }
}

void ClearModifiedVariables(int mask)
{
    if (!gbHeadsReady)
        return;
    for (CVariable* v = gModHead.mpModNext; v != &gModHead;)
    {
        CVariable* next = v->mpModNext;
        // A mask of -1 empties the list but leaves VF_MODIFIED set. Other masks clear the flag on
        // the matching variables and keep the rest listed.
        if (mask == -1)
            UnlinkModified(v);
        else if ((v->mnFlags & VF_MODIFIED) && (v->mnFlags & mask))
        {
            v->mnFlags &= ~VF_MODIFIED;
            UnlinkModified(v);
        }
        v = next;
    }
}

// ---------------------------------------------------------------- command

int VariableCommand()
{
    // A result of 0 tells the caller that the first word names no variable; 1 means the line was
    // dealt with, even if the change was refused.
    CVariable* v = FindVariable(gCmd.mfArgv(0));
    if (!v)
        return 0;
    if (gCmd.mfArgc() == 1)
    {
        SystemPrintf(5, "\"%s\" is \"%s\" default is \"%s\"\n", v->mpName, v->mpString, v->mpDefault ? v->mpDefault : "");
        return 1;
    }
    if ((v->mnFlags & VF_NOTINGAME) && EngineLevelLoaded())
    {
        SystemPrintf(5, "\\b255/0/0/255|You can't change this variable while game is running!\n");
        return 1;
    }
    if ((v->mnFlags & VF_READONLY) && EngineAppInitialized())
    {
        SystemPrintf(5, "\\b255/0/0/255|You can't change this variable!\n");
        return 1;
    }
    // Goes through SetVariable instead of mfSet so that the cheat test applies to typed changes.
    SetVariable(v->mpName, gCmd.mfArgv(1));
    if ((v->mnFlags & VF_RESTARTMAP) && EngineLevelLoaded())
        SystemPrintf(5, "\\b0/255/0/255|You must restart map before the new settings will take effect!\n");
    else if (v->mnFlags & VF_RESTARTGAME)
        SystemPrintf(5, "\\b0/255/255/255|You must restart game before the new settings will take effect!\n");
    return 1;
}
