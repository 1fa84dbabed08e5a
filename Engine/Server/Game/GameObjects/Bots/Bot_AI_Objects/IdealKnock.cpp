// The bot controls: what the AI frame decided becomes the buttons, the turn
// amounts and the user command of the bot, as a player's keys would.
#include <cstring>
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/BotInput.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealNav.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Shared/Basic/MathLib.h"
#include "System/Win32/SystemDriver.h"

namespace {

// Brings an angle in degrees into -180..180, so that a difference of two yaws becomes the short
// way round: fmodf leaves a value between -360 and 360, and one step of 360 is then enough, so 270
// gives -90 and -190 gives 170. Both ends stay as they are. NaN and infinity become 0, which keeps
// a bad angle out of the turn amounts.
float Wrap180(float a)
{
    if (!std::isfinite(a))
        return 0;
    a = fmodf(a, 360.0f);
    if (a > 180)
        a -= 360;
    if (a < -180)
        a += 360;
    return a;
}

// Moves v toward 0 by d, not past it.
float Toward0(float v, float d) { return v > d ? v - d : v < -d ? v + d : 0; }

// How far beyond a damaging trigger's touching reach a bot on its way walks.
const float kHurtCarefulMargin = 48;

// The keys of each axis direction: positive, negative.
const uint32_t kAxisKeys[4][2] = {
    { (1u << BOT_FORWARD) | (1u << BOT_MOVE_LEFT), (1u << BOT_BACK) | (1u << BOT_MOVE_RIGHT) },
    { 1u << BOT_FORWARD, 1u << BOT_BACK },
    { (1u << BOT_FORWARD) | (1u << BOT_MOVE_RIGHT), (1u << BOT_BACK) | (1u << BOT_MOVE_LEFT) },
    { 1u << BOT_MOVE_RIGHT, 1u << BOT_MOVE_LEFT },
};

} // namespace

// Runs one frame of control in a fixed order. It works out a move vector M, corrects it in flight,
// then either sets up a rocket jump or chooses a view, and last picks the keys that push along M.
// The view comes before the keys because forward and side are measured against the view as it will
// be after this frame's turn. The flags in KnockFlags say which goals apply; the results go to
// mpBotInput and, for a rocket jump or a flight correction, straight into the bot's velocity.
void CIdeal_AI_World::mfKnockOnKeys()
{
    if (!Bot)
        return;
    // Number of the stage being run. The catch block reports it, so a new stage needs its own
    // value to be told apart in the history.
    int step = 0;
    try {
        PlayerState* ps = Bot->ps;
        uint32_t& kf = knock_info.KnockFlags;
        const float now = gServer.mTime;
        const float* O = Bot->origin;
        if (ps)
            ps->delta_angles[0] = ps->delta_angles[1] = ps->delta_angles[2] = 0;
        bool onGround = (Bot->flags & FL_ONGROUND) != 0;
        bool wet = Bot->waterlevel > 0;
        bool onLadder = (Bot->flags & FL_ONLADDER) != 0;
        bool inFlight = (WorldFlags & WF_IN_FLIGHT) != 0;
        // Zero in is_valid is what counts as a usable route throughout this method.
        bool valid = Trace.is_valid == 0;
        bool careful = false, ladderApproach = false;
        CIdeal_Objective_Object* mo = main_objective;
        // The route is read through n, which never exceeds the size of the point array, and ci,
        // which is pulled back to the last usable point. An empty route gives n = 0 and ci = -1,
        // so code that indexes points with ci has to check for that first.
        int n = Trace.TraceLength > (int)BOT_TRACE_MAX ? (int)BOT_TRACE_MAX : (int)Trace.TraceLength;
        int ci = Trace.CurTracePos < n ? Trace.CurTracePos : n - 1;
        auto routePoint = [&](int i, float* out) { GetTracePointPosition(out, &Trace.points[i]); };
        // A point in water: the target goes up toward the point's surface,
        // all the way and beyond when the air runs out.
        auto waterRaise = [&](CReferenceMapPoint* r, float* p) {
            if (!r || !r->hasawater)
                return;
            // With the surface 40 above the point's average height, the target rises by 20. With
            // less than 2 left until airOutTime it rises by 2 * 40 + 40 = 120, well above the
            // surface, so the bot heads up for air. Without a player state the small raise is
            // used.
            float d = r->waterlevel - r->averagepoi[2];
            if (ps && ps->airOutTime - now < 2)
                p[2] += 2 * d + 40;
            else
                p[2] += 0.5f * d;
        };

        // Where to go.
        step = 1;
        // Starting from the bot's own origin makes M zero when no goal supplies a target, and a
        // zero M presses no movement key.
        float target[3] = { O[0], O[1], O[2] };
        float M[3] = { 0, 0, 0 };
        // The goals are tried in order: route, enemy, direction. A set route flag ends the search
        // even when the route is not usable; M is then zero and the bot stays put instead of
        // falling back to the enemy.
        if (kf & KF_MOVE_TO_TRACE) {
            if (valid) {
                // A route whose points are used up turns into a direct walk to the objective. The
                // change is stored in Trace, so it holds for later frames, and the rest of this
                // method already takes the direct branches.
                if (!Trace.bDirectPath && Trace.TraceLength > 0 && Trace.CurTracePos >= Trace.TraceLength)
                    Trace.bDirectPath = true;
                if (!Trace.bDirectPath && n >= 1 && ci >= 0) {
                    SBotTracePoint& e = Trace.points[ci];
                    CReferenceMapPoint* r = e.RPoint;
                    int k = e.TypeOfChange;
                    if ((k == 2 || k == 5 || k == 6) && (Bot->flags & FL_PARTIALGROUND))
                        careful = true;
                    // These two kinds of change carry their own position in the trace point. The
                    // others take it from an environment point of the reference map point, which
                    // may be missing, hence the test of r in the next branch.
                    if (k == CHANGE_BY_POINT || k == CHANGE_BY_POINT_AND_FLY) {
                        memcpy(target, e.Poi, sizeof target);
                    } else if (r) {
                        EnvPosition(r, e.EnvPoi, target);
                        // An environment index outside the point's own count reads as no flags,
                        // which keeps the access inside envpoiflags.
                        unsigned char ef = e.EnvPoi < r->nofenvpoi ? r->envpoiflags[e.EnvPoi] : 0;
                        if (k <= CHANGE_BY_ENVPOINT) {
                            // In flight the environment point is kept as target if Near3 accepts
                            // it at 192 from the point's own position, the bot rises slower than
                            // pl_jump_speed and the two low flag bits are clear. Otherwise the bot
                            // aims at the point itself, taken as its origin plus the carried
                            // offset.
                            if (inFlight) {
                                float org[3];
                                CarriedOffset(r, org);
                                for (int i = 0; i < 3; i++)
                                    org[i] += r->origin[i];
                                if (!Near3(target, org, 192) || Bot->velocity[2] >= NavVar("pl_jump_speed") ||
                                    (ef & 3))
                                    memcpy(target, org, sizeof target);
                            }
                            if ((!inFlight && (ef & 3)) || (Bot->flags & FL_PARTIALGROUND))
                                careful = true;
                            // Past the first point, a bot off the ground or in water drops the
                            // walk asked for above, including the one set from the kind of change.
                            // The ladder test has to come after this, since it may ask for the
                            // walk again.
                            if (ci > 0 && (!onGround || wet))
                                careful = false;
                            // The step from an ordinary point onto a ladder point is walked.
                            // ladderApproach records the reason, because the walk key is otherwise
                            // held back in ladder mode at the end of the movement stage.
                            if ((onGround || wet) && !onLadder && ci > 0 && IsLadderPoint(r) &&
                                !IsLadderPoint(Trace.points[ci - 1].RPoint))
                                careful = ladderApproach = true;
                        }
                        target[2] -= 30;
                    }
                    waterRaise(r, target);
                    // While the route waits, the target is the bot's own place, so M becomes zero
                    // and no movement key is pressed.
                    if (Trace.wait)
                        memcpy(target, O, sizeof target);
                }
                if (Trace.bDirectPath)
                    NavDirectTarget(mo, target);
                // On foot near a damaging trigger the bot walks: at full
                // speed a turn of its route swings it wide, past the reach
                // its keys keep out of.
                if (onGround && !wet && !onLadder && !inFlight && mfNearHurting(kHurtCarefulMargin))
                    careful = true;
            }
            for (int i = 0; i < 3; i++)
                M[i] = target[i] - O[i];
        } else if ((kf & KF_MOVE_TO_ENEMY) && Bot->enemy) {
            memcpy(target, Bot->enemy->origin, sizeof target);
            for (int i = 0; i < 3; i++)
                M[i] = target[i] - O[i];
        } else if ((kf & KF_MOVE_TO_DIR) && mo) {
            for (int i = 0; i < 3; i++)
                M[i] = mo->TargetsFild.targ_poi[i] - O[i];
        }

        // Steering in the air.
        step = 2;
        bool airActive = false;
        float airThreshold = -1;
        if (!inFlight) {
            WorldFlags &= ~WF_AIR_REST;
            if (!(kf & KF_MOVE_TO_TRACE) && ((kf & KF_MOVE_TO_ENEMY) || !(kf & KF_MOVE_TO_DIR)))
                for (int i = 0; i < 3; i++)
                    M[i] = target[i] - O[i];
        } else if (VecDot(M, M) > 100) {
            float L[3], t = 0;
            // The landing place is predicted at the height of the target, with t the time left
            // until then. Without a prediction the bot simply pushes straight at the target.
            if (!mfGetLandingPosition(L, target[2], &t)) {
                for (int i = 0; i < 3; i++)
                    M[i] = target[i] - O[i];
            } else {
                // W is the horizontal miss, from the predicted landing to the target. Under a
                // square of 200, about 14 units, the landing is good enough and the keys are let
                // go.
                float W[3] = { target[0] - L[0], target[1] - L[1], 0 };
                float w = Len3(W);
                float airAcc = NavVar("pl_AirAccelerate"), maxAir = NavVar("pl_maxairspeed");
                float* vel = Bot->velocity;
                float hv = HLen(vel);
                if (w * w < 200) {
                    M[0] = M[1] = M[2] = 0;
                } else if (t > 0) {
                    // The miss divided by the time left is the extra speed that closes it: 60
                    // units with 0.5 seconds left needs 120 a second. If that is below 12 *
                    // pl_AirAccelerate and the new speed stays within pl_maxairspeed, the velocity
                    // is set directly and no key is needed; the vertical part is left alone.
                    float add[3] = { W[0] / w * (w / t), W[1] / w * (w / t), 0 };
                    float nv[3] = { vel[0] + add[0], vel[1] + add[1], vel[2] };
                    if (w / t < 12 * airAcc && HLen(nv) <= maxAir) {
                        SetBodyVelocity(Bot, nv);
                        M[0] = M[1] = M[2] = 0;
                    } else {
                        // h reaches from the bot to the predicted landing and g to the target.
                        // Their lengths tell whether the jump falls short (gl > hl) or goes too
                        // far, and their unit copies give the directions to steer by.
                        float h[3] = { L[0] - O[0], L[1] - O[1], 0 }, g[3] = { target[0] - O[0], target[1] - O[1], 0 };
                        float hl = Len3(h), gl = Len3(g);
                        float hu[3] = { h[0], h[1], 0 }, gu[3] = { g[0], g[1], 0 }, wu[3] = { W[0], W[1], 0 };
                        bool units = Unit3(hu) && Unit3(gu) && Unit3(wu);
                        // Steering goes ahead if the jump falls at least 16 short, the miss is 100
                        // or more, at most 2.2 seconds remain, or the last frame was a rest.
                        // Otherwise this frame rests and sets WF_AIR_REST, which makes the next
                        // one steer and clear it again. A small miss on a long flight is therefore
                        // corrected every other frame.
                        bool cond = hl + 16 <= gl || w >= 100 || t <= 2.2f || (WorldFlags & WF_AIR_REST);
                        if (!units) {
                            // no direction to steer by: no air control this frame
                        } else if (cond) {
                            WorldFlags &= ~WF_AIR_REST;
                            float hw = VecDot(hu, wu);
                            bool over = hv > maxAir;
                            // The blended push is for a target within about 66 degrees of the
                            // flight direction (cosine above 0.4) and a miss that does not point
                            // mostly backward, unless the bot is over the air speed limit. In
                            // other cases M is the miss itself.
                            if (VecDot(gu, hu) > 0.4f && (hw >= -0.7f || over)) {
                                float m = fabsf(gl - hl);
                                // m is a divisor further down, so it must not reach zero.
                                if (m < 0.5f)
                                    m = 0.5f;
                                float reach = airAcc * t * 12;
                                if (reach < 32)
                                    reach = 32;
                                // a is the push along the flight path: 0 up to a difference of 8,
                                // rising to 1 at reach. With reach 32 and m 20 it is 12 / 24 =
                                // 0.5. The floor of 32 on reach keeps the divisor at 24 or more.
                                // The sign turns negative when the landing lies beyond the target,
                                // so the push brakes.
                                float a = m <= 8 ? 0 : (m - 8) / (reach - 8);
                                if (m > reach)
                                    a = 1;
                                if (gl <= hl)
                                    a = -a;
                                float side[3];
                                for (int i = 0; i < 3; i++)
                                    side[i] = gu[i] - hw * hu[i];
                                if (hw < 0.995f)
                                    Unit3(side);
                                // The sideways share relative to the share along the path: a miss
                                // of 50 with m 30 gives 40 / 30, about 1.33. The square root is
                                // guarded because m was raised to at least 0.5 and can exceed w,
                                // and the cap of 10 holds the ratio when m is tiny.
                                float k = sqrtf(w * w - m * m > 0 ? w * w - m * m : 0) / m;
                                if (k > 10)
                                    k = 10;
                                // M is a direction from here on, but the movement stage ignores an
                                // M of length 10 or less. The factor 48 lifts a blend longer than
                                // about 0.21 over that limit.
                                for (int i = 0; i < 3; i++)
                                    M[i] = (hu[i] * a + side[i] * k) * 48;
                                if (gl <= hl && m <= reach)
                                    airThreshold = a * 0.8f, airActive = true;
                                else if (over && gl > hl)
                                    airThreshold = 0, airActive = true;
                            } else {
                                M[0] = W[0], M[1] = W[1], M[2] = 0;
                            }
                        } else {
                            M[0] = M[1] = M[2] = 0;
                            WorldFlags |= WF_AIR_REST;
                        }
                    }
                }
            }
        }

        uint32_t keys = 0;
        float turn[3] = { 0, 0, 0 };
        bool turned = false;
        float fwd[3], right[3], up[3];
        float* va = ps ? ps->viewangles : nullptr;
        // Turns the view toward the wanted angles: shortest difference, then an optional aiming
        // error, then a cap, then the analog turn inputs. Without a player state there is no view
        // to start from, so nothing is written and turned stays false.
        auto writeTurn = [&](const float* wanted) {
            if (!va)
                return;
            for (int i = 0; i < 3; i++)
                turn[i] = Wrap180(wanted[i] - va[i]);
            if (GetVariableValue("ai_accuracy_correct") != 0) {
                // The error grows with f, which is 10 less skill 0. At f = 10 the turn is scaled
                // by about 0.83 to 1.07, so it falls short more often than it overshoots, and
                // shifted by up to 5 degrees either way. At f = 0 both steps leave the turn
                // unchanged. Yaw and pitch draw their own random numbers.
                float f = 10.0f - mfGetSkill(0);
                for (int i : { 0, 1 }) {
                    float u = NavRand() / 32767.0f, u2 = NavRand() / 32767.0f;
                    turn[i] *= (u - 0.7f) * f * (f * 0.2f + 1) * 0.008f + 1;
                    turn[i] += (u2 - 0.5f) * f * (f * 0.1f + 1) * 0.5f;
                    turn[i] = Wrap180(turn[i]);
                }
            }
            // The largest turn for one call, in degrees, from skill 4: a skill of 0 gives 2 * 2 /
            // 2 + 8 = 10, a skill of 10 gives 80. The cap comes after the error, so the error
            // cannot push the turn past it.
            float lim = (mfGetSkill(4) + 2.0f) * (mfGetSkill(4) + 2.0f) * 0.5f + 8;
            for (int i : { 0, 1 })
                turn[i] = turn[i] > lim ? lim : turn[i] < -lim ? -lim : turn[i];
            CClientInput& in = mpBotInput->mInput;
            // A positive yaw difference turns left and a positive pitch difference looks down. The
            // amount written is never negative, since the direction is carried by which input
            // receives it. The factor 1600 is undone at the end of the method, so the two places
            // must change together.
            if (turn[1] > 0)
                in.mTurnLeft.mAnalog = turn[1] * 1600;
            else
                in.mTurnRight.mAnalog = -turn[1] * 1600;
            if (turn[0] < 0)
                in.mTurnUp.mAnalog = -turn[0] * 1600;
            else
                in.mTurnDown.mAnalog = turn[0] * 1600;
            turned = true;
        };

        // Rocket jump.
        step = 3;
        // A rocket jump replaces the whole choice of view, and the same three flags skip firing
        // and movement keys further down. In this mode the buttons come from
        // Direct_latched_buttons alone.
        if (kf & (KF_ROCKET_JUMP | KF_ROCKET_JUMP_1 | KF_ROCKET_JUMP_2)) {
            knock_info.Direct_latched_buttons &= ~(1u << BOT_WEAPON0);
            float g = NavVar("sv_gravity");
            if (onGround && valid && !Trace.bDirectPath && ci > 0 && g > 0) {
                // Launch speed is the rocket's kick, the jump and the present vertical speed
                // together. With V = 800 and gravity 800 the peak H is 400 and the rise takes 1
                // second. For a point 144 higher the fall is 256, taking 0.8 seconds, so the
                // flight lasts 1.8 seconds.
                float V = mfRocketKick() + Bot->mfJumpSpeed() + Bot->velocity[2];
                float H = V * V / (2 * g);
                float rise = sqrtf(2 * H / g);
                float C[3] = {}, Pp[3] = {};
                routePoint(ci, C);
                routePoint(ci - 1, Pp);
                float drop = H - (C[2] - O[2]);
                // A point above the peak has no fall to it; the flight time is then the rise
                // alone, and the square root never sees a negative number.
                float fall = drop > 0 ? sqrtf(2 * drop / g) : 0;
                float seg[3] = { C[0] - Pp[0], C[1] - Pp[1], 0 };
                float dist = Len3(seg);
                if (rise + fall > 0 && Unit3(seg)) {
                    // The horizontal speed that covers the leg in the flight time: 360 units in
                    // 1.8 seconds is 200, limited to pl_maxspeed. The direction is that of the leg
                    // between the two route points, not from the bot to the point.
                    float need = dist / (rise + fall), ms = NavVar("pl_maxspeed");
                    if (need > ms)
                        need = ms;
                    // The new velocity is the average of the present and the needed one, so a
                    // single frame goes half the way. The vertical part is untouched.
                    float nv[3] = { (Bot->velocity[0] + seg[0] * need) * 0.5f,
                                    (Bot->velocity[1] + seg[1] * need) * 0.5f, Bot->velocity[2] };
                    SetBodyVelocity(Bot, nv);
                }
                knock_info.Direct_latched_buttons |= 1u << BOT_JUMP;
            }
            if (ps) {
                float speed = NavVar("w_missile_speed");
                // Time the missile needs from the eye to the floor. The aim point at the bot's
                // origin is led by half of the bot's movement in that time, so the shot lands near
                // its feet while it moves. A missile speed of zero gives no lead.
                float tm = speed > 0 ? (ps->viewheight - NavVar("w_missile_size")) / speed : 0;
                float aim[3] = { O[0] + Bot->velocity[0] * tm * 0.5f, O[1] + Bot->velocity[1] * tm * 0.5f, O[2] };
                float eye[3] = { O[0], O[1], O[2] + ps->viewheight };
                float d[3] = { aim[0] - eye[0], aim[1] - eye[1], aim[2] - eye[2] };
                if (Unit3(d)) {
                    float wanted[3];
                    DirectionToAngles(d, wanted);
                    writeTurn(wanted);
                }
            }
            knock_info.Direct_latched_buttons |= (1u << BOT_JUMP) | (1u << BOT_ATTACK);
        } else {
            // What to look at.
            step = 4;
            bool look = false;
            float Ld[3] = { 0, 0, 0 };
            CReferenceMapPoint* cp = Bot->CurPoint;
            float ladder[3] = {};
            // A ladder counts if a usable route gives a climb direction here, or, without a usable
            // route, if the bot is off the ground at a ladder point. The vector filled by this
            // test is not used further; the look direction is worked out anew below.
            bool atLadder = cp && ((valid && !Trace.bDirectPath && Trace.mfGetClimbDirection(ladder, onGround)) ||
                                   (!valid && IsLadderPoint(cp) && !onGround));
            CSObject* enemy = Bot->enemy;
            if (atLadder && (kf & KF_LOOK_AT_LADDER)) {
                float dir[3] = {};
                if (IsLadderPoint(cp))
                    memcpy(dir, cp->ladder_dir, sizeof dir);
                else if (!Trace.bDirectPath && n > 0)
                    Trace.mfGetClimbDirection(dir, 0);
                dir[2] = 0;
                Unit3(dir);
                // hgt decides whether the bot looks and climbs up or down. On a direct path it is
                // the objective's height against a level 15 above the origin; on a route it comes
                // from the points around the current one.
                float hgt = 0;
                if (Trace.bDirectPath && mo) {
                    hgt = mo->TargetsFild.targ_poi[2] - (O[2] + 15);
                } else if (!Trace.bDirectPath && n > 0) {
                    float C[3] = {};
                    routePoint(ci, C);
                    if (ci == 0) {
                        hgt = C[2] - O[2];
                    } else {
                        float P[3] = {}, N[3], Q[3] = {};
                        routePoint(ci - 1, P);
                        memcpy(N, C, sizeof N);
                        // N differs from the current point only where that is a ladder point with
                        // another after it, and Q falls back to the previous point near the start
                        // of the route. Missing neighbours thus give differences that repeat
                        // others instead of reads outside the route.
                        if (IsLadderPoint(Trace.points[ci].RPoint) && ci < n - 1)
                            routePoint(ci + 1, N);
                        if (ci >= 2)
                            routePoint(ci - 2, Q);
                        else
                            memcpy(Q, P, sizeof Q);
                        // The first difference over 12 in size wins, from the most local to the
                        // widest. If the current point is 5 above the bot and 3 above the last
                        // one, but the next is 90 higher, hgt becomes 90 and the bot climbs. If
                        // none is large enough, the step from the last point to this one stands.
                        float cand[5] = { C[2] - O[2], C[2] - P[2], N[2] - C[2], N[2] - P[2], N[2] - Q[2] };
                        hgt = C[2] - P[2];
                        for (float h : cand)
                            if (fabsf(h) > 12) {
                                hgt = h;
                                break;
                            }
                    }
                    // Beside the unit length direction into the ladder, a height of 10 makes the
                    // view about 84 degrees up or down, whatever the real distance. Differences
                    // within 0.5 are left as they are, nearly level.
                    if (hgt > 0.5f)
                        hgt = 10;
                    else if (hgt < -0.5f)
                        hgt = -10;
                }
                Ld[0] = dir[0], Ld[1] = dir[1], Ld[2] = hgt;
                // Up and down are latched, so they bypass the mask applied to the other keys at
                // the end. Down is not pressed while the bot stands on the ground.
                if (hgt > 0.3f)
                    knock_info.Direct_latched_buttons |= 1u << BOT_MOVE_UP;
                else if (hgt < -0.3f && !onGround)
                    knock_info.Direct_latched_buttons |= 1u << BOT_MOVE_DOWN;
                look = true;
            } else if ((kf & KF_LOOK_AT_ENEMY) && enemy) {
                for (int i = 0; i < 3; i++)
                    Ld[i] = enemy->origin[i] - O[i];
                look = true;
            } else if (kf & KF_LOOK_AT_DIR) {
                // DirForLook is used as a place in the world, not as a direction: the origin is
                // subtracted from it here.
                for (int i = 0; i < 3; i++)
                    Ld[i] = knock_info.DirForLook[i] - O[i];
                Ld[2] -= 55;
                look = true;
            } else if (kf & KF_LOOK_AT_TRACE) {
                if (!Trace.bDirectPath || !mo) {
                    if (n > 0 && ci >= 0) {
                        float C[3] = {};
                        routePoint(ci, C);
                        CReferenceMapPoint* r = Trace.points[ci].RPoint;
                        // With a further point and no water, the bot looks toward the middle of
                        // the next leg and so begins to turn before the corner. For a point 100
                        // ahead and the next 100 to its left this gives (50, 25). The halving does
                        // not change the direction, but the distance and height limits below act
                        // on the halved vector.
                        if (ci < n - 1 && !(r && r->hasawater)) {
                            float N[3] = {};
                            routePoint(ci + 1, N);
                            for (int i = 0; i < 3; i++)
                                Ld[i] = ((C[i] - O[i]) + 0.5f * (N[i] - C[i])) * 0.5f;
                        } else {
                            int k = Trace.points[ci].TypeOfChange;
                            if (!IsLadderPoint(r) && k != 1 && k != 2)
                                waterRaise(r, C);
                            for (int i = 0; i < 3; i++)
                                Ld[i] = C[i] - O[i];
                        }
                        look = true;
                    }
                } else {
                    for (int i = 0; i < 3; i++)
                        Ld[i] = mo->TargetsFild.targ_poi[i] - O[i];
                    look = true;
                }
                if (look) {
                    // Close points would otherwise swing the view steeply up or down. Within 100
                    // units the height is scaled down to as little as a fifth: at 50 units the
                    // factor is 0.25 * 0.8 + 0.2 = 0.4. Then 64 is taken off, so smaller heights
                    // leave the view level.
                    float d2 = Ld[0] * Ld[0] + Ld[1] * Ld[1];
                    if (d2 < 10000)
                        Ld[2] *= d2 * 0.0001f * 0.8f + 0.2f;
                    Ld[2] = Toward0(Ld[2], 64);
                }
            }

            // The wanted view and the head's own movement.
            step = 5;
            // Unit3 normalises Ld in place as well as testing it. A look vector without length
            // gives no turn, and the present view is kept.
            if (look && Unit3(Ld)) {
                float wanted[3];
                DirectionToAngles(Ld, wanted);
                // The head's offset is drawn again after each pause and held in between, so the
                // view wanders instead of shaking every frame. Each draw lies within half of
                // HedRotAngles to either side: 60 allows about 30 degrees left or right.
                if ((kf & KF_HEAD_ROTATING) && !(kf & KF_NO_HEAD_TURN)) {
                    if (knock_info.NextChangeHeadAngleTime <= now) {
                        knock_info.CurHeadAngle[0] = (NavRand() - 16383) / 32767.0f * knock_info.HedRotAngles[0];
                        knock_info.CurHeadAngle[1] = (NavRand() - 16383) / 32767.0f * knock_info.HedRotAngles[1];
                        knock_info.NextChangeHeadAngleTime = now + knock_info.ChangeHeadAnglePause;
                    }
                    for (int i = 0; i < 3; i++)
                        wanted[i] += knock_info.CurHeadAngle[i];
                }
                step = 6;
                writeTurn(wanted);
            }
        }
        // Firing and keys are judged against this view, with the turn just written already added,
        // error and cap included. Roll is dropped. Without a player state the axes are those of a
        // zero view.
        float view[3] = { 0, 0, 0 };
        if (va)
            for (int i = 0; i < 3; i++)
                view[i] = va[i] + (turned ? turn[i] : 0);
        view[2] = 0;
        AnglesToAxes(view, fwd, right, up);

        if (!(kf & (KF_ROCKET_JUMP | KF_ROCKET_JUMP_1 | KF_ROCKET_JUMP_2))) {
            // Firing.
            step = 7;
            if ((kf & KF_FIRE_ALLOWED) && (kf & KF_FIRE_AT_ENEMY) && Bot->enemy) {
                float d[3];
                for (int i = 0; i < 3; i++)
                    d[i] = Bot->enemy->origin[i] - O[i];
                // FireCone is compared with a cosine, so a larger value means a narrower cone:
                // 0.98 allows about 11 degrees. The turned view is tested, so the bot may fire in
                // the same frame that brings the enemy into the cone.
                if (Unit3(d) && VecDot(d, fwd) > knock_info.FireCone)
                    keys |= 1u << BOT_ATTACK;
            }

            // Movement keys.
            step = 8;
            // From here M has length 1, so its vertical part is the sine of the slope. The later
            // limits on M[2] depend on that.
            if (VecDot(M, M) > 100 && Unit3(M)) {
                bool ladderMode = false;
                float L[3] = {};
                CReferenceMapPoint* cp = Bot->CurPoint;
                if (((kf & KF_LOOK_AT_LADDER) || onLadder) && cp) {
                    bool have = false;
                    if (IsLadderPoint(cp) || onLadder) {
                        have = Trace.mfGetClimbDirection(L, 0);
                    } else if (!Trace.bDirectPath && n > 0) {
                        // The current point is asked first, then the next, then the last, so the
                        // ladder being entered is preferred to the one just left.
                        for (int i : { ci, ci + 1, ci - 1 })
                            if (i >= 0 && i < n && IsLadderPoint(Trace.points[i].RPoint)) {
                                memcpy(L, Trace.points[i].RPoint->ladder_dir, sizeof L);
                                have = true;
                                break;
                            }
                    }
                    if (have) {
                        // On a climb that already leads toward the ladder, the climb direction is
                        // added to keep the bot pressed against it.
                        if (M[2] > 0 && VecDot(L, M) > 0) {
                            float s[3] = { M[0] + L[0], M[1] + L[1], M[2] + L[2] };
                            if (Unit3(s))
                                memcpy(M, s, sizeof s);
                        }
                        ladderMode = true;
                    }
                }
                if (M[2] > 0.8f)
                    Bot->mfAddWorldEvent(&MailBox, 33, 4, 0.11f, 1.0f, 2, 0, 1024, 256);
                // Four axes with two signs make the eight directions that keys can give. The order
                // must match the rows of kAxisKeys: forward-left, forward, forward-right, right.
                // The axes are flattened first, so a steep view does not shorten them.
                float A[4][3];
                float fh[3] = { fwd[0], fwd[1], 0 }, rh[3] = { right[0], right[1], 0 };
                Unit3(fh), Unit3(rh);
                for (int i = 0; i < 3; i++) {
                    A[0][i] = fh[i] - rh[i];
                    A[1][i] = fh[i];
                    A[2][i] = fh[i] + rh[i];
                    A[3][i] = rh[i];
                }
                Unit3(A[0]), Unit3(A[2]);
                float V[3] = { Bot->velocity[0], Bot->velocity[1], 0 };
                float s = 0;
                // V is the direction of travel and s its speed. Below a speed of 4, or with no
                // horizontal movement, the view direction stands in and s stays 0, so a nearly
                // still bot is not treated as drifting off course.
                if (VecDot(Bot->velocity, Bot->velocity) >= 16 && HLen(V) > 0) {
                    s = HLen(V);
                    Unit3(V);
                } else {
                    memcpy(V, fh, sizeof V);
                }
                float D[3] = { M[0], M[1], 0 };
                // On its feet at a ladder's top with the way going down, the
                // bot steps off the top to the ladder's climbing side: the
                // pull into the ladder would keep it on the floor above, where
                // a way nearly straight down swings the pull's test back and
                // forth at the edge.
                const bool downFromTop = ladderMode && onGround && !onLadder && M[2] < -0.7f;
                if (downFromTop)
                    D[0] = M[0] - L[0], D[1] = M[1] - L[1];
                else if (ladderMode && VecDot(L, M) > -0.05f)
                    D[0] = M[0] + L[0], D[1] = M[1] + L[1];
                if (Unit3(D)) {
                    // c says how well the present movement fits the wish, d how well each axis
                    // fits the wish and v how well it fits the movement. All are dot products of
                    // unit vectors, from -1 to 1.
                    float c = VecDot(D, V), d[4], v[4];
                    for (int i = 0; i < 4; i++)
                        d[i] = VecDot(D, A[i]), v[i] = VecDot(V, A[i]);
                    bool jumpLatched = (knock_info.Direct_latched_buttons >> BOT_JUMP) & 1;
                    int kc = n > 0 && ci >= 0 ? Trace.points[ci].TypeOfChange : -1;
                    // Ground ahead is checked on foot along a usable route. It is left out when a
                    // jump is latched, on ladders, in flight and for three kinds of change, where
                    // the floor does not decide the way.
                    bool probe = onGround && !inFlight && !ladderMode && !jumpLatched && valid && !Trace.bDirectPath &&
                                 n > 0 && kc != 4 && kc != 7 && kc != 9;
                    // A bot hanging on a ladder refuses keys that lead away from it. Looking back
                    // lifts this, and so does a current route point that is not a ladder, since
                    // the bot then has to leave.
                    bool restrict = !onGround && !wet && ladderMode && onLadder && !(kf & KF_LOOK_BACK) &&
                                    !(valid && !Trace.bDirectPath && n > 0 && !IsLadderPoint(Trace.points[ci].RPoint));
                    auto passRestrict = [&](const float* dir) { return !restrict || VecDot(dir, L) >= 0; };
                    // On foot out of a damaging trigger's reach (or at its edge), a key
                    // that would carry the bot into it (or deeper) is refused like one
                    // with no ground ahead, unless every key would be.
                    bool hurtProbe = onGround && !inFlight && !ladderMode && !wet && valid;
                    bool hurtAhead[4][2] = {};
                    if (hurtProbe) {
                        bool anyFree = false;
                        for (int i = 0; i < 4; i++)
                            for (int k = 0; k < 2; k++) {
                                float dir[3];
                                for (int j = 0; j < 3; j++)
                                    dir[j] = (k ? -1 : 1) * A[i][j];
                                hurtAhead[i][k] = mfProbeHurtAhead(dir);
                                anyFree = anyFree || !hurtAhead[i][k];
                            }
                        hurtProbe = anyFree;
                    }
                    // The probe reads this flag by reference. It stays off while a counter-steer
                    // is chosen, whose result gets its own check afterwards, and is switched on
                    // for the plain choice below.
                    bool useHurt = false;
                    auto passProbe = [&](const float* dir) {
                        if (useHurt)
                            for (int i = 0; i < 4; i++)
                                for (int k = 0; k < 2; k++)
                                    if (hurtAhead[i][k] && VecDot(dir, A[i]) * (k ? -1 : 1) > 0.999f)
                                        return false;
                        return !probe || mfProbeGroundAhead(dir) != 0;
                    };
                    auto dirOf = [&](int i, int sgn, float* out) {
                        for (int j = 0; j < 3; j++)
                            out[j] = sgn * A[i][j];
                    };
                    int chAxis = -1, chSign = 0;
                    // Counter-steering starts above this speed, 6.4 * pl_Accelerate, or half of it
                    // when careful: a setting of 10 gives 64 and 32. Slower movement is turned
                    // well enough by the key nearest the wish.
                    float acc = NavVar("pl_Accelerate") * 128 * 0.1f * 0.5f;
                    bool steer = c < 0.995f && !inFlight && (s > acc || (careful && s > acc * 0.5f));
                    if (steer) {
                        float best = -1, fbBest = -1;
                        int fbAxis = -1, fbSign = 0;
                        bool sharp = fabsf(c) > 0.25f || careful;
                        // The tests compare dot products of unit vectors: a key on D
                        // itself (the view turned to D) must not fail them by rounding.
                        const float eps = 1e-5f;
                        for (int i = 0; i < 4; i++) {
                            float dir[3];
                            // A key qualifies if it lies no closer to the movement than the wish
                            // does, and closer to the wish than to the movement: it pushes beyond
                            // D and bends the path round. Moving at 0 degrees with D at 30 and
                            // keys every 45, the key at 0 fails, while 45 scores 0.71 and 90
                            // scores 0, so 45 is pressed. When sharp is false the score favours
                            // the key nearest D instead.
                            if (v[i] <= c + eps && v[i] <= d[i] + eps) {
                                float score = sharp ? v[i] : 1 - (c - d[i]);
                                dirOf(i, 1, dir);
                                if (score > best && passRestrict(dir) && passProbe(dir))
                                    best = score, chAxis = i, chSign = 1;
                            }
                            // The same test for the opposite key of this axis, whose dot products
                            // are those of the axis with the sign changed.
                            if (c + eps >= -v[i] && d[i] <= v[i] + eps) {
                                float score = sharp ? -v[i] : 1 - (c + d[i]);
                                dirOf(i, -1, dir);
                                if (score > best && passRestrict(dir) && passProbe(dir))
                                    best = score, chAxis = i, chSign = -1;
                            }
                            // As long as nothing has qualified, the passable key nearest the wish
                            // is remembered and used if the loop ends without a counter-steer.
                            if (chAxis < 0 && fabsf(d[i]) > fbBest) {
                                int sg = d[i] >= 0 ? 1 : -1;
                                dirOf(i, sg, dir);
                                if (passRestrict(dir) && passProbe(dir))
                                    fbBest = fabsf(d[i]), fbAxis = i, fbSign = sg;
                            }
                        }
                        if (chAxis < 0)
                            chAxis = fbAxis, chSign = fbSign;
                        // A counter-steer that would swing the bot into a damaging
                        // trigger's reach gives way to the key nearest D that keeps out.
                        if (chAxis >= 0 && hurtProbe && hurtAhead[chAxis][chSign > 0 ? 0 : 1])
                            steer = false, chAxis = -1, chSign = 0;
                    }
                    if (!steer) {
                        useHurt = hurtProbe;
                        float best = -1;
                        for (int i = 0; i < 4; i++) {
                            if (!(fabsf(d[i]) > best))
                                continue;
                            int sg = d[i] >= 0 ? 1 : -1;
                            if (inFlight && airActive && (sg > 0 ? v[i] < airThreshold : -v[i] > airThreshold))
                                continue;
                            float dir[3];
                            dirOf(i, sg, dir);
                            if (!passRestrict(dir))
                                continue;
                            // A blocked key offers its opposite as a way back, if that is passable
                            // and nothing has been chosen yet. best is not raised for it, so a
                            // later key that passes along the wish replaces it.
                            if (!passProbe(dir)) {
                                float op[3];
                                dirOf(i, -sg, op);
                                if (chAxis < 0 && passProbe(op))
                                    chAxis = i, chSign = -sg;
                                continue;
                            }
                            chAxis = i, chSign = sg, best = fabsf(d[i]);
                        }
                    }
                    // If every direction was refused there is no axis, and the bot presses no
                    // movement key rather than walk into what the probes found.
                    if (chAxis >= 0)
                        keys |= kAxisKeys[chAxis][chSign > 0 ? 0 : 1];
                }
                // The walk key is held back in ladder mode, except during the approach to a
                // ladder.
                if (careful && !(ladderMode && !ladderApproach))
                    keys |= 1u << BOT_SPEED;
            }
        }

        // Out to the bot input.
        step = 9;
        // Direct_prohibited_buttons works as a mask of what is let through: a key chosen above
        // survives only if its bit is set there. Latched buttons are added after the mask and so
        // cannot be stopped by it.
        uint32_t word = (knock_info.Direct_prohibited_buttons & keys) | knock_info.Direct_latched_buttons;
        if (turned) {
            // The turns above are 1600 units a degree; the bot input turns
            // 0.0005 of a degree a unit, times the angle speed key while speed
            // is held. Scaled here, the view turns by the computed angle.
            float k = 1.0f / (1600 * 0.0005f);
            float speedKey = GetVariableValue("cl_anglespeedkey");
            if ((word & (1u << BOT_SPEED)) && speedKey > 0)
                k /= speedKey;
            CClientInput& in = mpBotInput->mInput;
            for (SKeyButton* r : { &in.mTurnLeft, &in.mTurnRight, &in.mTurnUp, &in.mTurnDown })
                r->mAnalog *= k;
        }
        // The buttons go in before the command is built, since mfCreateCmd is not given the word
        // itself. A bot that is not a CS_VP_Ideal_Bot_Object gets its buttons but no command here.
        mpBotInput->mfSetButtons(word, ps, Bot);
        if (auto* ib = dynamic_cast<CS_VP_Ideal_Bot_Object*>(Bot))
            mpBotInput->mfCreateCmd(&ib->BotCmd, ps, Bot);
    } catch (...) {
        // The number printed after "line" is the stage kept in step. The exception is passed on,
        // so the caller still sees the failure; inputs and velocity changed before it are not
        // rolled back.
        if (gpSystem)
            gpSystem->mfPushHistory("%s at line %i", "CIdeal_AI_World::mfKnockOnKeys", step);
        throw;
    }
}
