/*
 * Gathers the families' rows into one table of names and functions and finds rows in it by name,
 * without regard to case. Each CAIFunctionRows links itself into a list when constructed and marks
 * the table stale; the next lookup then has Assemble sort the families, copy their rows and empty
 * the cache. Row pointers handed out hold only until such a rebuild.
 */
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/AIFunctionTable.h"
#include <algorithm>
#include <strings.h>
#include <vector>
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealObject.h"

namespace {

// Constant-initialised, so families may enter before any constructor of
// this file has run.
CAIFunctionRows* gpFamilies = nullptr;
bool             gbStale = true;

// Built on first use, so a lookup made during static initialisation finds a constructed vector.
std::vector<SStaticAIFunction>& Table()
{
    static std::vector<SStaticAIFunction> table;
    return table;
}

SStaticAIFunction* gRowCache[256];

int CountOf(const CAIFunctionRows* f)
{
    if (!f->mpRows)
        return 0;
    if (f->mnCount >= 0)
        return f->mnCount;
    int n = 0;
    while (f->mpRows[n].name)
        n++;
    return n;
}

void Assemble()
{
    std::vector<const CAIFunctionRows*> families;
    for (const CAIFunctionRows* f = gpFamilies; f; f = f->mpNext)
        families.push_back(f);
    // Registration order across sources is not fixed: families of one
    // place go by the name of their first row.
    std::stable_sort(families.begin(), families.end(), [](const CAIFunctionRows* a, const CAIFunctionRows* b) {
        if (a->mnPlace != b->mnPlace)
            return a->mnPlace < b->mnPlace;
        const char* na = CountOf(a) ? a->mpRows[0].name : "";
        const char* nb = CountOf(b) ? b->mpRows[0].name : "";
        return strcasecmp(na, nb) < 0;
    });
    std::vector<SStaticAIFunction>& t = Table();
    t.clear();
    for (const CAIFunctionRows* f : families) {
        int n = CountOf(f);
        for (int i = 0; i < n; i++)
            if (f->mpRows[i].name)
                t.push_back({ f->mpRows[i].name, f->mpRows[i].function,
                              (unsigned char)IdealNameHash(f->mpRows[i].name) });
    }
    t.push_back({ nullptr, nullptr, 0 });
    // The cache points into the table, whose rows have just been rewritten and perhaps moved, so
    // old entries must go.
    for (SStaticAIFunction*& c : gRowCache)
        c = nullptr;
    gbStale = false;
}

} // namespace

CAIFunctionRows::CAIFunctionRows(int place, const SStaticAIFunction* rows, int count)
    : mnPlace(place), mpRows(rows), mnCount(count), mpNext(gpFamilies)
{
    gpFamilies = this;
    gbStale = true;
}

SStaticAIFunction* AIFunctionTable()
{
    if (gbStale)
        Assemble();
    return Table().data();
}

int AIFunctionTableSize()
{
    // Assembling comes first, as a table not yet built has no end row and would give -1.
    AIFunctionTable();
    return (int)Table().size() - 1;
}

SStaticAIFunction* FindStaticAIFunction(const char* name)
{
    if (!name)
        return nullptr;
    // Must run before the cache is read, since a rebuild empties it.
    SStaticAIFunction* table = AIFunctionTable();
    const int h = IdealNameHash(name);
    SStaticAIFunction* r = gRowCache[h];
    // Different names can share a hash byte, so the name is compared too.
    if (r && r->hash == h && !strcasecmp(r->name, name))
        return r;
    r = nullptr;
    // The scan stops at the first match, so of two rows with one name the one from the earlier
    // place wins.
    for (SStaticAIFunction* row = table; row->name && !r; row++)
        if (row->hash == h && !strcasecmp(row->name, name))
            r = row;
    for (SStaticAIFunction* row = table; row->name && !r; row++) {
        row->hash = (unsigned char)IdealNameHash(row->name);
        if (row->hash == h && !strcasecmp(row->name, name))
            r = row;
    }
    if (r)
        gRowCache[h] = r;
    return r;
}

const char* StaticAIFunctionName(const char* name)
{
    if (!name || !*name)
        return nullptr;
    // Every row is hashed when the table is put together, so the hashed
    // search meets the first row of the name.
    SStaticAIFunction* r = FindStaticAIFunction(name);
    return r ? r->name : nullptr;
}
