#pragma once
// The common render buffer: one global record that the render elements fill
// and the driver flushes, and the state the evaluation routines read. The
// driver owns the memory behind the pointers.
#include <cstdint>
#include "RenderDll/Common/WaveForm.h"
#include "System/Win32/SystemDriver.h"

struct SEffector;
struct SEfPass;
struct STexPic;
struct SLightMaterial;
class CRendElement;
struct StaticVB;
struct StaticIB;

// The fills' index type. A driver whose device takes 16-bit indices keeps
// its batches below 65,536 vertices and narrows the indices as it hands a
// batch to the device.
typedef uint32_t RBIndex;

enum { NUM_EVAL_ROUTINES = 35, MAX_RB_DLIGHTS = 32, SPECULAR_TABLE_SIZE = 16384 };

// A routine works on the whole batch: rec is the wave, modifier values
// (after the kind word), deform or pass record; arg the stage number.
typedef void (*EvalRoutine)(const void* rec, int arg);

// Routine slots.
enum
{
    ER_TCEnvironment = 0, ER_TCSphereMap = 1, ER_TCSphereMapEnv = 2,
    ER_TMTurbulence = 3, ER_TMRotate = 4, ER_TMScale = 5, ER_TMScroll = 6, ER_TMConstScroll = 7,
    ER_TMStretch = 8, ER_TMTransform = 9,
    ER_AGLightingSpecular = 10, ER_AGDynLightingSpecular = 11, ER_AGObject = 12,
    ER_AGOneMinusObject = 13, ER_AGWave = 14, ER_AGVertDecay = 15, ER_AGTimeDecay = 16,
    ER_FogFactors = 17, ER_CGLightingDiffuse = 18, ER_CGDynLightingDiffuse = 19, ER_CGSpecular = 20,
    ER_CGFog8 = 21, ER_CGFog10 = 22, ER_CGFog9 = 23, ER_CGObject = 24, ER_CGOneMinusObject = 25,
    ER_CGWave = 26, ER_Unused27 = 27, ER_DFWave = 28, ER_DFBulge = 29, ER_DFSqueeze = 30,
    ER_DFFromCenter = 31, ER_FogAdjColor = 32, ER_FogAdjAlpha = 33, ER_FogAdjBoth = 34,
};

// The current render object as the routines see it.
struct SRBObject
{
    uint32_t mnColor;       // packed, red in bits 0-7
    float    mAxes[3][3];
    float    mStartTime;
    float    mCenter[3];
};

// The current fog volume as the routines see it.
struct SRBFog
{
    uint32_t   mnColor;     // packed
    float      mColor[4];
    float      mPlane[4];   // normal, distance
    int32_t    mbPlane;
    float      mDensityScale;
    SWaveForm* mpDensityWave;
    int32_t    mnKind;
};

struct SRBDLight
{
    float   mOrigin[3];
    float   mRadius;
    int32_t mnFlags;        // 1: not for specular
};

// One vertex slot of the vertex-array-range ring.
struct SVARChunk
{
    uint32_t nFence;
    uint8_t* pData;
};
enum { MAX_VAR_CHUNKS = 16 };

struct SRenderBuf
{
    SEffector*      pCurEffector;
    SEfPass*        pPasses;
    int             nPasses;
    int             nDynLightMask;
    int             nVertStride;
    int             nColorOffs;
    int             nTexCoordOffs;
    uint8_t*        pVerts;
    uint8_t*        pWritePtr;
    RBIndex*        pIndices;
    int             nIndices;
    int             nVerts;
    int             bPassArrays;
    float*          pNormals;       // x, y, z and a marker word per vertex
    uint8_t*        pColors;
    float*          pTexCoords;
    float*          pLMTexCoords;
    float*          pIntensity;
    SLightMaterial* pLightMaterial;
    uint16_t*       pRendCmds;
    CRendElement*   pHWElement;
    int             nVertFormat;
    int             nFogVolume;
    void*           pFogVolume;
    int             nMaxVerts;
    int             nMaxTris;
    int             bFogInColors;
    EvalRoutine     EvalRoutines[NUM_EVAL_ROUTINES];
    float           fSqrtTable[256];    // entry i = sqrt(i / 255), filled from the start

    // What the routines read besides the streams.
    uint8_t*        pClientColors;  // 4 bytes per vertex
    float*          pFogFactors;    // one per vertex
    float*          pFogTexCoords;  // two per vertex (the fog pass's s, t)
    float           ViewerPos[3];
    float           LightDir[3];
    float           ViewMatrix[16];
    float           AmbientColor[3];    // 0..255
    float           DirectedColor[3];   // 0..255
    uint32_t        nPackedAmbient;
    int             bHaveObjLight;      // the object's light direction is set
    float           ObjLightDir[3];
    SRBObject*      pCurObject;
    SRBFog*         pCurFog;
    SRBDLight*      pDLights;
    int             nDLights;
    float*          pSpecularTable;     // SPECULAR_TABLE_SIZE entries
    float           fTime;              // renderer time, seconds
    float           fLightIntensity;    // 1.0 normally
    int             nLightingFlags;     // 0x1000: no specular
    float           fShininess;

    // Driver members.
    int   nVARChunks;       // fenced vertex-array-range slots, 0 without NV fences
    void* pCurPasses;       // current pass list
    int   nScratchPasses;   // scratch copies in use

    // The OpenGL build's memory: slot 0 is the system-memory vertex array,
    // slots 1..nVARChunks the fenced AGP chunks.
    int       nCurChunk;
    int       nChunkCounter;    // fast-path starts since the allocation
    SVARChunk VARChunks[MAX_VAR_CHUNKS + 1];
    void*     pAGPBlock;
    int       nAGPSize;
    void*     pSysBlock;
    float*    pDiffuseVecs[4];  // per light, x, y, z and a pad per vertex
    float*    pHalfAngleVecs[4];
    // Animated poly blends: per pass row the textures their quads use.
    STexPic*  AnimTextures[4][32];
    int       AnimFirstQuad[4][32]; // first vertex of the texture's first quad + 1; 0 none

    // The Direct3D build's memory: the current format's device vertex
    // buffer and FVF code, the main and the dynamic-light index buffers
    // (16-bit), the second coordinate pairs, and the batch's screen flag.
    StaticVB* pCurVB;
    StaticIB* pIB[2];
    uint32_t  nFVF;
    int       nFormat;
    int       bScreen;
    float*    pTexCoords2;
};
extern SRenderBuf gRenderBuf;

// The 35 routines, in slot order; the buffer's allocation copies them.
extern const EvalRoutine gEvalRoutineTable[NUM_EVAL_ROUTINES];
// Fills the wave tables and copies the routine table into the buffer.
void gfRB_InitTables();

// Runs one step of a batch flush. Any error but a fatal text (thrown as a
// const char*) records the step, and the name of the effector being flushed
// when one is given, in the crash history, then goes on up.
template <class Step>
void gfRB_FlushStep(const char* where, const char* effector, Step step)
{
    try
    {
        step();
    }
    catch (const char*)
    {
        throw;
    }
    catch (...)
    {
        gpSystem->mfPushHistory("%s", where);
        if (effector)
            gpSystem->mfPushHistory("(Effector: '%s')", effector);
        throw;
    }
}
// The fog texture coordinates of the batch: s along the view direction, t
// through the fog plane; pairs of floats at coords, one every stride bytes.
void RB_EvalFogTexCoords(float* coords, int stride);
