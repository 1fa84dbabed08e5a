#pragma once
// How a bot keeps moving: landing after a flight, wandering, breathing, and
// straightening its route. The procedures bind by name (each file registers
// its own); these are the steps they share and that other procedures call.
class CIdeal_AI_World;
class CSObject;
class CReferenceMapPoint;
class CReferenceMapPointCluster;
class CBot_Trace;
struct SFlightStep;

// A fraction of the C run-time's rand(): (rand() & 0x7FFF) / 32767.
float RandomFractionOfRand();

// The cluster word the walk stamps its visited clusters with.
int& ClusterVisitStamp(CReferenceMapPointCluster* c);

// How many walk targets' clusters the walk remembers.
enum { IDEAL_WALK_HISTORY = 8 };
int WalkHistoryLength(int clusters);

// Landing: the score of point c reached in flight step k, and the best
// point of a flight of n steps that the hull trace reaches (null for none).
float LandingScore(const SFlightStep& step, int k, const CReferenceMapPoint* c);
CReferenceMapPoint* LandingChoice(const SFlightStep* steps, int n);

// Whether the point's first trigger is a trigger_hurt (doing damage, when asked).
bool HurtsByTrigger(const CReferenceMapPoint* c, bool needDamage);

// The walk's four best candidates, best first (empty entries null, -100000).
struct SWalkKept
{
    CReferenceMapPoint* point;
    float               score;
};
struct SWalkChoice
{
    SWalkKept kept[4];
};
// recorded: the cluster numbers + 1 of the last H walk targets.
SWalkChoice WalkScores(CReferenceMapPoint* const* cand, int n, const CSObject* bot, const CReferenceMapPointCluster* C,
                       bool farWalk, const int* recorded, int H, bool inWater);
// How many of the kept entries the random pick may choose from.
int WalkChoiceCount(const SWalkChoice& c);

// Whether the swimming bot presses jump; air: at least 2 s of air left.
bool SwimmingJump(CIdeal_AI_World* w, const CSObject* bot, bool air);

// Route polishing: the quality (further positions tried) of a parameter value.
int PolishQuality(float value);
// The slim check's edit at slot j: when j's point hurts (a trigger_hurt),
// the slots from j up to the next other point Q give way to one slot of a
// neighbour of j - 1's point that does not hurt and is Q's neighbour too,
// so that the route runs D, the way round, Q. True when the route changed.
bool RouteAroundHurting(CBot_Trace& tr, int j);
