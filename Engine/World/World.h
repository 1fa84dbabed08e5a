#pragma once
// Collision and visibility queries on the loaded level: leafs, clusters and
// areas, point contents, box and sphere traces against the level's brushes
// and patches, visibility rows and mark fragments. The level model belongs to
// the render driver; the world only keeps a pointer to it.
#include "Engine/World/Trace.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include "RenderDll/Common/RendElements/RECurvePatch.h"

class CVariable;
extern CVariable cv_map_noareas;

// The alpha map of an alpha-tested surface's effector: the picture of the
// layer that carries it. The render code answers; until it does, alpha-tested
// surfaces with an effector are solid.
struct SAlphaMap
{
    int                  width;
    int                  height;
    const unsigned char* alphaMap;   // width x height bytes
};
extern bool (*gpfnEffectorAlphaMap)(SEffector* effector, SAlphaMap* out);
// An effector's flags word, for the surfaces that keep marks off.
extern unsigned (*gpfnEffectorFlags)(const SEffector* effector);

// One mark fragment: a run of points in the caller's buffer and the surface
// it lies on.
struct SMarkFragment
{
    int           firstPoint;
    int           numPoints;
    SEffector*    effector;
    CRendElement* geometry;
};

class CWorld
{
public:
    CModelBsp* mcpModel = nullptr;   // the loaded level, null without one
    int        mnWorldHeadNode = 0;  // where box and point queries start

    // The box hull, in the spare records after the level's own.
    int        mnBoxHeadNode = 0;
    SPlane*    mpBoxPlanes = nullptr;
    SBrush*    mpBoxBrush = nullptr;
    SBspLeaf*     mpBoxLeaf = nullptr;

    STexInfo   mNullSurface;         // what a trace reports when it hits no surface
    int        mnFloodValid = 0;     // area flood counter
    int        mnPointLeafs = 0;     // point-leaf descents

    // The trace under way.
    int        mbIsPoint = 0;
    int        mnContents = 0;       // content mask
    float      mStart[3], mEnd[3];   // centred start and end
    float      mExtents[3];          // half size
    float      mMins[3], mMaxs[3];   // centred corners
    STraceWork mWork;                // bounds and corner offsets, also read by the patches
    STrace     mTrace;
    int        mbPlayerClip = 0;
    float      mfSphereRadius = 0;
    int        mbSphere = 0;       // the trace set up last is a sphere's

    unsigned char mFatPVS[32000];    // fat visibility row of mfFatPVS

    // Statistics: traces, brush clips, patch clips; position tests, brush
    // tests, patch tests.
    int        mnTraces = 0, mnTracesB = 0, mnTracesRE = 0;
    int        mnChecks = 0, mnChecksB = 0, mnChecksRE = 0;

    int        mnCheckCount = 0;     // the check stamp
    SPlane*    mpClipPlane = nullptr;
    // The nearest side plane of the brushes found around a box; the player
    // movement sets it to (null, 1) before it moves.
    SPlane*    mpNearestPlane = nullptr;
    float      mfNearestDist = 1.0f;

    CWorld();

    void mfInit();

    // Binding and areas.
    void mfSetWorld(CModelBsp* model, int keepPortals);
    void mfChangeAreaState(int area1, int area2, int open);
    int  mfCheckAreasConnect(int area1, int area2);
    // Writes at most size bytes; returns the bytes written.
    int  mfWriteAreaBits(unsigned char* buffer, int size, int area);
    void mfFloodAreaConnections();
    // Takes the open counts of every area pair as given (a loaded game's),
    // then floods the areas from them.
    void mfSetAreaPortals(const int* counts, int n);
    void mfReflood();

    // Leafs, clusters and visibility.
    int  mfPointLeaf(const float* point);
    int  mfLeafCluster(int leaf);
    int  mfLeafArea(int leaf);
    int  mfBoxLeafs(const float* mins, const float* maxs, int* list, int max, int* topNode);
    int  mfBoxLeafsBelow(const float* mins, const float* maxs, int* list, int max, int headNode, int* topNode);
    int  mfHeadnodeVisible(int node, const unsigned char* visRow);
    void mfFatPVS(const float* point);

    // Contents.
    int  mfPointContents(const float* point, int headNode);
    int  mfLeafPointContents(const float* point, int leaf);
    int  mfTransformedPointContents(const float* point, int headNode, const float* origin, const float* angles);
    int  mfPointMaterial(const float* point, int headNode);
    int  mfLeafPointMaterial(const float* point, int leaf);
    static int mfNoPointMaterial(const float* point, int headNode) { return 0; }
    bool mfBrushAxialBounds(float* mins, float* maxs, const SBrush* brush);

    // Traces.
    int    mfBoxHeadnode(const float* mins, const float* maxs);
    STrace mfBoxTrace(const float* start, const float* end, const float* mins, const float* maxs,
                      int headNode, int mask);
    // The model's renderer model index (0 none) decides whether a box turns
    // with the model.
    STrace mfTransformedBoxTrace(const float* start, const float* end, const float* mins, const float* maxs,
                                 int headNode, int mask, const float* origin, const float* angles,
                                 int modelIndex);
    // The same with the rotation rule given: the box turns with the model
    // when rotate is set and an angle is nonzero.
    STrace mfTransformedBoxTraceRot(const float* start, const float* end, const float* mins, const float* maxs,
                                    int headNode, int mask, const float* origin, const float* angles,
                                    bool rotate);
    STrace mfSphereTrace(const float* start, const float* end, float radius, int headNode, int mask);
    STrace mfTransformedSphereTrace(const float* start, const float* end, float radius, int headNode, int mask,
                                    const float* origin, const float* angles, bool rotate);
    static void mfTraceBounds(const float* start, const float* mins, const float* maxs, const float* end,
                              float* outMins, float* outMaxs);
    static void mfSphereTraceBounds(const float* start, float radius, const float* end, float* outMins,
                                    float* outMaxs);

    int  mfMarkFragments(int pointCount, const float (*points)[3], const float* projection, int maxPoints,
                         float (*pointBuffer)[3], int maxFragments, SMarkFragment* fragmentBuffer);

    // Rotates v into the frame of angles (x' = v.forward, y' = -v.right, z' = v.up).
    static void mfRotatePoint(float* v, const float* angles);
    // Whether the model of a renderer model index is a skeletal model.
    static bool mfIsSkeletal(int modelIndex);

    // Internals, shared with the tests.
    void mfInitBoxHull();
    void mfFloodArea_r(int area, int floodnum);
    void mfSetupTrace(const float* start, const float* end, const float* mins, const float* maxs);
    void mfRecursiveHullCheck(int node, float f1, float f2, const float* p1, const float* p2);
    void mfTraceToLeaf(int leaf);
    // Clips the move against one brush, as a box or (after the sphere set-up) a sphere.
    void mfClipToBrush(SBrush* brush);
    float mfMoverOffset(const SPlane* plane) const;
    void  mfSetEndPos(const float* start, const float* end);
    // A trace that does not move: tests the leaves with test until one
    // leaves it all in solid; the end stays at start.
    STrace mfStationaryTrace(const float* start, const int* leafs, int count, void (CWorld::*test)(int));
    // A trace that moves from..to (copied first): the hull check through the
    // tree from headNode, then the end point along start..end.
    STrace mfSweepTrace(int headNode, const float* from, const float* to, const float* start, const float* end);
    void mfTestInLeaf(int leaf);
    void mfTestBoxInBrush(SBrush* brush);
    bool mfAlphaTest(STexInfo* surface, double enterfrac);
    void mfSetupSphereTrace(const float* start, const float* end, float radius);
    void mfTraceSphereToLeaf(int leaf);
    void mfTestSphereInLeaf(int leaf);
    void mfTestSphereInBrush(SBrush* brush);
    int  mfSphereLeafs(const float* center, float radius, int* list, int max, int headNode, int* topNode);

private:
    void mfBoxLeafs_r(int node, const float* mins, const float* maxs, int* list, int max, int* count,
                      int* topNode);
    void mfSphereLeafs_r(int node, const float* center, float radius, int* list, int max, int* count,
                         int* topNode);
    int  mfHeadnodeVisible_r(int node, const unsigned char* visRow);
};

extern CWorld gWorld;

// Content bits the queries use.
enum
{
    CONTENTS_SOLID       = 0x1,
    CONTENTS_LAVA        = 0x8,
    CONTENTS_SLIME       = 0x10,
    CONTENTS_WATER       = 0x20,
    MASK_LIQUIDS         = 0x38,
    CONTENTS_SOLIDOBJECT = 0x2000000,   // a solid object's box
    CONTENTS_DEADBODY    = 0x4000000,   // in a mask: dead bodies are hit
    MASK_PLAYERSOLID     = 0x2010103,
    MASK_POSITION        = 0x103,
    SURF_NOMARKS_FX      = 0x80200000,  // effector flags that keep marks off
    SURF_ALPHATEST       = 0x800000,
    SURF_PLAYERCLIP      = 0x2000000
};
