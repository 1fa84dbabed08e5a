/*
 * Sends key, pointer and button events through an X connection and reads a window's pixels to see
 * the result. The display opened first is handed to the other functions, which keep no state of
 * their own. Keys go to whichever window has the focus, so a run waits for the focus before
 * typing. Each input function flushes before it sleeps, because Xlib could otherwise hold the
 * request back during the pause.
 */
#include "XTestInput.h"
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cstdlib>
#include <unistd.h>

Display* OpenTestDisplay()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor))
    {
        XCloseDisplay(display);
        return nullptr;
    }
    return display;
}

Window WaitForFocus(Display* display, Window other, int seconds)
{
    // One look every 10 ms, so 2 seconds gives up to 200 looks; with seconds 0 the result is None
    // without a look.
    for (int i = 0; i < seconds * 100; i++)
    {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus != None && focus != PointerRoot && focus != DefaultRootWindow(display) && focus != other)
            return focus;
        usleep(10000);
    }
    return None;
}

void TestKey(Display* display, KeySym sym, bool down)
{
    // The last argument is a delay, and CurrentTime is 0, so the event is due at once. A pressed
    // key stays down until a call with down false.
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down, CurrentTime);
    XFlush(display);
    usleep(20000);
}

void TestMove(Display* display, int dx, int dy)
{
    XTestFakeRelativeMotionEvent(display, dx, dy, CurrentTime);
    XFlush(display);
    usleep(20000);
}

void TestButton(Display* display, unsigned button, bool down)
{
    XTestFakeButtonEvent(display, button, down, CurrentTime);
    XFlush(display);
    usleep(20000);
}

void TestAccelerationOff(Display* display)
{
    XChangePointerControl(display, True, True, 1, 1, 0);
    XFlush(display);
}

std::vector<unsigned char> WindowPixels(Display* display, Window window, int x, int y, int w, int h)
{
    std::vector<unsigned char> out;
    if (window == None || w <= 0 || h <= 0)
        return out;
    // A failed read is an X error, which must not end the test program.
    XSync(display, False);
    // The handler is shared by the whole process, so it is swapped only around this read. The sync
    // before it leaves older errors to the old handler.
    int (*old)(Display*, XErrorEvent*) = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XImage* image = XGetImage(display, window, x, y, (unsigned)w, (unsigned)h, AllPlanes, ZPixmap);
    // Brings in the errors of the read while the silent handler is still set.
    XSync(display, False);
    XSetErrorHandler(old);
    if (!image)
        return out;
    out.resize((size_t)w * h * 3);
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++)
        {
            const unsigned long p = XGetPixel(image, i, j);
            unsigned char* o = &out[((size_t)j * w + i) * 3];
            // Shifting by the mask's trailing zeros moves the channel to bit 0: with mask
            // 0xFF0000, pixel 0x123456 gives 0x12.
            o[0] = (unsigned char)((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
            o[1] = (unsigned char)((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
            o[2] = (unsigned char)((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
        }
    XDestroyImage(image);
    return out;
}

bool WaitForWindowPixels(Display* display, Window window, int x, int y, int w, int h,
                         const std::function<bool(const std::vector<unsigned char>&)>& done, int seconds)
{
    for (int k = 0; k < seconds * 50; k++)
    {
        const std::vector<unsigned char> now = WindowPixels(display, window, x, y, w, h);
        // A failed read comes back empty and is simply tried again, so done is not called with an
        // empty vector.
        if (!now.empty() && done(now))
            return true;
        usleep(20000);
    }
    return false;
}

int ChangedPixels(const std::vector<unsigned char>& before, const std::vector<unsigned char>& now, int tol)
{
    // Pictures of different sizes count as wholly changed.
    if (before.size() != now.size())
        return (int)(now.size() / 3);
    int n = 0;
    for (size_t i = 0; i + 2 < now.size(); i += 3)
        for (int c = 0; c < 3; c++)
            if (std::abs(now[i + c] - before[i + c]) > tol)
            {
                n++;
                // A pixel counts once, however many of its channels differ.
                break;
            }
    return n;
}
