#pragma once
// The one streaming output of DirectSound and wave-out: a pump thread asks
// the playing buffer for its next bytes and feeds them to an OpenAL Soft
// streaming source that plays them unchanged (direct channels, the device
// at the stream's rate). The pump and the buffer's users share one lock.
//
// For tests the output can be memory: nothing is opened, and the test moves
// the pump by hand, keeping every byte it took.
#include <cstdint>
#include <mutex>
#include <vector>

class CALStreamSource
{
public:
    // The next bytes of the stream, called with the stream lock held.
    virtual void mfFill(unsigned char* out, int bytes) = 0;
protected:
    virtual ~CALStreamSource() {}
};

struct SALStreamFormat
{
    int rate;       // frames per second
    int channels;   // 1 or 2
    int bits;       // 8 (unsigned) or 16 (signed)
};

// The output device, counted by its users: opened by the first, closed with
// the last. 0 when it cannot open.
int  ALOutAcquireDevice();
void ALOutReleaseDevice();

// Starts the stream of a source at its format (one stream plays at a time;
// a new one replaces the old). 0 when the output cannot play it.
int  ALOutStartStream(const SALStreamFormat& format, CALStreamSource* source);
// Stops the source's stream, when it is the one playing.
void ALOutStopStream(CALStreamSource* source);
std::recursive_mutex& ALOutLock();
// The device's context, made at the first rate asked for and kept until the
// device closes; the static and 3-D buffers play in it. 0 when none can be made.
int  ALOutEnsureContext(int rate);
int  ALOutHasContext();

// ---------------------------------------------------------------- test hooks
// Memory output: no OpenAL; the device always opens (unless failing).
void ALOutSetMemoryOutput(int on);
// Device opening fails while set.
void ALOutSetFailOpen(int on);
// Memory output: the pump takes frames of the playing stream (silence
// without one) and keeps them.
void ALOutMemoryPump(int frames);
// What the memory pump took, since the last clear.
std::vector<unsigned char> ALOutMemoryTaken();
void ALOutMemoryClear();
// Whether the device is open (its user count above 0).
int  ALOutDeviceOpen();
// A loopback device at a rate (0: the real one) for the next opening; it
// renders only when asked, 16-bit stereo.
void ALOutSetLoopback(int rate);
std::vector<short> ALOutRenderLoopback(int frames);
