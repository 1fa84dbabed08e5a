// The render element base: defaults that make every operation harmless.
#include "RenderDll/Common/RendElements/RendElement.h"

// Gives the render element inert defaults, so a derived kind overrides just the operations it
// takes part in. Requests for work do nothing or return 0 or null, while mfIsActive and mfCompile
// answer 1.
CRendElement::~CRendElement() {}
void          CRendElement::mfFill() {}
int           CRendElement::mfAddToRenderList(void*, int) { return 0; }
int           CRendElement::mfCullObject(void*) { return 0; }
unsigned      CRendElement::mfAddLights(unsigned) { return 0; }
int           CRendElement::mfCullSurface(SSurface*) { return 0; }
int           CRendElement::mfCullSurfaceLit(SSurface*, unsigned) { return 0; }
CRendElement* CRendElement::mfCreateInstance(SEffector*, SSurface*, const void*) { return nullptr; }
// Goes through the base copy constructor, so a derived kind that keeps this default yields a plain
// CRendElement without its own fields. The new object passes to the caller.
CRendElement* CRendElement::mfClone() { return new CRendElement(*this); }

void CRendElement::mfGetPlane(float* normal, float* dist, int* type)
{
    if (normal)
    {
        normal[0] = 0;
        normal[1] = 0;
        normal[2] = 1;
    }
    if (dist)
        *dist = 0;
    if (type)
        *type = 0;
}

void CRendElement::mfGetCenter(float* out)
{
    if (out)
        out[0] = out[1] = out[2] = 0;
}

int  CRendElement::mfClipPoints(const float*, const float*, float*, float*, int) { return 0; }
int  CRendElement::mfIsActive(void*, int, int) { return 1; }
int CRendElement::mfDraw(SEffector*, SEfPass*) { return 0; }
void CRendElement::mfBuildGeometry() {}
int  CRendElement::mfCompile(char*, int) { return 1; }
