#pragma once
// Opening and closing the set of input devices of the system object.
class CSystemDriver;
class CWin32TrackerDriver;

// The head tracker (0) and the weapon tracker (1).
extern CWin32TrackerDriver* gpTrackers[2];

// Creates the mouse device chosen by inputDevice (64 characters, [Engine]
// InputDevice; "Auto" becomes "GS", a gun that fails becomes "DirectInput"),
// the joystick and the trackers. Returns 1 when a mouse device exists.
int  OpenInputDevices(CSystemDriver* system, char* inputDevice);
// Closes and destroys the mouse, the joystick and the trackers.
void CloseInputDevices(CSystemDriver* system);
