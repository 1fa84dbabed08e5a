// The main loop: messages, the timed wait and frames.
#include <gtest/gtest.h>
#include <ctime>
#include <vector>
#include "AppRunSupport.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/Variable.h"
#include "System/CpuDetect.h"
#include "System/Win32/Win32SystemDriver.h"

namespace {
// Counts its frames and asks to quit after a number of them. With the gate
// on, a call counts only when the frame gate lets it through, and the calls
// it refused are counted apart.
class CCountingApp : public CRealNorvaApp
{
public:
    int mnLimit = 3;
    int mnFrames = 0;
    int mnRefused = 0;
    bool mbGate = false;
    std::vector<double> mElapsed;
    std::vector<double> mSteps;
    void mfNextFrame(double elapsed) override
    {
        if (mbGate && !mfFrameGate(elapsed))
        {
            mnRefused++;
            return;
        }
        mElapsed.push_back(elapsed);
        mSteps.push_back(mdFrameStep);
        if (++mnFrames >= mnLimit)
            gnQuitRequest = 1;
    }
};

// A window whose procedure counts its messages; after a number of them it
// asks to quit, until then every message posts the next one.
int gnPasses = 0;
int gnPassLimit = 5;
LRESULT CountingProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m != WM_USER)
        return DefWindowProcA(w, m, wp, lp);
    if (++gnPasses >= gnPassLimit)
        gnQuitRequest = 1;
    else
        PostMessageA(w, WM_USER, 0, 0);
    return 0;
}

class Loop : public testing::Test
{
protected:
    void SetUp() override
    {
        CSystemDriver* sys = gpSystem;
        TestApp();
        mpApp = new CCountingApp;
        gpSystem = sys;
        gnQuitRequest = 0;
        gnDedicated = 0;
        SetActive(1, 0);
        Set(vid_FullScreen, "0");
        Set(cv_maxFPS, "90");
        Set(cv_FilterTime, "0");
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            ;
    }
    void TearDown() override
    {
        gnQuitRequest = 0;
        gnDedicated = 0;
        SetActive(1, 0);
        Set(vid_FullScreen, "0");
        Set(cv_maxFPS, "90");
        if (mhWindow)
            DestroyWindow(mhWindow);
        // Not deleted: its destructor is the engine's shutdown.
        TestApp();
    }
    HWND CountingWindow()
    {
        static bool sRegistered = false;
        if (!sRegistered)
        {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = CountingProc;
            wc.lpszClassName = "NorvaCounting";
            RegisterClassA(&wc);
            sRegistered = true;
        }
        gnPasses = 0;
        mhWindow = CreateWindowExA(0, "NorvaCounting", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        return mhWindow;
    }
    CCountingApp* mpApp;
    HWND mhWindow = nullptr;
};
}

TEST_F(Loop, RunsFramesUntilQuitIsAsked)
{
    mpApp->mnLimit = 3;
    double before = ClockSeconds();
    mpApp->mfLoop();
    double total = ClockSeconds() - before;
    ASSERT_EQ(mpApp->mnFrames, 3);
    double sum = 0;
    for (double e : mpApp->mElapsed)
    {
        EXPECT_GE(e, 0.0);
        sum += e;
    }
    EXPECT_LE(sum, total + 1e-6);
}

TEST_F(Loop, QuitMessageEndsTheLoopBeforeAnyFrame)
{
    PostQuitMessage(0);
    mpApp->mfLoop();
    EXPECT_EQ(gnQuitRequest, 1);
    EXPECT_EQ(mpApp->mnFrames, 0);
}

TEST_F(Loop, InactiveFullScreenRunsNoFrame)
{
    ASSERT_NE(CountingWindow(), nullptr);
    SetActive(0, 0);
    Set(vid_FullScreen, "1");
    PostMessageA(mhWindow, WM_USER, 0, 0);
    mpApp->mfLoop();
    EXPECT_EQ(gnPasses, gnPassLimit);
    EXPECT_EQ(mpApp->mnFrames, 0);
}

TEST_F(Loop, InactiveWindowStillRunsFrames)
{
    SetActive(0, 0);
    mpApp->mnLimit = 2;
    mpApp->mfLoop();
    EXPECT_EQ(mpApp->mnFrames, 2);
}

TEST_F(Loop, MinimizedWindowWaitsBetweenFrames)
{
    // Three waits of 50 ms at least between four frames.
    SetActive(0, 1);
    mpApp->mnLimit = 4;
    double before = ClockSeconds();
    mpApp->mfLoop();
    EXPECT_GE(ClockSeconds() - before, 0.145);
    double between = mpApp->mElapsed[1] + mpApp->mElapsed[2] + mpApp->mElapsed[3];
    EXPECT_GE(between, 0.145);
}

TEST_F(Loop, UncappedFramesNeverWait)
{
    // With no cap no frame is ever early: a waiting loop would sleep 50 ms a
    // pass (minimized) or until a cap.
    Set(cv_maxFPS, "0");
    mpApp->mbGate = true;
    for (int dedicated : { 1, 0 })
    {
        SCOPED_TRACE(dedicated);
        gnQuitRequest = 0;
        gnDedicated = dedicated;
        SetActive(dedicated ? 0 : 1, dedicated);
        mpApp->mnFrames = 0;
        mpApp->mnLimit = 20;
        double before = ClockSeconds();
        mpApp->mfLoop();
        EXPECT_EQ(mpApp->mnFrames, 20);
        EXPECT_LT(ClockSeconds() - before, 0.5);
    }
}

TEST_F(Loop, CappedFramesWaitForTheGateInsteadOfSpinning)
{
    // A dedicated server and an active window: the loop sleeps until the
    // gate opens, so it hands in no elapsed time that the gate refuses and
    // takes far less processor time than a spinning loop (all of it).
    Set(cv_maxFPS, "50");
    mpApp->mbGate = true;
    for (int dedicated : { 1, 0 })
    {
        SCOPED_TRACE(dedicated);
        gnQuitRequest = 0;
        gnDedicated = dedicated;
        mpApp->mnFrames = mpApp->mnRefused = 0;
        mpApp->mSteps.clear();
        mpApp->mnLimit = 10;
        double before = ClockSeconds();
        std::clock_t cpu = std::clock();
        mpApp->mfLoop();
        double used = (double)(std::clock() - cpu) / CLOCKS_PER_SEC;
        double wall = ClockSeconds() - before;
        ASSERT_EQ(mpApp->mnFrames, 10);
        EXPECT_EQ(mpApp->mnRefused, 0);
        for (size_t i = 1; i < mpApp->mSteps.size(); i++)
            EXPECT_GE(mpApp->mSteps[i], 0.02) << i;  // never early
        EXPECT_GE(wall, 0.18);
        EXPECT_LT(used, 0.5 * wall);
    }
}

TEST_F(Loop, FilterTimeAloneMakesADedicatedServerWait)
{
    Set(cv_maxFPS, "0");
    Set(cv_FilterTime, "1");
    mpApp->mbGate = true;
    gnDedicated = 1;
    mpApp->mnLimit = 6;
    std::clock_t cpu = std::clock();
    double before = ClockSeconds();
    mpApp->mfLoop();
    double wall = ClockSeconds() - before;
    double used = (double)(std::clock() - cpu) / CLOCKS_PER_SEC;
    Set(cv_FilterTime, "0");
    ASSERT_EQ(mpApp->mnFrames, 6);
    for (size_t i = 1; i < mpApp->mSteps.size(); i++)
        EXPECT_GE(mpApp->mSteps[i], 0.02) << i;
    EXPECT_LT(used, 0.5 * wall);
}

TEST(Clock, MillisecondsWrapModulo2To32)
{
    TestApp();
    double saved = gdSecondsPerTick;
    unsigned long long ticks = ReadTimeStampCounter();
    // 2^32 + 1000 ms at the current count.
    gdSecondsPerTick = (4294967296.0 + 1000.0) / 1000.0 / (double)ticks;
    unsigned ms = gpApp->mfMilliseconds();
    gdSecondsPerTick = saved;
    EXPECT_GE(ms, 1000u);
    EXPECT_LT(ms, 1000000u);
}
