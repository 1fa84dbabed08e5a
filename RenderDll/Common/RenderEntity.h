#pragma once
// Shared by the client and the render drivers: what the render core reads
// and writes of a render entity (the client object handed over in the
// frame definition), and the engine-owned sprite, beam and dynamic-light
// records of the frame. The client's object holds the entity record as its
// first part; the fields keep this order.
#include <cstdint>
#include "RenderDll/Common/Models/AnimState.h"

struct SEffector;
class CRendElement;

// The engine's client-effect record as the sequence update and the effect
// elements see it: when the entity appeared (game seconds) and whether its
// effect has ended (the engine then removes it).
struct SEfOwnerTime
{
    float   mStartTime;
    int32_t mbFinished;
};

enum { ENT_LIGHT_SOURCE_FLARE = 0x80 };

enum
{
    RF_PORTALCAMERA = 0x20,         // carries a portal camera
    RF_SUN          = 0x40,         // the sun entity
    RF_VIEWMODEL    = 0x800,        // view model; prints light information
    RF_WEAPON       = 0x1000,       // carries a weapon
    RF_EFFECTONLY   = 0x2000,       // no model pass, the effector element only
    RF_WEAPONFLASH  = 0x4000,
    RF_EFFECTONLY2  = 0x8000000,    // the same as RF_EFFECTONLY
};

enum { NUM_ENTITY_ZONES = 10 };

struct SRenderEntity
{
    int32_t         mnEntityWord;   // copied into the bone entities for the back end
    uint32_t        mnFlags;        // RF_*
    uint8_t         mZones[NUM_ENTITY_ZONES];
    uint8_t         mnSkin;
    uint8_t         mnBase;
    float           mOrigin[3];
    float           mAngles[3];     // pitch, yaw, roll
    SModelInfo      mModelInfo;     // the animation state, then the ten bone controllers
    int32_t         mnEntityWord2;  // copied like the first word
    uint8_t         mnWeaponBone;
    uint8_t         mnWeaponModel;
    uint8_t         mnModel;        // model number; 0 the null model
    SEffector*      mpEffector;     // its client-effect element is drawn for the entity
    float           mAxes[3][3];
    float           mCamOrigin[3];  // RF_PORTALCAMERA
    float           mCamAngles[3];
    int32_t         mnCamRotSpeed;  // degrees per second
    float           mLightDir[3];   // written by the light sampling
    float           mObjLightDir[3];// the same in the entity's axes
    // What the effect elements read (poly blends, flares, sprays).
    uint8_t         mColor[4];      // red, green, blue, alpha; colour all 0: white
    int32_t         mnLightSource;  // ENT_LIGHT_SOURCE_FLARE: mpFlare is the flare instance
    CRendElement*   mpFlare;
    uint8_t         mnLightStyle;
    float           mOrigin2[3];    // second position: a beam's start
    SEfOwnerTime    mTime;          // spawn time, finished flag
    SRenderEntity*  mpTarget;       // a beam's target entity, or null
    int32_t         mnEmitted;      // particles a single-burst spray has emitted in all
};

// Sprite or beam (frame words 37, 38).
enum { SPR_REPEAT = 0x4000 };
struct SSpriteRecord
{
    uint32_t mnFlags;
    float    mRoll;                 // degrees
    float    mSize;                 // half width
    float    mOrigin[3];
    float    mEnd[3];               // beams
    uint32_t mnStartColor;          // packed
    uint32_t mnEndColor;
    uint16_t mnEffector;            // body
    uint16_t mnGlowEffector;
    int32_t  mbBeam;
};
static_assert(sizeof(SSpriteRecord) == 52, "sprite and beam record");

// Dynamic light (frame words 39, 40). At most 32 are used a frame; bit i of
// a light mask stands for light i.
enum { MAX_DLIGHTS = 32, DLF_DETAIL = 1 };
struct SDLight
{
    float    mOrigin[3];
    float    mColor[3];
    float    mRadius;               // also its strength
    int32_t  mnNoGlow;              // the driver's light blobs skip it
    int32_t  mnReserved[2];
    float    mWorkOrigin[3];        // world or current-object space
    uint32_t mnFlags;               // DLF_DETAIL: the detail marker, not a light
};
static_assert(sizeof(SDLight) == 56, "dynamic light record");
