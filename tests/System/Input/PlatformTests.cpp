// The platform calls this area adds: module loading, the performance
// counter, DirectInput's object and devices.
#include "InputTestSupport.h"
#include "Platform/DInput/DInput.h"
#include "Platform/Win32/Library.h"
#include "Platform/Win32/PerfCounter.h"
#include "System/Win32/DirectX/DirectInput.h"
#include <SDL.h>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(LibraryTest, BuiltInAndMissingModules)
{
    // The name is given in capitals and still finds the built-in module. Only the A form of the
    // create function can be looked up in it.
    HMODULE di = LoadLibraryA("DINPUT.DLL");
    ASSERT_NE(di, nullptr);
    EXPECT_NE(GetProcAddress(di, "DirectInputCreateA"), nullptr);
    EXPECT_EQ(GetProcAddress(di, "DirectInputCreateW"), nullptr);
    EXPECT_TRUE(FreeLibrary(di));
    EXPECT_EQ(LoadLibraryA("ActGSDev.DLL"), nullptr);
    EXPECT_EQ(LoadLibraryA(""), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(PerfCounterTest, CountsNanosecondsForward)
{
    LARGE_INTEGER f, a, b;
    ASSERT_TRUE(QueryPerformanceFrequency(&f));
    // One tick is one nanosecond, so a sleep of 2 ms must add at least 2,000,000. Only the lower
    // bound is tested, since a sleep may last longer.
    EXPECT_EQ(f.QuadPart, 1000000000ll);
    QueryPerformanceCounter(&a);
    Sleep(2);
    QueryPerformanceCounter(&b);
    EXPECT_GE(b.QuadPart - a.QuadPart, 2000000ll);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

// The library object is made anew for each test and released in TearDown, so a test releases its
// own devices before it ends.
class DirectInputTest : public InputFixture
{
protected:
    CDirectInputLib lib;
    void SetUp() override
    {
        InputFixture::SetUp();
        // SDL reads this when its video starts, so it has to be set before the library is created;
        // the dummy driver needs no display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(lib.mfCreate(nullptr), DI_OK);
    }
    void TearDown() override
    {
        lib.mfRelease();
        InputFixture::TearDown();
    }
};

// Walks the device through the order it insists on: data format, cooperative level, buffer size,
// then acquire. The calls made too early in between must each fail with their own code and leave
// the device usable.
TEST_F(DirectInputTest, MouseBufferCoalescesMotionAndReportsOverflow)
{
    CDirectInputDevice mouse;
    ASSERT_EQ(lib.mfCreateDevice(GUID_SysMouse, &mouse), DI_OK);
    DIDEVICEOBJECTDATA rec[8];
    DWORD n = 8;
    EXPECT_EQ(mouse.mfAcquire(), DIERR_INVALIDPARAM);   // no format yet
    ASSERT_EQ(mouse.mfSetDataFormat(&c_dfDIMouse), DI_OK);
    EXPECT_EQ(mouse.mfSetDataFormat(&c_dfDIJoystick), DIERR_INVALIDPARAM);
    EXPECT_EQ(mouse.mfSetCooperativeLevel(nullptr, DISCL_EXCLUSIVE | DISCL_FOREGROUND), E_HANDLE);
    // The address of n only serves as a window handle that is not null. Exclusive and
    // non-exclusive together contradict each other and are refused.
    EXPECT_EQ(mouse.mfSetCooperativeLevel((HWND)&n, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
              DIERR_INVALIDPARAM);
    ASSERT_EQ(mouse.mfSetCooperativeLevel((HWND)&n, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    EXPECT_EQ(mouse.mfGetDeviceData(rec, &n, 0), DIERR_NOTBUFFERED);
    // The last number is the buffer size in records, and the overflow below depends on it being 3.
    DIPROPDWORD prop = { { sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE }, 3 };
    ASSERT_EQ(mouse.mfSetProperty(DIPROP_BUFFERSIZE, &prop.diph), DI_OK);
    n = 8;
    EXPECT_EQ(mouse.mfGetDeviceData(rec, &n, 0), DIERR_NOTACQUIRED);
    ASSERT_EQ(mouse.mfAcquire(), DI_OK);
    // Acquiring twice is no error, but it has its own result, which differs from DI_OK.
    EXPECT_EQ(mouse.mfAcquire(), DI_NOEFFECT);

    // The two motions in a row merge into one X record, 2 + 3 = 5, and one Y record of 1. The
    // button press takes the third place.
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = 2;
    SDL_PushEvent(&e);
    e.motion.xrel = 3;
    e.motion.yrel = 1;
    SDL_PushEvent(&e);
    SDL_Event b = {};
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&b);
    SDL_PushEvent(&e);   // a fourth record: the buffer holds three
    n = 8;
    // An overflow is a success code: the three oldest records are still delivered, and the motion
    // pushed last is dropped.
    ASSERT_EQ(mouse.mfGetDeviceData(rec, &n, 0), DI_BUFFEROVERFLOW);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(rec[0].dwOfs, (DWORD)DIMOFS_X);
    EXPECT_EQ(rec[0].dwData, 5u);
    EXPECT_EQ(rec[1].dwOfs, (DWORD)DIMOFS_Y);
    EXPECT_EQ(rec[1].dwData, 1u);
    EXPECT_EQ(rec[2].dwOfs, (DWORD)DIMOFS_BUTTON1);
    EXPECT_EQ(rec[2].dwData, 0x80u);
    // n goes in as room and comes out as the number of records, so it is set again before each
    // read. The overflow is reported once, and what was dropped does not come back.
    n = 8;
    EXPECT_EQ(mouse.mfGetDeviceData(rec, &n, 0), DI_OK);
    EXPECT_EQ(n, 0u);
    mouse.mfRelease();
}

TEST_F(DirectInputTest, GameControllersAreEnumeratedByName)
{
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0 || SDL_NumJoysticks() > 0)
        GTEST_SKIP() << "no virtual joystick here";
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 10, 1);
    ASSERT_GE(index, 0);
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    struct SFound { int count; GUID guid; char name[260]; } found = {};
    EXPECT_EQ(lib.mfEnumDevices(DIDEVTYPE_JOYSTICK, [](const DIDEVICEINSTANCEA* d, void* ref) -> BOOL {
        // The callback is a plain function pointer, so the lambda captures nothing and gets its
        // results record through ref.
        SFound* f = (SFound*)ref;
        f->count++;
        f->guid = d->guidInstance;
        strcpy(f->name, d->tszProductName);
        return DIENUM_CONTINUE;
    }, &found, DIEDFL_ATTACHEDONLY), DI_OK);
    ASSERT_EQ(found.count, 1);
    EXPECT_STREQ(found.name, SDL_JoystickName(pad));

    CDirectInputDevice dev;
    // The instance GUID handed to the callback is what opens the device.
    ASSERT_EQ(lib.mfCreateDevice(found.guid, &dev), DI_OK);
    // mfPoll works through the second interface that this call obtains; without it the wrapper
    // asserts.
    ASSERT_EQ(dev.mfCreate2(), DI_OK);
    ASSERT_EQ(dev.mfSetDataFormat(&c_dfDIJoystick), DI_OK);
    ASSERT_EQ(dev.mfSetCooperativeLevel((HWND)&found, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    ASSERT_EQ(dev.mfAcquire(), DI_OK);
    SDL_JoystickSetVirtualButton(pad, 9, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(pad, 0, -32768);
    SDL_JoystickSetVirtualHat(pad, 0, SDL_HAT_DOWN);
    ASSERT_EQ(dev.mfPoll(), DI_OK);
    DIJOYSTATE s;
    ASSERT_EQ(dev.mfGetDeviceState(sizeof s, &s), DI_OK);
    EXPECT_EQ(s.rgbButtons[9], 0x80);
    EXPECT_EQ(s.rgbButtons[0], 0);
    // Full left, -32768, is the low end of the device's range, which starts at 0.
    EXPECT_EQ(s.lX, 0);
    // Down is 180 degrees in hundredths. The second hat, which the pad lacks, reads as centred
    // with all bits set.
    EXPECT_EQ(s.rgdwPOV[0], 18000u);
    EXPECT_EQ(s.rgdwPOV[1], 0xFFFFFFFFu);
    dev.mfRelease();

    CDirectInputDevice none;
    GUID bogus = {};
    EXPECT_EQ(lib.mfCreateDevice(bogus, &none), DIERR_DEVICENOTREG);
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(index);
}

TEST_F(DirectInputTest, WrapperCallsAssertTheirInterface)
{
    CDirectInputDevice empty;
    DIDEVICEOBJECTDATA rec;
    DWORD n = 1;
    try
    {
        // The device was never created. The fixture turns the fatal error into thrown text, and
        // FAIL is reached only if nothing is thrown.
        empty.mfGetDeviceData(&rec, &n, 0);
        FAIL();
    }
    catch (const char* text)
    {
        // rfind with position 0 tests for a prefix, which leaves the line number after it open.
        EXPECT_EQ(std::string(text).rfind("Assert: Norva fatal error <m_DirectInputDevice>. Module: "
                                          "<system/win32/directx/DirectInput>. Line: ", 0), 0u) << text;
    }
    CDirectInputDevice mouse;
    ASSERT_EQ(lib.mfCreateDevice(GUID_SysMouse, &mouse), DI_OK);
    EXPECT_THROW(mouse.mfGetDeviceData(nullptr, &n, 0), const char*);
    EXPECT_THROW(mouse.mfPoll(), const char*);   // no second-version interface yet
    EXPECT_THROW(lib.mfEnumDevices(DIDEVTYPE_JOYSTICK, nullptr, nullptr, 0), const char*);
    mouse.mfRelease();
}

} // namespace
