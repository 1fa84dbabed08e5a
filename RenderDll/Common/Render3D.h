#pragma once
// The render interface: the one object through which the engine drives a
// render driver. The virtual operations are declared in slot order; the base
// implements what does not depend on the device and leaves the rest pure.
#include <cstdint>
#include <cstdio>
#include "RenderDll/Common/Font.h"

struct SRGBA;
struct SFrameDef;
struct SFontInfo;
struct STexPic;
struct STexLayer;
struct STexSequence;
struct SEffector;
struct SEfPass;
struct SLightMaterial;
struct SPortalGroup;
struct SViewDef;
struct SPortalOrientation;
struct SRenderItem;
struct SBspNode;
struct SBspLeaf;
struct SRenderEntity;
struct SParticleEmitter;
class CModel;
class CTexProcedure;
class CRendElement;

enum
{
    DRIVER_D3D8   = 3,
    DRIVER_OPENGL = 4,
};

// Screen rectangle in pixels, origin top left. In a source rectangle a
// negative width or height stands for the whole texture extent.
struct SScreenRect
{
    int x, y, w, h;
};

// Global fog: mode "None", "Linear", "Exp" or "Exp2" (any case).
struct SFogMode
{
    const char* mpMode;
    float       mColor[3];
    float       mDensity;
};

// Vertex of a queued 3D polygon; the colour is packed, red in bits 0-7.
struct SClientPolyVertex
{
    float    x, y, z;
    unsigned mnColor;
    float    s, t;
};

static_assert(sizeof(SClientPolyVertex) == 24, "client polygon vertex");

// Vertex of a queued screen quad, pixels.
struct SScreenPolyVertex
{
    float    x, y;
    unsigned mnColor;
    float    s, t;
};

typedef void (*DrawRoutineFunc)(SEfPass* pass);

class CRender3D
{
public:
    // Read by the engine directly; the driver sets them with every display mode.
    int mnWidth;
    int mnHeight;
    int mnDepthBits;
    int mnColorBits;        // 16, 24 or 32
    int mnStencilBits;
    int mnAlphaBits;
    int mbFullScreen;

    int mnDeviceFlags;      // device feature bits
    int mnDriverType;       // DRIVER_D3D8 or DRIVER_OPENGL, stored by the driver's constructor
    int mbOpen;             // between a successful mfOpen and mfClose
    int mnCurFont;          // 0..3

    // Render state the drivers and the render code share.
    int           mnOverbrightBits;
    float         mIdentityLightScale;  // 1 / 2^overbright bits
    int           mnIdentityLightByte;  // the scale times 255
    unsigned char mTexEnvMode[8];       // texture-environment mode per unit
    int           mbFrameCleared;       // the buffers were cleared this render frame
    int           mnViewCluster;        // -1: mark the visible set anew
    int           mnSubViewCluster;
    float         mDepthNear, mDepthFar;
    int           mnFogMode;            // 0 none, 1 linear, 2 exp, 3 exp2
    float         mFogColor[3];
    float         mFogDensity;
    int           mnPortalViews;        // portal views of this render frame
    int           mnDepthLayers;
    int           mnCurLayer;
    int           mnViewLevel;          // 0 main view, +1 per nested portal view
    FILE*         mpLogFile;            // the driver's log while open

    // Statistics of one render frame.
    int   mnStatEffectors;
    int   mnStatVerts;
    int   mnStatIndices;
    int   mnStatIndicesByPass;
    int   mnStatElements;
    float mOverdrawSum;
    int   mnStatUnfinishedFences;
    int   mnStatFences;

    STexPic* mpNoTex;
    STexPic* mpWhiteTex;
    STexPic* mpLensDotTex;
    STexPic* mpFogTex;
    SLightMaterial* mpCurLightMaterial;     // null at start

    SFontInfo mFonts[NUM_FONTS];

    // Portals of the render frame: mnViewLevel is the depth of the view being
    // built (0 the main view), mnDepthLayers the portal groups of the frame,
    // mnCurLayer those drawn so far; mpCurPortal the group whose view is
    // being built (null outside portal views).
    SPortalGroup* mpCurPortal;
    // The object lighting of the current entity (0..255 a component), read
    // by the model lighting; also copied into the render buffer.
    float    mAmbientColor[3];
    float    mDirectedColor[3];
    uint32_t mnAmbientBytes;        // red, green, blue, alpha 255
    // The device can draw detail textures (the world pass adds the marker).
    int      mbDetailTextures;

    CRender3D();
    CRender3D(const CRender3D&) = delete;
    CRender3D& operator=(const CRender3D&) = delete;

    // Text (slots 0-9).
    virtual char**     mfLayoutText(const char* text, int font, int* widest);
    virtual int        mfDrawText(const char* text, int flags, int maxX, int flush);
    virtual char**     mfLayoutTextEx(const char* text, int font, int* widest, int* height);
    virtual int        mfDrawChar(int c, int x, int y, const SRGBA* color, float sx, float sy);
    virtual int        mfSetFont(int font);
    virtual int        mfGetFont();
    virtual SFontInfo* mfGetFontInfo();
    virtual void       mfGetCharSize(int c, int* width, int* height);
    virtual int        mfGetCharWidth(int c);
    virtual int        mfGetCharStep(int c);

    // Life cycle and frame (slots 10-24).
    virtual ~CRender3D();
    virtual int     mfOpen(const char* title) = 0;
    virtual int     mfActivate(int active) = 0;
    virtual void    mfClose(int flag) = 0;
    virtual int     mfGetDriverType();
    virtual int     mfLock(int unused, float eyeOffset, float time, float gameTime) = 0;
    virtual void    mfUnLock() = 0;
    virtual int     mfSetFogMode(const SFogMode* fog) = 0;
    virtual void    mfRB_Alloc() = 0;
    virtual void    mfRenderFrame(SFrameDef* frame) = 0;
    virtual CModel* mfLoadModel(const char* name, int flags);
    virtual int     mfIsOpen();
    virtual int     mfClear(float r, float g, float b, float a, int flags) = 0;
    virtual void    mfPrintRenderStatus(int unused);
    virtual int     mfDrawEchoReply(unsigned int ms);

    // Screen drawing (slots 25-45).
    virtual void     mfDrawPoints(const float* points, int count, const SRGBA* color, int blend) = 0;
    virtual void     mfDrawLineStrip(const float* points, int count, const SRGBA* color, int blend) = 0;
    virtual STexPic* mfDrawPicForName(const char* name, int x, int y, int w, int h, int flags) = 0;
    virtual int      mfDrawPicForNum(int pic, int x, int y, int w, int h, int flags) = 0;
    virtual int      mfDrawPicForTex(STexPic* tex, int x, int y, int w, int h, int flags) = 0;
    virtual int      mfDrawPic(int x, int y, int w, int h, int unused) = 0;
    virtual int      mfDrawPartialPicForTex(STexPic* tex, SScreenRect* dst, SScreenRect* src,
                                            const SRGBA* color, int blend) = 0;
    virtual int      mfDrawPartialPicForNum(int pic, SScreenRect* dst, SScreenRect* src,
                                            const SRGBA* color, int blend) = 0;
    virtual int      mfDrawEfForName(const char* name, int x, int y, int w, int h, const SRGBA* color);
    virtual int      mfDrawEfForNum(int ef, int x, int y, int w, int h, const SRGBA* color);
    virtual int      mfDrawEf(SEffector* ef, int x, int y, int w, int h, const SRGBA* color);
    virtual int      mfDrawPartialEfForName(const char* name, SScreenRect* dst, SScreenRect* src,
                                            const SRGBA* color);
    virtual int      mfDrawPartialEfForNum(int ef, SScreenRect* dst, SScreenRect* src, const SRGBA* color);
    virtual int      mfDrawPartialEf(SEffector* ef, SScreenRect* dst, SScreenRect* src,
                                     const SRGBA* color, float ss, float st);
    virtual int      mfPrepareEf(SEffector* ef);
    virtual int      mfClearRenderList();
    virtual void     mfDrawRenderList(int sort);
    virtual void     mfRB_End() = 0;
    virtual int      mfLoadPic(const char* name, int blend) = 0;
    virtual int      mfGetPicForNum(int pic, unsigned char** pixels, int* width, int* height, int* texId) = 0;
    virtual int      mfReadPixels(unsigned char* buffer) = 0;

    // Textures (slots 46-60).
    virtual int      mfReadAllImgFiles(SEffector* ef, STexLayer* stage, STexSequence* seq, const char* maps);
    virtual STexPic* mfLoadTexture(const char* name, int flags, int blend, int type) = 0;
    virtual int      mfCreateTextureLike(int num, int width, int height, STexPic* like,
                                         unsigned char* pixels, int compressedSize) = 0;
    virtual STexPic* mfLoadTextureEx(const char* name, int flags, int num, int blend, int type) = 0;
    virtual void     mfUploadTexture(int num, unsigned char* pixels, int width, int height, int flag,
                                     int blend) = 0;
    virtual int      mfUpdateTexture(STexPic* tex, unsigned char* pixels, int width, int height,
                                     int paletted, int blend, int paletted2) = 0;
    virtual int      mfSetTexture(int num, int blend) = 0;
    virtual STexPic* mfCreateTexture(const char* name, int width, int height, int flags,
                                     unsigned char* pixels, int blend) = 0;
    virtual int      mfBindLayerTexture(STexLayer* layer, int clamp, int arg);
    virtual int      mfCreateVideoSurface(int width, int height, int bpp, int* outWidth, int* outHeight) = 0;
    virtual void     mfFreeVideoSurface(int pic) = 0;
    virtual void     mfUpdateVideoSurface(int pic, int bpp, unsigned char* pixels) = 0;
    virtual unsigned char* mfGetGammaTable() = 0;
    virtual unsigned char* mfGetIntensityTable() = 0;
    virtual int      mfPrecacheTextures() = 0;

    // Effectors, client polygons and device state (slots 61-77).
    virtual SEffector*     mfEfForName(const char* name, int lightmap, int type, int flags);
    virtual SEffector*     mfCloneEf(SEffector* ef);
    virtual void           mfFreeEf(SEffector* ef);
    virtual CTexProcedure* mfTexProcForName(const char* name, int kind);
    virtual int            mfClearClientPolys();
    virtual void           mfAddClientPoly(int ef, int count, const SClientPolyVertex* verts);
    virtual DrawRoutineFunc mfGetDrawRoutine(int kind) = 0;
    virtual void           mfBuildDefault() = 0;
    virtual void           mfFreeResources(int flags) = 0;
    virtual const char*    mfGetDeviceName() = 0;
    virtual int            mfSetDeviceName(const char* name) = 0;
    virtual int            mfSetDepthRange(int flag) = 0;
    virtual int            mfRenderWarpZone(SPortalGroup* group, SViewDef* saved) = 0;
    virtual int            mfDrawParticles(SParticleEmitter* spray, int flags) = 0;
    virtual int            mfApplyLightMaterial(SLightMaterial* mat, int flag) = 0;
    virtual void           mfSetupHWLights(int flag) = 0;
    virtual int            mfPrintTextureStats() = 0;

    // Shared render data (slots 78-86).
    virtual int          mfGetShadowMode();
    virtual CRendElement* mfCreateRendElement(int kind);
    virtual char**       mfGetClientEffectRow(int row);
    virtual int          mfLoadClientEffect(const char* name, int row);
    virtual void*        mfGetEfParams(int type);
    virtual void*        mfGetSunFlareSets();
    virtual void*        mfGetCurSunFlareSet();
    virtual void*        mfGetAllImages();
    virtual int          mfGetAllImagesCount();

    // The common render variables, through the services record's register
    // (unregister) function; a second call in the same state does nothing.
    void mfRegisterVariables();
    void mfUnRegisterVariables();
    // Marks every common render variable modified; the list counts as not
    // registered afterwards (the OpenGL driver's restart re-registers it).
    void mfMarkVariablesModified();
    // The light material of the batches drawn next; the device is told
    // only when it changes.
    void mfSetLightMaterial(SLightMaterial* mat);
    void mfResetLightMaterial();
    // Zeroes the statistics and the per-frame state of a render frame.
    void mfClearStats();
    // A formatted line into the driver's log, when it is open.
    void mfLog(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // 0 when a font could not be loaded.
    int  mfLoadFonts();
    void mfDrawViewBorder();
    // The world as the current object, and the world-to-view matrix.
    void mfSetupView();
    // Makes an object current (origin, three axes).
    void mfSetObjectMatrix(const float* origin, const float (*axes)[3]);
    // The four side planes from the fields of view, in whole degrees.
    void mfSetFrustum(float fovX, float fovY);
    // Appends a screen quad (at most 2048 a frame, 3..16 vertices).
    void mfAddScreenPoly(int ef, int count, const SScreenPolyVertex* verts);

    // Per view, after mfSetupView and mfSetFrustum: the world pass, the object
    // pass, the sprites and beams, then the 3D client polygons enter the list.
    void mfPrepareView();
    // The world pass and its parts.
    void mfOccludeBspWorld();
    void mfMarkLeaves();
    void mfWorldNode(SBspNode* node, int planeMask);
    void mfWorldNodeLit(SBspNode* node, int planeMask, unsigned lightBits);
    void mfSkyZoneWorldNode(SBspNode* node, int planeMask);
    void mfAddLeafSurfaces(SBspLeaf* leaf, unsigned lightBits);
    // The object pass: each entity's model and effector element.
    void mfOccludeObjects();
    // Makes entity n current (0 the world): its transform, or the world's.
    void mfSetCurEntity(int n);
    // Lights the current entity at a point from the light grid and the
    // frame's lights.
    void mfLightForPoint(const float* point);
    void mfDLightsToWorld();
    void mfDLightsToObject();
    // Collects the portal surfaces at the start of a sorted part of the list
    // and renders their views (slot 73); the number of entries scanned.
    int  mfRenderPortals(SRenderItem* items, int count);
    // The view seen through a portal group; 0 when nothing of it is visible.
    int  mfSetupPortalView(SPortalGroup* group, int entity, SViewDef* in, SViewDef* out);
    // A portal group's surfaces drawn with the portal routine (kind 1), one
    // flush for each of their effectors in order of first appearance, 8 a
    // round (more effectors take further rounds).
    void mfDrawPortalSurfaces(SPortalGroup* group);
    int  mfGetPortalOrientation(CRendElement* surface, int entity, SPortalOrientation* out);
    void mfMirrorPoint(const SPortalOrientation* o, const float* in, float* out);
    // The frame's sprites and beams as client polygons.
    void mfAddSprites();
    // 1 when the box is outside the frustum; counts the polygon as tested.
    int  mfCullClientPoly(const float* mins, const float* maxs);

    // The evaluators the driver's flush runs over the current batch.
    void mfEvalDeforms();
    void mfEvalTexCoords(SEfPass* pass);
    void mfEvalColors(SEfPass* pass);
    void mfEvalFog();
};
