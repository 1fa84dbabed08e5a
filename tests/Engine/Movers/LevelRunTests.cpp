// Whole runs of the level machinery: the dedicated server on the sample arena
// and on the small domination level, with a test client in its own process
// that walks a route and tells its own motion and the movers' trajectories.
#include <gtest/gtest.h>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>
#include "ServerRun.h"
#include "TextLines.h"

namespace {

const char* kSettings = "[Server]\ntimeout=3\nloadtimeout=5\n";

struct SSelf
{
    float origin[3] = {}, velocity[3] = {};
    int   rf = 0;
};

std::vector<SSelf> SelfLines(const std::vector<std::string>& lines)
{
    std::vector<SSelf> out;
    for (const std::string& l : lines) {
        SClientLine c = ParseClientLine(l);
        if (c.kind != "self" || !c.mfHas("origin") || !c.mfHas("velocity") || !c.mfHas("rf"))
            continue;
        SSelf s;
        for (int k = 0; k < 3; k++) {
            s.origin[k] = (float)c.mfNumber("origin", k);
            s.velocity[k] = (float)c.mfNumber("velocity", k);
        }
        s.rf = (int)c.mfNumber("rf");
        out.push_back(s);
    }
    return out;
}

struct SMover
{
    int   id = 0, type = 0;
    float duration = 0;
};

std::vector<SMover> MoverLines(const std::vector<std::string>& lines)
{
    std::vector<SMover> out;
    for (const std::string& l : lines) {
        SClientLine c = ParseClientLine(l);
        if (c.kind != "mover")
            continue;
        SMover m;
        m.id = (int)c.mfNumber("id");
        m.type = (int)c.mfNumber("type");
        m.duration = (float)c.mfNumber("duration");
        out.push_back(m);
    }
    return out;
}

// Waits for the client's next self line that satisfies the test.
template <class F>
bool WaitSelf(CServerRun& run, int client, double seconds, F test)
{
    CLineFollower& f = run.mfClientFollower(client);
    bool met = f.mfWaitFor(
        [&](const std::string& l) {
            std::vector<SSelf> s = SelfLines({ l });
            return !s.empty() && test(s[0]);
        },
        "a self line", seconds);
    if (!met)
        ADD_FAILURE() << f.mfWhy();
    return met;
}

// From a base (east, or west with the route mirrored) through the corridor
// door, over the hall's jump pad, through the other corridor to the far
// base's teleporter.
const std::vector<std::string> kArenaRoute = {
    "0 watch", "0 mirror", "0.1 goto 1100 0", "0.1 goto 520 0", "0.1 goto 200 -250", "0.1 goto 0 -420",
    "0.1 goto -520 0", "0.1 goto -1100 0", "0.1 goto -1472 192",
};

TEST(LevelRun, ArenaDoorJumpPadAndTeleporterSeenByAClient)
{
    CServerRun run;
    ASSERT_TRUE(run.mfStartServer({ "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'arena_dm' spawned.\n"));
    // The spawn spot is drawn at random: the route starts in a base.
    int c = -1;
    float side = 0;
    for (int attempt = 0; attempt < 12 && c < 0; attempt++) {
        int k = run.mfStartClient("walker" + std::to_string(attempt), { "-time", "240", "-quiet" }, kArenaRoute);
        ASSERT_TRUE(WaitSelf(run, k, 30, [](const SSelf&) { return true; }))
            << "client " << attempt << "\n" << run.mfServerLog();
        float x = SelfLines(run.mfClientLines(k))[0].origin[0];
        if (fabsf(x) > 1000) {
            c = k;
            side = x > 0 ? 1 : -1;
        } else {
            run.mfSignalClient(k, SIGUSR2);
            run.mfWaitClient(k, 10);
        }
    }
    ASSERT_GE(c, 0) << "no client spawned in a base";
    // Through the far base's teleporter: at its destination with the teleport bit toggled.
    const float dest[2] = { side > 0 ? -320.f : 200.f, 448 };
    bool there = WaitSelf(run, c, 40, [&](const SSelf& s) {
        return fabsf(s.origin[0] - dest[0]) < 1 && fabsf(s.origin[1] - dest[1]) < 1 && (s.rf & 0x40000);
    });
    EXPECT_TRUE(run.mfAwaitClient(c, "self", 30, 10));   // a few snapshots more
    std::vector<std::string> lines = run.mfClientLines(c);
    run.mfSignalClient(c, SIGUSR2);
    run.mfWaitClient(c, 10);
    ASSERT_TRUE(there) << "never reached the teleporter's destination";

    // The corridor door opened as the client came: a linear trajectory of
    // 122 units at speed 100.
    bool doorMoved = false;
    for (const SMover& m : MoverLines(lines))
        doorMoved |= m.type == 4 && fabsf(m.duration - 1.22f) < 0.005f;
    EXPECT_TRUE(doorMoved);

    // The jump pad ("50 90 0", speed 700): along +y, 50 degrees up; the fastest
    // climb seen has had a frame or so of gravity.
    std::vector<SSelf> selves = SelfLines(lines);
    const SSelf* thrown = nullptr;
    for (const SSelf& s : selves)
        if (s.velocity[2] > 300 && (!thrown || s.velocity[2] > thrown->velocity[2]))
            thrown = &s;
    ASSERT_NE(thrown, nullptr);
    // Commands sent before the client saw the throw steer it a little in the air.
    EXPECT_NEAR(thrown->velocity[0], 0, 40);
    EXPECT_NEAR(thrown->velocity[1], 700 * cosf(50 * (float)M_PI / 180), 40);
    EXPECT_LE(thrown->velocity[2], 700 * sinf(50 * (float)M_PI / 180) + 0.5f);
    EXPECT_GT(thrown->velocity[2], 700 * sinf(50 * (float)M_PI / 180) - 100);

    // Before the teleporter the bit was clear; the destination (speed 0) stops the player.
    EXPECT_FALSE(selves.front().rf & 0x40000);
    EXPECT_NEAR(selves.back().velocity[0], 0, 0.5f);
    EXPECT_NEAR(selves.back().velocity[1], 0, 0.5f);
}

// The domination run as far as the control point: the rules' scoring think
// that ends the game on the points of victory comes with the team games.
TEST(LevelRun, DominationPointTakenByABluePlayer)
{
    CServerRun run;
    ASSERT_TRUE(run.mfStartServer({ "+lev", "dom_small" },
                                  std::string(kSettings) + "GameType=Domination\n[Host]\nPointsOfVictory=3\n"));
    ASSERT_TRUE(run.mfAwaitLog("Level 'dom_small' spawned.\n"));
    EXPECT_NE(run.mfServerLog().find("Domination"), std::string::npos);
    int c = run.mfStartClient("blue", { "-time", "240", "-quiet" }, { "0 watch", "0.2 cmd setteam 1", "1 goto 0 0" });
    ASSERT_TRUE(WaitSelf(run, c, 60, [](const SSelf& s) {
        return fabsf(s.origin[0]) < 12 && fabsf(s.origin[1]) < 12;
    })) << "never reached the point";
    // Blue holds point 0: sv_DomStat 1, told to the client with the server's
    // information, and a point scored.
    EXPECT_TRUE(run.mfAwaitClient(c, "info | sv_DomStat\\1\\", 60));
    // Holding the one point scores for blue until PointsOfVictory ends the game.
    EXPECT_TRUE(run.mfAwaitClient(c, "print | $BlueCaptureHit$", 120));
    bool scored = false;
    for (const std::string& l : run.mfClientLines(c))
        scored |= CLinePattern("info | sv_DomPoints\\1").mfMatches(l);
    EXPECT_TRUE(scored);
    run.mfSignalClient(c, SIGUSR2);
    run.mfWaitClient(c, 10);
}

} // namespace
