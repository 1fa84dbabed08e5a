/*
 * Drives the app's frame gate and whole frames with made-up elapsed times, so nothing depends on
 * the real clock. Elapsed time goes into mfFrameGate, directly or through mfNextFrame, and the
 * tests then read back the app's counters, gHostState and Game.log. App, variables and globals are
 * shared between tests, so the fixture resets them before and after each one.
 */
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <cstdio>
#include <string>
#include <vector>
#include "AppRunSupport.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"

using testing::HasSubstr;
using testing::Not;

namespace {
class Frame : public testing::Test
{
protected:
    void SetUp() override
    {
        mpApp = TestApp();
        mpApp->mdRealTime = mpApp->mdLastFrameTime = 0;
        mpApp->mnFrameCount = 0;
        gnDedicated = 0;
        gClient.mTimeDemo = 0;
        gnDemoFPS = 0;
        Set(cv_maxFPS, "90");
        Set(cv_FilterTime, "0");
    }
    void TearDown() override
    {
        gnDedicated = 0;
        gClient.mTimeDemo = 0;
        gnDemoFPS = 0;
        Set(cv_maxFPS, "90");
        Set(cv_FilterTime, "0");
        // Clearing cv_Log is followed by an update so that the app acts on it now and no later
        // test inherits an open log.
        Set(cv_Log, "0");
        mpApp->mfUpdateGameLog();
    }
    CRealNorvaApp* mpApp;
};
}

TEST_F(Frame, GateAndStep)
{
    // elapsed and due run in parallel, one entry per call. Every row ends with a call that is due,
    // so step can be checked once after the last call. At 90 frames a second the limit is about
    // 0.0111 s: 0.005 and 0.010 are refused, 0.015 passes, and the count starts again from there.
    struct {
        const char* name;
        const char* maxFPS;
        const char* filter;
        int dedicated, demoFPS, timeDemo;
        std::vector<double> elapsed;
        std::vector<int> due;
        double step;        // of the last frame due
    } cases[] = {
        { "capped at 90: every third 5 ms call", "90", "0", 0, 0, 0,
          { 0.005, 0.005, 0.005, 0.005, 0.005, 0.005 }, { 0, 0, 1, 0, 0, 1 }, 0.015 },
        { "no cap: a short step grows to 0.01", "0", "0", 0, 0, 0, { 0.002 }, { 1 }, 0.01 },
        { "a long pause is cut to 0.2", "90", "0", 0, 0, 0, { 1.5 }, { 1 }, 0.2 },
        { "a capped step is not raised", "200", "0", 0, 0, 0, { 0.006 }, { 1 }, 0.006 },
        { "the limit itself runs a frame", "100", "0", 0, 0, 0, { 0.01 }, { 1 }, 0.01 },
        { "filter on a dedicated server: 0.02", "0", "1", 1, 0, 0, { 0.015, 0.006 }, { 0, 1 }, 0.021 },
        { "filter on a client: 0.01", "0", "1", 0, 0, 0, { 0.015 }, { 1 }, 0.015 },
        { "no filter on a dedicated server", "0", "0", 1, 0, 0, { 0.001 }, { 1 }, 0.01 },
        { "a demo's frame rate before maxFPS", "90", "0", 0, 20, 0, { 0.015, 0.035 }, { 0, 1 }, 0.05 },
        { "a time demo passes the filter", "0", "1", 1, 0, 1, { 0.005 }, { 1 }, 0.01 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so each row has to restart the clock itself.
        mpApp->mdRealTime = mpApp->mdLastFrameTime = 0;
        Set(cv_maxFPS, c.maxFPS);
        Set(cv_FilterTime, c.filter);
        gnDedicated = c.dedicated;
        gnDemoFPS = c.demoFPS;
        gClient.mTimeDemo = c.timeDemo;
        double sum = 0;
        for (size_t i = 0; i < c.elapsed.size(); i++)
        {
            sum += c.elapsed[i];
            EXPECT_EQ(mpApp->mfFrameGate(c.elapsed[i]), c.due[i]) << "call " << i;
        }
        EXPECT_NEAR(mpApp->mdFrameStep, c.step, 1e-9);
        // Refused calls still add to the real time, and cutting a step does not shorten it: the
        // pause of 1.5 s gives a step of 0.2 but a real time of 1.5.
        EXPECT_NEAR(mpApp->mdRealTime, sum, 1e-9);
    }
}

TEST_F(Frame, FrameRunsOnlyWhenDueAndPublishesTheClock)
{
    mpApp->mfNextFrame(0.005);
    EXPECT_EQ(mpApp->mnFrameCount, 0);
    double game = mpApp->mdGameTime;
    // The refused 0.005 is not lost: 0.005 + 0.045 makes the step of 0.05 checked below.
    mpApp->mfNextFrame(0.045);
    EXPECT_EQ(mpApp->mnFrameCount, 1);
    EXPECT_NEAR(gHostState.mdFrameTime, 0.05, 1e-9);
    EXPECT_NEAR(gHostState.mdFrameTimeAfterServer, 0.05, 1e-9);
    EXPECT_FLOAT_EQ(gHostState.mflCurTime, 0.05f);
    // The published number is the count from before this frame, so it is 0 while mnFrameCount is
    // already 1.
    EXPECT_EQ(gHostState.mnFrameNumber, 0);
    EXPECT_NEAR(mpApp->mdGameTime - game, 0.05, 1e-9);
}

TEST_F(Frame, GameLogHoldsTheStagesInOrder)
{
    for (int dedicated : { 0, 1 })
    {
        SCOPED_TRACE(dedicated ? "dedicated" : "client");
        remove("Game.log");
        mpApp->mdRealTime = mpApp->mdLastFrameTime = 0;
        mpApp->mnFrameCount = 0;
        gnDedicated = dedicated;
        Set(cv_Log, "1");
        mpApp->mfNextFrame(0.05);
        mpApp->mfNextFrame(0.05);
        Set(cv_Log, "0");
        // The log closes at the start of this third frame, before its header is written, which is
        // why "Start 2 frame" must be missing.
        mpApp->mfNextFrame(0.05);
        std::string log = ReadFile("Game.log");

        std::vector<const char*> order = {
            "==========================================\nGame Log file open: ",
            "\n\n **** Start 0 frame, Time: 0.050000 sec ****\n",
            "Execute commands time: ", "Net poll time: ", "Server frame time: ",
        };
        if (!dedicated)
            order.push_back("Client frame time: ");
        order.insert(order.end(), { "Full Frame time: ", "\n\n **** Start 1 frame, Time: 0.100000 sec ****\n",
                                    "Full Frame time: ", "Game Log file close: " });
        size_t at = 0;
        for (const char* line : order)
        {
            // The search resumes at the start of the last hit, not behind it. This works because
            // neighbouring entries differ; the two "Full Frame time: " lines have a header between
            // them.
            size_t next = log.find(line, at);
            ASSERT_NE(next, std::string::npos) << line << "\n" << log;
            at = next;
        }
        EXPECT_THAT(log, Not(HasSubstr("Start 2 frame")));
        if (dedicated)
        {
            EXPECT_THAT(log, Not(HasSubstr("Client frame time")));
        }
    }
}

TEST_F(Frame, TimingLinesNeedTheGameLog)
{
    remove("Game.log");
    mpApp->mfNextFrame(0.05);
    EXPECT_EQ(ReadFile("Game.log"), "");
}
