// Windows, the message queue, waiting, the cursor and the directory helpers
// without a display.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <string>
#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include "Platform/Win32/Files.h"
#include "Platform/Win32/Wait.h"
#include <algorithm>
#include <cerrno>
#include <vector>
#include "AppRunSupport.h"
#include "System/Win32/Win32SystemDriver.h"

namespace {
std::vector<UINT> gSeen;
LRESULT RecordingProc(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    gSeen.push_back(m);
    // The creation parameter arrives as lp, so Make((void*)1) ends here. Answering WM_CREATE with
    // -1 makes the creation fail.
    if (m == WM_CREATE && lp == 1)
        return -1;
    return DefWindowProcA(w, m, wp, lp);
}

// Gives each test an empty message record and an empty queue, since both outlive a single test.
class Windows : public testing::Test
{
protected:
    void SetUp() override
    {
        // The class stays registered for the whole process and a second registration of its name
        // fails, so only the first test does it.
        static bool sRegistered = false;
        if (!sRegistered)
        {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = RecordingProc;
            wc.lpszClassName = "NorvaRecording";
            ASSERT_NE(RegisterClassA(&wc), 0);
            sRegistered = true;
        }
        gSeen.clear();
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            ;
    }
    HWND Make(void* param = nullptr)
    {
        return CreateWindowExA(0, "NorvaRecording", "t", 0, 5, 6, 70, 80, nullptr, nullptr, nullptr, param);
    }
};

// A path that does not exist makes stat fail and counts as no folder.
bool IsDir(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}
}

TEST_F(Windows, ClassesAndWindowsLiveAndDie)
{
    WNDCLASSA twice = {};
    twice.lpfnWndProc = RecordingProc;
    // Differs from the registered name only in case. The refusal below shows that class names are
    // compared without regard to case.
    twice.lpszClassName = "NORVARECORDING";
    EXPECT_EQ(RegisterClassA(&twice), 0);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);

    HWND w = Make();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(gSeen, std::vector<UINT>{ WM_CREATE });
    RECT r;
    ASSERT_TRUE(GetClientRect(w, &r));
    // The client area is as large as the window asked for, 70 by 80: no border or title is taken
    // off.
    EXPECT_EQ(r.right, 70);
    EXPECT_EQ(r.bottom, 80);
    EXPECT_FALSE(UnregisterClassA("NorvaRecording", nullptr));   // still in use

    // A failing creation leaves no window.
    EXPECT_EQ(Make((void*)1), nullptr);

    // Closing through the default procedure destroys; what is queued for it goes.
    PostMessageA(w, WM_USER, 0, 0);
    SendMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(w));
    // With no MSG to fill, the call only tells whether a message is waiting.
    EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
    EXPECT_FALSE(IsWindow((HWND)0x5eed));
}

TEST_F(Windows, QueueKeepsOrderAndFilters)
{
    HWND a = Make(), b = Make();
    PostMessageA(a, WM_USER + 1, 1, 0);
    PostMessageA(b, WM_USER + 2, 2, 0);
    PostMessageA(a, WM_USER + 3, 3, 0);
    PostQuitMessage(7);

    MSG m;
    // The window filter reaches past the older message for a and leaves it in the queue.
    ASSERT_TRUE(PeekMessageA(&m, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_USER + 2);
    // Looks at the third message without taking it, so it must turn up again below, after the
    // first one.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 3, WM_USER + 3, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 3u);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_USER + 1);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_USER + 3);
    // Quit comes when nothing else is left.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));

    // Drops the WM_CREATE entries of both windows, so the record holds only what DispatchMessageA
    // delivers.
    gSeen.clear();
    PostMessageA(a, WM_USER + 4, 0, 0);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageA(&m);
    EXPECT_EQ(gSeen, std::vector<UINT>{ WM_USER + 4 });
    DestroyWindow(a);
    DestroyWindow(b);
}

TEST_F(Windows, QueueRefusesWhenFull)
{
    HWND w = Make();
    int posted = 0;
    // The bound of 100000 ends the loop if the queue never refuses. posted counts the accepted
    // messages only, so it must equal the number pending.
    while (PostMessageA(w, WM_USER, 0, 0) && posted < 100000)
        posted++;
    EXPECT_LT(posted, 100000);
    EXPECT_EQ(Win32PendingMessages(), posted);
    DestroyWindow(w);
    // Destroying the window has to take its messages along, or the full queue would refuse the
    // posts of later tests.
    EXPECT_EQ(Win32PendingMessages(), 0);
}

TEST_F(Windows, TranslatePostsCharacters)
{
    HWND w = Make();
    // A key message carries the key code, which is the capital letter. Without shift the character
    // is the small one, and it is posted as a separate WM_CHAR rather than returned.
    MSG key = { w, WM_KEYDOWN, 'Q', 0, 0, {} };
    EXPECT_TRUE(TranslateMessage(&key));
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_CHAR);
    EXPECT_EQ(m.wParam, (WPARAM)'q');
    MSG other = { w, WM_USER, 0, 0, 0, {} };
    EXPECT_FALSE(TranslateMessage(&other));
    DestroyWindow(w);
}

TEST_F(Windows, RegisteredMessagesShareIds)
{
    UINT a = RegisterWindowMessageA("MSWHEEL_ROLLMSG");
    // Registered messages lie from 0xC000 up, clear of the WM_USER range. The same name in another
    // case gives the same id.
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterWindowMessageA("mswheel_rollmsg"), a);
    EXPECT_NE(RegisterWindowMessageA("NorvaOther"), a);
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
}

TEST(Waiting, EventsAndMessagesEndTheWait)
{
    // Automatic reset, and signalled from the start: the first wait returns at once and uses the
    // signal up.
    HANDLE e = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 1000, QS_ALLINPUT), WAIT_OBJECT_0);
    // Automatic reset: no longer signalled.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 5, QS_ALLINPUT), WAIT_TIMEOUT);
    PostMessageA(nullptr, WM_USER, 0, 0);
    // One handle is waited for, so WAIT_OBJECT_0 + 1 stands for a message and not for the event.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 1000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        ;
    EXPECT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(e));
    EXPECT_FALSE(CloseHandle(nullptr));
}

namespace {
// Seconds on the monotonic clock, so that setting the system time during a wait cannot spoil a
// measurement.
double Now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}
// Does nothing, but has to be there: the default action of SIGALRM ends the process, and an
// ignored signal would not interrupt a wait.
void OnAlarm(int) {}
}

TEST(Waiting, ReadableHandlesEndTheWaitAtOnce)
{
    int a[2], b[2];
    ASSERT_EQ(pipe(a), 0);
    ASSERT_EQ(pipe(b), 0);
    ASSERT_EQ(write(b[1], "x", 1), 1);
    // The flags start out as the opposite of what is expected, so the wait has to write all three.
    // The first pipe is empty, -1 is no handle at all, and only the third has a byte to read.
    SWaitHandle h[] = { { a[0], 1 }, { -1, 1 }, { b[0], 0 } };
    // A bound far beyond any stall of a loaded machine: a wait that ends
    // at once cannot be mistaken for one that ran it.
    double t = Now();
    // The result is WAIT_OBJECT_0 although the third handle is the ready one: it does not carry an
    // index, so callers look at mbReady.
    EXPECT_EQ(WaitForReadable(h, 3, 120.0), WAIT_OBJECT_0);
    EXPECT_LT(Now() - t, 60.0);
    EXPECT_EQ(h[0].mbReady, 0);
    EXPECT_EQ(h[1].mbReady, 0);
    EXPECT_EQ(h[2].mbReady, 1);

    // An ended input counts as ready too: the reader then sees its end.
    close(a[1]);
    // Takes the pipe that still holds its byte out of the wait, so only the ended input can finish
    // it.
    h[2].mnHandle = -1;
    EXPECT_EQ(WaitForReadable(h, 3, 5.0), WAIT_OBJECT_0);
    EXPECT_EQ(h[0].mbReady, 1);
    for (int fd : { a[0], b[0], b[1] })
        close(fd);
}

TEST(Waiting, TimedWaitsRunTheirTimeOrEndAtASignal)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    SWaitHandle h = { p[0], 0 };
    // Nothing is ever written to the pipe, so each wait must run out. The first time is below a
    // millisecond: cut to whole milliseconds it would become 0 and return too early.
    for (double s : { 0.0004, 0.003, 0.02 })
    {
        double t = Now();
        EXPECT_EQ(WaitForReadable(&h, 1, s), WAIT_TIMEOUT);
        EXPECT_GE(Now() - t, s) << s;   // not shorter than asked
        t = Now();
        EXPECT_EQ(SleepSeconds(s), WAIT_TIMEOUT);
        EXPECT_GE(Now() - t, s) << s;
    }
    EXPECT_EQ(h.mbReady, 0);

    struct sigaction sa = {}, old;
    sa.sa_handler = OnAlarm;
    sigaction(SIGALRM, &sa, &old);
    // The alarm comes every 20 ms until it is stopped: one that rang before
    // a starved test got into its wait is followed by another in it.
    struct itimerval it = { { 0, 20000 }, { 0, 20000 } }, off = {};
    // Started only after the handler is in place, since an alarm before that would end the
    // process.
    setitimer(ITIMER_REAL, &it, nullptr);
    double t = Now();
    EXPECT_EQ(WaitForReadable(&h, 1, 120.0), WAIT_IO_COMPLETION);
    EXPECT_LT(Now() - t, 60.0);
    EXPECT_EQ(SleepSeconds(120.0), WAIT_IO_COMPLETION);
    // The timer stops before the old handler returns, for the same reason.
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    close(p[0]);
    close(p[1]);
}

TEST(VirtualMemory, RegionsLieOnTheGranularityAndGoBackWhole)
{
    std::vector<unsigned char*> regions;
    // Sizes below, at and above the granularity of 65536; 200000 is no multiple of it. Writing the
    // first and last byte shows that the whole size is usable.
    for (size_t size : { (size_t)1, (size_t)4096, (size_t)65536, (size_t)200000 })
    {
        auto* p = (unsigned char*)VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ((uintptr_t)p % 65536, 0u) << size;
        p[0] = 1;
        p[size - 1] = 2;
        regions.push_back(p);
    }
    EXPECT_FALSE(VirtualFree(regions[1], 4096, MEM_RELEASE));      // a size with a release
    // The last region has 200000 bytes, so this address is aligned and still inside it. Only the
    // start of a region can be released, and the refused calls must leave it whole for the loop
    // below.
    EXPECT_FALSE(VirtualFree(regions[3] + 65536, 0, MEM_RELEASE)); // inside a region
    for (unsigned char* p : regions)
        EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(regions[0], 0, MEM_RELEASE));         // already gone

    // A wanted address: taken when free, refused when not.
    auto* p = (unsigned char*)VirtualAlloc(nullptr, 65536, MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(p, nullptr);
    // The address is still held by p, and the call fails rather than choosing another place.
    EXPECT_EQ(VirtualAlloc(p, 65536, MEM_COMMIT, PAGE_READWRITE), nullptr);
    ASSERT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
    EXPECT_EQ(VirtualAlloc(p, 65536, MEM_COMMIT, PAGE_READWRITE), p);
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}

TEST(Files, AttributesListingsAndFolders)
{
    // Expects that no folder of this name is left in the working directory, or the first call
    // fails.
    ASSERT_EQ(_mkdir("listing"), 0);
    EXPECT_EQ(_mkdir("listing"), -1);
    EXPECT_EQ(errno, EEXIST);
    WriteFile("listing/Alpha.TXT", "a");
    WriteFile("listing/beta.dat", "b");
    ASSERT_EQ(_mkdir("listing/Sub"), 0);
    EXPECT_EQ(GetFileAttributesA("listing"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesA("listing/beta.dat"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesA("listing/none"), INVALID_FILE_ATTRIBUTES);

    // Names are in byte order, capitals before small letters, to match the sorted result. "*.txt"
    // finds Alpha.TXT, so patterns ignore case.
    struct { const char* pattern; std::vector<std::string> names; } cases[] = {
        { "listing/*", { ".", "..", "Alpha.TXT", "Sub", "beta.dat" } },
        { "listing/*.txt", { "Alpha.TXT" } },
        { "listing/?ub", { "Sub" } },
        { "listing/*.none", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pattern);
        std::vector<std::string> seen;
        WIN32_FIND_DATAA d;
        HANDLE h = FindFirstFileA(c.pattern, &d);
        // A pattern without a match gives no handle, so seen stays empty and equals the empty list
        // of the last row.
        if (h != INVALID_HANDLE_VALUE)
        {
            do
            {
                seen.push_back(d.cFileName);
                bool dir = seen.back() == "Sub" || seen.back()[0] == '.';
                EXPECT_EQ(d.dwFileAttributes, dir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL) << seen.back();
            } while (FindNextFileA(h, &d));
            EXPECT_TRUE(FindClose(h));
        }
        // The order in which a folder lists its entries is not fixed, so it is sorted before
        // comparing.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, c.names);
    }
    WIN32_FIND_DATAA d;
    EXPECT_EQ(FindFirstFileA("no-such-folder/*", &d), INVALID_HANDLE_VALUE);
    char cwd[4096];
    EXPECT_EQ(_getcwd(cwd, sizeof cwd), cwd);
    // Two bytes hold no more than "/" and the ending zero, too few for the working folder.
    EXPECT_EQ(_getcwd(cwd, 2), nullptr);
}

TEST(Cursor, ShowCountAndMouseParameters)
{
    // ShowCursor returns the count after the change, so one less is the count before. The calls go
    // base + 1, base, base - 1, base and leave it as it was.
    int base = ShowCursor(TRUE) - 1;
    EXPECT_EQ(ShowCursor(FALSE), base);
    EXPECT_EQ(ShowCursor(FALSE), base - 1);
    EXPECT_EQ(ShowCursor(TRUE), base);

    int saved[3], set[3] = { 0, 0, 1 }, now[3];
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETMOUSE, 0, saved, 0));
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETMOUSE, 0, set, 0));
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETMOUSE, 0, now, 0));
    EXPECT_EQ(now[2], 1);
    EXPECT_EQ(now[0], 0);
    SystemParametersInfoA(SPI_SETMOUSE, 0, saved, 0);

    RECT clip = { 10, 10, 20, 20 };
    ClipCursor(&clip);
    SetCursorPos(100, 5);
    POINT p;
    GetCursorPos(&p);
    // The right and bottom edges are outside the rectangle: x 100 is pulled back to 19, while y 5
    // is raised to the top edge, 10.
    EXPECT_EQ(p.x, 19);
    EXPECT_EQ(p.y, 10);
    // The clip would otherwise hold for the cursor in later tests.
    ClipCursor(nullptr);
}

TEST(Directories, CreatePathMakesEveryFolderButTheFile)
{
    TestApp();
    // Both kinds of slash divide folders, and what follows the last one is taken as the file and
    // not made.
    EXPECT_EQ(CreatePath("one/two\\file.txt"), 1);
    EXPECT_TRUE(IsDir("one"));
    EXPECT_TRUE(IsDir("one/two"));
    EXPECT_FALSE(IsDir("one/two/file.txt"));
    // Existing folders are fine; a drive prefix is no folder.
    EXPECT_EQ(CreatePath("C:one/three/x"), 1);
    EXPECT_TRUE(IsDir("one/three"));
    EXPECT_FALSE(IsDir("C:"));
}

TEST(Directories, AFolderThatCannotBeMadeIsAWarningAndAResult)
{
    TestApp();
    WriteFile("plain", "x");
    testing::internal::CaptureStdout();
    // A plain file stands where the folder should be, so nothing can be made below it and the
    // result is 0.
    EXPECT_EQ(CreatePath("plain/sub/file"), 0);
    // An existing folder is accepted, as the test above shows, but an existing file of that name
    // is a failure, reported with the system's own error text.
    EXPECT_EQ(MakeDirectory("plain"), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, testing::HasSubstr("mkdir plain: File exists\n"));
    EXPECT_FALSE(IsDir("plain/sub"));
}
