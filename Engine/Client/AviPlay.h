#pragma once
// Movies: the player of AVI files with their sound, and the writer that a
// played demo is captured into.
#include "Platform/VfW/VfW.h"
#include "Platform/WinMM/WaveOut.h"

class CAviWriter;

enum
{
    AVI_BLOCKS = 64,        // sound blocks in the ring
};

class CAviPlay
{
public:
    PGETFRAME     mpGetFrame = nullptr;
    PAVIFILE      mpFile = nullptr;
    PAVISTREAM    mpVideo = nullptr, mpAudio = nullptr;
    HWND          mhWnd = nullptr;
    HWAVEOUT      mhWaveOut = nullptr;
    int           mbPaused = 0;
    float         mfFps = 0, mfFps2 = 0;
    int           mTimerPeriod = 0;
    int           mStartTime = -1;
    int           mEndTime = 0;
    int           mSampleTime = 0, mFirstPlayed = 0;
    unsigned short mSurfaceFormat = 0;
    int           mSurfaceW = 0, mSurfaceH = 0;
    int           mFormatSize = 0;
    unsigned char mbStretch = 0;
    HBITMAP       mhDib = nullptr;
    void*         mpDibBits = nullptr;
    HGDIOBJ       mhOldBitmap = nullptr;
    HDC           mhScreenDC = nullptr, mhMemDC = nullptr;
    int           mCurSample = 0, mFirstSampleLess1 = -1, mFirstSample = 0, mLastSample = -1;
    int           mVideoSurface = 0;
    int           mbFull = 0;
    int           mAudioStartTime = -1;
    int           mAudioFirst = 0, mAudioBlocks = 0, mInitialBlocks = 0;
    int           mSamplesPerSec = 0, mAvgBytesPerSec = 0, mBytesPerSample = 0, mSamplesPerBlock = 0;
    int           mNextBlock = 0;
    WAVEHDR*      mBlocks[AVI_BLOCKS] = {};
    int           mReadIndex = 0, mWriteIndex = 0, mQueued = 0;
    int           mbLibrary = 0;
    int           mnFrameW = 0, mnFrameH = 0, mnFrameBits = 0;

    CAviPlay();
    ~CAviPlay();
    int  mfOpenFile(const char* path);
    int  mfOpenStreams(HWND window);
    int  mfOpenVideo();
    int  mfPlay();
    void mfStop();
    void mfClose();
    // One frame: 0 when the movie is over, else 1.
    int  mfMovieUpdate();
    // The milliseconds of the movie left to play (0 when over).
    int  mfTimeLeft() const;
    // The main window's wave-out block-done notice.
    static void mfWaveDone();

private:
    void mfCloseVideo();
    int  mfOpenSound();
    void mfStartSound(int sample);
    void mfReadBlocks(int n);
    void mfSendBlocks();
    void mfStopSound();
    void mfCloseSound();
    void mfStartTiming(int sample);
};

// The movie playing, null when none.
extern CAviPlay* gpAviPlay;

// The console rows: "aviplay <file> [full]" and "PlayIntro".
void AviPlay_f();
void PlayIntro_f();

// The AVI recorder of a played demo: 30 frames per second in the screen's
// format; null when it cannot be opened.
CAviWriter* OpenDemoAviWriter(const char* path);
void        CloseDemoAviWriter(CAviWriter* writer);
// The main window as it shows into the writer: one frame.
void        AviCaptureWindow(CAviWriter* writer);
