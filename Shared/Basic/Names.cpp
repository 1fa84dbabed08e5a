/*
 * Keeps each distinct text once, ignoring case, and hands out a small integer for it, so names
 * compare as numbers. An entry hangs in two places: a hash chain that finds it by text and the
 * gNames array that finds it by index. The first CName built from a text sets up the table with
 * the fixed names, which makes index 0 "None"; that same 0 is the answer for a failed lookup or a
 * failed allocation. Indices are never reused, and shutdown frees all but the permanent entries.
 */
#include "Shared/Basic/Names.h"
#include <cctype>
#include <cstring>
#include <strings.h>
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

// The assertion report names the expression as the table's own code did.
#define NAME_ASSERT(expr, text)                                                            \
    do {                                                                                   \
        if (!(expr) && gpSystem)                                                           \
            gpSystem->mfFatal("Assert: Norva fatal error <%s>. Module: <%s>. Line: %d", \
                              text, "Shared/Basic/Names", __LINE__);                       \
    } while (0)

namespace {

struct SHardcodedName
{
    int  mnIndex;
    int  mnFlags;
    char mszText[64];
};

// Ended by an entry with an empty text.
const SHardcodedName gHardcodedNames[] = {
    {0, NAME_FLAG_PERMANENT, "None"},
    {0, 0, ""},
};

// Reflected CRC-32 table, polynomial 0xEDB88320.
struct SCrcTable
{
    unsigned t[256];
    constexpr SCrcTable() : t()
    {
        for (unsigned i = 0; i < 256; i++) {
            unsigned c = i;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            // For i = 128, seven shifts bring c to 1 and the eighth step gives 0xEDB88320.
            t[i] = c;
        }
    }
};
// Being constexpr, the table is complete before any static initialiser runs, so names can be
// hashed that early.
constexpr SCrcTable gCrc;

// The table. Plain zero-initialised globals: a CName built by a static
// initialiser of any file finds them ready.
SNameEntry*  gHash[NAME_HASH_SIZE];
SNameEntry** gNames;
int          gnNamesUse;
int          gnNamesMax;
int          gnDuplicatedHardcoded;

// Sets the used length to at least n with new slots null. If the reallocation fails, gnNamesUse
// stays unchanged, which is how the CName constructor notices.
void GrowNames(int n)
{
    if (n <= gnNamesMax) {
        for (int i = gnNamesUse; i < n; i++)
            gNames[i] = nullptr;
        gnNamesUse = n;
        return;
    }
    // A quarter plus 32 spare slots keep reallocations rare: n = 1 reserves 33, n = 100 reserves
    // 157.
    int max = n + n / 4 + 32;
    SNameEntry** p = (SNameEntry**)gpMalloc->Realloc(gNames, sizeof(SNameEntry*) * max, "TArray");
    NAME_ASSERT(p, "mNames");
    if (!p)
        return;
    gNames = p;
    gnNamesMax = max;
    for (int i = gnNamesUse; i < n; i++)
        gNames[i] = nullptr;
    gnNamesUse = n;
}

// The entry comes back unlinked; the caller must put it into both the hash chain and gNames, or
// free it.
SNameEntry* NewEntry(const char* text, int index, int flags)
{
    size_t len = strlen(text);
    // Rounded to the entry's alignment: the pools give each block the
    // alignment its size allows, and the text makes the size odd.
    size_t bytes = (sizeof(SNameEntry) + len + 1 + alignof(SNameEntry) - 1) & ~(alignof(SNameEntry) - 1);
    SNameEntry* e = (SNameEntry*)gpMalloc->Malloc(bytes, "malloc");
    NAME_ASSERT(e, "entry");
    if (!e)
        return nullptr;
    e->mnIndex = index;
    e->mnFlags = flags;
    e->mpNext = nullptr;
    memcpy(e->mfText(), text, len + 1);
    return e;
}

void SetupTable()
{
    memset(gHash, 0, sizeof gHash);
    for (const SHardcodedName* h = gHardcodedNames; h->mszText[0]; h++) {
        SNameEntry* e = NewEntry(h->mszText, h->mnIndex, h->mnFlags | NAME_FLAG_PERMANENT);
        if (!e)
            return;
        // The mask works as a modulo because NAME_HASH_SIZE is a power of two.
        unsigned b = CName::mfHash(e->mfText()) & (NAME_HASH_SIZE - 1);
        e->mpNext = gHash[b];
        gHash[b] = e;
        if (h->mnIndex >= gnNamesUse)
            GrowNames(h->mnIndex + 1);
        if (gNames[h->mnIndex])
            gnDuplicatedHardcoded = h->mnIndex;
        gNames[h->mnIndex] = e;
    }
}

} // namespace

unsigned CName::mfHash(const char* text)
{
    unsigned h = 0;
    for (int i = 0; i < NAME_HASH_CHARS && text[i]; i++) {
        // Folding case here must match the strcasecmp used on the chains; otherwise "Foo" and
        // "foo" would land in different buckets and become two names.
        unsigned c = (unsigned)toupper((unsigned char)text[i]);
        h = (h >> 8) ^ gCrc.t[(h ^ c) & 0xFF];
    }
    return h;
}

CName::CName(const char* text, int mode) : mnIndex(0)
{
    NAME_ASSERT(text, "str");
    if (!text)
        return;
    // An unused table has length 0, and the fixed entry makes it at least 1, so the setup is not
    // repeated.
    if (!gnNamesUse)
        SetupTable();

    // The hash takes the first characters only; names compare whole.
    unsigned b = mfHash(text) & (NAME_HASH_SIZE - 1);
    for (SNameEntry* e = gHash[b]; e; e = e->mpNext) {
        // The first spelling added is the one kept: after "Foo", asking for "foo" gives the same
        // index and mfGetText returns "Foo".
        if (!strcasecmp(e->mfText(), text)) {
            mnIndex = e->mnIndex;
            return;
        }
    }
    if (mode == NAME_FIND)
        return;

    int index = gnNamesUse;
    SNameEntry* e = NewEntry(text, index, mode == NAME_PERMANENT ? NAME_FLAG_PERMANENT : 0);
    if (!e)
        return;
    GrowNames(index + 1);
    // The entry is linked only after the array has room for it, so a failure here can simply free
    // it and leave index 0.
    if (gnNamesUse != index + 1) {
        gpMalloc->Free(e);
        return;
    }
    e->mpNext = gHash[b];
    gHash[b] = e;
    gNames[index] = e;
    mnIndex = index;
}

const char* CName::mfGetText() const
{
    // The entry is null for an index out of range or a name freed by shutdown; both read as an
    // empty text.
    SNameEntry* e = mfEntry(mnIndex);
    return e ? e->mfText() : "";
}

int CName::mfCount() { return gnNamesUse; }

SNameEntry* CName::mfEntry(int index)
{
    if (index < 0 || index >= gnNamesUse)
        return nullptr;
    return gNames[index];
}

void CName::mfCheckHardcoded()
{
    // gpSystem must be set before this call, because the closing print uses it without a test.
    NAME_ASSERT(gnNamesUse, "mNames.Num()");
    if (gnDuplicatedHardcoded)
        gpSystem->mfFatal("Hardcoded name %i was duplicated", gnDuplicatedHardcoded);
    for (int b = 0; b < NAME_HASH_SIZE; b++) {
        for (SNameEntry* e = gHash[b]; e && e->mpNext; e = e->mpNext) {
            if (!strcasecmp(e->mfText(), e->mpNext->mfText()))
                gpSystem->mfFatal("Name '%s' was duplicated", e->mfText());
        }
    }
    gpSystem->mfPrintf(4, "Name subsystem initialized\n");
}

void CName::mfShutdown()
{
    // Permanent entries stay in the table and keep working.
    for (int b = 0; b < NAME_HASH_SIZE; b++) {
        // link points at the pointer that leads to the current entry, so the head of a chain and
        // its middle are unlinked the same way.
        SNameEntry** link = &gHash[b];
        while (*link) {
            SNameEntry* e = *link;
            if (e->mnFlags & NAME_FLAG_PERMANENT) {
                link = &e->mpNext;
                continue;
            }
            *link = e->mpNext;
            // Clearing the slot keeps CName values still held elsewhere from reaching freed
            // memory. gnNamesUse is not lowered, so a text added later gets a fresh index.
            if (e->mnIndex >= 0 && e->mnIndex < gnNamesUse && gNames[e->mnIndex] == e)
                gNames[e->mnIndex] = nullptr;
            gpMalloc->Free(e);
        }
    }
    if (gpSystem)
        gpSystem->mfPrintf(4, "  Name subsystem shutdown\n");
}
