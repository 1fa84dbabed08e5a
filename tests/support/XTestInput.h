#pragma once
// Input typed into a program's window through the X server's test
// extension, for whole runs under tests/support/xvfb-run.sh.
#include <functional>
#include <vector>
#include <X11/Xlib.h>

// The display, or null when there is none or it has no test extension.
Display* OpenTestDisplay();

// The window with the keyboard focus once it is neither none, the root nor
// other: SDL gives its window the focus itself when no window manager runs.
// None when that does not happen within the time.
Window WaitForFocus(Display* display, Window other, int seconds);

// Presses or releases the key, then gives the program 20 ms to read it.
void TestKey(Display* display, KeySym sym, bool down);

// Moves the pointer by (dx, dy) pixels, then gives the program 20 ms.
void TestMove(Display* display, int dx, int dy);

// Presses or releases pointer button 1..5, then gives the program 20 ms.
void TestButton(Display* display, unsigned button, bool down);

// Pointer moves go through unscaled (acceleration 1/1, no threshold).
void TestAccelerationOff(Display* display);

// The window's pixels in the rectangle as RGB bytes, top row first; empty
// when the rectangle cannot be read (off the window, or no window).
std::vector<unsigned char> WindowPixels(Display* display, Window window, int x, int y, int w, int h);

// Waits until the window's pixels in the rectangle (as WindowPixels gives
// them) satisfy done: what the program has drawn. False when that does not
// happen within the time.
bool WaitForWindowPixels(Display* display, Window window, int x, int y, int w, int h,
                         const std::function<bool(const std::vector<unsigned char>&)>& done, int seconds);
// The number of pixels of now that differ from before by more than tol in
// some channel (both from WindowPixels of one rectangle).
int ChangedPixels(const std::vector<unsigned char>& before, const std::vector<unsigned char>& now, int tol);
