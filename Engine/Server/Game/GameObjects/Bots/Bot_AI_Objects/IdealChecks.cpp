// The physical checks of route following: flight, braking at the target,
// holes ahead, getting round obstacles, bridging to the next route point and
// the ground probe of the movement keys.
#include <cstring>
#include <strings.h>
#include <utility>
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Client/ClientInput.h"
#include "Engine/Server/Game/GameObjects/Bots/BotInput.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealNav.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Shared/Basic/MathLib.h"
#include "System/Win32/SystemDriver.h"

namespace {

// Scales v to the given speed; a zero v stays zero.
void ScaleTo(float* v, float speed)
{
    float l = Len3(v);
    if (l > 0)
        for (int i = 0; i < 3; i++)
            v[i] *= speed / l;
}

// The right-hand vector of a direction's yaw.
void RightOf(const float* dir, float* right)
{
    float a[3], f[3], u[3];
    DirectionToAngles(dir, a);
    a[0] = 0;
    AnglesToAxes(a, f, right, u);
}

// Whether feet going from a to b come into (or, at its edge, deeper into) a
// damaging trigger's touching reach.
bool StepIntoHurting(const float* a, const float* b);

} // namespace

bool CIdeal_AI_World::mfIsInFlight()
{
    if (!Bot)
        return false;
    if ((Bot->flags & ((int)FL_ONGROUND | (int)FL_ONLADDER)) || Bot->waterlevel > 0)
        return false;
    float g = NavVar("sv_gravity");
    if ((WorldFlags & WF_IN_FLIGHT) && Bot->velocity[2] >= 0.33f * g)
        return true;
    if (Trace.is_valid == 0 && !Trace.bDirectPath && Trace.CurTracePos > 0 && Trace.CurTracePos <= Trace.TraceLength) {
        int k = Trace.points[Trace.CurTracePos - 1].TypeOfChange;
        if (k == CHANGE_BY_POINT_AND_JUMP || k == CHANGE_BY_POINT_AND_FLY || k == CHANGE_BY_POINT_AND_ROCKETJUMP)
            return true;
    }
    float down[3] = { Bot->origin[0], Bot->origin[1], Bot->origin[2] - (0.1f * g + 18) };
    STrace t = NavTrace(Bot->origin, kNavProbeMins, kNavProbeMaxs, down, Bot);
    if (t.startsolid || t.allsolid)
        return false;
    if (t.fraction >= 1)
        return true;
    float lim = 0.33f * g + 320;
    const float* v = Bot->velocity;
    if (t.fraction > 0.5f && fabsf(v[0]) <= lim && fabsf(v[1]) <= lim && fabsf(v[2]) <= lim && Len3(v) <= lim)
        return true;
    return t.plane.normal[2] > 0.75f;
}

bool CIdeal_AI_World::mfSlowDownAtTarget()
{
    if (!Bot)
        return false;
    if (CIdeal_Objective_Object* o = main_objective) {
        STargetsFild& tf = o->TargetsFild;
        if (!(Bot->flags & FL_ONGROUND) || tf.move_to < 2 || tf.move_to > 6)
            return false;
        const float* at = nullptr;
        switch (tf.move_to) {
        case 2:
            at = tf.RPoint ? tf.RPoint->origin : nullptr;
            break;
        case 3:
            if (CSObject* e = tf.CarryingRef.mfCheck(tf.Carrying))
                at = e->origin;
            break;
        case 4:
            if (CSObject* e = o->mfGetEnemy())
                at = e->origin;
            break;
        case 5:
            if (CSObject* e = tf.DefendedRef.mfCheck(tf.Defended))
                at = e->origin;
            break;
        case 6:
            if (CSObject* e = o->mfGetTargItem())
                at = e->origin;
            break;
        }
        if (at) {
            float me[3] = { Bot->origin[0], Bot->origin[1], Bot->origin[2] + 18 };
            if (tf.move_to == 6) {
                float dz = at[2] - me[2];
                dz = fabsf(dz) <= 30 ? 0 : dz > 0 ? dz - 30 : dz + 30;
                float p[3] = { at[0], at[1], me[2] + dz };
                if (!Near3(p, me, 16))
                    return false;
            } else if (!Near3(at, me, 50)) {
                return false;
            }
        }
    }
    float v[3] = { Bot->velocity[0], Bot->velocity[1], Bot->velocity[2] };
    float s = Len3(v);
    if (s > 120)
        for (int i = 0; i < 3; i++)
            v[i] *= (s - 120) / s;
    else
        v[0] = v[1] = v[2] = 0;
    SetBodyVelocity(Bot, v);
    return true;
}

void CIdeal_AI_World::mfStopAtInvalidTrace()
{
    bStoppedAtInvalidTrace = false;
    if (Trace.is_valid == 0 || !Bot)
        return;
    try {
        mfSlowDownAtTarget();
        bool fly = mfIsInFlight();
        WorldFlags = fly ? WorldFlags | WF_IN_FLIGHT : WorldFlags & ~WF_IN_FLIGHT;
        if (fly || !(Bot->flags & FL_ONGROUND) || Bot->waterlevel > 0)
            return;
        bStoppedAtInvalidTrace = true;
        const float* O = Bot->origin;
        float ahead[3] = { O[0] + 0.2f * Bot->velocity[0], O[1] + 0.2f * Bot->velocity[1],
                           O[2] + 0.2f * Bot->velocity[2] + 32 };
        // A glide into a damaging trigger's reach is stopped like one over a hole.
        const float glide[3] = { ahead[0], ahead[1], O[2] };
        const bool hurts = StepIntoHurting(O, glide);
        STrace t = NavTrace(O, kNavProbeMins, kNavProbeMaxs, ahead, Bot);
        if (!hurts && (t.fraction < 1 || t.startsolid))
            return;
        float down[3] = { ahead[0], ahead[1], ahead[2] - 128 };
        if (!hurts && NavTrace(ahead, kNavProbeMins, kNavProbeMaxs, down, Bot).fraction < 1)
            return;
        float v[3] = { Bot->velocity[0], Bot->velocity[1], Bot->velocity[2] };
        if (Len3(v) > 30) {
            ScaleTo(v, 30);
            SetBodyVelocity(Bot, v);
        }
    } catch (...) {
        if (gpSystem)
            gpSystem->mfPushHistory("%s at line %i", "CIdeal_AI_World::mfStopAtInvalidTrace", __LINE__);
        throw;
    }
}

void CIdeal_AI_World::mfStayIfAheadHole()
{
    if (Trace.is_valid != 0 || !Bot)
        return;
    try {
        int c = Trace.CurTracePos;
        bool havePoint = !Trace.bDirectPath && c >= 0 && c < Trace.TraceLength;
        if (!Trace.bDirectPath) {
            if (havePoint) {
                int k = Trace.points[c].TypeOfChange;
                if (k == CHANGE_BY_POINT_AND_FLY || k == CHANGE_BY_POINT_AND_JUMP || k == CHANGE_BY_GETTING_UP ||
                    k == CHANGE_BY_POINT_AND_ROCKETJUMP)
                    return;
            }
            CReferenceMapPoint* cp = Bot->CurPoint;
            if (IsLadderPoint(cp) || (cp && (cp->cont_flags & 1)) || Trace.mfGetClimbDirection(nullptr, 0))
                return;
        }
        if (!(Bot->flags & FL_ONGROUND) || Bot->waterlevel != 0)
            return;
        float* vel = Bot->velocity;
        if (Bot->flags & FL_PARTIALGROUND) {
            float s = Len3(vel);
            if (s > 90) {
                float v[3] = { vel[0], vel[1], vel[2] };
                ScaleTo(v, 90);
                SetBodyVelocity(Bot, v);
            }
        }
        if (Bot->flags & FL_ONLADDER)
            return;
        const float* O = Bot->origin;
        float L[3] = { vel[0], vel[1], vel[2] };
        float s = Len3(L);
        if (s < 100 && havePoint) {
            float P[3] = {};
            GetTracePointPosition(P, &Trace.points[c]);
            float d[3] = { P[0] - O[0], P[1] - O[1], 0 };
            if (Unit3(d))
                for (int i = 0; i < 2; i++)
                    L[i] += (100 - s) * d[i];
        }
        float A[3] = { O[0] + 0.12f * L[0], O[1] + 0.12f * L[1], O[2] + 0.12f * L[2] + 18 };
        float from[3] = { O[0], O[1], O[2] + 18 };
        STrace t = NavTrace(from, kNavNarrowMins, kNavNarrowMaxs, A, Bot);
        if (t.startsolid)
            t = NavTrace(O, kNavNarrowMins, kNavNarrowMaxs, A, Bot);
        if (t.startsolid)
            return;
        float end[3] = { t.endpos[0], t.endpos[1], t.endpos[2] };
        float clip[3] = {};
        bool clipped = false;
        bool shortStop = t.fraction < 1;
        float endH = sqrtf(Horiz2(end, O));
        if (shortStop && endH <= 10) {
            gPlayerMove.mfClipVelocity(L, t.plane.normal, clip, 1.001f);
            for (int i = 0; i < 3; i++)
                end[i] += 0.12f * clip[i];
            clipped = true;
        }
        if (shortStop && endH <= 8 && !(Bot->flags & FL_PARTIALGROUND))
            return;
        float down[3] = { end[0], end[1], end[2] - 50 };
        if (NavTrace(end, kNavNarrowMins, kNavNarrowMaxs, down, Bot).fraction < 1)
            return;
        float R[3];
        RightOf(L, R);
        float k = VecDot(R, clip);
        auto hole = [&](const float* at) {
            float d[3] = { at[0], at[1], at[2] - 50 };
            STrace p = NavTrace(at, kNavNarrowMins, kNavNarrowMaxs, d, Bot);
            return !p.startsolid && p.fraction > 0.9f;
        };
        float p1[3], p2[3];
        for (int i = 0; i < 3; i++) {
            p1[i] = clipped && k < 0 ? end[i] - 0.2f * clip[i] : end[i] + 32 * R[i];
            p2[i] = clipped && k > 0 ? end[i] - 0.2f * clip[i] : end[i] - 32 * R[i];
        }
        bool h1 = hole(p1), h2 = hole(p2);
        float T = Len3(vel);
        T = T < 20 ? 20 : T > 60 ? 60 : T;
        float nv[3] = { L[0], L[1], L[2] };
        if (h1 && h2) {
            float v[3] = { vel[0], vel[1], vel[2] };
            if (Len3(v) > 30) {
                ScaleTo(v, 30);
                SetBodyVelocity(Bot, v);
            }
            return;
        }
        if (!h1 && !h2)
            return;
        if (h2) {
            if (clipped && k < 0)
                for (int i = 0; i < 3; i++)
                    nv[i] -= 2 * clip[i];
            for (int i = 0; i < 3; i++)
                nv[i] += 45 * R[i];
        } else {
            if (clipped && k > 0)
                for (int i = 0; i < 3; i++)
                    nv[i] -= 2 * clip[i];
            for (int i = 0; i < 3; i++)
                nv[i] -= 45 * R[i];
        }
        if (!Unit3(nv))
            return;
        for (int i = 0; i < 3; i++)
            nv[i] *= T;
        SetBodyVelocity(Bot, nv);
    } catch (...) {
        if (gpSystem)
            gpSystem->mfPushHistory("%s at line %i", "CIdeal_AI_World::mfStayIfAheadHole", __LINE__);
        throw;
    }
}

// A bot climbing beside a ladder's end, whose walk to P along the ladder's
// face runs into that end, steps back from the face's line until the walk
// is clear; a rebuilt route would only lead it against the end again.
bool CIdeal_AI_World::mfStepOffLadderEnd(const float* ladder, const float* P)
{
    if (!Bot)
        return false;
    const float* O = Bot->origin;
    float back[3] = { -ladder[0], -ladder[1], 0 };
    if (!Unit3(back))
        return false;
    for (float d : { 8.0f, 16.0f, 24.0f, 32.0f }) {
        float B[3] = { O[0] + d * back[0], O[1] + d * back[1], O[2] };
        if (!NavClear(NavTrace(O, kNavFollowMins, kNavFollowMaxs, B, Bot)) ||
            !NavClear(NavTrace(B, kNavFollowMins, kNavFollowMaxs, P, Bot)))
            continue;
        float v[3] = { 200 * back[0], 200 * back[1], Bot->velocity[2] < 0 ? Bot->velocity[2] : 0 };
        SetBodyVelocity(Bot, v);
        return true;
    }
    return false;
}

int CIdeal_AI_World::mfGetAroundObstacle(CSObject* G, const float* P, const float* N)
{
    if (!Bot)
        return 0;
    CSObject* world = gServer.mpObjects[0];
    CReferenceMapPoint* cp = Bot->CurPoint;
    CReferenceMapPoint* Q = nullptr;
    int c = Trace.CurTracePos;
    if (G && G != world) {
        int qi = -1;
        for (int i = c; i < Trace.TraceLength; i++)
            if (Trace.points[i].RPoint != cp) {
                qi = i;
                break;
            }
        if (qi < 0) {
            Trace.is_valid = -1;
            return 0;
        }
        Q = Trace.points[qi].RPoint;
        if (Q) {
            float d[3] = { Q->origin[0] - P[0], Q->origin[1] - P[1], Q->origin[2] - P[2] };
            float D = Len3(d);
            bool any = false;
            for (int k = 0; k < Q->nofenvpoi && k < RMP_MAX_ENV && !any; k++) {
                if (!(Q->envpoiflags[k] & ENV_SHARED))
                    break;
                float E[3];
                EnvPosition(Q, k, E);
                if (!Near3(E, P, D) || !(Bot->flags & FL_PARTIALGROUND) || (Q->envpoiflags[k] & 3) ||
                    E[2] - P[2] >= 18)
                    continue;
                STrace t = NavTrace(P, kNavNarrowMins, kNavNarrowMaxs, E, Bot);
                if (t.startsolid)
                    t = NavTrace(Bot->origin, kNavNarrowMins, kNavNarrowMaxs, E, Bot);
                if (!NavClear(t))
                    continue;
                while (Trace.CurTracePos < Trace.TraceLength && Trace.points[Trace.CurTracePos].RPoint != Q)
                    if (!Trace.mfRemovePoint(Trace.CurTracePos))
                        break;
                SBotTracePoint& cur = Trace.points[Trace.CurTracePos];
                cur.TypeOfChange = CHANGE_BY_ENVPOINT;
                cur.EnvPoi = (unsigned char)k;
                cur.Flags = (unsigned char)((cur.Flags & ~TRACE_USE_POI) | 0x08);
                while (Trace.CurTracePos + 1 < Trace.TraceLength && Trace.points[Trace.CurTracePos + 1].RPoint == Q)
                    Trace.mfRemovePoint(Trace.CurTracePos + 1);
                any = true;
            }
            if (any)
                return 1;
        }
    } else if (c >= 0 && c < Trace.TraceLength) {
        Q = Trace.points[c].RPoint;
    }
    bool onGround = (Bot->flags & FL_ONGROUND) != 0, wet = Bot->waterlevel > 0;
    bool goRebuild = false;
    if (!onGround && !wet)
        goRebuild = true;
    if (!goRebuild && onGround && !(Bot->flags & FL_ONLADDER) && !wet && Q && cp) {
        float h = Q->origin[2] - P[2];
        if (h > 32 && NearH(Q->origin, P, h - 18) && c < Trace.TraceLength &&
            Trace.points[c].TypeOfChange == CHANGE_BY_ENVPOINT) {
            float at[3] = { cp->origin[0], cp->origin[1], cp->origin[2] - 30 };
            Trace.mfInsertPoint(c, cp, 0, at, 0, CHANGE_BY_POINT, 56);
            return 1;
        }
    }
    if (!goRebuild) {
        float speed = Len3(Bot->velocity);
        if (speed < 200 && Bot->origin[2] + 17 < P[2]) {
            float U[3] = { N[0] - P[0], N[1] - P[1], N[2] - P[2] };
            if (Unit3(U) && (VecDot(U, Bot->velocity) > 0.2f * speed || speed < NavVar("pl_maxairspeed"))) {
                float a[3] = { P[0], P[1], P[2] + 48 }, b[3] = { N[0], N[1], N[2] + 48 };
                if (NavClear(NavTrace(a, kNavNarrowMins, kNavNarrowMaxs, b, Bot)) &&
                    NavClear(NavTrace(b, kNavNarrowMins, kNavNarrowMaxs, N, Bot))) {
                    knock_info.Direct_latched_buttons |= 0x800;
                    return 1;
                }
            }
        }
        float dir[3] = { N[0] - P[0], N[1] - P[1], N[2] - P[2] };
        float R[3];
        RightOf(dir, R);
        bool rightFirst = (int)(NextRandomFraction() * 10) < 6;
        for (float off : { 32.0f, 48.0f }) {
            for (int side = 0; side < 2; side++) {
                float sgn = (side == 0) == rightFirst ? 1.0f : -1.0f;
                float a[3], b[3];
                for (int i = 0; i < 3; i++)
                    a[i] = P[i] + off * sgn * R[i], b[i] = N[i] + off * sgn * R[i];
                if (!NavClear(NavTrace(a, kNavNarrowMins, kNavNarrowMaxs, b, Bot)))
                    continue;
                float d[3] = { a[0], a[1], a[2] - 40 };
                if (NavTrace(a, kNavNarrowMins, kNavNarrowMaxs, d, Bot).fraction >= 1)
                    continue;   // no ground beside
                float v[3];
                for (int i = 0; i < 3; i++)
                    v[i] = -45 / (speed + 1) * Bot->velocity[i] + 320 * sgn * R[i];
                SetBodyVelocity(Bot, v);
                return 1;
            }
            if (G == world)
                break;
        }
    }
    if (mfAddAvoidPoint(cp) && mfAddAvoidPoint(Q)) {
        mfMarkAvoidPoints();
        if (mfBuildTrace(main_objective))
            return Trace.TraceLength;
    }
    Trace.is_valid = -1;
    return 0;
}

bool CIdeal_AI_World::mfBridgeToTracePoint(const float* S, int mode, bool addCurrent)
{
    if (!Bot || Trace.is_valid != 0 || Trace.bDirectPath)
        return false;
    CReferenceMapPoint* C = Bot->CurPoint;
    int c = Trace.CurTracePos;
    if (!C || c < 0 || c >= Trace.TraceLength)
        return false;
    SBotTracePoint& cur = Trace.points[c];
    CReferenceMapPoint* P = cur.RPoint;
    CReferenceMapPoint* prev = c > 0 ? Trace.points[c - 1].RPoint : nullptr;
    if (!P || P == C || P == prev)
        return false;
    if (cur.TypeOfChange == 1 || cur.TypeOfChange == 2 ||
        (c > 0 && (Trace.points[c - 1].TypeOfChange == 1 || Trace.points[c - 1].TypeOfChange == 2)))
        return false;
    bool ladder = IsLadderPoint(P) || IsLadderPoint(C);
    float R2 = Horiz2(P->origin, C->origin);
    if (R2 > 36864)
        R2 = 36864;
    float rr = (C->radius + 40) * (C->radius + 40);
    if (rr < R2)
        R2 = rr;
    int plainE = -1, plainF = -1, edgeE = -1, edgeF = -1;
    bool lastFree = true, done = false;
    for (int i = 0; i < P->nofenvpoi && i < RMP_MAX_ENV && !done; i++) {
        if (!(P->envpoiflags[i] & ENV_SHARED))
            break;
        bool eEdge = (P->envpoiflags[i] & 3) != 0;
        if (eEdge ? edgeE >= 0 : plainE >= 0)
            continue;
        float E[3];
        EnvPosition(P, i, E);
        if (Horiz2(E, C->origin) > R2)
            continue;
        for (int j = 0; j < C->nofenvpoi && j < RMP_MAX_ENV && !done; j++) {
            if (!(C->envpoiflags[j] & ENV_SHARED))
                break;
            bool fEdge = (C->envpoiflags[j] & 3) != 0;
            if (fEdge ? edgeF >= 0 : plainF >= 0)
                continue;
            float F[3];
            EnvPosition(C, j, F);
            if (!NearH(E, F, 35.2f))
                continue;
            float dz = E[2] - F[2];
            if (!ladder && !(dz > -32 && dz < 18))
                continue;
            if (ladder) {
                if (IsLadderPoint(P) && !IsLadderPoint(C) && dz > 0)
                    dz = dz - 32 > 0 ? dz - 32 : 0;
                float d3[3] = { E[0] - F[0], E[1] - F[1], dz };
                if (fabsf(d3[0]) > 35.2f || fabsf(d3[1]) > 35.2f || fabsf(d3[2]) > 35.2f || Len3(d3) > 35.2f)
                    continue;
            }
            float Fl[3] = { F[0], F[1], F[2] - 12 };
            STrace t = NavTrace(S, kNavNarrowMins, kNavNarrowMaxs, Fl, Bot);
            if (t.startsolid)
                t = NavTrace(Bot->origin, kNavNarrowMins, kNavNarrowMaxs, Fl, Bot);
            bool free = NavClear(t);
            float off[3] = { E[0] - F[0], E[1] - F[1], E[2] - F[2] };
            bool close = fabsf(off[0]) <= 24 && fabsf(off[1]) <= 24 && fabsf(off[2]) <= 24 && Len3(off) <= 24;
            (eEdge ? edgeE : plainE) = i;
            (fEdge ? edgeF : plainF) = j;
            lastFree = free;
            if (!eEdge && !fEdge && (free || close)) {
                bool ladderUp = IsLadderPoint(P) && !IsLadderPoint(C) &&
                                P->ladder_dir[0] * off[0] + P->ladder_dir[1] * off[1] <= 2;
                if (!ladderUp)
                    done = true;
            }
            break;
        }
    }
    int ei = plainE >= 0 ? plainE : edgeE, fi = plainF >= 0 ? plainF : edgeF;
    if (ei >= 0 && fi >= 0 && Trace.TraceLength < 60) {
        float pp[3] = { P->origin[0], P->origin[1], P->origin[2] - 30 };
        float cc[3] = { C->origin[0], C->origin[1], C->origin[2] - 30 };
        if (mode == 2 || addCurrent || !lastFree)
            Trace.mfInsertPoint(c, P, ei, pp, 0, CHANGE_BY_POINT, 56);
        Trace.mfInsertPoint(c, P, ei, nullptr, 0, CHANGE_BY_ENVPOINT, 24);
        Trace.mfInsertPoint(c, C, fi, nullptr, 0, CHANGE_BY_ENVPOINT, 24);
        if (addCurrent)
            Trace.mfInsertPoint(c, C, fi, cc, 0, CHANGE_BY_POINT, 56);
        mfRefreshDebugMarkers();
        return true;
    }
    if (c == 0)
        return false;
    SBotTracePoint& B = Trace.points[c - 1];
    if (!B.RPoint)
        return false;
    float bp[3] = {};
    GetTracePointPosition(bp, &B);
    if ((B.TypeOfChange == CHANGE_BY_POINT && Near3(bp, B.RPoint->origin, 16)) || B.TypeOfChange > 2)
        return false;
    if (B.RPoint->mfGround())
        return true;
    float at[3] = { B.RPoint->origin[0], B.RPoint->origin[1], B.RPoint->origin[2] - 30 };
    if (Trace.TraceLength < BOT_TRACE_MAX) {
        Trace.mfInsertPoint(c, B.RPoint, 0, at, 0, CHANGE_BY_POINT, 16);
        return true;
    }
    Trace.CurTracePos--;
    SBotTracePoint& back = Trace.points[Trace.CurTracePos];
    back.TypeOfChange = CHANGE_BY_RPOINT;
    back.Flags |= TRACE_USE_POI;
    memcpy(back.Poi, at, sizeof at);
    return true;
}

namespace {

// Where the ground probe looks for a movement key's direction D: the bot's
// velocity after a short press of the key, at full speed, a moment ahead,
// 18 above the feet. False when there is no direction to look along.
bool ProbeAhead(CSObject* bot, const float* D, float* V, float* Q)
{
    float fs = cl_forwardspeed.mValue * cl_movespeedkey.mValue;
    if (fs > 128)
        fs = 128;
    float a = fs * NavVar("pl_Accelerate") * 0.1f;
    float A[3] = { D[0], D[1], D[2] };
    if (!Unit3(A))
        return false;
    float speed = Len3(bot->velocity);
    float smax = NavVar("pl_maxspeed");
    if (speed > smax)
        smax = speed;
    float al = a < smax ? a : smax;
    for (int i = 0; i < 3; i++)
        A[i] *= al;
    for (int i = 0; i < 3; i++)
        V[i] = bot->velocity[i] + 9 * A[i];
    if (!Unit3(V))
        return false;
    for (int i = 0; i < 3; i++)
        V[i] *= smax;
    float k = (bot->flags & FL_PARTIALGROUND) ? 0.15f * 0.8f : 0.15f;
    const float* O = bot->origin;
    Q[0] = O[0] + V[0] * k, Q[1] = O[1] + V[1] * k, Q[2] = O[2] + 18 + V[2] * k;
    return true;
}

} // namespace

int CIdeal_AI_World::mfProbeGroundAhead(const float* D)
{
    if (!Bot)
        return 1;
    float V[3], Q[3];
    if (!ProbeAhead(Bot, D, V, Q))
        return 1;
    float g = NavVar("sv_gravity");
    const float* O = Bot->origin;
    float depth = 0.05f * g + 36;
    float down[3] = { Q[0], Q[1], Q[2] - depth };
    STrace t = NavTrace(Q, kNavProbeMins, kNavProbeMaxs, down, Bot);
    if (!t.startsolid) {
        if (t.fraction >= 1)
            return 0;
        return Q[2] - t.endpos[2] > 0.05f * g ? 2 : 1;
    }
    if ((Bot->flags & FL_PARTIALGROUND) && (Bot->flags & FL_ONGROUND)) {
        float from[3] = { O[0], O[1], O[2] + 18 };
        STrace s = NavTrace(from, kNavProbeMins, kNavProbeMaxs, Q, Bot);
        if (s.startsolid)
            return 1;
        float end[3] = { s.endpos[0], s.endpos[1], s.endpos[2] };
        if (s.fraction < 1) {
            float cv[3];
            gPlayerMove.mfClipVelocity(V, s.plane.normal, cv, 1.001f);
            for (int i = 0; i < 3; i++)
                end[i] += 0.1f * cv[i];
        }
        float d2[3] = { end[0], end[1], end[2] - depth };
        STrace u = NavTrace(end, kNavProbeMins, kNavProbeMaxs, d2, Bot);
        if (!u.startsolid && u.fraction >= 1)
            return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- walks past hurting areas

namespace {

// How far a walking body's centre keeps from a hurting trigger's box: its
// touching reach (the body's half width with the touch test's growth of
// both boxes, and a unit for the abs box's rounding), and room for the swing
// of a bot at full speed turning at a stop (the wide room where the level
// leaves it). A walk that starts within the swing's room only has to keep out
// of the touching reach.
const float kHurtTouch = 16 + 3 + 2;
const float kHurtSwing = 12, kHurtWideSwing = 24;
// A body's height above its feet.
const float kBodyHeight = 56;
// Environment positions stand this far above the floor.
const float kEnvHeight = 30;
const int   kMaxHurtBoxes = 16;

struct SHurtBox
{
    float mn[3], mx[3];
};

// The boxes found in the AI frame that runs, while it runs: nothing else in
// the server moves or switches a trigger in the meantime, and a frame asks
// for them on every pass.
bool     gbInAIFrame = false;
int      gnFrameHurtBoxes = -1;   // -1: not found yet in this frame
SHurtBox gaFrameHurtBoxes[kMaxHurtBoxes];

// The damaging trigger_hurt boxes of the level.
int HurtBoxes(SHurtBox* out)
{
    if (gbInAIFrame && gnFrameHurtBoxes >= 0) {
        memcpy(out, gaFrameHurtBoxes, gnFrameHurtBoxes * sizeof *out);
        return gnFrameHurtBoxes;
    }
    int n = 0;
    for (CSObject* t = G_Find(nullptr, FOFS(classname), "trigger_hurt"); t && n < kMaxHurtBoxes;
         t = G_Find(t, FOFS(classname), "trigger_hurt")) {
        if (t->dmg <= 0 || t->solid == 0)
            continue;
        memcpy(out[n].mn, t->absmin, sizeof out[n].mn);
        memcpy(out[n].mx, t->absmax, sizeof out[n].mx);
        n++;
    }
    if (gbInAIFrame) {
        memcpy(gaFrameHurtBoxes, out, n * sizeof *out);
        gnFrameHurtBoxes = n;
    }
    return n;
}

// Whether the feet's walk from a to b passes within reach of the box.
bool WalkMeetsBox(const float* a, const float* b, const SHurtBox& box, float reach)
{
    float mn[3] = { box.mn[0] - reach, box.mn[1] - reach, box.mn[2] - kBodyHeight };
    float mx[3] = { box.mx[0] + reach, box.mx[1] + reach, box.mx[2] };
    float t0 = 0, t1 = 1;
    for (int i = 0; i < 3; i++) {
        float d = b[i] - a[i];
        if (fabsf(d) < 1e-4f) {
            if (!(a[i] > mn[i] && a[i] < mx[i]))
                return false;
            continue;
        }
        float u = (mn[i] - a[i]) / d, v = (mx[i] - a[i]) / d;
        if (u > v)
            std::swap(u, v);
        t0 = u > t0 ? u : t0;
        t1 = v < t1 ? v : t1;
        if (!(t0 < t1))
            return false;
    }
    return true;
}

bool WalkMeets(const float* a, const float* b, const SHurtBox* box, int n, float swing = kHurtSwing)
{
    for (int k = 0; k < n; k++) {
        bool near = WalkMeetsBox(a, a, box[k], kHurtTouch + swing);
        if (WalkMeetsBox(a, b, box[k], near ? kHurtTouch : kHurtTouch + swing))
            return true;
    }
    return false;
}

float Dist3(const float* a, const float* b)
{
    float d[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    return Len3(d);
}

// Where the feet of a body standing at a point's environment position are.
void FeetAt(float* out, const CReferenceMapPoint* p, int e)
{
    EnvPosition(p, e, out);
    out[2] -= kEnvHeight;
}

bool Hurts(const CReferenceMapPoint* p) { return p && (p->cont_flags & RMP_HURT); }

} // namespace

void NavAIFrameScope(bool begin)
{
    gbInAIFrame = begin;
    gnFrameHurtBoxes = -1;
}

bool NavWalkMeetsHurting(const float* a, const float* b)
{
    SHurtBox box[kMaxHurtBoxes];
    int n = HurtBoxes(box);
    return n > 0 && WalkMeets(a, b, box, n);
}

namespace {

// How deep a body's feet at p stand inside a box's touching reach: the
// least distance to a side of the grown box, below 0 outside it.
float ReachDepth(const float* p, const SHurtBox& box, float reach)
{
    const float mn[3] = { box.mn[0] - reach, box.mn[1] - reach, box.mn[2] - kBodyHeight };
    const float mx[3] = { box.mx[0] + reach, box.mx[1] + reach, box.mx[2] };
    float d = 1e30f;
    for (int i = 0; i < 3; i++) {
        d = p[i] - mn[i] < d ? p[i] - mn[i] : d;
        d = mx[i] - p[i] < d ? mx[i] - p[i] : d;
    }
    return d;
}

} // namespace

// Whether the bot stands within a damaging trigger's touching reach grown by
// the margin.
bool CIdeal_AI_World::mfNearHurting(float margin)
{
    if (!Bot)
        return false;
    SHurtBox box[kMaxHurtBoxes];
    const int n = HurtBoxes(box);
    for (int k = 0; k < n; k++)
        if (ReachDepth(Bot->origin, box[k], kHurtTouch + margin) > 0)
            return true;
    return false;
}

// A movement key whose probe position (the ground probe's) lies within a
// damaging trigger's touching reach: out of the reach, a walk there that comes
// into it; at its edge, one that goes deeper into it than the bot stands.
bool CIdeal_AI_World::mfProbeHurtAhead(const float* D)
{
    if (!Bot)
        return false;
    float V[3], Q[3];
    if (!ProbeAhead(Bot, D, V, Q))
        return false;
    const float feet[3] = { Q[0], Q[1], Bot->origin[2] };
    return StepIntoHurting(Bot->origin, feet);
}

namespace {

bool StepIntoHurting(const float* a, const float* b)
{
    SHurtBox box[kMaxHurtBoxes];
    const int n = HurtBoxes(box);
    for (int k = 0; k < n; k++) {
        const float at = ReachDepth(a, box[k], kHurtTouch);
        if (at <= 0 ? WalkMeetsBox(a, b, box[k], kHurtTouch) : ReachDepth(b, box[k], kHurtTouch) > at)
            return true;
    }
    return false;
}

} // namespace

namespace {

// The points a stop may stand on: the bot's own, and the neighbours of it
// that are also neighbours of the given point (round a corner); then,
// from *firm on, the other neighbours of the bot's own point, which the map
// does not say the walk on from is open: a stop there needs a clear trace.
// Without a given point only the bot's own is firm. A slot that goes to a
// position of its own (its Poi) may have a stop at another position of its
// point first: that point is firm too.
int StopPoints(CSObject* bot, CReferenceMapPoint* p, bool poi, CReferenceMapPoint** out, int* firm)
{
    auto canStop = [&](CReferenceMapPoint* q) {
        return q && q != p && !IsLadderPoint(q) && !q->mfGround() && !Hurts(q) && q->nofenvpoi > 0;
    };
    CReferenceMapPoint* own = bot->CurPoint;
    int ns = 0;
    *firm = 0;
    if (!own || IsLadderPoint(own) || own->mfGround() || Hurts(own))
        return 0;
    if (canStop(own))
        out[ns++] = own;
    if (p && poi && !IsLadderPoint(p) && !p->mfGround() && !Hurts(p) && p->nofenvpoi > 0)
        out[ns++] = p;
    const int nn = own->nofneis < (int)RMP_MAX_NEIS ? own->nofneis : (int)RMP_MAX_NEIS;
    for (int k = 0; k < nn; k++)
        if (p && canStop(own->referenceneis[k]) && p->mfHasNeighbour(own->referenceneis[k]))
            out[ns++] = own->referenceneis[k];
    *firm = ns;
    for (int k = 0; k < nn; k++)
        if (canStop(own->referenceneis[k]) && !(p && p->mfHasNeighbour(own->referenceneis[k])))
            out[ns++] = own->referenceneis[k];
    return ns;
}

// Whether a body walks from a to b (feet) without meeting a wall.
bool WalkOpen(const float* a, const float* b, CSObject* bot)
{
    const float u[3] = { a[0], a[1], a[2] + 18 }, v[3] = { b[0], b[1], b[2] + 18 };
    return NavClear(NavTrace(u, kNavProbeMins, kNavProbeMaxs, v, bot));
}

// A stop on a walk from O to one of the targets X[0..nx): a position W of
// one of the stop points, reached and left clear of every box, with the
// shortest walk O -> W -> X plus that target's onward length. The firm stops
// come first; the others serve only when none of those does, and only with
// the walk from W to X open.
struct SStopChoice
{
    CReferenceMapPoint* q = nullptr;
    int                 w = -1;
    int                 x = -1;
    float               W[3] = { 0, 0, 0 };
};

bool BestStop(CSObject* bot, const float* O, CReferenceMapPoint* const* stopAt, int ns, int firm,
              const float (*X)[3], const float* onward, int nx, const SHurtBox* box, int nb, float swing,
              SStopChoice& out)
{
    out = SStopChoice();
    float bestLen = 0;
    for (int i = 0; i < ns && !(i == firm && out.q); i++) {
        CReferenceMapPoint* q = stopAt[i];
        const int nw = q->nofenvpoi < (int)RMP_MAX_ENV ? q->nofenvpoi : (int)RMP_MAX_ENV;
        for (int w = 0; w < nw; w++) {
            float W[3];
            FeetAt(W, q, w);
            if (WalkMeets(O, W, box, nb, swing))
                continue;
            for (int e = 0; e < nx; e++) {
                const float len = Dist3(O, W) + Dist3(W, X[e]) + onward[e];
                if ((!out.q || len < bestLen) && !WalkMeets(W, X[e], box, nb, swing) &&
                    (i < firm || WalkOpen(W, X[e], bot))) {
                    out.q = q;
                    out.w = w;
                    out.x = e;
                    memcpy(out.W, W, sizeof W);
                    bestLen = len;
                }
            }
        }
    }
    return out.q != nullptr;
}

// The walk on from the route's end to where the bot goes at last: when it
// comes within a hurting trigger's reach, a stop first at a position of the
// bot's own point or of a neighbour, from which that walk keeps clear.
bool KeepEndWalkOffHurting(CBot_Trace& tr, CSObject* bot, const float* end)
{
    const int c = tr.CurTracePos;
    if (!end || (!tr.bDirectPath && c < tr.TraceLength) || tr.TraceLength >= (int)BOT_TRACE_MAX - 1)
        return false;
    SHurtBox box[kMaxHurtBoxes];
    const int nb = HurtBoxes(box);
    if (!nb)
        return false;
    const float* O = bot->origin;
    // On foot: the walk keeps the bot's height.
    const float T[3] = { end[0], end[1], O[2] };
    CReferenceMapPoint* stopAt[2 + RMP_MAX_NEIS];
    int firm = 0;
    const int ns = StopPoints(bot, nullptr, false, stopAt, &firm);
    for (float swing : { kHurtWideSwing, kHurtSwing }) {
        if (!WalkMeets(O, T, box, nb, swing))
            return false;
        const float onward = 0;
        SStopChoice stop;
        if (BestStop(bot, O, stopAt, ns, firm, &T, &onward, 1, box, nb, swing, stop)) {
            // A stop the bot already stands at is no way round.
            const float dx = stop.W[0] - O[0], dy = stop.W[1] - O[1];
            if (dx * dx + dy * dy < 24 * 24)
                return false;
            const int at = c < tr.TraceLength ? c : tr.TraceLength;
            if (!tr.mfInsertPoint(at, stop.q, stop.w, stop.W, 0, CHANGE_BY_POINT, 0))
                return false;
            tr.CurTracePos = (short)at;
            tr.bDirectPath = false;
            return true;
        }
    }
    return false;
}

bool KeepWalkOffHurting(CBot_Trace& tr, CSObject* bot, int depth, const float* end)
{
    int c = tr.CurTracePos;
    if (!bot || !(bot->flags & FL_ONGROUND) || bot->waterlevel > 0 || Hurts(bot->CurPoint) || tr.is_valid != 0 ||
        c < 0 || c >= (int)BOT_TRACE_MAX)
        return false;
    if (tr.bDirectPath || c >= tr.TraceLength)
        return depth == 0 && KeepEndWalkOffHurting(tr, bot, end);
    SBotTracePoint& s = tr.points[c];
    CReferenceMapPoint* p = s.RPoint;
    if ((s.TypeOfChange != CHANGE_BY_RPOINT && s.TypeOfChange != CHANGE_BY_ENVPOINT) || (s.Flags & 0x08) || !p ||
        IsLadderPoint(p) || p->mfGround() || p->nofenvpoi == 0 || s.EnvPoi >= p->nofenvpoi)
        return false;
    if (Hurts(p)) {
        // A hurting point on the way is left out when the walk on to the
        // next slot then keeps clear.
        if (depth >= 4 || c + 1 >= tr.TraceLength)
            return false;
        CBot_Trace t = tr;
        t.mfRemovePoint(c);
        float X[3];
        GetTracePointPosition(X, &t.points[c]);
        if (t.points[c].TypeOfChange != CHANGE_BY_POINT)
            X[2] -= kEnvHeight;
        if (!NavWalkMeetsHurting(bot->origin, X) || KeepWalkOffHurting(t, bot, depth + 1, nullptr)) {
            tr = t;
            return true;
        }
        return false;
    }
    // A slot that goes to its Poi keeps it; others may take any position of their point.
    const bool poi = (s.Flags & TRACE_USE_POI) != 0;
    auto slotFeet = [&](int e, float* X) {
        if (!poi)
            return FeetAt(X, p, e);
        X[0] = s.Poi[0], X[1] = s.Poi[1], X[2] = p->origin[2] - kEnvHeight;
    };
    SHurtBox box[kMaxHurtBoxes];
    int nb = HurtBoxes(box);
    if (!nb)
        return false;
    const float* O = bot->origin;
    // Where the route goes on from the slot, for the length of a choice.
    float N[3];
    bool haveN = c + 1 < tr.TraceLength;
    if (haveN) {
        GetTracePointPosition(N, &tr.points[c + 1]);
        if (tr.points[c + 1].TypeOfChange == CHANGE_BY_RPOINT || tr.points[c + 1].TypeOfChange == CHANGE_BY_ENVPOINT)
            N[2] -= kEnvHeight;
    }
    auto onward = [&](const float* X) { return haveN ? Dist3(X, N) : 0.0f; };
    const int n = poi ? 1 : p->nofenvpoi < (int)RMP_MAX_ENV ? p->nofenvpoi : (int)RMP_MAX_ENV;
    CReferenceMapPoint* stopAt[2 + RMP_MAX_NEIS];
    int firm = 0;
    const int ns = tr.TraceLength < (int)BOT_TRACE_MAX - 1 ? StopPoints(bot, p, poi, stopAt, &firm) : 0;
    // The slot's positions a stop may lead to, with the route's length on
    // from each; filled when a stop is first sought.
    float X[RMP_MAX_ENV][3], on[RMP_MAX_ENV];
    bool haveX = false;
    // The wide room first; the narrow one where the level leaves no more.
    for (float swing : { kHurtWideSwing, kHurtSwing }) {
        float B[3];
        slotFeet(s.EnvPoi, B);
        if (!WalkMeets(O, B, box, nb, swing))
            return false;
        // Another position of the slot's point, reached clear.
        int best = -1;
        float bestLen = 0;
        for (int e = 0; e < n && !poi; e++) {
            float P[3];
            FeetAt(P, p, e);
            float len = Dist3(O, P) + onward(P);
            if ((best < 0 || len < bestLen) && !WalkMeets(O, P, box, nb, swing)) {
                best = e;
                bestLen = len;
            }
        }
        if (best >= 0) {
            s.EnvPoi = (unsigned char)best;
            return true;
        }
        // A stop first.
        for (int e = 0; e < n && !haveX; e++) {
            slotFeet(e, X[e]);
            on[e] = onward(X[e]);
        }
        haveX = true;
        SStopChoice stop;
        if (BestStop(bot, O, stopAt, ns, firm, X, on, n, box, nb, swing, stop)) {
            if (!poi)
                s.EnvPoi = (unsigned char)stop.x;
            return tr.mfInsertPoint(c, stop.q, stop.w, stop.W, 0, CHANGE_BY_POINT, 0);
        }
    }
    return false;
}

} // namespace

bool NavKeepWalkOffHurting(CBot_Trace& tr, CSObject* bot, const float* end)
{
    return KeepWalkOffHurting(tr, bot, 0, end);
}

bool NavDirectTarget(CIdeal_Objective_Object* o, float* out)
{
    if (!o)
        return false;
    STargetsFild& tf = o->TargetsFild;
    const float* at = nullptr;
    switch (tf.move_to) {
    case 1: at = tf.targ_poi; break;
    case 2: at = tf.RPoint ? tf.RPoint->origin : nullptr; break;
    case 3: if (CSObject* x = tf.CarryingRef.mfCheck(tf.Carrying)) at = x->origin; break;
    case 4: if (CSObject* x = o->mfGetEnemy()) at = x->origin; break;
    case 5: if (CSObject* x = tf.DefendedRef.mfCheck(tf.Defended)) at = x->origin; break;
    case 6: if (CSObject* x = o->mfGetTargItem()) at = x->origin; break;
    default: break;
    }
    if (at)
        memcpy(out, at, 3 * sizeof(float));
    return at != nullptr;
}
