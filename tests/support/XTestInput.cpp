#include "XTestInput.h"
#include <X11/extensions/XTest.h>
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
