// Where the bot is on its route: its reference point, the current route
// point on the ground and in the air, the landing ballistics, and the
// arrival test of one route point.
#include <cstring>
#include "Engine/App/RealNorvaApp.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealNav.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Triggers.h"

// ---------------------------------------------------------------- current point

bool CIdeal_AI_World::mfIsInCurPoint()
{
    // The result is remembered per point for the current time value, because mfIsPointReached
    // calls this with CurPoint swapped to other points and several of them may be asked about in
    // one frame. A missing bot or a null point counts as outside, and that answer is stored as
    // well.
    CReferenceMapPoint* cp = Bot ? Bot->CurPoint : nullptr;
    float now = gHostState.mflCurTime;
    if (CurPointCheckTime == now) {
        for (int i = 0; i < NOfCurPointChecks && i < 4; i++)
            if (CurPointChecked[i] == cp)
                return CurPointResults[i] != 0;
    } else {
        NOfCurPointChecks = 0;
    }
    CurPointCheckTime = now;
    // Four slots exist. From the fifth different point on, slot 3 is overwritten, so the index
    // stays inside the arrays while the first three answers remain.
    if (NOfCurPointChecks > 3)
        NOfCurPointChecks = 3;
    int slot = NOfCurPointChecks;
    CurPointChecked[slot] = cp;
    bool in = false;
    if (cp) {
        float T[3] = { Bot->origin[0], Bot->origin[1], Bot->origin[2] + 30 };
        // Over water the height is folded onto the point. With the surface at 100 and the point at
        // 40, a test height of 110 becomes 50, and a height of 70 becomes 40. A body at or below
        // the point's own height is left alone.
        if (cp->hasawater) {
            if (T[2] >= cp->waterlevel)
                T[2] -= cp->waterlevel - cp->origin[2];
            else if (T[2] > cp->origin[2])
                T[2] = cp->origin[2];
        }
        // In flight as on the ground: the area test of the point.
        in = cp->mfContainsPosition(T, nullptr);
    }
    CurPointResults[slot] = in ? 1 : 0;
    NOfCurPointChecks++;
    return in;
}

// Matches the bot's position with its route on foot. It refreshes CurPoint and then tries, in
// order: still at the current or previous entry, an entry already reached, and a side step that
// links back to the route. If none fits, is_valid becomes -1 and the route has to be built again.
bool CIdeal_AI_World::mfLocateOnTrace()
{
    if (!Bot)
        return false;
    const float* O = Bot->origin;
    float probe[3] = { O[0], O[1], O[2] + 30 };
    CSObject* ground = Bot->groundobject;
    // Walls and the world count as no ground object, so the lookup gets a ground only when the bot
    // stands on something else.
    if (ground && (ground->ObjectType == OT_FUNC_WALL || ground->ObjectType == OT_WORLDSPAWN))
        ground = nullptr;
    int n = Trace.TraceLength > (int)BOT_TRACE_MAX ? (int)BOT_TRACE_MAX : (int)Trace.TraceLength;
    // Level receives the index of the entry. A point listed twice keeps its later index, because
    // the loop runs upward.
    auto stampRoute = [&]() {
        unsigned s = NextMapOperation();
        for (int i = 0; i < n; i++)
            if (CReferenceMapPoint* r = Trace.points[i].RPoint) {
                r->MapOperationCounter = s;
                r->Level = (unsigned char)i;
            }
        return s;
    };
    stampRoute();
    int env = Bot->CurPointEnv;
    CReferenceMapPoint* cp = gReferenceMap.mfGetPointForPosition(probe, Bot->CurPoint, ground, &env,
                                                                 (Bot->flags & FL_ONLADDER) ? 1 : 0);
    Bot->CurPoint = cp;
    Bot->CurPointEnv = (unsigned char)env;
    if (!cp || n <= 0) {
        Trace.is_valid = -1;
        return false;
    }
    int c = Trace.CurTracePos < n ? Trace.CurTracePos : n - 1;
    CReferenceMapPoint* L = Trace.points[c].RPoint;
    int m = c > 0 ? c - 1 : c;
    CReferenceMapPoint* M = Trace.points[m].RPoint;
    // Consecutive entries may name the same point, so M steps back to an earlier, different one.
    // It goes at most three entries back: from position 5 it may look as far as entry 2.
    while (M == L && m > 0 && m > Trace.CurTracePos - 3)
        M = Trace.points[--m].RPoint;
    if (cp == L || cp == M)
        return true;
    // The scan runs from the end, so the furthest reached entry wins and a bot that cut a corner
    // skips the entries between. The next entry becomes the goal, except at the last one, which
    // stays current.
    for (int i = n - 1; i >= 0; i--)
        if (Trace.points[i].RPoint == cp && mfIsPointReached(&Trace.points[i], O, Bot->velocity)) {
            Trace.CurTracePos = (short)(i == n - 1 ? i : i + 1);
            return true;
        }
    // The neighbour loop below reads Level as a route index, so the route is stamped again after
    // the lookup and the arrival tests.
    unsigned s2 = stampRoute();
    bool listed = false;
    for (int i = 0; i < n && !listed; i++)
        if (Trace.points[i].RPoint && Trace.points[i].RPoint->mfHasNeighbour(cp))
            listed = true;
    if (listed) {
        // The bot stands beside the route. The furthest route entry that its point links to
        // becomes current, and cp takes the place of the entry before it. With links to entries 3
        // and 6, entry 6 is current and entry 5 now holds cp.
        int w = -1;
        for (int k = 0; k < cp->nofneis && k < RMP_MAX_NEIS; k++) {
            CReferenceMapPoint* nb = cp->referenceneis[k];
            if (nb && nb->MapOperationCounter == s2 && (w < 0 || nb->Level > w))
                w = nb->Level;
        }
        // Links can be one-way: the route may lead to cp while cp leads to no route entry, and
        // then w stays -1. Entry 0 has no predecessor to overwrite, and kinds above
        // CHANGE_BY_POINT cannot be joined from the side.
        if (w <= 0 || w >= n || Trace.points[w].TypeOfChange > CHANGE_BY_POINT) {
            Trace.is_valid = -1;
            return false;
        }
        Trace.CurTracePos = (short)w;
        Trace.points[w - 1].RPoint = cp;
        Trace.points[w - 1].TypeOfChange = CHANGE_BY_RPOINT;
        return true;
    }
    Trace.is_valid = -1;
    return false;
}

CReferenceMapPoint* CIdeal_AI_World::mfUpdateFlyPoint()
{
    if (!Bot)
        return FlyPoint = nullptr;
    float g = NavVar("sv_gravity");
    // The lookup uses a position about 0.1 seconds ahead, raised by 30 to the height of the map's
    // points, so FlyPoint tends toward where the body is going. CurPoint stays as it is.
    float p[3] = { Bot->origin[0] + 0.1f * Bot->velocity[0], Bot->origin[1] + 0.1f * Bot->velocity[1],
                   Bot->origin[2] + 0.1f * (Bot->velocity[2] + 0.05f * g) + 30 };
    int env = Bot->CurPointEnv;
    FlyPoint = gReferenceMap.mfGetPointForPosition(p, Bot->CurPoint, nullptr, &env, 0);
    Bot->CurPointEnv = (unsigned char)env;
    return FlyPoint;
}

// The velocity toward a fall point: slowed or sped up by at most 80 toward
// the speed that lands on it.
static void AdjustTowardFall(CSObject* bot, const float* D)
{
    float g = NavVar("sv_gravity"), maxs = NavVar("pl_maxspeed");
    float h = sqrtf(Horiz2(bot->origin, D)), dz = bot->origin[2] - D[2];
    float v = Len3(bot->velocity);
    float f;
    if (dz > 0 && g > 0) {
        // The speed needed is the horizontal distance less 32, but at least 32, divided by the
        // fall time. With gravity 800 and a drop of 100 the fall takes 0.5 seconds, so a distance
        // of 232 asks for 200 / 0.5 = 400, then capped at pl_maxspeed.
        float s = (h - 32 > 32 ? h - 32 : 32) / sqrtf(2 * dz / g);
        if (s > maxs)
            s = maxs;
        f = v <= s ? (v + 80 < s ? v + 80 : s) : (v - 80 > s ? v - 80 : s);
    } else {
        f = v - 80;
    }
    float u[3] = { bot->velocity[0], bot->velocity[1], bot->velocity[2] };
    if (!Unit3(u))
        return;
    float nv[3];
    // The old and the wanted speed are averaged along the present direction, so this changes the
    // length of the velocity and does not steer. At speed 200 with s = 320, f is 280 and the
    // result is 240.
    for (int i = 0; i < 3; i++)
        nv[i] = (bot->velocity[i] + f * u[i]) * 0.5f;
    SetBodyVelocity(bot, nv);
}

// The airborne counterpart of mfLocateOnTrace. While FlyPoint is null it works out how the flight
// began and which entry it leads to; with FlyPoint set it checks that the bot can still land on
// the current entry or one close to it. A false return leaves is_valid at -1.
bool CIdeal_AI_World::mfLocateOnTraceInFlight()
{
    if (!Bot)
        return false;
    int n = Trace.TraceLength > (int)BOT_TRACE_MAX ? (int)BOT_TRACE_MAX : (int)Trace.TraceLength;
    if (n <= 0) {
        Trace.is_valid = -1;
        return false;
    }
    // This is a reference into the route, so each change of c moves the bot's route position at
    // once.
    short& c = Trace.CurTracePos;
    if (c >= n)
        c = (short)(n - 1);
    auto advance = [&]() {
        if (c < n - 1)
            c++;
    };
    CReferenceMapPoint* P = Trace.points[c].RPoint;
    const float* O = Bot->origin;
    if (!FlyPoint) {
        mfUpdateFlyPoint();
        if (!P)
            return true;
        // Thrown by a jump pad: the route moves past the pad entry, and past a second one when the
        // pad's point is listed twice in a row.
        if (TriggerType(P) == OT_JUMPPAD) {
            FlyPoint = P;
            advance();
            if (Trace.points[c].RPoint == P)
                advance();
            return true;
        }
        if (P->cont_flags & RMP_TELEPORT) {
            // After a teleport the exit may be one or two entries ahead. It is accepted only
            // within 128 of the bot, which shows that the body has really arrived there.
            for (int ahead = 1; ahead <= 2; ahead++) {
                if (c + ahead >= n)
                    break;
                CReferenceMapPoint* X = Trace.points[c + ahead].RPoint;
                if (X && X->poitype == RMP_TELEPORT_EXIT && Near3(X->origin, O, 128)) {
                    FlyPoint = ahead == 1 ? X : P;
                    c = (short)(c + ahead);
                    return true;
                }
            }
        }
        for (int i = n - 1; i >= 0; i--) {
            SBotTracePoint& e = Trace.points[i];
            bool taken;
            // Entries passed in the air cannot use the ground arrival test, so the point under the
            // flight, or one linked from it, decides. The scan starts at the end and the furthest
            // match wins.
            if (e.TypeOfChange == CHANGE_BY_POINT_AND_FLY || e.TypeOfChange == CHANGE_BY_GETTING_UP) {
                taken = FlyPoint && (e.RPoint == FlyPoint || (e.RPoint && FlyPoint->mfHasNeighbour(e.RPoint)));
                // Locating also changes the motion here: when the bot is over the point of the
                // fall entry itself, its velocity is corrected toward the landing position.
                if (taken && e.TypeOfChange == CHANGE_BY_POINT_AND_FLY && e.RPoint == FlyPoint) {
                    float D[3] = {};
                    GetTracePointPosition(D, &e);
                    AdjustTowardFall(Bot, D);
                }
            } else {
                taken = mfIsPointReached(&e, O, Bot->velocity);
            }
            if (taken) {
                c = (short)(i == n - 1 ? i : i + 1);
                return true;
            }
        }
        // Re-joining the route from the motion needs the map's motion search.
        Trace.is_valid = -1;
        return false;
    }
    if (!P)
        return true;
    float g = NavVar("sv_gravity");
    if (Bot->velocity[2] > 0 && (P->cont_flags & RMP_JUMPPAD)) {
        for (int t = 0; t < P->ntriggers && t < RMP_MAX_TRIGGERS; t++) {
            CSObject* J = P->mfTrigger(t);
            if (!J || J->ObjectType != OT_JUMPPAD)
                continue;
            // The reach around the pad's centre grows with the pad's speed, since a faster body is
            // further away by the next check. A speed of 1000 gives 150 + 96 = 246.
            float r = J->speed * 0.15f + 96;
            float cc[3];
            for (int i = 0; i < 3; i++)
                cc[i] = (J->mins[i] + J->maxs[i]) * 0.5f + J->origin[i];
            float ahead[3] = { O[0] + 0.1f * Bot->velocity[0], O[1] + 0.1f * Bot->velocity[1],
                               O[2] + 0.1f * (Bot->velocity[2] + 0.05f * g) + 30 };
            if (Near3(O, cc, r) && O[2] > cc[2] && P->mfContainsPosition(ahead, nullptr)) {
                FlyPoint = P;
                advance();
                for (int k = 0; k < 2 && Trace.points[c].RPoint == P && c < n - 1; k++)
                    advance();
            }
            // The first jump pad among the triggers settles the matter, whether or not it matched.
            break;
        }
    }
    // When the next entry can be reached by landing too, the route moves on by one and the bot
    // aims further ahead.
    if (mfCanLandOnPoint(Trace.points[c].RPoint)) {
        if (c < n - 1 && mfCanLandOnPoint(Trace.points[c + 1].RPoint))
            c++;
        return true;
    }
    if ((c > 0 && Trace.points[c - 1].TypeOfChange == CHANGE_BY_GETTING_UP) ||
        Trace.points[c].TypeOfChange == CHANGE_BY_GETTING_UP)
        return true;
    // The previous entry is tried first, then the next two. The list is filled before c changes,
    // so the three indices refer to the same starting position.
    const int tries[3] = { c - 1, c + 1, c + 2 };
    for (int k : tries)
        if (k >= 0 && k < n && mfCanLandOnPoint(Trace.points[k].RPoint)) {
            c = (short)k;
            return true;
        }
    Trace.is_valid = -1;
    return false;
}

// ---------------------------------------------------------------- ballistics

bool CIdeal_AI_World::mfGetLandingPosition(float* out, float h, float* time)
{
    // Gives the time and place at which the present motion comes down to height h. Rising at 200
    // under gravity 800 takes 0.25 seconds and gains 25; with h 75 below the start the drop is
    // 100, which adds 0.5 seconds, so t is 0.75. Both outputs are optional and are written only on
    // success.
    if (!Bot)
        return false;
    const float *o = Bot->origin, *v = Bot->velocity;
    float g = NavVar("sv_gravity");
    if (!(g > 0))
        return false;
    // A body that falls and is already below h will not meet that height again.
    if (v[2] < 0 && o[2] < h)
        return false;
    float t1 = v[2] > 0 ? v[2] / g : 0;
    float rise = t1 > 0 ? t1 * (v[2] - g * t1 / 2) : 0;
    float drop = o[2] + rise - h;
    // A negative drop means that even the top of the flight stays below h.
    if (drop < 0)
        return false;
    float t = t1 + sqrtf(2 * drop / g);
    if (!std::isfinite(t))
        return false;
    if (out)
        out[0] = o[0] + v[0] * t, out[1] = o[1] + v[1] * t, out[2] = h;
    if (time)
        *time = t;
    return true;
}

bool CIdeal_AI_World::mfCanLandOnPoint(CReferenceMapPoint* q)
{
    if (!q || !Bot)
        return false;
    float u = HLen(Bot->velocity);
    float L[3], t = 0;
    if (!mfGetLandingPosition(L, q->origin[2] - 48, &t))
        return false;
    // Two reaches are used: a is how far the body can travel in the time t, and w is how far
    // steering in the air can shift the predicted landing spot.
    float air = 0.9f * NavVar("pl_maxairspeed");
    float a = air > u ? air * t : u * t;
    float w = t * ((t - 0.1f) * NavVar("pl_AirAccelerate") * 120) * 0.5f;
    if (w < 0)
        w = 0;
    // Short flights get extra tolerance, as steering has little time to act: at t = 0.5 this adds
    // 75.
    if (t < 2)
        w += (2 - t) * 50;
    // For a point on a moving ground the origin is taken, the value from which CarriedOffset
    // derives the displacement of the carrier.
    const float* C = q->mfGround() ? q->origin : q->centr;
    float low[3] = { C[0], C[1], C[2] - 30 };
    return Near3(L, low, w + q->radius + 32) && NearH(Bot->origin, C, a + q->radius + 32);
}

// ---------------------------------------------------------------- arrival

bool CIdeal_AI_World::mfIsPointReached(const SBotTracePoint* e, const float* X, const float* V)
{
    if (!e || !Bot)
        return false;
    CReferenceMapPoint* r = e->RPoint;
    const float* O = Bot->origin;
    bool onGround = (Bot->flags & FL_ONGROUND) != 0;
    // The point may lie up to t above the feet. On the ground it may lie equally far below them,
    // while in the air 64 below is allowed, so that a body passing overhead still counts.
    float t = r && r->maxz_off - r->minz_off > 1 ? 20.0f : 18.0f;
    float u = onGround ? -t : -64.0f;
    float X1[3], X2[3];
    // The two earlier positions catch a fast bot that crossed the point between checks. At speed
    // 320 they lie about 21 and 11 units behind.
    for (int i = 0; i < 3; i++)
        X1[i] = X[i] - V[i] * 0.067f, X2[i] = X[i] - V[i] * 0.033f;
    int kind = e->TypeOfChange;
    // A bot leaving a ladder for a higher point off the ladder has not arrived until its origin is
    // level with that point. Without this it would let go below the ledge.
    if ((kind == CHANGE_BY_RPOINT || kind == CHANGE_BY_ENVPOINT) && !onGround && (Bot->flags & FL_ONLADDER) && r &&
        !IsLadderPoint(r) && IsLadderPoint(Bot->CurPoint) && r->origin[2] > Bot->CurPoint->origin[2] &&
        r->origin[2] > O[2])
        return false;
    switch (kind) {
    case CHANGE_BY_ENVPOINT: {
        if (!r)
            return false;
        if (IsLadderPoint(r))
            return true;
        float Q[3];
        EnvPosition(r, e->EnvPoi, Q);
        float I = Q[2] - 30 - O[2];
        // In water the height is measured to the surface when the feet are at or above it. A
        // swimmer above the sample gets 0, so being too high in the water does not count against
        // arrival.
        if (r->hasawater) {
            if (O[2] >= r->waterlevel)
                I = r->waterlevel - O[2];
            else if (I < 0)
                I = 0;
        }
        if (!(u < I && I < t))
            return false;
        float L = (Bot->flags & FL_PARTIALGROUND) ? 20.0f : 32.0f;
        if (NearH(O, Q, L) || NearH(X1, Q, 0.99f * L) || NearH(X2, Q, 0.99f * L))
            return true;
        int k = e->EnvPoi;
        // Samples at an edge or a drop also accept the position 0.09 seconds ahead, so the bot is
        // taken as arrived before it runs over the rim.
        if (k < r->nofenvpoi && (r->envpoiflags[k] & (ENV_EDGE | ENV_DROP))) {
            float F[3] = { X[0] + V[0] * 0.09f, X[1] + V[1] * 0.09f, X[2] + V[2] * 0.09f };
            return NearH(F, Q, 32);
        }
        return false;
    }
    case CHANGE_BY_POINT: {
        float dz = e->Poi[2] - O[2];
        if (!(u < dz && dz < t))
            return false;
        return NearH(O, e->Poi, 32) || NearH(X1, e->Poi, 32) || NearH(X2, e->Poi, 32);
    }
    case CHANGE_BY_POINT_AND_FLY:
        // A fall entry is passed only once the body has left the ground; standing at the rim is
        // not enough.
        return NearH(O, e->Poi, 40) && !onGround;
    default: {
        if (!r)
            return false;
        CReferenceMapPoint* keep = Bot->CurPoint;
        unsigned char keepEnv = Bot->CurPointEnv;
        // CurPoint is lent to mfIsInCurPoint for the test. The destructor puts both fields back
        // after the result is computed, and also if the test throws.
        struct SRestore
        {
            CSObject* b;
            CReferenceMapPoint* p;
            unsigned char env;
            ~SRestore() { b->CurPoint = p, b->CurPointEnv = env; }
        } restore{ Bot, keep, keepEnv };
        Bot->CurPoint = r;
        return mfIsInCurPoint();
    }
    }
}
