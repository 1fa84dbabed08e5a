// The damage rules: reach, scaling, armour, body parts, knockback, death and
// pain, radius damage and falls.
#include <cmath>
#include <cstring>
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/PlayerAnim.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/Game/GameObjects/WorldLink.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"

// The kind of the damage being dealt, passed beside the arguments of ApplyDamage, which copies it
// into the world event. It keeps its last value, so a direct caller of ApplyDamage has to set it
// first.
int gDamageKind;

namespace {

float Var(const char* name) { return GetVariableValue(name); }

// Powerup 7 holds an end time.
bool PowerupRunning(CSObject* o)
{
    // Accepts null and objects without a player state, so ApplyDamage can ask about a missing
    // attacker.
    return o && o->ps && o->ps->powerups[7] > gPrGlobals.time;
}

bool IsAlive(CSObject* o)
{
    int n = o->s.Id;
    if (n >= 0 && n < MAX_OBJECTS && gServer.mpObjects[n] == o)
        return !o->freed;
    return !o->freed;
}

} // namespace

// ---------------------------------------------------------------- reach

int G_CanDamage(CSObject* target, CSObject* inflictor)
{
    // Tells whether a blast or hit from the inflictor's origin can reach the target. A trace
    // counts when it runs free or when it stops at the target itself.
    if (!target || !inflictor)
        return 0;
    float c[3];
    // For movetype 7 the centre comes from the world box instead of the origin, and a single trace
    // decides.
    if (target->movetype == 7) {
        for (int i = 0; i < 3; i++)
            c[i] = (target->absmin[i] + target->absmax[i]) * 0.5f;
        SObjectTrace t = WorldTrace(inflictor->origin, nullptr, nullptr, c, inflictor, 0x103);
        return t.fraction == 1.0f || t.ent == target;
    }
    float sum[3];
    for (int i = 0; i < 3; i++) {
        sum[i] = target->mins[i] + target->maxs[i];
        c[i] = target->origin[i] + sum[i] * 0.5f;
    }
    // The side points lie a quarter of the length of mins + maxs from the centre. For mins (-16,
    // -16, -24) and maxs (16, 16, 32) the sum is (0, 0, 8), so the centre is 4 above the origin
    // and r is 2.
    float r = 0.25f * sqrtf(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    SObjectTrace t = WorldTrace(inflictor->origin, nullptr, nullptr, c, inflictor, 0x103);
    if (t.fraction == 1.0f || t.ent == target)
        return 1;
    float dir[3], ang[3], ax[3][3];
    for (int i = 0; i < 3; i++)
        dir[i] = c[i] - inflictor->origin[i];
    VectorToAngles(dir, ang);
    AnglesToAxes(ang, ax[0], ax[1], ax[2]);
    // From beside the inflictor to beside the centre: forward, right, left, up, down.
    static const struct { int axis; float from, to; } tries[] = {
        {0, 18, -1}, {1, 18, 1}, {1, -18, -1}, {2, 18, 1}, {2, -18, -1},
    };
    // The straight line is blocked, so five shifted lines are tried; one free line is enough. This
    // lets damage get round a narrow obstacle.
    for (const auto& k : tries) {
        float a[3], b[3];
        for (int i = 0; i < 3; i++) {
            a[i] = inflictor->origin[i] + k.from * ax[k.axis][i];
            b[i] = c[i] + k.to * r * ax[k.axis][i];
        }
        t = WorldTrace(a, nullptr, nullptr, b, inflictor, 0x103);
        if (t.fraction == 1.0f || t.ent == target)
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------- teams, armour, death

int G_OnSameTeam(CSObject* a, CSObject* b)
{
    // Someone hurting himself is not treated as a team mate, so his own damage still counts. Any
    // non-zero g_friendlyFire switches the protection off.
    if (gnGameType < 3 || !a || !b || a == b || (int)Var("g_friendlyFire") != 0)
        return 0;
    if (!a->ps || !b->ps)
        return 0;
    // The team the game keeps; a player without one is nobody's team mate.
    int team = PlayerTeam(a);
    return team != 0 && team == PlayerTeam(b);
}

// Returns the part of the damage the armour takes and wears the armour down by a separate amount.
// The caller subtracts the result from the damage.
float ArmorProtect(CSObject* target, const float*, const float*, float damage, int, int flags, int location)
{
    if (!target || !target->ps || (flags & DAMAGE_NO_ARMOR) || damage <= 0)
        return 0;
    // A reference into the player's stats, so the assignment further down changes the real armour
    // value.
    short& armor = target->ps->stats[4];
    if (armor <= 0)
        return 0;
    float absorbed, loss;
    if (!gbTacticalRules) {
        // A hit of 41 on armour 100 has 28 absorbed and a loss of 26.7, which leaves 73 after
        // rounding down.
        absorbed = (float)(int)(0.7f * damage);
        loss = 0.7f * damage - 2;
    } else if (location == LOC_BODY) {
        // The share grows with the armour left: 0.80 at 100 and 0.775 at 50. A hit of 41 at 100
        // has 32 absorbed and leaves armour 90.
        absorbed = (float)(int)(damage * (armor * 0.01f * 0.05f + 0.75f));
        loss = 0.25f * damage - 1;
    } else if (location >= -1 && location <= 3) {
        absorbed = (float)(int)(0.15f * damage);
        loss = 0.1f * damage - 0.5f;
    } else {
        // Any location not handled above is absorbed in full and costs no armour.
        absorbed = damage;
        loss = 0;
    }
    // Weak hits can make the loss negative, as damage 2 does under the plain rules (1.4 - 2); they
    // must not add armour.
    if (loss > 0) {
        int left = (int)(armor - loss);
        armor = (short)(left < 0 ? 0 : left);
    }
    return absorbed;
}

void G_Killed(CSObject* target, CSObject* inflictor, CSObject* attacker, float damage, const float* point)
{
    if (!target)
        return;
    // Set first, because it is handed to G_UseTargets below as the activator.
    target->enemy = attacker;
    int mt = target->movetype;
    // These movetypes go straight to mfDie, without firing targets here.
    if (mt == 0 || mt == 7 || mt == 12) {
        target->mfDie(target, inflictor, attacker, damage, point);
        return;
    }
    if (target->deadflag != 2) {
        // An object not yet at deadflag 2 loses its touch handler and fires its targets. Those
        // targets may free it, so it is checked again before mfDie runs.
        target->touch = nullptr;
        target->flags &= ~0x3;
        G_UseTargets(target, target->enemy);
        if (!IsAlive(target))
            return;
    }
    target->mfDie(target, inflictor, attacker, damage, point);
}

// ---------------------------------------------------------------- damage

float ApplyDamage(CSObject* target, CSObject* inflictor, CSObject* attacker, const float* dirIn,
                  const float* point, const float* v, float damage, float knockback, int flags,
                  int location, int piercing, int bone)
{
    // Scales the damage, pushes the target, lets protection and armour take their part, then
    // lowers health and calls death or pain. The order matters, as each step works on what the one
    // before left. The result is the damage that got through, 0 if none; a head hit costs more
    // health than the result says.
    if (!target || target->takedamage == 0)
        return 0;
    float dir[3] = {0, 0, 0};
    if (dirIn)
        memcpy(dir, dirIn, sizeof dir);

    if ((int)Var("Skill") == 0 && gnGameType == 1 && target->client)
        damage *= 0.5f;
    // A hit that scales to nothing is raised to 0.1, so it still goes through the steps below.
    damage = ModelBoneScale(target, bone) * damage;
    if (damage == 0)
        damage = 0.1f;

    // The two factors multiply: a hit of 10 between two different players who both have the
    // powerup becomes 80.
    if (PowerupRunning(target) && attacker != target)
        damage *= 2;
    if (PowerupRunning(attacker))
        damage *= 4;
    if (attacker && attacker->ObjectType == 41)
        damage *= Var("bot_damage_factor");

    // A missing or zero direction stays zero, which means no push further down.
    float len = sqrtf(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    if (len > 0)
        for (float& d : dir)
            d /= len;

    // Knockback.
    if (!(target->flags & FL_NOKNOCKBACK) && !(flags & DAMAGE_NO_KNOCKBACK)) {
        int mt = target->movetype;
        if (mt != 0 && mt != 7 && mt != 10 && mt != 12) {
            // The floor of 50 keeps light objects from flying off and a mass of 0 from dividing by
            // zero.
            float m = target->mass > 50 ? target->mass : 50;
            float factor = Var("tct_knockback_factor");
            bool selfHit = target->ps && attacker == target && !gbTacticalRules;
            // With factor 1, knockback 40 and mass 200 the push is 100 units per second, or 320
            // for a player hitting himself outside the tactical rules.
            float k = factor * knockback * (selfHit ? 1600.0f : 500.0f) / m;
            for (int i = 0; i < 3; i++)
                target->velocity[i] += dir[i] * k;
            // A timer already running is not restarted. Otherwise twice the knockback, held within
            // 50 to 200, is taken as milliseconds: 40 gives 0.08 seconds.
            if (target->ps && !(target->ps->pm_time > 0)) {
                float t = 2 * knockback;
                t = t < 50 ? 50 : t > 200 ? 200 : t;
                target->ps->pm_time = t * 0.001f;
                target->ps->pm_flags |= 0x40;
            }
        }
    }

    float take = damage, save = 0;
    if ((target->flags & FL_GODMODE) && !(flags & DAMAGE_NO_PROTECTION)) {
        take = 0;
        save = damage;
    }
    // Protected players take nothing until protectFrame is reached, and their pain is held off for
    // at least 2 more seconds. DAMAGE_NO_PROTECTION overrides this as well as god mode.
    if (target->ps && target->client && target->ps->protectFrame > gPrGlobals.framenum &&
        !(flags & DAMAGE_NO_PROTECTION)) {
        take = 0;
        save = damage;
        if (target->ps->pain_debounce_time < gPrGlobals.time + 2)
            target->ps->pain_debounce_time = gPrGlobals.time + 2;
    }
    // Armour is given take, not damage, so a hit already blocked above does not wear it down.
    float asave = ArmorProtect(target, point, v, take, (flags & DAMAGE_ENERGY) ? 15 : 10, flags, location);
    take -= asave;

    // This comes after knockback and armour, so a team mate's hit still pushes and still wears
    // armour but costs no health.
    if (G_OnSameTeam(target, attacker))
        return 0;

    // The damage record the player's screen shows.
    if (target->ps && take != 0 && damage > 5 && !(flags & DAMAGE_NO_RECORD)) {
        PlayerState* ps = target->ps;
        // The amounts are added up, so several hits share one record, while attacker and direction
        // are those of the latest.
        ps->damageAttacker = attacker ? attacker->s.Id : -1;
        ps->damageArmor += (int)(save + asave);
        ps->damageBlood += (int)take;
        ps->damageKnockback += (int)knockback;
        // dir is either of length 1, with some part above 0.5, or zero, so this tells a hit with a
        // direction from one without. The latter stores the target's own position instead.
        if (fabsf(dir[0]) > 0.031f || fabsf(dir[1]) > 0.031f || fabsf(dir[2]) > 0.031f) {
            memcpy(ps->damageFrom, dir, sizeof dir);
            ps->damageFromWorld = 0;
        } else {
            memcpy(ps->damageFrom, target->origin, sizeof dir);
            ps->damageFromWorld = 1;
        }
    }

    // Negative damage passes here too and raises health.
    if (take != 0) {
        if (target->ps)
            PlayerAddDamage(target, take, bone);
        float loss = take;
        if (gbTacticalRules && take > 0) {
            int loc = location;
            if (loc == LOC_UNKNOWN && target->ps) {
                // Without a known part, the height of the hit decides. For viewheight 60, a hit 20
                // above the origin is the legs, 40 the body and 58 the head. With no point the
                // height is 0, so the legs.
                float h = (point ? point[2] : target->origin[2]) - target->origin[2];
                loc = h < 30 ? LOC_LEGS : h > target->ps->viewheight - 4 ? LOC_HEAD : LOC_BODY;
            }
            if (loc >= 0 && loc <= 3) {
                // A take of 20 costs 10 health on legs or arms and 28 on the head, where the wound
                // still grows by 20.
                if (loc == LOC_LEGS || loc == LOC_ARMS)
                    take *= 0.5f;
                loss = loc == LOC_HEAD ? take * 1.4f : take;
                float maxOrgan = Var("tct_max_organ_damage");
                float w = target->wound[loc] + take;
                target->wound[loc] = (short)(w > maxOrgan ? maxOrgan : w);
                target->bleeding[loc] += take;
                if (piercing) {
                    float maxP = Var("tct_max_organ_piersing");
                    float p = target->piercing[loc] + take;
                    p = p > maxP ? maxP : p;
                    // The field is a signed char, so 127 is the ceiling however high the variable
                    // is set.
                    target->piercing[loc] = (signed char)(p > 127 ? 127 : p);
                }
            }
        }
        target->health -= loss;
        // Healing stops at twice max_health.
        if (take < 0 && target->health > 2 * target->max_health)
            target->health = 2 * target->max_health;
        if (take > 0 && target->health > 0 && !(flags & DAMAGE_NO_RECORD)) {
            int sub = (flags & DAMAGE_EVENT_4) ? 4 : (flags & 0x15) ? 3 : 0;
            if (CWorld_Event* e = target->mfAddWorldEvent(&gServerEventHeap, 5, sub, 0.15f, 1.0f, 0, 0,
                                                          700, 350)) {
                e->mfSetActorOwner(attacker);
                e->power = take;
                e->i_command = gDamageKind;
            }
        }
        // Less than one point of health counts as dead: 10.5 minus 10 leaves 0.5, which becomes 0
        // and leads to G_Killed.
        if (target->health > 0 && target->health < 1)
            target->health = 0;
        if (target->health <= 0) {
            G_Killed(target, inflictor, attacker, take, point);
            // Leaves at once, because the target may no longer exist after its death, and so no
            // pain call follows a kill.
            return take;
        }
    }

    // A player in god mode can still lose health to DAMAGE_NO_PROTECTION, but shows no pain.
    bool god = target->ps && (target->flags & FL_GODMODE);
    if (!god && take > 0 && target->pain)
        target->pain(target, attacker, knockback, take);
    return take;
}

float ApplyDamageOfKind(CSObject* target, CSObject* inflictor, CSObject* attacker, const float* dir,
                        const float* point, const float* v, float damage, float knockback, int flags,
                        int kind, int location, int piercing, int bone)
{
    gDamageKind = kind;
    return ApplyDamage(target, inflictor, attacker, dir, point, v, damage, knockback, flags, location,
                       piercing, bone);
}

// ---------------------------------------------------------------- radius damage

// The distance of a point from an object's box, per axis; 0 inside.
static float BoxDistanceSquared(CSObject* o, const float* p, float* d)
{
    float sum = 0;
    for (int i = 0; i < 3; i++) {
        float lo = o->origin[i] + o->mins[i], hi = o->origin[i] + o->maxs[i];
        // A point beyond one face by 3 and another by 4 gives a squared distance of 25.
        d[i] = p[i] < lo ? lo - p[i] : p[i] > hi ? p[i] - hi : 0;
        sum += d[i] * d[i];
    }
    return sum;
}

// Finds the next solid object after a slot number, or -1 at the end; start with -1. Walking by
// slot lets the caller go on even when the damage it deals frees or adds objects.
static int FindSolidInRadiusNum(int after, const float* point, float radius)
{
    int limit = gServer.num_objects < MAX_OBJECTS ? gServer.num_objects : MAX_OBJECTS;
    for (int i = after < 0 ? 0 : after + 1; i < limit; i++) {
        CSObject* o = gServer.mpObjects[i];
        if (!o || o->freed || !o->solid)
            continue;
        float d[3];
        if (BoxDistanceSquared(o, point, d) <= radius * radius)
            return i;
    }
    return -1;
}

void ApplyRadiusDamage(CSObject* inflictor, CSObject* attacker, float damage, CSObject* ignore, float radius,
                       int kind)
{
    // No reach, no damage: a radius of 0 would make the share 0/0.
    if (!inflictor || !(radius > 0))
        return;
    float org[3];
    // Copied so that the centre of the blast stays put for the whole walk, even if the damage
    // moves the inflictor.
    memcpy(org, inflictor->origin, sizeof org);
    for (int i = FindSolidInRadiusNum(-1, org, radius); i >= 0; i = FindSolidInRadiusNum(i, org, radius)) {
        CSObject* o = gServer.mpObjects[i];
        if (o == ignore || o->takedamage == 0)
            continue;
        // Set again for each object, since the death or pain of the one before may have dealt
        // damage of another kind.
        gDamageKind = kind;
        float c[3], d2 = 0;
        for (int k = 0; k < 3; k++) {
            c[k] = o->origin[k] + (o->mins[k] + o->maxs[k]) * 0.5f;
            float half = (o->maxs[k] - o->mins[k]) * 0.5f;
            float d = fabsf(org[k] - c[k]) - half;
            d = d > 0 ? d : 0;
            d2 += d * d;
        }
        // The damage falls off with the square of the distance to the box: 100 at radius 200 gives
        // 75 at distance 100 and 0 at the rim.
        float points = damage * (1 - d2 / (radius * radius));
        float kick = Var("tct_buhhh_kick_factor");
        float knockback;
        if (o == attacker) {
            points *= Var("tct_self_radius_damage_factor");
            // Taken before the cut below, so an attacker of type 41 loses damage but keeps the
            // full push. The cut is half the points, at most 40: 60 becomes 30 and 100 becomes 60.
            knockback = kick * points;
            if (attacker->ObjectType == 41) {
                float cut = points / 2 < 40 ? points / 2 : 40;
                points -= cut;
            }
        } else {
            knockback = kick * points;
        }
        // Remembered so that the loop over the shares can tell this object from another that has
        // since taken its slot.
        int id = o->global_id;
        // An object exactly at the rim gets 0 points, and a negative damage gives negative ones.
        // Both skip the reach test and go in without a direction, so without a push.
        if (points <= 0) {
            ApplyDamage(o, inflictor, attacker, nullptr, org, nullptr, points, knockback, DAMAGE_RADIUS,
                        LOC_BODY, 0, -2);
            continue;
        }
        if (!G_CanDamage(o, inflictor))
            continue;
        float dir[3];
        for (int k = 0; k < 3; k++)
            dir[k] = o->origin[k] - org[k];
        struct SShare { int loc; float part; } shares[2] = {{LOC_BODY, 1}, {LOC_BODY, 0}};
        if (gbTacticalRules) {
            float u[3], len = 0;
            for (int k = 0; k < 3; k++) {
                u[k] = c[k] - org[k];
                len += u[k] * u[k];
            }
            len = sqrtf(len);
            // The height part of the direction from the blast to the box centre: 1 means the blast
            // is right below, -1 right above. Blasts from below hurt the legs, those from above
            // the head.
            float R = len > 0 ? u[2] / len : 0;
            if (R > 0.85f) {
                shares[0] = {LOC_LEGS, 1};
            } else if (R > 0.25f) {
                // Blends from body to legs as R rises from 0.25 to 0.85: at 0.55 each gets half.
                float sh = (R - 0.25f) / 0.6f;
                shares[0] = {LOC_LEGS, sh};
                shares[1] = {LOC_BODY, 1 - sh};
            } else if (R >= -0.85f) {
                // Blends towards the head as the blast rises: R of -0.34 gives the head 0.4 and
                // the rest 0.6. From 0 to 0.25 the head gets nothing.
                float sh = R < 0 ? -R / 0.85f : 0;
                float right[3], dl = sqrtf(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
                AnglesToAxes(o->angles, nullptr, right, nullptr);
                float dot = dl > 0 ? (dir[0] * right[0] + dir[1] * right[1] + dir[2] * right[2]) / dl : 0;
                // A blast mostly to the left or right strikes the arms, one from the front or back
                // the body.
                int rest = fabsf(dot) > 0.7f ? LOC_ARMS : LOC_BODY;
                if (sh > 0) {
                    shares[0] = {LOC_HEAD, sh};
                    shares[1] = {rest, 1 - sh};
                } else {
                    shares[0] = {rest, 1};
                }
            } else {
                shares[0] = {LOC_HEAD, 1};
            }
        }
        for (const SShare& s : shares) {
            if (s.part <= 0)
                continue;
            // The first share may kill and free the object, so the second has to check before
            // using it.
            if (!G_ObjectAlive(i, id))
                break;
            // Each share is cut to a whole number, so 75 split in halves deals 37 twice. A share
            // cut to 0 is raised to 0.1 by ApplyDamage.
            ApplyDamage(o, inflictor, attacker, dir, org, nullptr, (float)(int)(points * s.part),
                        (float)(int)(knockback * s.part), DAMAGE_RADIUS, s.loc, 0, -2);
        }
    }
}

// ---------------------------------------------------------------- falls

float FallingDamage(float speed, int squared)
{
    if (squared) {
        float s2 = speed * speed;
        // Begins at a speed of about 574 and grows smoothly from 0: 700 gives 40. Squaring drops
        // the sign, so a negative speed counts too.
        return s2 > 330000 ? (s2 - 330000) * 0.00025f : 0;
    }
    // Begins above 600 with a jump to about 2, because 550 is what gets subtracted; 700 gives 6. A
    // negative speed gives 0.
    return speed > 600 ? (speed - 550) * 0.04f : 0;
}
