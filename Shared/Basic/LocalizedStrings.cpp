/*
 * Keeps texts in tables indexed by name number and fills two such tables from sections of settings
 * files. A load opens the file, and each enumerated key goes through LoadKey, which turns it into
 * a name and stores its value at that name's index; a lookup is then a bounds check and an array
 * read. The tables own copies of the texts, so the file object can be deleted as soon as the
 * enumeration ends. gpMalloc must be set before a load, and gpProfile too if a language other than
 * the default is wanted.
 */
#include "Shared/Basic/LocalizedStrings.h"
#include <cstring>
#include <strings.h>
#include "Shared/Basic/IniFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

CLocalizedTable gLocalizedStrings;
CLocalizedTable gProfileUsers;

CLocalizedTable::~CLocalizedTable() { mfClear(); }

void CLocalizedTable::mfClear()
{
    // The global tables run this at program exit, so a null gpMalloc is accepted and the memory is
    // then left alone.
    if (!gpMalloc || !mpData)
        return;
    for (int i = 0; i < mnUse; i++) {
        if (mpData[i]) {
            gpMalloc->Free(mpData[i]->mpText);
            gpMalloc->Free(mpData[i]);
        }
    }
    gpMalloc->Free(mpData);
    mpData = nullptr;
    mnUse = 0;
}

const char* CLocalizedTable::mfGet(int name) const
{
    if (name < 0 || name >= mnUse || !mpData[name])
        return nullptr;
    return mpData[name]->mpText;
}

static char* CopyText(const char* text, int length)
{
    // One extra byte holds the terminating zero, so text need not end at length. The caller owns
    // the result.
    char* p = (char*)gpMalloc->Malloc(length + 1, "malloc");
    if (p) {
        memcpy(p, text, length);
        p[length] = 0;
    }
    return p;
}

void CLocalizedTable::mfSet(int name, const char* key, const char* text, int length)
{
    if (name < 0)
        return;
    if (name < mnUse && mpData[name]) {
        SLocalizedString* s = mpData[name];
        // The comparison ignores case: with "Door" stored, "DOOR" counts as the same text and the
        // stored spelling stays.
        if (!strcasecmp(s->mpText, text))
            return;
        gpSystem->mfPrintf(3, "ReAssociate string '%s'\n", key);
        // The copy is made before the old text is freed, so a failed allocation keeps the old
        // text.
        char* p = CopyText(text, length);
        if (!p)
            return;
        gpMalloc->Free(s->mpText);
        s->mpText = p;
        return;
    }
    if (name >= mnUse) {
        SLocalizedString** p = (SLocalizedString**)gpMalloc->Realloc(
            mpData, sizeof(SLocalizedString*) * (name + 1), "TArray");
        if (!p)
            return;
        // Indexes skipped over must read as null for mfGet and mfClear: going from 3 entries to
        // index 5 clears slots 3, 4 and 5.
        for (int i = mnUse; i <= name; i++)
            p[i] = nullptr;
        mpData = p;
        mnUse = name + 1;
    }
    SLocalizedString* s = (SLocalizedString*)gpMalloc->Malloc(sizeof(SLocalizedString), "malloc");
    if (!s)
        return;
    s->mnName = name;
    s->mpText = CopyText(text, length);
    if (!s->mpText) {
        gpMalloc->Free(s);
        return;
    }
    // The record enters the table only once both allocations have succeeded, so a non-null entry
    // has a text.
    mpData[name] = s;
}

const char* LocalizedText(const CName& name)
{
    const char* s = gLocalizedStrings.mfGet(name.mnIndex);
    return s ? s : name.mfGetText();
}

namespace {

struct SLoadState
{
    CLocalizedTable* mpTable;
    const char*      mpFile;
    bool             mbWarnEmpty;
};

int LoadKey(void* user, const char* key, int length, const char* value)
{
    SLoadState* st = (SLoadState*)user;
    if (!key)
        return 0;
    CName name(key, NAME_ADD);
    // A value with a zero byte inside keeps the text before it.
    int n = value && length > 0 ? (int)strnlen(value, length) : 0;
    if (n > 0 && n < length)
        gpSystem->mfPrintf(3, "%s: value of '%s' cut at a zero byte\n", st->mpFile, key);
    // An empty value leaves the table as it was, including a text entered earlier for the same
    // name.
    if (n <= 0) {
        if (st->mbWarnEmpty)
            gpSystem->mfPrintf(4, "Can't find associate string with '%s'\n", key);
        return 0;
    }
    st->mpTable->mfSet(name.mnIndex, key, value, n);
    return 0;
}

void LoadTable(CLocalizedTable* table, const char* file, const char* section, bool warnEmpty)
{
    CIniFile* ini = new CIniFile(file, ';');
    // The state lives on this stack frame, which is enough because it is used only during the
    // enumeration below.
    SLoadState st = {table, file, warnEmpty};
    ini->mfEnumKeys(section, LoadKey, &st);
    delete ini;
}

} // namespace

void LoadLocalizedStrings()
{
    const char* lang = gpProfile ? gpProfile->mfGetString("Engine", "Language", "English") : "English";
    if (!lang)
        lang = "English";
    // The section name is used after the profile may change; keep a copy.
    char section[128];
    strncpy(section, lang, sizeof section - 1);
    // strncpy writes no terminator when the source fills the space, so a name longer than 127
    // characters is cut here.
    section[sizeof section - 1] = 0;
    LoadTable(&gLocalizedStrings, "Strings.ini", section, true);
}

void LoadProfileUsers()
{
    LoadTable(&gProfileUsers, "Profiles.ini", "Users", false);
}
