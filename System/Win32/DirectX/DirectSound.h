#pragma once
// The DirectSound device: the mixer writes into one looping DirectSound
// buffer, the primary one or a secondary one.
#include "Engine/Sound/SoundMixDevice.h"
#include "Platform/DSound/DSound.h"
#include "System/Win32/DirectX/DirectXWrapper.h"

class CVariable;
extern CVariable ds_MixAhead, ds_PrimaryBuffer, ds_OnlyHW;

class CDirectSound : public CSoundMixDevice, public CDirectXWrapper
{
public:
    IDirectSound*       m_lpDirectSound = nullptr;
    IDirectSoundBuffer* m_lpPlayBuffer = nullptr;
    IDirectSoundBuffer* m_lpPrimaryBuffer = nullptr;
    DWORD               mnStartPosition = 0;
    int                 mbPrimaryFormatSet = 0;
    int                 mbComInitialized = 0;

    // "Using primary sound buffer" is said on the first successful opening only.
    static int          sbFirstOpening;

    CDirectSound();
    ~CDirectSound() override;
    int  mfInit() override;
    void mfBlock(int blocked) override;
    void mfSpare() override {}
    int  mfGetDMAPosition() override;
    void mfClearBuffer() override;
    void mfMixAhead() override;
    void mfTransferPaintBuffer(int endTime) override;

    int  mfStartup();
    void mfShutdown();

private:
    // Locks the whole play buffer, retrying a lost one; on failure says why
    // and opens the device again. The pointer, or null.
    unsigned char* mfLockAll(const char* lostText, const char* failText, DWORD* bytes);
};
