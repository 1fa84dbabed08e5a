// What the model fuzzers link in place of the engine: a quiet system
// object whose fatal error throws its text, the allocator on malloc, the
// services record, and box traces for the bone traces.
#include "FuzzDoubles.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/World/Trace.h"
#include "RenderDll/Common/DriverServices.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include "tests/fuzz/support/FuzzSystem.h"
#include "tests/fuzz/support/RenderCoreDoubles.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/Models/BoneEntity.h"
#include "RenderDll/Common/Models/LevelHooks.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/RenderList.h"
#include "RenderDll/Common/RenderView.h"
#include "RenderDll/Common/RendElements/RendElement.h"

// ---------------------------------------------------------------- doubles

// The system object and the allocator are the shared fuzz doubles: every
// print is dropped, a fatal throws its text.
static void QuietPrint(int, const char*) {}
// Static, so the pointer that ThrowFatal throws stays valid after its frame is unwound. A later
// fatal overwrites the text.
static char gszFatal[4096];
// Fatal errors leave the engine code as an exception of type const char*, which the fuzz target
// catches so that one bad file ends only its own input. Text beyond 4095 characters is cut off.
static void ThrowFatal(const char* text)
{
    snprintf(gszFatal, sizeof gszFatal, "%s", text);
    throw (const char*)gszFatal;
}

SEngineServices gServices;

// The engine's side that the world queries read: no renderer table here.
int     (*gfnModelIndexForName)(const char* name) = nullptr;
CModel*** gpppModels = nullptr;
int*      gpNumModels = nullptr;
void CVariable::mfRegister() {}

static CFuzzSystem gSystem;
CSystemDriver* FuzzSystem() { return &gSystem; }

// Six floats for each box, mins then maxs. A headnode is the box's index, so head 2 owns floats 12
// to 17.
static std::vector<float> gBoxes;
static int BoxHead(const float* mins, const float* maxs)
{
    // Keeps the list from growing through a long run. Clearing restarts the numbering at 0, so a
    // head is good only until the next clear and should be traced soon after BoxHead returns it.
    if (gBoxes.size() > 6 * 4096)
        gBoxes.clear();
    gBoxes.insert(gBoxes.end(), mins, mins + 3);
    gBoxes.insert(gBoxes.end(), maxs, maxs + 3);
    return (int)gBoxes.size() / 6 - 1;
}

// A point segment against the box by slabs.
static STrace* TraceBox(STrace* out, const float* s, const float* e, const float*, const float*, int head, int)
{
    // A hit sets the fraction alone; the other fields stay zero. Each early return below leaves
    // the fraction at 1, meaning the segment ran its full length.
    memset(out, 0, sizeof(*out));
    out->fraction = 1;
    if (head < 0 || (size_t)head * 6 + 6 > gBoxes.size())
        return out;
    const float* b = &gBoxes[(size_t)head * 6];
    // The segment is inside the box from enter to leave, as fractions of its length. With x from
    // -10 to 10 against a box from 0 to 10, d is 20, t0 is 0.5 and t1 is 1, so the fraction
    // becomes 0.5.
    float enter = -1, leave = 1;
    for (int k = 0; k < 3; k++)
    {
        float d = e[k] - s[k];
        // A segment parallel to this slab has no crossing to divide for: it either lies outside
        // and misses, or the axis sets no limit.
        if (d == 0)
        {
            if (s[k] < b[k] || s[k] > b[3 + k])
                return out;
            continue;
        }
        float t0 = (b[k] - s[k]) / d, t1 = (b[3 + k] - s[k]) / d;
        // Moving in the negative direction meets the max face first, so the two crossings are
        // swapped.
        if (t0 > t1)
        {
            float t = t0;
            t0 = t1;
            t1 = t;
        }
        enter = t0 > enter ? t0 : enter;
        leave = t1 < leave ? t1 : leave;
    }
    // A negative enter means the start is inside the box or the box is behind it, and neither
    // counts as a hit. Since leave starts at 1, a box past the end also fails here.
    if (enter >= 0 && enter <= leave)
        out->fraction = enter;
    return out;
}

void FuzzSetUp(const char* modelsPath)
{
    // The services record keeps this pointer, so the path is copied into storage that outlives the
    // caller's string.
    static char path[256];
    snprintf(path, sizeof path, "%s", modelsPath);
    gpSystem = &gSystem;
    gpfnFuzzPrintf = QuietPrint;
    gpfnFuzzFatal = ThrowFatal;
    gnFuzzJoinPaths = 1;
    gServices.szModelsPath = path;
    gServices.szMapsPath = path;
    gServices.pApp = &gSystem;
    gServices.fnBoxHeadnode = BoxHead;
    gServices.fnTraceWorld = TraceBox;
}

// ---------------------------------------------------------------- render core

// The render core's state is the shared doubles' (RenderCoreDoubles.cpp).

// Model skins: one effector for every name (the registry is not linked).
int SEffector::mfIsPlaying(SEfOwnerTime*, float) { return 1; }
SEffector::~SEffector() {}
// Ignores the name and hands out one shared effector, built on the first call and kept for the
// whole process.
static SEffector* FuzzEffector(const char*, int, int, int)
{
    static SEffector* ef = [] {
        SEffector* e = new SEffector();
        snprintf(e->msName, sizeof e->msName, "%s", "fuzz");
        e->mnDrawKey = 1u << RI_EF_SHIFT;
        return e;
    }();
    return ef;
}

void FuzzRenderSetUp()
{
    // The batch keeps raw pointers into these vectors, so they are static and never resized. Their
    // sizes must match the limits set below: 4096 vertices of 32 bytes and 8192 triangles of three
    // indices.
    static std::vector<uint8_t> verts(4096 * 32);
    static std::vector<RBIndex> indices(3 * 8192);
    static std::vector<float>   normals(4096 * 4), tex(4096 * 2);
    for (SPlane& p : gView.mFrustum)
    {
        // With the plane this far back along x, points at ordinary coordinates lie on its front
        // side.
        p.normal[0] = 1;
        p.dist = -1e9f;
    }
    SRenderBuf& rb = gRenderBuf;
    rb.pVerts = rb.pWritePtr = verts.data();
    rb.pIndices = indices.data();
    rb.pNormals = normals.data();
    rb.pTexCoords = tex.data();
    rb.nMaxVerts = 4096;
    rb.nMaxTris = 8192;
    rb.nVertStride = 32;
    rb.nColorOffs = 12;
    rb.nTexCoordOffs = 16;
    rb.nVertFormat = 1 | 2 | 8 | 32;
    gLevelHooks.fnEfForName = FuzzEffector;
}

void FuzzDraw(CModel* model, SModelInfo* state, unsigned flags)
{
    static SRenderEntity e;
    static SRenderEntity* list[2] = { nullptr, &e };
    // The entity is static and still holds the previous draw's values.
    memset(&e, 0, sizeof e);
    // The draw works on a copy, so the caller's state is not changed through the entity.
    e.mModelInfo = *state;
    e.mnFlags = flags;
    // The casts keep the low byte of each shift: flags 0x1D000 give weapon bone 1 and zone byte
    // 0xD0.
    e.mnWeaponBone = (uint8_t)(flags >> 16);
    e.mnWeaponModel = (uint8_t)model->mnIndex;
    e.mZones[0] = (uint8_t)(flags >> 8);
    gFrameDef.mpEntities = list;
    gFrameDef.mnNumEntities = 2;
    gnRenderFrame++;
    // A fatal thrown during an earlier draw skips the clean-up at the end, so old items may still
    // be here.
    gFuzzItems.clear();
    gpCurEntity = &e;
    gnCurEntity = 1;
    model->mfOcclude();
    for (const auto& it : gFuzzItems)
    {
        // The sort key carries the entity number in ten bits. mfFill takes no arguments, so that
        // entity must be made current first.
        int n = (int)((it.first >> RI_ENTITY_SHIFT) & 0x3FF);
        gpCurEntity = gfRenderEntity(n);
        gnCurEntity = n;
        if (it.second)
            it.second->mfFill();
    }
    gpCurEntity = nullptr;
    gnCurEntity = 0;
    gFrameDef.mpEntities = nullptr;
    gFrameDef.mnNumEntities = 0;
    gFuzzItems.clear();
}
