// A whole run: the dedicated server on the sample arena and test clients
// that run to a corridor door; the door they open is seen rising in their
// snapshots as one published trajectory.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include "ServerRun.h"

namespace {

const char* kSettings = "[Server]\ntimeout=3\nloadtimeout=5\n";

// From every spawn point of the arena but the powerup room, a way to the
// nearest corridor door (through the base openings or the hall).
const char* kRoutes =
    "0.2 route -1100 0 -800 0 ; 1100 0 800 0 ; -384 -300 -400 0 -800 0 ; 384 -300 400 0 800 0 ; "
    "100 -600 100 -300 400 0 800 0";

struct SState
{
    int   id = 0, pos = 0;
    float dur = 0, delta[3] = {};
};

bool ParseState(const std::string& line, SState* s)
{
    return sscanf(line.c_str(), "state id=%d model=%*d pos=%d dur=%f time=%*f base=%*f %*f %*f delta=%f %f %f",
                  &s->id, &s->pos, &s->dur, &s->delta[0], &s->delta[1], &s->delta[2]) == 6;
}

TEST(DoorRun, ACorridorDoorOpensAtItsTriggerWithItsTravelTime)
{
    CServerRun run;
    ASSERT_TRUE(run.mfStartServer({ "+lev", "arena_dm" }, kSettings));
    ASSERT_TRUE(run.mfWaitLog("Level 'arena_dm' spawned.\n", 30)) << run.mfServerLog();
    std::vector<int> ids;
    for (const char* name : { "one", "two", "three" })
        ids.push_back(run.mfStartClient(name, { "-time", "12", "-states" }, { kRoutes, "10 quit" }));
    int rising = 0;
    std::string where;
    for (size_t k = 0; k < ids.size(); k++) {
        EXPECT_EQ(run.mfWaitClient(ids[k], 20), 0);
        std::string last;
        for (const std::string& l : run.mfClientLines(ids[k])) {
            if (l.compare(0, 9, "snapshot ") == 0)
                last = l.substr(l.find("origin="));
            SState s;
            // The corridor doors rise 122 at 100 units a second.
            if (ParseState(l, &s) && s.pos == 4 && s.delta[2] == 100 && s.delta[0] == 0 && s.delta[1] == 0) {
                EXPECT_NEAR(s.dur, 1.22f, 0.001f) << l;
                rising++;
            }
        }
        where += "client " + std::to_string(k) + " ended at " + last + "\n";
    }
    EXPECT_GT(rising, 0) << "no client saw a corridor door open:\n" << where;
}

} // namespace
