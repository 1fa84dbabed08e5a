// A whole run: the dedicated server on the sample arena and test clients
// that run to a corridor door; the door they open is seen rising in their
// snapshots as one published trajectory.
#include <gtest/gtest.h>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>
#include "ServerRun.h"
#include "TextLines.h"

namespace {

const char* kSettings = "[Server]\ntimeout=3\nloadtimeout=5\n";

// From every spawn point of the arena but the powerup room, a way to the
// nearest corridor door (through the base openings or the hall). The two
// spots of a base have a lane each: runners from both, heading for one
// point, would push against each other there for good.
const char* kRoutes =
    "0.2 route -1100 30 -800 30 ; -1100 -30 -800 -30 ; 1100 30 800 30 ; 1100 -30 800 -30 ; "
    "-384 -300 -400 0 -800 0 ; 384 -300 400 0 800 0 ; 100 -600 100 -300 400 0 800 0";

struct SState
{
    int   id = 0, pos = 0;
    float dur = 0, delta[3] = {};
};

// An object's "state id=" line.
bool ParseState(const std::string& line, SState* s)
{
    SClientLine c = ParseClientLine(line);
    if (c.kind != "state" || !c.mfHas("id") || !c.mfHas("delta"))
        return false;
    s->id = (int)c.mfNumber("id");
    s->pos = (int)c.mfNumber("pos");
    s->dur = (float)c.mfNumber("dur");
    for (int k = 0; k < 3; k++)
        s->delta[k] = (float)c.mfNumber("delta", k);
    return true;
}

TEST(DoorRun, ACorridorDoorOpensAtItsTriggerWithItsTravelTime)
{
    CServerRun run;
    ASSERT_TRUE(run.mfStartServer({ "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(run.mfAwaitLog("Level 'arena_dm' spawned.\n"));
    std::vector<int> ids;
    // Several runners: one may spawn in the closed powerup room. They run
    // until one of them has seen a corridor door rise, and a few snapshots
    // more.
    for (const char* name : { "one", "two", "three", "four" })
        ids.push_back(run.mfStartClient(name, { "-time", "240", "-states" }, { kRoutes }));
    int first = run.mfAwaitAnyClient(ids, "state pos=4 delta.2=100", 90);
    if (first >= 0)
        EXPECT_TRUE(run.mfAwaitClient(first, "snapshot", 30, 10));
    for (int id : ids)
        run.mfSignalClient(id, SIGUSR2);
    int rising = 0;
    bool reached = false;
    std::string where;
    for (size_t k = 0; k < ids.size(); k++) {
        EXPECT_EQ(run.mfWaitClient(ids[k], 30), 0);
        std::string last;
        for (const std::string& l : run.mfClientLines(ids[k])) {
            if (l.compare(0, 9, "snapshot ") == 0) {
                SClientLine c = ParseClientLine(l);
                last = c.mfText("origin");
                float x = (float)c.mfNumber("origin", 0), y = (float)c.mfNumber("origin", 1);
                // The player's box (16 each side of its origin) inside a
                // corridor door's trigger volume.
                if (fabsf(x) > 700 - 16 && fabsf(x) < 836 + 16 && fabsf(y) < 110 + 16)
                    reached = true;
            }
            else if (l.compare(0, 6, "state ") != 0 && l.compare(0, 5, "score") != 0 && l.compare(0, 8, "fragment") != 0)
                where += "  " + l.substr(0, 100) + "\n";
            SState s;
            // The corridor doors rise 122 at 100 units a second.
            if (ParseState(l, &s) && s.pos == 4 && s.delta[2] == 100 && s.delta[0] == 0 && s.delta[1] == 0) {
                EXPECT_NEAR(s.dur, 1.22f, 0.001f) << l;
                rising++;
            }
        }
        where += "client " + std::to_string(k) + " ended at " + last + "\n";
    }
    EXPECT_TRUE(reached) << "no client reached a corridor door:\n" << where;
    EXPECT_GT(rising, 0) << "no client saw a corridor door open:\n" << where;
}

} // namespace
