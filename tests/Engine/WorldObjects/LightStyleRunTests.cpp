// A whole run of the dedicated server on a small level that the test builds:
// an 18 step with a 19 riser on it, a switchable light of style 40 that
// starts off, a looping speaker and a periodic one. A test client in its own
// process signs on, walks, stops and jumps, and reads what the server sends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "NorvaLevel/LevelBuild.h"
#include "ServerRun.h"
#include "TestFile.h"
#include "TextLines.h"

using testing::HasSubstr;

namespace {

const char* kLevel =
    "# Light styles, speakers and steps.\n"
    "level \"Light styles\"\n"
    "mat wall  tex=base/wall\n"
    "mat floor tex=base/floor\n"
    "mat trim  tex=base/trim\n"
    "room -512 -512 0 512 512 256 wall floor=floor\n"
    "# An 18 step from y 64 on, and a 19 riser on it from y 256.\n"
    "box -64 64 0 64 512 18 trim\n"
    "box -64 256 18 64 512 37 trim\n"
    "point info_player_deathmatch 0 0 8 angle=90\n"
    "point info_player_start 0 0 8 angle=90\n"
    "point light 300 0 200 light=300 style=40 spawnflags=1 targetname=lamp\n"
    "point target_speaker -300 0 100 noise0=ambient/loop.wav volume=128 spawnflags=1\n"
    "point target_speaker 300 -300 100 noise0=ambient/tick.wav wait=0.5\n";

struct SSnapshot
{
    int   num = 0;
    float origin[3] = {};
    int   ground = 0;
    int   sequence = 0;
    int   events[2] = {}, parms[2] = {};
    double at = 0;
};

struct SObjectLine
{
    int num = 0, id = 0, type = 0, loop = 0, volume = 0, parm = 0;
};

std::vector<SSnapshot> Snapshots(const std::vector<std::string>& lines)
{
    std::vector<SSnapshot> out;
    for (const std::string& l : lines) {
        if (l.compare(0, 9, "snapshot ") != 0)
            continue;
        SSnapshot s;
        SClientLine c = ParseClientLine(l);
        s.num = (int)c.mfNumber("num");
        s.at = c.mfNumber("at");
        c.mfVector("origin", s.origin);
        s.ground = (int)c.mfNumber("ground");
        sscanf(c.mfText("events").c_str(), "%d:%d:%d,%d:%d", &s.sequence, &s.events[0], &s.parms[0], &s.events[1],
               &s.parms[1]);
        out.push_back(s);
    }
    return out;
}

std::vector<SObjectLine> Objects(const std::vector<std::string>& lines)
{
    std::vector<SObjectLine> out;
    for (const std::string& l : lines) {
        if (l.compare(0, 7, "object ") != 0)
            continue;
        SClientLine c = ParseClientLine(l);
        SObjectLine o;
        o.num = (int)c.mfNumber("num");
        o.id = (int)c.mfNumber("id");
        o.type = (int)c.mfNumber("type");
        o.loop = (int)c.mfNumber("loop");
        o.volume = (int)c.mfNumber("volume");
        o.parm = (int)c.mfNumber("parm");
        out.push_back(o);
    }
    return out;
}

// The index of a name in the context's comma-separated list.
int IndexIn(const std::string& contextLine, const std::string& key, const std::string& name)
{
    size_t at = contextLine.find(" " + key + "=");
    if (at == std::string::npos)
        return -1;
    std::string list = contextLine.substr(at + key.size() + 2);
    list = list.substr(0, list.find(' '));
    std::istringstream in(list);
    std::string item;
    for (int i = 0; std::getline(in, item, ','); i++)
        if (item == name)
            return i;
    return -1;
}

TEST(LightStyleRun, StylesSpeakersAndMovementAsTheGameRuns)
{
    CServerRun run;
    SLevelSource src;
    SLevelLumpMap lumps;
    std::string error;
    ASSERT_TRUE(ParseLevelSource("lstyle.lvs", kLevel, "", src, error)) << error;
    ASSERT_TRUE(BuildLevel(src, SLevelOptions(), lumps, error)) << error;
    std::string maps = run.mfOwnMaps();
    WriteFile(maps + "/lstyle.lvs", kLevel);
    WriteFile(maps + "/lstyle.nlv", PackLevel(lumps, false));

    ASSERT_TRUE(run.mfStartServer({ "+lev", "lstyle" }, "[Server]\ntimeout=3\nloadtimeout=5\n"));
    ASSERT_TRUE(run.mfAwaitLog("Level 'lstyle' spawned.\n"));
    // Walk up the 18 step until the 19 riser stops it, stand (a hundred
    // snapshots), then jump with the button held, and stand again.
    int c = run.mfStartClient("walker", { "-time", "240", "-objects" },
                              { "0.5 move 127 0 0", "2.5 move 0 0 0", "when snapshots 100", "0 move 0 0 127",
                                "0 buttons 2", "2 buttons 0", "2 move 0 0 0", "when snapshots 100", "0 quit" });
    EXPECT_TRUE(run.mfClientEnds(c));
    auto lines = run.mfClientLines(c);
    std::string context;
    for (const std::string& l : lines)
        if (l.compare(0, 8, "context ") == 0)
            context = l;
    ASSERT_FALSE(context.empty()) << run.mfServerLog();

    // The switchable light starts off: its style text at sign-on.
    EXPECT_THAT(lines, testing::Contains("lightstyle 40 |0|"));

    // The looping speaker carries its sound and the volume byte
    // (0.5 x 128/256 x 255 = 63); the periodic one sends positioned sounds.
    int loopIndex = IndexIn(context, "sounds", "ambient/loop.wav");
    int tickIndex = IndexIn(context, "sounds", "ambient/tick.wav");
    ASSERT_GT(loopIndex, 0) << context;
    ASSERT_GT(tickIndex, 0) << context;
    auto objects = Objects(lines);
    bool loop = false;
    int tickSounds = 0;
    for (const SObjectLine& o : objects) {
        if (o.loop == loopIndex) {
            loop = true;
            EXPECT_EQ(o.volume, 63);
        }
        if (o.type == 62 && o.parm == tickIndex)
            tickSounds++;
    }
    EXPECT_TRUE(loop) << "loop sound " << loopIndex << testing::PrintToString(Starting(lines, "object ")).substr(0, 2000);
    EXPECT_GT(tickSounds, 0);

    auto snaps = Snapshots(lines);
    ASSERT_GT(snaps.size(), 40u) << testing::PrintToString(lines).substr(0, 6000) << run.mfServerLog();
    // The snapshots before the jump (step 4 of the script).
    size_t jump = std::find(lines.begin(), lines.end(), "step 4 move") - lines.begin();
    ASSERT_LT(jump, lines.size());
    const size_t before = Snapshots({ lines.begin(), lines.begin() + (long)jump }).size();
    ASSERT_GT(before, 0u);
    // On the 18 step, stopped at the 19 riser (box front at y 256 - 16).
    SSnapshot stood = snaps[before - 1];
    EXPECT_NEAR(stood.origin[2], 18, 0.3f);
    EXPECT_NEAR(stood.origin[1], 240, 1.0f);
    EXPECT_NE(stood.ground, 1023);
    // Holding the jump jumps once; the peak is about 56 above the step.
    int jumps = 0, otherParm = 0;
    float peak = stood.origin[2];
    for (size_t i = before; i < snaps.size(); i++) {
        const SSnapshot& s = snaps[i];
        for (int q = snaps[i - 1].sequence; q < s.sequence; q++)
            if (s.events[q & 1] == 68) {
                jumps++;
                otherParm |= s.parms[q & 1];
            }
        if (s.origin[2] > peak)
            peak = s.origin[2];
    }
    EXPECT_EQ(jumps, 1);
    EXPECT_EQ(otherParm, 0);
    EXPECT_NEAR(peak - stood.origin[2], 56.25f, 2.0f);
    EXPECT_NEAR(snaps.back().origin[2], 18, 0.3f);   // back on the step

    run.mfType("quit");
    EXPECT_EQ(run.mfWaitServer(20), 0);
}

} // namespace
