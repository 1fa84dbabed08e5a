// Client input: key states, building the user command and the command ring.
#include "ClientTestSupport.h"
#include <cstring>

namespace {

// Each case sets the state bits by hand and checks the share that mfKeyState returns: 1 for held
// throughout, 0.5 for a press still held, 0.25 for a tap, 0.75 for a release followed by a new
// press. The call also consumes the events, so only KB_DOWN is left for the next interval.
TEST(KeyState, ShareOfTheIntervalByEvents)
{
    struct { int flags; float share; } cases[] = {
        { KB_PRESSED | KB_RELEASED | KB_DOWN, 0.75f },
        { KB_PRESSED | KB_RELEASED, 0.25f },
        { KB_PRESSED | KB_DOWN, 0.5f },
        { KB_PRESSED, 0 },
        { KB_RELEASED | KB_DOWN, 0 },
        { KB_RELEASED, 0 },
        { KB_DOWN, 1 },
        { 0, 0 },
    };
    CClientInput in;
    for (auto& c : cases)
    {
        SKeyButton b = {};
        b.mnState = (unsigned char)c.flags;
        EXPECT_FLOAT_EQ(in.mfKeyState(&b), c.share) << c.flags;
        EXPECT_EQ(b.mnState, c.flags & KB_DOWN) << "only the held bit stays";
    }
    // An analog amount is scaled by 0.0005 and divided by the command's frame time: 40 * 0.0005 /
    // 0.02 gives 1. It is set to 0 once read, so the same movement is not counted twice.
    SKeyButton analog = {};
    analog.mAnalog = 40;
    in.mCmdFrameTime = 0.02f;
    EXPECT_FLOAT_EQ(in.mfKeyState(&analog), 40 * 0.0005f / 0.02f);
    EXPECT_EQ(analog.mAnalog, 0.0f);
}

class Commands : public ClientFixture
{
protected:
    double mNow = 10;
    // Static because gpfnInputClock is a plain function pointer, which cannot carry the fixture
    // object; SetUp starts it at 10 for each test.
    static double sNow;
    static double Now() { return sNow; }
    double (*mpfnOld)() = nullptr;

    void SetUp() override
    {
        ClientFixture::SetUp();
        gClient.mSignon = 4;
        mpfnOld = gpfnInputClock;
        sNow = 10;
        gpfnInputClock = Now;
        gClient.mInput.mLastCmdTime = 10;
    }
    void TearDown() override
    {
        gpfnInputClock = mpfnOld;
        ClientFixture::TearDown();
    }
    // Moves the clock, runs one input frame and reads back the command numbered mNumUCmd. When the
    // frame builds none, the number has not moved on and the result is no new command.
    SUCmd Build(double step = 0.02)
    {
        sNow += step;
        gClient.mInput.mfFrame();
        SUCmd c;
        gClient.mInput.mfGetUCmd(gClient.mInput.mNumUCmd, &c);
        return c;
    }
};
double Commands::sNow = 0;

TEST_F(Commands, MovesFromHeldButtonsWithRunningAndClamping)
{
    struct { SKeyButton CClientInput::*key; int speed; int alwaysRun; int fwd, side, up; } cases[] = {
        { &CClientInput::mMoveForward, 0, 0, 80, 0, 0 },
        { &CClientInput::mMoveForward, 1, 0, 127, 0, 0 },     // 160 clamped
        { &CClientInput::mMoveForward, 1, 1, 80, 0, 0 },      // always run: speed walks
        { &CClientInput::mMoveForward, 0, 1, 127, 0, 0 },
        { &CClientInput::mMoveBackward, 0, 0, -80, 0, 0 },
        { &CClientInput::mMoveLeft, 0, 0, 0, -100, 0 },
        { &CClientInput::mMoveRight, 1, 0, 0, 127, 0 },
        { &CClientInput::mMoveUp, 0, 0, 0, 0, 80 },
        { &CClientInput::mMoveDown, 1, 0, 0, 0, -128 },       // -160 clamped
    };
    for (auto& c : cases)
    {
        CClientInput& in = gClient.mInput;
        cl_alwaysrun.mfSetValue((float)c.alwaysRun);
        (in.*c.key).mnState = KB_DOWN;
        // Written in every case, so it needs no reset. cl_alwaysrun swaps what the key does: with
        // both set the move is back to 80.
        in.mSpeed.mnState = c.speed ? KB_DOWN : 0;
        SUCmd cmd = Build();
        EXPECT_EQ(cmd.forwardmove, c.fwd);
        EXPECT_EQ(cmd.sidemove, c.side);
        EXPECT_EQ(cmd.upmove, c.up);
        EXPECT_EQ(cmd.buttons & 0x10, c.speed ? 0 : 0x10) << "walking bit";
        (in.*c.key).mnState = 0;
    }
    cl_alwaysrun.mfSetValue(0);
}

TEST_F(Commands, StrafeTurnsIntoSideMovesAndButtonsKeepATap)
{
    CClientInput& in = gClient.mInput;
    in.mStrafe.mnState = KB_DOWN;
    in.mTurnRight.mnState = KB_DOWN;
    in.mFire.mnState = KB_PRESSED | KB_RELEASED;      // tapped between two commands
    in.mJump.mnState = KB_DOWN | KB_PRESSED;
    float yaw = in.mViewAngles[1];
    // Fire is bit 1 and jump bit 2. Fire has only the press and release events, so this command
    // consumes them and the next one carries just the jump bit.
    SUCmd cmd = Build();
    EXPECT_EQ(cmd.sidemove, 100);
    EXPECT_EQ(in.mViewAngles[1], yaw) << "no turning while strafing";
    EXPECT_EQ(cmd.buttons & 3, 3);
    EXPECT_EQ(in.mJump.mnState, KB_DOWN);
    in.mStrafe.mnState = in.mTurnRight.mnState = 0;
    cmd = Build();
    EXPECT_EQ(cmd.buttons & 3, 2) << "the tap went out once; jump is still held";
}

TEST_F(Commands, TurningUsesTheFrameTimeUpToAStall)
{
    CClientInput& in = gClient.mInput;
    in.mTurnLeft.mnState = KB_DOWN;
    // At 140 degrees a second 0.05 s turns 7 degrees; the stall adds 28, which makes 35, and 0.1 s
    // at 1.5 times the speed adds 21 more.
    Build(0.05);
    EXPECT_NEAR(in.mViewAngles[1], 140 * 0.05, 1e-3);
    Build(3.0);                                        // a stall counts 0.2 s
    EXPECT_NEAR(in.mViewAngles[1], 140 * 0.25, 1e-3);
    in.mSpeed.mnState = KB_DOWN;                       // faster while "speed" is held
    Build(0.1);
    EXPECT_NEAR(in.mViewAngles[1], 140 * 0.25 + 140 * 0.1 * 1.5, 1e-3);
    in.mTurnLeft.mnState = in.mSpeed.mnState = 0;

    in.mTurnDown.mnState = KB_DOWN;                    // pitch stays within 90 of the start
    // 100000 degrees a second for 0.1 s would be 10000 degrees, so the clamp is sure to act. The
    // angle then travels as 90 * 182.04445, or 16384 of 65536 steps to a turn.
    cl_pitchspeed.mfSetValue(100000);
    SUCmd cmd = Build(0.1);
    EXPECT_FLOAT_EQ(in.mViewAngles[0], 90);
    EXPECT_EQ(cmd.viewangles[0], (short)(int)(90 * 182.04445f));
    cl_pitchspeed.mfSet(cl_pitchspeed.mpDefault);
}

TEST_F(Commands, RingKeepsTheLast64AndIsTimedByTheGameClock)
{
    gClient.mGameTime = 12.5;
    SUCmd first = Build();
    EXPECT_FLOAT_EQ(first.time, 12.5f);
    int number = gClient.mInput.mNumUCmd;
    for (int i = 0; i < 63; i++)
        Build();
    SUCmd c;
    gClient.mInput.mfGetUCmd(number, &c);
    EXPECT_FLOAT_EQ(c.time, 12.5f) << "63 commands later it is still there";
    Build();
    // c still holds 12.5 from the read above, so a time of 0 shows that a number outside the ring
    // has the output cleared, not left alone.
    gClient.mInput.mfGetUCmd(number, &c);
    EXPECT_EQ(c.time, 0.0f) << "64 below the newest: gone";
    gClient.mInput.mfGetUCmd(gClient.mInput.mNumUCmd + 1, &c);
    EXPECT_TRUE(mSys.mfSaid(3, "CClientInput::mfGetUCmd: numCmd"));
}

TEST_F(Commands, NoCommandsWhileSigningOnAndOnlyAnglesWhilePaused)
{
    gClient.mSignon = 3;
    int before = gClient.mInput.mNumUCmd;
    Build();
    EXPECT_EQ(gClient.mInput.mNumUCmd, before);
    gClient.mSignon = 4;
    gClientLink.mbPaused = 1;
    gClient.mInput.mViewAngles[1] = 45;
    gClient.mInput.mMoveForward.mnState = KB_DOWN;
    // The key is held, yet the paused command carries no move; the view angles still go out, 45
    // degrees as 8192.
    SUCmd cmd = Build();
    EXPECT_EQ(cmd.forwardmove, 0);
    EXPECT_EQ(cmd.viewangles[1], (short)(int)(45 * 182.04445f));
    gClientLink.mbPaused = 0;
}

} // namespace
