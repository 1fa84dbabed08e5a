// The damage rules: scaling, powerups, knockback, protection, armour, teams,
// body parts in tactical play, healing, radius damage and falls.
#include <cmath>
#include <string>
#include "ServerFixture.h"
#include "Engine/App/Variable.h"
#include "Engine/World/World.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/PrGlobals.h"

namespace {

// Pain callbacks leave their trace here, one entry a call with the damage cut to a whole number
// and a semicolon, so a hit of 30 reads "30;". An empty string means that no pain was felt since
// the last SetUp.
std::string gPains;

void RecordPain(CSObject* self, CSObject* other, float kick, float damage)
{
    gPains += std::to_string((int)damage) + ";";
}

// Counts the calls of the die operation since SetUp. It keeps rising within a test, so later
// checks expect the running total.
int gnDeaths;
void RecordDie(CSObject*, CSObject*, CSObject*, float, const float*) { gnDeaths++; }

// SetUp gives a test an unbound level, an empty event heap and cleared records; the test then
// builds its targets with mfVictim or mfThing and strikes them through Hit. What a hit did is read
// from its return value, the object's fields and the callback records.
class Damage : public ServerTest
{
protected:
    CVariable mSkill = {"Skill", "1", 0};
    CVariable mFriendly = {"g_friendlyFire", "0", 0};

    void SetUp() override
    {
        ServerTest::SetUp();
        // No level: blasts reach through open space, whatever level an
        // earlier test of the program bound.
        gWorld.mfSetWorld(nullptr, 0);
        gServer.mWorld.mfClearWorld();
        mSkill.mfRegister();
        mFriendly.mfRegister();
        // Tests look into this heap by fixed index, which works only if it starts out empty.
        gServerEventHeap.mfInit(16);
        gPains.clear();
        gnDeaths = 0;
    }
    void TearDown() override
    {
        // The variables are members of the fixture, so they have to leave the registry before the
        // fixture object is destroyed.
        mSkill.mfUnregister();
        mFriendly.mfUnregister();
        ServerTest::TearDown();
    }

    // A player in client slot c whose numbers the expected results rest on: mass 200 divides the
    // knockback, 100 health makes losses easy to read, and the box and view height place the body
    // parts. Movetype 4 lets a hit push it.
    CSObject* mfVictim(int c = 0)
    {
        CSObject* p = mfSpawnPlayer(c);
        p->takedamage = 1;
        p->health = 100;
        p->max_health = 100;
        p->movetype = 4;
        p->mass = 200;
        p->pain = RecordPain;
        p->die = RecordDie;
        p->ps->viewheight = 56;
        float mn[3] = {-16, -16, -24}, mx[3] = {16, 16, 32};
        p->mfSetMinMax(mn, mx);
        return p;
    }
    // A target that is no player. Movetype 0 keeps it from being pushed and from firing its
    // targets on death; it gets no pain recorder, so gPains says nothing about it.
    CSObject* mfThing()
    {
        CSObject* o = mfSpawn();
        o->takedamage = 1;
        o->health = 100;
        o->max_health = 100;
        o->movetype = 0;
        o->die = RecordDie;
        return o;
    }
};

// The attacker stands in for the inflictor too, and the point falls back to the target's origin.
// With location -1 no body part is named, and without a direction none is passed on. The result is
// the damage after scaling, protection and armour, negative for healing.
float Hit(CSObject* target, CSObject* attacker, float damage, float knockback = 0, int flags = 0,
          int location = -1, const float* dir = nullptr, const float* point = nullptr, int piercing = 0)
{
    return ApplyDamage(target, attacker, attacker, dir, point ? point : target->origin, nullptr, damage,
                       knockback, flags, location, piercing, 0);
}

TEST_F(Damage, ScalingByGameSkillAndPowerups)
{
    struct SCase
    {
        const char* what;
        int         gameType;
        const char* skill;
        bool        targetPowerup, attackerPowerup, attackerBot;
        float       damage, taken;
    } cases[] = {
        {"plain", 2, "1", false, false, false, 20, 20},
        {"zero counts as a tenth", 2, "1", false, false, false, 0, 0.1f},
        {"easy single player halves", 1, "0", false, false, false, 20, 10},
        {"easy outside single player", 2, "0", false, false, false, 20, 20},
        {"target's powerup doubles", 2, "1", true, false, false, 10, 20},
        {"attacker's powerup times four", 2, "1", false, true, false, 10, 40},
        {"bot attacker times the factor", 2, "1", false, false, true, 10, 25},
    };
    for (const SCase& c : cases) {
        SetUp();
        gnGameType = c.gameType;
        mSkill.mfSet(c.skill);
        CSObject* target = mfVictim(0);
        CSObject* attacker = mfVictim(1);
        // A powerup slot holds the time it runs out, so the 6 set below is still running at time
        // 5.
        gPrGlobals.time = 5;
        if (c.targetPowerup)
            target->ps->powerups[7] = 6;
        if (c.attackerPowerup)
            attacker->ps->powerups[7] = 6;
        if (c.attackerBot)
            attacker->ObjectType = 41;
        // Set for the rows without a bot as well, which shows that the factor touches only bot
        // attackers: 10 * 2.5 = 25 in the last row, but a plain 20 stays 20.
        SetVariable("bot_damage_factor", "2.5");
        float taken = Hit(target, attacker, c.damage);
        // The variable outlives the fixture, so it goes back to 1 before the next case or test.
        SetVariable("bot_damage_factor", "1");
        EXPECT_FLOAT_EQ(taken, c.taken) << c.what;
        EXPECT_FLOAT_EQ(target->health, 100 - c.taken) << c.what;
        TearDown();
    }
    // The last case ended in a TearDown, and the framework runs one more after the body; this
    // gives it something to take down.
    SetUp();
}

TEST_F(Damage, NothingForObjectsThatTakeNoDamage)
{
    CSObject* o = mfThing();
    o->takedamage = 0;
    EXPECT_EQ(Hit(o, nullptr, 50), 0);
    EXPECT_EQ(o->health, 100);
}

TEST_F(Damage, KnockbackPushesAndStartsTheMoveTimer)
{
    // Length 2 on purpose: the push comes out as 40 * 500 / 200 = 100 and not 200, so the
    // direction is normalized first.
    float dir[3] = {2, 0, 0};
    CSObject* p = mfVictim();
    CSObject* enemy = mfVictim(1);
    Hit(p, enemy, 10, 40, 0, -1, dir);
    EXPECT_FLOAT_EQ(p->velocity[0], 40 * 500.0f / 200);
    // The timer gets 0.002 for each unit of knockback, so 40 gives 0.08. The 500 further down
    // would give 1 and is held at 0.2.
    EXPECT_FLOAT_EQ(p->ps->pm_time, 0.08f);
    EXPECT_EQ(p->ps->pm_flags & 0x40, 0x40);

    // A running timer stays; a self hit outside tactical play kicks harder; light
    // objects count as 50.
    p->velocity[0] = 0;
    p->ps->pm_time = 0.5f;
    // Below the floor of 50, so the push is 10 * 1600 / 50 = 320; dividing by the real mass would
    // give 1600.
    p->mass = 10;
    Hit(p, p, 10, 10, 0, -1, dir);
    EXPECT_FLOAT_EQ(p->velocity[0], 10 * 1600.0f / 50);
    EXPECT_FLOAT_EQ(p->ps->pm_time, 0.5f);

    // Timer bounds.
    p->ps->pm_time = 0;
    Hit(p, enemy, 1, 500, 0, -1, dir);
    EXPECT_FLOAT_EQ(p->ps->pm_time, 0.2f);

    // Objects with these move types stay put whatever the knockback.
    for (int mt : {0, 7, 10, 12}) {
        CSObject* o = mfThing();
        o->movetype = mt;
        Hit(o, enemy, 1, 100, 0, -1, dir);
        EXPECT_EQ(o->velocity[0], 0) << mt;
    }
    CSObject* o = mfThing();
    // Movetype 6 is not among those above, so the stillness has to come from the flag: first one
    // on the hit, then one on the object.
    o->movetype = 6;
    Hit(o, enemy, 1, 100, DAMAGE_NO_KNOCKBACK, -1, dir);
    EXPECT_EQ(o->velocity[0], 0);
    o->flags = FL_NOKNOCKBACK;
    Hit(o, enemy, 1, 100, 0, -1, dir);
    EXPECT_EQ(o->velocity[0], 0);
}

TEST_F(Damage, GodFlagAndSpawnProtectionSaveEverything)
{
    CSObject* p = mfVictim();
    p->flags = FL_GODMODE;
    EXPECT_EQ(Hit(p, nullptr, 30), 0);
    EXPECT_EQ(p->health, 100);
    EXPECT_EQ(gPains, "");
    // The flag on the hit overrides god mode for the damage, but the pain callback stays silent.
    EXPECT_EQ(Hit(p, nullptr, 30, 0, DAMAGE_NO_PROTECTION), 30);
    EXPECT_EQ(gPains, "");   // a god never feels pain

    CSObject* q = mfVictim(1);
    gPrGlobals.framenum = 10;
    gPrGlobals.time = 3;
    // Protection holds while protectFrame is beyond the current frame: 11 protects at frame 10,
    // and 10 no longer does.
    q->ps->protectFrame = 11;
    EXPECT_EQ(Hit(q, nullptr, 30), 0);
    // A blocked hit still moves the pain time on, here to the current time 3 plus 2.
    EXPECT_EQ(q->ps->pain_debounce_time, 5);
    q->ps->protectFrame = 10;
    EXPECT_EQ(Hit(q, nullptr, 30), 30);
    EXPECT_EQ(gPains, "30;");
}

TEST_F(Damage, ArmourTakesItsShare)
{
    struct SCase
    {
        bool  tactical;
        int   location;
        short armor;
        float damage, absorbed;
        short armorAfter;
    } cases[] = {
        {false, -1, 50, 100, 70, 0},    // 70 absorbed, 30 taken, armour down to 0
        {false, 0, 100, 10, 7, 95},
        {false, 0, 100, 2, 1, 100},     // 1.4 - 2 loses nothing
        {true, 0, 100, 40, 32, 91},     // 40 * (100 * 0.0005 + 0.75)
        {true, 2, 100, 40, 6, 96},
        {true, -1, 100, 40, 6, 96},
        {true, 7, 100, 40, 40, 100},
    };
    // ArmorProtect is called directly, so only absorption and armour wear count. In the second row
    // 10 * 0.7 = 7 is absorbed and the armour loses 7 - 2 = 5, from 100 to 95. Location 7 in
    // tactical play absorbs all 40 and wears nothing.
    for (const SCase& c : cases) {
        gbTacticalRules = c.tactical;
        CSObject* p = mfVictim();
        p->ps->stats[4] = c.armor;
        EXPECT_FLOAT_EQ(ArmorProtect(p, nullptr, nullptr, c.damage, 10, 0, c.location), c.absorbed)
            << c.tactical << " " << c.location << " " << c.damage;
        EXPECT_EQ(p->ps->stats[4], c.armorAfter) << c.tactical << " " << c.location;
        // Frees the player before the next case spawns one in the same client slot.
        G_FreeObject(p);
    }
    gbTacticalRules = 0;
    CSObject* p = mfVictim();
    p->ps->stats[4] = 50;
    // The share absorbed is not limited by the armour left: 50 armour still takes 70 of the 100.
    EXPECT_EQ(Hit(p, nullptr, 100), 30);
    EXPECT_EQ(p->health, 70);
    EXPECT_EQ(p->ps->stats[4], 0);
    EXPECT_EQ(ArmorProtect(p, nullptr, nullptr, 50, 10, 0, 0), 0);   // no armour left
    // Filled up again, so that the 0 below comes from the flag and not from missing armour.
    p->ps->stats[4] = 50;
    EXPECT_EQ(ArmorProtect(p, nullptr, nullptr, 50, 10, DAMAGE_NO_ARMOR, 0), 0);
    EXPECT_EQ(ArmorProtect(mfThing(), nullptr, nullptr, 50, 10, 0, 0), 0);
}

TEST_F(Damage, TeammatesOnlyWearDownArmour)
{
    gnGameType = 4;
    CSObject* a = mfVictim(0);
    CSObject* b = mfVictim(1);
    SetPlayerTeam(a, 2);
    SetPlayerTeam(b, 2);
    a->ps->stats[4] = 100;
    EXPECT_EQ(Hit(a, b, 20), 0);
    EXPECT_EQ(a->health, 100);
    // Armour is worn before the team check cancels the damage: 20 * 0.7 = 14 absorbed, less 2,
    // takes 12 off the 100.
    EXPECT_EQ(a->ps->stats[4], 88);
    EXPECT_TRUE(G_OnSameTeam(a, b));
    // An object is not its own teammate, so hits on oneself are not spared.
    EXPECT_FALSE(G_OnSameTeam(a, a));
    // Friendly fire is answered inside G_OnSameTeam: with it on, two players of one team no longer
    // count as teammates.
    mFriendly.mfSet("1");
    EXPECT_FALSE(G_OnSameTeam(a, b));
    mFriendly.mfSet("0");
    SetPlayerTeam(b, 1);
    EXPECT_FALSE(G_OnSameTeam(a, b));
    // Equal team numbers mean nothing outside a team game.
    gnGameType = 2;
    SetPlayerTeam(b, 2);
    EXPECT_FALSE(G_OnSameTeam(a, b));
}

TEST_F(Damage, TacticalHitsFindTheirBodyPart)
{
    gbTacticalRules = 1;
    struct SCase
    {
        int   location;
        float height;   // of the point above the origin
        int   part;
        float healthLoss;
    } cases[] = {
        {-1, 10, LOC_LEGS, 10}, {-1, 40, LOC_BODY, 20}, {-1, 53, LOC_HEAD, 28},
        {LOC_ARMS, 0, LOC_ARMS, 10}, {LOC_HEAD, 0, LOC_HEAD, 28},
    };
    // With location -1 the height of the point picks the part; a named location wins over the
    // height, as the arms row at height 0 shows.
    for (const SCase& c : cases) {
        CSObject* p = mfVictim();
        float point[3] = {p->origin[0], p->origin[1], p->origin[2] + c.height};
        Hit(p, nullptr, 20, 0, 0, c.location, nullptr, point, 1);
        EXPECT_FLOAT_EQ(p->health, 100 - c.healthLoss) << c.location << " " << c.height;
        // Limbs halve the 20 for both health and wound. The head takes 20 * 1.4 = 28 from the
        // health, yet its wound records the plain 20.
        float wound = c.part == LOC_LEGS || c.part == LOC_ARMS ? 10 : 20;
        EXPECT_EQ(p->wound[c.part], wound) << c.location << " " << c.height;
        EXPECT_EQ(p->bleeding[c.part], wound);
        EXPECT_EQ(p->piercing[c.part], wound);
        G_FreeObject(p);
    }
    // Wounds stop at the organ limit.
    CSObject* p = mfVictim();
    // Enough health to outlive the eight hits, whose 8 * 20 = 160 would pass the wound limit of
    // 100.
    p->health = 1000;
    for (int i = 0; i < 8; i++)
        Hit(p, nullptr, 20, 0, 0, LOC_BODY);
    EXPECT_EQ(p->wound[LOC_BODY], 100);
}

TEST_F(Damage, HealingStopsAtTwiceTheFullHealth)
{
    CSObject* p = mfVictim();
    p->health = 150;
    // 150 + 80 would be 230 and is cut to 200, but the return value is still the full -80.
    EXPECT_EQ(Hit(p, nullptr, -80), -80);
    EXPECT_EQ(p->health, 200);
    EXPECT_EQ(gPains, "");
}

TEST_F(Damage, APlayerHitIsRecordedAndPostedForTheBots)
{
    CSObject* p = mfVictim();
    CSObject* enemy = mfVictim(1);
    // Cleared first, so that the 17 found in the event can only come from the kind passed to the
    // call.
    gDamageKind = 0;
    float dir[3] = {0, 1, 0};
    ApplyDamageOfKind(p, enemy, enemy, dir, p->origin, nullptr, 12, 3, 0x80, 17, -1, 0, 0);
    EXPECT_EQ(p->ps->damageAttacker, enemy->s.Id);
    EXPECT_EQ(p->ps->damageBlood, 12);
    EXPECT_EQ(p->ps->damageKnockback, 3);
    EXPECT_EQ(p->ps->damageFromWorld, 0);
    EXPECT_EQ(p->ps->damageFrom[1], 1);
    CWorld_Event* e = &gServerEventHeap.mpEvents[0];
    EXPECT_EQ(e->event_free, 0);
    EXPECT_EQ(e->event_type, 5);
    EXPECT_EQ(e->event_sub_type, 4);
    EXPECT_EQ(e->actor, p);
    EXPECT_EQ(e->actor_owner, enemy);
    EXPECT_EQ(e->power, 12);
    EXPECT_EQ(e->i_command, 17);
    EXPECT_EQ(gPains, "12;");

    // Small hits and flag 0x40 leave no record; no direction records the place.
    G_FreeObject(p);
    CSObject* q = mfVictim(0);
    Hit(q, nullptr, 5);
    EXPECT_EQ(q->ps->damageBlood, 0);
    Hit(q, nullptr, 10, 0, DAMAGE_NO_RECORD);
    EXPECT_EQ(q->ps->damageBlood, 0);
    // The flagged hit posted no event either, so this slot is still free for the next hit.
    EXPECT_EQ(gServerEventHeap.mpEvents[2].event_free, 1);
    Hit(q, nullptr, 10);
    EXPECT_EQ(q->ps->damageAttacker, -1);
    EXPECT_EQ(q->ps->damageFromWorld, 1);
    EXPECT_EQ(gServerEventHeap.mpEvents[2].event_sub_type, 0);
}

TEST_F(Damage, DeathGoesToTheDieOperation)
{
    CSObject* o = mfThing();
    CSObject* killer = mfThing();
    // The whole damage is returned, not just the 100 health there was to lose.
    EXPECT_EQ(Hit(o, killer, 100.5f), 100.5f);
    EXPECT_EQ(gnDeaths, 1);
    EXPECT_EQ(o->enemy, killer);
    // Health between 0 and 1 counts as dead.
    CSObject* p = mfVictim();
    // Leaves 0.5 after a hit of 10, which is set to 0 and kills; a killing hit calls die and not
    // pain.
    p->health = 10.5f;
    Hit(p, nullptr, 10);
    EXPECT_EQ(p->health, 0);
    EXPECT_EQ(gnDeaths, 2);
    EXPECT_EQ(gPains, "");
}

// Holds the class names of the activators that reached the relay. SetUp does not clear it, so the
// test does.
std::string gFired;
void RecordFired(CSObject* self, CSObject* other, CSObject* activator)
{
    gFired += activator && activator->classname ? activator->classname : "?";
}

TEST_F(Damage, DyingObjectsThatMoveFireTheirTargetsFirst)
{
    gFired.clear();
    CSObject* victim = mfVictim();
    victim->target = "on_death";
    victim->touch = [](CSObject*, CSObject*, SPlane*, SSurface*) {};
    // Death clears the two lowest flag bits and the touch operation, and leaves 0x100 alone.
    victim->flags = 0x3 | 0x100;
    CSObject* relay = mfSpawn("trigger_relay");
    relay->targetname = "on_death";
    relay->use = RecordFired;
    CSObject* killer = mfThing();
    killer->classname = "killer";
    Hit(victim, killer, 500);
    EXPECT_EQ(gFired, "killer");          // the enemy is the activator
    EXPECT_EQ(victim->touch, nullptr);
    EXPECT_EQ(victim->flags, 0x100);
    EXPECT_EQ(gnDeaths, 1);

    // Gone for good (deadflag 2): no targets again, but the die operation runs.
    gFired.clear();
    victim->deadflag = 2;
    // Raised above zero so that the second hit is a fresh death.
    victim->health = 10;
    Hit(victim, killer, 500);
    EXPECT_EQ(gFired, "");
    EXPECT_EQ(gnDeaths, 2);

    // Pushers and still objects die without firing.
    CSObject* door = mfThing();
    door->movetype = 7;
    door->target = "on_death";
    Hit(door, killer, 500);
    EXPECT_EQ(gFired, "");
    EXPECT_EQ(gnDeaths, 3);
}

TEST_F(Damage, RadiusDamageFallsOffAndSparesTheIgnored)
{
    CSObject* bomb = mfSpawn();
    bomb->origin[0] = 0;
    CSObject* near = mfThing();
    CSObject* far = mfThing();
    CSObject* ignored = mfThing();
    for (CSObject* o : {near, far, ignored}) {
        o->solid = 2;
        float mn[3] = {-10, -10, -10}, mx[3] = {10, 10, 10};
        o->mfSetMinMax(mn, mx);
    }
    near->origin[0] = 30;    // 20 from the box: 100 * (1 - 400 / 10000)
    far->origin[0] = 200;
    // Its box is nearer to the blast than that of the damaged object, so only being passed as the
    // ignored one spares it.
    ignored->origin[0] = 20;
    ApplyRadiusDamage(bomb, bomb, 100, ignored, 100, 9);
    EXPECT_EQ(near->health, 100 - 96);
    EXPECT_EQ(far->health, 100);
    EXPECT_EQ(ignored->health, 100);
    EXPECT_EQ(gDamageKind, 9);

    // A radius of nothing deals nothing.
    ApplyRadiusDamage(bomb, bomb, 100, nullptr, 0, 9);
    // The falloff divides by the squared radius, so a zero radius must be turned away before it
    // can spoil the health with an infinite or undefined number.
    ApplyRadiusDamage(bomb, bomb, 100, nullptr, -5, 9);
    EXPECT_EQ(near->health, 4);
    EXPECT_FALSE(std::isnan(near->health));
}

TEST_F(Damage, TacticalRadiusDamageSplitsOverBodyParts)
{
    gbTacticalRules = 1;
    struct SCase
    {
        const char* what;
        float       at[3];   // the blast, from the centre of the box
        bool        legs, body, head, arms;
    } cases[] = {
        {"at the feet", {0, 0, -100}, true, false, false, false},
        {"a little below", {60, 0, -20}, true, true, false, false},
        {"level in front", {60, 0, 0}, false, true, false, false},
        {"from above", {0, 0, 100}, false, false, true, false},
        {"beside, a little above", {0, 60, 10}, false, false, true, true},
    };
    for (const SCase& c : cases) {
        CSObject* p = mfVictim();
        // High enough that the blast wounds without killing.
        p->health = 1000;
        p->solid = 2;
        p->mfLink();
        CSObject* bomb = mfSpawn();
        for (int i = 0; i < 3; i++)
            bomb->origin[i] = c.at[i];
        // The offsets count from the box centre, which lies at (-24 + 32) / 2 = 4 above the
        // origin.
        bomb->origin[2] += 4;   // the box is -24..32 around the origin
        ApplyRadiusDamage(bomb, nullptr, 100, nullptr, 400, 1);
        EXPECT_EQ(p->wound[LOC_LEGS] > 0, c.legs) << c.what;
        EXPECT_EQ(p->wound[LOC_BODY] > 0, c.body) << c.what;
        EXPECT_EQ(p->wound[LOC_HEAD] > 0, c.head) << c.what;
        // Only the blast offset along y reaches the arms; those offset along x do not.
        EXPECT_EQ(p->wound[LOC_ARMS] > 0, c.arms) << c.what;
        G_FreeObject(p);
        G_FreeObject(bomb);
    }
}

TEST_F(Damage, FallingDamage)
{
    struct SCase
    {
        float speed;
        int   squared;
        float damage;
    } cases[] = {{500, 0, 0}, {600, 0, 0}, {700, 0, 6}, {600, 1, (360000 - 330000) * 0.00025f},
                 {500, 1, 0}, {-700, 1, (490000 - 330000) * 0.00025f}};
    // The squared form takes 330000 off the squared speed: 600 gives 30000 * 0.00025 = 7.5, while
    // 500 squares to 250000, stays under the threshold and gives 0. Squaring drops the sign, so
    // -700 hurts with 40.
    for (const SCase& c : cases)
        EXPECT_FLOAT_EQ(FallingDamage(c.speed, c.squared), c.damage) << c.speed << " " << c.squared;
}

} // namespace
