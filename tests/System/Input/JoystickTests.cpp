// The joystick over SDL's virtual joysticks: opening, buttons and hat as
// key events, and the axes in the user command.
#include "InputTestSupport.h"
#include "System/Win32/InputJoystick.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/NetState.h"
#include "Platform/WinMM/Joystick.h"
#include <SDL.h>
#include <vector>

namespace {

// The fixture owns the virtual pad. CInputJoystick objects are locals of the test bodies, so each
// is destroyed before TearDown closes and detaches the pad under it.
class JoystickTest : public InputFixture
{
protected:
    // Stays -1 in tests that never call Attach, which is how TearDown knows there is nothing to
    // detach.
    int           mnIndex = -1;
    SDL_Joystick* mpVirtual = nullptr;

    // Stores a command line holding only the program name, because the "-nojoy" one that a test
    // stores is not undone in TearDown and would otherwise carry over into the next test.
    void SetUp() override
    {
        InputFixture::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        char arg0[] = "Norva";
        char* argv[] = { arg0 };
        StoreCommandLine(1, argv);
    }
    void TearDown() override
    {
        // The handle is closed before its device is detached, and both happen while the joystick
        // subsystem still runs.
        if (mpVirtual)
            SDL_JoystickClose(mpVirtual);
        if (mnIndex >= 0)
            SDL_JoystickDetachVirtual(mnIndex);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        InputFixture::TearDown();
    }
    // A pad with six axes, sixteen buttons and a hat as joystick id 0.
    void Attach()
    {
        if (SDL_NumJoysticks() > 0)
            GTEST_SKIP() << "a real joystick is attached";
        // Other tests count on these numbers: mfOpen must find 16 buttons and a hat, and the
        // position record test asks for device 0, so the index has to be 0.
        mnIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 16, 1);
        ASSERT_EQ(mnIndex, 0) << SDL_GetError();
        mpVirtual = SDL_JoystickOpen(mnIndex);
        ASSERT_NE(mpVirtual, nullptr);
    }
    struct SEv { int kind, key; };
    // Copies the queued events without sending them, then empties the queue so that the next call
    // sees only newer ones. The index wraps by masking with QUEUE_SIZE - 1, which needs a power of
    // two. Of each event only the kind and first value are kept, and for key events that value is
    // the key.
    static std::vector<SEv> Drain()
    {
        std::vector<SEv> out;
        for (int i = gEvent.mnRead; i != gEvent.mnWrite; i = (i + 1) & (CEvent::QUEUE_SIZE - 1))
            out.push_back({ gEvent.mnKinds[i], gEvent.mnValues[i][0] });
        gEvent.mfClear();
        return out;
    }
};

TEST_F(JoystickTest, NoJoySwitchGivesAJoystickThatReportsNothing)
{
    char a0[] = "Norva", a1[] = "-nojoy";
    char* argv[] = { a0, a1 };
    StoreCommandLine(2, argv);
    CInputJoystick joy;
    // The result 1 does not mean that a joystick is there; mbInitialised tells that.
    EXPECT_EQ(joy.mfOpen(), 1);
    EXPECT_EQ(sys.mText, "");
    EXPECT_FALSE(joy.mbInitialised);
    // Sixteen buttons are marked down in the position record, so a mfRead that ignored
    // mbInitialised would have something to queue.
    JoystickPosition()->dwButtons = 0xFFFF;
    joy.mfRead();
    SUCmd cmd = {};
    cmd.forwardmove = 12;
    joy.mfMove(&cmd);
    EXPECT_EQ(gEvent.mfPending(), 0);
    EXPECT_EQ(cmd.forwardmove, 12);
    // The record is not part of joy and outlives it, so the bits are taken out again.
    JoystickPosition()->dwButtons = 0;
}

TEST_F(JoystickTest, SwitchedOffByItsVariable)
{
    CInputJoystick joy;
    // Set after joy is constructed, since the variable exists only as long as the object does.
    SetVariable("in_InitJoystick", "0");
    EXPECT_EQ(joy.mfOpen(), 1);
    EXPECT_EQ(sys.mText, "");
}

TEST_F(JoystickTest, NoJoystickAttached)
{
    if (SDL_NumJoysticks() > 0)
        GTEST_SKIP() << "a real joystick is attached";
    CInputJoystick joy;
    // Finding no device gives 0 and a message, unlike the two switched-off cases, which give 1 and
    // print nothing.
    EXPECT_EQ(joy.mfOpen(), 0);
    EXPECT_EQ(sys.mText, "Init joystick driver...\n\nJoystick not found -- no valid joysticks (a7)\n\n");
}

TEST_F(JoystickTest, OpensTheFirstJoystickAndItsVariablesLiveWithIt)
{
    Attach();
    {
        // The inner block ends joy's life, so the lookups after it can show that its variables
        // went with it.
        CInputJoystick joy;
        EXPECT_NE(FindVariable("joy_ForwardThreshold"), nullptr);
        EXPECT_STREQ(GetVariableString("joy_SideSensitivity"), "-1.0");
        EXPECT_TRUE(gCmd.mfCommandExists("joy_advancedupdate"));
        ASSERT_EQ(joy.mfOpen(), 1);
        EXPECT_EQ(sys.mText, "Init joystick driver...\n  Joystick detected\n");
        EXPECT_EQ(joy.mnButtons, 16);
        EXPECT_TRUE(joy.mbHasHat);
    }
    EXPECT_EQ(FindVariable("joy_ForwardThreshold"), nullptr);
    EXPECT_EQ(FindVariable("in_InitJoystick"), nullptr);
}

TEST_F(JoystickTest, HatMovingFromUpToRight)
{
    Attach();
    CInputJoystick joy;
    ASSERT_EQ(joy.mfOpen(), 1);
    joy.mfAdvancedUpdate();
    SDL_JoystickSetVirtualHat(mpVirtual, 0, SDL_HAT_UP);
    // mfPoll takes the reading and mfRead turns what changed since the last one into key events.
    ASSERT_TRUE(joy.mfPoll());
    joy.mfRead();
    auto ev = Drain();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, EV_KEYDOWN);
    EXPECT_EQ(ev[0].key, 1035);

    SDL_JoystickSetVirtualHat(mpVirtual, 0, SDL_HAT_RIGHT);
    ASSERT_TRUE(joy.mfPoll());
    joy.mfRead();
    ev = Drain();
    // One move of the hat makes two events, and the old direction is released before the new one
    // is pressed: up 1035, then down 1036.
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, EV_KEYUP);
    EXPECT_EQ(ev[0].key, 1035);
    EXPECT_EQ(ev[1].kind, EV_KEYDOWN);
    EXPECT_EQ(ev[1].key, 1036);

    SDL_JoystickSetVirtualHat(mpVirtual, 0, SDL_HAT_RIGHTUP);   // between directions: none
    ASSERT_TRUE(joy.mfPoll());
    joy.mfRead();
    ev = Drain();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, EV_KEYUP);
    EXPECT_EQ(ev[0].key, 1036);
}

TEST_F(JoystickTest, ButtonsReachTheirJoybutBindings)
{
    Attach();
    CInputJoystick joy;
    ASSERT_EQ(joy.mfOpen(), 1);
    gEvent.mfLoadBinding("joybut3", "jump");
    gEvent.mfLoadBinding("joybut15", "say pressed");
    SDL_JoystickSetVirtualButton(mpVirtual, 3, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(mpVirtual, 15, SDL_PRESSED);
    SUCmd cmd = {};
    // No mfPoll is needed here because mfMove does the polling; mfRead then queues the changes and
    // mfSend hands them to the bindings.
    joy.mfMove(&cmd);   // the client input's poll
    joy.mfRead();
    gEvent.mfSend();
    EXPECT_EQ(gClient.mInput.mJump.mnState, KB_DOWN | KB_PRESSED);
    // Only button 15 leaves command text. The "jump" binding changed the client's key state
    // directly and put nothing in the buffer.
    EXPECT_EQ(Commands(), "say pressed\n");

    SDL_JoystickSetVirtualButton(mpVirtual, 3, SDL_RELEASED);
    joy.mfMove(&cmd);
    joy.mfRead();
    gEvent.mfSend();
    // The down bit is gone, but KB_PRESSED from the first half remains beside KB_RELEASED, so a
    // press and release between two looks at the key is not lost.
    EXPECT_EQ(gClient.mInput.mJump.mnState, KB_PRESSED | KB_RELEASED);
    EXPECT_FALSE(gEvent.mfBindings(K_JOYBUT0 + 3)->mbHeld);
    EXPECT_TRUE(gEvent.mfBindings(K_JOYBUT0 + 15)->mbHeld);
}

TEST_F(JoystickTest, DefaultAxesTurnAndMoveForward)
{
    static CVariable fwd = { "cl_forwardspeed", "80", 0 }, yaw = { "cl_yawspeed", "140", 0 };
    fwd.mfRegister();
    yaw.mfRegister();
    Attach();
    CInputJoystick joy;
    ASSERT_EQ(joy.mfOpen(), 1);
    gClient.mFrameTime = 0.1f;
    SDL_JoystickSetVirtualAxis(mpVirtual, 0, 32767);    // X: turn
    SDL_JoystickSetVirtualAxis(mpVirtual, 1, -32768);   // Y: forward
    SUCmd cmd = {};
    joy.mfMove(&cmd);
    EXPECT_EQ(cmd.forwardmove, -80);
    EXPECT_EQ(cmd.sidemove, 0);
    // 140 degrees a second for 0.1 second is 14 degrees. The tolerance is there because 32767 of
    // 32768 falls just short of full deflection.
    EXPECT_NEAR(gClient.mInput.mViewAngles[1], -14.0f, 0.01f);
    // The command carries the angle in 16 bits, 65536 steps to the circle and cut toward zero:
    // about -14 degrees becomes -2548.
    EXPECT_EQ(cmd.viewangles[1], (short)(int)(gClient.mInput.mViewAngles[1] * 65536.0f / 360.0f));

    // Inside the threshold nothing moves.
    gClient.mInput.mViewAngles[1] = 0;
    // 3000 of 32768 is about 0.09 of full deflection.
    SDL_JoystickSetVirtualAxis(mpVirtual, 0, 3000);
    SDL_JoystickSetVirtualAxis(mpVirtual, 1, 0);
    cmd = {};
    joy.mfMove(&cmd);
    EXPECT_EQ(cmd.forwardmove, 0);
    EXPECT_EQ(gClient.mInput.mViewAngles[1], 0);
    // These two variables are static and belong to the test, so joy's destructor does not remove
    // them.
    fwd.mfUnregister();
    yaw.mfUnregister();
}

TEST_F(JoystickTest, AdvancedAxisZAsAbsoluteSideAxis)
{
    static CVariable side = { "cl_sidespeed", "100", 0 };
    side.mfRegister();
    Attach();
    CInputJoystick joy;
    ASSERT_EQ(joy.mfOpen(), 1);
    SetVariable("joy_Advanced", "1");
    SetVariable("joy_advaxisz", "19");
    SetVariable("joy_Name", "Pad");
    // The command reaches the live joystick and rebuilds its poll flags from the variables set
    // above: Z is now asked for, X and Y no longer are.
    gCmd.mfExecuteString("joy_advancedupdate", 1);
    EXPECT_TRUE(sys.mfSaid("\nPad configured\n\n"));
    EXPECT_NE(joy.mnPollFlags & JOY_RETURNZ, 0u);
    EXPECT_EQ(joy.mnPollFlags & (JOY_RETURNX | JOY_RETURNY), 0u);

    SDL_JoystickSetVirtualAxis(mpVirtual, 0, 32767);    // X has no kind now
    SDL_JoystickSetVirtualAxis(mpVirtual, 2, 32767);
    SUCmd cmd = {};
    joy.mfMove(&cmd);
    // 32767 / 32768 * 100 is 99.997, and the conversion to an integer cuts it to 99; the default
    // side sensitivity of -1.0 gives the sign. A full -32768 would come out exact, as the 80 does
    // in the forward test.
    EXPECT_EQ(cmd.sidemove, -99);
    EXPECT_EQ(gClient.mInput.mViewAngles[1], 0);
    side.mfUnregister();
}

TEST_F(JoystickTest, PositionRecordOverTheVirtualPad)
{
    Attach();
    SDL_JoystickSetVirtualAxis(mpVirtual, 5, -32768);
    SDL_JoystickSetVirtualButton(mpVirtual, 0, SDL_PRESSED);
    SDL_JoystickSetVirtualHat(mpVirtual, 0, SDL_HAT_LEFT);
    JOYINFOEX info = {};
    info.dwSize = sizeof info;
    info.dwFlags = JOY_RETURNALL;
    ASSERT_EQ(joyGetPosEx(0, &info), (MMRESULT)JOYERR_NOERROR);
    // SDL's signed axis is moved up by 32768: the untouched X axis at 0 reads 32768, and V at
    // -32768 reads 0.
    EXPECT_EQ(info.dwXpos, 32768u);
    EXPECT_EQ(info.dwVpos, 0u);
    EXPECT_EQ(info.dwButtons, 1u);
    // The hat is given in hundredths of a degree clockwise from up, so left is 270 * 100.
    EXPECT_EQ(info.dwPOV, 27000u);
    JOYCAPSA caps;
    ASSERT_EQ(joyGetDevCapsA(0, &caps, sizeof caps), (MMRESULT)JOYERR_NOERROR);
    EXPECT_EQ(caps.wNumButtons, 16u);
    // 0x1F is all five capability bits together: Z, R, U, V and the hat.
    EXPECT_EQ(caps.wCaps & (JOYCAPS_HASZ | JOYCAPS_HASR | JOYCAPS_HASU | JOYCAPS_HASV | JOYCAPS_HASPOV), 0x1Fu);
    EXPECT_EQ(joyGetPosEx(1, &info), (MMRESULT)JOYERR_UNPLUGGED);
    // The size is checked before anything is filled in, and a wrong one is refused even for a
    // device that exists.
    info.dwSize = 3;
    EXPECT_EQ(joyGetPosEx(0, &info), (MMRESULT)JOYERR_PARMS);
    EXPECT_EQ(joyGetDevCapsA(0, &caps, 4), (MMRESULT)MMSYSERR_INVALPARAM);
}

} // namespace
