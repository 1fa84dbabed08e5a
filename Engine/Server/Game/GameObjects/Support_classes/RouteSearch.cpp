// Searches over the reference map's links: the breadth-first collection of
// the points around a point, the wavefront route search toward a set of
// targets with its point costs and the timing test of links onto lifts, and
// the writing of a found route into a bot's route record.
#include <algorithm>
#include <cmath>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/BotTrace.h"
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerPhysic.h"
#include "Shared/Basic/MathLib.h"

// The two frontiers of the breadth-first operations. A point enters a
// frontier at most once per level, so the size of the point table bounds
// both; they live here so that no search allocates.
static CReferenceMapPoint* gaFrontiers[2][RMAP_MAX_POINTS];

static bool Hurts(const CReferenceMapPoint* p) { return (p->cont_flags & RMP_HURT) != 0; }

static CS_MovedGeomModel_Object* DoorOf(const CReferenceMapPoint* p)
{
    CSObject* g = p->mfGround();
    return g && g->ObjectType == OT_DOOR ? static_cast<CS_MovedGeomModel_Object*>(g) : nullptr;
}

// The doors that stand shut and open to no one walking up, as boxes.
static const int kMaxShutDoors = 32;
static int       gnShutDoors = 0;
static float     gaShutMins[kMaxShutDoors][3], gaShutMaxs[kMaxShutDoors][3];
static float     gaAllShutMins[3], gaAllShutMaxs[3];   // the box around them all
static CSObject* gapShutDoors[kMaxShutDoors];

// The door whose trigger field or use opens the door's team: the door
// itself unless it is a team's slave.
static CSObject* TeamMaster(CSObject* door)
{
    if (!(door->flags & FL_TEAMSLAVE))
        return door;
    SListLink* head = MoverList();
    for (SListLink* l = head->mpNext; l && l != head; l = l->mpNext) {
        CSObject* m = MoverOfLink(l);
        if (m->ObjectType != OT_DOOR || (m->flags & FL_TEAMSLAVE))
            continue;
        int guard = 0;
        for (CSObject* o = m->teamchain; o && guard < MAX_OBJECTS; o = o->teamchain, guard++)
            if (o == door)
                return m;
    }
    return door;
}

void RefMapCollectShutDoors()
{
    gnShutDoors = 0;
    SListLink* head = MoverList();
    for (SListLink* l = head->mpNext; l && l != head && gnShutDoors < kMaxShutDoors; l = l->mpNext) {
        auto* d = static_cast<CS_MovedGeomModel_Object*>(MoverOfLink(l));
        if (d->ObjectType != OT_DOOR || d->moveinfo.state != MOVE_STATE_BOTTOM || !d->solid)
            continue;
        // A door of neither name nor health has a trigger field that opens it.
        CSObject* m = TeamMaster(d);
        if (!m->targetname && !m->health)
            continue;
        for (int i = 0; i < 3; i++) {
            gaShutMins[gnShutDoors][i] = d->absmin[i] + 1, gaShutMaxs[gnShutDoors][i] = d->absmax[i] - 1;
            if (!gnShutDoors || gaShutMins[gnShutDoors][i] < gaAllShutMins[i])
                gaAllShutMins[i] = gaShutMins[gnShutDoors][i];
            if (!gnShutDoors || gaShutMaxs[gnShutDoors][i] > gaAllShutMaxs[i])
                gaAllShutMaxs[i] = gaShutMaxs[gnShutDoors][i];
        }
        gapShutDoors[gnShutDoors++] = d;
    }
}

bool RefMapIsShutDoor(const CSObject* obj)
{
    for (int d = 0; obj && d < gnShutDoors; d++)
        if (gapShutDoors[d] == obj)
            return true;
    return false;
}

bool CReferenceMapPoint::mfIsShutByDoorTo(const CReferenceMapPoint* to) const
{
    if (!gnShutDoors || !to)
        return false;
    // Both ends beyond one side of the box around all the doors pass each
    // of them by; route searches ask this of every link they follow.
    for (int i = 0; i < 3; i++)
        if ((origin[i] <= gaAllShutMins[i] && to->origin[i] <= gaAllShutMins[i]) ||
            (origin[i] >= gaAllShutMaxs[i] && to->origin[i] >= gaAllShutMaxs[i]))
            return false;
    if (mfGround() || to->mfGround())
        return false;
    for (int d = 0; d < gnShutDoors; d++) {
        // Both ends beyond one side of the box: the way passes it by.
        bool apart = false;
        for (int i = 0; i < 3 && !apart; i++)
            apart = (origin[i] <= gaShutMins[d][i] && to->origin[i] <= gaShutMins[d][i]) ||
                    (origin[i] >= gaShutMaxs[d][i] && to->origin[i] >= gaShutMaxs[d][i]);
        if (apart)
            continue;
        // The straight way between the origins through the door's box.
        float t0 = 0, t1 = 1;
        bool  meets = true;
        for (int i = 0; i < 3 && meets; i++) {
            float a = origin[i], len = to->origin[i] - a;
            if (fabsf(len) < 1e-6f) {
                meets = a > gaShutMins[d][i] && a < gaShutMaxs[d][i];
                continue;
            }
            float u = (gaShutMins[d][i] - a) / len, v = (gaShutMaxs[d][i] - a) / len;
            if (u > v)
                std::swap(u, v);
            t0 = std::max(t0, u);
            t1 = std::min(t1, v);
            meets = t0 <= t1;
        }
        if (meets)
            return true;
    }
    return false;
}

bool CReferenceMapPoint::mfIsShutByDoor() const
{
    if (!gnShutDoors || mfGround())
        return false;
    for (int d = 0; d < gnShutDoors; d++) {
        bool meets = true;
        for (int i = 0; i < 3 && meets; i++)
            meets = origin[i] + gRefMapBoxMins[i] < gaShutMaxs[d][i] && origin[i] + gRefMapBoxMaxs[i] > gaShutMins[d][i];
        if (meets)
            return true;
    }
    return false;
}

// The frame a moving-geometry link names, or null when its index is out of range.
static const SMGMFrame* LinkFrame(const SMGMLink& l)
{
    const CReferenceMapPoint* p = l.point;
    if (!p || l.frame < 0 || l.frame >= p->nmgmframes || l.frame >= p->mgmframes.mnUse)
        return nullptr;
    return &p->mgmframes.mpData[l.frame];
}

int CReferenceMapPoint::mfCollect(CReferenceMapPoint** out, int capacity, int depth, bool flight)
{
    if (!out || capacity <= 0)
        return -1;
    unsigned v = NextMapOperation();
    out[0] = this;
    MapOperationCounter = v;
    Level = 0;
    int count = 1;
    if (count >= capacity)
        return capacity;
    CReferenceMapPoint** cur = gaFrontiers[0];
    CReferenceMapPoint** next = gaFrontiers[1];
    int curN = 1, nextN = 0;
    cur[0] = this;
    for (int level = 0; level < depth; level++) {
        nextN = 0;
        for (int i = 0; i < curN; i++) {
            CReferenceMapPoint* p = cur[i];
            auto visit = [&](CReferenceMapPoint* n) {
                if (!n || n->MapOperationCounter == v)
                    return false;
                n->MapOperationCounter = v;
                n->Level = (unsigned char)(level + 1);
                out[count++] = n;
                if (nextN < RMAP_MAX_POINTS)
                    next[nextN++] = n;
                return count >= capacity;
            };
            if (!flight || p->mfIsSpecial()) {
                for (int k = 0; k < p->nofneis; k++)
                    if (visit(p->referenceneis[k]))
                        return capacity;
                for (int k = 0; k < p->nmgmlinks && k < p->mgmlinks.mnUse; k++)
                    if (p->mfLinkCarrierUsable(k) && visit(p->mgmlinks.mpData[k].point))
                        return capacity;
                for (int f = 0; f < p->nmgmframes && f < p->mgmframes.mnUse; f++) {
                    const SMGMFrame& fr = p->mgmframes.mpData[f];
                    for (int k = 0; k < fr.count && k < RMP_FRAME_POINTS; k++)
                        if (visit(fr.points[k]))
                            return capacity;
                }
            }
            if (flight)
                for (int k = 0; k < p->NumBackLinks && k < RMP_MAX_BACKLINKS; k++)
                    if (visit(p->BackLinks[k]))
                        return capacity;
        }
        if (nextN == 0)
            break;
        CReferenceMapPoint** t = cur;
        cur = next;
        next = t;
        curN = nextN;
    }
    return count;
}

int CReferenceMapPoint::mfGetNeighbourhood(CReferenceMapPoint** out, int capacity, int depth)
{
    return mfCollect(out, capacity, depth, false);
}

int CReferenceMapPoint::mfGetFlightNeighbourhood(CReferenceMapPoint** out, int capacity, int depth)
{
    return mfCollect(out, capacity, depth, true);
}

float CReferenceMapPoint::mfGetPointCost()
{
    float w = 0;
    if (hasawater) {
        float d = waterlevel - origin[2];
        w = d > 32 ? 5.0f : std::max(1.0f, (d + 30) * 0.0625f + 1);
    }
    if (cont_flags & RMP_HURT)
        w += 2.5f;
    switch (poitype) {
    case RMP_GROUND: {
        float c = w + radius / 384 + 0.5f;
        if (cont_flags & RMP_TELEPORT)
            c *= 0.1f;
        else if (cont_flags & RMP_JUMPPAD)
            c *= 0.2f;
        return c;
    }
    case RMP_LADDER:
        return w + 4.5f;
    case RMP_ITEM:
        return w + 0.2f;
    default:
        return w + 1;
    }
}

bool CReferenceMapPoint::mfIsLinkPassableAt(int i, float arrival)
{
    if (i < 0)
        return false;
    if (i < nofneis || i >= nofneis + nmgmlinks || i - nofneis >= mgmlinks.mnUse)
        return true;
    const SMGMLink& l = mgmlinks.mpData[i - nofneis];
    if (!l.point || !l.point->mfGround())
        return true;
    const SMGMFrame* frame = LinkFrame(l);
    if (!frame)
        return false;
    CS_MovedGeomModel_Object* door = DoorOf(l.point);
    if (!door)
        return true;
    float t = std::max(0.0f, arrival - gServer.mTime);
    const SMoveInfo& mi = door->moveinfo;
    bool  moving = mi.speed > 0;   // a door of speed 0 never arrives anywhere
    float travel = 0;
    if (moving) {
        float d[3] = { mi.end_origin[0] - mi.start_origin[0], mi.end_origin[1] - mi.start_origin[1],
                       mi.end_origin[2] - mi.start_origin[2] };
        travel = FastSqrt(VecDot(d, d)) / mi.speed;
    }
    if ((moving && 2 * travel + door->wait < t) || frame->state != 1)
        return true;
    switch (mi.state) {
    case 1:
        return true;
    case 0:
        return moving && travel + door->wait < t;
    case 3: {
        if (!moving)
            return false;
        float d[3] = { door->origin[0] - mi.start_origin[0], door->origin[1] - mi.start_origin[1],
                       door->origin[2] - mi.start_origin[2] };
        return FastSqrt(VecDot(d, d)) / mi.speed < t;
    }
    default:
        return false;
    }
}

int CReferenceMapPoint::mfFindRoute(int limitA, CReferenceMapPoint** targets, int n)
{
    static CVariable* besttrace = FindVariable("ai_besttrace");
    if (!besttrace)
        besttrace = FindVariable("ai_besttrace");
    const bool best = besttrace ? besttrace->mValue != 0 : true;

    unsigned tmark = NextMapOperation();
    for (int i = 0; targets && i < n; i++)
        if (targets[i])
            targets[i]->MapOperationCounter = tmark;
    PrevPoint = nullptr;
    Level = 0;
    RouteCost = mfGetPointCost();
    unsigned v = NextMapOperation();
    if (MapOperationCounter == tmark) {
        MapOperationCounter = v;
        return 1;
    }
    MapOperationCounter = v;

    RefMapCollectShutDoors();
    float arrival = gServer.mTime + 3;
    bool  hurt = Hurts(this);
    CReferenceMapPoint** cur = gaFrontiers[0];
    CReferenceMapPoint** next = gaFrontiers[1];
    int curN = 1, nextN = 0;
    cur[0] = this;
    FrontierSlot = 0;
    int limit = limitA;

    for (int L = 0; L < limitA - 2; L++) {
        bool leftHurt = false;
        nextN = 0;
        for (int gi = 0; gi < curN; gi++) {
            CReferenceMapPoint* G = cur[gi];
            // Cost and relaxation, shared by every kind of link; false skips the item.
            bool relaxed = false;
            float c = 0;
            auto costAndRelax = [&](CReferenceMapPoint* item) {
                relaxed = false;
                bool reached = item->MapOperationCounter == v;
                c = reached ? item->PointCost : (item->PointCost = item->mfGetPointCost());
                if (!reached)
                    return true;
                if (!best || limit != limitA || !(c + G->RouteCost < item->RouteCost) || item->Level < L)
                    return false;
                item->Level = (unsigned char)L;
                int s = item->FrontierSlot;
                if (s > 0 && s < nextN && next[s] == item) {
                    next[s] = next[--nextN];
                    next[s]->FrontierSlot = s;
                }
                // From the level under expansion only while it waits there:
                // a point already expanded stays, so no waiting one is lost.
                if (s > gi && s < curN && cur[s] == item) {
                    cur[s] = cur[--curN];
                    cur[s]->FrontierSlot = s;
                }
                relaxed = true;
                return true;
            };
            auto avoided = [&](CReferenceMapPoint* item) {
                return item->AvoidStamp == GlobalAvoidStamp && G->AvoidStamp != GlobalAvoidStamp;
            };
            // The update and the target test; true ends the search.
            auto update = [&](CReferenceMapPoint* item) {
                item->PrevPoint = G;
                item->Level = (unsigned char)(L + 1);
                item->RouteCost = c + G->RouteCost;
                if (relaxed && best) {
                    // The item's points reached from it before wait one
                    // level too early for its new place: they leave the next
                    // level and come back from the item's own expansion, a
                    // level later and cheaper. Given a level below the
                    // item's, as the chain's levels must fall, their routes
                    // could not be written.
                    for (int k = 0; k < nextN;)
                        if (next[k]->PrevPoint == item) {
                            next[k] = next[--nextN];
                            next[k]->FrontierSlot = k;
                        } else {
                            k++;
                        }
                    if (L != 0)
                        for (int k = 0; k < curN; k++)
                            if (cur[k] != G && cur[k]->PrevPoint == item)
                                cur[k]->Level = (unsigned char)L;
                }
                if (nextN < RMAP_MAX_POINTS) {
                    item->FrontierSlot = nextN;
                    next[nextN++] = item;
                }
                if (item->MapOperationCounter == tmark) {
                    item->MapOperationCounter = v;
                    if (!(best && L < limitA - 4 && limit == limitA))
                        return true;
                    limit = L + 1;
                } else {
                    item->MapOperationCounter = v;
                }
                return false;
            };

            int nn = G->nofneis;
            if (nn > 0) {
                int start = (int)(NextRandomFraction() * nn);
                if (start >= nn)
                    start = 0;
                for (int k = 0; k < nn; k++) {
                    CReferenceMapPoint* item = G->referenceneis[(start + k) % nn];
                    if (!item || G->mfIsShutByDoorTo(item) || !costAndRelax(item) || avoided(item))
                        continue;
                    if (hurt) {
                        if (!Hurts(item))
                            leftHurt = true;
                    } else if (Hurts(item) && Hurts(G)) {
                        continue;
                    }
                    if (update(item))
                        return 1;
                }
            }
            for (int k = 0; k < G->nmgmlinks && k < G->mgmlinks.mnUse; k++) {
                const SMGMLink& l = G->mgmlinks.mpData[k];
                CReferenceMapPoint* item = l.point;
                if (!item)
                    continue;
                if (CS_MovedGeomModel_Object* door = DoorOf(item))
                    if (door->movedir[2] != 0) {
                        const SMGMFrame* fr = LinkFrame(l);
                        if (!fr || fr->state != 1 || (door->moveinfo.state != 1 && door->moveinfo.state != 3))
                            continue;
                    }
                if (!costAndRelax(item))
                    continue;
                item->RouteCost = c + G->RouteCost;
                if (avoided(item) || !G->mfIsLinkPassableAt(G->nofneis + k, arrival))
                    continue;
                if (update(item))
                    return 1;
            }
            for (int f = 0; f < G->nmgmframes && f < G->mgmframes.mnUse; f++) {
                const SMGMFrame& fr = G->mgmframes.mpData[f];
                if (fr.state == 1)
                    continue;
                for (int k = 0; k < fr.count && k < RMP_FRAME_POINTS; k++) {
                    CReferenceMapPoint* item = fr.points[k];
                    if (!item || avoided(item) || !costAndRelax(item))
                        continue;
                    if (update(item))
                        return 1;
                }
            }
        }
        if (leftHurt)
            hurt = false;
        arrival += 1;
        CReferenceMapPoint** t = cur;
        cur = next;
        next = t;
        curN = nextN;
        if (curN == 0)
            break;
        if (L == limit)
            return 1;
    }
    if (best)
        for (int i = 0; targets && i < n; i++)
            if (targets[i] && targets[i]->MapOperationCounter == v)
                return 1;
    return -1;
}

static unsigned char RandomEnv(const CReferenceMapPoint* p)
{
    int e = (int)(p->nofenvpoi * NextRandomFraction());
    return (unsigned char)(e < p->nofenvpoi ? e : 0);
}

static void WriteSlot(CBot_Trace* trace, int slot, CReferenceMapPoint* p)
{
    SBotTracePoint& s = trace->points[slot];
    s.RPoint = p;
    s.EnvPoi = RandomEnv(p);
    s.TypeOfChange = CHANGE_BY_RPOINT;
    s.Flags = 0;
}

// A route that is only this point: every slot holds it.
static void WriteStay(CBot_Trace* trace, CReferenceMapPoint* p)
{
    trace->TraceLength = 1;
    trace->CurTracePos = 0;
    for (int i = 0; i < BOT_TRACE_SLOTS; i++)
        WriteSlot(trace, i, p);
}

bool CReferenceMapPoint::mfWriteRoute(CBot_Trace* trace)
{
    if (!trace)
        return false;
    if (Level == 0) {
        WriteStay(trace, this);
    } else {
        // A route holds at most 63 points.
        if (Level + 1 > BOT_TRACE_MAX)
            return false;
        trace->TraceLength = (short)(Level + 1);
        trace->RouteCost = RouteCost;
        int steps = 0;
        for (CReferenceMapPoint* p = this; p; p = p->PrevPoint) {
            if (++steps > 65)
                return false;
            WriteSlot(trace, p->Level, p);
            if (!p->PrevPoint) {
                if (p->Level != 0)
                    return false;
                break;
            }
            if (p->PrevPoint->Level >= p->Level)
                return false;
        }
    }
    trace->start_wait_time = 0;
    trace->wait = false;
    return true;
}

bool CReferenceMapPoint::mfWriteDepthRoute(CBot_Trace* trace)
{
    if (!trace)
        return false;
    if (DepthMark == 0) {
        WriteStay(trace, this);
    } else {
        // As the wavefront's route: the start in slot 0 through this point
        // in the slot of its index, all counted (a length of the index alone
        // would leave the end out, and the route would stop one short).
        if (DepthIndex + 1 > BOT_TRACE_MAX)
            return false;
        trace->TraceLength = (short)(DepthIndex + 1);
        int steps = 0;
        for (CReferenceMapPoint* p = this; p; p = p->PrevPoint) {
            if (++steps > 65 || p->DepthIndex > BOT_TRACE_MAX)
                return false;
            WriteSlot(trace, p->DepthIndex, p);
            if (!p->PrevPoint) {
                if (p->DepthIndex != 0)
                    return false;
                break;
            }
        }
    }
    trace->start_wait_time = 0;
    trace->wait = false;
    return true;
}
