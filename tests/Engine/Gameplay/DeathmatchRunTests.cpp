// A deathmatch on a dedicated server: two test clients on a small arena
// written for the level generator, with the generated player and weapon
// models: spawn, pickups, hit-scan and projectile fire, a kill with its
// obituary, respawn with a corpse, lava and suicide.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include "NorvaLevel/LevelBuild.h"
#include "NorvaLevel/LevelSource.h"
#include "DuelLevel.h"
#include "ServerRun.h"
#include "TestFile.h"
#include "TextLines.h"

using testing::HasSubstr;

namespace {

// One state line of a client.
struct SObj
{
    int id = 0, type = 0, weapon = 0, event = 0, parm = 0;
};
struct SState
{
    double time = 0;
    int    ePM = 0;
    float  origin[3] = {};
    int    stats[16] = {}, pers[16] = {}, ammo[16] = {};
    std::vector<SObj> objs;

    const SObj* Find(int id) const
    {
        for (const SObj& o : objs)
            if (o.id == id)
                return &o;
        return nullptr;
    }
};

void ReadList(const std::string& text, int* out)
{
    std::istringstream in(text);
    std::string v;
    for (int i = 0; i < 16 && std::getline(in, v, ','); i++)
        out[i] = atoi(v.c_str());
}

std::vector<SState> States(const std::vector<std::string>& lines)
{
    std::vector<SState> out;
    for (const std::string& l : lines) {
        if (l.compare(0, 6, "state ") != 0)
            continue;
        SState s;
        SClientLine c = ParseClientLine(l);
        s.time = c.mfNumber("time");
        s.ePM = (int)c.mfNumber("ePM");
        c.mfVector("origin", s.origin);
        ReadList(c.mfText("stats"), s.stats);
        ReadList(c.mfText("pers"), s.pers);
        ReadList(c.mfText("ammo"), s.ammo);
        std::istringstream ol(c.mfText("objs"));
        for (std::string one; std::getline(ol, one, ';');) {
            SObj o;
            if (sscanf(one.c_str(), "%d:%d:%d:%d/%d", &o.id, &o.type, &o.weapon, &o.event, &o.parm) == 5)
                s.objs.push_back(o);
        }
        out.push_back(s);
    }
    return out;
}

std::vector<std::string> Prints(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.compare(0, 6, "print ") == 0)
            out.push_back(l.substr(6));
    return out;
}

// The first state at or after which the test holds; null when none.
template <typename F>
const SState* First(const std::vector<SState>& states, F test, double from = 0)
{
    for (const SState& s : states)
        if (s.time >= from && test(s))
            return &s;
    return nullptr;
}

// The events (low byte) with their parameters that an object showed, in
// order, each change once.
std::vector<std::pair<int, int>> Events(const std::vector<SState>& states, int id)
{
    std::vector<std::pair<int, int>> out;
    int last = -1;
    for (const SState& s : states) {
        const SObj* o = s.Find(id);
        int e = o ? o->event : 0;
        if (o && e != last && (e & 0xff) != 32 && e != 0)
            out.push_back({ e & 0xff, o->parm });
        last = e;
    }
    return out;
}

class DeathmatchRun : public testing::Test
{
protected:
    CServerRun mRun;

    void WriteDuel()
    {
        SLevelSource src;
        std::string error;
        ASSERT_TRUE(ParseLevelSource("duel.lvs", DuelSource(), "", src, error)) << error;
        SLevelLumpMap lumps;
        ASSERT_TRUE(BuildLevel(src, SLevelOptions(), lumps, error)) << error;
        WriteFile(mRun.mfOwnMaps() + "/duel.nlv", PackLevel(lumps, false));
    }
};

// The other player (an object of kind 2 in a client slot) and the bot (kind 2
// past the slots) as a client sees them.
int OtherPlayer(const std::vector<SState>& states)
{
    for (const SState& s : states)
        for (const SObj& o : s.objs)
            if (o.type == 2 && o.id <= 16)
                return o.id;
    return -1;
}

std::vector<int> Bots(const std::vector<SState>& states)
{
    std::vector<int> out;
    for (const SState& s : states)
        for (const SObj& o : s.objs)
            if (o.type == 2 && o.id > 16 && std::find(out.begin(), out.end(), o.id) == out.end())
                out.push_back(o.id);
    return out;
}

TEST_F(DeathmatchRun, PlayersSpawnPickUpFireKillDieAndRespawn)
{
    WriteDuel();
    ASSERT_TRUE(mRun.mfStartServer({ "+i_Respawn_Ammo", "2", "+lev", "duel" },
                                   "[Server]\ntimeout=15\nloadtimeout=15\n"));
    ASSERT_TRUE(mRun.mfAwaitLog("Level 'duel' spawned.\n"));
    // Both start their scripts together, once both are in the game.
    // Ann turns south, walks over bullets, armour and the machine gun to the
    // bot's pedestal, shoots the bot with the pistol, turns east and holds
    // the machine gun's trigger down Bob's lane until two seconds after she
    // killed him; she stays until Bob is done (a wait bounded by her -time,
    // not the client's default 30 s).
    int ann = mRun.mfStartClient("ann", { "-state", "-quiet", "-time", "240", "-info", "\\cl_autoswitch\\1" },
                                 { "when file go", "0.2 cmd name Ann", "0.5 face -90", "1 move 64 0 0", "5 move 0 0 0",
                                   "5.5 cmd weapon 0", "7 buttons 1", "8 buttons 0", "8.5 cmd weapon 1", "9 face 0",
                                   "10 buttons 1", "when print | $NMOD2$ Bob   $NMOD3$ Ann   ", "2 buttons 0",
                                   "when file done within 200", "0 quit" });
    // Bob backs over both launchers and their ammunition to the east wall,
    // fires a rocket and a grenade west, steps into Ann's lane and walks
    // toward her; dead, he respawns (attack held), walks into the lava,
    // respawns and kills himself.
    int bob = mRun.mfStartClient("bob", { "-state", "-quiet", "-time", "240", "-info", "\\cl_autoswitch\\1" },
                                 { "when file go", "0.2 cmd name Bob", "1 move -64 0 0", "4 move 0 0 0", "5 buttons 1",
                                   "5.5 buttons 0", "6 cmd weapon 3", "7.5 buttons 1", "7.8 buttons 0",
                                   "8 move 0 -64 0", "12 move 64 0 0", "14 move 0 0 0",
                                   "when player pm=3", "0.5 buttons 1", "when player pm=0", "0 buttons 0",
                                   "0.5 move 64 0 0", "when player pm=3", "0 move 0 0 0",
                                   "0.5 buttons 1", "when player pm=0", "0 buttons 0", "0.5 cmd kill",
                                   "when print | Bob $MOD19$", "when snapshots 5", "0 quit" });
    ASSERT_TRUE(mRun.mfAwaitClient(ann, "snapshot"));
    ASSERT_TRUE(mRun.mfAwaitClient(bob, "snapshot"));
    mRun.mfTellClient(ann, "go");
    mRun.mfTellClient(bob, "go");
    EXPECT_TRUE(mRun.mfClientEnds(bob, 240));
    mRun.mfTellClient(ann, "done");
    EXPECT_TRUE(mRun.mfClientEnds(ann, 60));
    const std::vector<std::string> annLines = mRun.mfClientLines(ann), bobLines = mRun.mfClientLines(bob);
    const std::vector<SState> A = States(annLines), B = States(bobLines);
    // NORVA_DUEL_LOGS names a folder that keeps both clients' lines and the
    // server's log of the run, for looking into a failure.
    if (const char* keep = getenv("NORVA_DUEL_LOGS")) {
        std::string a, b;
        for (const std::string& l : annLines)
            a += l + "\n";
        for (const std::string& l : bobLines)
            b += l + "\n";
        WriteFile(std::string(keep) + "/ann.txt", a);
        WriteFile(std::string(keep) + "/bob.txt", b);
        WriteFile(std::string(keep) + "/server.txt", mRun.mfServerLog());
    }
    ASSERT_GT(A.size(), 50u) << mRun.mfServerLog();
    ASSERT_GT(B.size(), 50u) << mRun.mfServerLog();
    const int annId = OtherPlayer(B), bobId = OtherPlayer(A);
    const std::vector<int> bots = Bots(A);
    ASSERT_GT(annId, 0);
    ASSERT_GT(bobId, 0);
    ASSERT_EQ(bots.size(), 2u);

    // 1. A fresh life: health 100 of 100, the pistol owned and current, 50
    // rounds, the first spawn.
    for (const SState* s : { &A[0], &B[0] }) {
        EXPECT_EQ(s->stats[0], 100);
        EXPECT_EQ(s->stats[5], 100);
        EXPECT_EQ(s->stats[7], 1);
        EXPECT_EQ(s->stats[2], 0);
        EXPECT_EQ(s->ammo[3], 50);
        EXPECT_EQ(s->pers[5], 1);
    }

    // 2. Ann's pickups: events 59 with the rows of bullets, combat armour and
    // the machine gun; 50 rounds each from the box and the gun; 50 armour; the
    // gun pending, then current.
    std::vector<int> rows;
    for (auto [e, parm] : Events(B, annId))
        if (e == 59)
            rows.push_back(parm);
    EXPECT_EQ(rows, (std::vector<int>{ 9, 22, 1 }));
    const SState* box = First(A, [](const SState& s) { return s.ammo[3] == 100; });
    const SState* gun = First(A, [](const SState& s) { return s.ammo[3] == 150; });
    ASSERT_NE(box, nullptr);
    ASSERT_NE(gun, nullptr);
    EXPECT_LT(box->time, gun->time);
    EXPECT_NE(First(A, [](const SState& s) { return s.stats[4] == 50; }), nullptr);
    EXPECT_EQ(gun->stats[7], 3);
    const SState* current = First(A, [](const SState& s) { return s.stats[2] == 1; }, gun->time);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(gun->stats[1], 1) << "pending while the pistol is lowered";
    EXPECT_EQ(current->stats[1], -1);
    // The box leaves the snapshots when taken and is back 2 s later.
    int boxId = -1;
    const SState* before = nullptr;
    for (const SState& s : A) {
        if (&s == box)
            break;
        before = &s;
    }
    ASSERT_NE(before, nullptr);
    for (const SObj& o : before->objs)
        if (o.type == 3 && !box->Find(o.id))
            boxId = o.id;
    ASSERT_GT(boxId, 0);
    const SState* back = First(A, [&](const SState& s) { return s.Find(boxId) != nullptr; }, box->time);
    ASSERT_NE(back, nullptr);
    EXPECT_NEAR(back->time - box->time, 2.0, 0.3);

    // 3. Hit-scan: the pistol's hits on the bot show as blood at the bot and
    // spend nothing; the machine gun spends a bullet a shot.
    const SState* pistol = First(A, [](const SState& s) { return s.stats[2] == 0; }, current->time);
    ASSERT_NE(pistol, nullptr);
    const SState* gunAgain = First(A, [](const SState& s) { return s.stats[2] == 1; }, pistol->time);
    ASSERT_NE(gunAgain, nullptr);
    bool botHit = false;
    for (const SState& s : A)
        for (const SObj& o : s.objs)
            botHit |= s.time > pistol->time && s.time < gunAgain->time && o.type == ',' &&
                      std::find(bots.begin(), bots.end(), o.parm) != bots.end();
    EXPECT_TRUE(botHit);
    // Close up the pistol's 8 points lose almost nothing to the distance;
    // the bot's 50 armour takes its Arcade share and the pain event shows
    // the health left.
    int pain = -1;
    for (int b : bots)
        for (auto [e, parm] : Events(A, b))
            if (e == 64 && pain < 0)
                pain = parm;
    EXPECT_EQ(pain, 97);
    EXPECT_EQ(gunAgain->ammo[3], 150);
    // The gun spends while the trigger is held and nothing after its stop
    // (step 13 of Ann's script).
    size_t stop = std::find(annLines.begin(), annLines.end(), "step 13 buttons") - annLines.begin();
    ASSERT_LT(stop, annLines.size());
    const std::vector<SState> held = States({ annLines.begin(), annLines.begin() + (long)stop });
    ASSERT_FALSE(held.empty());
    const SState* released = First(A, [](const SState&) { return true; }, held.back().time + 0.8);
    ASSERT_NE(released, nullptr);
    EXPECT_GT(150 - released->ammo[3], 10);
    EXPECT_EQ(A.back().ammo[3], released->ammo[3]);
    for (size_t i = 1; i < A.size(); i++)
        EXPECT_LE(A[i].ammo[3], A[i - 1].ammo[3] + (A[i].ammo[3] == 100 || A[i].ammo[3] == 150 ? 50 : 0));

    // 4. Bob's rocket is a missile of weapon 5 and bursts '#' at the wall; his
    // grenade bounces and bursts 2.2 s after the launch.
    std::map<int, std::pair<double, double>> missiles;   // id: first and last seen
    std::map<int, int> weapons;
    for (const SState& s : A)
        for (const SObj& o : s.objs)
            if (o.type == 7) {
                auto it = missiles.find(o.id);
                if (it == missiles.end())
                    missiles[o.id] = { s.time, s.time };
                else
                    it->second.second = s.time;
                weapons[o.id] = o.weapon;
            }
    int rockets = 0, grenades = 0;
    for (auto& [id, seen] : missiles) {
        if (weapons[id] == 5) {
            rockets++;
        } else if (!grenades++) {
            EXPECT_NEAR(seen.second - seen.first, 2.2, 0.25);
        }
    }
    EXPECT_GE(rockets, 1);
    EXPECT_GE(grenades, 1);
    bool burst = false;
    for (const SState& s : A)
        for (const SObj& o : s.objs)
            burst |= o.type == '#';
    EXPECT_TRUE(burst);

    // 5. Ann kills Bob: dead, the obituary to both, her score 1, his
    // respawn on attack after 2 s with a corpse left behind.
    const SState* dead = First(B, [](const SState& s) { return s.ePM == 3; });
    ASSERT_NE(dead, nullptr);
    const std::string obituary = "1 5 $NMOD2$ Bob   $NMOD3$ Ann   $NMOD4$ $NMODC3$\\n";
    EXPECT_THAT(Prints(annLines), testing::Contains(obituary));
    EXPECT_THAT(Prints(bobLines), testing::Contains(obituary));
    EXPECT_THAT(Prints(bobLines), testing::Contains("1 5 $YKld$ 'Ann'\\n"));
    EXPECT_EQ(First(A, [](const SState& s) { return s.pers[4] == 1; }, dead->time - 0.1) != nullptr, true);
    EXPECT_EQ(A.back().pers[4], 1);
    const SState* respawn = First(B, [](const SState& s) { return s.pers[5] == 2; });
    ASSERT_NE(respawn, nullptr);
    EXPECT_GE(respawn->time - dead->time, 1.9);
    EXPECT_EQ(respawn->stats[0], 100);
    bool corpse = false;
    for (const SState& s : A)
        for (const SObj& o : s.objs)
            corpse |= s.time >= respawn->time - 0.1 && (o.event & 0xff) == 65 && o.id != bobId;
    EXPECT_TRUE(corpse);

    // 6. Lava: 30 per depth unit every 0.7 s until Bob dies a frag down;
    // the kill command costs another.
    const SState* burnt = First(B, [](const SState& s) { return s.ePM == 3; }, respawn->time);
    ASSERT_NE(burnt, nullptr);
    double lastDrop = -1;
    int prev = 100;
    for (const SState& s : B) {
        if (s.time <= respawn->time || s.time > burnt->time)
            continue;
        if (s.stats[0] < prev && s.stats[0] > 0) {
            EXPECT_EQ((prev - s.stats[0]) % 30, 0) << s.time;
            if (lastDrop >= 0) {
                EXPECT_NEAR(s.time - lastDrop, 0.7, 0.1);
            }
            lastDrop = s.time;
        }
        prev = s.stats[0];
    }
    EXPECT_GT(lastDrop, 0);
    EXPECT_THAT(Prints(bobLines), testing::Contains("1 5 Bob $MOD15$\\n"));
    EXPECT_EQ(First(B, [](const SState& s) { return s.pers[4] == -1; }) != nullptr, true);
    EXPECT_THAT(Prints(bobLines), testing::Contains("1 5 Bob $MOD19$\\n"));
    EXPECT_EQ(B.back().pers[4], -2);
}

} // namespace
