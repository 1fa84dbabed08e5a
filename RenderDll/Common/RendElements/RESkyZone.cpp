// The sky-zone element.
#include "RenderDll/Common/RendElements/RESkyZone.h"
#include <cstring>
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/Models/LevelFormat.h"

CRESkyZone* gpCurSkyZone = nullptr;

CRESkyZone::CRESkyZone() : mOrigin{}
{
    mnKind = eRE_SkyZone;
    mnFlags = 5;
}

CRESkyZone::~CRESkyZone()
{
    if (gpCurSkyZone == this)
        gpCurSkyZone = nullptr;
}

// The record is the world effect's surface record of the level file: its
// position is in words 16-18.
CRendElement* CRESkyZone::mfCreateInstance(SEffector*, SSurface*, const void* record)
{
    if (record)
    {
        const unsigned char* r = static_cast<const unsigned char*>(record);
        for (int k = 0; k < 3; k++)
            mOrigin[k] = LevelFloat(r + 4 * (16 + k));
    }
    gpCurSkyZone = this;
    return nullptr;
}

CRendElement* CRESkyZone::mfClone() { return new CRESkyZone(*this); }

int CRESkyZone::mfCompile(char*, int) { return 1; }
