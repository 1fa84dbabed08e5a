#pragma once
// The navigation map of the current level: the table of reference points
// where a player-sized body can stand, hang on a ladder or be carried, the
// table of clusters that group them, a uniform grid that finds the points
// near a position, and the flight simulation's workspace.
#include <cstdio>
#include <string>
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "Engine/World/Trace.h"

class CSObject;
class CVariable;
struct SMapBlocks;

enum
{
    RMAP_MAX_POINTS   = 4096,
    RMAP_MAX_CLUSTERS = 2048,
    RMAP_FLIGHT_STEPS = 256,
    RMAP_STEP_POINTS  = 10,
    RMAP_POINT_BYTES  = 3960,   // the record sizes the memory line counts with
    RMAP_CLUSTER_BYTES = 316,
};

// The grid's cell size and its reciprocal as the division uses it.
#define RMAP_CELL      296.0f
#define RMAP_CELL_INV  0.0033783785f

// The navigation box: centred on the point's origin, 30 above the floor.
extern const float gRefMapBoxMins[3], gRefMapBoxMaxs[3];

// One 0.1 s row of a simulated flight.
struct SFlightStep
{
    float               position[3];
    float               plumb[3];      // in vertical mode: the start x and y kept
    float               velocity[3];
    short               count;         // points reached in this step
    CReferenceMapPoint* points[RMAP_STEP_POINTS];
};

// The variables a map is built for, and the parts of it each one changes.
struct SRefMapBuildVar
{
    const char* name;
    float       used;
    int         flags;   // 1 jump-pad links, 2 drop links of teleport exits
};
extern SRefMapBuildVar gRefMapBuildVars[];

// What one build carries through its stages: the world object and the
// build's own random sequence, seeded when the build starts, so that a build
// draws nothing from the game's.
struct SRefMapBuild
{
    CSObject* world = nullptr;
    unsigned  seed = 1;

    int mfRand()   // 0..32767
    {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 16) & 0x7FFF);
    }
};

class CReferenceMap
{
public:
    int                 initMaxClients = 0;
    const void*         mpWorldModel = nullptr;   // the level the map was loaded for
    char                mLevelName[256] = "";
    int                 mnFlightSteps = 0;
    float               FlightApex[3] = {};
    SFlightStep         mFlight[RMAP_FLIGHT_STEPS] = {};
    int                 mnClusters = 0;
    CReferenceMapPointCluster* mpClusters[RMAP_MAX_CLUSTERS] = {};
    CReferenceMapPoint* mpPoints[RMAP_MAX_POINTS] = {};
    int                 mnPoints = 0;
    CReferenceMapPoint** mpGridCells = nullptr;
    int                 mnGridWidth = 0, mnGridHeight = 0;
    float               mGridOriginX = 0, mGridOriginY = 0;
    CReferenceMapPoint* mpEntityPoints = nullptr;   // points on ground objects, through GridNext

    int                 mnCarriedUpdates = 0;    // calls of mfUpdateCarriedPoints, for the callers' checks
    int                 mnDebugInfo = 0;         // what the next written file adds for the editor

    CReferenceMap();
    virtual ~CReferenceMap();

    void  mfReset();
    // The file: written to a full path; read by name in the maps folder
    // (".map" added; null: the level's name and "_rmp.map"). False when
    // nothing was written or the map stays empty.
    bool  mfWriteMap(const char* path);
    bool  mfLoadMap(const char* name);
    bool  mfSpawnMapUnitsFromDictionary(const char* text);
    // The file's full path for a name as mfLoadMap takes it; empty when the
    // name would leave the maps folder.
    static std::string mfMapPath(const char* name);
    int   mfGetPointCount() const { return mnPoints; }
    bool  mfIsLoaded();
    void  mfCheckBuildVars();

    // Location.
    CReferenceMapPoint* mfFindPointInGrid(const float* pos);
    CReferenceMapPoint* mfGetPointForPosition(const float* pos, CReferenceMapPoint* hint, CSObject* ground,
                                              int* envIndex, int ladderOnly);
    void  mfBuildGrid();
    void  mfGridCellOf(const float* pos, float* cx, float* cy);
    int   mfGridCellIndex(const float* pos);
    int   mfClearPointLinks();

    // Building.
    void  mfBuildMap();
    int   mfCreateRefPoints(CSObject* world);
    int   mfTraceVert(CSObject* world, float x, float y, float sx, float sy);
    int   mfAddPoint(const float* at, CSObject** triggers, CSObject* ground, int poitype, const float* ladderDir);
    void  mfCreateObjectRefPoints(CSObject* obj);
    int   mfTraceObjectVert(CSObject* obj, float x, float y, float sx, float sy);

    // The later stages of the build, each a pass over the points.
    void  mfCheckLadders();
    void  mfScanLadderSides(const float* mins, const float* maxs);
    void  mfMakeLadderPoints(const float* pos, const float* dir, const float* along, float vstep);
    void  mfMakeNeis(int first);
    void  mfMakeObjectNeis(int first);
    void  mfSelectNeighbours(int index);
    void  mfPoiVisTest(int first);
    void  mfPoiObjVisTest(int first);
    void  mfEnvPoiDistTest(int first);
    int   mfMakeLinksMutual();
    void  mfMakeItemPoints();
    void  mfMakeClusters(int first);
    void  mfMakeTeleportLinks();
    void  mfMakeJumpPadLinks();
    void  mfMakeDropLinks(CReferenceMapPoint* p);

    // Flights: the table of rows of a body launched from S with V (nothing
    // without a world object); whether the flight's top sees E; the point a
    // jump lands on, preferring points stamped A, then B (S is raised by 18).
    void  mfSimulateFlight(const float* S, const float* V, CSObject* world);
    bool  mfHullTraceTo(const float* E, CSObject* skip, CReferenceMapPoint* target);
    CReferenceMapPoint* mfFindLandingPoint(float* S, const float* V, CSObject* world, unsigned A, unsigned B);
    void  mfFinishPoints();
    void  mfUpdateCarriedPoints(CSObject* mover);

    SRefMapBuild mBuild;   // the build under way

    void  mfDestroyAll();

private:
    bool  mfMatches(CReferenceMapPoint* p, CSObject* ground, int ladderOnly) const;
    CReferenceMapPoint* mfScanCells(const float* pos, CSObject* ground, int ladderOnly, int* envIndex,
                                    unsigned stamp);
    void  mfNearest(CReferenceMapPoint* p, const float* pos, float* limit, CReferenceMapPoint** best);
    // The map's objects from the blocks the source gives, in its order.
    bool  mfSpawnMapUnits(SMapBlocks& blocks);
};

// The server's one map.
extern CReferenceMap gReferenceMap;

// What every AI world keeps of the map (route, near points, avoid set,
// target points): a hook drops it when the map's points go away.
typedef void (*RefMapResetHook)();
void AddReferenceMapResetHook(RefMapResetHook hook);

// The build's walk and placement tests (the world is the server world).
float FindBottom(CSObject* world, float* p, STrace* t, float lowest);
bool  HardSolidTest(const float* p, CSObject* world, const float* mins, const float* maxs);
bool  StepTrace(const float* a, const float* b, bool ladderA, bool ladderB);
// While on, the ground ends of walks and their head room are kept by their
// positions, for stages that walk from the same positions to many others
// with nothing moving; turning it on or off forgets them.
void  KeepWalkEnds(bool on);
CSObject* FindTouchingTriggers(const float* mins, const float* maxs, CSObject* carrier);
float FindObjectBottom(CSObject* obj, float* p, STrace* t, float lowest);
bool  ObjectStepTrace(const float* a, const float* b);
// Whether a player hanging on the ladder in front of him (dir points at it)
// can climb from A to B.
bool  LadderStep(const float* a, const float* b, const float* dir);
// Whether an environment position of A and one of B touch; with the cache,
// the pair that touched last in A's neighbour slot is tried first and kept.
bool  EnvPointsTouch(CReferenceMapPoint* a, CReferenceMapPoint* b, bool cache, int slot);
// Whether a player can walk between A and B through their origins or
// environment positions.
bool  MutualStepTest(CReferenceMapPoint* a, CReferenceMapPoint* b);
