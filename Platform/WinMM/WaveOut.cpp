// Wave-out: the written blocks are queued and the stream takes its bytes
// from them in order; silence while none waits.
#include "Platform/WinMM/WaveOut.h"
#include "Platform/DSound/ALStream.h"
#include <cstring>
#include <deque>

namespace {

// Feeds the output stream from blocks that the program has written. waveOutWrite puts a block in
// mQueue, the stream draws bytes from the front through mfFill, and mfFinished marks a used-up
// block as done. If a window asked to be told, the block also waits in mDone until PostDone sends
// the messages from the message poll. The wave-out calls hold ALOutLock while they touch the
// queues or the pause flag. A block stays the caller's memory throughout, so it must live until it
// is marked done.
class CWaveOutDevice : public CALStreamSource
{
public:
    std::deque<WAVEHDR*> mQueue;        // written, not yet wholly taken
    // Always refers to the front block, so it returns to zero whenever that block leaves the
    // queue.
    DWORD                mnTaken = 0;   // bytes taken of the first block
    int                  mnBits = 16;
    HWND                 mhNotify = nullptr;       // CALLBACK_WINDOW: told of each block done
    std::deque<WAVEHDR*> mDone;         // done, the window not yet told
    bool                 mbPaused = false;

    // WHDR_INQUEUE goes before WHDR_DONE comes, so a reader never sees both from this step.
    // Without a window the flags are the only sign, and nothing is collected in mDone.
    void mfFinished(WAVEHDR* h)
    {
        h->dwFlags.fetch_and(~WHDR_INQUEUE);
        h->dwFlags.fetch_or(WHDR_DONE);
        if (mhNotify)
            mDone.push_back(h);
    }

    void mfFill(unsigned char* out, int bytes) override
    {
        while (bytes > 0)
        {
            // Tested on each round, so a request that outlasts the queue gets the remaining blocks
            // first and silence for the rest.
            if (mQueue.empty() || mbPaused)
            {
                // Eight-bit PCM is unsigned and rests at 0x80, while 16-bit PCM is signed and
                // rests at zero.
                memset(out, mnBits == 8 ? 0x80 : 0, bytes);
                return;
            }
            WAVEHDR* h = mQueue.front();
            DWORD n = h->dwBufferLength - mnTaken;
            // Takes the smaller of what the block has left and what is still wanted. For 1000
            // bytes with 400 left in the block, 400 come from it and 600 from the next.
            if ((int)n > bytes)
                n = bytes;
            memcpy(out, h->lpData + mnTaken, n);
            out += n;
            bytes -= n;
            mnTaken += n;
            if (mnTaken >= h->dwBufferLength)
            {
                mQueue.pop_front();
                mnTaken = 0;
                mfFinished(h);
            }
        }
    }
};

CWaveOutDevice* gpOpen = nullptr;   // the one open device

CWaveOutDevice* Device(HWAVEOUT handle)
{
    // The handle is only compared and never followed, so one that is null or already closed is
    // turned away without touching its memory.
    return handle && (CWaveOutDevice*)handle == gpOpen ? gpOpen : nullptr;
}

// On the engine's thread, at each look into the queue: the window hears of
// every block that is done.
void PostDone()
{
    CWaveOutDevice* d = gpOpen;
    if (!d || !d->mhNotify)
        return;
    std::deque<WAVEHDR*> done;
    {
        // The list is taken over under the lock and the messages are posted after it is released,
        // so the lock is not held during the posting.
        std::lock_guard<std::recursive_mutex> g(ALOutLock());
        done.swap(d->mDone);
    }
    for (WAVEHDR* h : done)
        PostMessageA(d->mhNotify, MM_WOM_DONE, (WPARAM)d, (LPARAM)h);
}

} // namespace

// The last two tests tie the derived fields to the others: 16-bit stereo at 22050 needs a block
// alignment of 4 and a byte rate of 88200.
int WaveFormatPlayable(const WAVEFORMATEX* f)
{
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM)
        return 0;
    if (f->nChannels < 1 || f->nChannels > 2 || (f->wBitsPerSample != 8 && f->wBitsPerSample != 16))
        return 0;
    if (f->nSamplesPerSec < 8000 || f->nSamplesPerSec > 192000)
        return 0;
    if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8)
        return 0;
    return f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

MMRESULT waveOutOpen(HWAVEOUT* handle, UINT device, const WAVEFORMATEX* format, uintptr_t callback, uintptr_t,
                     DWORD flags)
{
    if (!handle || device != WAVE_MAPPER || (flags != CALLBACK_NULL && flags != CALLBACK_WINDOW) ||
        (flags == CALLBACK_WINDOW && !callback))
        return MMSYSERR_INVALPARAM;
    *handle = nullptr;
    if (!WaveFormatPlayable(format))
        return WAVERR_BADFORMAT;
    if (gpOpen)
        return MMSYSERR_ALLOCATED;
    // From here on each way out has to release the device again, either on failure below or later
    // in waveOutClose.
    if (!ALOutAcquireDevice())
        return MMSYSERR_NODRIVER;
    CWaveOutDevice* d = new CWaveOutDevice;
    d->mnBits = format->wBitsPerSample;
    if (flags == CALLBACK_WINDOW)
    {
        d->mhNotify = (HWND)callback;
        // The static makes this run once for the whole process, however often a device is opened.
        // PostDone finds the current device through gpOpen.
        static const bool polled = (Win32SetMessagePoll(PostDone), true);
        (void)polled;
    }
    // The sample size and window are set before this, because the stream may ask for bytes as soon
    // as it starts.
    if (!ALOutStartStream({ (int)format->nSamplesPerSec, format->nChannels, format->wBitsPerSample }, d))
    {
        delete d;
        ALOutReleaseDevice();
        return MMSYSERR_NODRIVER;
    }
    gpOpen = d;
    *handle = (HWAVEOUT)d;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT handle, WAVEHDR* h, UINT size)
{
    if (!Device(handle))
        return MMSYSERR_INVALHANDLE;
    if (!h || size != sizeof(WAVEHDR) || !h->lpData)
        return MMSYSERR_INVALPARAM;
    // A block still in the queue belongs to the device, so its preparation may not be changed.
    if (h->dwFlags.load() & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    h->dwFlags.fetch_or(WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT handle, WAVEHDR* h, UINT size)
{
    if (!Device(handle))
        return MMSYSERR_INVALHANDLE;
    if (!h || size != sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    if (h->dwFlags.load() & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    h->dwFlags.fetch_and(~WHDR_PREPARED);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT handle, WAVEHDR* h, UINT size)
{
    CWaveOutDevice* d = Device(handle);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    if (!h || size != sizeof(WAVEHDR))
        return MMSYSERR_INVALPARAM;
    // Held from the flag test to the push, so two writes of the same block cannot both pass.
    std::lock_guard<std::recursive_mutex> g(ALOutLock());
    DWORD flags = h->dwFlags.load();
    if (!(flags & WHDR_PREPARED))
        return WAVERR_UNPREPARED;
    if (flags & WHDR_INQUEUE)
        return WAVERR_STILLPLAYING;
    h->dwFlags.fetch_and(~WHDR_DONE);
    h->dwFlags.fetch_or(WHDR_INQUEUE);
    // An empty block has nothing to play and comes back done at once, even ahead of blocks still
    // waiting.
    if (h->dwBufferLength == 0)
    {
        d->mfFinished(h);
        return MMSYSERR_NOERROR;
    }
    d->mQueue.push_back(h);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT handle)
{
    CWaveOutDevice* d = Device(handle);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    std::lock_guard<std::recursive_mutex> g(ALOutLock());
    // Blocks not fully played also count as done, and a window hears of each of them.
    for (WAVEHDR* h : d->mQueue)
        d->mfFinished(h);
    d->mQueue.clear();
    d->mnTaken = 0;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPause(HWAVEOUT handle)
{
    CWaveOutDevice* d = Device(handle);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    std::lock_guard<std::recursive_mutex> g(ALOutLock());
    d->mbPaused = true;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutRestart(HWAVEOUT handle)
{
    CWaveOutDevice* d = Device(handle);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    std::lock_guard<std::recursive_mutex> g(ALOutLock());
    d->mbPaused = false;
    return MMSYSERR_NOERROR;
}

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size)
{
    // A larger structure is accepted, and only the two known members are filled in.
    if (!caps || size < sizeof *caps)
        return TIMERR_NOCANDO;
    caps->wPeriodMin = 1;
    caps->wPeriodMax = 1000000;
    return TIMERR_NOERROR;
}

// The clock reads the monotonic time whatever the period asked for.
MMRESULT timeBeginPeriod(UINT period) { return period ? TIMERR_NOERROR : TIMERR_NOCANDO; }
MMRESULT timeEndPeriod(UINT period) { return period ? TIMERR_NOERROR : TIMERR_NOCANDO; }

MMRESULT waveOutClose(HWAVEOUT handle)
{
    CWaveOutDevice* d = Device(handle);
    if (!d)
        return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard<std::recursive_mutex> g(ALOutLock());
        // Closing is refused while blocks wait. waveOutReset empties the queue, after which the
        // close can go through.
        if (!d->mQueue.empty())
            return WAVERR_STILLPLAYING;
    }
    // The stream draws from d, so it has to be stopped before d is deleted.
    ALOutStopStream(d);
    ALOutReleaseDevice();
    gpOpen = nullptr;
    // Notices of its blocks not yet told are dropped with it.
    delete d;
    return MMSYSERR_NOERROR;
}
