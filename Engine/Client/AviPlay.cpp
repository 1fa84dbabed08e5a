// The movie player: frames to the render object's video surface, rescaled
// through a DIB section when the surface has other sides, sound through a
// ring of wave-out blocks refilled as each one comes back.
#include "Engine/Client/AviPlay.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/Screen.h"
#include "Engine/Server/Server.h"
#include "Engine/Sound/Sound.h"
#include "Platform/Win32/PerfCounter.h"
#include "RenderDll/Common/RGBA.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <algorithm>
#include <chrono>
#include <cstring>
#include <strings.h>

// Plays an AVI file in a blocking loop: AviPlay_f opens the file and its streams, starts sound and
// clock, and loops until the movie's time is up, key 27 is seen or the interface mode changes. The
// clock leads: mfMovieUpdate picks the frame from the elapsed milliseconds and mfTimeLeft tells
// when to end. Sound runs beside it, as the loop takes MM_WOM_DONE messages and mfWaveDone refills
// the ring of blocks. Calls go mfOpenFile, mfOpenStreams, mfPlay, mfClose, and gpAviPlay must be
// set while sound messages are handled.
CAviPlay* gpAviPlay = nullptr;

namespace {

int gnLine = 0;     // where the frame update is, for the error report

bool RenderOpen() { return gpRender && gpRender->mfIsOpen(); }

// A steady clock, so setting the system time during a movie does not disturb the key check
// interval.
double Seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

CAviPlay::CAviPlay()
{
    // Each AVIFileInit needs its AVIFileExit; mbLibrary tells the destructor that one is owed.
    AVIFileInit();
    mbLibrary = 1;
}

CAviPlay::~CAviPlay()
{
    // Streams first, then the file, and the library last, since the releases still need it.
    mfClose();
    if (mpFile)
        AVIFileRelease(mpFile);
    mpFile = nullptr;
    if (mbLibrary)
        AVIFileExit();
}

int CAviPlay::mfOpenFile(const char* path)
{
    if (mpFile)
        AVIFileRelease(mpFile);
    mpFile = nullptr;
    const HRESULT r = AVIFileOpen(&mpFile, path, OF_READ | OF_SHARE_DENY_WRITE, nullptr);
    if (r != AVIERR_OK)
    {
        if (mpFile)
            AVIFileRelease(mpFile);
        mpFile = nullptr;
        return (int)r;
    }
    return 0;
}

int CAviPlay::mfOpenStreams(HWND window)
{
    // Ends any earlier run but leaves mpFile open, so the streams of one file can be opened again.
    mfClose();
    mbPaused = 0;
    mStartTime = -1;
    mhWnd = window;
    if (!mpFile || AVIFileGetStream(mpFile, &mpVideo, streamtypeVIDEO, 0) != AVIERR_OK)
    {
        mpVideo = nullptr;
        return -1;
    }
    if (AVIFileGetStream(mpFile, &mpAudio, streamtypeAUDIO, 0) != AVIERR_OK)
        mpAudio = nullptr;
    AVISTREAMINFO info;
    AVIStreamInfo(mpVideo, &info, sizeof info);
    // The rate is a fraction: a dwRate of 30000 over a dwScale of 1001 is about 29.97 frames a
    // second.
    mfFps = mfFps2 = (float)info.dwRate / (float)info.dwScale;
    // On failure here or below the streams stay held until mfClose.
    const int r = mfOpenVideo();
    if (r)
        return r;
    // A sound this player cannot play fails the movie at once.
    if (mpAudio)
    {
        // mfOpenSound makes the same tests, but by then mfStartSound would turn a failure into
        // silence.
        AVISTREAMINFO a;
        AVIStreamInfo(mpAudio, &a, sizeof a);
        if (a.dwInitialFrames >= AVI_BLOCKS)
            return -11;
        unsigned char format[64] = {};
        LONG size = sizeof format;
        AVIStreamReadFormat(mpAudio, 0, format, &size);
        // The format tag is stored low byte first, and a PCM format fills at least 16 bytes.
        if (size < 16 || (format[0] | (format[1] << 8)) != WAVE_FORMAT_PCM)
            return -12;
    }
    return 0;
}

void CAviPlay::mfCloseVideo()
{
    // The frame decoder is closed here, before mfClose releases the stream it reads from.
    if (mpGetFrame)
        AVIStreamGetFrameClose(mpGetFrame);
    mpGetFrame = nullptr;
    if (mVideoSurface && gpRender)
        gpRender->mfFreeVideoSurface(mVideoSurface);
    mVideoSurface = 0;
    if (mhMemDC)
    {
        // The first bitmap goes back into the DC, because GDI does not delete a bitmap that is
        // still selected.
        if (mhOldBitmap)
            SelectObject(mhMemDC, mhOldBitmap);
        DeleteDC(mhMemDC);
    }
    if (mhDib)
        DeleteObject(mhDib);
    if (mhScreenDC)
        ReleaseDC(nullptr, mhScreenDC);
    mhMemDC = mhScreenDC = nullptr;
    mhDib = nullptr;
    mhOldBitmap = nullptr;
    mpDibBits = nullptr;
    mbStretch = 0;
}

int CAviPlay::mfOpenVideo()
{
    if (!mpVideo)
        return -20;
    AVISTREAMINFO info;
    AVIStreamInfo(mpVideo, &info, sizeof info);
    mCurSample = mFirstSample = (int)info.dwStart;
    mFirstSampleLess1 = mFirstSample - 1;
    // The last sample is inclusive: start 0 and length 250 give 249. An empty stream ends up below
    // mFirstSample and is refused further down.
    mLastSample = (int)(info.dwStart + info.dwLength) - 1;
    LONG size = 0;
    AVIStreamReadFormat(mpVideo, 0, nullptr, &size);
    mFormatSize = (int)size;
    // Without an open render device there is nowhere to show the frames.
    if (!RenderOpen() || mLastSample < mFirstSample)
        return -21;
    mpGetFrame = AVIStreamGetFrameOpen(mpVideo, nullptr);
    const void* frame = mpGetFrame ? AVIStreamGetFrame(mpGetFrame, mFirstSample) : nullptr;
    if (!frame)
    {
        mfCloseVideo();
        return -21;
    }
    // A decoded frame starts with its bitmap header. The first frame fixes the size and depth that
    // mfMovieUpdate demands of later ones.
    BITMAPINFOHEADER h;
    memcpy(&h, frame, sizeof h);
    mnFrameW = h.biWidth;
    mnFrameH = h.biHeight;
    mnFrameBits = h.biBitCount;
    int w = 0, hgt = 0;
    mVideoSurface = gpRender->mfCreateVideoSurface(h.biWidth, h.biHeight, h.biBitCount, &w, &hgt);
    if (mVideoSurface <= 0 || w <= 0 || hgt <= 0)
    {
        // Cleared so that mfCloseVideo does not try to free a surface that was never made.
        mVideoSurface = 0;
        mfCloseVideo();
        return -21;
    }
    // The player hands the surface its own bits.
    mSurfaceFormat = (unsigned short)h.biBitCount;
    mSurfaceW = w;
    mSurfaceH = hgt;
    // With equal sides the decoded pixels go straight to the surface and no DIB section is needed.
    if (w == h.biWidth && hgt == h.biHeight)
        return 0;
    BITMAPINFO dib = {};
    dib.bmiHeader = h;
    dib.bmiHeader.biWidth = w;
    dib.bmiHeader.biHeight = hgt;
    // Bitmap rows are padded to 4 bytes: 350 pixels of 24 bits are 1050 bytes and take 1052 per
    // row.
    dib.bmiHeader.biSizeImage = (DWORD)((w * h.biBitCount + 31) / 32 * 4 * hgt);
    mhScreenDC = GetDC(nullptr);
    mhMemDC = CreateCompatibleDC(mhScreenDC);
    mhDib = CreateDIBSection(mhMemDC, &dib, DIB_RGB_COLORS, &mpDibBits, nullptr, 0);
    if (!mhDib || !mpDibBits)
    {
        mfCloseVideo();
        return -21;
    }
    // The previous bitmap is kept for mfCloseVideo to put back.
    mhOldBitmap = SelectObject(mhMemDC, mhDib);
    SetStretchBltMode(mhMemDC, COLORONCOLOR);
    mbStretch = 1;
    return 0;
}

void CAviPlay::mfStartTiming(int sample)
{
    if (sample >= 0)
        mCurSample = sample;
    // Ties the wall clock to a place in the movie: mStartTime is now, mSampleTime the movie time
    // of the current sample. mEndTime lies one sample past the last, so the last frame gets its
    // full time.
    mStartTime = (int)timeGetTime();
    mSampleTime = AVIStreamSampleToTime(mpVideo, mCurSample);
    mEndTime = AVIStreamSampleToTime(mpVideo, mLastSample + 1);
    mFirstPlayed = mCurSample;
}

int CAviPlay::mfPlay()
{
    if (!mpVideo)
        return -1;
    // A second start would call timeBeginPeriod again, while mfStop ends the period only once.
    if (mStartTime != -1)
        return -4;
    TIMECAPS caps = {};
    timeGetDevCaps(&caps, sizeof caps);
    mTimerPeriod = caps.wPeriodMin ? (int)caps.wPeriodMin : 1;
    timeBeginPeriod((UINT)mTimerPeriod);
    // Paused sound goes on from its queued blocks. Otherwise the audio position is found from the
    // time of the current video sample, so both streams start at the same moment of the movie.
    if (mbPaused && mhWaveOut)
        waveOutRestart(mhWaveOut);
    else if (mpAudio)
        mfStartSound(AVIStreamTimeToSample(mpAudio, AVIStreamSampleToTime(mpVideo, mCurSample)));
    mbPaused = 0;
    // The clock starts after the sound device is opened, so that delay does not count as played
    // time. The -1 keeps mCurSample.
    mfStartTiming(-1);
    return 0;
}

void CAviPlay::mfStop()
{
    // Noted before mStartTime is cleared, so that timeEndPeriod runs only if mfPlay began a
    // period.
    const bool playing = mStartTime != -1;
    mStartTime = -1;
    mbPaused = 0;
    mfStopSound();
    if (playing)
        timeEndPeriod((UINT)mTimerPeriod);
}

void CAviPlay::mfClose()
{
    // Sound and decoder stop before their streams are released. Pointers and handles are cleared
    // on the way, so the destructor can call this again after AviPlay_f has.
    mfStop();
    mfCloseVideo();
    mfCloseSound();
    if (mpAudio)
        AVIStreamRelease(mpAudio);
    if (mpVideo)
        AVIStreamRelease(mpVideo);
    mpAudio = mpVideo = nullptr;
}

int CAviPlay::mfTimeLeft() const
{
    if (mStartTime == -1)
        return 0;
    // The unsigned difference stays right when timeGetTime wraps past 32 bits. Started at 1000
    // from movie time 0, a clock of 3500 puts the movie at 2500; with an end of 10000, 7500 ms are
    // left.
    const int at = mSampleTime + (int)(timeGetTime() - (DWORD)mStartTime);
    return at >= mEndTime ? 0 : mEndTime - at;
}

int CAviPlay::mfMovieUpdate()
{
    gnLine = 0;
    try
    {
        gnLine = 1;
        // Returns 0 only when the movie is not playing or has run out; a frame that could not be
        // shown still gives 1.
        if (mStartTime == -1 || !mfTimeLeft())
            return 0;
        const int elapsed = (int)(timeGetTime() - (DWORD)mStartTime);
        gnLine = 2;
        // The frame follows the clock, not a counter, so slow drawing skips frames instead of
        // slowing the movie. At 25 frames a second, 1000 ms after sample 0 gives sample 25.
        int sample = AVIStreamTimeToSample(mpVideo, mSampleTime + elapsed);
        sample = std::clamp(sample, mFirstSample, mLastSample);
        mCurSample = sample;
        const unsigned char* frame = (const unsigned char*)AVIStreamGetFrame(mpGetFrame, sample);
        if (!frame || !RenderOpen())
            return 1;
        BITMAPINFOHEADER h;
        memcpy(&h, frame, sizeof h);
        // A frame of other sides than the first one (a broken file) is not shown.
        if (h.biWidth != mnFrameW || h.biHeight != mnFrameH || h.biBitCount != mnFrameBits)
            return 1;
        const unsigned char* pixels = frame + h.biSize;
        gnLine = 3;
        if (mbStretch)
        {
            StretchDIBits(mhMemDC, 0, 0, mSurfaceW, mSurfaceH, 0, 0, h.biWidth, h.biHeight, pixels,
                          (const BITMAPINFO*)frame, DIB_RGB_COLORS, SRCCOPY);
            // The surface takes the rescaled bits from the DIB section, whose sides match it.
            pixels = (const unsigned char*)mpDibBits;
        }
        gnLine = 4;
        gpRender->mfUpdateVideoSurface(mVideoSurface, mSurfaceFormat, const_cast<unsigned char*>(pixels));
        gnLine = 5;
        if (mbFull)
        {
            SScreenRect dst = { 0, 0, gpRender->mnWidth, gpRender->mnHeight };
            SScreenRect src = { 0, 0, -1, -1 };
            const SRGBA colour = { 252 / 255.0f, 252 / 255.0f, 252 / 255.0f, 1 };
            gpRender->mfDrawPartialPicForNum(mVideoSurface, &dst, &src, &colour, 0);
        }
        else
            gpRender->mfDrawPicForNum(mVideoSurface, (gpRender->mnWidth - mSurfaceW) / 2,
                                      (gpRender->mnHeight - mSurfaceH) / 2, mSurfaceW, mSurfaceH, 0);
        return 1;
    }
    catch (...)
    {
        // gnLine still holds the last step reached, which places the error before it is passed on.
        gpSystem->mfPushHistory("%s at line %i", "CAviPlay::mfMovieUpdate", gnLine);
        throw;
    }
}

// ---------------------------------------------------------------- sound

int CAviPlay::mfOpenSound()
{
    // Frees the blocks of an earlier run, since the loop below overwrites the pointers in mBlocks.
    mfCloseSound();
    if (!mpAudio)
        return -10;
    AVISTREAMINFO a;
    AVIStreamInfo(mpAudio, &a, sizeof a);
    unsigned char f[64] = {};
    LONG size = sizeof f;
    AVIStreamReadFormat(mpAudio, 0, f, &size);
    // Initial blocks must stay below the ring size: a ring filled completely has equal read and
    // write indices, which mfSendBlocks takes as empty.
    if (a.dwInitialFrames >= AVI_BLOCKS)
        return -11;
    WAVEFORMATEX wf = {};
    wf.wFormatTag = (WORD)(f[0] | (f[1] << 8));
    if (size < 16 || wf.wFormatTag != WAVE_FORMAT_PCM)
        return -12;
    wf.nChannels = (WORD)(f[2] | (f[3] << 8));
    memcpy(&wf.nSamplesPerSec, f + 4, 4);
    memcpy(&wf.nAvgBytesPerSec, f + 8, 4);
    wf.nBlockAlign = (WORD)(f[12] | (f[13] << 8));
    wf.wBitsPerSample = (WORD)(f[14] | (f[15] << 8));
    mBytesPerSample = (int)a.dwSampleSize;
    mSamplesPerSec = (int)wf.nSamplesPerSec;
    mAvgBytesPerSec = (int)wf.nAvgBytesPerSec;
    if (mBytesPerSample <= 0 || mSamplesPerSec <= 0)
        return -12;
    // One block holds a twentieth of a second up to a whole second of sound.
    const int suggested = (int)(a.dwSuggestedBufferSize / (DWORD)mBytesPerSample);
    // At 22050 samples a second the range is 1102 to 22050, so a suggested 1024 is raised to 1102.
    // The lower limit of 1 keeps later divisions off zero.
    mSamplesPerBlock = std::clamp(suggested, std::max(mSamplesPerSec / 20, 1), mSamplesPerSec);
    mAudioFirst = (int)a.dwStart;
    // Rounds up so that a short last block counts: 50000 samples in blocks of 22050 make 3. Blocks
    // are counted from sample 0, not from dwStart.
    mAudioBlocks = (int)((a.dwStart + a.dwLength + (DWORD)mSamplesPerBlock - 1) / (DWORD)mSamplesPerBlock);
    mInitialBlocks = (int)a.dwInitialFrames;
    // CALLBACK_WINDOW makes the device post MM_WOM_DONE to mhWnd for each finished block, which
    // AviPlay_f takes from the queue.
    if (waveOutOpen(&mhWaveOut, WAVE_MAPPER, &wf, (uintptr_t)mhWnd, 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR)
    {
        mhWaveOut = nullptr;
        return -13;
    }
    const size_t bytes = (size_t)mSamplesPerBlock * (size_t)mBytesPerSample;
    for (WAVEHDR*& b : mBlocks)
    {
        // Header and samples share one allocation, so a single Free in mfCloseSound returns both.
        void* m = gpMalloc->Malloc(sizeof(WAVEHDR) + bytes, "malloc");
        if (!m)
            gpSystem->mfFatal("Not enough memory for audio buffer");
        b = new (m) WAVEHDR();
        b->lpData = (char*)m + sizeof(WAVEHDR);
        b->dwBufferLength = (DWORD)bytes;
        if (waveOutPrepareHeader(mhWaveOut, b, sizeof(WAVEHDR)) != MMSYSERR_NOERROR)
        {
            mfCloseSound();
            return -14;
        }
    }
    return 0;
}

void CAviPlay::mfStartSound(int sample)
{
    if (mbPaused && mhWaveOut)
    {
        waveOutRestart(mhWaveOut);
        return;
    }
    // A device that cannot be had leaves the movie silent.
    if (mfOpenSound() != 0)
        return;
    // Sound starts at a block boundary at or before the wanted sample: sample 50000 with blocks of
    // 22050 gives block 2, at 44100.
    mNextBlock = std::max(sample, 0) / mSamplesPerBlock;
    mAudioStartTime = AVIStreamSampleToTime(mpAudio, mNextBlock * mSamplesPerBlock);
    // The device is held while the first blocks are queued, so that playback does not begin with a
    // single block and run dry.
    waveOutPause(mhWaveOut);
    mReadIndex = mWriteIndex = mQueued = 0;
    mfReadBlocks(mInitialBlocks < 8 ? 7 : mInitialBlocks);
    mfSendBlocks();
    waveOutRestart(mhWaveOut);
}

void CAviPlay::mfReadBlocks(int n)
{
    int read = 0;
    // mNextBlock stays fixed during the loop and moves on only by the blocks really read, so a
    // failed read is tried again at the next call.
    for (int i = 0; i < n && mNextBlock + i < mAudioBlocks; i++)
    {
        WAVEHDR* b = mBlocks[mReadIndex];
        if (!b)
            break;
        LONG bytes = 0, samples = 0;
        const HRESULT r = AVIStreamRead(mpAudio, (mNextBlock + i) * mSamplesPerBlock, mSamplesPerBlock, b->lpData,
                                        mSamplesPerBlock * mBytesPerSample, &bytes, &samples);
        if (r != AVIERR_OK || samples <= 0)
            break;
        // The short last block plays only the bytes it got, not what an earlier read left behind
        // them.
        b->dwBufferLength = (DWORD)bytes;
        mReadIndex = (mReadIndex + 1) % AVI_BLOCKS;
        read++;
        if (samples < mSamplesPerBlock)
            break;      // the last, short block
    }
    mNextBlock += read;
}

void CAviPlay::mfSendBlocks()
{
    // Sends blocks that are filled but not yet queued, up to the point where the indices meet. A
    // refused block keeps its place for the next call.
    for (int n = 0; n < AVI_BLOCKS && mQueued < AVI_BLOCKS && mWriteIndex != mReadIndex; n++)
    {
        if (waveOutWrite(mhWaveOut, mBlocks[mWriteIndex], sizeof(WAVEHDR)) != MMSYSERR_NOERROR)
            break;
        mWriteIndex = (mWriteIndex + 1) % AVI_BLOCKS;
        mQueued++;
    }
}

void CAviPlay::mfStopSound()
{
    if (!mhWaveOut)
        return;
    waveOutReset(mhWaveOut);
    // Steps back over blocks read and queued but not finished: with 10 next and 6 queued, block 4
    // is next.
    mNextBlock = std::max(mNextBlock - mQueued, 0);
    mReadIndex = mWriteIndex = mQueued = 0;
    mfCloseSound();
}

void CAviPlay::mfCloseSound()
{
    // The order matters: the reset hands back all queued blocks, and only then can they be
    // unprepared, freed and the device closed.
    if (mhWaveOut)
        waveOutReset(mhWaveOut);
    for (WAVEHDR*& b : mBlocks)
    {
        if (!b)
            continue;
        if (mhWaveOut)
            waveOutUnprepareHeader(mhWaveOut, b, sizeof(WAVEHDR));
        b->~WAVEHDR();
        gpMalloc->Free(b);
        b = nullptr;
    }
    if (mhWaveOut)
        waveOutClose(mhWaveOut);
    mhWaveOut = nullptr;
    // Together with the null handle this makes mfWaveDone ignore messages that arrive after the
    // close.
    mAudioStartTime = -1;
}

void CAviPlay::mfWaveDone()
{
    CAviPlay* m = gpAviPlay;
    if (!m || m->mAudioStartTime < 0 || !m->mhWaveOut)
        return;
    // Near the end nothing more is read, and mQueued simply runs down to 0. It is lowered before
    // mfSendBlocks, which stops at a full queue.
    m->mfReadBlocks(1);
    if (m->mQueued > 0)
        m->mQueued--;
    m->mfSendBlocks();
}

// ---------------------------------------------------------------- commands

void AviPlay_f()
{
    if (gCmd.mfArgc() < 2 || gnDedicated)
        return;
    const char* name = gCmd.mfArgv(1);
    char path[MAX_SYSPATH], real[MAX_SYSPATH];
    // Only a name within the video folder is opened; for others, path serves just for the message
    // below.
    const bool inside = NPathInsideFolder(name) && gpSystem->mfMakePath(name, gszVideoPath, path, sizeof path) >= 0;
    if (!inside)
        snprintf(path, sizeof path, "%s", name);
    gpAviPlay = new CAviPlay;
    if (!inside || NResolvePath(path, real, sizeof real) < 0 || gpAviPlay->mfOpenFile(real) != 0)
    {
        gpSystem->mfPrintf(3, "Can't play Video file '%s'\n", path);
        delete gpAviPlay;
        gpAviPlay = nullptr;
        return;
    }
    const bool full = gCmd.mfArgc() > 2 && !strcasecmp(gCmd.mfArgv(2), "full");
    // The game's sound is shut down before the movie opens the wave device and started again at
    // the end. The early return above comes before this, so it needs no restart.
    gSound.mfClose();
    if (gpAviPlay->mfOpenStreams(ghWnd) == 0)
    {
        gpAviPlay->mbFull = full;
        gpAviPlay->mfPlay();
        gnInterfaceMode = IM_MOVIE;
        double lastCheck = Seconds();
        while (gnInterfaceMode == IM_MOVIE)
        {
            MSG msg;
            // Every block that came back is refilled at once.
            while (PeekMessageA(&msg, nullptr, MM_WOM_DONE, MM_WOM_DONE, PM_REMOVE))
                CAviPlay::mfWaveDone();
            // Keys are looked at every 1.2 s.
            if (Seconds() - lastCheck > 1.2)
            {
                lastCheck = Seconds();
                // Takes one key message per check, so another key waiting ahead of key 27 is
                // dropped and delays the exit to a later check.
                if (PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE) && msg.wParam == 27)
                    break;
            }
            gScreen.mfUpdate(SCR_MOVIE);
            // The movie's time ends the loop whether its frames were drawn or not.
            if (!gpAviPlay->mfTimeLeft())
                break;
            // With no render device open there is nothing to draw, and the pause keeps the loop
            // from using a whole processor while the sound plays on.
            if (!RenderOpen())
                Sleep(5);
        }
        gScreen.mfUpdateMenuState();
    }
    gpAviPlay->mfClose();
    delete gpAviPlay;
    gpAviPlay = nullptr;
    gSound.mfInit();
}

void PlayIntro_f()
{
    // Does nothing while the server is active or gClient.mState is 0.
    if (gServer.mbActive || gClient.mState == 0)
        return;
    gCmd.mfExecuteString("aviplay introkzt.avi full", CMD_SOURCE_LOCAL);
    gCmd.mfExecuteString("aviplay introvqx.avi full", CMD_SOURCE_LOCAL);
}
