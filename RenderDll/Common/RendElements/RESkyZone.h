#pragma once
// The sky-zone element: made by a world effect's SkyZone client effect, it
// marks the point from which the driver renders the sky-zone view.
#include "RenderDll/Common/RendElements/RendElement.h"

enum { eRE_SkyZone = 17 };

class CRESkyZone : public CRendElement
{
public:
    float mOrigin[3];

    CRESkyZone();
    ~CRESkyZone() override;
    // Takes the effect record's position and becomes the current sky zone;
    // makes no instance.
    CRendElement* mfCreateInstance(SEffector* ef, SSurface* surface, const void* record) override;
    CRendElement* mfClone() override;
    int           mfCompile(char* script, int value) override;
};
