#pragma once
// Effectors: named surface shaders compiled from the effector scripts, and
// the effector system that scans, compiles, prepares and hands them out.
// The engine reads an effector's flags, index and name through this header.
#include <cstdint>
#include "RenderDll/Common/TexLayer.h"
#include "RenderDll/Common/WaveForm.h"
#include "Shared/TArray.h"
#include "Shared/TCommon.h"

struct STexPic;
struct SLightMaterial;
class CRendElement;
class CMaterial;
class CRender3D;

// Effector flags (SEffector::mnFlags).
enum
{
    EF_BUMP          = 0x1,
    EF_AUTOPROC      = 0x2,
    EF_AUTOPIC       = 0x4,
    EF_DETAIL        = 0x8,
    EF_CULL          = 0x10,
    EF_NOBREAK       = 0x20,        // its flares cannot be broken (NoBreakable)
    EF_REPORTED      = 0x40,        // the engine reported the missing definition
    EF_ORIENT        = 0x80,
    EF_MATERIAL      = 0x100,
    EF_LMSTAGE       = 0x200,
    EF_USELIGHTMAP   = 0x400,
    EF_LIGHTSTYLE    = 0x800,
    EF_TEXPROC       = 0x1000,
    EF_SUNFLARES     = 0x2000,
    EF_VERTWORK      = 0x4000,
    EF_NODEFORMEDGES = 0x8000,
    EF_NOTFOUND      = 0x10000,     // no script defines the name
    EF_SKY           = 0x40000,
    EF_NODETAIL      = 0x80000,
    EF_LIGHTNING     = 0x100000,
    EF_FOGONLY       = 0x200000,
    EF_POLYOFFSET    = 0x800000,
    EF_NOMIPMAPS     = 0x1000000,
    EF_LAYERS        = 0x2000000,
    EF_MERGED        = 0x4000000,
    EF_LIGHTING      = 0x8000000,
    EF_TEXPROC2      = 0x20000000,
    EF_DYNLIGHTS     = 0x40000000,
    EF_NOSPOTS       = 0x80000000u,
};

// State flags (SEffector::mnStateFlags).
enum
{
    EFS_SIMPLE      = 0x1,
    EFS_OPAQUE      = 0x8,
    EFS_FOGOVERLAY  = 0x10,
    EFS_TESSSIZE    = 0x20,
    EFS_FORCEOPAQUE = 0x40,
    EFS_ANIMBLEND   = 0x80,
    EFS_SEQUENCE    = 0x100,
    EFS_CURFLARE    = 0x200,
};

// Sort classes.
enum
{
    ES_None = 0, ES_Portal = 1, ES_Sky = 2, ES_Opaque = 3, ES_Decal = 4, ES_SeeThrough = 5,
    ES_Banner = 6, ES_UnderWater = 7, ES_Water = 8, ES_Additive = 9, ES_FogOnly = 12,
    ES_StencilShadow = 14, ES_Nearest = 15,
};

// Colour generators (rgbGen); 8-10 are the renderer's fog passes, 1 the
// pass-through of the preparation.
enum
{
    ECG_Identity = 0, ECG_PassThrough = 1, ECG_Object = 2, ECG_OneMinusObject = 3, ECG_FromClient = 4,
    ECG_OneMinusFromClient = 5, ECG_Wave = 6, ECG_LightingDiffuse = 7, ECG_Fog8 = 8, ECG_Fog9 = 9,
    ECG_Fog10 = 10, ECG_Fixed = 11, ECG_LightingDiffuseSpecular = 12, ECG_DynLightingDiffuse = 13,
};

// Alpha generators (AlphaGen).
enum
{
    EAG_Identity = 0, EAG_PassThrough = 1, EAG_Object = 2, EAG_OneMinusObject = 3, EAG_FromClient = 4,
    EAG_OneMinusFromClient = 5, EAG_LightingSpecular = 6, EAG_Wave = 7, EAG_Portal = 8, EAG_Fixed = 12,
    EAG_DynLightingSpecular = 13, EAG_VertDecay = 14, EAG_TimeDecay = 15,
};

// Blend state bits (SEfPass::mnBlend).
enum
{
    BS_SRCMASK      = 0x0F,
    BS_DSTMASK      = 0xF0,
    BS_DEPTHWRITE   = 0x100,
    BS_CLAMP        = 0x2000,
    BS_NODEPTHTEST  = 0x10000,
    BS_DEPTHEQUAL   = 0x100000,
    BS_ANIMBLEND    = 0x800000,
    BS_ALPHA_GT0    = 0x10000000,
    BS_ALPHA_LT128  = 0x20000000,
    BS_ALPHA_GE128  = 0x40000000,
    BS_ALPHAMASK    = 0x70000000,
};
enum
{
    BS_SRC_ZERO = 1, BS_SRC_ONE = 2, BS_SRC_DST_COLOR = 3, BS_SRC_ONE_MINUS_DST_COLOR = 4,
    BS_SRC_SRC_ALPHA = 5, BS_SRC_ONE_MINUS_SRC_ALPHA = 6, BS_SRC_DST_ALPHA = 7,
    BS_SRC_ONE_MINUS_DST_ALPHA = 8, BS_SRC_SRC_ALPHA_SATURATE = 9,
    BS_DST_ZERO = 0x10, BS_DST_ONE = 0x20, BS_DST_SRC_COLOR = 0x30, BS_DST_ONE_MINUS_SRC_COLOR = 0x40,
    BS_DST_SRC_ALPHA = 0x50, BS_DST_ONE_MINUS_SRC_ALPHA = 0x60, BS_DST_DST_ALPHA = 0x70,
    BS_DST_ONE_MINUS_DST_ALPHA = 0x80,
};

// One pass (layer) of an effector.
struct SEfPass
{
    TArray<STexLayer*> mLayers;     // stages
    SWaveForm*  mpRGBWave;          // owned
    int32_t     mnRGBGen;
    SWaveForm*  mpAlphaWave;        // owned
    int32_t     mnAlphaGen;
    uint8_t     mFixedColor[4];     // red, green, blue, alpha (blue first when colours are swapped)
    uint8_t     mnDecayStart, mnDecayEnd;
    int16_t     mnDecayParm;
    uint32_t    mnBlend;
    uint32_t    mnPortalBlend;
    float       mCloudsSize;
    union { float mCloudsDepth; int32_t mnFogAdjust; };
    float       mCloudsSpeed;
};

enum { DEF_Wave = 1, DEF_Bulge = 2, DEF_Squeeze = 3, DEF_FromCenter = 4 };

struct SDeform
{
    int32_t   mnKind;
    SWaveForm mWave;
    float     mDivision;            // 1 / Div; 0 when not given
};

// A hardware section: what the driver's hardware compiler makes of an HW
// block. The owned object has a virtual destructor; it holds references to
// shaders and programs that the driver's named tables own, so a copy of it
// (for an effector's clone) copies the references. One that cannot be
// copied answers null and the clone's section goes without it.
struct SHWOwned
{
    virtual ~SHWOwned() {}
    virtual SHWOwned* mfCopy() const { return nullptr; }
};
struct SShadeLayer
{
    SEfPass   mPass;
    SHWOwned* mpOwned;
};
struct SHWSection
{
    TArray<SShadeLayer*> mPasses;
    SHWOwned*            mpOwned;
};

// One effector. Allocated zeroed with the tag "new SEffector".
struct SEffector
{
    // Time-limited client effects ask whether the effector still plays.
    virtual int mfIsPlaying(SEfOwnerTime* owner, float time);
    virtual ~SEffector();

    uint32_t   mnDrawKey;           // (index << 7) | (sort class << 28)
    uint32_t   mnFlags;             // EF_*
    uint32_t   mnStateFlags;        // EFS_*
    int32_t    mnCull;              // 0 front, 1 back, 2 none
    int32_t    mnVertMode;          // texture-coordinate / vertex mode
    int32_t    meSort;              // sort class
    int32_t    mnIndex;             // slot in the effector table
    int32_t    mnType;              // kind of surface asked for
    char       msName[64];
    STexPic*   mpLMTexture;
    int32_t    mnLightmap;          // -1 none, -2 white, -3 any, else index
    void*      mpDrawRoutine;
    TArray<SEfPass> mPasses;
    TArray<SDeform> mDeforms;
    STexPic*   mpDetailTexture;
    int32_t    mnRBFlag;
    int32_t    mnNormalStyle;
    float      mCustomNormal[3];
    SWaveForm  mNormalWave;
    int32_t    mnBumpEval;
    SWaveForm  mBumpWave;
    float      mBumpScale;
    float      mBumpOffset;
    float      mFogColor[4];
    int32_t    mnFogAxis;
    float      mFogDensity;
    SWaveForm  mFogWave;
    CRendElement* mpClientEffect;   // owned
    int32_t    mnSndEnvironment;
    CMaterial* mpMaterial;
    SLightMaterial* mpLightMaterial;
    TArray<SHWSection*> mHWSections;
    void*      mpSurfaceRecord;     // all-images mode only: never built here
    // Read by the drivers: the vertex attribute bits (the vertex mode's
    // format code) and the vertex layout 0-4.
    int32_t    mnVertAttribs;
    int32_t    mnVertLayout;
    int32_t    mbWaveWarned;        // a bad wave type was reported for this effector

    // Deep copy of src into this record (which keeps nothing of its own).
    void mfCopyFrom(const SEffector* src);
};

// A surface of orientation for poly blends.
struct SOrient
{
    float   mOrigin[3];
    float   mNormal[3];
    float   mAxisX[3];
    float   mAxisY[3];
    int32_t mnFlags;        // 1: the X axis was degenerate
};
static_assert(sizeof(SOrient) == 52, "orient record");

enum { MAX_ORIENTS = 64 };
extern SOrient gOrients[MAX_ORIENTS];
extern int     gnOrients;

struct SSunFlare
{
    float    mScale;
    float    mLoc;
    float    mColor[4];
    STexPic* mpTex;
    int32_t  mnReserved[4];
};
struct SSunFlareSet
{
    char       msName[32];
    int32_t    mnFlares;
    SSunFlare* mpFlares;    // owned
};
extern TArray<SSunFlareSet*> gSunFlareSets;

// The first texture of the effector's passes (a layer's picture, else the
// first frame of its sequence), null when none.
STexPic* gfEfFirstTexture(SEffector* ef);
// Under a liquid (contents 0x38 at the frame's view point): the first
// texture of the liquid surface 500 units above, else null.
STexPic* gfLiquidTexture();
// The screen tint of a frame: the liquid's average colour at alpha 0.4
// (null: none), the sun glare's from 0.75 on (0: none); false without a
// tint. Components are held to 0..1.
bool gfScreenTintColor(const float* liquid, float glare, float out[4]);
extern SSunFlareSet*         gpCurSunFlareSet;

struct SLightning
{
    char       msMap[64];
    SEffector* mpEffector;
    float      mDistMin, mDistMax;
    float      mDelayMin, mDelayMax;
    float      mSndDelayMin, mSndDelayMax;
    float      mSndVolMin, mSndVolMax;
    float      mNextStrike;
    float      mStrikeFrac;
    int32_t    mnStrikeState;
};
extern SLightning gLightning;

struct SSkyLayerColors
{
    float mPoint[4];
    float mCorner[4];
    float mSmoothCorner0[4];
    float mSmoothCorner1[4];
};
struct SSkyData
{
    STexPic*        mpBox[6];
    float           mTessPoint[3];
    float           mSmoothZone0, mSmoothZone1;
    int32_t         mnLayersMask;
    float           mBorderColor[4];
    SSkyLayerColors mLayers[8];
};
extern SSkyData gSky;
// The loaded level's sky effector (its passes are the cloud layers) and the
// lightning effector of its Lightning stage; null without a sky.
extern SEffector* gpSkyEffector;
extern SEffector* gpLightningEffector;

// The parameter blocks 4 and 6 the level loader reads.
extern float   gEfParams4[4];
extern int32_t gEfParams6[4];

// Lightmap textures of the loaded level; filled by the driver's lightmap
// upload, read when an effector binds "$Lightmap".
extern STexPic** gpLevelLightmaps;
extern int       gnLevelLightmaps;

// Colours compiled from scripts are stored with red and blue exchanged when
// set (the driver's vertex colours are blue first). Defined by the driver.
extern int gbColorOrderSwap;

enum
{
    MAX_EF_SLOTS = 2048,
    MAX_EFFECTORS = 1535,
    FIRST_CLONE_EFFECTOR = 1536,
    MAX_EF_FILES = 256,
    MAX_EF_FILE_SIZE = 16 * 1024 * 1024,
};

// The effector table (2048 slots) and its published element count, which
// stays 0: the table is addressed by effector index.
extern SEffector** gpEffectorTable;
extern int         gnEffectors;

// One effector body found by the scan.
struct SEfIndex
{
    int32_t   mnName;   // name-table handle
    int32_t   mnFile;
    int32_t   mnOffset;
    int32_t   mnLength;
    SEfIndex* mpNext;
};

struct SEfFile
{
    char* mpText;       // whole file, NUL-terminated
    char  msPath[256];  // relative to its folder
};

struct SEfFolder
{
    TMap<SEfIndex*>* mpMap;
    SEfFile          mFiles[MAX_EF_FILES];
    int              mnFiles;
};

class CEffector
{
public:
    static void       mfInit();
    static SEffector* mfForName(const char* name, int lightmap, int type, int flags);
    static SEffector* mfClone(SEffector* ef);
    static void       mfFree(SEffector* ef);
    static void       mfClearAll();
    static SEffector* mfAlloc(int type, int slot);
    static char**     mfListInScript(const char* text);
    static void       mfBuildSystemEffectors();
    static int        mfPrepare(SEffector* ef);
    static SEffector* mfCompile(SEffector* ef, char* body);
    static int        mfReadAllImgFiles(SEffector* ef, STexLayer* stage, STexSequence* seq, const char* maps);
    static void*      mfGetEfParams(int type);

    // Scanning.
    static void mfScanFolder(int folder);
    static void mfScanScript(char* text, int file);
    static char* mfFindScript(const char* name, int* file, int* line);
    static SEffector* mfCompileFromScript(const char* name, SEffector* ef);

    // Section compilers.
    static void mfCompileParams(SEffector* ef, char* text);
    static void mfCompileDeform(SEffector* ef, const char* kind, char* text);
    static void mfCompileFogParms(SEffector* ef, char* text);
    static void mfCompileLightning(SEffector* ef, char* text);
    static void mfCompileLightStyle(SEffector* ef, const char* number, char* text);
    static void mfCompileMaterial(SEffector* ef, const char* name, char* text);
    static void mfCompileDeclareLightMaterial(SEffector* ef, const char* name, char* text);
    static void mfCompileSideMaterial(SEffector* ef, const char* name, void* side, char* text);
    static void mfCompileOrient(SEffector* ef, const char* number, char* text);
    static int  mfCompileFlare(SEffector* ef, char* text);
    static void mfCompileSunFlares(SEffector* ef, const char* name, char* text);
    static void mfClEfCompile(SEffector* ef, const char* kind, char* text);
    static void mfCompileTexProcedure(SEffector* ef, const char* name, char* text);
    static void mfCompileNorvaMap(SEffector* ef, char* text);
    static void* mfCompileHW(SEffector* ef, char* text);
    static int  mfCompileLayer(SEffector* ef, int layer, char* text, SEfPass* pass);
    static int  mfCompileBlend(const char* text, SEffector* ef, int* src, int* dst);
    static void mfCompileTexModificate(SEffector* ef, SEfPass* pass, char* text, STexLayer* stage);
    static int  mfCompileSequence(SEffector* ef, SEfPass* pass, char* text, int layer);
    static int  mfReadTexSequence(SEffector* ef, SEfPass* pass, const char* maps);
    static void mfCompileWaveForm(SWaveForm* wf, char* text);

    // Well-known effectors.
    static SEffector* mpDefault;
    static SEffector* mpStencilShadow;
    static SEffector* mpDefaultModel;

    static SEfFolder  mFolders[2];
    static int        mnCurFolder;
    static int        mbInitialized;
    static int        mbSystemBuilt;
    static int        mnNormalCount;
    static int        mnFirstClone;
    static char       msCurFile[256];   // file of the body being compiled
    static int        mnCurBodyLine;    // its first line in that file
    static const char* mpCurBody;       // its text, for line numbers
};

// The effector whose body is being compiled (null outside a compile), for
// the sections that elements compile.
extern SEffector* gpEfCompiling;

// The renderer the effector code works for; set by the driver.
extern CRender3D* gpRenderer;

// The stencil-shadow effector, or null; the shadow-casting draws list it.
SEffector* gfStencilShadowEffector();

// The driver's compiler of a hardware section (its programs are the
// driver's own): the section record, or null. Set by the driver; while none
// is set a hardware section compiles to nothing.
typedef SHWSection* (*EfHWSectionCompiler)(SEffector* ef, char* text);
extern EfHWSectionCompiler gpfEfCompileHWSection;

// Prints a compile message at level 3 and names the item's file and line.
void EfWarning(const char* at, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Names the file and line of the item being compiled, when known.
void EfPrintWhere();
// The next item of a block (GetListToken that records the item's place and
// names it when the keyword is unknown).
int EfNextItem(char** p, const struct STokenDesc* table, char** name, char** value);
// Exchanges red and blue of a parsed colour when the driver wants blue first.
void EfSwapColor(float* rgba);
// Frees a pass's owned records (waves, stages, stage array).
void EfFreePass(SEfPass* pass);
// Frees a hardware section with its shade layers (not the programs it names).
void EfFreeHWSection(SHWSection* hw);
// Copies a pass with its owned records.
void EfCopyPass(const SEfPass* src, SEfPass* dst);
