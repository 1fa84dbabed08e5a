// The wave-mapper device.
#include "Engine/Sound/WaveOutSound.h"
#include "Engine/App/Variable.h"
#include "Engine/Sound/Sound.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>

// Plays the mixer's output through the Windows waveOut functions. One buffer is cut into
// WAV_BLOCKS blocks, each with its own header, which are sent round and round. mfOpen sets all
// this up, and each mfMixAhead paints ahead in the buffer and then queues blocks. mnSent and
// mnCompleted count blocks sent and returned, and mnSent also supplies the mixer's output
// position. After a failure mfShutdown leaves a null handle, which turns mixing into a no-op.
CVariable swave_MixAhead = { "swave_MixAhead", "0.1", 0 };

CWaveOutSound::CWaveOutSound()
{
    RegisterDeviceVariable(&swave_MixAhead);
    mnType = SOUND_WAVEOUT;
}

CWaveOutSound::~CWaveOutSound()
{
    mfShutdown();
}

// The scale table has to exist before mfPaint8 mixes any 8-bit sound.
int CWaveOutSound::mfInit()
{
    gpSystem->mfPrintf(4, "...Using waveMapper driver...\n");
    if (!mfOpen())
        return 0;
    mfBuildScaleTable();
    return 1;
}

int CWaveOutSound::mfOpen()
{
    mnSent = mnCompleted = 0;
    memset(&mDMA, 0, sizeof mDMA);
    mDMA.channels = 2;
    mDMA.bits = s_Bits.mnValue;
    mDMA.speed = s_Frequency.mnValue;
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = (WORD)mDMA.channels;
    format.wBitsPerSample = (WORD)mDMA.bits;
    format.nSamplesPerSec = (DWORD)mDMA.speed;
    // 16-bit stereo gives 4 bytes a frame, and at 22050 frames a second 88200 bytes a second.
    format.nBlockAlign = (WORD)(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;

    MMRESULT hr;
    while ((hr = waveOutOpen(&mhWaveOut, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL)) != MMSYSERR_NOERROR)
    {
        mhWaveOut = nullptr;
        // Only a device in use is worth a retry by the user; other errors end the attempt at once.
        if (hr != MMSYSERR_ALLOCATED)
        {
            gpSystem->mfPrintf(3, "waveOutOpen failed\n");
            return 0;
        }
        if (MessageBoxA(nullptr,
                        "The sound hardware is in use by another app.\n\n"
                        "Select Retry to try to start sound again or Cancel to run the game with no sound.",
                        "Sound not available", MB_SETFOREGROUND | MB_ICONWARNING | MB_RETRYCANCEL) != IDRETRY)
        {
            gpSystem->mfPrintf(3, "waveOutOpen failure (hardware already in use)\n");
            return 0;
        }
    }

    const char* failure = nullptr;
    if (!(mhData = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, WAV_BUFFER_SIZE)))
        failure = "Sound: Out of memory.\n";
    else if (!(mpData = (unsigned char*)GlobalLock(mhData)))
        failure = "Sound: Failed to lock.\n";
    else
    {
        memset(mpData, 0, WAV_BUFFER_SIZE);
        if (!(mhWaveHdr = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, sizeof(WAVEHDR) * WAV_BLOCKS)))
            failure = "Sound: Failed to Alloc header.\n";
        else if (!(mpWaveHdr = (WAVEHDR*)GlobalLock(mhWaveHdr)))
            failure = "Sound: Failed to lock header.\n";
        else
        {
            memset((void*)mpWaveHdr, 0, sizeof(WAVEHDR) * WAV_BLOCKS);
            for (int i = 0; i < WAV_BLOCKS && !failure; i++)
            {
                // Each header covers its own slice of the buffer and stays prepared until
                // mfShutdown, so it can be sent again and again.
                mpWaveHdr[i].lpData = (char*)mpData + i * WAV_BLOCK_SIZE;
                mpWaveHdr[i].dwBufferLength = WAV_BLOCK_SIZE;
                if (waveOutPrepareHeader(mhWaveOut, &mpWaveHdr[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR)
                    failure = "Sound: failed to prepare wave headers\n";
            }
        }
    }
    // Each step runs only if the one before succeeded; mfShutdown then releases whatever was
    // obtained.
    if (failure)
    {
        gpSystem->mfPrintf(3, "%s", failure);
        mfShutdown();
        return 0;
    }

    // Turns bytes into samples by a shift: 1 for 16 bits, 0 for 8.
    mnShift = mDMA.bits / 8 - 1;
    mDMA.samples = WAV_BUFFER_SIZE / (mDMA.bits / 8);
    mDMA.buffer = mpData;
    mpBuffer = mpData;
    mnBufferSize = WAV_BUFFER_SIZE;
    return 1;
}

void CWaveOutSound::mfSubmitBlocks()
{
    if (!mhWaveOut)
        return;
    // Blocks finish in the order they were sent, so counting stops at the first one not done. The
    // mask needs WAV_BLOCKS to be a power of two.
    while (mnCompleted != mnSent && (mpWaveHdr[mnCompleted & (WAV_BLOCKS - 1)].dwFlags.load() & WHDR_DONE))
        mnCompleted++;
    // Keeps 8 blocks queued at 16 bits and 4 at 8 bits, which is the same playing time: with shift
    // 1, 7 >> 1 = 3 sends another and 8 >> 1 = 4 stops.
    while (((mnSent - mnCompleted) >> mnShift) < 4)
    {
        WAVEHDR* h = &mpWaveHdr[mnSent & (WAV_BLOCKS - 1)];
        mnSent++;
        if (waveOutWrite(mhWaveOut, h, sizeof(WAVEHDR)) != MMSYSERR_NOERROR)
        {
            gpSystem->mfPrintf(3, "Failed to write block to device\n");
            mfShutdown();
            return;
        }
    }
}

// The order matters: the reset takes the blocks back from the driver, as a queued header cannot be
// unprepared, and the memory goes only after the device is closed. The null handles make a second
// call harmless.
void CWaveOutSound::mfShutdown()
{
    if (mhWaveOut)
    {
        waveOutReset(mhWaveOut);
        if (mpWaveHdr)
            for (int i = 0; i < WAV_BLOCKS; i++)
                waveOutUnprepareHeader(mhWaveOut, &mpWaveHdr[i], sizeof(WAVEHDR));
        waveOutClose(mhWaveOut);
    }
    if (mhWaveHdr)
    {
        GlobalUnlock(mhWaveHdr);
        GlobalFree(mhWaveHdr);
    }
    if (mhData)
    {
        GlobalUnlock(mhData);
        GlobalFree(mhData);
    }
    mhWaveOut = nullptr;
    mhWaveHdr = nullptr;
    mpWaveHdr = nullptr;
    mhData = nullptr;
    mpData = nullptr;
    mpBuffer = nullptr;
    mDMA.buffer = nullptr;
}

void CWaveOutSound::mfBlock(int blocked)
{
    if (blocked)
    {
        // Blocks nest; only the first one silences the device, and its queued blocks come back
        // marked done.
        if (++mnBlocked == 1 && mhWaveOut)
            waveOutReset(mhWaveOut);
    }
    else if (mnBlocked > 0)
        mnBlocked--;
}

int CWaveOutSound::mfGetDMAPosition()
{
    if (mDMA.samples <= 0)
        return 0;
    // The position is where the next block will be sent from, not what is heard. With 1024-byte
    // blocks, 16 bits and 32768 samples, 70 sent blocks are 35840 samples, so the position is
    // 3072.
    return ((mnSent * WAV_BLOCK_SIZE) >> mnShift) & (mDMA.samples - 1);
}

void CWaveOutSound::mfClearBuffer()
{
    // The queued blocks come back first: a header still queued cannot be written again.
    if (mhWaveOut)
        waveOutReset(mhWaveOut);
    mnSent = mnCompleted = 0;
}

void CWaveOutSound::mfMixAhead()
{
    if (!mhWaveOut)
        return;
    // Painting comes first, so that the blocks queued next hold fresh samples.
    mfPaintChannels(mfMixEndTime(swave_MixAhead));
    mfSubmitBlocks();
}

void CWaveOutSound::mfTransferPaintBuffer(int endTime)
{
    mfWritePaintBuffer(endTime);
}
