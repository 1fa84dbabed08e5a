// The material table.
#include "Engine/Client/Material.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>
#include <new>
#include <strings.h>

TArray<CMaterial*> gMaterials;

CMaterial* CMaterial::mfForName(const char* name, int findOnly)
{
    TRACE_TRY
    if (!name || !name[0])
        gpSystem->mfFatal("CMaterial::mfForName: NULL name\n");
    // Names are kept to 63 characters, so a longer one is compared cut too:
    // otherwise every lookup of it would add a record.
    char key[64];
    size_t len = strlen(name);
    if (len > sizeof key - 1)
    {
        gpSystem->mfPrintf(3, "CMaterial::mfForName: name '%.63s...' cut to 63 characters\n", name);
        len = sizeof key - 1;
    }
    memcpy(key, name, len);
    key[len] = 0;
    for (int i = 0; i < gMaterials.mnUse; i++)
        if (!strcasecmp(gMaterials.mpData[i]->mName, key))
            return gMaterials.mpData[i];
    if (findOnly)
        return gMaterials.mnUse ? gMaterials.mpData[0] : nullptr;
    CMaterial* m = new (std::nothrow) CMaterial;
    if (!m)
        return nullptr;
    memset(m, 0, sizeof *m);
    m->mfFriction = 1.0f;
    memcpy(m->mName, key, len + 1);
    m->mnIndex = gMaterials.mfAddElem(m);
    return m;
    TRACE_CATCH("CMaterial::mfForName")
}

void CMaterial::mfShutdown()
{
    gMaterials.mfFree();
}
