#pragma once
// One texture stage of an effector pass, with its texture-coordinate
// modifiers and animated texture sequence. Both render drivers draw from
// these records; the texture record itself is the driver's own.
#include <cstdint>
#include "Shared/TArray.h"
#include "Shared/TCommon.h"
#include "RenderDll/Common/RenderEntity.h"

struct STexPic;
class CTexProcedure;

// Texture-coordinate generators (eGenTC).
enum
{
    TCG_None = 0,
    TCG_Lightmap = 1,
    TCG_Base = 2,
    TCG_Environment = 3,
    TCG_SphereMap = 4,
    TCG_SphereMapEnvironment = 5,
    TCG_PassThrough = 6,
};

// Texture types (TexType).
enum { TT_Base = 0, TT_Bump = 1, TT_Env = 2, TT_Normal = 3, TT_Cube = 4 };

// Colour operations (TexColorOp).
enum
{
    TCO_Modulate = 1, TCO_Modulate2X = 2, TCO_Modulate4X = 3, TCO_BlendDiffuseAlpha = 4,
    TCO_Add = 6, TCO_AddSigned = 7, TCO_AddSigned2X = 8, TCO_BumpEnvMap = 9, TCO_SelectArg1 = 10,
};

// Texture-coordinate modifier kinds.
enum
{
    TMOD_Transform = 1, TMOD_Turbulence = 2, TMOD_Scroll = 3, TMOD_ConstScroll = 4,
    TMOD_Scale = 5, TMOD_Stretch = 6, TMOD_Rotate = 7,
};

// A modifier: the kind word, then the values of that kind (floats unless
// noted). Every kind is allocated with the size of this record.
struct STexMod
{
    int32_t mnType;
    union
    {
        struct { float mU[3], mV[3], mT[2]; } mTransform;                    // t: never set (0)
        struct { int32_t mnUnused; float mConst, mScale, mStart, mFreq; } mTurb;
        struct { float mU, mV; } mScroll;                                    // Scroll, ConstScroll
        struct { float mU, mV; } mScale;
        struct { int32_t mnForm; float mConst, mScale, mStart, mFreq; } mStretch;
        struct { float mAngle, mTime; } mRotate;
    };
};

// An animated texture: the frames stay in the sequence (several sequences
// may share a texture, so no chain runs through the texture records).
struct STexSequence
{
    TArray<STexPic*> mFrames;   // frame 0 first
    TUArray<char>    mMaps;     // the Maps text with its terminator
    int32_t          mnRandom;
    int32_t          mnFrames;
    int32_t          mbLoop;
    float            mFrameTime; // seconds per frame

    // The n-th frame, wrapped when looping; null past the end otherwise.
    STexPic* mfFrame(int n) const;
};


struct STexLayer
{
    STexPic*       mpTexPic;        // the driver's texture record
    CTexProcedure* mpProcedure;
    STexSequence*  mpSequence;
    uint8_t        mnEnvMode;       // colour operation (TCO_*); 0 not given
    uint8_t        mnTexGen;        // texture-coordinate generator (TCG_*); 0 not given
    uint8_t        mbLightmap;      // the texture is the effector's lightmap
    uint8_t        mbForceOpaque;
    TArray<STexMod*> mMods;         // applied in order; the count is mMods.mnUse
    int32_t        mnTexType;       // TT_*

    // Copies everything; the sequence record and every modifier are
    // duplicated (frames are shared).
    static void mfCopy(const STexLayer* src, STexLayer* dst);
    // Frees the modifiers and the sequence; textures and procedures stay.
    void mfFree();
    void mfUpdateSequence(SEfOwnerTime* owner, int frameOffset);

    static STexLayer* mfNew();
    static void       mfDelete(STexLayer* layer);

    // The driver's binds: makes the layer's texture current (unit -1 keeps
    // the current unit), 0 without a texture; switches off the coordinate
    // generation the bind switched on; binds or refreshes a normal map.
    int mfBindTexture(unsigned flags, int unit);
    int mfResetTexGen(int unit);
    int mfBindNormalMap(STexLayer* firstLayer, int refresh);
};

// Texture record fields the effector code reads; each driver defines them
// for its own record.
enum { FT_NOTFOUND = 0x20000, FT_NODETAIL = 0x4000 };
uint32_t    gfTexFlags(const STexPic* tex);
int         gfTexWidth(const STexPic* tex);
int         gfTexHeight(const STexPic* tex);
// The size of the picture the texture was made from, before the driver
// rounded, squared or halved it: the space of source rectangles.
int         gfTexSrcWidth(const STexPic* tex);
int         gfTexSrcHeight(const STexPic* tex);
const char* gfTexName(const STexPic* tex);
// The 256-colour palette (four bytes a colour, red first) and the 8-bit
// pixels of an indexed texture, null when it has none; the number the
// renderer's texture bind (slot 52) takes.
const uint8_t* gfTexPalette(const STexPic* tex);
uint8_t*       gfTexPixels(const STexPic* tex);
int            gfTexNum(const STexPic* tex);
// Replaces the record's flag word (the terrain's cover clears its keep-data
// bits before its tiles are made from it).
void           gfTexSetFlags(STexPic* tex, uint32_t flags);
// Releases the pixels a record keeps (the terrain's cover once its tiles are
// made); the record then counts as not loaded, so that a later load reads
// its file again.
void           gfTexFreePixels(STexPic* tex);
