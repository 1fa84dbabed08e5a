// The device-independent part of the render interface, built into every
// render driver. Fonts, models, effectors, the render list and the shared
// render data are not in yet: their slots answer as for an empty scene.
#include "RenderDll/Common/Render3D.h"
#include "Engine/App/Variable.h"
#include "RenderDll/Common/DriverServices.h"
#include "System/Win32/SystemDriver.h"

enum { NUM_FONTS = 4, MIN_SHADOW_STENCIL = 4 };

static char* gEmptyLines[1] = { nullptr };

CRender3D::CRender3D()
    : mnWidth(0), mnHeight(0), mnDepthBits(0), mnColorBits(0), mnStencilBits(0), mnAlphaBits(0),
      mbFullScreen(0), mnDeviceFlags(0), mnDriverType(0), mbOpen(0), mnCurFont(0)
{
}

CRender3D::~CRender3D() {}

// ---------------------------------------------------------------- text

char** CRender3D::mfLayoutText(const char*, int, int* widest)
{
    if (widest)
        *widest = 0;
    return gEmptyLines;
}

int CRender3D::mfDrawText(const char*, int, int, int) { return 1; }

char** CRender3D::mfLayoutTextEx(const char*, int, int* widest, int* height)
{
    if (widest)
        *widest = 0;
    if (height)
        *height = 0;
    return gEmptyLines;
}

int CRender3D::mfDrawChar(int, int, int, const SRGBA*, float, float) { return 0; }

int CRender3D::mfSetFont(int font)
{
    if (font < 0 || font >= NUM_FONTS)
        font = 0;
    mnCurFont = font;
    return font;
}

int CRender3D::mfGetFont() { return mnCurFont; }

SFontInfo* CRender3D::mfGetFontInfo() { return nullptr; }

void CRender3D::mfGetCharSize(int, int* width, int* height)
{
    if (width)
        *width = 0;
    if (height)
        *height = 0;
}

int CRender3D::mfGetCharWidth(int) { return 0; }
int CRender3D::mfGetCharStep(int) { return 0; }

// ---------------------------------------------------------------- life cycle and frame

int CRender3D::mfGetDriverType() { return mnDriverType; }

CModel* CRender3D::mfLoadModel(const char*, int)
{
    TRACE_TRY
    return nullptr;
    TRACE_CATCH("CRender3D::mfLoadModel")
}

int  CRender3D::mfIsOpen() { return mbOpen; }
void CRender3D::mfPrintRenderStatus(int) {}
int  CRender3D::mfDrawEchoReply(unsigned int) { return 0; }

// ---------------------------------------------------------------- screen drawing

int CRender3D::mfDrawEfForName(const char* name, int x, int y, int w, int h, const SRGBA* color)
{
    return mfDrawEf(mfEfForName(name, -1, 6, 0), x, y, w, h, color);
}

int CRender3D::mfDrawEfForNum(int, int, int, int, int, const SRGBA*) { return 0; }

int CRender3D::mfDrawEf(SEffector* ef, int, int, int, int, const SRGBA*)
{
    TRACE_TRY
    if (!ef)
    {
        gpSystem->mfPrintf(3, "CRender3D::mfDrawEf: NULL effector\n");
        return 0;
    }
    return 0;
    TRACE_CATCH("CRender3D::mfDrawEf")
}

int CRender3D::mfDrawPartialEfForName(const char* name, SScreenRect* dst, SScreenRect* src, const SRGBA* color)
{
    return mfDrawPartialEf(mfEfForName(name, -1, 6, 0), dst, src, color, 0, 0);
}

int CRender3D::mfDrawPartialEfForNum(int, SScreenRect*, SScreenRect*, const SRGBA*) { return 0; }

int CRender3D::mfDrawPartialEf(SEffector* ef, SScreenRect*, SScreenRect*, const SRGBA*, float, float)
{
    TRACE_TRY
    if (!ef)
    {
        gpSystem->mfPrintf(3, "CRender3D::mfDrawPartialEf: NULL effector\n");
        return 0;
    }
    return 0;
    TRACE_CATCH("CRender3D::mfDrawPartialEf")
}

int  CRender3D::mfPrepareEf(SEffector*) { return 0; }
int  CRender3D::mfClearRenderList() { return 0; }
void CRender3D::mfDrawRenderList(int) {}

// ---------------------------------------------------------------- textures

int CRender3D::mfReadAllImgFiles(SEffector*, STexLayer*, STexSequence*, const char*) { return 0; }
int CRender3D::mfBindLayerTexture(STexLayer*, int, int) { return 0; }

// ---------------------------------------------------------------- effectors and client polygons

SEffector*     CRender3D::mfEfForName(const char*, int, int, int) { return nullptr; }
SEffector*     CRender3D::mfCloneEf(SEffector*) { return nullptr; }
void           CRender3D::mfFreeEf(SEffector*) {}
CTexProcedure* CRender3D::mfTexProcForName(const char*, int) { return nullptr; }
int            CRender3D::mfClearClientPolys() { return 0; }
void           CRender3D::mfAddClientPoly(int, int, const SClientPolyVertex*) {}

// ---------------------------------------------------------------- shared render data

// Stencil shadows need a stencil buffer; r_Shadows decides once there is one.
int CRender3D::mfGetShadowMode()
{
    if (mnStencilBits < MIN_SHADOW_STENCIL || !gServices.fnFindVar)
        return 0;
    CVariable* shadows = gServices.fnFindVar("r_Shadows");
    return shadows ? shadows->mnValue : 0;
}

CRendElement* CRender3D::mfCreateRendElement(int) { return nullptr; }
char**        CRender3D::mfGetClientEffectRow(int) { return nullptr; }
int           CRender3D::mfLoadClientEffect(const char*, int) { return 0; }
void*         CRender3D::mfGetEfParams(int) { return nullptr; }
void*         CRender3D::mfGetSunFlareSets() { return nullptr; }
void*         CRender3D::mfGetCurSunFlareSet() { return nullptr; }
void*         CRender3D::mfGetAllImages() { return nullptr; }
int           CRender3D::mfGetAllImagesCount() { return 0; }
