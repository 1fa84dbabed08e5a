#pragma once
// One navigation point of the reference map: a small standing area with its
// origin, the floor samples around it (environment positions), its links to
// the points a bot can reach from it, and the scratch fields of the searches
// that run over the links.
#include <cstdio>
#include <span>
#include <string>
#include <vector>
#include "Engine/App/NorvaObject.h"
#include "Engine/App/ListLink.h"
#include "Engine/Server/Game/GameObjects/LiveRef.h"
#include "Shared/TArray.h"

class CReferenceMap;
class CReferenceMapPointCluster;
// One key and its value of a parsed block of the map file.
struct SMapKey
{
    std::string key, value;
};
class CBot_Trace;
struct SRefMapBuild;

enum
{
    RMP_MAX_NEIS      = 30,
    RMP_MAX_ENV       = 256,
    RMP_MAX_TRIGGERS  = 4,
    RMP_MAX_BACKLINKS = 8,
    RMP_FRAME_POINTS  = 4,
};

// Point types.
enum
{
    RMP_GROUND        = 6,
    RMP_LADDER        = 7,
    RMP_ITEM          = 8,   // an item hanging in the air
    RMP_TELEPORT_EXIT = 9,
};

// What the point's triggers do (cont_flags).
enum
{
    RMP_JUMPPAD  = 1,
    RMP_HURT     = 2,
    RMP_TELEPORT = 4,
    RMP_TYPE71   = 16,
};

// Environment position flags.
enum
{
    ENV_EDGE     = 0x01,
    ENV_DROP     = 0x02,
    ENV_SHARED   = 0x04,
    ENV_TOUCHED  = 0x10,
    ENV_BLOCKED  = 0x20,
    ENV_DROP_DIR = 0xC0,   // 64 x direction: 0 +x, 1 -x, 2 +y, 3 -y
};

// Object types the navigation code tells apart.
enum
{
    OT_WORLDSPAWN = 6,
    OT_ITEM       = 55,
    OT_ITEM2      = 56,
    OT_JUMPPAD    = 70,
    OT_TYPE71     = 71,
    OT_TELEPORTER = 72,
    OT_DOOR       = 77,
    OT_PLAT       = 78,
    OT_TRAIN      = 79,
    OT_ROTDOOR    = 80,
    OT_ROTATING   = 81,
    OT_CRAN       = 82,
    OT_KRAN       = 83,
    OT_BUTTON     = 85,
    OT_FUNC_WALL  = 87,
};

class CReferenceMapPoint;

// A link to a point that rides on a moving object.
struct SMGMLink
{
    CReferenceMapPoint* point;      // resolved at setup
    short               pointnum;   // as stored
    short               frame;      // index into the linked point's own frames
};

// Where a carried point touches other points while its carrier stands at
// one placement.
struct SMGMFrame
{
    float               origin[3];   // carrier origin
    float               angles[3];   // carrier angles
    int                 state;       // the carrier's move state when made
    int                 count;       // at most 4
    CReferenceMapPoint* points[RMP_FRAME_POINTS];
    int                 pointnums[RMP_FRAME_POINTS];
};

// How a point or cluster rides on its carrier; linked into the carrier's
// ring of carried records, self-linked while it rides on nothing.
struct SCarriedRecord
{
    float       angles[3];
    int         kind;      // 1 a point, 2 a cluster
    SListLink   link;
    SLiveRef    carrier;
    CNorvaObject* owner;   // the point or cluster that rides
};

class CReferenceMapPoint : public CNorvaObject
{
public:
    int                 AvoidStamp = 0;
    unsigned char       nmgmlinks = 0;
    unsigned char       nmgmframes = 0;
    unsigned char       ntriggers = 0;
    TArray<SMGMLink>    mgmlinks;
    TArray<SMGMFrame>   mgmframes;
    CReferenceMapPoint* SearchNext = nullptr;
    unsigned char       freewatersurface = 0;
    short               triggernum[RMP_MAX_TRIGGERS] = {};
    const char*         trigger_class_name[RMP_MAX_TRIGGERS] = {};
    const char*         triggertargetname[RMP_MAX_TRIGGERS] = {};
    short               groundnum = -1;
    SLiveRef            Triggers[RMP_MAX_TRIGGERS];
    float               maxz_off = 0, minz_off = 0;
    float               ladder_dir[3] = {};
    const char*         groundclass = nullptr;
    const char*         groundtargetname = nullptr;
    float               cargo_origin[3] = {};
    float               cargo_angles[3] = {};
    SCarriedRecord      CarriedRecord;
    CReferenceMapPointCluster* Cluster = nullptr;
    SLiveRef            GroundObject;
    unsigned short      num = 0;
    unsigned char       DepthMark = 0, DepthIndex = 0;
    unsigned            MapOperationCounter = 0;
    float               origin[3] = {};
    float               radius = 0;
    int                 nofenvpoi = 0;
    unsigned char       poitype = RMP_GROUND;
    unsigned char       nofneis = 0;
    unsigned char       hasawater = 0;
    unsigned char       Level = 0;
    float               waterlevel = 0;
    CReferenceMapPoint* PrevPoint = nullptr;
    float               centr[3] = {};
    unsigned char       hasabreakaway = 0;
    float               NeighbourReach = -1;
    CReferenceMapPoint* referenceneis[RMP_MAX_NEIS] = {};
    float               averagepoi[3] = {};
    float               environmentpoints[RMP_MAX_ENV][3];
    unsigned char       envpoiflags[RMP_MAX_ENV];
    float               RouteCost = 0;
    float               PointCost = 0;
    int                 FrontierSlot = -1;
    int                 cont_flags = 0;
    // Working storage of the map build, one entry per neighbour slot: the
    // environment indices (255 the origin) that made the neighbour visible,
    // the pair whose areas touched last, and the visible flag.
    unsigned char       VisPair[RMP_MAX_NEIS][2] = {};
    unsigned char       TouchPair[RMP_MAX_NEIS][2] = {};
    unsigned char       NeiVisible[RMP_MAX_NEIS] = {};
    int                 NumBackLinks = 0;
    CReferenceMapPoint* BackLinks[RMP_MAX_BACKLINKS] = {};
    CReferenceMapPoint* GridNext = nullptr;
    // What a block of the map file names, kept until mfSetupLinks turns it
    // into links: the neighbour count and numbers, and how many positions
    // the block held.
    short               storedneis[RMP_MAX_NEIS] = {};
    unsigned char       nstoredneis = 0;
    unsigned char       storednofneis = 0;
    short               readenvpoi = 0;

    CReferenceMapPoint();
    explicit CReferenceMapPoint(const float* at);
    ~CReferenceMapPoint() override;
    CClassInfo* mfGetType() override;
    void        mfPrintTree(FILE* f) override;

    CSObject*   mfGround() const { return GroundObject.mfGet(); }
    // Whether the point was placed on a carrier (its environment positions
    // are then relative to it).
    bool        mfIsCarried() const { return CarriedRecord.carrier.num >= 0; }
    // Rides on the object from now on.
    void        mfAttachTo(CSObject* carrier);
    CSObject*   mfTrigger(int i) const { return i < ntriggers ? Triggers[i].mfGet() : nullptr; }

    // Stores one key of a block of the map file: 0 stored, -1 an unknown
    // key, -2 an empty key, -3 a value that cannot be right.
    int   mfParseKey(const char* key, const char* value);
    int   mfParseMapKey(const char* key, const char* value) override { return mfParseKey(key, value); }
    // Applies a whole block; false when one of its values is refused.
    bool  mfApplyKeys(std::span<const SMapKey> block);
    // Once the whole file is read: the stored numbers become links, the
    // ground object and the triggers are found in the world again.
    void  mfSetupLinks(CReferenceMap* map);
    void  mfSetContFlags();
    // The point's block of the map file; with its environment positions
    // when asked, and the editor's extras by the debug level.
    void  mfWriteKeys(FILE* f, bool environment, int debug);
    void  mfPrepareLinks();
    void  mfAddBackLinks();
    bool  mfAddBackLink(CReferenceMapPoint* other);
    bool  mfIsSpecial() const { return poitype == RMP_TELEPORT_EXIT || (cont_flags & (RMP_JUMPPAD | RMP_TELEPORT)); }
    void  mfSortEnvPoints();
    bool  mfContainsPosition(const float* pos, int* envIndex);
    bool  mfContainsPositionNear(const float* pos, int* envIndex);
    float mfDistanceTo(const float* pos, float limit);
    float mfHeightAbove(const float* pos);
    int   mfCountLinks();
    // Whether moving-geometry link k may be followed now (the door test).
    bool  mfLinkCarrierUsable(int k);
    bool  mfHasNeighbour(const CReferenceMapPoint* p) const;
    // Appends a neighbour with a clear slot; false when the list is full.
    bool  mfAddNeighbour(CReferenceMapPoint* p);
    // Drops the neighbours whose keep flag is 0, the others closing up with
    // their slots' data; the slots left behind are cleared. Returns how many went.
    int   mfCompactNeighbours(const bool* keep);

    // Route search.
    int   mfGetNeighbourhood(CReferenceMapPoint** out, int capacity, int depth);
    int   mfGetFlightNeighbourhood(CReferenceMapPoint** out, int capacity, int depth);
    float mfGetPointCost();
    bool  mfIsLinkPassableAt(int link, float arrival);
    int   mfFindRoute(int levelLimit, CReferenceMapPoint** targets, int count);
    // Whether a point on fixed ground lies in a door that stands shut and
    // opens to no one walking up (its team opens by a button, a trigger or
    // a shot): a route through it would end at the door. The doors are
    // those of the last RefMapCollectShutDoors.
    bool  mfIsShutByDoor() const;
    // Whether the way from this point on fixed ground to another runs
    // through such a door.
    bool  mfIsShutByDoorTo(const CReferenceMapPoint* to) const;
    bool  mfWriteRoute(CBot_Trace* trace);
    bool  mfWriteDepthRoute(CBot_Trace* trace);

    // Point geometry.
    void  mfMakeEnvPoints(SRefMapBuild* build);
    void  mfMakeEnvPointsOnObjects(SRefMapBuild* build);
    void  mfMakeLadderEnvPoints(SRefMapBuild* build);
    void  mfThinEnvPoints(SRefMapBuild* build);
    void  mfThinLadderEnvPoints();
    int   mfHandOverEnvPoints(SRefMapBuild* build);
    int   mfHandOverEnvPointsOnObjects();
    bool  mfSeesPosition(const float* q, SRefMapBuild* build);
    bool  mfSeesPositionOnObjects(const float* q);
    bool  mfHasEnvPointNear(const float* q, float d);
    int   mfDropDirection(const float* q, SRefMapBuild* build);
    void  mfRemoveUnsupported();
    void  mfRemoveUnsupportedOnObjects();
    void  mfSetEnvFlags(SRefMapBuild* build);
    void  mfSetEnvFlagsOnObjects(SRefMapBuild* build);
    void  mfSetBlockedFlags();
    void  mfComputeShape();
    void  mfComputeWater();
    int   mfFindFrame(const float* angles, const float* origin, bool exact);
    // Appends an environment position; false when 256 exist.
    bool  mfAddEnvPoint(const float* pos, unsigned char flags);
    void  mfRemoveEnvPoint(int i);

    static CClassInfo msClassInfo;   // "CReferenceMapPoint"

private:
    void mfInit();
    int  mfEnvTest(const float* pos, int i, bool water);
    int  mfCentreTest(const float* pos, float half, float reach2);
    bool mfEnvScan(const float* pos, int* envIndex, int tryFirst);
    int  mfCollect(CReferenceMapPoint** out, int capacity, int depth, bool flight);
};

// The process-wide stamp of point searches: every collection, route search
// and point location draws a fresh value; a point belongs to the operation
// under way exactly when its stamp equals the value drawn.
extern unsigned MapOperationCounter;
// Draws the next value. When the counter wraps, every point's stamp is
// cleared first, so that no stale stamp can match.
unsigned NextMapOperation();
// The searching bot's avoid set: points whose AvoidStamp equals it.
extern int GlobalAvoidStamp;

// Support class of a floor position, 0..9.
int  ClassifySupport(const float* q);
int  ClassifySupportOnObjects(const float* q);
// Whether a ladder sample lacks ladder surface on either side.
bool IsLadderEdge(const float* q, const float* dir);
// Takes the doors that stand shut and open to no one walking up, for the
// searches that follow (mfIsShutByDoor).
void RefMapCollectShutDoors();
// Whether the object is one of those doors.
bool RefMapIsShutDoor(const CSObject* obj);
