/*
 * Declares the waveOut version of the mix device, which overrides the base class's mixing hooks
 * and keeps the sample memory, the wave headers and the device handle together in one object.
 */
#pragma once
// The wave-mapper device: the mixer writes into a 65,536-byte buffer that is
// handed out in 64 blocks of 1,024 bytes.
#include "Engine/Sound/SoundMixDevice.h"
#include "Platform/WinMM/WaveOut.h"

class CVariable;
extern CVariable swave_MixAhead;

enum
{
    // The three sizes depend on each other: 64 blocks of 1,024 bytes fill 65,536, so changing one
    // means changing another.
    WAV_BUFFER_SIZE = 65536,
    WAV_BLOCK_SIZE  = 1024,
    WAV_BLOCKS      = 64,
};

class CWaveOutSound : public CSoundMixDevice
{
public:
    HGLOBAL  mhData = nullptr;
    unsigned char* mpData = nullptr;
    HGLOBAL  mhWaveHdr = nullptr;
    WAVEHDR* mpWaveHdr = nullptr;
    HWAVEOUT mhWaveOut = nullptr;
    int      mnSent = 0;
    int      mnCompleted = 0;
    int      mnBlocked = 0;

    CWaveOutSound();
    ~CWaveOutSound() override;
    int  mfInit() override;
    void mfBlock(int blocked) override;
    void mfSpare() override {}
    int  mfGetDMAPosition() override;
    void mfClearBuffer() override;
    void mfMixAhead() override;
    void mfTransferPaintBuffer(int endTime) override;

    int  mfOpen();
    void mfSubmitBlocks();
    void mfShutdown();
};
