// Weapon fire checks: while a fire objective lives, its check keeps it or
// ends it, picks the point the bot looks at, asks for the weapon, tests the
// aim, applies the skill's rate of fire and presses attack.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/EnemyPredict.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealWorld.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/FightProcedures.h"
#include "Shared/Basic/MathLib.h"

namespace {

float Now() { return gPrGlobals.time; }
// Masks rand() to its low 15 bits and divides by 32767, so the result runs from 0 to 1 with both
// ends possible. A rand() of 16384 gives about 0.5.
float Fresh() { return (float)(rand() & 0x7FFF) / 32767.0f; }
float Var(const char* n) { return GetVariableValue(n); }

const unsigned kAttack = 0x1000;
const int kFireMask = 0x06000103;
const int kFL_ONGROUND = 0x200;

// The optional dz raises only the third component, which is how the callers lift an origin to eye
// or chest height in one step.
void Set3(float* o, const float* a, float dz = 0) { o[0] = a[0], o[1] = a[1], o[2] = a[2] + dz; }
float Dist(const float* a, const float* b)
{
    float d[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}
// Unit vector from a to b; a zero vector stays zero.
void UnitTo(const float* a, const float* b, float* u)
{
    for (int i = 0; i < 3; i++)
        u[i] = b[i] - a[i];
    float l = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (int i = 0; i < 3; i++)
        u[i] = l > 0 ? u[i] / l : 0;
}

// Sweeps a cube of the given half size from a to b, passing over the skip object. The site number
// plays no part in the trace; it only tells the call statistics which caller asked, and only while
// ai_trace_stats is nonzero.
STrace FireTrace(int site, const float* a, float half, const float* b, CSObject* skip)
{
    if (Var("ai_trace_stats") != 0)
        CountTraceCall("FireChecks.cpp", site);
    const float mn[3] = { -half, -half, -half }, mx[3] = { half, half, half };
    return gServer.mWorld.mfTrace(a, mn, mx, b, skip, kFireMask, 0);
}
// Sweeps a body-sized box, 32 wide and 64 high with its base at the given point. The predicted
// lead uses it to stop an extrapolated enemy where its body would meet something, which a thin
// line could miss.
STrace PlayerTrace(int site, const float* a, const float* b, CSObject* skip)
{
    if (Var("ai_trace_stats") != 0)
        CountTraceCall("FireChecks.cpp", site);
    static const float mn[3] = { -16, -16, 0 }, mx[3] = { 16, 16, 64 };
    return gServer.mWorld.mfTrace(a, mn, mx, b, skip, kFireMask, 0);
}
// An angle difference into -180 .. 180 degrees.
float Wrap180(float a)
{
    // A NaN or infinite difference would survive fmod as NaN and make every later comparison
    // false, so it becomes 0 here.
    if (!std::isfinite(a))
        return 0;
    // fmod keeps the sign and leaves a value between -360 and 360, so one correction is enough:
    // 350 becomes -10, and -190 becomes 170.
    a = std::fmod(a, 360.0f);
    if (a > 180)
        a -= 360;
    else if (a < -180)
        a += 360;
    return a;
}
bool Clear(const STrace& t) { return t.fraction >= 1.0f; }
// A line is good when nothing stops it or when the thing that stops it is the enemy itself. A null
// enemy leaves only the first case, so a trace that hit no object cannot match by accident.
bool Good(const STrace& t, CSObject* enemy) { return Clear(t) || (enemy && t.object == enemy); }

// What one check works with.
struct SFire
{
    CIdeal_Objective_Object* o = nullptr;
    CIdeal_AI_World*         w = nullptr;
    CSObject*                bot = nullptr;
    CSObject*                enemy = nullptr;
    CIdeal_Circumstance_Object* state = nullptr;
    float O[3], E[3], R[3], M[3];
    float d = 0;
    int   skill = 0;

    bool mfStart(CIdealObject* owner)
    {
        // The class tag is tested before the static_cast, which checks nothing itself. A null
        // owner or one of another class ends with a null o, then a null w and a null bot, so the
        // single test of bot covers the whole chain.
        o = owner && owner->mfClassTag() == E_IO_Objective ? static_cast<CIdeal_Objective_Object*>(owner) : nullptr;
        w = o ? o->world : nullptr;
        bot = w ? (CSObject*)w->Bot : nullptr;
        return bot != nullptr;
    }
    // After the prologue: the enemy and its state again.
    bool mfFetch()
    {
        enemy = o->mfGetEnemy();
        state = enemy ? o->mfGetCircumstance("C_EnemyState", enemy) : nullptr;
        if (!enemy || !state || !CircumstanceEntity(state))
            return false;
        Set3(O, bot->origin);
        Set3(E, bot->origin, 55);
        Set3(R, enemy->origin);
        // M is the point kept in the enemy state, while R is the enemy's real origin. The checks
        // aim from R while the enemy is visible and from M or a prediction once it is not.
        Set3(M, state->mPoints[0]);
        d = Dist(O, R);
        skill = w->mfGetSkill(0);
        return true;
    }
    bool mfVisible() const { return (int)state->last_value == 1; }
    // Stores a point and not a direction, and replaces the one stored before, so a check may look
    // at a rough point first and refine it later; the last call wins.
    void mfLook(const float* p)
    {
        Set3(w->knock_info.DirForLook, p);
        w->knock_info.KnockFlags |= KF_LOOK_AT_DIR;
    }
    // Returns the cosine of the angle between the bot's present view and the line to the target: 1
    // is dead on, 0.75 is about 41 degrees off and 0.95 about 18. It reads the view angles and not
    // the point given to mfLook, so a bot that is still turning fails the threshold. If both
    // points coincide the result is 0.
    float mfAim(const float* from, const float* to) const
    {
        float f[3], r[3], u[3], t[3];
        AnglesToAxes(bot->ps ? bot->ps->viewangles : bot->angles, f, r, u);
        UnitTo(from, to, t);
        return f[0] * t[0] + f[1] * t[1] + f[2] * t[2];
    }
    // The bit is added with OR, so weapon requests already latched in the same field survive.
    void mfFire() { w->knock_info.Direct_latched_buttons |= kAttack; }
};

int AmmoOf(CSObject* bot, int weapon)
{
    // Maps a weapon number to its ammo slot. Weapons 6 and 8 draw on the same slot 2. The -1 of
    // weapon 0 must not be used as an index, which is why that weapon returns before the lookup.
    static const int slot[FIGHT_WEAPONS] = { -1, 3, 0, 4, 5, 1, 2, 6, 2 };
    if (!bot->ps || weapon < 0 || weapon >= FIGHT_WEAPONS)
        return 0;
    if (weapon == 0)
        return 100;
    int a = bot->ps->ammo[slot[weapon]];
    // Weapon 8 spends several units a shot, so the cost of one shot is taken off first. With 70
    // units and a cost of 50 the prologue sees 20; with 30 it sees -20 and ends for lack of
    // ammunition.
    return weapon == 8 ? a - (int)Var("w_sonic_shot_size") : a;
}

void End(CIdeal_Procedure_Object* proc, int code, const char* text)
{
    proc->ResultFrame.i_result = code;
    proc->ResultFrame.s_result = text;
}

// The start every check shares: the result cleared, the bot found and the
// prologue run for the weapon's ammunition; its end code becomes the result.
// False: the check stops here.
bool Begin(SFire& f, CIdealObject* owner, CIdeal_Procedure_Object* proc, int weapon)
{
    if (!proc)
        return false;
    // The result is cleared before anything can fail, so a code left by an earlier run is not read
    // as this one's. A check that stops without calling End again therefore reports 0.
    End(proc, 0, "");
    if (!f.mfStart(owner))
        return false;
    const char* text = "";
    // Any nonzero code stops the check, including the -1 for a teammate, so this must stay a test
    // against zero and not a test for positive values.
    if (int r = FireCheckPrologue(f.o, f.bot, weapon == 0 ? 100 : AmmoOf(f.bot, weapon), &text)) {
        End(proc, r, text);
        return false;
    }
    return true;
}

// Near lift and height bonus of the aim point.
void Shape(const SFire& f, float* aim, float L, float k, float H, float B)
{
    // The lift grows as the enemy comes nearer. With L 500 and k 0.046, an enemy 300 away raises
    // the aim by 200 * 0.046 = 9.2, and at 500 or beyond nothing is added.
    if (L > 0 && f.d < L)
        aim[2] += (L - f.d) * k;
    // The bonus is a fixed step and applies only when the enemy's origin is more than H above the
    // bot's. A zero L or H switches its part off.
    if (H > 0 && f.O[2] + H < f.R[2])
        aim[2] += B;
}

// The floor of 1 keeps the callers' division by speed finite when the variable is zero or
// negative.
float Speed(const char* name, float scale = 1) { return std::fmax(Var(name) * scale, 1.0f); }

// The leads.
void LinearLeadBlaster(const SFire& f, float* aim)
{
    // The flight time is shortened at random to between 92 and 100 percent, so repeated shots at a
    // steadily moving enemy do not all get the same lead.
    const float T = f.d / Speed("w_blaster_speed") * (0.92f + 0.08f * Fresh());
    const float* v = f.enemy->velocity;
    float from[3];
    Set3(from, f.O, 40);
    // Tries the full lead first and then half of it. The first point with a good line wins; if
    // both are blocked, the aim falls back to the enemy's present place below.
    for (float part : { 1.0f, 0.5f }) {
        float P[3] = { f.R[0] + v[0] * T * part, f.R[1] + v[1] * T * part, f.R[2] + v[2] * T * part + 40 };
        if (Good(FireTrace(1, from, 1, P, f.bot), f.enemy)) {
            Set3(aim, P);
            return;
        }
    }
    Set3(aim, f.R, 42);
}

// Leads by velocity times flight time, and on a blocked line moves halfway back toward the enemy
// and tries once more. If that is blocked too, the aim is the enemy's bare origin.
void LinearLeadRocket(const SFire& f, float* aim)
{
    const float T = f.d / Speed("w_missile_speed") * (0.9f + 0.1f * Fresh());
    const float* v = f.enemy->velocity;
    float P[3] = { f.R[0] + v[0] * T, f.R[1] + v[1] * T, f.R[2] + v[2] * T + 32 };
    if (!Good(FireTrace(2, f.E, 1, P, f.bot), f.enemy)) {
        for (int i = 0; i < 3; i++)
            P[i] = (P[i] + f.R[i]) * 0.5f;
        // Averaging with R halves the 32 lift as well; adding 16 restores it, so the second try is
        // again 32 above the halfway point.
        P[2] += 16;
        if (!Good(FireTrace(3, f.E, 1, P, f.bot), f.enemy)) {
            Set3(aim, f.R);
            return;
        }
    }
    // The traces ran 32 above the predicted origin, but the aim returned is 10 lower, 22 above it.
    Set3(aim, P, -10);
}

enum { LEAD_BLASTER, LEAD_GRENADE, LEAD_ROCKET };
// Leads with PredictEnemyPosition, which adds sideways scatter and gravity but ignores walls. The
// result is therefore cut short where the enemy's body would be stopped, lifted to aiming height,
// and then tested for a line of fire from the bot, with one halfway retry as in the linear rocket
// lead.
void PredictedLead(const SFire& f, int kind, float* aim)
{
    const float speed = kind == LEAD_BLASTER ? Speed("w_blaster_speed")
                        : kind == LEAD_GRENADE ? Speed("w_grenade_speed", 0.7f) : Speed("w_missile_speed");
    const float T = f.d / speed * (0.92f + 0.08f * Fresh());
    float P[3];
    PredictEnemyPosition(f.enemy, T, P);
    if (kind == LEAD_BLASTER) {
        float a[3], b[3];
        Set3(a, f.R, 18);
        Set3(b, P, 18);
        // The sweep starts 18 above the enemy's origin, so obstacles lower than that do not cut
        // the prediction short. The enemy is skipped because the box starts inside it.
        STrace t = PlayerTrace(4, a, b, f.enemy);
        Set3(P, Clear(t) ? b : t.endpos);
        // Together with the 18 from the sweep this puts the aim 32 above the predicted origin, the
        // same height the other two kinds get.
        P[2] += 14;
    } else {
        STrace t = PlayerTrace(4, f.R, P, f.enemy);
        if (!Clear(t))
            Set3(P, t.endpos);
        P[2] += 32;
        // A nearby enemy standing well above the bot gets 10 more, which lifts the rocket's line
        // further over the edge the enemy stands on.
        if (kind == LEAD_ROCKET && (f.enemy->flags & kFL_ONGROUND) && f.d < 512 && f.O[2] + 64 < f.R[2])
            P[2] += 10;
    }
    float from[3];
    float half = 1;
    if (kind == LEAD_BLASTER)
        Set3(from, f.O, 40), half = 4;
    else
        Set3(from, f.E);
    if (!Good(FireTrace(5, from, half, P, f.bot), f.enemy)) {
        for (int i = 0; i < 3; i++)
            P[i] = (P[i] + f.R[i]) * 0.5f;
        P[2] += 16;
        if (!Good(FireTrace(6, from, half, P, f.bot), f.enemy)) {
            Set3(aim, f.R, kind == LEAD_BLASTER ? 40.0f : kind == LEAD_GRENADE ? 16.0f : 0.0f);
            return;
        }
    }
    Set3(aim, P);
}

// One check's row.
enum EAim { AIM_PLAIN, AIM_LEAD_LINEAR_HB, AIM_LEAD_LINEAR_RL, AIM_PREDICT_HB, AIM_PREDICT_GL, AIM_PREDICT_RL };
enum EGate { GATE_NONE, GATE_SINGLE, GATE_BURST };
enum EHidden { HIDDEN_END, HIDDEN_WINDOW };

// Everything that sets one table-driven check apart from the others. RunRow reads the first group
// while the enemy is visible and the group after the hidden field once it is not. The name is also
// the key under which the check is registered.
struct SCheckRow
{
    const char* name;
    int   weapon;
    EAim  aim;
    float offset;          // the aim point's rise over R
    float liftL, liftK;    // near lift (0 none)
    float bonusH, bonusB;  // height bonus (0 none)
    bool  shapeInHand;     // shaping (and the lead) once the weapon is in hand
    bool  testFromEye;     // aim test from E (else from O)
    bool  testToAim;       // toward the aim point (else toward R)
    float threshold;
    EGate gate;
    float step;
    // Out of sight.
    EHidden hidden;
    float window, hiddenOffset;
    bool  hiddenFromEye;
    bool  hiddenAimFirst;  // the aim test before the gate
    EGate hiddenGate;
    float hiddenThreshold;
    bool  hiddenEnds;      // after the window: end with 7 (else nothing)
};

// The position of a row is its template argument in the registrations at the end of the file. A
// row added here needs a ROW line there as well, and the asserted count must follow.
const SCheckRow kRows[] = {
    // name                      w  aim                 off  lift          bonus   inHand eye   toAim  thr   gate         step
    { "MACHINEGUN_Fire_Check",   1, AIM_PLAIN,          32, 500, 0.046f, 200, 3, false, true, true, 0.75f, GATE_BURST, 0,
      HIDDEN_END, 0, 0, false, false, GATE_NONE, 0, true },
    { "MACHINEGUN_Fire_Check_1", 1, AIM_PLAIN,          32, 500, 0.046f, 200, 8, true, true, true, 0.75f, GATE_NONE, 0,
      HIDDEN_WINDOW, 0.5f, 32, true, false, GATE_BURST, 0.75f, false },
    { "SHOTGUN_Fire_Check",      2, AIM_PLAIN,          32, 500, 0.046f, 200, 8, true, true, true, 0.75f, GATE_SINGLE, 0.2f,
      HIDDEN_END, 0, 0, false, false, GATE_NONE, 0, true },
    { "SHOTGUN_Fire_Check_1",    2, AIM_PLAIN,          32, 200, 0.115f, 100, 6, false, true, true, 0.85f, GATE_SINGLE, 0.2f,
      HIDDEN_END, 0, 0, false, false, GATE_NONE, 0, true },
    { "RIFLE_Fire_Check",        4, AIM_PLAIN,          32, 0, 0, 0, 0, false, true, true, 0.95f, GATE_SINGLE, 0.2f,
      HIDDEN_END, 0, 0, false, false, GATE_NONE, 0, true },
    { "RIFLE_Fire_Check_1",      4, AIM_PLAIN,          32, 2000, 0.003f, 200, 3, true, true, true, 0.95f, GATE_SINGLE, 0.2f,
      HIDDEN_END, 0, 0, false, false, GATE_NONE, 0, true },
    { "HYPERBLASTER_Fire_Check", 6, AIM_PLAIN,          40, 0, 0, 0, 0, false, true, true, 0.65f, GATE_NONE, 0,
      HIDDEN_WINDOW, 0.3f, 40, false, false, GATE_BURST, 0.65f, false },
    { "HYPERBLASTER_Fire_Check_1", 6, AIM_LEAD_LINEAR_HB, 40, 0, 0, 0, 0, true, true, true, 0.65f, GATE_NONE, 0,
      HIDDEN_WINDOW, 0.6f, -5, false, true, GATE_BURST, 0.65f, false },
    { "HYPERBLASTER_Fire_Check_2", 6, AIM_PREDICT_HB,   40, 0, 0, 0, 0, false, false, true, 0.65f, GATE_NONE, 0,
      HIDDEN_WINDOW, 0.6f, 32, true, true, GATE_BURST, 0.65f, true },
    { "GLAUNCHER_Fire_Check",    3, AIM_PLAIN,          32, 0, 0, 0, 0, false, true, false, 0.85f, GATE_SINGLE, 0.35f,
      HIDDEN_END, 0, 0, false, false, GATE_NONE, 0, true },
    { "GLAUNCHER_Fire_Check_1",  3, AIM_PREDICT_GL,     32, 0, 0, 0, 0, true, false, false, 0.85f, GATE_SINGLE, 0.35f,
      HIDDEN_END, 0, 0, false, false, GATE_NONE, 0, true },
    { "RLAUNCHER_Fire_Check",    5, AIM_PLAIN,          0, 0, 0, 0, 0, false, true, false, 0.85f, GATE_SINGLE, 0.35f,
      HIDDEN_END, 0, 0, false, false, GATE_NONE, 0, true },
    { "RLAUNCHER_Fire_Check_1",  5, AIM_LEAD_LINEAR_RL, 0, 0, 0, 0, 0, true, true, true, 0.85f, GATE_SINGLE, 0.35f,
      HIDDEN_WINDOW, 0.6f, 32, true, false, GATE_SINGLE, 0.85f, false },
    { "RLAUNCHER_Fire_Check_2",  5, AIM_PREDICT_RL,     0, 0, 0, 0, 0, true, true, true, 0.75f, GATE_SINGLE, 0.35f,
      HIDDEN_WINDOW, 1.5f, 32, true, false, GATE_SINGLE, 0.75f, false },
    { "ELEKTRA_Fire_Check",      7, AIM_PLAIN,          32, 500, 0.046f, 200, 3, false, true, true, 0.75f, GATE_BURST, 0,
      HIDDEN_END, 0, 0, false, false, GATE_NONE, 0, true },
    { "ELEKTRA_Fire_Check_1",    7, AIM_PLAIN,          32, 500, 0.046f, 200, 8, true, true, true, 0.75f, GATE_NONE, 0,
      HIDDEN_WINDOW, 0.5f, 32, true, false, GATE_BURST, 0.75f, false },
};

// From skill 9 up the gate is skipped altogether, so no shot time is recorded in the objective
// either. Below that, a gate that passes has already stored its time, which makes the order of
// gate and aim test matter to the callers.
bool Gate(SFire& f, EGate g, float step)
{
    if (g == GATE_NONE || f.skill >= 9)
        return true;
    return g == GATE_SINGLE ? SingleShotGate(f.o, f.skill, step) : BurstGate(f.o, f.skill);
}

void Lead(const SFire& f, EAim a, float* aim)
{
    switch (a) {
    case AIM_LEAD_LINEAR_HB: LinearLeadBlaster(f, aim); break;
    case AIM_LEAD_LINEAR_RL: LinearLeadRocket(f, aim); break;
    case AIM_PREDICT_HB: PredictedLead(f, LEAD_BLASTER, aim); break;
    case AIM_PREDICT_GL: PredictedLead(f, LEAD_GRENADE, aim); break;
    case AIM_PREDICT_RL: PredictedLead(f, LEAD_ROCKET, aim); break;
    default: break;
    }
}

// Runs one row: the shared start, then the visible or the hidden branch. A return without End
// leaves the result at 0, as when the bot is still changing weapons or the aim is off, while End
// carries the code that finishes the objective.
void RunRow(const SCheckRow& row, CIdealObject* owner, CIdeal_Procedure_Object* proc)
{
    SFire f;
    if (!Begin(f, owner, proc, row.weapon))
        return;
    if (!f.mfFetch()) {
        // Only this one check reports a missing enemy with its own code; the other rows leave the
        // result at 0.
        if (!strcmp(row.name, "RLAUNCHER_Fire_Check"))
            End(proc, 12, "FIGHTING_END_NO_ENEMY");
        return;
    }
    if (f.mfVisible()) {
        float aim[3];
        Set3(aim, f.R, row.offset);
        // This lead is worked out before the weapon is in hand, so the bot already turns to the
        // predicted point while switching. Its row has shapeInHand off, so the lead is not rolled
        // a second time below.
        if (row.aim == AIM_PREDICT_HB)
            Lead(f, row.aim, aim);
        else if (!row.shapeInHand)
            Shape(f, aim, row.liftL, row.liftK, row.bonusH, row.bonusB);
        f.mfLook(aim);
        if (!SelectBotWeapon(row.weapon, f.bot, f.o))
            return;
        // Rows of this kind look at the plain point while switching weapons and spend the traces
        // and random numbers of a lead only once they could shoot. The second mfLook then replaces
        // the first.
        if (row.shapeInHand) {
            if (row.aim == AIM_PLAIN)
                Shape(f, aim, row.liftL, row.liftK, row.bonusH, row.bonusB);
            else
                Lead(f, row.aim, aim);
            f.mfLook(aim);
        }
        const float dot = f.mfAim(row.testFromEye ? f.E : f.O, row.testToAim ? aim : f.R);
        // The gate runs before the threshold is compared, so a pass records the time even if the
        // aim then turns out to be off, and the next try waits for the full interval.
        if (!Gate(f, row.gate, row.step))
            return;
        if (dot > row.threshold)
            f.mfFire();
        return;
    }
    // Rows marked HIDDEN_END stop here at once. The others go on against the remembered point
    // until the window has run out, counted from the time in slot 12 of the enemy state. After
    // that the row either ends with 7 or does nothing and keeps its objective.
    if (row.hidden == HIDDEN_END || Now() - f.state->mfGetFloat(12) > row.window) {
        if (row.hiddenEnds)
            End(proc, 7, "FIGHTING_END_ENEMY_UNVISIBLE");
        return;
    }
    // The machine gun and the elektra look only once the weapon is in hand.
    const bool weaponFirst = row.weapon == 1 || row.weapon == 7;
    if (weaponFirst && !SelectBotWeapon(row.weapon, f.bot, f.o))
        return;
    float aim[3];
    Set3(aim, f.M, row.hiddenOffset);
    f.mfLook(aim);
    if (!weaponFirst && !SelectBotWeapon(row.weapon, f.bot, f.o))
        return;
    const float dot = f.mfAim(row.hiddenFromEye ? f.E : f.O, aim);
    if (row.hiddenAimFirst) {
        // The && matters: the gate is asked only when the aim is good, so a poor aim does not use
        // up the interval. The 0.35 counts only for the single-shot gate; the burst gate takes no
        // step.
        if (dot > row.hiddenThreshold && Gate(f, row.hiddenGate, 0.35f))
            f.mfFire();
        return;
    }
    if (Gate(f, row.hiddenGate, 0.35f) && dot > row.hiddenThreshold)
        f.mfFire();
}

// The registered functions share a signature with no room for a row number, so each row gets its
// own instance with the index built in.
template <int N> void RowCheck(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    RunRow(kRows[N], owner, proc);
}

void PISTOL_Fire_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    SFire f;
    if (!Begin(f, owner, proc, 0))
        return;
    if (!f.mfFetch())
        return;
    if (!f.mfVisible()) {
        // Losing sight does not end the pistol check by itself. While the state's value 14 is
        // nonzero the result stays 0 and the bot neither turns nor shoots.
        if (f.state->mfGetShortHi(14) == 0)
            End(proc, 7, "FIGHTING_END_ENEMY_UNVISIBLE");
        return;
    }
    float aim[3];
    Set3(aim, f.R, 32);
    Shape(f, aim, 500, 0.046f, 200, 3);
    f.mfLook(aim);
    if (!SelectBotWeapon(0, f.bot, f.o))
        return;
    // The aim is tested between the two origins, not toward the lifted point the bot was told to
    // look at, so the lift from Shape does not enter the test.
    const float dot = f.mfAim(f.O, f.R);
    if (Gate(f, GATE_SINGLE, 0.22f) && dot > 0.75f)
        f.mfFire();
}

void SUPERSONIC_Fire_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    SFire f;
    if (!Begin(f, owner, proc, 8))
        return;
    if (!f.mfFetch())
        return;
    if (!f.mfVisible()) {
        End(proc, 7, "FIGHTING_END_ENEMY_UNVISIBLE");
        return;
    }
    float aim[3];
    // An enemy above the bot is aimed at 32 over its origin; one level with it or below is aimed
    // at the origin itself.
    Set3(aim, f.R, f.R[2] > f.O[2] ? 32.0f : 0.0f);
    f.mfLook(aim);
    if (GetCurrentWeapon(f.bot) != 8) {
        SetWeaponWish(f.w, 8);
        return;
    }
    float dir[3] = { f.R[0] - f.O[0], f.R[1] - f.O[1], f.R[2] - f.O[2] }, ang[3];
    DirectionToAngles(dir, ang);
    const float* view = f.bot->ps ? f.bot->ps->viewangles : f.bot->angles;
    // Without the wrap a view of 359 degrees and a target at 1 would differ by 358 instead of 2,
    // and the bot would hold its fire while looking almost straight at the enemy.
    float dp = Wrap180(ang[0] - view[0]), dy = Wrap180(ang[1] - view[1]);
    // Pitch and yaw errors are combined: 6 and 7 degrees give about 9.2 and pass, 8 and 8 give
    // about 11.3 and do not. The gate comes second, so only a good aim starts a new interval.
    if (std::sqrt(dp * dp + dy * dy) < 10.0f && SingleShotGate(f.o, f.skill, 0.35f))
        f.mfFire();
}

// ---------------------------------------------------------------- rockets with splash and blind fire

int gnRL3Line = 0;

// Shared measurements and helpers for one run of the splash rocket check. Lr is the distance
// within which a hit still counts as near enough, and half is the half size of the traced box. The
// pointer x may be null, and callers must test it before mfAt.
struct SRocket3
{
    SFire& f;
    CIdeal_Circumstance_Object* predict;
    CIdealXData_EnemyPredict*   x;
    float Ee[3];
    float Lr, half;

    // Lifts P in place by 32, and by 16 more if that brings it above the bot's origin. With the
    // bot at height 0, a point at 0 ends at 48, while one at -40 ends at -8.
    float mfRise(float* P) const
    {
        P[2] += 32;
        if (P[2] > f.O[2])
            P[2] += 16;
        return P[2];
    }
    bool mfGood(int site, const float* to) const { return Good(FireTrace(site, Ee, half, to, f.bot), f.enemy); }
    // Asks the enemy prediction for a position at game time q, which may lie ahead of or behind
    // the present. The question and the answer share one Params block, so the result is copied out
    // before the next call overwrites it.
    void mfAt(float q, float* out) const
    {
        x->Params.time = q;
        x->mfCallProcedure(0);
        Set3(out, x->Params.result);
    }
    bool mfNear(const float* X, const float* P) const
    {
        // The per-axis test throws out distant points without a square root; the distance test
        // after it cuts the corners of that cube.
        for (int i = 0; i < 3; i++)
            if (std::fabs(X[i] - P[i]) > Lr)
                return false;
        return Dist(X, P) <= Lr;
    }
    // The aim of a good line to P: the feet, or a ceiling above the enemy.
    void mfSplash(const float* P, float refZ, float* aim) const
    {
        // With the enemy on the ground and the bot no lower than refZ, the aim drops 30 so the
        // rocket strikes near the feet. Otherwise it looks for a surface within Lr above P and
        // aims there, or at P itself if there is none.
        if ((f.enemy->flags & kFL_ONGROUND) && !(f.O[2] < refZ)) {
            Set3(aim, P, -30);
            return;
        }
        float up[3];
        Set3(up, P, Lr);
        STrace t = FireTrace(13, P, half, up, f.enemy);
        if (!Clear(t))
            Set3(aim, t.endpos);
        else
            Set3(aim, P);
    }
};

void RLAUNCHER_Fire_Check_3(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    try {
        gnRL3Line = 1;
        SFire f;
        if (!Begin(f, owner, proc, 5))
            return;
        if (!f.mfFetch()) {
            End(proc, 12, "FIGHTING_END_NO_ENEMY");
            return;
        }
        gnRL3Line = 2;
        CIdeal_Circumstance_Object* pc = f.o->mfGetCircumstance("C_EnemyPredict", f.enemy);
        // The cast gives null when the extra data is of another type, and a missing circumstance
        // gives null too. The code below then works without the prediction.
        SRocket3 k{ f, pc, pc ? dynamic_cast<CIdealXData_EnemyPredict*>(pc->ExData) : nullptr, {}, 0, 0 };
        Set3(k.Ee, f.O, f.bot->ps ? (float)f.bot->ps->viewheight : 48.0f);
        k.Lr = 0.7f * Var("w_missile_damage_radius") + 8;
        k.half = Var("w_missile_size") + 0.5f;
        const float speed = Speed("w_missile_speed");
        float aim[3];
        // Shared last step for shots at an enemy out of sight: look, have the launcher in hand,
        // test the aim, then fire. It holds fire while the bot is on a ladder or has been told to
        // look at one.
        auto firing = [&](const float* at) {
            gnRL3Line = 9;
            f.mfLook(at);
            if (!SelectBotWeapon(5, f.bot, f.o))
                return;
            float eye[3];
            Set3(eye, f.O, 55);
            const float dot = f.mfAim(eye, at);
            if ((f.bot->flags & FL_ONLADDER) || (f.w->knock_info.KnockFlags & KF_LOOK_AT_LADDER))
                return;
            if (Gate(f, GATE_SINGLE, 0.35f) && dot > 0.75f)
                f.mfFire();
        };
        if (f.mfVisible()) {
            gnRL3Line = 3;
            f.mfLook(f.R);
            if (!SelectBotWeapon(5, f.bot, f.o))
                return;
            const float T = (0.92f + 0.08f * Fresh()) * f.d / speed;
            float P[3];
            PredictEnemyPosition(f.enemy, T, P);
            STrace t = PlayerTrace(10, f.R, P, f.enemy);
            if (!Clear(t))
                Set3(P, t.endpos);
            const bool ground = f.enemy->flags & kFL_ONGROUND;
            // Mixes the straight-line guess with the learned prediction for longer flights. The
            // weight w lies between 0.4 and 0.8, and w < T keeps both shares positive: with T 1.0
            // and w 0.6 the result is 60 percent P and 40 percent Q. Both are still at origin
            // height, so the lift has to come after this.
            if (T > 0.4f && ground && pc) {
                const float w = (1 + Fresh()) * 0.4f;
                if (w < T && k.x) {
                    float Q[3];
                    k.mfAt(Now() + T, Q);
                    for (int i = 0; i < 3; i++)
                        P[i] = (w * P[i] + (T - w) * Q[i]) / T;
                }
            }
            P[2] += 32;
            if (ground && f.d < 512 && f.O[2] + 40 < P[2])
                P[2] += 10;
            gnRL3Line = 4;
            float u[3], Q[3];
            UnitTo(k.Ee, P, u);
            // The trace runs Lr past the aim point, so a surface just behind the enemy shows up as
            // well. A hit within Lr of P, before or behind it, is taken as the aim because the
            // blast there still reaches.
            for (int i = 0; i < 3; i++)
                Q[i] = P[i] + k.Lr * u[i];
            STrace s = FireTrace(11, k.Ee, k.half, Q, f.bot);
            if (Good(s, f.enemy)) {
                k.mfSplash(P, P[2], aim);
            } else if (k.mfNear(s.endpos, P)) {
                Set3(aim, s.endpos);
            } else {
                for (int i = 0; i < 3; i++)
                    P[i] = (P[i] + f.R[i]) * 0.5f;
                P[2] += 16;
                for (int i = 0; i < 3; i++)
                    Q[i] = P[i] + k.Lr * u[i];
                STrace s2 = FireTrace(12, k.Ee, k.half, Q, f.bot);
                if (Good(s2, f.enemy))
                    k.mfSplash(P, f.R[2], aim);
                else if (k.mfNear(s2.endpos, P))
                    Set3(aim, s2.endpos);
                else
                    Set3(aim, f.R);
            }
            gnRL3Line = 5;
            f.mfLook(aim);
            float eye[3];
            Set3(eye, f.O, 55);
            const float dot = f.mfAim(eye, aim);
            if (Gate(f, GATE_SINGLE, 0.35f) && dot > 0.75f)
                f.mfFire();
            return;
        }
        gnRL3Line = 6;
        const float since = Now() - f.state->mfGetFloat(11);
        // The enemy has been out of sight too long, counted from the time in slot 11 of its state,
        // and the objective ends. Before that limit the check tries ever weaker guesses, in the
        // order below.
        if (since > 32) {
            End(proc, 7, "FIGHTING_END_ENEMY_UNVISIBLE");
            return;
        }
        // Keeps the launcher requested and the view near the remembered point without firing. The
        // result stays 0, so the objective lives on.
        auto giveUp = [&] {
            SelectBotWeapon(5, f.bot, f.o);
            float m[3];
            Set3(m, f.M, 8);
            f.mfLook(m);
        };
        if (!pc)
            return giveUp();
        // Besides firing, this saves the point in the objective and raises variable 2, so a later
        // run can use it again when its own search finds nothing. Variables 0 and 1 belong to the
        // rate gates and must not be used for this.
        auto accept = [&](const float* X) {
            f.mfLook(X);
            Set3(f.o->TargetsFild.targ_poi, X);
            f.o->mfSetVarInt(2, 1);
            firing(X);
        };
        // Slot 1 is the launcher's ammunition. Searching for a new blind target needs more than
        // two rockets; the saved and the remembered point further down do not ask for that.
        if (f.bot->ps && f.bot->ps->ammo[1] > 2 && k.x) {
            gnRL3Line = 7;
            float P[3];
            k.mfAt(Now(), P);
            k.mfRise(P);
            if (k.mfGood(20, P)) {
                if (since < 6)
                    return accept(P);
                const int n = (int)(10 * Fresh());
                float prev[3];
                Set3(prev, P);
                float back = 1;
                // Walks back along the predicted path from 1 second ago in half-second steps, at
                // most 10 of them. At the first point without a clear line it takes the one
                // before: if 1 and 1.5 are open and 2 is blocked, the rocket goes to 1.5. If no
                // blocked point turns up, nothing is accepted here.
                for (int i = 0; i < n && back < since; i++, back += 0.5f) {
                    float S[3];
                    k.mfAt(Now() - back, S);
                    k.mfRise(S);
                    if (!k.mfGood(21, S))
                        return accept(prev);
                    Set3(prev, S);
                }
            } else {
                float S[3];
                // The present position cannot be hit, so the prediction is asked where the enemy
                // will be when a rocket could arrive: flight time to P plus 0.3.
                k.mfAt(Now() + Dist(P, f.O) / speed + 0.3f, S);
                k.mfRise(S);
                if (k.mfGood(22, S))
                    return accept(S);
                // For a point well above the bot, soon after losing sight, a second try goes 67
                // lower, where the line may pass under what blocked the first.
                if (S[2] > f.O[2] + 64 && since < 4) {
                    S[2] -= 67;
                    if (k.mfGood(23, S))
                        return accept(S);
                } else if (since > 10 && Fresh() > 0.7f) {
                    // Now() - since is the time in slot 11 itself, so this aims at the predicted
                    // place for that moment. It is tried in about three of ten runs, and only
                    // after 10 seconds.
                    k.mfAt(Now() - since, S);
                    k.mfRise(S);
                    if (k.mfGood(24, S))
                        return accept(S);
                }
            }
        }
        gnRL3Line = 8;
        // A saved point is traced again before use because a door or another body may now be in
        // the way. If so, the flag is cleared and the point is not tried again until accept stores
        // a new one.
        if (f.o->mfGetVarInt(2)) {
            if (k.mfGood(25, f.o->TargetsFild.targ_poi))
                return firing(f.o->TargetsFild.targ_poi);
            f.o->mfSetVarInt(2, 0);
        }
        // The last resort, the remembered point, is worth a rocket only within 3 seconds of the
        // time in slot 11.
        if (Now() >= f.state->mfGetFloat(11) + 3)
            return giveUp();
        float X[3];
        Set3(X, f.M);
        k.mfRise(X);
        if (k.mfGood(26, X))
            return firing(X);
        giveUp();
    } catch (const char*) {
        // A thrown text passes on unchanged and unrecorded. Any other exception is first noted
        // with the stage number, and then it too goes on to the caller.
        throw;
    } catch (...) {
        PushProcedureFault("AIF_OBJ_RLAUNCHER_Fire_Check_3", gnRL3Line);
        throw;
    }
}

#define ROW(n) CAIFunction gfRow##n(RowCheck<n>, GetAIFunctionRegistry(), kRows[n].name, 3, 31)
ROW(0); ROW(1); ROW(2); ROW(3); ROW(4); ROW(5); ROW(6); ROW(7);
ROW(8); ROW(9); ROW(10); ROW(11); ROW(12); ROW(13); ROW(14); ROW(15);
#undef ROW
static_assert(sizeof kRows / sizeof kRows[0] == 16, "one registration per row");
CAIFunction gfPistolFire(PISTOL_Fire_Check, GetAIFunctionRegistry(), "PISTOL_Fire_Check", 3, 31);
CAIFunction gfSonicFire(SUPERSONIC_Fire_Check, GetAIFunctionRegistry(), "SUPERSONIC_Fire_Check", 3, 31);
CAIFunction gfRocket3Fire(RLAUNCHER_Fire_Check_3, GetAIFunctionRegistry(), "RLAUNCHER_Fire_Check_3", 3, 31);

} // namespace

// Applies the tests common to the fire checks and returns the code of the first that fails, or 0
// to go on. The order decides which reason is reported: a bot with no ammunition and a dead enemy
// ends with 4, not 1. The text pointer may be null.
int FireCheckPrologue(CIdeal_Objective_Object* o, CSObject* bot, int ammo, const char** text)
{
    auto end = [&](int code, const char* t) {
        if (text)
            *text = t;
        return code;
    };
    if (text)
        *text = "";
    if (!o || !o->world || !bot)
        return end(6, "NO_ENEMY!");
    // The enemy must be known before the tests below, which look up its state and compare its
    // team.
    CSObject* e = o->mfGetEnemy();
    if (!e)
        return end(6, "NO_ENEMY!");
    if (ammo <= 0)
        return end(4, "FIGHTING_END_NOT_AMMO");
    if (o->world->main_objective == o)
        return end(6, "IS_MAIN");
    CIdeal_Circumstance_Object* st = o->mfGetCircumstance("C_EnemyState", e);
    if (!st || !CircumstanceEntity(st))
        return end(13, "FIGHTING_END_ENEMY_REMOVED");
    if (st->mfGetFloat(6) < 1)
        return end(1, "FIGHTING_END_ENEMY_DIE");
    // Teams count only from game type 3 up; in lower types players with equal team values may
    // still fight each other.
    if (gServer.mfGetGameType() >= 3 && e->mTeam == bot->mTeam)
        return end(-1, "FIGHTING_END_ENEMY_IS_NOT_ENEMY!!!");
    SListLink* head = &o->world->LiveLists[E_IO_Objective];
    // The list is a ring whose head is not an objective, so the walk ends on returning to it, and
    // an empty list ends at once. Another live fire objective under the same parent makes this one
    // give way, which keeps two of them from steering the view and weapon together.
    for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
        auto* x = LINK_OWNER(CIdeal_Objective_Object, kindLink, l);
        if (x != o && !x->mfObjFree() && x->parent_objective == o->parent_objective && IsFireObjective(x))
            return end(6, "OTHER_FIRE");
    }
    return 0;
}

bool SelectBotWeapon(int k, CSObject* bot, CIdeal_Objective_Object* o)
{
    if (bot && GetCurrentWeapon(bot) == k)
        return true;
    // Weapon k is asked for with bit 15 + k, so 0 to 8 use bits 15 to 23, clear of the attack bit.
    // The request is only latched, and the answer is still false; the caller returns and tries
    // again on a later run.
    if (o && o->world && k >= 0 && k <= 8)
        o->world->knock_info.Direct_latched_buttons |= 1u << (15 + k);
    return false;
}

bool SingleShotGate(CIdeal_Objective_Object* o, int s, float step)
{
    const float now = Now();
    // Variable 0 holds the time of the last pass in tenths of a second. The wait shrinks with
    // skill: at skill 4 and step 0.35 it is 5 * 0.35 = 1.75 seconds, at skill 9 it is 0. Storing
    // whole tenths drops the rest, 12.37 becoming 123, so the real wait can be up to a tenth
    // shorter.
    if (!(now > (float)o->mfGetVarInt(0) * 0.1f + (float)(9 - s) * step))
        return false;
    o->mfSetVarInt(0, (int)(now * 10.0f));
    return true;
}

// Keeps two times in tenths of a second, in variables 0 and 1, and the later one tells which wait
// is running. At skill 4 the wait is 1.0 second when variable 1 is later and 2.3 seconds when
// variable 0 is later.
bool BurstGate(CIdeal_Objective_Object* o, int s)
{
    const float now = Now();
    const int b = o->mfGetVarInt(0), a = o->mfGetVarInt(1);
    const float B = (float)b * 0.1f, A = (float)a * 0.1f;
    if (b >= a) {
        if (!(now > B + 0.2f * (float)s + 1.5f))
            return false;
        if (b > a)
            o->mfSetVarInt(1, (int)(now * 10.0f));
        return true;
    }
    if (!(now - (float)(9 - s) * 0.2f > A))
        return false;
    o->mfSetVarInt(0, (int)(now * 10.0f));
    return true;
}

void PredictEnemyPosition(CSObject* e, float t, float* out)
{
    float v[3] = { e->velocity[0], e->velocity[1], e->velocity[2] };
    float n[2] = { v[0], v[1] };
    float l = std::sqrt(n[0] * n[0] + n[1] * n[1]);
    float side[2] = { 0, 0 };
    // The side direction is the horizontal velocity turned a quarter turn. A standing enemy has
    // none, so it stays zero and the random offset below has no effect.
    if (l > 0)
        side[0] = n[1] / l, side[1] = -n[0] / l;
    const float r = Fresh();
    float s;
    if (e->flags & kFL_ONGROUND) {
        // The scatter goes either way and grows with time. With a top speed of 320 and t of 1 it
        // stays within 16 units of the straight path.
        s = (r - 0.5f) * Var("pl_maxspeed") * t * 0.1f;
        // An enemy riding a moving object is carried along with it, so that object's velocity is
        // added. The side direction was taken before this, from the enemy's own movement.
        if (CSObject* g = e->groundobject)
            for (int i = 0; i < 3; i++)
                v[i] += g->velocity[i];
    } else {
        s = (r - 0.5f) * Var("pl_maxairspeed") * t * 0.1f;
        // Taking half of gravity times t off the speed gives the usual fall once it is multiplied
        // by t below. With gravity 800 and t 0.5 the speed drops by 200 and the point ends 100
        // lower.
        v[2] = v[2] - 0.5f * Var("sv_gravity") * t;
    }
    out[0] = e->origin[0] + v[0] * t + s * side[0];
    out[1] = e->origin[1] + v[1] * t + s * side[1];
    out[2] = e->origin[2] + v[2] * t;
}
