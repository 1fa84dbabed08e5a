// Light materials: one list in creation order, looked up by name.
#include "RenderDll/Common/LightMaterial.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

// Keeps the light materials as separately allocated records behind a list of pointers, so a record
// stays in place when the list grows. mfAdd and mfGet both search through Find, and differ in what
// a missing name does: one creates the material, the other warns and returns null.
TArray<SLightMaterial*> gLightMaterials;

// The records go with the list when the driver is unloaded.
static struct SLightMaterialsRelease
{
    // Statics are destroyed in reverse order, so this runs while gLightMaterials, defined above
    // it, still exists.
    ~SLightMaterialsRelease() { SLightMaterial::mfFreeAll(); }
} gLightMaterialsRelease;

void SLightSide::mfSetDefaults()
{
    static const SLightSide defaults = {
        { 0.2f, 0.2f, 0.2f, 1 }, { 0.8f, 0.8f, 0.8f, 1 }, { 0, 0, 0, 1 }, { 0, 0, 0, 1 }, 0 };
    *this = defaults;
}

// Names are kept cut to 63 characters, so the query is cut alike.
static SLightMaterial* Find(const char* name)
{
    // Without the cut, a 70-character name would never match its stored 63 characters, and mfAdd
    // would create another record on each call.
    char cut[64];
    snprintf(cut, sizeof cut, "%s", name);
    for (int i = 0; i < gLightMaterials.Num(); i++)
        if (!strcasecmp(gLightMaterials[i]->msName, cut))
            return gLightMaterials[i];
    return nullptr;
}

SLightMaterial* SLightMaterial::mfAdd(const char* name)
{
    TRACE_TRY
    if (!name || !*name)
        gpSystem->mfFatal("SLightMaterial::mfAdd: NULL name\n");
    if (SLightMaterial* m = Find(name))
        return m;
    SLightMaterial* m = (SLightMaterial*)gpMalloc->Malloc(sizeof(SLightMaterial), "new SLightMaterial");
    memset(m, 0, sizeof *m);
    // Taken before the append, so it equals the record's position in the list.
    m->mnIndex = gLightMaterials.Num();
    snprintf(m->msName, sizeof m->msName, "%s", name);
    m->mFront.mfSetDefaults();
    m->mBack.mfSetDefaults();
    gLightMaterials.mfAddElem(m);
    return m;
    TRACE_CATCH("SLightMaterial::mfAdd")
}

SLightMaterial* SLightMaterial::mfGet(const char* name)
{
    TRACE_TRY
    if (!name || !*name)
        gpSystem->mfFatal("SLightMaterial::mfGet: NULL name\n");
    if (SLightMaterial* m = Find(name))
        return m;
    gpSystem->mfPrintf(3, "Can't find LightMaterial '%s'\n", name);
    return nullptr;
    TRACE_CATCH("SLightMaterial::mfGet")
}

// Pointers obtained from mfAdd or mfGet are invalid after this.
void SLightMaterial::mfFreeAll()
{
    for (int i = 0; i < gLightMaterials.Num(); i++)
        gpMalloc->Free(gLightMaterials[i]);
    gLightMaterials.mfFree();
}
