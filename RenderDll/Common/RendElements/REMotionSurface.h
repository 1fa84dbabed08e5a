#pragma once
// The bone elements of a skeletal model (kind 3), one per bone with
// geometry: the indexed surface, which appends the bone's triangle list, and
// the command-stream surface, whose strips and fans the driver draws.
#include "RenderDll/Common/RenderBuf.h"
#include "RenderDll/Common/RendElements/RendElement.h"
#include <cstdint>
#include <vector>

class CRModelMotion;
struct SBoneEntity;

enum { eRE_MotionSurface = 3 };

class CREMotionSurface : public CRendElement
{
public:
    CRModelMotion* mpModel;   // the level of detail that owns the geometry
    int            mnBone;

    CREMotionSurface(CRModelMotion* model, int bone);
    ~CREMotionSurface() override;
    void mfFill() override;

    // What both fills start with: the render object's centre at the bone's
    // box centre, the bone entity being filled (null when the current entity
    // is not one) and the skinned vertices (null: use them as loaded).
    const float (*mfPrepare(SBoneEntity** entity))[8];
    // Writes the bone's output vertices from buffer vertex at on, by the
    // buffer's vertex format.
    void mfWriteVertexes(int at, const float (*skinned)[8]);
};

class CREMotionCmds : public CREMotionSurface
{
public:
    // The bone's commands over its output vertices: a signed count (strip
    // above 0, fan below), that many vertex numbers, ..., then 0.
    std::vector<uint16_t> mCmds;

    CREMotionCmds(CRModelMotion* model, int bone);
    ~CREMotionCmds() override;
    void mfFill() override;
};

// The driver's part of the command-stream fill: puts the bone's vertices and
// its 16-bit command stream into the buffer.
// Weak, checked before the call: the models also run without a driver (tests' stub renderers); it only counts.
void gfRB_FillCommandStream(CREMotionCmds* element, const float (*skinned)[8]) __attribute__((weak));

// The triangles of a command stream as a list of vertex numbers plus base,
// strips with their every second triangle turned back to the first one's
// winding; at most room indices are written (whole triangles). The number
// written.
int gfCommandTriangles(const std::vector<uint16_t>& cmds, int base, RBIndex* out, int room);

// What the bone elements filled (the skeletal status lines).
struct SMotionDrawStats
{
    int mnIndices;      // indices written
    int mnVerts;        // vertices written
    int mnBones;        // bone elements filled
    int mnModels;       // models with a visible bone
    int mnOccluded;     // models drawn
};
extern SMotionDrawStats gMotionDrawStats;
// The status lines for the render status page (CRModelMotion::mfPrintStatus).
void gfMotionPrintStatus(void (*line)(void* ctx, const char* text), void* ctx);
