#pragma once
// The frame definition: what the client hands the render object for one
// frame. The render code reads the named fields; the reserved words are the
// client's own. Fields are reached by name only.
#include <cstddef>

struct SRenderEntity;
struct SSpriteRecord;
struct SDLight;

enum
{
    FRF_NOWORLD     = 0x2,      // objects and 2D only
    FRF_FORCEVIS    = 0x100,    // recompute the visibility set
};

struct SFrameDef
{
    int            mnX, mnY, mnWidth, mnHeight;   // view rectangle, pixels
    int            mnFrameNumber;                 // the engine frame the view was computed in
    float          mFovX, mFovY;                  // degrees
    float          mOrigin[3];
    float          mAngles[3];                    // pitch, yaw, roll
    float          mForward[3], mLeft[3], mUp[3]; // view axes
    int            mnLeaf, mnArea, mnCluster;     // of the view origin
    unsigned char  mnContents;                    // contents at the view origin (0x38 liquids)
    unsigned char  mnMaterial;                    // material at the view origin
    unsigned char  mReserved25[2];
    float          mFrameTime;                    // the application's frame step, seconds
    float          mFrameTimeAfterServer;
    int            mnReserved28[2];
    float          mTime;                         // scene time, seconds
    int            mnFlags;                       // FRF_ bits; written back
    unsigned char* mpAreaBits;                    // one bit per area
    float*         mpLightStyles;                 // per style 16 bytes: red, green, blue, ...
    int            mnReserved34;
    int            mnNumEntities;
    SRenderEntity** mpEntities;                   // index 0 unused
    int            mnNumSprites;
    SSpriteRecord* mpSprites;                     // sprite and beam records
    int            mnNumDLights;                  // at most 32 are used
    SDLight*       mpDLights;
    int            mnReserved41[6];
    int            mnVisFrame;                    // written back: world visibility frame
};

// With 32-bit pointers the record is the 48 words of the interface.
static_assert(sizeof(void*) != 4 || sizeof(SFrameDef) == 48 * 4, "frame definition layout");
static_assert(sizeof(void*) != 4 || offsetof(SFrameDef, mTime) == 30 * 4, "frame definition layout");
static_assert(sizeof(void*) != 4 || offsetof(SFrameDef, mnNumEntities) == 35 * 4, "frame definition layout");
static_assert(sizeof(void*) != 4 || offsetof(SFrameDef, mnVisFrame) == 47 * 4, "frame definition layout");
