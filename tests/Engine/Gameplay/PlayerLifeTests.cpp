// Player life: spawn, spawn points, scores, obituaries, drowning and
// liquids, the Protector, the medical pack, the body queue and respawn.
#include <cmath>
#include <cstring>
#include "GameplayFixture.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Net/Net.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/ServerRules.h"

// Needed as an object and not just by name, so that a test can register it when nothing else has.
extern CVariable g_friendlyFire;

namespace {

class PlayerLife : public GameplayTest
{
protected:
    float Damage(CSObject* target, CSObject* attacker, float amount, int mod)
    {
        // The kind of damage travels in this global and not as an argument, and the obituary
        // depends on it, so it is set before each hit.
        gDamageKind = mod;
        return ApplyDamage(target, attacker, attacker, nullptr, target->origin, nullptr, amount, 0, 0, LOC_UNKNOWN, 0,
                           -1);
    }
    // Prints client c got with that text.
    int Prints(const char* text, int c = 0)
    {
        // Sent returns all that was written since the buffer was last emptied, so the count covers
        // earlier hits of the same test too.
        std::string sent = Sent(c);
        int n = 0;
        for (size_t at = sent.find(text); at != std::string::npos; at = sent.find(text, at + 1))
            n++;
        return n;
    }
    // Brings a dead player back without a spawn (no telefrag on its spot).
    void Revive(CSObject* p)
    {
        // Puts back what a death changed. The die function is among it, because a corpse has
        // PlayerExplode there. With health at 1 the next hit kills.
        p->deadflag = 0;
        p->health = 1;
        p->takedamage = 2;
        p->die = PlayerDie;
        p->ps->ePM = 0;
    }
};

TEST_F(PlayerLife, ASpawnedPlayerStartsWithThePistolAndFullHealth)
{
    CSObject* p = Player(0);
    PlayerState* ps = p->ps;
    EXPECT_EQ(ps->stats[0], 100);
    EXPECT_EQ(ps->stats[5], 100);
    // A single bit: no weapon but the pistol is owned.
    EXPECT_EQ(ps->stats[7], 1);
    EXPECT_EQ(ps->stats[2], ITEM_PISTOL);
    EXPECT_EQ(ps->stats[1], -1);
    EXPECT_EQ(ps->ammo[3], 50);
    // Goes up by one with each spawn; the respawn tests below count with it.
    EXPECT_EQ(ps->persistant[5], 1);
    EXPECT_EQ(ps->viewheight, 55);
    EXPECT_EQ(p->die, PlayerDie);
    EXPECT_FLOAT_EQ(p->gib_health, -50);
    EXPECT_STREQ(p->modelinfo.ModelName, "players/soldier.nmd");
    // The spot is at z 0, so the spawn has lifted the player by 1.
    EXPECT_FLOAT_EQ(p->origin[2], 1);
}

TEST_F(PlayerLife, ChosenModelsOutsideTheModelsFolderFallBack)
{
    CSObject* p = mfSpawnPlayer(0);
    Spot("info_player_deathmatch", 0, 0, 0);
    // Written before SpawnPlayer, because the chosen name is read at the spawn. The second spawn
    // shows that it is read anew each time.
    snprintf(p->ps->mModelName, sizeof p->ps->mModelName, "%s", "../../etc/passwd");
    SpawnPlayer(p, 1);
    EXPECT_STREQ(p->modelinfo.ModelName, "players/soldier.nmd");
    snprintf(p->ps->mModelName, sizeof p->ps->mModelName, "%s", "players/lr300.nmd");
    SpawnPlayer(p, 1);
    EXPECT_STREQ(p->modelinfo.ModelName, "players/lr300.nmd");
}

TEST_F(PlayerLife, SpawnKindsAreTriedInOrderAndOccupiedSpotsAvoided)
{
    CSObject* dm1 = Spot("info_player_deathmatch", 0, 0, 0);
    CSObject* dm2 = Spot("info_player_deathmatch", 500, 0, 0);
    // A free spot of a later kind: it would be picked below if a full set of deathmatch spots made
    // the search go on.
    Spot("info_player_start", 900, 0, 0);
    CSObject* p = Player(0);   // at one of the two
    EXPECT_TRUE(p->origin[0] == 0 || p->origin[0] == 500);
    CSObject* q = Player(1);
    EXPECT_NE(q->origin[0], p->origin[0]) << "the other spot of the kind";
    // Both taken: the first of the kind, later kinds not tried.
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(SelectRandomDMSpawnPoint(1), dm1);
    (void)dm2;
    // This kind comes before the deathmatch one, so it wins as soon as one exists.
    CSObject* t = Spot("testplayerstart", -300, 0, 0, 90);
    EXPECT_EQ(SelectRandomDMSpawnPoint(1), t);
}

TEST_F(PlayerLife, NoSpawnPointIsFatal)
{
    // Player would add a spot of its own, so the object is made directly. The fatal error arrives
    // as an exception, with its text kept in mSys.mFatal.
    CSObject* p = mfSpawnPlayer(0);
    EXPECT_ANY_THROW(SpawnPlayer(p, 1));
    EXPECT_NE(mSys.mFatal.find("SelectRandomDMSpawnPoint(): couldn't find spawn point"), std::string::npos);
}

TEST_F(PlayerLife, SpotAnglesAreWrappedBeforeThe16BitStep)
{
    Spot("info_player_deathmatch", 0, 0, 0, 450);   // 90 degrees
    CSObject* p = Player(0);
    // A full turn is 65536, so 90 degrees is 90 * 65536 / 360 = 16384. The mask takes the low 16
    // bits whatever the sign of the field.
    EXPECT_EQ(p->ps->delta_angles[1] & 0xffff, 16384);
}

TEST_F(PlayerLife, ScoreKill)
{
    // Friendly fire on, so a team-mate's shot kills.
    if (!g_friendlyFire.mfIsRegistered())
        g_friendlyFire.mfRegister();
    // Has to follow the registration, since the scope finds and sets the variable by name.
    CVarScope ff("g_friendlyFire", "1");
    CSObject* ann = Player(0);
    CSObject* bob = Player(1);
    struct SCase { const char* what; int type; bool sameTeam; bool self; bool world; int annFrags, bobFrags; };
    // A kill gives the killer one. A suicide or a death by the world costs the victim one, and a
    // team-mate costs the killer one, but only in game types 3 and 4.
    const SCase cases[] = {
        {"a kill", 2, false, false, false, 1, 0},
        {"a suicide", 2, false, true, false, 0, -1},
        {"by the world", 2, false, false, true, 0, -1},
        {"a team-mate in team deathmatch", 4, true, false, false, -1, 0},
        {"a team-mate in CTF", 3, true, false, false, -1, 0},
        {"same team outside team games", 2, true, false, false, 1, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        ann->ps->frags = bob->ps->frags = 0;
        gnGameType = c.type;
        ann->mTeam = 1;
        bob->mTeam = c.sameTeam ? 1 : 2;
        Revive(bob);
        CSObject* by = c.self ? bob : c.world ? WorldObject() : ann;
        // Revive left 1 health, so 50 damage ends at -49, just above the gib limit of -50.
        Damage(bob, by, 50, MOD_PISTOL);
        EXPECT_EQ(bob->ps->ePM, 3);
        EXPECT_EQ(ann->ps->frags, c.annFrags);
        EXPECT_EQ(bob->ps->frags, c.bobFrags);
    }
    gnGameType = 2;
}

TEST_F(PlayerLife, KillingAFatalityCarrierKillsTheAttacker)
{
    CSObject* ann = Player(0);
    CSObject* bob = Player(1);
    // powerups[6] holds an end time. While that lies ahead, whoever kills the carrier dies too,
    // and the carrier gets the point for it although he died first.
    bob->ps->powerups[6] = gPrGlobals.time + 10;
    bob->health = 1;
    Damage(bob, ann, 50, MOD_PISTOL);
    EXPECT_EQ(bob->ps->frags, 1);
    EXPECT_EQ(ann->ps->frags, -2) << "one for the kill, one for its own death";
    EXPECT_EQ(ann->ps->ePM, 3);
    // The victim's obituary keeps its weapon although the attacker died in between.
    EXPECT_EQ(Prints("$NMODC1$"), 1);
}

TEST_F(PlayerLife, ObituaryNamesBothAndTreatsNamesAsText)
{
    CSObject* ann = Player(0);
    CSObject* bob = Player(1);
    // A name with printf marks has to reach both clients letter for letter, which fails as soon as
    // it is used as a format.
    snprintf(bob->ps->mName, sizeof bob->ps->mName, "%s", "%s%n%x");
    bob->health = 1;
    Damage(bob, ann, 50, MOD_MACHINEGUN);
    EXPECT_EQ(Prints("$NMOD2$ %s%n%x   $NMOD3$ Ann   $NMOD4$ $NMODC3$", 0), 1);
    EXPECT_EQ(Prints("$NMOD2$ %s%n%x   $NMOD3$ Ann   $NMOD4$ $NMODC3$", 1), 1) << "the obituary reaches both";
    EXPECT_EQ(Prints("$YKld$ 'Ann'", 1), 1) << "the victim learns who it was";
    // The kind is cleared once the death has been dealt with, so it cannot colour the next one.
    EXPECT_EQ(gDamageKind, 0);
    Damage(ann, ann, 500, MOD_PISTOL);
    EXPECT_EQ(Prints("Ann $MOD19$"), 1) << "one's own attacker: suicide";
}

TEST_F(PlayerLife, DyingLeavesACorpseOrGibs)
{
    CSObject* bob = Player(1);
    bob->ps->stats[7] |= 1 << ITEM_MACHINEGUN;
    bob->ps->stats[2] = ITEM_MACHINEGUN;
    bob->s.weapon = ITEM_MACHINEGUN;
    bob->ps->ammo[3] = 20;
    // 100 - 120 = -20 is above the gib limit of -50, so a corpse stays and its die function
    // becomes PlayerExplode. The next 100 takes it past the limit, and the model goes.
    Damage(bob, WorldObject(), 120, MOD_UNKNOWN);
    EXPECT_EQ(bob->deadflag, 1);
    EXPECT_EQ(bob->die, PlayerExplode);
    EXPECT_EQ(bob->ps->ePM, 3);
    EXPECT_FLOAT_EQ(bob->ps->respawnTime, gPrGlobals.time + 2);
    EXPECT_EQ(Count("weapon_machinegun"), 1) << "the weapon in hand drops";
    Damage(bob, WorldObject(), 100, MOD_UNKNOWN);
    EXPECT_EQ(bob->deadflag, 2);
    EXPECT_EQ(bob->s.ModIndex, 0);

    // Health exactly at gib_health gibs at once.
    CSObject* ann = Player(0);
    // 100 - 150 is exactly -50, which already counts as reaching the limit.
    Damage(ann, WorldObject(), 150, MOD_UNKNOWN);
    EXPECT_EQ(ann->deadflag, 2);
}

// The hits grow by 2 from 4 and stop at 15, where 14 + 2 would give 16. The loop waits for changes
// in health, for up to 40 s, so the test does not depend on the time between hits.
TEST_F(PlayerLife, DrowningStepsUpToFifteenAndResetsOnSurfacing)
{
    CSObject* p = Player(0);
    p->health = 1000;
    p->waterlevel = 3;
    std::vector<int> steps;
    float last = p->health;
    for (int i = 0; i < 400 && steps.size() < 9; i++) {
        Step(0.1f);
        if (p->health != last) {
            steps.push_back((int)(last - p->health));
            last = p->health;
        }
    }
    EXPECT_EQ(steps, (std::vector<int>{4, 6, 8, 10, 12, 14, 15, 15, 15}));
    // A single frame out of the water is enough to start the count over at 4.
    p->waterlevel = 0;
    Step(0.1f);
    p->waterlevel = 3;
    steps.clear();
    for (int i = 0; i < 400 && steps.empty(); i++) {
        Step(0.1f);
        if (p->health != last) {
            steps.push_back((int)(last - p->health));
            last = p->health;
        }
    }
    EXPECT_EQ(steps, (std::vector<int>{4}));
}

TEST_F(PlayerLife, LavaBurnsByDepthEveryPainInterval)
{
    CSObject* p = Player(0);
    p->health = 1000;
    p->waterlevel = 2;
    p->watertype = 0x8;
    std::vector<float> at;
    float last = p->health;
    for (int i = 0; i < 30; i++) {
        Step(0.1f);
        if (p->health != last) {
            EXPECT_FLOAT_EQ(last - p->health, 60);
            at.push_back(gPrGlobals.time);
            last = p->health;
        }
    }
    ASSERT_GE(at.size(), 3u);
    // The interval is 0.7 s, but a hit is seen only at the end of a 0.1 s step, hence the
    // tolerance of just over one step.
    EXPECT_NEAR(at[1] - at[0], 0.7f, 0.11f);
    p->watertype = 0x10;
    p->waterlevel = 1;
    // One step of a full second is longer than the interval, so exactly one hit is due whenever
    // the last one came.
    Step(1.0f);
    EXPECT_FLOAT_EQ(last - p->health, 10);
}

TEST_F(PlayerLife, TheProtectorRegeneratesOncePerSecondUpTo200)
{
    CSObject* p = Player(0);
    p->ps->powerups[8] = gPrGlobals.time + 20;
    // Just 2 below the cap of 200, so that the first regeneration has to be cut short.
    p->health = 198;
    p->ps->stats[4] = 50;
    Step(0.1f);
    EXPECT_FLOAT_EQ(p->health, 200);
    EXPECT_EQ(p->ps->stats[4], 55);
    Step(0.5f);
    EXPECT_EQ(p->ps->stats[4], 55) << "once a second";
    // The first gain came at 0.1 s. At 0.6 s it is too early for another; at 1.2 s more than a
    // second has passed, and armour goes from 55 to 60.
    Step(0.6f);
    EXPECT_EQ(p->ps->stats[4], 60);
    EXPECT_NE(p->ps->loopSound, 0);
    p->ps->powerups[8] = 0;
    Step(0.1f);
    EXPECT_EQ(p->ps->loopSound, 0) << "no powerup, no loop";
}

// Three uses: a full heal, one without a pack, which must change nothing, and one with a factor of
// 0. The flag is set by hand before the first and the third, because a use clears it.
TEST_F(PlayerLife, TheMedicalPackHealsAndClosesWounds)
{
    gbTacticalRules = 1;
    CSObject* p = Player(0);
    p->ps->bHaveMedicalPack = 1;
    p->health = 40;
    p->piercing[0] = 30;
    p->wound[1] = 50;
    UseMedicalPack(p);
    EXPECT_EQ(p->ps->bHaveMedicalPack, 0);
    // 100 power: piercing 30 costs 3, leaving 97; half of it (48.5) plus
    // 48.5 - 10 heals 87, capped at the 60 missing; the rest closes wounds.
    EXPECT_EQ(p->piercing[0], 0);
    EXPECT_FLOAT_EQ(p->health, 100);
    EXPECT_EQ(p->wound[1], 0);
    UseMedicalPack(p);   // no pack: nothing
    EXPECT_FLOAT_EQ(p->health, 100);
    {
        CVarScope f("tct_medipack_damage_factor", "0");
        p->ps->bHaveMedicalPack = 1;
        p->health = 90;
        p->wound[2] = 10;
        UseMedicalPack(p);   // 0 counts as 0.2: no division by zero
        EXPECT_EQ(p->wound[2], 0);
        EXPECT_FLOAT_EQ(p->health, 100);
    }
    gbTacticalRules = 0;
}

TEST_F(PlayerLife, TheBodyQueueIsARingOfFour)
{
    InitBodyQueue();
    EXPECT_EQ(Count("bodyque"), 4);
    CSObject* p = Player(0);
    std::vector<CSObject*> used;
    float away[3] = {1000, 0, 1};
    for (int i = 0; i < 5; i++) {
        p->mfSetOrigin(away);   // off the spawn spot: no telefrag of the corpse
        p->mfLink();
        p->health = 1;
        Damage(p, WorldObject(), 20, MOD_UNKNOWN);
        // Fetched before the respawn, which copies the corpse into this body and moves the head on
        // to the next.
        CSObject* head = BodyQueueHead();
        RespawnPlayer(p);
        used.push_back(head);
        EXPECT_FLOAT_EQ(head->origin[0], 1000);
        EXPECT_EQ(head->die != nullptr, true);
        EXPECT_FALSE(head->svflags & SVF_NOCLIENT);
        EXPECT_EQ(head->s.eEvent & 0xff, 65);
    }
    // Five deaths over four bodies use them in the order 0, 1, 2, 3, 0.
    EXPECT_EQ(used[4], used[0]) << "the oldest is reused";
    EXPECT_NE(used[1], used[0]);
    // One spawn from Player and five respawns.
    EXPECT_EQ(p->ps->persistant[5], 6);
    // A body disappears after bodyque_time.
    CVarScope t("bodyque_time", "1");
    p->mfSetOrigin(away);
    p->mfLink();
    p->health = 1;
    Damage(p, WorldObject(), 20, MOD_UNKNOWN);
    RespawnPlayer(p);
    // The sixth death takes the second body again, as 5 modulo 4 is 1.
    CSObject* body = used[1];
    // 1.5 s in all, past the 1 s set above.
    for (int i = 0; i < 15; i++)
        Step(0.1f);
    EXPECT_EQ(body->s.ModIndex, 0);
    EXPECT_EQ(body->solid, 0);
}

TEST_F(PlayerLife, WithoutBodiesARespawnCopiesNothing)
{
    // InitBodyQueue has not run, so there is no body to copy into, and the respawn has to go
    // through all the same.
    CSObject* p = Player(0);
    p->health = 1;
    Damage(p, WorldObject(), 20, MOD_UNKNOWN);
    RespawnPlayer(p);
    EXPECT_EQ(p->deadflag, 0);
    EXPECT_EQ(p->ps->persistant[5], 2);
    EXPECT_EQ(Count("bodyque"), 0);
}

TEST_F(PlayerLife, SuicideCostsAFrag)
{
    CSObject* p = Player(0);
    PlayerSuicide(p);
    EXPECT_EQ(p->ps->frags, -1);
    EXPECT_EQ(p->ps->ePM, 3);
    EXPECT_EQ(p->ps->stats[0], 0);
    EXPECT_EQ(Prints("Ann $MOD19$"), 1);
}

TEST_F(PlayerLife, TelefragKillsWhatStandsOnTheSpot)
{
    CSObject* ann = Player(0);
    // Player(1) would add a second spot at x 300 and avoid the clash, so Bob is made by hand.
    CSObject* bob = mfSpawnPlayer(1);
    SpawnPlayer(bob, 1);   // the only spot: Ann's
    EXPECT_EQ(ann->ps->ePM, 3);
    EXPECT_EQ(bob->ps->frags, 1);
}

} // namespace

TEST_F(PlayerLife, IntermissionTellsTheClientWhichLimitEndedTheGame)
{
    struct SCase
    {
        bool rules, timeLimit, otherLimit;
        int  value;   // -1: no message
    };
    // With rules set the value is 1, plus 0x40 for the time limit or 0x80 for the other limit.
    // Without rules nothing is sent, even when the time limit was hit.
    const SCase cases[] = {
        { false, true, false, -1 },
        { true, false, false, 1 },
        { true, true, false, 0x41 },
        { true, false, true, 0x81 },
    };
    CSObject* p = Player(0);
    FindIntermissionPoint();
    CServerRules rules(0);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.value);
        gServer.mpRules = c.rules ? &rules : nullptr;
        gServer.mbTimeLimitHit = c.timeLimit;
        gServer.mbLimitHit = c.otherLimit;
        // Emptied so that Sent returns this case's message alone.
        mClients[0].mpSocket->mMessage.mnCurSize = 0;
        p->ps->powerups[6] = gPrGlobals.time + 5;
        MoveClientToIntermission(p);
        EXPECT_EQ(p->ps->ePM, 5);
        EXPECT_EQ(p->ps->powerups[6], 0);
        EXPECT_EQ(p->s.eEvent, 32);
        // The message is the byte 0x16, a zero byte and the value, low byte first. The literal
        // needs its length of 2, or the string would end at the zero.
        std::string want;
        if (c.value >= 0)
            want = std::string("\x16\0", 2) + char(c.value & 0xff) + char(c.value >> 8);
        EXPECT_EQ(Sent(0), want);
    }
    // The rules object lives on this function's stack, so the server must not keep a pointer to
    // it.
    gServer.mpRules = nullptr;
    gServer.mbTimeLimitHit = gServer.mbLimitHit = 0;
}

TEST_F(PlayerLife, ARespawnStartsTheCommandClockAtTheLevelTime)
{
    CSObject* p = Player(0);
    // Moves the level time well away from 0, so that a command clock of 0 really is behind.
    Step(30);
    // A clock that stayed behind, and one left far ahead by another level.
    for (float stale : { 0.0f, 5000.0f }) {
        p->ps->commandTime = stale;
        SpawnPlayer(p, 1);
        EXPECT_FLOAT_EQ(p->ps->commandTime, gPrGlobals.time) << stale;
    }
    // One that runs with the commands is kept.
    p->ps->commandTime = gPrGlobals.time + 0.05f;
    // 0.05 s ahead is near enough to be kept, while the 5000 above was replaced.
    SpawnPlayer(p, 1);
    EXPECT_FLOAT_EQ(p->ps->commandTime, gPrGlobals.time + 0.05f);
}

namespace {

// Team damage by game type, friendly fire and team: the teams the game keeps
// decide, and a player without a team is nobody's team mate.
TEST_F(PlayerLife, TeamMatesAreSparedOnlyInTeamGamesWithoutFriendlyFire)
{
    struct Case { int gameType; const char* friendly; int teamA, teamB; bool hurt; } cases[] = {
        { 2, "0", 1, 1, true },  { 2, "1", 1, 1, true },   // deathmatch: teams mean nothing
        { 3, "0", 1, 1, false }, { 3, "0", 1, 2, true },  { 3, "1", 1, 1, true },
        { 4, "0", 2, 2, false }, { 4, "0", 2, 1, true },  { 4, "1", 2, 2, true },   // capture the flag
        { 3, "0", 0, 0, true },  // no team
    };
    if (!g_friendlyFire.mfIsRegistered())
        g_friendlyFire.mfRegister();
    CSObject* a = Player(0);
    CSObject* b = Player(1);
    int keepType = gnGameType;
    for (const Case& c : cases)
    {
        CVarScope ff("g_friendlyFire", c.friendly);
        gnGameType = c.gameType;
        SetPlayerTeam(a, c.teamA);
        SetPlayerTeam(b, c.teamB);
        Revive(b);
        // Revive leaves 1 health, so it is filled up again together with its copy in stats[0].
        // Armour is emptied so that it takes none of the 10 damage.
        b->health = b->ps->stats[0] = 100;
        b->ps->stats[4] = 0;
        Damage(b, a, 10, 1);
        EXPECT_EQ(b->health < 100, c.hurt) << "type " << c.gameType << " ff " << c.friendly << " teams " << c.teamA
                                           << "," << c.teamB;
    }
    gnGameType = keepType;
}

// The damage direction's byte never reads as "no direction" and comes back
// within one step of 360/255 degrees.
TEST(DamageDirection, AnglesRoundTripAndNeverBecomeNoDirection)
{
    // The angles just below 360 matter most: 359.99 * 255 / 360 is about 254.99, and rounding that
    // up would give 255, the value for no direction.
    for (float deg : { 0.0f, 0.5f, 90.0f, 180.0f, 358.6f, 359.0f, 359.99f, 360.0f })
    {
        int b = DamageAngleByte(deg);
        EXPECT_LT(b, 255) << deg;
        float back = b * 360.0f / 255.0f;
        // 360 is compared with 359.99, so only byte 254 passes for it: 254 * 360 / 255 is about
        // 358.59, which is 1.40 away where about 1.41 is allowed.
        EXPECT_LE(fabsf(back - (deg >= 360 ? 359.99f : deg)), 360.0f / 255.0f + 1e-3f) << deg;
    }
}

} // namespace

