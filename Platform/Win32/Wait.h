#pragma once
// Waits of the main loop beside the message wait: on descriptors that can be
// read (the console input, sockets) and plain sleeps, both to the
// microsecond, so a wait of a fraction of a millisecond is not rounded up.
#include "Platform/Win32/Window.h"

#define WAIT_IO_COMPLETION 0x000000C0u

struct SWaitHandle
{
    int mnHandle;   // a descriptor: console input or a socket
    int mbReady;    // set by the wait: something can be read
};

// Waits until one of the handles has something to read (or has ended), a
// signal arrives, or the seconds are up. Returns WAIT_OBJECT_0 when a
// handle is ready (each ready one has its flag set), WAIT_TIMEOUT, or
// WAIT_IO_COMPLETION when a signal ended the wait early. Handles below 0
// are left out; with none the wait is a sleep that a signal can end.
DWORD WaitForReadable(SWaitHandle* handles, int count, double seconds);

// Sleeps the seconds; a signal ends the sleep early (WAIT_IO_COMPLETION,
// else WAIT_TIMEOUT).
DWORD SleepSeconds(double seconds);
