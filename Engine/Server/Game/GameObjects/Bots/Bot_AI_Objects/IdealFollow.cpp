// Route following: once a pass, where the bot is on its route, what stands
// in its way, and whether it reached the current route point.
#include <cstring>
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/BotInput.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealNav.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"
#include "Engine/Server/Game/GameObjects/Triggers.h"
#include "Shared/Basic/MathLib.h"
#include "System/Win32/SystemDriver.h"

namespace {

// This bit is looked for in the contents a trace returns, to tell a ladder's surface from other
// geometry.
enum { CONTENTS_LADDER_SURFACE = 0x20000000 };

// Within the tolerances of a stored frame: 18 in origin, 10 in angles.
bool InFrame(CSObject* g, const float* origin, const float* angles)
{
    // The limits apply to the length of the whole difference, squared: 324 is 18 squared and 100
    // is 10 squared. An offset of 12 on each axis gives 432 and fails, though no single axis is
    // over 18.
    float d[3], a[3];
    for (int i = 0; i < 3; i++)
        d[i] = g->origin[i] - origin[i], a[i] = g->angles[i] - angles[i];
    return VecDot(d, d) <= 324 && VecDot(a, a) <= 100;
}

// Only linear velocity counts, and the test is exact: any nonzero component means moving.
bool Moving(CSObject* g) { return g->velocity[0] != 0 || g->velocity[1] != 0 || g->velocity[2] != 0; }

} // namespace

// Returns how many slots are left on the route. The stages run in order: locate the bot on the
// route, test for obstacles, handle the route's end, advance through reached slots, then test
// again after an advance. Zero has several meanings: a dead bot, a dropped route, or a finished
// route whose last leg is walked straight to the target. A caller tells a dropped route by
// Trace.is_valid, which is nonzero then. The helpers share Bot->CurPoint and Trace.CurTracePos, so
// the order of the stages matters.
int CIdeal_AI_World::mfCheckTrace()
{
    // Holds the number of the last stage entered; the handler at the bottom logs it when something
    // throws.
    int step = 0;
    try {
        if (!Bot || Bot->health <= 0)
            return 0;
        const float now = gServer.mTime;
        auto left = [&]() { return Trace.is_valid == 0 ? Trace.TraceLength - Trace.CurTracePos : 0; };
        // A route from an earlier moment is worked on only in pass 0; later passes just report the
        // count. One made at this very moment gets its own pass and the next: created in pass 2,
        // it is followed in passes 2 and 3, and pass 4 only reports.
        if (Trace.time_of_creation < now && PassNumber > 0)
            return left();
        if (Trace.time_of_creation == now && Trace.frame_of_creation + 1 < PassNumber)
            return left();
        if (Trace.is_valid != 0)
            return 0;
        // Marks the route unusable and yields 0, so that it can serve as a return value. Inside
        // obstacleCheck the 0 leaves only the lambda, which is why its callers look at is_valid
        // afterwards.
        auto invalidate = [&]() {
            Trace.is_valid = -1;
            return 0;
        };
        auto setFlight = [&](bool on) { WorldFlags = on ? WorldFlags | WF_IN_FLIGHT : WorldFlags & ~WF_IN_FLIGHT; };
        // This is still the state the previous pass stored. It is compared with the fresh answer
        // of mfIsInFlight further down, so it has to be read before setFlight is called.
        bool inFlight = (WorldFlags & WF_IN_FLIGHT) != 0;
        const float* O = Bot->origin;
        // The start of the forward box traces, 18 above the origin. The goal P is lifted by the
        // same 18 before it is traced to, which keeps the probe parallel to the walk.
        float Pb[3] = { O[0], O[1], O[2] + 18 };
        step = 1;
        // The flight flag is refreshed even though the route ends here, as the next pass starts
        // from the stored value.
        if (mfSlowDownAtTarget()) {
            setFlight(mfIsInFlight());
            return invalidate();
        }
        bool onGround = (Bot->flags & FL_ONGROUND) != 0;
        bool wet = Bot->waterlevel > 0;
        Bot->mfCheckGroundEdge();
        bool climbing = false;
        float ladder[3] = {};
        float P[3] = { Trace.target[0], Trace.target[1], Trace.target[2] };
        // Looked up afresh on each call, because slots are inserted, removed and passed during the
        // pass. It gives null when the position is outside the route, so results need a check
        // before use.
        auto cur = [&]() -> SBotTracePoint* {
            int c = Trace.CurTracePos;
            return c >= 0 && c < Trace.TraceLength ? &Trace.points[c] : nullptr;
        };
        auto curKind = [&]() { return cur() ? cur()->TypeOfChange : -1; };
        auto prevKind = [&]() {
            int c = Trace.CurTracePos;
            return c > 0 && c - 1 < Trace.TraceLength ? Trace.points[c - 1].TypeOfChange : -1;
        };
        // Set for a bot in the air on a route: its obstacle test is left out.
        bool skipToEnd = false;

        step = 2;
        if (!Trace.bDirectPath && Bot->CurPoint) {
            mfStayIfAheadHole();
            if (Trace.CurTracePos >= 0) {
                // inFlight still tells of the last pass here. FlyPoint is cleared unless the bot
                // was already flying, so a flight that begins now starts without one, while a
                // flight under way keeps its own.
                if (!inFlight)
                    FlyPoint = nullptr;
                inFlight = mfIsInFlight();
                setFlight(inFlight);
                // A bot that cannot be placed on its route has no slot to go on from, so the route
                // is dropped.
                if (!(inFlight ? mfLocateOnTraceInFlight() : mfLocateOnTrace()))
                    return invalidate();
                // Long routes are trimmed once the bot is past slot 5 of more than 15. The
                // argument stays 4 short of the position, since later stages still read the slot
                // before the current one: at position 6 it is 2.
                if (Trace.CurTracePos > 5 && Trace.TraceLength > 15)
                    Trace.mfDropPassedPoints(Trace.CurTracePos - 4);
            }
            if (inFlight) {
                if (Trace.mfGetClimbDirection(ladder, onGround || wet))
                    knock_info.KnockFlags |= KF_LOOK_AT_LADDER;
                skipToEnd = true;
            } else {
                // Without a current slot P keeps the route's final target, which it was set to
                // above.
                if (cur())
                    GetTracePointPosition(P, cur());
                // CurPoint was checked before the bot was located, and it is dereferenced from
                // here on, so it is checked again.
                if (!Bot->CurPoint)
                    return invalidate();
                CReferenceMapPoint* cp = Bot->CurPoint;
                bool dir = Trace.mfGetClimbDirection(ladder, onGround || wet);
                // The bot counts as climbing when the route gives a climb direction, or when it
                // hangs at a ladder point, neither on the ground nor in water. In the second case
                // the direction comes from the point itself.
                if ((IsLadderPoint(cp) && !onGround && !wet) || dir) {
                    if (!dir)
                        memcpy(ladder, cp->ladder_dir, sizeof ladder);
                    knock_info.KnockFlags |= KF_LOOK_AT_LADDER;
                    climbing = true;
                    // The next position is off the ladder and below the bot, so this is a climb
                    // down.
                    if (!IsLadderPoint(cp) && P[2] < O[2])
                        knock_info.KnockFlags |= KF_LOOK_BACK;
                } else if (cur() && curKind() != CHANGE_BY_POINT_AND_JUMP && curKind() != CHANGE_BY_GETTING_UP &&
                           curKind() != CHANGE_BY_POINT_AND_ROCKETJUMP) {
                    float d[3] = { P[0] - O[0], P[1] - O[1], 0 };
                    if (Unit3(d)) {
                        // Probes for a drop just past the slot. The box starts 40 units beyond P
                        // and 10 above it, and goes down 86, so it ends 76 below P. If nothing
                        // stops it, the ground ends there and the slot needs the care below.
                        float a[3] = { P[0] + 40 * d[0], P[1] + 40 * d[1], P[2] + 10 };
                        float b[3] = { a[0], a[1], a[2] - 86 };
                        if (NavClear(NavTrace(a, kNavFollowMins, kNavFollowMaxs, b, Bot))) {
                            SBotTracePoint* e = cur();
                            int c = Trace.CurTracePos;
                            if (e->TypeOfChange == CHANGE_BY_POINT_AND_FLY && c + 1 < Trace.TraceLength) {
                                float N[3] = {};
                                GetTracePointPosition(N, &Trace.points[c + 1]);
                                // Picks a speed to leave the ledge with: horizontal distance, less
                                // 32 but at least 32, divided by the fall time sqrt(2 * drop / g).
                                // With gravity 800, a drop of 100 takes 0.5, so a landing 232 away
                                // asks for 200 / 0.5 = 400.
                                float g = NavVar("sv_gravity"), drop = O[2] - N[2];
                                if (g > 0 && drop > 0) {
                                    float hd = sqrtf(Horiz2(O, N)) - 32;
                                    float s = (hd > 32 ? hd : 32) / sqrtf(2 * drop / g);
                                    float ms = NavVar("pl_maxspeed");
                                    if (s > ms)
                                        s = ms;
                                    // The wanted speed may differ from the present one by 120 at
                                    // most. This clamp comes after the one to pl_maxspeed and wins
                                    // over it: at speed 600 the result is not below 480.
                                    float v = Len3(Bot->velocity);
                                    if (s > v + 120)
                                        s = v + 120;
                                    if (s < v - 120)
                                        s = v - 120;
                                    float u[3] = { Bot->velocity[0], Bot->velocity[1], Bot->velocity[2] };
                                    // A standing bot has no direction to keep, so its velocity is
                                    // left alone.
                                    if (Unit3(u)) {
                                        float nv[3];
                                        // Goes halfway from the present speed to the wanted one
                                        // along the present direction: 200 now and 320 wanted
                                        // gives 260.
                                        for (int i = 0; i < 3; i++)
                                            nv[i] = (Bot->velocity[i] + s * u[i]) * 0.5f;
                                        SetBodyVelocity(Bot, nv);
                                    }
                                }
                            } else if (!e->RPoint) {
                                // With a drop beyond it, a slot without a map point offers nothing
                                // to aim at more exactly, so the route is given up.
                                return invalidate();
                            }
                            // Records in EnvPoi the environment point nearest to the map point's
                            // own origin. The search ends early at one closer than 20 units, 400
                            // being the square.
                            if (e->RPoint && !(e->Flags & TRACE_USE_POI) && e->TypeOfChange == CHANGE_BY_RPOINT) {
                                float best = 1e30f;
                                for (int k = 0; k < e->RPoint->nofenvpoi && k < RMP_MAX_ENV; k++) {
                                    float E[3];
                                    EnvPosition(e->RPoint, k, E);
                                    float dd[3] = { E[0] - e->RPoint->origin[0], E[1] - e->RPoint->origin[1],
                                                    E[2] - e->RPoint->origin[2] };
                                    float d2 = VecDot(dd, dd);
                                    if (d2 < best) {
                                        best = d2;
                                        e->EnvPoi = (unsigned char)k;
                                    }
                                    if (d2 < 400)
                                        break;
                                }
                                mfRefreshDebugMarkers();
                            } else if (e->RPoint && (e->Flags & TRACE_USE_POI)) {
                                memcpy(e->Poi, e->RPoint->origin, sizeof e->Poi);
                            }
                        }
                    }
                }
                // This may change the slot the bot walks to, so P is read again right after. It is
                // left out on a ladder.
                if (!climbing && NavKeepWalkOffHurting(Trace, Bot))
                    mfRefreshDebugMarkers();
                if (cur())
                    GetTracePointPosition(P, cur());
            }
        } else {
            // On the direct walk there is no slot to locate. The flight state is settled first,
            // because the hole check is made only for a bot that is not flying.
            inFlight = mfIsInFlight();
            setFlight(inFlight);
            if (!inFlight)
                mfStayIfAheadHole();
        }

        // Obstacles.
        step = 3;
        // True until the second obstacle check of the pass. Clearing it both prevents a third
        // check and keeps the second one from bridging again.
        bool retry = true;
        bool advanced = false;
        CSObject* world = gServer.mpObjects[0];
        // Classifies what is in the way and then deals with it. Obstacle 1 is a blocked walk, 2 a
        // missing floor just ahead, 3 a missing floor halfway, 4 a flat surface met while
        // climbing, and 5 something overhead below a higher goal. It lifts P, and the cases in the
        // switch rely on that.
        auto obstacleCheck = [&]() -> int {   // 1 go on, 0 return 0, 2 to the end of route
            // While the bot waits for a mover no traces are made. Returning 1 lets the advance
            // stage look at the mover again, as that is where the wait ends.
            if (Trace.wait && !Trace.bDirectPath) {
                CReferenceMapPoint* r = cur() ? cur()->RPoint : nullptr;
                CSObject* g = r ? r->mfGround() : nullptr;
                if (g && g->ObjectType == OT_DOOR &&
                    static_cast<CS_MovedGeomModel_Object*>(g)->moveinfo.state == 1) {
                    float c[3], d[3];
                    for (int i = 0; i < 3; i++)
                        c[i] = g->origin[i] + (g->mins[i] + g->maxs[i]) * 0.5f;
                    d[0] = c[0] - O[0], d[1] = c[1] - O[1], d[2] = 0;
                    if (Unit3(d)) {
                        // Steers the bot towards the middle of the door without speeding it up. 40
                        // is added along the way there, then the sum is scaled back to the old
                        // speed, or to 40 if that was lower: a standing bot gets 40, one at 100
                        // keeps 100 and only turns.
                        float s = Len3(Bot->velocity);
                        float v[3];
                        for (int i = 0; i < 3; i++)
                            v[i] = Bot->velocity[i] + 40 * d[i];
                        float l = Len3(v), want = s > 40 ? s : 40;
                        if (l > 0) {
                            for (int i = 0; i < 3; i++)
                                v[i] *= want / l;
                            SetBodyVelocity(Bot, v);
                        }
                    }
                }
                // The wait is limited, counted from start_wait_time, so that a mover that does not
                // come cannot hold the bot for good.
                if (AIPausePassed(now, Trace.start_wait_time, 3))
                    return invalidate();
                return 1;
            }
            int obstacle = 0;
            bool ladderEnd = false;
            CSObject* hit = nullptr;
            // The goal is more than 18 higher and almost straight above, so the box is traced
            // upwards from where the bot stands. This finding is provisional: the walk trace below
            // can replace 5 with 1, 2 or 3.
            if (!climbing && P[2] > O[2] + 18 && NearH(P, O, 24)) {
                float a[3] = { O[0], O[1], O[2] + 2 }, b[3] = { O[0], O[1], P[2] + 2 };
                STrace t = NavTrace(a, kNavFollowMins, kNavFollowMaxs, b, Bot);
                if (!t.startsolid && t.fraction < 1)
                    obstacle = 5;
            }
            P[2] += 18;
            int k = curKind();
            // The straight trace is made only where the bot is meant to walk or climb in a line.
            // Fly and getting-up slots, and a slot that follows a jump, are reached along another
            // path, so a hit on the line would mean nothing.
            if (!Trace.bDirectPath && k != CHANGE_BY_POINT_AND_FLY && k != CHANGE_BY_GETTING_UP &&
                (Trace.CurTracePos == 0 || (prevKind() != CHANGE_BY_POINT_AND_JUMP &&
                                            prevKind() != CHANGE_BY_POINT_AND_ROCKETJUMP))) {
                STrace t = NavTrace(Pb, kNavFollowMins, kNavFollowMaxs, P, Bot);
                // The lifted box does not fit where the bot is, as under a low ceiling. A trace
                // from the plain origin shows how high the box can go, and both ends are set to
                // that height. With the origin at 100 and the trace ending at 110, the probe
                // starts at 108 and P keeps a lift of 8 instead of 18.
                if (t.startsolid) {
                    STrace u = NavTrace(O, kNavFollowMins, kNavFollowMaxs, P, Bot);
                    float e = u.endpos[2], probeH;
                    if (e <= O[2] + 2) {
                        probeH = O[2];
                        P[2] -= 18;
                    } else {
                        probeH = e - 2;
                        P[2] -= 18 - (e - 2 - O[2]);
                    }
                    // The trace met a level ceiling. P is kept at or below the probe height, so
                    // that the second trace does not run into the same ceiling.
                    if (u.plane.normal[2] == -1) {
                        if (P[2] < probeH)
                            P[2] += 18;
                        if (P[2] > probeH)
                            P[2] = probeH;
                    }
                    float from[3] = { O[0], O[1], probeH };
                    t = NavTrace(from, kNavFollowMins, kNavFollowMaxs, P, Bot);
                }
                if (NavClear(t)) {
                    CReferenceMapPoint* cp = Bot->CurPoint;
                    if (!climbing && !wet && cp && (cp->cont_flags & 1)) {
                        float d[3] = { P[0] - O[0], P[1] - O[1], 0 };
                        float dist = Len3(d);
                        if (Unit3(d)) {
                            // A bot already partly over an edge is probed closer, or the box would
                            // pass over ground it is about to step on.
                            float ahead = (Bot->flags & FL_PARTIALGROUND) ? 16.0f : 32.0f;
                            // Drops the box from 18 above the bot's height to 36 below it;
                            // reaching the end means there is no floor within that depth.
                            auto noFloor = [&](float at) {
                                float a[3] = { O[0] + at * d[0], O[1] + at * d[1], O[2] + 18 };
                                float b[3] = { a[0], a[1], a[2] - 54 };
                                return NavTrace(a, kNavFollowMins, kNavFollowMaxs, b, Bot).fraction >= 1;
                            };
                            // Ground just ahead matters most and is tested first. The midpoint is
                            // tested only on walks longer than 128.
                            if (noFloor(ahead))
                                obstacle = 2;
                            else if (dist > 128 && noFloor(dist * 0.5f))
                                obstacle = 3;
                        }
                    }
                } else {
                    hit = (CSObject*)t.object;
                    SBotTracePoint* e = cur();
                    CSObject* rg = e && e->RPoint ? e->RPoint->mfGround() : nullptr;
                    // The slot's point lies on a ground object, and something else is in the way.
                    // The bot may be in that point's area already, which makes the hit harmless.
                    // mfIsInCurPoint tests Bot->CurPoint, so the slot's point is put there for the
                    // call and the old one restored.
                    if (!Trace.bDirectPath && k == CHANGE_BY_RPOINT && rg && hit != rg) {
                        CReferenceMapPoint* keep = Bot->CurPoint;
                        Bot->CurPoint = e->RPoint;
                        bool in = mfIsInCurPoint();
                        Bot->CurPoint = keep;
                        if (in)
                            return 2;
                    }
                    bool ladderSurface = (t.contents & CONTENTS_LADDER_SURFACE) != 0;
                    // How squarely the surface hit faces the climb direction, horizontally: near
                    // -1 it is the face being climbed, near 0 it stands sideways to it.
                    float nl = t.plane.normal[0] * ladder[0] + t.plane.normal[1] * ladder[1];
                    // False only for a dry bot climbing off the ground whose trace met the
                    // ladder's own face. That contact is part of the climb, not an obstacle.
                    bool notClimbCase = onGround || wet || !climbing || !ladderSurface || nl >= -0.9f;
                    // For a jump slot a hit close to the start is let pass; it counts only when
                    // the box got about 20 units away first.
                    bool routeCase = (!Trace.bDirectPath && k != CHANGE_BY_POINT_AND_JUMP &&
                                      k != CHANGE_BY_POINT_AND_ROCKETJUMP) ||
                                     !Near3(t.endpos, Pb, 20);
                    float toP[2] = { P[0] - O[0], P[1] - O[1] };
                    // At the foot of a ladder, a floor-like or ceiling-like surface is ignored if
                    // the goal is less than 23 higher and lies against the ladder direction. The
                    // 18 is the lift P was given above.
                    bool exempt = climbing && onGround && !Trace.bDirectPath && k != CHANGE_BY_POINT_AND_JUMP &&
                                  k != CHANGE_BY_POINT_AND_ROCKETJUMP && P[2] - 18 - O[2] < 23 &&
                                  toP[0] * ladder[0] + toP[1] * ladder[1] < 0 && fabsf(t.plane.normal[2]) >= 0.7f;
                    if (notClimbCase && routeCase && !exempt)
                        obstacle = 1;
                    // The walk along the ladder's face meets its end: the bot
                    // stands against the end, not before the face.
                    if (obstacle == 1 && climbing && !onGround && !wet && fabsf(nl) < 0.3f &&
                        fabsf(t.plane.normal[2]) < 0.3f)
                        ladderEnd = true;
                    // Floor-like or ceiling-like surfaces above or below a climbing bot get their
                    // own case, which steps sideways instead of walking round.
                    if (!obstacle && climbing && !onGround && fabsf(t.plane.normal[2]) > 0.7f)
                        obstacle = 4;
                }
            }
            if (!obstacle)
                return 1;
            // The direct walk has no slots to mend. A very long route is dropped as well, since
            // the remedies below can insert slots.
            if (Trace.bDirectPath || Trace.TraceLength > 62)
                return invalidate();
            // A bridge is tried before the separate remedies, but only in the first check and only
            // against fixed geometry or a missing floor; an object of its own may move away.
            if (retry && (!hit || hit == world) && mfBridgeToTracePoint(Pb, obstacle, false))
                return 2;
            switch (obstacle) {
            case 1:
                // Stepping off the ladder's end is tried first. If that does not apply, the bot
                // goes round the obstacle like any other.
                if (ladderEnd && mfStepOffLadderEnd(ladder, P))
                    return 1;
                return mfGetAroundObstacle(hit ? hit : world, Pb, P) ? 1 : 0;
            case 2: {
                SBotTracePoint* e = cur();
                int ek = e ? e->TypeOfChange : -1;
                if (ek != CHANGE_BY_ENVPOINT && ek != CHANGE_BY_POINT)
                    return 1;
                if (ek == CHANGE_BY_ENVPOINT && e->RPoint) {
                    // The slot's point is well above and near, so the bot is first sent to the
                    // point it is at, 30 below that origin. The allowed horizontal distance grows
                    // with the height: at 50 higher it is 32.
                    float h = e->RPoint->origin[2] - Pb[2];
                    if (h > 32 && NearH(e->RPoint->origin, Pb, fabsf(h - 18)) && Bot->CurPoint) {
                        CReferenceMapPoint* cp = Bot->CurPoint;
                        float at[3] = { cp->origin[0], cp->origin[1], cp->origin[2] - 30 };
                        Trace.mfInsertPoint(Trace.CurTracePos, cp, 0, at, 0, CHANGE_BY_POINT, 0x38);
                        return 1;
                    }
                }
                // Before the slot is loosened, the way from here to the following slot must be
                // clear, because the bot may then turn towards that one early.
                int c = Trace.CurTracePos;
                if (c + 1 < Trace.TraceLength && Trace.points[c + 1].RPoint) {
                    SBotTracePoint& nx = Trace.points[c + 1];
                    float aim[3];
                    if (nx.TypeOfChange <= CHANGE_BY_ENVPOINT) {
                        EnvPosition(nx.RPoint, nx.EnvPoi, aim);
                        // The advance stage takes an environment point at 30 below its position;
                        // adding the probe's lift of 18 gives -12. The plain position in the other
                        // branch gets just the lift.
                        aim[2] -= 12;
                    } else if (nx.TypeOfChange == CHANGE_BY_POINT) {
                        memcpy(aim, nx.Poi, sizeof aim);
                        aim[2] += 18;
                    } else {
                        return invalidate();
                    }
                    STrace t = NavTrace(Pb, kNavFollowMins, kNavFollowMaxs, aim, Bot);
                    if (t.startsolid)
                        t = NavTrace(O, kNavFollowMins, kNavFollowMaxs, aim, Bot);
                    if (!NavClear(t))
                        return invalidate();
                }
                // From now on it is enough to be inside the map point's area; the exact spot,
                // which has no floor before it, need not be touched.
                Trace.points[Trace.CurTracePos].TypeOfChange = CHANGE_BY_RPOINT;
                return 1;
            }
            case 3:
                // A gap halfway only gives the bridge above its chance. Without one the bot walks
                // on.
                return 1;
            case 4: {
                SBotTracePoint* e = cur();
                if (hit && hit != world && e && e->RPoint) {
                    // A separate object blocks the climb, so the route is looked through for the
                    // first slot that leads to another map point.
                    int fi = -1;
                    for (int i = Trace.CurTracePos; i < Trace.TraceLength; i++)
                        if (Trace.points[i].RPoint != Bot->CurPoint) {
                            fi = i;
                            break;
                        }
                    if (fi < 0)
                        return invalidate();
                    CReferenceMapPoint* F = Trace.points[fi].RPoint;
                    if (F) {
                        // Only shared environment points nearer to the bot than that map point's
                        // origin are considered, which leaves out detours beyond it.
                        float D = sqrtf(Horiz2(Pb, F->origin) + (Pb[2] - F->origin[2]) * (Pb[2] - F->origin[2]));
                        for (int j = 0; j < F->nofenvpoi && j < RMP_MAX_ENV; j++) {
                            if (!(F->envpoiflags[j] & ENV_SHARED))
                                continue;
                            float E[3];
                            EnvPosition(F, j, E);
                            if (!Near3(E, Pb, D))
                                continue;
                            STrace t = NavTrace(Pb, kNavFollowMins, kNavFollowMaxs, E, Bot);
                            if (t.startsolid)
                                t = NavTrace(O, kNavFollowMins, kNavFollowMaxs, E, Bot);
                            if (!NavClear(t))
                                continue;
                            // The position stays put while the slots before the chosen point are
                            // removed, so each removal moves the next slot into its place. The
                            // loop also ends if a removal fails, or it would not finish.
                            while (Trace.CurTracePos < Trace.TraceLength &&
                                   Trace.points[Trace.CurTracePos].RPoint != F)
                                if (!Trace.mfRemovePoint(Trace.CurTracePos))
                                    break;
                            SBotTracePoint& c = Trace.points[Trace.CurTracePos];
                            c.TypeOfChange = CHANGE_BY_ENVPOINT;
                            c.EnvPoi = (unsigned char)j;
                            c.Flags &= ~TRACE_USE_POI;
                            // Later slots of the same point are removed too, so that the one set
                            // above is its only visit here.
                            while (Trace.CurTracePos + 1 < Trace.TraceLength &&
                                   Trace.points[Trace.CurTracePos + 1].RPoint == F)
                                Trace.mfRemovePoint(Trace.CurTracePos + 1);
                            return 2;
                        }
                    }
                }
                if (!climbing && !wet)
                    return invalidate();
                float d[3] = { P[0] - Pb[0], P[1] - Pb[1], P[2] - Pb[2] };
                float a[3], R[3], u[3];
                DirectionToAngles(d, a);
                // The pitch is cleared so that the sideways axis comes from a level heading, even
                // when the climb is steep.
                a[0] = 0;
                float f[3];
                AnglesToAxes(a, f, R, u);
                // Chooses which side is tried first; a fraction below 0.6 starts with the positive
                // one.
                float first = NextRandomFraction() * 10 < 6 ? 1.0f : -1.0f;
                // Shifts the whole line, start and end, by 16 and then 32 to each side until one
                // is clear. Against the world itself only 16 is tried.
                for (float dd : { 16.0f, 32.0f }) {
                    for (float sgn : { first, -first }) {
                        float s[3], e2[3];
                        for (int i = 0; i < 3; i++)
                            s[i] = Pb[i] + dd * sgn * R[i], e2[i] = P[i] + dd * sgn * R[i];
                        if (NavClear(NavTrace(s, kNavFollowMins, kNavFollowMaxs, e2, Bot))) {
                            float sp = Len3(Bot->velocity);
                            float v[3];
                            // Turns the old motion into a slight push back of less than 45 and
                            // adds 320 sideways. At speed 89 the factor is -45 / 90 = -0.5. The
                            // added 1 avoids a division by zero for a bot at rest.
                            for (int i = 0; i < 3; i++)
                                v[i] = Bot->velocity[i] * (-45 / (sp + 1)) + sgn * R[i] * 320;
                            SetBodyVelocity(Bot, v);
                            return 1;
                        }
                    }
                    if (hit == world)
                        break;
                }
                return invalidate();
            }
            case 5: {
                float sp = Len3(Bot->velocity);
                float d[3] = { P[0] - O[0], P[1] - O[1], P[2] - O[2] };
                // Unit3 normalizes d in place, so it has to come before the product. The bot
                // counts as moving away when at most a fifth of its speed leads towards the goal;
                // if it is also fast enough, it is left to carry on.
                bool away = Unit3(d) && VecDot(d, Bot->velocity) <= 0.2f * sp;
                if (sp >= NavVar("pl_maxairspeed") && away)
                    return 1;
                // A jump is pressed only when there are 48 units of free height both here and at
                // the goal.
                float up1[3] = { Pb[0], Pb[1], Pb[2] + 48 }, up2[3] = { P[0], P[1], P[2] + 48 };
                if (NavClear(NavTrace(Pb, kNavFollowMins, kNavFollowMaxs, up1, Bot)) &&
                    NavClear(NavTrace(P, kNavFollowMins, kNavFollowMaxs, up2, Bot))) {
                    knock_info.Direct_latched_buttons |= 1u << BOT_JUMP;
                    return 1;
                }
                return invalidate();
            }
            }
            return 1;
        };

        int r = skipToEnd || inFlight ? 1 : obstacleCheck();
        // The remedies can drop the route whatever they return, so the validity is checked before
        // the result.
        if (Trace.is_valid != 0)
            return 0;
        // Both 1 and 2 go on to the stages below; only 0 ends the pass.
        if (r == 0)
            return 0;

        step = 4;
        for (int pass = 0; pass < 2; pass++) {
            // The end of the route.
            if (Trace.CurTracePos >= Trace.TraceLength) {
                // Holding the position at the length keeps the returned count from going negative.
                Trace.CurTracePos = Trace.TraceLength;
                Trace.bDirectPath = true;
            }
            if (Trace.bDirectPath) {
                if (main_objective) {
                    const float* T = main_objective->TargetsFild.targ_poi;
                    // Measures how far the bot is outside a box reaching 10 sideways and 40 up and
                    // down around the target; below 16 units (256 squared) it has arrived. An
                    // offset of 20, 0, 50 leaves 10, 0, 10, which is 200, so the route ends.
                    float a = fabsf(T[0] - O[0]) - 10, b = fabsf(T[1] - O[1]) - 10, c = fabsf(T[2] - O[2]) - 40;
                    a = a > 0 ? a : 0, b = b > 0 ? b : 0, c = c > 0 ? c : 0;
                    if (a * a + b * b + c * c < 256)
                        return invalidate();
                    // The walk on to the target keeps out of hurting areas.
                    float end[3];
                    if (!climbing && !inFlight && NavDirectTarget(main_objective, end) &&
                        NavKeepWalkOffHurting(Trace, Bot, end))
                        mfRefreshDebugMarkers();
                }
                return Trace.TraceLength - Trace.CurTracePos;
            }
            if (Trace.TraceLength == 0)
                return 0;
            if (pass == 1)
                break;
            mfPrepareTrace();

            int n = Trace.TraceLength;
            // c refers to the route's own position, so advancing it moves the bot's place on the
            // route. n is a copy and has to be read again after slots are removed.
            short& c = Trace.CurTracePos;
            step = 5;
            if (inFlight) {
                SBotTracePoint* e = cur();
                // In the air only a jump pad slot can be passed here, and not the last one of the
                // route.
                if (e && c < n - 1 && e->RPoint && TriggerType(e->RPoint) == OT_JUMPPAD &&
                    Near3(O, e->RPoint->origin, 250)) {
                    auto* pad = static_cast<CS_JumpPad_Trigger_Object*>(FirstTrigger(e->RPoint));
                    float d[3];
                    // The pad has thrown the bot when its velocity is close to the pad's mangle,
                    // used here as a launch velocity. With a maximum speed of 320 and gravity 800
                    // the allowed difference is 96 + 80 = 176.
                    for (int i = 0; i < 3; i++)
                        d[i] = Bot->velocity[i] - pad->mangle[i];
                    if (Len3(d) < NavVar("pl_maxspeed") * 0.3f + NavVar("sv_gravity") * 0.1f)
                        c++;
                }
                break;
            }

            // Advancing on the ground.
            const float* V = Bot->velocity;
            // Where the bot was 0.67 and 0.33 ago, and will be that much later, at its present
            // velocity. A fast bot can cross a small target between two passes; at speed 300 the
            // nearer position behind lies 99 back.
            float B67[3], B33[3], F67[3], F33[3];
            for (int i = 0; i < 3; i++) {
                B67[i] = O[i] - V[i] * 0.67f, B33[i] = O[i] - V[i] * 0.33f;
                F67[i] = O[i] + V[i] * 0.67f, F33[i] = O[i] + V[i] * 0.33f;
            }
            // Half over an edge the bot has to come closer before a spot counts as reached.
            float R = (Bot->flags & FL_PARTIALGROUND) ? 11.0f : 24.0f;
            bool onLadder = (Bot->flags & FL_ONLADDER) != 0;
            // Close slots may be passed together, three at most in one pass. A round that gets no
            // further ends the loop.
            for (int round = 0; round < 3 && c < n; round++) {
                int before = c;
                SBotTracePoint& E = Trace.points[c];
                CReferenceMapPoint* er = E.RPoint;
                CReferenceMapPoint* pr = c > 0 ? Trace.points[c - 1].RPoint : nullptr;
                // The slot is on a ladder the bot has not yet taken hold of, so it stays current
                // until it does.
                if (c > 0 && (onGround || wet) && !onLadder && IsLadderPoint(er) && !IsLadderPoint(pr))
                    break;
                // The reverse case: still hanging on the ladder, the bot may not pass the first
                // slot off it.
                if (c > 0 && !onGround && !wet && onLadder && !IsLadderPoint(er) && IsLadderPoint(pr))
                    break;
                // Matters only in water, as a dry bot in this position has left the loop just
                // above.
                bool ladderTop = c > 0 && !onGround && onLadder && !IsLadderPoint(er) && IsLadderPoint(pr) && er &&
                                 pr && er->origin[2] > pr->origin[2] && er->origin[2] > O[2];
                CReferenceMapPoint* oldCur = Bot->CurPoint;
                int k = E.TypeOfChange;
                if (ladderTop) {
                    // nothing is tested at a ladder top
                } else if ((k == CHANGE_BY_ENVPOINT || k == CHANGE_BY_GETTING_UP) && er) {
                    float Q[3];
                    EnvPosition(er, E.EnvPoi, Q);
                    // A swimmer above a sunken point is measured at its own height, capped at the
                    // water's surface, or it would have to dive to pass the slot.
                    if (er->hasawater && !IsLadderPoint(er) && er->origin[2] < O[2])
                        Q[2] = O[2] < er->waterlevel ? O[2] : er->waterlevel;
                    Q[2] -= 30;
                    // The allowed height of the spot relative to the bot. The later settings
                    // override the earlier ones: in the air -64 to 18, or to 15 when the next slot
                    // is higher; on the ground the same limit both ways; on a ladder 48 both ways.
                    float low = -64, high = 18;
                    if (c + 1 < n && Trace.points[c + 1].TypeOfChange == CHANGE_BY_ENVPOINT &&
                        Trace.points[c + 1].RPoint && Trace.points[c + 1].RPoint->origin[2] > er->origin[2])
                        high = 15;
                    if (onGround)
                        low = -high;
                    if (climbing)
                        low = -48, high = 48;
                    auto inWin = [&](float dz) { return dz > low && dz < high; };
                    bool reached = false;
                    // The first position that fits horizontally decides, even if its height then
                    // fails. With R at 24 the radii are 24, 14.4 and 19.2. The position ahead
                    // counts only for points marked as an edge or a drop, which may be passed a
                    // little early.
                    if (NearH(O, Q, R))
                        reached = inWin(Q[2] - O[2]);
                    else if (NearH(B67, Q, 0.6f * R))
                        reached = inWin(B67[2] - O[2]);
                    else if (NearH(B33, Q, 0.8f * R))
                        reached = inWin(B33[2] - O[2]);
                    else if (E.EnvPoi < er->nofenvpoi && (er->envpoiflags[E.EnvPoi] & (ENV_EDGE | ENV_DROP)))
                        reached = NearH(F33, Q, 0.8f * R) && inWin(F33[2] - O[2]);
                    if (reached) {
                        Bot->CurPoint = er;
                        c++;
                    }
                } else if (k == CHANGE_BY_POINT) {
                    const float* S = E.Poi;
                    float low = onGround ? -18.0f : -48.0f;
                    // Slots with this flag must be met more exactly, and the bot is braked there
                    // too.
                    float rr = (E.Flags & 0x20) ? 10.0f : 16.0f;
                    auto win = [&](float dz) { return dz > low && dz < 18; };
                    bool reached = (NearH(O, S, rr) && win(S[2] - O[2])) || (NearH(B67, S, rr) && win(B67[2] - O[2])) ||
                                   (NearH(B33, S, 10) && win(B33[2] - O[2]));
                    if (reached) {
                        if (onGround && (E.Flags & 0x20)) {
                            float v[3] = { V[0], V[1], V[2] };
                            float s = Len3(v);
                            if (s > 0) {
                                // Takes 100 off the speed but keeps at least 1, so the direction
                                // survives: 320 becomes 220 and 80 becomes 1.
                                float ns = s - 100 > 0 ? s - 100 : 1;
                                for (int i = 0; i < 3; i++)
                                    v[i] *= ns / s;
                                SetBodyVelocity(Bot, v);
                            }
                        }
                        c++;
                    }
                } else if (k == CHANGE_BY_POINT_AND_FLY) {
                    // Passed only after the bot has left the ground near the spot; until then it
                    // keeps walking to the edge.
                    if (NearH(O, E.Poi, 40) && !onGround) {
                        float A[3];
                        memcpy(A, E.Poi, sizeof A);
                        c++;
                        if (c < n) {
                            float B[3] = {};
                            GetTracePointPosition(B, &Trace.points[c]);
                            float g = NavVar("sv_gravity");
                            // The fall time down to the next slot. If that is not lower, 0.01
                            // stands in, which makes the speed below so high that it is normally
                            // cut to the maximum. The negated test also catches a value that is
                            // not a number.
                            float t = g > 0 && A[2] > B[2] ? sqrtf(2 * (A[2] - B[2]) / g) : 0.01f;
                            if (!(t >= 0.01f))
                                t = 0.01f;
                            float sp = sqrtf(Horiz2(A, B)) / t, ms = NavVar("pl_maxspeed");
                            if (sp > ms)
                                sp = ms;
                            float v[3] = { V[0], V[1], V[2] };
                            float h[3] = { B[0] - A[0], B[1] - A[1], 0 };
                            if (Unit3(v) && Unit3(h)) {
                                // v has length 1 here. Its horizontal part is turned towards the
                                // landing with its length kept, so the share of vertical motion
                                // stays the same when v is scaled to the new speed.
                                float hl = HLen(v);
                                v[0] = h[0] * hl, v[1] = h[1] * hl;
                                for (int i = 0; i < 3; i++)
                                    v[i] *= sp;
                                SetBodyVelocity(Bot, v);
                            }
                        }
                    }
                } else if (k == CHANGE_BY_MGM_LINK) {
                    // The link is looked up from the previous slot's point. The first slot has
                    // none and is treated as an ordinary point.
                    if (c == 0)
                        goto plain;
                    {
                        int link = -1;
                        for (int j = 0; pr && j < pr->nmgmlinks && j < pr->mgmlinks.mnUse; j++)
                            if (pr->mgmlinks.mpData[j].point == er) {
                                link = j;
                                break;
                            }
                        CSObject* g = er ? er->mfGround() : nullptr;
                        // Links to movers are numbered after the ordinary neighbours, hence the
                        // added nofneis. The link has to be usable at a time 3 ahead, as the bot
                        // needs a while to get across.
                        if (link < 0 || !g || !pr->mfIsLinkPassableAt(pr->nofneis + link, now + 3))
                            return invalidate();
                        // The time is stamped only when a wait begins. Stamping it in each pass
                        // would keep pushing back the limit tested in obstacleCheck.
                        if (!Trace.wait)
                            Trace.start_wait_time = now;
                        Trace.wait = true;
                        const SMGMLink& l = pr->mgmlinks.mpData[link];
                        bool within = false;
                        if (l.frame >= 0 && l.frame < er->mgmframes.mnUse)
                            within = InFrame(g, er->mgmframes.mpData[l.frame].origin,
                                             er->mgmframes.mpData[l.frame].angles);
                        // In the stored frame the wait is over and the slot stays current, so the
                        // bot can walk on. Out of that frame, standing on the mover is what passes
                        // the slot.
                        if (within) {
                            Trace.wait = false;
                        } else if (Bot->groundobject == g) {
                            c++;
                        } else if (g->ObjectType == OT_DOOR && Moving(g)) {
                            int st = static_cast<CS_MovedGeomModel_Object*>(g)->moveinfo.state;
                            if (st != 1 && st != 3)
                                return invalidate();
                        }
                    }
                } else if (k == CHANGE_BY_MGM_FRAME) {
                    CSObject* g = pr ? pr->mfGround() : nullptr;
                    const SMGMFrame* fr = nullptr;
                    // Searches the previous point's stored frames for one that lists this slot's
                    // point, which is the position where the bot can get off.
                    for (int f = 0; pr && f < pr->nmgmframes && f < pr->mgmframes.mnUse && !fr; f++)
                        for (int j = 0; j < pr->mgmframes.mpData[f].count && j < RMP_FRAME_POINTS; j++)
                            if (pr->mgmframes.mpData[f].points[j] == er)
                                fr = &pr->mgmframes.mpData[f];
                    if (!fr || !g)
                        return invalidate();
                    if (!Trace.wait)
                        Trace.start_wait_time = now;
                    Trace.wait = true;
                    if (InFrame(g, fr->origin, fr->angles))
                        Trace.wait = false;
                    // The bot has left the mover. It is tested against the new point by making
                    // that the current one; if it is not there yet, the previous point is put
                    // back.
                    if (Bot->groundobject != g) {
                        Bot->CurPoint = er;
                        if (mfIsInCurPoint()) {
                            c++;
                            Trace.wait = false;
                        } else {
                            Bot->CurPoint = pr;
                        }
                    }
                } else if (k == CHANGE_BY_POINT_AND_JUMP || k == CHANGE_BY_POINT_AND_ROCKETJUMP) {
                    if (k == CHANGE_BY_POINT_AND_ROCKETJUMP && !mfCanRocketJump())
                        return invalidate();
                    float S[3] = {};
                    GetTracePointPosition(S, &E);
                    float dz = S[2] - O[2];
                    // The take-off spot may be met now, shortly before or shortly ahead, since a
                    // jump missed by one pass would send the bot over the edge.
                    bool near = NearH(O, S, 32) || NearH(B67, S, 32) || NearH(B33, S, 32) || NearH(F67, S, 32) ||
                                NearH(F33, S, 32);
                    if (dz > -64 && dz < 18 && near) {
                        if (k == CHANGE_BY_POINT_AND_ROCKETJUMP)
                            knock_info.KnockFlags |= KF_ROCKET_JUMP;
                        c++;
                        if (onGround && c < n) {
                            float N[3] = {};
                            GetTracePointPosition(N, &Trace.points[c]);
                            float h[3] = { N[0] - S[0], N[1] - S[1], 0 };
                            if (Unit3(h)) {
                                // Aims from the take-off spot, not from the bot, to the next slot
                                // at 320 and keeps the vertical speed. Velocity and jump button
                                // are set only on the ground; in the air the slot is just passed.
                                float v[3] = { h[0] * 320, h[1] * 320, V[2] };
                                SetBodyVelocity(Bot, v);
                            }
                            knock_info.Direct_latched_buttons |= 1u << BOT_JUMP;
                        }
                    }
                } else {
                plain:
                    if (er) {
                        // The slot's point is made current for the test and stays so only if the
                        // bot is inside it.
                        Bot->CurPoint = er;
                        if (mfIsInCurPoint())
                            c++;
                        else
                            Bot->CurPoint = oldCur;
                    }
                }
                if (c < n) {
                    CReferenceMapPoint* nowR = Trace.points[c].RPoint;
                    CReferenceMapPoint* prevR = c > 0 ? Trace.points[c - 1].RPoint : nullptr;
                    // CurPoint should belong to the current slot or the one before. If it is
                    // neither, both are tried in that order, and the old value stays when the bot
                    // is in neither.
                    if (Bot->CurPoint != nowR && Bot->CurPoint != prevR) {
                        CReferenceMapPoint* keep = Bot->CurPoint;
                        bool found = false;
                        if (nowR) {
                            Bot->CurPoint = nowR;
                            found = mfIsInCurPoint();
                        }
                        if (!found && prevR && c > 0) {
                            Bot->CurPoint = prevR;
                            found = mfIsInCurPoint();
                        }
                        if (!found)
                            Bot->CurPoint = keep;
                    }
                    if (c != before)
                        advanced = true;
                    // Comes after the last use of this round's slot reference, because removal
                    // shifts the slots; the length is then read again.
                    Trace.mfRemoveFlaggedPoints();
                    n = Trace.TraceLength;
                    if (c == before)
                        break;
                } else {
                    if (c != before)
                        advanced = true;
                    // The last slot was passed, so what remains is the straight walk to the
                    // target.
                    Trace.bDirectPath = true;
                    break;
                }
            }
            step = 6;
            // The slot it went on to, or the walk on from the route's end,
            // is kept off hurting areas at once.
            if (advanced) {
                float end[3];
                NavKeepWalkOffHurting(Trace, Bot, NavDirectTarget(main_objective, end) ? end : nullptr);
            }
            int kk = curKind();
            // The obstacles found before belonged to the old slot, so the new one is checked at
            // once, without waiting for the next pass. It happens once per pass and only for the
            // first three slot kinds.
            if (advanced && retry && (kk == 0 || kk == 1 || kk == 2) && !Trace.bDirectPath) {
                retry = false;
                int r2 = obstacleCheck();
                if (Trace.is_valid != 0 || r2 == 0)
                    return 0;
            } else if (prevKind() == CHANGE_BY_GETTING_UP) {
                // While the bot is on its way from a getting-up slot to the next, the jump is
                // pressed again in each pass that gets here.
                knock_info.Direct_latched_buttons |= 1u << BOT_JUMP;
            }
            break;
        }
        // Slots may have been passed or removed since the end was last tested.
        if (Trace.CurTracePos >= Trace.TraceLength)
            Trace.bDirectPath = true;
        return Trace.TraceLength - Trace.CurTracePos;
    } catch (...) {
        // The name and stage are written to the history before the exception goes on to the
        // caller, as the step would be lost with this call.
        if (gpSystem)
            gpSystem->mfPushHistory("%s at line %i", "CIdeal_AI_World::mfCheckTrace", step);
        throw;
    }
}
