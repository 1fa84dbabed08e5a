/*
 * Moves a player through one user command, using the same code for the server and for the client's
 * prediction. The outer loop cuts the command's time into short steps; a step probes water and
 * ground, picks one movement mode from what it found, and that mode turns the command into a wish
 * velocity, accelerates toward it and slides the box along whatever it hits. The methods share the
 * global gPlayerMove: mpMove points to the caller's record and mStep holds the findings of the
 * current step, so the probes have to run before the mode that reads them. Results land in the
 * PlayerState, which is finally copied into the object state for the network.
 */
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/World/Trajectory.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include <cmath>
#include <cstring>
#include <initializer_list>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "Engine/World/ClipVelocity.h"
#include "Engine/World/World.h"
#include "Shared/Basic/MathLib.h"
#include "System/Win32/SystemDriver.h"

// This file is built with -ffp-contract=off and without fast-math: server and
// prediction must get the same bits from the same inputs.

CPlayerMove gPlayerMove;

namespace {

CVariable pl_jump_speed          = { "pl_jump_speed", "300", 0 };
CVariable pl_maxairspeed         = { "pl_maxairspeed", "320", 0 };
CVariable pl_maxspeed            = { "pl_maxspeed", "320", 0 };
// Non-zero switches mfWishVelocity to world axes and mfAccelerateTo to its blended form, so the
// view direction no longer steers the walk.
CVariable Treadglobe             = { "Treadglobe", "0", 0 };
CVariable Treadglobe_smooth_move = { "Treadglobe_smooth_move", "1", 0 };
CVariable Treadglobe_go_forward  = { "Treadglobe_go_forward", "0", 0 };
CVariable pl_Friction            = { "pl_Friction", "6", VF_SERVER };
CVariable pl_WaterFriction       = { "pl_WaterFriction", "1", VF_SERVER };
CVariable pl_FlightFriction      = { "pl_FlightFriction", "3", VF_SERVER };
CVariable pl_StopSpeed           = { "pl_StopSpeed", "100", VF_SERVER };
// Caps the ducked walk as a share of the player's speed: 0.25 of 320 is 80 units per second.
CVariable pl_DuckScale           = { "pl_DuckScale", "0.25", VF_SERVER };
CVariable pl_SwimScale           = { "pl_SwimScale", "0.5", VF_SERVER };
CVariable pl_WadeScale           = { "pl_WadeScale", "0.7", VF_SERVER };
CVariable pl_maxladderspeed      = { "pl_maxladderspeed", "250", VF_SERVER };
CVariable pl_maxladder_h_speed   = { "pl_maxladder_h_speed", "50", VF_SERVER };
CVariable pl_ladder_h_deccel     = { "pl_ladder_h_deccel", "150", VF_SERVER };
CVariable pl_Accelerate          = { "pl_Accelerate", "10", VF_SERVER };
CVariable pl_AirAccelerate       = { "pl_AirAccelerate", "2", VF_SERVER };
CVariable pl_WaterAccelerate     = { "pl_WaterAccelerate", "4", VF_SERVER };
CVariable pl_FlyAccelerate       = { "pl_FlyAccelerate", "8", VF_SERVER };
CVariable tct_min_leg_damage     = { "tct_min_leg_damage", "30", 0 };
CVariable tct_max_leg_damage     = { "tct_max_leg_damage", "100", 0 };
CVariable tct_min_jump_speed     = { "tct_min_jump_speed", "120", 0 };
CVariable pl_smooth_move         = { "pl_smooth_move", "1", VF_SERVER };
CVariable pl_waterjump_factor    = { "pl_waterjump_factor", "0.1", 0 };

// A variable declared above must be listed here too, or mfRegisterVariables does not register it.
CVariable* const gapMoveVariables[] = {
    &pl_jump_speed, &pl_maxairspeed, &pl_maxspeed, &Treadglobe, &Treadglobe_smooth_move,
    &Treadglobe_go_forward, &pl_Friction, &pl_WaterFriction, &pl_FlightFriction, &pl_StopSpeed,
    &pl_DuckScale, &pl_SwimScale, &pl_WadeScale, &pl_maxladderspeed, &pl_maxladder_h_speed,
    &pl_ladder_h_deccel, &pl_Accelerate, &pl_AirAccelerate, &pl_WaterAccelerate, &pl_FlyAccelerate,
    &tct_min_leg_damage, &tct_max_leg_damage, &tct_min_jump_speed, &pl_smooth_move, &pl_waterjump_factor,
};

enum
{
    PMF_DUCKED        = 0x1,
    // Set by a jump and cleared once upmove falls below 10. While it is set, a held jump button
    // does not start another jump.
    PMF_JUMP_HELD     = 0x2,
    PMF_BACKWARDS_JUMP = 0x8,
    PMF_BACKWARDS_RUN = 0x10,
    PMF_TIME_LAND     = 0x20,
    PMF_TIME_KNOCKBACK = 0x40,
    PMF_TIME_WATERJUMP = 0x100,
    // Keeps the button press that was down at respawn from firing or jumping; mfMoveStep clears it
    // once the player is alive and has released buttons 1 and 2.
    PMF_RESPAWNED     = 0x200,
    PMF_GRAPPLE_PULL  = 0x800,
    // These three flags share the single countdown pm_time, so they are cleared together when it
    // runs out.
    PMF_ALL_TIMES     = PMF_TIME_WATERJUMP | PMF_TIME_KNOCKBACK | PMF_TIME_LAND,

    SURF_SLICK        = 0x2,
    SURF_NODAMAGE     = 0x1000000,
    SURF_LADDER       = 0x20000000,
    MASK_LIQUID       = 0x38,
    // Means no object at all, unlike 0, which is the world and counts as ground.
    NO_GROUND         = 1023,

    EV_WATER_TOUCH = 48, EV_WATER_LEAVE = 49, EV_WATER_UNDER = 50, EV_WATER_CLEAR = 51,
    EV_FALL = 53, EV_JUMP = 68,
};

const float OVERCLIP  = 1.001f;
const float STEPSIZE  = 18.0f;
const float MAX_STEP  = 0.066f;

inline float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void  Copy3(const float* a, float* b) { b[0] = a[0]; b[1] = a[1]; b[2] = a[2]; }
inline void  Clear3(float* a) { a[0] = a[1] = a[2] = 0; }
inline void  Scale3(float* a, float s) { a[0] *= s; a[1] *= s; a[2] *= s; }
inline float Length3(const float* a) { return sqrtf(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
// Normalises in place and returns the old length; a zero vector stays zero.
inline float Norm3(float* a)
{
    float l = Length3(a);
    if (l > 0)
    {
        float il = 1.0f / l;
        Scale3(a, il);
    }
    return l;
}
inline void Cross3(const float* a, const float* b, float* c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}
inline bool Finite3(const float* a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

int SurfaceFlags(const STrace& tr) { return tr.surface ? tr.surface->flags : 0; }

// The object number of what a trace hit: the world is 0 (a level-only trace
// names no object), nothing is 1023.
int HitNumber(const STrace& tr)
{
    // A trace that starts inside something is a hit even at fraction 1. A zero-length trace, as in
    // mfPassOverlappedPlayers, depends on this.
    if (tr.fraction >= 1.0f && !tr.startsolid)
        return NO_GROUND;
    if (!tr.object)
        return 0;
    // In the prediction the hit object is a client object, so the cast to CSObject below must not
    // be reached on that side.
    if (gPlayerMove.mpMove && gPlayerMove.mpMove->clientSide)
        return ClientTraceObjectNumber(tr.object);
    return static_cast<CSObject*>(tr.object)->s.Id;
}

// Whether the object a trace hit (not the world) is a player: a client
// object of a player's type in the prediction, an object with a player
// state otherwise.
bool HitPlayer(const STrace& tr)
{
    // Expects a hit on a real object: the caller has to rule out the world first, because
    // tr.object is null there and the last line reads through it.
    if (gPlayerMove.mpMove && gPlayerMove.mpMove->clientSide)
        return ClientTraceObjectIsPlayer(tr.object);
    return static_cast<CSObject*>(tr.object)->ps != nullptr;
}

} // namespace

// ------------------------------------------------------------------ set-up

void CPlayerMove::mfRegisterVariables()
{
    if (mbRegistered)
        return;
    for (CVariable* v : gapMoveVariables)
        if (!v->mfIsRegistered())
            v->mfRegister();
    mbRegistered = 1;
}

// The values are stored as given; mfSetBoxAndDuck applies the limits when it builds the box. The
// setting persists across moves, since a step does not reset it.
void CPlayerMove::mfSetBotBox(float halfWidth, float bottom)
{
    mbBotBox = 1;
    mfBotHalfWidth = halfWidth;
    mfBotBottom = bottom;
}

// The format must take exactly one integer, because the move count is the only argument passed on.
void CPlayerMove::mfDebug(const char* fmt)
{
    if (mpMove && mpMove->debugLevel && gpSystem)
        gpSystem->mfPrintf(0, fmt, mnMoveCount);
}

// ------------------------------------------------------------------ events, angles, clip

void CPlayerMove::mfAddPredictableEvent(int event, int parm, PlayerState* ps)
{
    // The events form a ring of two, indexed by the low bit of the sequence. A third event before
    // the state is read overwrites the oldest: with the sequence at 5 the write goes to slot 1,
    // and at 7 to slot 1 again.
    ps->events[ps->eventSequence & 1] = event;
    ps->eventParms[ps->eventSequence & 1] = parm;
    ps->eventSequence++;
}

void CPlayerMove::mfAddEvent(int event, int parm)
{
    if (mpMove && mpMove->ps)
        mfAddPredictableEvent(event, parm, mpMove->ps);
}

void CPlayerMove::mfClipVelocity(const float* in, const float* normal, float* out, float overbounce)
{
    ClipVelocity(in, normal, out, overbounce);
}

void CPlayerMove::mfUpdateViewAngles(PlayerState* ps, const SUCmd* cmd)
{
    // Mode 5 keeps its view fixed, and so does a dead player unless in mode 2.
    if (ps->ePM == 5)
        return;
    if (ps->stats[0] <= 0 && ps->ePM != 2)
        return;
    for (int i = 0; i < 3; i++)
    {
        // Angles are 16-bit turns, 65536 to the circle. The sum wraps and is then read as signed,
        // so 65000 becomes -536, just below zero rather than almost a full turn.
        int sum = (short)(unsigned short)((cmd->viewangles[i] + ps->delta_angles[i]) & 0xffff);
        if (i == 0)
        {
            // Pitch stops at 16000, about 87.9 degrees. The delta is rewritten so that the
            // overshoot is not stored: a command of 17000 with delta 0 leaves delta -1000, and
            // when the command falls to 16500 the view moves back at once to 15500.
            if (sum > 16000)
            {
                ps->delta_angles[0] = 16000 - cmd->viewangles[0];
                sum = 16000;
            }
            else if (sum < -16000)
            {
                ps->delta_angles[0] = -16000 - cmd->viewangles[0];
                sum = -16000;
            }
        }
        ps->viewangles[i] = sum * (360.0f / 65536.0f);
    }
}

// ------------------------------------------------------------------ traces

void CPlayerMove::mfTrace(STrace* out, const float* start, const float* mins, const float* maxs, const float* end)
{
    // The player's own number is excluded, so he does not collide with himself. The players found
    // overlapping at the start of the step are skipped as well, and an empty list goes in as null.
    mpMove->trace(out, start, mins, maxs, end, mpMove->ps->numObj, mpMove->tracemask,
                  mStep.passed.count ? &mStep.passed : nullptr);
}

// Chooses the client's or the server's trace by the move now running in gPlayerMove. The extra
// pointer carries the SMovePassed list from mfTrace or is null, and a pass number outside the
// object table means that no object is excluded.
void PlayerMoveTrace(STrace* out, const float* start, const float* mins, const float* maxs, const float* end,
                     int passNum, int mask, void* extra)
{
    const SMovePassed* passed = static_cast<const SMovePassed*>(extra);
    const int* skip = passed ? passed->numbers : nullptr;
    const int numSkip = passed ? passed->count : 0;
    if (gPlayerMove.mpMove && gPlayerMove.mpMove->clientSide)
    {
        *out = gcCLG.mfTrace(start, mins, maxs, end, passNum, mask, skip, numSkip);
        return;
    }
    CSObject* pass = (passNum >= 0 && passNum < MAX_OBJECTS) ? gServer.mpObjects[passNum] : nullptr;
    *out = gServer.mWorld.mfTrace(start, mins, maxs, end, pass, mask, 0, skip, numSkip);
}

// Collects the distinct objects touched in one step; mfMoveStep empties the list at the start of
// each step. The world, a miss, a repeat and anything past 32 entries are dropped.
void CPlayerMove::mfAddTouch(int number)
{
    SPlayerMove* pm = mpMove;
    if (number == 0 || number == NO_GROUND || pm->numtouch >= 32)
        return;
    for (int i = 0; i < pm->numtouch; i++)
        if (pm->touchents[i] == number)
            return;
    pm->touchents[pm->numtouch++] = number;
}

// Traces from the origin to itself, so startsolid tells whether the box overlaps something where
// it stands. The trace also leaves the nearest plane in gWorld, which mfFreeFromSolid uses.
bool CPlayerMove::mfIsStuck()
{
    STrace tr;
    PlayerState* ps = mpMove->ps;
    mfTrace(&tr, ps->origin, mpMove->mins, mpMove->maxs, ps->origin);
    return tr.startsolid != 0;
}

// Finds the players whose boxes already overlap this one and lets the rest of the step pass
// through them, so that two players inside each other can walk apart. It needs the box from
// mfSetBoxAndDuck and the cleared list in mStep.
void CPlayerMove::mfPassOverlappedPlayers()
{
    // A box in the level passes nobody: getting free sees to it as ever.
    // Other objects are looked past but not passed.
    PlayerState* ps = mpMove->ps;
    SMovePassed& passed = mStep.passed;
    SMovePassed found = {};   // every box found so far, a player's or not
    const int room = (int)(sizeof found.numbers / sizeof found.numbers[0]);
    while (found.count < room)
    {
        STrace tr;
        // Traces against the found list and not through mfTrace, so each round reveals the next
        // overlapping object. With player 3 and object 40 overlapping, the rounds find 3, then 40,
        // then nothing, and only 3 enters the passed list.
        mpMove->trace(&tr, ps->origin, mpMove->mins, mpMove->maxs, ps->origin, ps->numObj, mpMove->tracemask,
                      found.count ? &found : nullptr);
        const int number = tr.startsolid ? HitNumber(tr) : 0;
        if (number == 0 || number == NO_GROUND)
            return;
        found.numbers[found.count++] = number;
        if (HitPlayer(tr))
            passed.numbers[passed.count++] = number;
    }
}

// ------------------------------------------------------------------ outer loop and one step

void CPlayerMove::mfPlayerMove(SPlayerMove* move)
{
    // After the move mpMove reads a copy of it: the caller's record goes
    // with the caller's frame.
    struct SKeepLast
    {
        CPlayerMove* self;
        SPlayerMove* move;
        ~SKeepLast()
        {
            // Being in a destructor, this runs on the early returns and on an exception as well,
            // so mpMove does not keep pointing at the caller's record.
            self->mLast = *move;
            self->mpMove = &self->mLast;
        }
    } keep{ this, move };
    try
    {
        mpMove = move;
        PlayerState* ps = move->ps;
        const float F = move->cmd.time;
        // A time that is not finite runs no step.
        if (!ps || !std::isfinite(F))
            return;
        // A command older than the state has already been simulated, so it changes nothing.
        if (F < ps->commandTime)
            return;
        // At most one second is simulated. With commandTime at 10 and a command for 13, the state
        // jumps to 12 and the first two seconds are dropped.
        if (F - ps->commandTime > 1.0f)
            ps->commandTime = F - 1.0f;
        while (ps->commandTime != F)
        {
            float left = F - ps->commandTime;
            // A command covering 0.2 seconds runs as three steps of 0.066 and a last one of about
            // 0.002. Short steps keep the result less dependent on the rate at which commands
            // arrive.
            float next = ps->commandTime + (left < MAX_STEP ? left : MAX_STEP);
            // At large times a step can round back to the start: end there.
            if (!(next > ps->commandTime))
            {
                ps->commandTime = F;
                break;
            }
            move->cmd.time = next;
            mfMoveStep();
        }
        // The steps overwrote the command's time with their own, so the caller's value is put
        // back.
        move->cmd.time = F;
        move->onLadderFlag = ps->bOnLadder;
    }
    catch (...)
    {
        // Leaves a trace of this method in the history, then lets the caller handle the exception.
        if (gpSystem)
            gpSystem->mfPushHistory("%s", "CPlayerMove::mfPlayerMove");
        throw;
    }
}

// Runs one step from ps->commandTime to cmd->time. The order is fixed: command and flags, angles,
// box, getting free, ground, timers, one movement mode, then fresh probes for the new position.
void CPlayerMove::mfMoveStep()
{
    SPlayerMove* pm = mpMove;
    PlayerState* ps = pm->ps;
    SUCmd* cmd = &pm->cmd;

    // 1.
    mnMoveCount++;
    pm->numtouch = 0;
    pm->watertype = 0;
    pm->waterlevel = 0;

    // 2. Render flags.
    int buttons = cmd->buttons & 0xff;
    if (buttons & 0x10)
        ps->rfFlags |= 0x10000000;
    else
        ps->rfFlags &= ~0x10000000;
    if (buttons & 8)
        ps->rfFlags |= 0x4;
    else
        ps->rfFlags &= ~0x4;
    int weapon = ps->stats[2];
    // A weapon number outside the 16 ammo slots counts as having no ammo, which also keeps the
    // index in range.
    bool hasAmmo = weapon >= 0 && weapon < 16 && ps->ammo[weapon] != 0;
    if ((buttons & 1) && ps->ePM != 5 && !(ps->pm_flags & PMF_RESPAWNED) && hasAmmo)
        ps->rfFlags |= 0x8000;
    else
        ps->rfFlags &= ~0x8000;

    // 3.
    if (ps->stats[0] > 0 && !(buttons & 3))
        ps->pm_flags &= ~PMF_RESPAWNED;
    // Wipes the command only after the render flags were taken from the local copy of the buttons,
    // so flag 0x4 still shows while the player cannot act.
    if (buttons & 8)
    {
        cmd->buttons = 0;
        cmd->forwardmove = cmd->sidemove = cmd->upmove = 0;
    }

    // 4.
    memset(&mStep, 0, sizeof mStep);
    float ft = cmd->time - ps->commandTime;
    // Keeps the step between 0.001 and 0.2 seconds; the negated test also sends a value that is
    // not a number to the lower limit. Later code divides by this time.
    if (!(ft >= 0.001f))
        ft = 0.001f;
    else if (ft > 0.2f)
        ft = 0.2f;
    mStep.frametime = ft;
    ps->commandTime = cmd->time;
    // The state before the move is kept because mfLandingImpact and the landing timer need the
    // fall speed, which the slide has removed by the time the ground is found.
    Copy3(ps->origin, mStep.previous_origin);
    Copy3(ps->velocity, mStep.previous_velocity);

    // 5.
    mfUpdateViewAngles(ps, cmd);
    AnglesToAxes(ps->viewangles, mStep.forward, mStep.right, mStep.up);

    // 6.
    if (cmd->upmove < 10)
        ps->pm_flags &= ~PMF_JUMP_HELD;
    if (cmd->forwardmove < 0)
        ps->pm_flags |= PMF_BACKWARDS_RUN;
    else if (cmd->forwardmove > 0 || (cmd->forwardmove == 0 && cmd->sidemove))
        ps->pm_flags &= ~PMF_BACKWARDS_RUN;

    // 7.
    if (ps->ePM > 2)
    {
        cmd->forwardmove = cmd->sidemove = cmd->upmove = 0;
        cmd->buttons &= ~2;
    }

    // 8.
    switch (ps->ePM)
    {
    case 1:
        mfSetBoxAndDuck();
        mfNoclipStep();
        mfCountDownTimers();
        return;
    case 2:
        mfSetBoxAndDuck();
        mfPassOverlappedPlayers();
        mfFlyStep();
        mfCountDownTimers();
        return;
    case 4:
    case 5:
        return;
    default:
        break;
    }

    // The level before the move is saved here, for mfWaterTransitionEvents to compare with the
    // second probe at the end.
    mfProbeWater();
    mStep.previous_waterlevel = pm->waterlevel;
    mfSetBoxAndDuck();
    mfPassOverlappedPlayers();
    // True means the origin had to be shifted; a second attempt then follows the move. That one
    // passes false, so previous_origin stays the start of this step.
    bool freed = mfFreeFromSolid(true);
    mfProbeGround();
    if (ps->ePM == 3)
        mfDeadStep();
    // Counting down before the mode is chosen means a water jump whose time runs out in this step
    // already gets normal movement.
    mfCountDownTimers();

    // The first matching case wins: flight beats the grapple, which beats a water jump, then
    // swimming, walking and the air. Water level 1 still walks; swimming begins at 2.
    if (ps->powerups[0] != 0)
        mfFlyStep();
    else if (ps->pm_flags & PMF_GRAPPLE_PULL)
    {
        // This only sets the velocity toward the hook; the air step after it does the moving.
        mfGrappleStep();
        mfAirStep();
    }
    else if (ps->pm_flags & PMF_TIME_WATERJUMP)
        mfWaterJumpStep();
    else if (pm->waterlevel >= 2)
        mfSwimStep();
    else if (mStep.walking)
        mfWalkStep();
    else
        mfAirStep();

    if (freed)
        mfFreeFromSolid(false);

    // Probes again so that the ground object and water level describe where the player ended up.
    // The bob and the water events below read them.
    mfProbeGround();
    mfProbeWater();
    mfAdvanceBob();
    mfWaterTransitionEvents();
}

// ------------------------------------------------------------------ sliding

bool CPlayerMove::mfSlide(bool gravity)
{
    // Moves the box for the whole frametime, turning the velocity along each surface it meets, and
    // returns whether anything was hit. mfStepSlide uses that answer to decide whether to try a
    // step up.
    PlayerState* ps = mpMove->ps;
    const float entryVelocity[3] = { ps->velocity[0], ps->velocity[1], ps->velocity[2] };
    bool restarted = false;

restart:
    float primal[3], endVelocity[3];
    Copy3(ps->velocity, primal);
    Copy3(ps->velocity, endVelocity);
    if (gravity)
    {
        // Moves with the average of the speeds before and after gravity, which gives the right
        // distance under constant acceleration. With gravity 800, 0.05 seconds and no vertical
        // speed, the end speed is -40 and the move uses -20; the -40 is stored when the slide is
        // done.
        endVelocity[2] -= ps->gravity * mStep.frametime;
        ps->velocity[2] = (ps->velocity[2] + endVelocity[2]) * 0.5f;
        primal[2] = endVelocity[2];
        if (mStep.groundPlane)
            ClipVelocity(ps->velocity, mStep.groundTrace.plane.normal, ps->velocity, OVERCLIP);
    }

    float planes[5][3];
    int numplanes = 0;
    // The ground is the first plane, so hitting a wall cannot turn the velocity into the floor.
    // The starting direction follows as a plane of its own, so clipping cannot turn the player
    // back against it.
    if (mStep.groundPlane)
        Copy3(mStep.groundTrace.plane.normal, planes[numplanes++]);
    Copy3(ps->velocity, planes[numplanes]);
    Norm3(planes[numplanes]);
    numplanes++;

    float timeLeft = mStep.frametime;
    bool blocked = false;
    for (int bump = 0; bump < 6; bump++)
    {
        float end[3];
        for (int k = 0; k < 3; k++)
            end[k] = ps->origin[k] + timeLeft * ps->velocity[k];
        STrace tr;
        mfTrace(&tr, ps->origin, mpMove->mins, mpMove->maxs, end);

        // Completely stuck: the first time, the box is freed and the slide begins again with the
        // velocity it came in with. The second time it gives up and drops the vertical speed, so
        // gravity does not build up while stuck.
        if (tr.allsolid)
        {
            if (!restarted)
            {
                restarted = true;
                mfFreeFromSolid(false);
                Copy3(entryVelocity, ps->velocity);
                goto restart;
            }
            ps->velocity[2] = 0;
            return true;
        }
        // Real progress forgets the collected planes, the ground and starting direction included.
        // They matter only while the box is held at one spot.
        if (tr.fraction > 0.001024f)
        {
            Copy3(tr.endpos, ps->origin);
            numplanes = 0;
        }
        if (tr.fraction == 1.0f)
            break;
        blocked = true;

        mfAddTouch(HitNumber(tr));
        // Only the unused part of the time is left: 0.05 seconds with a hit at 0.4 of the way
        // leaves 0.03.
        timeLeft -= timeLeft * tr.fraction;

        // Keeps the index inside planes[5]. A box held by that many planes simply stops.
        if (numplanes >= 5)
        {
            Clear3(ps->velocity);
            return true;
        }

        int i;
        // Hitting nearly the same plane again means rounding left the box against it. Adding the
        // normal to the velocity nudges it away, and the next trace tries again.
        for (i = 0; i < numplanes; i++)
            if (Dot3(tr.plane.normal, planes[i]) > 0.99f)
            {
                for (int k = 0; k < 3; k++)
                    ps->velocity[k] += tr.plane.normal[k];
                break;
            }
        if (i < numplanes)
            continue;
        Copy3(tr.plane.normal, planes[numplanes]);
        numplanes++;

        for (i = 0; i < numplanes; i++)
        {
            float into = Dot3(ps->velocity, planes[i]);
            // Skips a plane the velocity already leaves, since clipping is needed only when moving
            // into it or almost along it.
            if (into >= 0.1f)
                continue;
            if (-into > mStep.impactSpeed)
                mStep.impactSpeed = -into;

            // The velocity at the end of the frame is clipped alongside the moving one. Otherwise
            // the copy after the loop would bring back speed into the wall.
            float clipV[3], endClipV[3];
            ClipVelocity(ps->velocity, planes[i], clipV, OVERCLIP);
            ClipVelocity(endVelocity, planes[i], endClipV, OVERCLIP);

            for (int j = 0; j < numplanes; j++)
            {
                if (j == i)
                    continue;
                if (Dot3(clipV, planes[j]) >= 0.1f)
                    continue;
                ClipVelocity(clipV, planes[j], clipV, OVERCLIP);
                ClipVelocity(endClipV, planes[j], endClipV, OVERCLIP);
                // Clipping on the second plane pushed the velocity back into the first, so both
                // planes form a crease and only motion along it remains. For walls with normals
                // (1,0,0) and (0,1,0) the crease is vertical, and just the vertical speed
                // survives.
                if (Dot3(clipV, planes[i]) >= 0)
                    continue;
                float dir[3];
                Cross3(planes[i], planes[j], dir);
                Norm3(dir);
                float d = Dot3(dir, ps->velocity);
                for (int k = 0; k < 3; k++)
                    clipV[k] = dir[k] * d;
                d = Dot3(dir, endVelocity);
                for (int k = 0; k < 3; k++)
                    endClipV[k] = dir[k] * d;
                // A third plane that blocks the crease makes a corner with no way out, so the
                // player stops.
                for (int m = 0; m < numplanes; m++)
                {
                    if (m == i || m == j)
                        continue;
                    if (Dot3(clipV, planes[m]) >= 0.01f)
                        continue;
                    Clear3(ps->velocity);
                    return true;
                }
            }
            Copy3(clipV, ps->velocity);
            Copy3(endClipV, endVelocity);
            break;
        }
    }

    if (gravity)
        Copy3(endVelocity, ps->velocity);
    // While pm_time runs, the speed lost to collisions is given back, gravity excepted, so a timed
    // push is not eaten by a wall.
    if (ps->pm_time != 0)
        Copy3(primal, ps->velocity);
    return blocked;
}

// Slides normally first, and if that was blocked, slides again from 18 units higher and sets the
// box back down. On a step 10 high, the box rises 18, moves over the edge and drops 8 onto it.
void CPlayerMove::mfStepSlide(bool gravity)
{
    PlayerState* ps = mpMove->ps;
    float S[3], SV[3];
    Copy3(ps->origin, S);
    Copy3(ps->velocity, SV);
    if (!mfSlide(gravity))
        return;

    STrace tr;
    float down[3] = { S[0], S[1], S[2] - STEPSIZE };
    mfTrace(&tr, S, mpMove->mins, mpMove->maxs, down);
    // No step up while rising unless walkable ground lies within 18 units below the start; this
    // keeps a jump from catching on ledges.
    if (ps->velocity[2] > 0 && (tr.fraction == 1.0f || tr.plane.normal[2] < 0.7f))
        return;

    float U[3] = { S[0], S[1], S[2] + STEPSIZE };
    // A trace of no length only asks whether the box fits at the raised spot. If it does not, the
    // result of the plain slide stands.
    mfTrace(&tr, U, mpMove->mins, mpMove->maxs, U);
    if (tr.startsolid)
    {
        mfDebug("%i:bend can't step\n");
        return;
    }

    float D[3];
    // The plain slide's end point is kept as the fallback, and the second slide starts with the
    // original velocity, not the one already clipped.
    Copy3(ps->origin, D);
    Copy3(U, ps->origin);
    Copy3(SV, ps->velocity);
    mfSlide(gravity);

    float dn[3] = { ps->origin[0], ps->origin[1], ps->origin[2] - STEPSIZE };
    mfTrace(&tr, ps->origin, mpMove->mins, mpMove->maxs, dn);
    if (!tr.startsolid)
        Copy3(tr.endpos, ps->origin);
    else
    {
        // The raised slide ended inside something. If it got at least one unit away, the point
        // halfway back is tried; otherwise, or if that fails too, the plain slide's position is
        // used.
        float off[3] = { ps->origin[0] - U[0], ps->origin[1] - U[1], ps->origin[2] - U[2] };
        if (Length3(off) >= 1.0f)
        {
            for (int k = 0; k < 3; k++)
                ps->origin[k] = (ps->origin[k] + U[k]) * 0.5f;
            float dn2[3] = { ps->origin[0], ps->origin[1], ps->origin[2] - STEPSIZE };
            mfTrace(&tr, ps->origin, mpMove->mins, mpMove->maxs, dn2);
            if (!tr.startsolid)
                Copy3(tr.endpos, ps->origin);
            else
                Copy3(D, ps->origin);
        }
        else
            Copy3(D, ps->origin);
    }
    if (tr.fraction < 1.0f)
        ClipVelocity(ps->velocity, tr.plane.normal, ps->velocity, OVERCLIP);
}

// ------------------------------------------------------------------ getting free

bool CPlayerMove::mfFreeFromSolid(bool record)
{
    // Pushes a stuck box out of the level in growing measures: out along the nearest planes, then
    // back to old_origin, then a search of nearby points. Returns true when the origin was changed
    // to a free one, and false when nothing was wrong or nothing helped.
    PlayerState* ps = mpMove->ps;
    // The prediction does not correct positions and merely records the start of the step.
    if (mpMove->clientSide)
    {
        if (record)
            Copy3(ps->origin, mStep.previous_origin);
        return false;
    }

    float O[3];
    Copy3(ps->origin, O);
    float kept[5][3];
    int numKept = 0;
    SPlane* lastPlane = nullptr;
    bool success = false;

    for (int round = 0; round < 5; round++)
    {
        // Reset before the test, because the trace inside mfIsStuck reports its nearest plane here
        // and an old one would push the wrong way. A negative distance is the depth inside that
        // plane.
        gWorld.mpNearestPlane = nullptr;
        gWorld.mfNearestDist = 1.0f;
        if (mfIsStuck())
        {
            SPlane* p = gWorld.mpNearestPlane;
            float d = gWorld.mfNearestDist;
            if (!p || !(d < 0))
                break;
            lastPlane = p;
            // The distance is negative, so subtracting moves outward: depth -2 on a floor facing
            // up raises the origin by 2.
            for (int k = 0; k < 3; k++)
                ps->origin[k] -= d * p->normal[k];
            if (numKept < 5)
                Copy3(p->normal, kept[numKept++]);
            float N[3] = { 0, 0, 0 };
            for (int i = 0; i < numKept; i++)
                for (int k = 0; k < 3; k++)
                    N[k] += kept[i][k];
            // Adds a small push along the sum of the normals so far, 0.16 units for a single plane
            // and at most 0.31. Opposing normals cancel out, and the test then avoids dividing by
            // a length near zero.
            if (fabsf(N[0]) > 0.031f || fabsf(N[1]) > 0.031f || fabsf(N[2]) > 0.031f)
            {
                float len = Length3(N);
                float push = (len < 2 ? len : 2) * 0.15f + 0.01f;
                for (int k = 0; k < 3; k++)
                    ps->origin[k] += N[k] / len * push;
            }
            continue;
        }
        if (record)
            Copy3(ps->origin, mStep.previous_origin);
        // Free at the first look: this is the normal case, and the spot is remembered as the place
        // to return to when a later step gets stuck.
        if (round == 0)
        {
            Copy3(ps->origin, ps->old_origin);
            return false;
        }
        success = true;
        break;
    }

    if (!success)
    {
        Copy3(O, ps->origin);
        if (!mfIsStuck())
            success = true;
        else
        {
            Copy3(ps->old_origin, ps->origin);
            if (!mfIsStuck())
                return true;
            // Tries the 3 by 3 columns around the start from the bottom up, 0 to 17 units high, so
            // the lowest free spot wins. At worst this costs 162 traces.
            for (int k = 0; k < 18 && !success; k++)
                for (int i = -1; i <= 1 && !success; i++)
                    for (int j = -1; j <= 1 && !success; j++)
                    {
                        ps->origin[0] = O[0] + i;
                        ps->origin[1] = O[1] + j;
                        ps->origin[2] = O[2] + k;
                        if (!mfIsStuck())
                            success = true;
                    }
            if (!success)
            {
                Copy3(O, ps->origin);
                return false;
            }
        }
    }

    float D[3] = { ps->origin[0] - O[0], ps->origin[1] - O[1], ps->origin[2] - O[2] };
    if (fabsf(D[0]) > 0.031f || fabsf(D[1]) > 0.031f || fabsf(D[2]) > 0.031f)
    {
        Norm3(D);
        // Pushed mostly upward means the player was sunk in the floor, so that plane is entered as
        // the ground. A slide restarted by mfSlide then clips against it.
        if (D[2] > 0.7f && lastPlane)
        {
            memset(&mStep.groundTrace, 0, sizeof mStep.groundTrace);
            mStep.groundTrace.fraction = 0;
            Copy3(O, mStep.groundTrace.endpos);
            mStep.groundTrace.plane = *lastPlane;
            mStep.groundPlane = 1;
        }
        // Removes only the part of the velocity that points back into what the box was pushed out
        // of.
        float dv = Dot3(D, ps->velocity);
        if (dv < 0)
            for (int k = 0; k < 3; k++)
                ps->velocity[k] -= D[k] * dv;
    }
    Copy3(ps->origin, ps->old_origin);
    return true;
}

// ------------------------------------------------------------------ box, water, ground, ladder

void CPlayerMove::mfSetBoxAndDuck()
{
    // Builds the collision box with the origin at the feet and decides on ducking. It must run
    // before any trace of the step, since they all read mins and maxs.
    SPlayerMove* pm = mpMove;
    PlayerState* ps = pm->ps;
    float w = 16, b = 0;
    // A bot may have a narrower box, 4 to 16 units to each side, with its bottom between -32 and
    // 32. A half width of 0 stands for the usual 16, and the negated tests catch values that are
    // not numbers.
    if (mbBotBox)
    {
        w = mfBotHalfWidth == 0 ? 16 : mfBotHalfWidth;
        if (!(w >= 4))
            w = 4;
        else if (w > 16)
            w = 16;
        b = mfBotBottom;
        if (!(b >= -32))
            b = -32;
        else if (b > 32)
            b = 32;
    }
    pm->mins[0] = pm->mins[1] = -w;
    pm->mins[2] = b;
    pm->maxs[0] = pm->maxs[1] = w;

    // A dead body is only 8 units high, so it fits under things and does not block like a standing
    // player.
    if (ps->ePM == 3)
    {
        pm->maxs[2] = 8;
        ps->viewheight = 55;
        return;
    }
    // Ducking starts at once, but standing up needs room: the 64-unit box is tested where the
    // player is, and under a low ceiling the flag stays set although the key was released.
    if (pm->cmd.upmove < 0)
        ps->pm_flags |= PMF_DUCKED;
    else if (ps->pm_flags & PMF_DUCKED)
    {
        pm->maxs[2] = 64;
        STrace tr;
        mfTrace(&tr, ps->origin, pm->mins, pm->maxs, ps->origin);
        if (!tr.startsolid)
            ps->pm_flags &= ~PMF_DUCKED;
    }
    if (ps->pm_flags & PMF_DUCKED)
    {
        pm->maxs[2] = 32;
        ps->viewheight = 35;
    }
    else
    {
        pm->maxs[2] = 64;
        ps->viewheight = 55;
    }
}

// Sets the level by three samples: 1 with liquid one unit above the feet, 2 when it also reaches
// half the eye height, 3 when it covers the eyes. A dry sample ends the climb. The eye height is
// the one last set, so a duck in this step counts from the second probe on.
void CPlayerMove::mfProbeWater()
{
    SPlayerMove* pm = mpMove;
    PlayerState* ps = pm->ps;
    pm->waterlevel = 0;
    pm->watertype = 0;
    float p[3] = { ps->origin[0], ps->origin[1], ps->origin[2] + 1 };
    int cont = pm->pointcontents(p);
    if (!(cont & MASK_LIQUID))
        return;
    pm->watertype = cont;
    pm->waterlevel = 1;
    p[2] = ps->origin[2] + ps->viewheight / 2;
    if (!(pm->pointcontents(p) & MASK_LIQUID))
        return;
    pm->waterlevel = 2;
    p[2] = ps->origin[2] + ps->viewheight;
    if (pm->pointcontents(p) & MASK_LIQUID)
        pm->waterlevel = 3;
}

// Looks for a ladder in reach and leaves the answer in both mStep and the player state. The dead
// cannot hold on to one.
void CPlayerMove::mfProbeLadder()
{
    PlayerState* ps = mpMove->ps;
    ps->bOnLadder = 0;
    mStep.ladder = 0;
    if (ps->stats[0] <= 0)
        return;

    float* A = mStep.ladderA;
    float* B = mStep.ladderB;
    float* fwd = mStep.ladderForward;
    // The directions are worked out once per step, from the view as it was. The walk and air modes
    // flatten mStep.forward later, and the probe after the move must not see that.
    if (!mStep.ladderDirs)
    {
        // The variable is looked up once it exists, not by name every step.
        static CVariable* ladderControl;
        if (!ladderControl)
            ladderControl = FindVariable("sv_laddercontrol");
        float f = ladderControl && ladderControl->mfIsRegistered() ? ladderControl->mValue : 0;
        if (!(f >= 0))
            f = 0;
        else if (f > 1)
            f = 1;
        fwd[0] = mStep.forward[0];
        fwd[1] = mStep.forward[1];
        fwd[2] = 0;
        float rgt[3] = { mStep.right[0], mStep.right[1], 0 };
        Norm3(fwd);
        Norm3(rgt);
        for (int k = 0; k < 3; k++)
        {
            // The control value spreads the two probe directions: 0 makes both point straight
            // ahead, 0.5 gives the two diagonals, and 1 gives right and left.
            A[k] = (1 - f) * fwd[k] + f * rgt[k];
            B[k] = (1 - f) * fwd[k] - f * rgt[k];
        }
        Norm3(A);
        Norm3(B);
        mStep.ladderDirs = 1;
    }

    // The box is shrunk a little so that the floor, or a wall being brushed, does not stop the
    // probe before it reaches the ladder.
    float mins[3] = { mpMove->mins[0] + 1, mpMove->mins[1] + 1, mpMove->mins[2] + 2 };
    float maxs[3] = { mpMove->maxs[0] - 1, mpMove->maxs[1] - 1, mpMove->maxs[2] - 2 };
    bool found = false;
    STrace tr;
    for (const float* dir : { (const float*)A, (const float*)B })
    {
        float end[3];
        for (int k = 0; k < 3; k++)
            end[k] = ps->origin[k] + 5.5f * dir[k];
        mfTrace(&tr, ps->origin, mins, maxs, end);
        if (tr.fraction < 1.0f && (SurfaceFlags(tr) & SURF_LADDER))
        {
            found = true;
            break;
        }
    }
    // With no ladder face ahead, a view of more than 30 degrees upward looks for a ledge: up, one
    // unit forward, then down to 18 above the feet. Walkable ground there counts as the ladder's
    // end, so the climb does not stop short of the top. At forward[2] of 0.75 the upward reach is
    // 40 units.
    if (!found && mStep.forward[2] > 0.5f)
    {
        // Looking up at the top of a ladder.
        const float bmins[3] = { -16, -16, 0 }, bmaxs[3] = { 16, 16, 8 };
        float up[3] = { ps->origin[0], ps->origin[1], ps->origin[2] + (mStep.forward[2] - 0.5f) * 128 + 8 };
        mfTrace(&tr, ps->origin, bmins, bmaxs, up);
        if (!tr.startsolid)
        {
            float from[3], ahead[3];
            Copy3(tr.endpos, from);
            for (int k = 0; k < 3; k++)
                ahead[k] = from[k] + fwd[k];
            mfTrace(&tr, from, bmins, bmaxs, ahead);
            if (tr.fraction > 0.1f)
            {
                Copy3(tr.endpos, from);
                float low[3] = { from[0], from[1], ps->origin[2] + 18 };
                mfTrace(&tr, from, bmins, bmaxs, low);
                if (tr.fraction < 1.0f && tr.plane.normal[2] > 0.7f)
                    found = true;
            }
        }
    }
    mStep.ladder = found;
    ps->bOnLadder = found;
}

void CPlayerMove::mfGroundAllSolid()
{
    mfDebug("%i:allsolid\n");
    mpMove->ps->groundObjectNum = NO_GROUND;
    mStep.groundPlane = 0;
    mStep.walking = 0;
}

// Marks the player as airborne. The backwards-jump flag is renewed only if he stood on something
// until now and the ground is more than 64 units below, so running down stairs does not change it.
void CPlayerMove::mfGroundLost()
{
    PlayerState* ps = mpMove->ps;
    if (ps->groundObjectNum != NO_GROUND)
    {
        mfDebug("%i:lift\n");
        STrace tr;
        float end[3] = { ps->origin[0], ps->origin[1], ps->origin[2] - 64 };
        mfTrace(&tr, ps->origin, mpMove->mins, mpMove->maxs, end);
        if (tr.fraction == 1.0f)
        {
            if (mpMove->cmd.forwardmove < 0)
                ps->pm_flags |= PMF_BACKWARDS_JUMP;
            else
                ps->pm_flags &= ~PMF_BACKWARDS_JUMP;
        }
    }
    ps->groundObjectNum = NO_GROUND;
    mStep.groundPlane = 0;
    mStep.walking = 0;
}

// Finds what the player stands on within a quarter unit below. There are three outcomes: walkable
// ground, a slope too steep to walk on but still a plane to clip against, and no ground.
void CPlayerMove::mfProbeGround()
{
    PlayerState* ps = mpMove->ps;
    mfProbeLadder();
    float end[3] = { ps->origin[0], ps->origin[1], ps->origin[2] - 0.25f };
    STrace tr;
    mfTrace(&tr, ps->origin, mpMove->mins, mpMove->maxs, end);
    mStep.groundTrace = tr;

    if (tr.allsolid)
    {
        mfGroundAllSolid();
        return;
    }
    if (tr.fraction == 1.0f)
    {
        mfGroundLost();
        return;
    }
    // Rising away from the surface faster than 10 units per second counts as having left it.
    // Without this, a fresh jump or a push upward would be caught by the ground it starts from.
    if (ps->velocity[2] > 0 && Dot3(ps->velocity, tr.plane.normal) > 10)
    {
        mfDebug("%i:kickoff\n");
        if (mpMove->cmd.forwardmove < 0)
            ps->pm_flags |= PMF_BACKWARDS_JUMP;
        else
            ps->pm_flags &= ~PMF_BACKWARDS_JUMP;
        ps->groundObjectNum = NO_GROUND;
        mStep.groundPlane = 0;
        mStep.walking = 0;
        return;
    }
    // 0.7 is the cosine of about 45.6 degrees. On a steeper slope groundPlane stays set, so the
    // slide follows the surface, but the player moves by the air rules.
    if (tr.plane.normal[2] < 0.7f)
    {
        mfDebug("%i:steep\n");
        mStep.groundPlane = 1;
        mStep.walking = 0;
        ps->groundObjectNum = NO_GROUND;
        return;
    }

    mStep.groundPlane = 1;
    mStep.walking = 1;
    // Touching walkable ground ends a water jump early and gives back control.
    if (ps->pm_flags & PMF_TIME_WATERJUMP)
    {
        ps->pm_flags &= ~(PMF_TIME_WATERJUMP | PMF_TIME_LAND);
        ps->pm_time = 0;
    }
    // The player had no ground until now, so this is a landing. The impact has to be measured
    // before the number below is overwritten.
    if (ps->groundObjectNum == NO_GROUND)
    {
        mfDebug("%i:Land\n");
        mfLandingImpact();
        // The fall stops on the ground: otherwise the walk's clip and
        // rescale would turn the fall speed into a bounce.
        ClipVelocity(ps->velocity, tr.plane.normal, ps->velocity, OVERCLIP);
        // Uses the speed from the start of the step, because the current one has just been
        // clipped. While this quarter second runs, mfTryWaterJump refuses to start.
        if (mStep.previous_velocity[2] < -200)
        {
            ps->pm_flags |= PMF_TIME_LAND;
            ps->pm_time = 0.25f;
        }
    }
    ps->groundObjectNum = HitNumber(tr);
    mfAddTouch(ps->groundObjectNum);
}

// Works out the speed at contact from the start of the step by v² = a² + 2gd, since the landing
// may fall anywhere within it. Starting at -300 with gravity 800 and 5 units of drop gives the
// root of 98000, about 313.
void CPlayerMove::mfLandingImpact()
{
    SPlayerMove* pm = mpMove;
    PlayerState* ps = pm->ps;
    float a = mStep.previous_velocity[2];
    float g = ps->gravity;
    float d = mStep.previous_origin[2] - ps->origin[2];
    float k = a * a + 2 * g * d;
    if (k < 0)
        return;
    float impact = -sqrtf(k);
    // Landing ducked doubles the impact. Water softens it to a half at level 1 and a quarter at
    // level 2, and at level 3 there is none.
    if (ps->pm_flags & PMF_DUCKED)
        impact *= 2;
    if (pm->waterlevel == 3)
        return;
    if (pm->waterlevel == 2)
        impact *= 0.25f;
    else if (pm->waterlevel == 1)
        impact *= 0.5f;
    if (fabsf(impact) < 1 || (SurfaceFlags(mStep.groundTrace) & SURF_NODAMAGE))
        return;
    float vx = mStep.previous_velocity[0], vy = mStep.previous_velocity[1];
    float u[3] = { vx, vy, impact };
    Norm3(u);
    // A square hit counts in full and a glancing one down to 0.4, with half the sideways speed
    // mixed in. The straight fall at 313 onto a flat floor keeps 313 and sends an event with
    // parameter 31; up to 200 there is no event.
    float strength = (fabsf(Dot3(u, mStep.groundTrace.plane.normal)) * 0.6f + 0.4f) *
                     sqrtf(impact * impact + (vx / 2) * (vx / 2) + (vy / 2) * (vy / 2));
    if (strength > 200)
        mfAddEvent(EV_FALL, (int)(strength * 0.1f));
}

// ------------------------------------------------------------------ friction and acceleration

float CPlayerMove::mfCommandScale(const SUCmd* cmd)
{
    // Returns the factor that makes the wish speed follow the largest axis, so a diagonal is no
    // faster than a straight run. At speed 320, forward 127 gives 2.52 and a wish of 320; forward
    // and side 127 give about 1.78, and the longer vector again comes to 320. No input returns 0
    // before the division.
    int f = cmd->forwardmove, s = cmd->sidemove, u = cmd->upmove;
    int m = abs(f);
    if (abs(s) > m)
        m = abs(s);
    if (abs(u) > m)
        m = abs(u);
    if (m == 0)
        return 0;
    float total = sqrtf((float)(f * f + s * s + u * u));
    return m * mpMove->ps->speed / (total * 127.0f);
}

// Slows only the motion along the ground; the part along the ground's normal is put back
// untouched. Off the ground the whole velocity is treated as motion. It has to run before the
// acceleration, or the new speed would be braked at once.
void CPlayerMove::mfApplyFriction()
{
    SPlayerMove* pm = mpMove;
    PlayerState* ps = pm->ps;
    float* v = ps->velocity;
    float s = Length3(v);
    float normalPart[3] = { 0, 0, 0 }, tang[3];
    Copy3(v, tang);
    if (mStep.walking)
    {
        const float* n = mStep.groundTrace.plane.normal;
        float d = Dot3(v, n);
        for (int k = 0; k < 3; k++)
        {
            normalPart[k] = n[k] * d;
            tang[k] = v[k] - normalPart[k];
        }
    }
    float o = Length3(tang);
    // Below one unit per second the motion is stopped outright, which also keeps the division
    // further down away from zero.
    if (o < 1)
    {
        Copy3(normalPart, v);
        return;
    }
    float ft = mStep.frametime;
    float drop = 0;
    if (pm->waterlevel <= 1 && !(ps->pm_flags & PMF_TIME_KNOCKBACK) &&
        (mStep.ladder || (mStep.walking && !(SurfaceFlags(mStep.groundTrace) & SURF_SLICK))))
    {
        // Slow movement is braked as if it ran at pl_StopSpeed, so it ends quickly rather than
        // fading out. At 50 units per second and 0.05 seconds the drop is 100 * 0.05 * 6 = 30,
        // leaving 20.
        float c = o < pl_StopSpeed.mValue ? pl_StopSpeed.mValue : s;
        drop += c * ft * pl_Friction.mValue;
    }
    if (pm->waterlevel)
        drop += o * ft * pm->waterlevel * pl_WaterFriction.mValue;
    if (ps->powerups[0] != 0 || ps->ePM == 2)
        drop += o * ft * pl_FlightFriction.mValue;
    // The drops from ground, water and flight add up. The limit at zero keeps them from reversing
    // the motion.
    float ns = o - drop;
    if (ns < 0)
        ns = 0;
    ns /= o;
    for (int k = 0; k < 3; k++)
        v[k] = normalPart[k] + tang[k] * ns;
}

// Adds speed only up to wishspeed along wishdir, which must have unit length. Speed in other
// directions is left alone, and moving faster than wished is not braked.
void CPlayerMove::mfAccelerateTo(const float* wishdir, float wishspeed, float accel)
{
    PlayerState* ps = mpMove->ps;
    float* v = ps->velocity;
    float ft = mStep.frametime;
    if (Treadglobe.mValue == 0)
    {
        if ((mStep.groundPlane || mpMove->waterlevel > 0) && wishspeed > pl_maxspeed.mValue)
            wishspeed = pl_maxspeed.mValue;
        float add = wishspeed - Dot3(v, wishdir);
        if (add <= 0)
            return;
        // At wish speed 320, acceleration 10 and 0.05 seconds this gives 160, cut to whatever is
        // still missing.
        float a = accel * wishspeed * ft;
        if (a > add)
            a = add;
        for (int k = 0; k < 3; k++)
            v[k] += wishdir[k] * a;
        return;
    }
    float f = ft > 0.001f ? ft : 0.001f;
    // For the device, x and y are blended toward a target instead of being accelerated, and z
    // alone uses the usual rule. With smoothing and 0.05 seconds the share q is about 0.17, so
    // short frames change less than the fixed 0.5 would.
    float tx = 0.1f * wishspeed * wishdir[0] / f;
    float ty = 0.1f * wishspeed * wishdir[1] / f;
    float q = 0.5f;
    if (Treadglobe_smooth_move.mValue != 0 && ft < 0.15f)
    {
        q = ft * 0.5f * 6.6667f;
        if (q < 0.05f)
            q = 0.05f;
    }
    v[0] = (1 - q) * v[0] + q * tx;
    v[1] = (1 - q) * v[1] + q * ty;
    float add = wishspeed - Dot3(v, wishdir);
    if (add > 0)
    {
        float a = wishspeed * accel * ft;
        if (a > add)
            a = add;
        v[2] += wishdir[2] * a;
    }
}

// Like the ordinary acceleration, but with its own limit and a weak gain: at 320 and 0.05 seconds
// it adds at most 32, so a jump can be steered only gently.
void CPlayerMove::mfAirAccelerateTo(const float* wishdir, float wishspeed)
{
    float* v = mpMove->ps->velocity;
    if (wishspeed > pl_maxairspeed.mValue)
        wishspeed = pl_maxairspeed.mValue;
    float add = wishspeed - Dot3(v, wishdir);
    if (add <= 0)
        return;
    float a = wishspeed * pl_AirAccelerate.mValue * mStep.frametime;
    if (a > add)
        a = add;
    for (int k = 0; k < 3; k++)
        v[k] += wishdir[k] * a;
}

// The wish velocity from the current forward and right vectors, or in world
// axes for the locomotion device; withUp adds upmove to its z.
void CPlayerMove::mfWishVelocity(float* wishvel, bool withUp)
{
    const SUCmd* cmd = &mpMove->cmd;
    float fm = cmd->forwardmove, sm = cmd->sidemove;
    if (Treadglobe.mValue != 0)
    {
        wishvel[0] = fm;
        wishvel[1] = sm;
        wishvel[2] = 0;
    }
    else
        for (int k = 0; k < 3; k++)
            wishvel[k] = mStep.forward[k] * fm + mStep.right[k] * sm;
    if (withUp)
        wishvel[2] += cmd->upmove;
}

namespace {
// Wish direction and speed from a wish velocity and the command scale.
float WishDirection(const float* wishvel, float scale, float* wishdir, const float* viewForward)
{
    Copy3(wishvel, wishdir);
    float speed = Norm3(wishdir) * scale;
    // Only the direction is replaced by the view's; the speed still comes from the command.
    if (Treadglobe_go_forward.mValue != 0)
    {
        Copy3(viewForward, wishdir);
        Norm3(wishdir);
    }
    return speed;
}
} // namespace

// ------------------------------------------------------------------ modes

void CPlayerMove::mfWalkStep()
{
    SPlayerMove* pm = mpMove;
    PlayerState* ps = pm->ps;
    const float* n = mStep.groundTrace.plane.normal;

    // Fully under water and looking away from the ground, the player swims off instead of walking
    // along the bottom.
    if (pm->waterlevel == 3 && Dot3(mStep.forward, n) > 0)
    {
        mfSwimStep();
        return;
    }
    // The jump has already cleared the ground flags, so the rest of this step must move by the air
    // or water rules.
    if (mfTryJump())
    {
        if (pm->waterlevel >= 2)
            mfSwimStep();
        else
            mfAirStep();
        return;
    }

    mfApplyFriction();
    mfChooseMoveDirection();
    float scale = mfCommandScale(&pm->cmd);
    // The view's axes are laid onto the slope and brought back to unit length, so looking up or
    // down does not change the walking speed. On a ladder they stay as they are, since the view's
    // pitch is what drives the climb.
    if (!mStep.ladder)
    {
        mStep.forward[2] = 0;
        mStep.right[2] = 0;
        ClipVelocity(mStep.forward, n, mStep.forward, OVERCLIP);
        ClipVelocity(mStep.right, n, mStep.right, OVERCLIP);
        Norm3(mStep.forward);
        Norm3(mStep.right);
    }
    float wishvel[3], wishdir[3];
    mfWishVelocity(wishvel, mStep.ladder != 0);
    float wishspeed = WishDirection(wishvel, scale, wishdir, mStep.forward);
    if (wishspeed > pl_maxspeed.mValue)
        wishspeed = pl_maxspeed.mValue;
    if (ps->pm_flags & PMF_DUCKED)
    {
        float cap = pl_DuckScale.mValue * ps->speed;
        if (wishspeed > cap)
            wishspeed = cap;
    }
    // With speed 320 and the default scale, level 1 allows about 267 and level 3 allows 160.
    if (pm->waterlevel)
    {
        // A float division: wading slows the walk by a third per level.
        float cap = ps->speed * (1 - pm->waterlevel / 3.0f * (1 - pl_SwimScale.mValue));
        if (wishspeed > cap)
            wishspeed = cap;
    }

    // On slick ground or after a knockback the weak air acceleration applies, and gravity pulls
    // the player down the slope.
    bool slick = (SurfaceFlags(mStep.groundTrace) & SURF_SLICK) || (ps->pm_flags & PMF_TIME_KNOCKBACK);
    mfAccelerateTo(wishdir, wishspeed, slick ? pl_AirAccelerate.mValue : pl_Accelerate.mValue);
    if (slick)
        ps->velocity[2] -= ps->gravity * mStep.frametime;

    // The speed is measured before the clip and restored after it, so following a slope changes
    // the direction but costs no speed.
    float speed = Length3(ps->velocity);
    ClipVelocity(ps->velocity, n, ps->velocity, OVERCLIP);
    float now = Norm3(ps->velocity);
    (void)now;
    Scale3(ps->velocity, speed);
    if (ps->velocity[0] == 0 && ps->velocity[1] == 0)
        return;
    mfStepSlide(false);
}

// Moves a player who is falling, on a steep slope, pulled by the grapple or on a ladder. The
// ladder has its own acceleration and speed limits and goes without gravity.
void CPlayerMove::mfAirStep()
{
    SPlayerMove* pm = mpMove;
    PlayerState* ps = pm->ps;
    mfApplyFriction();
    mfChooseMoveDirection();
    float scale = mfCommandScale(&pm->cmd);
    if (!mStep.ladder)
    {
        mStep.forward[2] = 0;
        mStep.right[2] = 0;
        Norm3(mStep.forward);
        Norm3(mStep.right);
    }
    float wishvel[3], wishdir[3];
    mfWishVelocity(wishvel, mStep.ladder != 0);
    // At the foot of a ladder, a wish to go down would only press into the floor.
    if (mStep.ladder && mStep.groundPlane && wishvel[2] < 0)
        wishvel[2] = 0;
    float wishspeed = WishDirection(wishvel, scale, wishdir, mStep.forward);
    if (mStep.ladder)
    {
        mfAccelerateTo(wishdir, wishspeed, pl_Accelerate.mValue);
        float s = Length3(ps->velocity);
        // Limits the whole speed first and then the sideways part, so climbing stays faster than
        // sidling: at 200 sideways the factor is 0.25, leaving 50.
        if (s > pl_maxladderspeed.mValue)
            Scale3(ps->velocity, pl_maxladderspeed.mValue / s);
        float h = sqrtf(ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1]);
        if (h > pl_maxladder_h_speed.mValue)
        {
            float r = pl_maxladder_h_speed.mValue / h;
            ps->velocity[0] *= r;
            ps->velocity[1] *= r;
        }
    }
    else
        mfAirAccelerateTo(wishdir, wishspeed);
    if (mStep.groundPlane)
        ClipVelocity(ps->velocity, mStep.groundTrace.plane.normal, ps->velocity, OVERCLIP);
    mfStepSlide(!mStep.ladder);
}

// Swims along the full view direction, or sinks slowly without input. It uses the plain slide, so
// there is no stepping up onto ledges; mfTryWaterJump handles getting out.
void CPlayerMove::mfSwimStep()
{
    SPlayerMove* pm = mpMove;
    PlayerState* ps = pm->ps;
    mfProbeLadder();
    if (mfTryWaterJump())
    {
        mfWaterJumpStep();
        return;
    }
    mfApplyFriction();
    float scale = mfCommandScale(&pm->cmd);
    float wishvel[3];
    if (scale != 0)
    {
        mfWishVelocity(wishvel, false);
        for (int k = 0; k < 2; k++)
            wishvel[k] *= scale;
        // The scale is applied here, which is why WishDirection gets 1 below. Applying it in both
        // places would square it.
        wishvel[2] = scale * pm->cmd.upmove + wishvel[2] * scale;
        // Near the surface the upward wish is weakened, to 0.4 at level 2, so a swimmer does not
        // shoot out of the water.
        if (wishvel[2] > 0 && pm->waterlevel < 3)
            wishvel[2] *= pm->waterlevel * 0.2f;
    }
    else
    {
        wishvel[0] = wishvel[1] = 0;
        // Without input the player sinks at a fraction of gravity, 60 units per second for 800,
        // but holds still on a ladder.
        wishvel[2] = mStep.ladder ? 0 : -ps->gravity * 0.075f;
    }
    float wishdir[3];
    float wishspeed = WishDirection(wishvel, 1.0f, wishdir, mStep.forward);
    float cap = pl_SwimScale.mValue * ps->speed;
    if (wishspeed > cap)
        wishspeed = cap;
    mfAccelerateTo(wishdir, wishspeed, pl_WaterAccelerate.mValue);
    if (mStep.groundPlane && Dot3(ps->velocity, mStep.groundTrace.plane.normal) < 0)
        ClipVelocity(ps->velocity, mStep.groundTrace.plane.normal, ps->velocity, OVERCLIP);
    mfSlide(false);
}

// Flies along the unflattened view with upmove added and no gravity. Flight friction in
// mfApplyFriction brings it to a stop, and collisions still apply.
void CPlayerMove::mfFlyStep()
{
    SPlayerMove* pm = mpMove;
    mfApplyFriction();
    float scale = mfCommandScale(&pm->cmd);
    float wishvel[3], wishdir[3];
    mfWishVelocity(wishvel, true);
    float wishspeed = WishDirection(wishvel, scale, wishdir, mStep.forward);
    mfAccelerateTo(wishdir, wishspeed, pl_FlyAccelerate.mValue);
    mfStepSlide(false);
}

void CPlayerMove::mfNoclipStep()
{
    SPlayerMove* pm = mpMove;
    PlayerState* ps = pm->ps;
    ps->viewheight = 55;
    float s = Length3(ps->velocity);
    if (s >= 1)
    {
        float control = s > pl_StopSpeed.mValue ? s : pl_StopSpeed.mValue;
        float ns = s - mStep.frametime * control * pl_Friction.mValue * 1.5f;
        if (ns < 0)
            ns = 0;
        Scale3(ps->velocity, ns / s);
    }
    else
        Clear3(ps->velocity);
    float scale = mfCommandScale(&pm->cmd);
    float wishvel[3], wishdir[3];
    mfWishVelocity(wishvel, true);
    float wishspeed = WishDirection(wishvel, scale, wishdir, mStep.forward);
    mfAccelerateTo(wishdir, wishspeed, pl_Accelerate.mValue);
    for (int k = 0; k < 3; k++)
        ps->origin[k] += mStep.frametime * ps->velocity[k];
}

// A body on the ground loses a flat 20 units per second in each step, whatever the step's length.
// The mode chosen afterwards still moves it.
void CPlayerMove::mfDeadStep()
{
    if (!mStep.walking)
        return;
    float* v = mpMove->ps->velocity;
    float s = Length3(v);
    float ns = s - 20;
    if (ns <= 0)
        Clear3(v);
    else
        Scale3(v, ns / s);
}

// Aims 16 units short of the hook along the view and replaces the velocity entirely. Far off the
// pull is 800; within 100 units it is ten times the distance, so at 10 units it is 100 and the
// player eases in. Clearing groundPlane keeps the air step from clipping the pull to the floor.
void CPlayerMove::mfGrappleStep()
{
    PlayerState* ps = mpMove->ps;
    float D[3];
    for (int k = 0; k < 3; k++)
        D[k] = ps->grapplePoint[k] - 16 * mStep.forward[k] - ps->origin[k];
    float len = Norm3(D);
    Copy3(D, ps->velocity);
    Scale3(ps->velocity, len > 100 ? 800 : 10 * len);
    mStep.groundPlane = 0;
}

// The command does not steer during a water jump. It ends as soon as the player starts to fall,
// which clears the timer so that the next step moves normally.
void CPlayerMove::mfWaterJumpStep()
{
    PlayerState* ps = mpMove->ps;
    mfStepSlide(true);
    ps->velocity[2] -= ps->gravity * mStep.frametime;
    if (ps->velocity[2] < 0)
    {
        ps->pm_flags &= ~PMF_ALL_TIMES;
        ps->pm_time = 0;
    }
}

// Starts a jump when button bit 2 is newly pressed, and returns whether it did. The caller must
// then leave the walking rules.
bool CPlayerMove::mfTryJump()
{
    SPlayerMove* pm = mpMove;
    PlayerState* ps = pm->ps;
    if ((ps->pm_flags & PMF_RESPAWNED) || !(pm->cmd.buttons & 2))
        return false;
    // The key is still held from the last jump, so the request is removed from the command and
    // later code in this step does not see it.
    if (ps->pm_flags & PMF_JUMP_HELD)
    {
        pm->cmd.upmove = 0;
        pm->cmd.buttons &= ~2;
        return false;
    }
    // Without clearing the ground here, the air step would clip the new upward speed against the
    // floor.
    mStep.groundPlane = 0;
    mStep.walking = 0;
    ps->groundObjectNum = NO_GROUND;
    ps->pm_flags |= PMF_JUMP_HELD;
    // Added to the vertical speed and not set, so running up a slope makes the jump higher.
    ps->velocity[2] += pl_jump_speed.mValue;
    mfAddEvent(EV_JUMP, 0);
    if (pm->cmd.forwardmove < 0)
        ps->pm_flags |= PMF_BACKWARDS_JUMP;
    else
        ps->pm_flags &= ~PMF_BACKWARDS_JUMP;
    return true;
}

// Handles both the jump key in water and the leap onto a bank. True means the caller should run
// mfWaterJumpStep. A running timer, even the one from a landing, blocks it.
bool CPlayerMove::mfTryWaterJump()
{
    SPlayerMove* pm = mpMove;
    PlayerState* ps = pm->ps;
    if (ps->pm_time != 0)
        return false;
    if ((pm->cmd.buttons & 2) && !(ps->pm_flags & PMF_RESPAWNED))
    {
        if (ps->pm_flags & PMF_JUMP_HELD)
        {
            pm->cmd.upmove = 0;
            pm->cmd.buttons &= ~2;
        }
        else
        {
            bool wasOnGround = ps->groundObjectNum != NO_GROUND;
            ps->groundObjectNum = NO_GROUND;
            mStep.groundPlane = 0;
            if (wasOnGround)
            {
                // Pushing off the bottom gives half the jump speed, 150 by default. No timer is
                // set, so only this step moves as a water jump.
                ps->velocity[2] = pl_jump_speed.mValue * 0.5f;
                return true;
            }
            // Swimming free, the key gives just a small lift that grows with depth and step
            // length: at level 3 and 0.05 seconds it is 9 * 0.1 * 0.05 * 300 = 13.5.
            ps->velocity[2] = pm->waterlevel * pm->waterlevel * pl_waterjump_factor.mValue *
                              mStep.frametime * pl_jump_speed.mValue;
        }
    }
    if (pm->waterlevel != 2)
        return false;
    // A bank is recognised by two points 30 units ahead: 4 above the feet must be solid, and 20
    // above must be completely empty.
    float flat[3] = { mStep.forward[0], mStep.forward[1], 0 };
    Norm3(flat);
    float spot[3];
    for (int k = 0; k < 3; k++)
        spot[k] = ps->origin[k] + 30 * flat[k];
    spot[2] += 4;
    if (!(pm->pointcontents(spot) & 1))
        return false;
    spot[2] += 16;
    if (pm->pointcontents(spot) != 0)
        return false;
    // Launches at 200 along the view plus the jump speed upward. The two-second timer is an upper
    // limit, as falling or touching ground ends the jump sooner.
    Copy3(mStep.forward, ps->velocity);
    Scale3(ps->velocity, 200);
    ps->velocity[2] += pl_jump_speed.mValue;
    ps->pm_flags |= PMF_TIME_WATERJUMP;
    ps->pm_time = 2;
    return true;
}

// ------------------------------------------------------------------ direction, bob, events, timers

void CPlayerMove::mfChooseMoveDirection()
{
    // Sets moveDirection to one of eight: 0 is forward, 1 forward left, 2 left, 4 back and 6
    // right. With smoothing on, it follows a weighted history of the input instead of the current
    // keys, so a brief tap does not flip it.
    SPlayerMove* pm = mpMove;
    PlayerState* ps = pm->ps;
    int F = pm->cmd.forwardmove, S = pm->cmd.sidemove;
    int& dir = ps->moveDirection;
    // When the player stops, pure sideways turns into the forward diagonal on the same side; the
    // other directions stay.
    auto settle = [&dir] {
        if (dir == 2)
            dir = 1;
        else if (dir == 6)
            dir = 7;
    };
    if (pl_smooth_move.mValue == 0)
    {
        if (!F && !S)
        {
            settle();
            return;
        }
        if (S == 0)
            dir = F > 0 ? 0 : 4;
        else if (S < 0)
            dir = F > 0 ? 1 : (F == 0 ? 2 : 3);
        else
            dir = F < 0 ? 5 : (F == 0 ? 6 : 7);
        return;
    }

    int idx = ps->moveHistoryIndex;
    // The index comes from the player state, so a bad value is brought back into the 24-entry ring
    // before it is used.
    if (idx < 0 || idx > 23)
        idx = 0;
    float maxspeed = pl_maxspeed.mValue;
    float h = sqrtf(ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1]);
    auto& e = ps->moveHistory[idx];
    // Input counts more while the player is slow: the weight is 1.2 when standing and 0.2 at full
    // speed.
    e.weight = maxspeed != 0 ? (1.2f * maxspeed - h) / maxspeed : 0;
    e.dir[0] = (float)F;
    e.dir[1] = (float)S;
    e.dir[2] = 0;
    Norm3(e.dir);
    e.time = ps->commandTime;
    // Oldest entry first; the sums stay in registers.
    float sx = 0, sy = 0, sz = 0;
    const float now = ps->commandTime;
    int j = idx + 1 >= 24 ? 0 : idx + 1;
    for (int i = 0; i < 24; i++)
    {
        const auto& h2 = ps->moveHistory[j];
        j = j + 1 >= 24 ? 0 : j + 1;
        float age = now - h2.time;
        // Entries older than 1.2 seconds, or dated after the current time, count nothing. The rest
        // weigh more the newer they are, also by their place, from 24 for the oldest to 47 for the
        // newest.
        float factor = (age > 1.2f || age < -0.01f) ? 0 : 1.2f - age;
        float w = factor * (float)(i + 24) * h2.weight;
        sx += w * h2.dir[0];
        sy += w * h2.dir[1];
        sz += w * h2.dir[2];
    }
    const float sum[3] = { sx, sy, sz };
    ps->moveHistoryIndex = idx + 1 >= 24 ? 0 : idx + 1;
    float H = Length3(sum);
    // The sum must be strong enough to change the direction. One new entry from standing gives 1.2
    // * 47 * 1.2, about 68, and acts at once; at full speed it gives about 11 and needs more to
    // back it up.
    if (H > 16 && (F || S))
    {
        float L = sum[0] / H, M = sum[1] / H;
        // 0.92 is the cosine of about 23 degrees, so the eight sectors are each roughly 45 degrees
        // wide.
        if (L > 0.92f)
            dir = 0;
        else if (M > -0.92f && M < 0 && L > 0)
            dir = 1;
        else if (M < -0.92f)
            dir = 2;
        else if (M > -0.92f && M < 0 && L < 0)
            dir = 3;
        else if (L < -0.92f)
            dir = 4;
        else if (M > 0 && M < 0.92f && L < 0)
            dir = 5;
        else if (M > 0.92f)
            dir = 6;
        else if (M > 0 && M < 0.92f && L > 0)
            dir = 7;
        return;
    }
    settle();
}

// Advances the walk cycle on the ground and also stores the horizontal speed. In the air the cycle
// holds its place.
void CPlayerMove::mfAdvanceBob()
{
    SPlayerMove* pm = mpMove;
    PlayerState* ps = pm->ps;
    pm->xyspeed = sqrtf(ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1]);
    if (ps->groundObjectNum == NO_GROUND)
        return;
    if (pm->cmd.forwardmove || pm->cmd.sidemove)
    {
        float bob = (ps->pm_flags & PMF_DUCKED) ? 0.5f : ((pm->cmd.buttons & 0x10) ? 0.3f : 0.4f);
        int msec = (int)(mStep.frametime * 1000);
        // The cycle wraps at 256. At 0.4 per millisecond, a step of 50 ms adds 20, and a full
        // cycle takes about 640 ms.
        ps->bobCycle = (int)(bob * msec + ps->bobCycle) & 255;
    }
    else if (pm->xyspeed < 5)
        ps->bobCycle = 0;
}

// Two events can come from one step: going from dry to fully under sends the touch and then the
// under event, and the event ring has room for exactly these two.
void CPlayerMove::mfWaterTransitionEvents()
{
    int before = mStep.previous_waterlevel, after = mpMove->waterlevel;
    if (!before && after)
        mfAddEvent(EV_WATER_TOUCH, 0);
    if (before && !after)
        mfAddEvent(EV_WATER_CLEAR, 0);
    if (before != 3 && after == 3)
        mfAddEvent(EV_WATER_UNDER, 0);
    if (before == 3 && after != 3)
        mfAddEvent(EV_WATER_LEAVE, 0);
}

// Clears the flags along with the timer, because a flag left behind without time would keep its
// mode going. The negated test also ends a time that is not a number.
void CPlayerMove::mfCountDownTimers()
{
    PlayerState* ps = mpMove->ps;
    if (ps->pm_time == 0)
        return;
    float t = ps->pm_time - mStep.frametime;
    if (!(t > 0))
    {
        ps->pm_flags &= ~PMF_ALL_TIMES;
        ps->pm_time = 0;
    }
    else
        ps->pm_time = t;
}

// ------------------------------------------------------------------ network state

namespace {
// Rounds both signs alike: 2.5 gives 3 and -2.5 gives -3.
float RoundHalfAway(float v) { return v < 0 ? -floorf(-v + 0.5f) : floorf(v + 0.5f); }
}

// Copies what other clients need to see from the player state into the object state. With snap
// set, position and angles are rounded to whole numbers; the player state itself keeps its
// fractions.
void PlayerStateToObjectState(const PlayerState* ps, SObjectState* s, int snap)
{
    s->renderfx = ps->stats[0] <= 0 ? (ps->rfFlags | 0x20000) : (ps->rfFlags & ~0x20000);
    s->eCLOBType = (ps->ePM == 5 || ps->ePM == 2) ? 1 : 2;
    s->tPos.trType = 2;
    s->tAngles.trType = 2;
    for (int i = 0; i < 3; i++)
    {
        s->tPos.trBase[i] = snap ? RoundHalfAway(ps->origin[i]) : ps->origin[i];
        s->tAngles.trBase[i] = snap ? RoundHalfAway(ps->viewangles[i]) : ps->viewangles[i];
    }
    s->angles2[1] = (float)ps->moveDirection;
    // An external event takes the place of the predicted ones for as long as it is set.
    if (ps->externalEvent > 32)
    {
        s->eEvent = ps->externalEvent;
        s->eventParm = ps->externalEventParm;
    }
    else
    {
        int q = ps->eventSequence;
        // The low two bits of the sequence go in above the event number, so the same event twice
        // in a row still looks new. Event 68 at sequence 5 gives 324, and at sequence 6 it gives
        // 580.
        s->eEvent = ((q & 3) << 8) | ps->events[(q - 1) & 1];
        s->eventParm = ps->eventParms[(q - 1) & 1];
    }
    s->weapon = (unsigned char)(ps->stats[2] & 0xff);
    s->weapon_switch = (unsigned char)(ps->weapon_switchto & 0xff);
    s->groundObjectNum = ps->groundObjectNum;
    s->powerupBits = 0;
    for (int i = 0; i < 16; i++)
        if (ps->powerups[i] != 0)
            s->powerupBits |= 1 << i;
}

// Tests the player's origin against a box around the item's position at the given time, limits
// included: 17 units to each side, and the feet from 1 below to 65 above the item. A missing state
// or item counts as no touch.
int PlayerTouchesItem(const PlayerState* ps, const SObjectState* item, float time)
{
    if (!ps || !item)
        return 0;
    float pos[3];
    EvalTrajectory(&item->tPos, time, pos);
    float d[3] = { ps->origin[0] - pos[0], ps->origin[1] - pos[1], ps->origin[2] - pos[2] };
    return d[0] >= -17 && d[0] <= 17 && d[1] >= -17 && d[1] <= 17 && d[2] >= -1 && d[2] <= 65;
}
