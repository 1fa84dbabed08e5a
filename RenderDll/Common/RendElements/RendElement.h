#pragma once
// Shared by the engine and the render drivers: the render element base.
// Virtual operations are declared in slot order (0-15).
struct SEffector;
struct SEfPass;
struct SSurface;
struct SPlane;

enum
{
    RE_FLAG_ENTITY_SPACE = 1,   // geometry in the space of the list entry's entity
    RE_FLAG_LEAF_LISTED  = 2,   // listed per leaf by the level (curved patches)
    RE_FLAG_SHARED       = 4,   // shared between surfaces, not freed with one
};

enum
{
    eRE_BspFace   = 1,
    eRE_CurvePatch = 2,
    eRE_TriMesh   = 10,
};

class CRendElement
{
public:
    int      mnKind = 0;
    int      mnFlags = 0;
    int      mnKindWord = 0;
    unsigned mnLightMask;
    int      mnLightFrame;

    CRendElement() {}
    CRendElement(const CRendElement&) = default;

    virtual ~CRendElement();
    virtual void          mfFill();
    virtual int           mfAddToRenderList(void* object, int value);
    virtual int           mfCullObject(void* object);
    virtual unsigned      mfAddLights(unsigned bits);
    virtual int           mfCullSurface(SSurface* surface);
    virtual int           mfCullSurfaceLit(SSurface* surface, unsigned bits);
    virtual CRendElement* mfCreateInstance(SEffector* ef, SSurface* surface, const void* record);
    virtual CRendElement* mfClone();
    virtual void          mfGetPlane(float* normal, float* dist, int* type);
    virtual void          mfGetCenter(float* out);
    virtual int           mfClipPoints(const float* modelView, const float* projection,
                                       float* eyePoints, float* clipPoints, int maximum);
    virtual int           mfIsActive(void* object, int a, int b);
    virtual int           mfDraw(SEffector* ef, SEfPass* pass);   // draws itself for one pass
    virtual void          mfBuildGeometry();
    virtual int           mfCompile(char* script, int value);
};
