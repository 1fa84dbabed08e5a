// Mouse devices, the device set and its fallbacks, the trackers.
#include "InputTestSupport.h"
#include "System/Win32/InputDevices.h"
#include "System/Win32/InputJoystick.h"
#include "System/Win32/InputMouse.h"
#include "System/Win32/Win32TrackerDriver.h"
#include "System/Win32/DirectX/InputMouseDI.h"
#include "Engine/App/Variable.h"
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The main window the devices are given: any handle will do for the layer.
static int gWindowMark;
// The address of a static gives a handle that is not null and stays the same for the whole run.
// There is no window behind it.
HWND TestWindow() { return (HWND)(void*)&gWindowMark; }

// Fixture for the real device classes, run without a screen. Tests push SDL events, let the mouse
// read them in mfFrame or mfRead, and look at what arrives in gEvent. The opening and fallback
// tests go through OpenInputDevices instead and compare the log with the kind of mouse left in
// sys.mpMouse.
class DeviceTest : public InputFixture
{
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        // The last argument overwrites an existing value. That matters because one test below sets
        // a driver that does not exist, and the environment lasts for the whole process.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ghWnd = TestWindow();
    }
    void TearDown() override
    {
        // The devices belong to sys and go before the base class is torn down. Some tests have
        // closed them already, so a second call has to be harmless.
        CloseInputDevices(&sys);
        InputFixture::TearDown();
    }
    // Goes into SDL's own queue. Nothing reaches gEvent until the mouse device reads it.
    static void PushMotion(int dx, int dy)
    {
        SDL_Event e = {};
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        SDL_PushEvent(&e);
    }
    static void PushButton(int sdlButton, bool down)
    {
        SDL_Event e = {};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = (Uint8)sdlButton;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
    struct SEv { int kind, v0, v1, v2; };
    static std::vector<SEv> Pending()
    {
        std::vector<SEv> out;
        for (int i = gEvent.mnRead; i != gEvent.mnWrite; i = (i + 1) & (CEvent::QUEUE_SIZE - 1))
            out.push_back({ gEvent.mnKinds[i], gEvent.mnValues[i][0], gEvent.mnValues[i][1], gEvent.mnValues[i][2] });
        return out;
    }
};

TEST_F(DeviceTest, DirectInputMouseOpensWithTheMainWindow)
{
    CInputMouseDI mouse;
    ASSERT_EQ(mouse.mfOpen(), 1) << sys.mText;
    // The log is compared as a whole, so it fixes the order of the steps as well: create, data
    // format, cooperative level, property.
    EXPECT_EQ(sys.mText,
              "...Using DirectInput driver...\n"
              "...Create DirectInput device...\n"
              "...Set data format for DirectInput device...\n"
              "...Set cooperative level for DirectInput device...\n"
              "...Set property for DirectInput device...\n");
    EXPECT_EQ(mouse.mfGetKind(), MOUSE_DIRECTINPUT);
}

TEST_F(DeviceTest, ButtonsAndMovesOfOneFrameArriveInTheirOrder)
{
    CInputMouseDI mouse;
    ASSERT_EQ(mouse.mfOpen(), 1);
    mouse.mfFrame();   // active window: acquires and reads nothing
    EXPECT_EQ(gEvent.mfPending(), 0);
    ASSERT_TRUE(mouse.mbAcquired);

    PushMotion(5, -3);
    PushButton(SDL_BUTTON_LEFT, true);
    PushButton(SDL_BUTTON_LEFT, false);
    PushMotion(2, 0);
    PushButton(SDL_BUTTON_RIGHT, true);
    PushButton(SDL_BUTTON_MIDDLE, true);
    mouse.mfFrame();

    // Each button record comes after the movement read before it: a click
    // followed by a move within the frame lands where the pointer was.
    auto ev = Pending();
    struct SWant { int kind, v0, v1, button; };
    // Both clicks stand at 7, -3, the sum of the moves 5, -3 and 2, 0, even though the left click
    // came before the second move. The device numbers the right button 2 and the middle one 1. A
    // button of -1 marks a move, which has none to compare.
    const SWant want[] = {
        { EV_MOUSEMOVE, 5, -3, -1 }, { EV_BUTTONDOWN, 7, -3, 0 }, { EV_BUTTONUP, 7, -3, 0 },
        { EV_MOUSEMOVE, 2, 0, -1 },  { EV_BUTTONDOWN, 7, -3, 2 }, { EV_BUTTONDOWN, 7, -3, 1 },
    };
    // Has to stop the test on failure: the loop runs to ev.size() and would read past the end of
    // want if there were more events.
    ASSERT_EQ(ev.size(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < ev.size(); i++)
    {
        EXPECT_EQ(ev[i].kind, want[i].kind) << i;
        EXPECT_EQ(ev[i].v0, want[i].v0) << i;   // a button's position is the frame's movement
        EXPECT_EQ(ev[i].v1, want[i].v1) << i;
        if (want[i].button >= 0)
            EXPECT_EQ(ev[i].v2, want[i].button) << i;
    }
    // The movement after the last button record comes after it.
    gEvent.mfClear();
    PushButton(SDL_BUTTON_LEFT, true);
    PushButton(SDL_BUTTON_LEFT, false);
    PushMotion(40, 30);
    mouse.mfFrame();
    ev = Pending();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].kind, EV_BUTTONDOWN);
    EXPECT_EQ(ev[1].kind, EV_BUTTONUP);
    EXPECT_EQ(ev[2].kind, EV_MOUSEMOVE);
    EXPECT_EQ(ev[2].v0, 40);
    EXPECT_EQ(ev[2].v1, 30);

    // Bound to fire: the click is seen although it ended within the frame.
    gEvent.mfClear();
    gEvent.mfLoadBinding("mousebutl", "fire");
    PushButton(SDL_BUTTON_LEFT, true);
    PushButton(SDL_BUTTON_LEFT, false);
    mouse.mfFrame();
    gEvent.mfSend();
    EXPECT_EQ(gClient.mInput.mFire.mnState, KB_PRESSED | KB_RELEASED);
}

TEST_F(DeviceTest, InactiveWindowUnacquiresAndLosesNothingAfter)
{
    CInputMouseDI mouse;
    ASSERT_EQ(mouse.mfOpen(), 1);
    mouse.mfFrame();
    // The next frame gives the mouse up. After the window is active again, one frame goes into
    // acquiring and reads nothing; from then on movement arrives as usual.
    gbWindowActive = 0;
    mouse.mfFrame();
    EXPECT_FALSE(mouse.mbAcquired);
    PushMotion(9, 9);   // not acquired: not recorded
    gbWindowActive = 1;
    mouse.mfFrame();
    EXPECT_EQ(gEvent.mfPending(), 0);
    PushMotion(1, 2);
    mouse.mfFrame();
    auto ev = Pending();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].v0, 1);
    EXPECT_EQ(ev[0].v1, 2);
}

TEST_F(DeviceTest, LostInputIsAcquiredAgain)
{
    CInputMouseDI mouse;
    ASSERT_EQ(mouse.mfOpen(), 1);
    mouse.mfFrame();
    SDL_Event e = {};
    // The focus event stands for DirectInput losing the device. The first mfRead finds it lost,
    // acquires it again and returns no movement; the second one reads normally.
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    PushMotion(4, 4);   // lost: not recorded
    mouse.mfRead();
    EXPECT_EQ(gEvent.mfPending(), 0);
    PushMotion(3, 0);
    mouse.mfRead();
    auto ev = Pending();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].v0, 3);
}

TEST_F(DeviceTest, NoWindowFallsBackToTheWin32Mouse)
{
    // Without a window the device can still be created, but setting the cooperative level fails.
    ghWnd = nullptr;
    // A writable buffer and not a literal, since OpenInputDevices can change the setting, as the
    // "AUTO" test shows.
    char device[64] = "DirectInput";
    ASSERT_EQ(OpenInputDevices(&sys, device), 1);
    EXPECT_TRUE(sys.mfSaid("...Failed to set cooperative mode for DirectInput mouse device...\n"));
    ASSERT_NE(sys.mpMouse, nullptr);
    EXPECT_EQ(sys.mpMouse->mfGetKind(), MOUSE_WIN32);
    // The joystick and both trackers are created whichever mouse was taken in the end.
    EXPECT_NE(sys.mpJoystick, nullptr);
    EXPECT_NE(gpTrackers[0], nullptr);
    EXPECT_NE(gpTrackers[1], nullptr);
}

TEST_F(DeviceTest, NoDisplayFallsBackToTheWin32Mouse)
{
    // SDL knows no driver of this name, so its video part does not start. This fails one step
    // earlier than a missing window, when the device is created. The lower-case setting is
    // accepted too.
    setenv("SDL_VIDEODRIVER", "no-such-display", 1);
    char device[64] = "directinput";
    ASSERT_EQ(OpenInputDevices(&sys, device), 1);
    EXPECT_TRUE(sys.mfSaid("...Create DirectInput device...\n"
                           "...Failed to create DirectInput mouse device...\n"));
    EXPECT_EQ(sys.mpMouse->mfGetKind(), MOUSE_WIN32);
}

TEST_F(DeviceTest, AutoWithoutAGunEndsWithTheDirectInputMouse)
{
    char device[64] = "AUTO";
    ASSERT_EQ(OpenInputDevices(&sys, device), 1);
    // "Using DirectInput driver" appears twice because the gun is searched for through DirectInput
    // first, and the plain mouse is then opened from the start.
    EXPECT_TRUE(sys.mfSaid("...Using DirectInput driver...\n...Searching ACT-LABS GS... ( Fail )\n"
                           "...Using DirectInput driver...\n...Create DirectInput device...\n")) << sys.mText;
    // The setting is overwritten with the device that was really opened.
    EXPECT_STREQ(device, "DirectInput");
    EXPECT_EQ(sys.mpMouse->mfGetKind(), MOUSE_DIRECTINPUT);
}

TEST_F(DeviceTest, GunWithoutItsLibraryFallsBack)
{
    SDL_InitSubSystem(SDL_INIT_JOYSTICK);
    SDL_VirtualJoystickDesc desc = {};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = 4;
    desc.nbuttons = 10;
    desc.nhats = 1;
    // The stick carries the gun's name, and still the search ends in "Fail" and the ordinary mouse
    // takes over.
    desc.name = "ACT LABS GS";
    int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    char device[64] = "GS";
    EXPECT_EQ(OpenInputDevices(&sys, device), 1);
    EXPECT_TRUE(sys.mfSaid("...Searching ACT-LABS GS... ( Fail )\n")) << sys.mText;
    EXPECT_EQ(sys.mpMouse->mfGetKind(), MOUSE_DIRECTINPUT);
    // Closed here and not left to TearDown, so that the devices are gone before the stick is
    // detached and the joystick part of SDL is shut down.
    CloseInputDevices(&sys);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

TEST_F(DeviceTest, Win32SettingTakesThePlainMouse)
{
    char device[64] = "Win32";
    ASSERT_EQ(OpenInputDevices(&sys, device), 1);
    // DirectInput is not tried and then given up; it does not appear in the log at all.
    EXPECT_FALSE(sys.mfSaid("DirectInput"));
    EXPECT_EQ(sys.mpMouse->mfGetKind(), MOUSE_WIN32);
    CloseInputDevices(&sys);
    // Closing also sets the pointers to null, so nobody is left with a deleted device.
    EXPECT_EQ(sys.mpMouse, nullptr);
    EXPECT_EQ(sys.mpJoystick, nullptr);
    EXPECT_EQ(gpTrackers[0], nullptr);
}

TEST_F(DeviceTest, TrackerWithoutItsLibrary)
{
    {
        // Both drivers live in an inner block, so their destructors have run before the last two
        // checks. Creating the second must not complain about variables the first has already
        // defined.
        CWin32TrackerDriver head(TRACKER_HEAD), weapon(TRACKER_WEAPON);
        EXPECT_FALSE(sys.mfSaid("allready defined"));
        // With the variable at 0 no tracker is wanted. That counts as success and prints nothing.
        EXPECT_EQ(head.mfOpen(), 1);   // vr_InitTracker 0
        EXPECT_EQ(sys.mText, "");
        SetVariable("vr_InitTracker", "1");
        // Now the library is really loaded, and its absence makes mfOpen return 0.
        EXPECT_EQ(head.mfOpen(), 0);
        EXPECT_EQ(sys.mText, "Init Tracker driver...\nCWin32TrackerDriver::mfLoadDLL() - Error");
        EXPECT_FALSE(head.mfIsConnected());
        // A marker value: reading a tracker that is not connected must leave the view angles as
        // they are.
        gClient.mInput.mViewAngles[1] = 33;
        head.mfRead();
        weapon.mfRead();
        EXPECT_EQ(gClient.mInput.mViewAngles[1], 33);
        EXPECT_STREQ(GetVariableString("vr_tracker_dll_name"), "Interrack");
    }
    // The variables exist only as long as the drivers do.
    EXPECT_EQ(FindVariable("vr_InitTracker"), nullptr);
    EXPECT_EQ(FindVariable("vr_tracker_weapon_port_name"), nullptr);
}

} // namespace
