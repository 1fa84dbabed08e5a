// Enemy perception: what the bot hears, feels and sees of its enemies goes
// into their enemy states, and sightings and aimed shots wake the fight
// through the bot's own MailBox.
#include <cmath>
#include <cstdlib>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/Game/GameObjects/Items.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/BotProcedures.h"
#include "Shared/Basic/MathLib.h"
#include "System/Win32/SystemDriver.h"

// The shared empty procedure: names an AI file may use that do nothing.
void EmptyProcedure(CIdealObject*, CWorld_Event*, CIdeal_Procedure_Object*) {}

namespace {

float Now() { return gPrGlobals.time; }

// Masking to 15 bits keeps the result from 0 to 1, both ends included, whatever the range of
// rand().
float FreshFraction() { return (float)(rand() & 0x7FFF) / 32767.0f; }

// Atom 6 is the health estimate. A death event sets it to 0 and Fighting_Check ends a fight below
// 1, so an enemy that has just acted is lifted to at least 2 to count as alive again.
void KeepAlive(CIdeal_Circumstance_Object* e)
{
    if (e->mfGetFloat(6) < 2)
        e->mfSetFloat(6, 2);
}

// Counters of the estimated ammunition by ammunition type: atom, half.
const int kAmmoAtom[7][2] = { { 2, 0 }, { 5, 1 }, { 3, 0 }, { 2, 1 }, { 4, 0 }, { 4, 1 }, { 5, 0 } };

// One atom holds two 16-bit counters. The mask drops a sign extension, so a stored half reads back
// as 0 to 65535.
int GetHalf(CIdeal_Circumstance_Object* e, int atom, int half)
{
    return (half ? e->mfGetShortHi(atom) : e->mfGetShortLo(atom)) & 0xFFFF;
}
void SetHalf(CIdeal_Circumstance_Object* e, int atom, int half, int v)
{
    if (half)
        e->mfSetShortHi(atom, v);
    else
        e->mfSetShortLo(atom, v);
}

// Adds what an item row gives to the counter of an ammunition type, capped at that row's maximum.
// Types outside 0 to 6 have no table row and are ignored. Type 1 uses the high half of atom 5:
// with 45 held, a quantity of 10 and a maximum of 50 it ends at 50.
void RaiseAmmo(CIdeal_Circumstance_Object* e, int type, const SGameItem* r)
{
    if (type < 0 || type > 6)
        return;
    int atom = kAmmoAtom[type][0], half = kAmmoAtom[type][1];
    int v = GetHalf(e, atom, half) + r->quantity;
    if (v > r->maximum)
        v = r->maximum;
    SetHalf(e, atom, half, v < 0 ? 0 : v);
}

// The count is an estimate, so more shots than counted rounds can arrive. Stopping at 0 matters
// because GetHalf would read a stored -1 back as 65535.
void LowerCounter(CIdeal_Circumstance_Object* e, int atom, int half, int by)
{
    int v = GetHalf(e, atom, half) - by;
    SetHalf(e, atom, half, v < 0 ? 0 : v);
}

// Fire events by weapon number: the last-fired bit, the bit gained, and the
// counter lowered (-1 none).
struct SFireRow
{
    int bit, gain, atom, half;
};
const SFireRow kFireRows[9] = {
    { 0x001, 0, -1, 0 },     { 0x002, 0x002, 2, 1 }, { 0x004, 0x004, 2, 0 },
    { 0x008, 0x008, 4, 0 },  { 0x010, 0x010, 4, 1 }, { 0x020, 0x020, 5, 1 },
    { 0x040, 0x040, 3, 0 },  { 0x100, 0x100, 3, 0 }, { 0x080, 0x080, 5, 0 },
};

// Learns from a shot which weapon the enemy holds, that it owns it, and that it has less
// ammunition. The low half of atom 1 collects owned weapons, the high half keeps the last one
// fired.
void FireStep(CIdeal_Circumstance_Object* e, const CWorld_Event* v)
{
    int w = GetHalf(e, 1, 0);
    // The time is refreshed before the table check, so a sub type above 8 still counts as a sign
    // of the enemy but changes no weapon data.
    e->mfSetFloat(11, Now());
    int sub = v->event_sub_type;
    if (sub > 8)
        return;
    const SFireRow& r = kFireRows[sub];
    e->mfSetShortHi(1, r.bit);
    if (r.atom >= 0) {
        // Sub type 7 uses up as many rounds as the setting says; the other rows with a counter
        // cost one.
        int by = sub == 7 ? (int)GetVariableValue("w_sonic_shot_size") : 1;
        LowerCounter(e, r.atom, r.half, by);
    }
    e->mfSetShortLo(1, w | r.gain);
}

// Credits a picked-up item to the enemy's estimates. In this event the actor is the item and
// actor_owner the one who took it, so the item row comes from the actor.
void ItemStep(CIdeal_Circumstance_Object* e, CWorld_Event* v)
{
    if (!v->actor || (v->actor_type != 55 && v->actor_type != 56))
        return;
    const SGameItem* r = ItemRowOf(v->actor);
    if (!r)
        return;
    switch (r->kind) {
    case IT_WEAPON: {
        int row = ItemIndex(r);
        // The row index doubles as the bit number, so row 3 sets 0x008. Sixteen rows are the limit
        // because the owned bits share one 16-bit half.
        if (row >= 0 && row < 16)
            e->mfSetShortLo(1, GetHalf(e, 1, 0) | (1 << row));
        // A weapon also brings ammunition. The ammunition item's tag picks the counter, but
        // quantity and maximum come from the weapon's own row.
        const SGameItem* a = r->ammo ? FindItemByClassname(r->ammo) : nullptr;
        if (a)
            RaiseAmmo(e, a->tag, r);
        break;
    }
    case IT_AMMO:
        RaiseAmmo(e, r->tag, r);
        break;
    case IT_HEALTH:
        // The item's maximum caps the estimate: 90 plus 25 with a maximum of 100 gives 100.
        e->mfSetFloat(6, std::fmin(e->mfGetFloat(6) + (float)r->quantity, (float)r->maximum));
        break;
    case IT_ARMOR:
        e->mfSetFloat(7, std::fmin(e->mfGetFloat(7) + (float)r->quantity, (float)r->maximum));
        break;
    default:
        break;
    }
}

// The jump speed of the player move ("pl_jump_speed", 300 while no such
// setting is registered).
int JumpSpeed() { return FindVariable("pl_jump_speed") ? (int)GetVariableValue("pl_jump_speed") : 300; }

float Length(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

CS_VP_Ideal_Bot_Object* BotOf(CIdealObject* o) { return o && o->world ? AsIdealBot(o->world->Bot) : nullptr; }

// Applies one event to the state of the enemy it concerns. For an enemy in sight the position
// comes from the entity itself. For one out of sight it comes from the event, provided the event
// is newer than the last update, and then subject to the skill draw in
// UpdateEnemyPositionFromEvent.
void S_UpdateEnemy(CIdealObject* owner, CWorld_Event* v, CIdeal_Procedure_Object*)
{
    if (!owner || !v)
        return;
    v->mfCheckActors();
    if (!v->actor && !v->actor_owner)
        return;
    CSObject* x = nullptr;
    switch (v->event_type) {
    // Type 23 passes this selection but has no case in the second switch, so it leaves the state
    // as it was.
    case 5: case 6: case 22: case 23: case 24: case 30: case 31:
        x = v->actor;
        break;
    case 29:
        // For an item event the enemy is the owner; the actor is the item, which ItemStep reads
        // later.
        x = v->actor_owner;
        break;
    default:
        return;
    }
    if (!x || !x->ps)
        return;
    CIdeal_Circumstance_Object* e = owner->mfGetCircumstance("C_EnemyState", x);
    if (!e || !CircumstanceEntity(e))
        return;
    // Taken before the switch, because the position updates and FireStep overwrite atom 11 and the
    // comparison needs the old time.
    const float t11 = e->mfGetFloat(11);
    const bool seen = e->last_value != 0;
    const bool newer = v->Event_time > t11;
    switch (v->event_type) {
    case 5:
        // Damage lowers the estimate but stops at 2, so hits alone do not declare an enemy dead;
        // that takes event 6. An unseen hit counts 1.3 times. From 50 with power 20, a seen enemy
        // drops to 30 and an unseen one to 24. An estimate already at 0 stays there.
        if (e->mfGetFloat(6) > 0) {
            float p = seen ? v->power : 1.3f * v->power;
            e->mfSetFloat(6, std::fmax(e->mfGetFloat(6) - p, 2.0f));
        }
        if (seen)
            UpdateEnemyPosition(x->origin, e);
        else if (newer)
            UpdateEnemyPositionFromEvent(v->position, e, v->Event_time);
        break;
    case 6:
        // The reset puts the health estimate at 100, so the 0 that marks the death has to be
        // written after it.
        ResetEnemyState(e);
        e->mfSetFloat(6, 0);
        break;
    case 22:
    case 29:
    case 31:
        if (seen) {
            UpdateEnemyPosition(x->origin, e);
            KeepAlive(e);
        } else if (newer) {
            UpdateEnemyPositionFromEvent(v->position, e, v->Event_time);
            // Holds even when the skill draw left the position alone: the event is news that the
            // enemy lives.
            KeepAlive(e);
        }
        // mPoints[1] is the velocity that EnemySighting hands to the prediction. A jump adds its
        // speed to the vertical part, and event 24 sets that part back to 0.
        if (v->event_type == 31)
            e->mPoints[1][2] += (float)JumpSpeed();
        else if (v->event_type == 22)
            FireStep(e, v);
        else
            ItemStep(e, v);
        break;
    case 24:
        if (seen)
            UpdateEnemyPosition(x->origin, e);
        else if (newer)
            UpdateEnemyPositionFromEvent(v->position, e, v->Event_time);
        e->mPoints[1][2] = 0;
        break;
    case 30:
        ResetEnemyState(e);
        break;
    default:
        break;
    }
}

// Works out whom a shot was aimed at. The target goes into atom 8 and the time into atom 13 of the
// shooter's state. A shot at the bot also mails event 27 sub type 1, which brings the fighting
// control's next think forward. Other shots are tested against the remaining known enemies.
void S_CheckAttack(CIdealObject* owner, CWorld_Event* v, CIdeal_Procedure_Object*)
{
    if (!owner || !v || v->event_type != 22)
        return;
    CS_VP_Ideal_Bot_Object* bot = BotOf(owner);
    v->mfCheckActors();
    CSObject* s = v->actor;
    if (!bot || !s || s == bot)
        return;
    CIdeal_Circumstance_Object* e = owner->mfGetCircumstance("C_EnemyState", s);
    if (!e || !CircumstanceEntity(e))
        return;
    float f[3], r[3], up[3];
    // The aim follows the view angles where the shooter has a player state, otherwise the entity's
    // own angles.
    AnglesToAxes(s->ps ? s->ps->viewangles : s->angles, f, r, up);
    float u[3] = { bot->origin[0] - v->position[0], bot->origin[1] - v->position[1], bot->origin[2] - v->position[2] };
    float d = Length(u);
    // Normalizes the way from the shot to the bot; at distance 0 it becomes a zero vector instead
    // of a division by zero.
    for (int i = 0; i < 3; i++)
        u[i] = d > 0 ? u[i] / d : 0;
    const int g = (int)e->last_value;
    const float now = Now();
    if (IsShotAimedAt(d, f[0] * u[0] + f[1] * u[1] + f[2] * u[2], g)) {
        e->mfSetVarEntity(8, bot);
        // Atom 13 then equals now, so further shots at the same game time mail no second event.
        if (e->mfGetFloat(13) < now) {
            e->mfSetFloat(13, now);
            if (CWorld_Event* ev = bot->mfAddMailBoxEvent(27, 1, 0.2f, 0.08f, 2, 0))
                ev->mfSetActor(s);
        }
        // A shot taken as aimed at the bot is not tested against the others.
        return;
    }
    for (CIdeal_Circumstance_Object* y = owner->mfGetCircumstanceChain("C_EnemyState"); y;
         y = static_cast<CIdeal_Circumstance_Object*>(y->sameNameNext)) {
        CSObject* enemy = CircumstanceEntity(y);
        if (!enemy || enemy == bot || enemy == s)
            continue;
        // Atom 11 is the time of the enemy's last known position. After a pause of 10 that
        // position is too old to judge an aim by.
        if (AIPauseReached(now, y->mfGetFloat(11), 10))
            continue;
        float w[3] = { y->mPoints[0][0] - v->position[0], y->mPoints[0][1] - v->position[1],
                       y->mPoints[0][2] - v->position[2] };
        float len = Length(w);
        for (int i = 0; i < 3; i++)
            w[i] = len > 0 ? w[i] / len : 0;
        if (IsShotAimedAt(len, f[0] * w[0] + f[1] * w[1] + f[2] * w[2], g)) {
            // Both sides are marked: the target's state names the shooter and the shooter's state
            // names the target. The loop goes on, so with several enemies in the line of fire the
            // shooter keeps the last match.
            y->mfSetFloat(13, now);
            y->mfSetVarEntity(8, s);
            e->mfSetFloat(13, now);
            e->mfSetVarEntity(8, enemy);
        }
    }
}

// Holds the step reached, so that the catch block can report how far the check had come.
int gnTrackingCheckLine = 0;
// Mails the bot about listed enemies that are in sight: event 27 sub type 4 while the high half of
// atom 14 is 0, and sub type 5 when the enemy is within 256 units. Both are sent on the first pass
// of an AI frame, so later passes do not repeat them.
void EnemyTracking_Check(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    try {
        gnTrackingCheckLine = 1;
        if (proc)
            proc->ResultFrame.i_result = 0;
        CS_VP_Ideal_Bot_Object* bot = BotOf(owner);
        if (!bot)
            return;
        gnTrackingCheckLine = 2;
        // Past the first pass only the lookups below are left, and the first
        // pass of this AI frame made them: nothing between the passes moves
        // the bot or its enemies or advances the time their values follow.
        CIdeal_AI_World* world = owner->world;
        const bool firstPass = world->PassNumber == 0;
        CIdeal_Objective_Object* objective =
            owner->mfClassTag() == E_IO_Objective ? static_cast<CIdeal_Objective_Object*>(owner) : nullptr;
        // An objective without this frame's stamp, such as one that missed the first pass, still
        // goes through its lookups.
        if (!firstPass && objective && objective->FirstPassCheckFrame == world->AI_Frame)
            return;
        if (firstPass && objective)
            objective->FirstPassCheckFrame = world->AI_Frame;
        CIdeal_Circumstance_Object* near = owner->mfGetCircumstance("C_Nearst_Enemy", nullptr);
        if (!near)
            return;
        // The value of the circumstance is the number of enemies listed; 24 slots is the most that
        // is read.
        for (int i = 0; i < (int)near->last_value && i < 24; i++) {
            gnTrackingCheckLine = 3;
            CSObject* x = near->mfGetVarEntity(i);
            if (!x)
                continue;
            CIdeal_Circumstance_Object* e = owner->mfGetCircumstance("C_EnemyState", x);
            if (!e || CircumstanceEntity(e) != x)
                continue;
            if (e->last_value != 1)
                continue;
            gnTrackingCheckLine = 4;
            if (firstPass && e->mfGetShortHi(14) == 0)
                if (CWorld_Event* ev = bot->mfAddMailBoxEvent(27, 4, 0.2f, 0.1f, 2, 0))
                    ev->mfSetActor(x);
            gnTrackingCheckLine = 5;
            float d[3];
            bool within = true;
            // The box test goes first and the exact distance decides. An offset of (200, 200, 0)
            // passes the box, but 80000 is more than 65536, so no event is sent.
            for (int a = 0; a < 3; a++) {
                d[a] = e->mPoints[0][a] - bot->origin[a];
                within = within && std::fabs(d[a]) <= 256;
            }
            if (firstPass && within && d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= 256 * 256)
                if (CWorld_Event* ev = bot->mfAddMailBoxEvent(27, 5, 0.2f, 0.08f, 2, 0))
                    ev->mfSetActor(x);
        }
    } catch (const char*) {
        // Thrown strings pass on without an entry in the history; other exceptions are recorded
        // first.
        throw;
    } catch (...) {
        PushProcedureFault("AIF_OBJ_EnemyTracking_Check", gnTrackingCheckLine);
        throw;
    }
}

int gnTrackingThinkLine = 0;
void EnemyTracking_Think(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object* proc)
{
    try {
        gnTrackingThinkLine = 1;
        if (proc)
            proc->ResultFrame.i_result = 0;
        if (!owner || !owner->world)
            return;
        owner->mfGetCircumstance("C_Nearst_Items", nullptr);
        gnTrackingThinkLine = 2;
        CIdeal_Objective_Object* m = owner->world->main_objective;
        CIdeal_Objective_Object* p1 = m ? m->parent_objective : nullptr;
        CIdeal_Objective_Object* p2 = p1 ? p1->parent_objective : nullptr;
        // The objective thinks again after 3 seconds when it is the parent or grandparent of the
        // main objective, otherwise after 7.5.
        bool close = p1 && (owner == p1 || owner == p2);
        owner->mfSetNextThink(Now() + (close ? 3.0f : 7.5f));
    } catch (const char*) {
        throw;
    } catch (...) {
        PushProcedureFault("AIF_OBJ_EnemyTracking_Think", gnTrackingThinkLine);
        throw;
    }
}

// Procedures are registered under the quoted names, so a changed string breaks whatever refers to
// the old one. S_CheckCombat is bound to the empty procedure: the name resolves but does nothing.
CAIFunction gfS_UpdateEnemy(S_UpdateEnemy, GetAIFunctionRegistry(), "S_UpdateEnemy", 2, 50);
CAIFunction gfS_CheckAttack(S_CheckAttack, GetAIFunctionRegistry(), "S_CheckAttack", 2, 50);
CAIFunction gfS_CheckCombat(EmptyProcedure, GetAIFunctionRegistry(), "S_CheckCombat", 2, 50);
CAIFunction gfTrackingCheck(EnemyTracking_Check, GetAIFunctionRegistry(), "EnemyTracking_Check", 3, 31);
CAIFunction gfTrackingThink(EnemyTracking_Think, GetAIFunctionRegistry(), "EnemyTracking_Think", 3, 1);

} // namespace

// Returns an enemy's state to that of a fresh start: health 100, no armor, weapon bit 1 owned and
// last fired, ammunition counters at 0, no targets, out of sight and standing still. The known
// position in mPoints[0] is kept.
void ResetEnemyState(CIdeal_Circumstance_Object* e)
{
    if (!e)
        return;
    const float now = Now();
    e->mfSetFloat(0, now);
    e->mfSetShortHi(1, 1);
    e->mfSetShortLo(1, 1);
    for (int a = 2; a <= 5; a++)
        e->mfSetInt(a, 0);
    e->mfSetFloat(6, 100);
    e->mfSetFloat(7, 0);
    for (int a = 8; a <= 10; a++)
        e->mfSetVarEntity(a, nullptr);
    // With the time at now, events from before the reset no longer count as newer in
    // S_UpdateEnemy.
    e->mfSetFloat(11, now);
    e->last_value = 0;
    e->mfSetFloat(12, 0);
    for (int i = 0; i < 3; i++)
        e->mPoints[1][i] = 0;
}

// Stores a certain position and keeps an older one beside it. mPoints[2] with its time in atom 19
// is the earlier sample, mPoints[0] with atom 11 the latest.
void UpdateEnemyPosition(const float* p, CIdeal_Circumstance_Object* e)
{
    if (!e || !p)
        return;
    const float now = Now();
    // Runs before the new position is written, since it saves the old position together with the
    // old time. With atom 11 at 10.0 and an update at 10.3, atom 19 becomes 10.0 and atom 11
    // becomes 10.3.
    if (AIPauseReached(now, e->mfGetFloat(19), 0.2f)) {
        for (int i = 0; i < 3; i++)
            e->mPoints[2][i] = e->mPoints[0][i];
        e->mfSetFloat(19, e->mfGetFloat(11));
    }
    for (int i = 0; i < 3; i++)
        e->mPoints[0][i] = p[i];
    e->mfSetFloat(11, now);
}

void UpdateEnemyPositionFromEvent(const float* p, CIdeal_Circumstance_Object* e, float t)
{
    if (!e || !p || !e->world)
        return;
    const int k = e->world->mfGetSkill(1);
    const float f = FreshFraction();
    // Skill decides how often an unseen event is taken in. At skill 0 the draw must exceed 0.95,
    // about one event in twenty; at skill 3 it must exceed 0.71, about 29 in a hundred.
    if (!(10.0f * f > 9.5f - 0.8f * (float)k))
        return;
    if (Now() - e->mfGetFloat(19) >= 0.1f) {
        for (int i = 0; i < 3; i++)
            e->mPoints[2][i] = e->mPoints[0][i];
        e->mfSetFloat(19, e->mfGetFloat(11));
    }
    for (int i = 0; i < 3; i++)
        e->mPoints[0][i] = p[i];
    // The event's own time is stored, not now, so a late event does not make the position look
    // fresher than it is.
    e->mfSetFloat(11, t);
}

// Takes the distance and the cosine between the aim and the way to the target. Under 64 units the
// angle does not matter, and under 128 the front half is enough.
bool IsShotAimedAt(float d, float c, int)
{
    if (d < 64)
        return true;
    if (d < 128 && c > 0)
        return true;
    // The needed cosine starts at 0 at 128 units, joining the step before, and grows with the
    // squared distance: about 0.2 at 1000 units. The cap at 2000 units holds it near 0.8, so
    // distant targets can still be matched.
    double dd = std::fmin((double)d * d, 4000000.0);
    return c > (dd - 16384.0) * 0.0000002;
}

void PushProcedureFault(const char* label, int line)
{
    if (gpSystem)
        gpSystem->mfPushHistory("%s at line %i", label, line);
}
