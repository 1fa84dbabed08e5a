// The DirectSound device.
#include "System/Win32/DirectX/DirectSound.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/Variable.h"
#include "Engine/Sound/Sound.h"
#include "Platform/Win32/Window.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>

CVariable ds_MixAhead      = { "ds_MixAhead", "0.1", 0 };
// Nonzero asks for mixing straight into the primary buffer; mfStartup grants it only when the
// primary accepted the wanted format.
CVariable ds_PrimaryBuffer = { "ds_PrimaryBuffer", "1", 0 };
// Nonzero makes mfStartup refuse a device whose caps report DSCAPS_EMULDRIVER.
CVariable ds_OnlyHW        = { "ds_OnlyHW", "1", 0 };

int CDirectSound::sbFirstOpening = 1;

// Bounds the lock loops so a buffer that stays lost cannot hang the game. Both mfStartup and
// mfLockAll give up on the 10001st lost answer.
enum { LOST_RETRIES = 10000 };

CDirectSound::CDirectSound()
{
    RegisterDeviceVariable(&ds_MixAhead);
    RegisterDeviceVariable(&ds_PrimaryBuffer);
    RegisterDeviceVariable(&ds_OnlyHW);
    mnType = SOUND_DIRECTSOUND;
}

CDirectSound::~CDirectSound()
{
    mfShutdown();
}

// The scale table is built here and not in mfStartup, so the reopenings done by mfBlock, mfLockAll
// and mfMixAhead don't rebuild it.
int CDirectSound::mfInit()
{
    gpSystem->mfPrintf(4, "...Using DirectSound driver...\n");
    if (!mfStartup())
        return 0;
    mfBuildScaleTable();
    return 1;
}

// Returns 1 with a silenced, looping play buffer, or 0 with whatever it had opened released again.
// It overwrites the interface pointers without releasing them, so the device must be closed on
// entry.
int CDirectSound::mfStartup()
{
    memset(&mDMA, 0, sizeof mDMA);
    mDMA.channels = 2;
    mDMA.bits = s_Bits.mnValue;
    mDMA.speed = s_Frequency.mnValue;
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = (WORD)mDMA.channels;
    format.wBitsPerSample = (WORD)mDMA.bits;
    format.nSamplesPerSec = (DWORD)mDMA.speed;
    // Bytes per frame: 16-bit stereo gives 2 * 16 / 8 = 4, so 22050 Hz needs 88200 bytes a second.
    format.nBlockAlign = (WORD)(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;

    if (FAILED(CoInitialize(nullptr)))
    {
        gpSystem->mfPrintf(4, "...Failed to initialize COM library\n");
        return 0;
    }
    // Set as soon as CoInitialize succeeds, so that later failures going through mfShutdown pair
    // it with one CoUninitialize.
    mbComInitialized = 1;
    HRESULT hr = DirectXErrorName(CoCreateInstance(CLSID_DirectSound, nullptr, CLSCTX_INPROC_SERVER,
                                                   IID_IDirectSound, (void**)&m_lpDirectSound));
    if (FAILED(hr) || !m_lpDirectSound)
    {
        gpSystem->mfPrintf(4, "...Failed to create DirectSound object\n");
        mfShutdown();
        return 0;
    }
    // An object made by CoCreateInstance, unlike one from DirectSoundCreate, must be initialized
    // before use; null selects the default device.
    hr = DirectXErrorName(m_lpDirectSound->Initialize(nullptr));
    if (FAILED(hr))
    {
        mfShutdown();
        gpSystem->mfPrintf(4, "...Failed to Initialize DirectSound (%s)\n", DirectXErrorText());
        return 0;
    }
    DSCAPS caps = {};
    caps.dwSize = sizeof caps;
    if (FAILED(DirectXErrorName(m_lpDirectSound->GetCaps(&caps))))
        gpSystem->mfPrintf(4, "Couldn't get DS caps\n");
    if (ds_OnlyHW.mValue != 0 && (caps.dwFlags & DSCAPS_EMULDRIVER))
    {
        gpSystem->mfPrintf(4, "No DirectSound driver installed\n");
        mfShutdown();
        return 0;
    }
    if (FAILED(DirectXErrorName(m_lpDirectSound->SetCooperativeLevel(ghWnd, DSSCL_EXCLUSIVE))))
    {
        gpSystem->mfPrintf(4, "Set coop level failed\n");
        mfShutdown();
        return 0;
    }

    mbPrimaryFormatSet = 0;
    if (!FindCommandLineArg("-snoforceformat"))
    {
        // DirectSound sizes the primary buffer itself, so the byte count and format stay zero here
        // and the format is set by a separate call. That format also governs the output when
        // mixing goes to a secondary buffer.
        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
        if (SUCCEEDED(DirectXErrorName(m_lpDirectSound->CreateSoundBuffer(&desc, &m_lpPrimaryBuffer, nullptr))) &&
            SUCCEEDED(DirectXErrorName(m_lpPrimaryBuffer->SetFormat(&format))))
            mbPrimaryFormatSet = 1;
    }

    DSBCAPS bcaps = {};
    bcaps.dwSize = sizeof bcaps;
    if (mbPrimaryFormatSet && (FindCommandLineArg("-primarysound") || ds_PrimaryBuffer.mValue != 0))
    {
        // The primary buffer can be locked only at the write-primary level, so this must come
        // before the first Lock.
        if (FAILED(DirectXErrorName(m_lpDirectSound->SetCooperativeLevel(ghWnd, DSSCL_WRITEPRIMARY))))
        {
            gpSystem->mfPrintf(4, "Set coop level failed\n");
            mfShutdown();
            return 0;
        }
        if (FAILED(DirectXErrorName(m_lpPrimaryBuffer->GetCaps(&bcaps))))
        {
            gpSystem->mfPrintf(4, "DS:GetCaps failed\n");
            mfShutdown();
            return 0;
        }
        // Both pointers now share one reference; mfShutdown compares them so that it is released
        // once.
        m_lpPlayBuffer = m_lpPrimaryBuffer;
        if (sbFirstOpening)
            gpSystem->mfPrintf(4, "Using primary sound buffer\n");
    }
    else
    {
        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_LOCSOFTWARE;
        desc.dwBufferBytes = 65536;
        desc.lpwfxFormat = &format;
        if (FAILED(DirectXErrorName(m_lpDirectSound->CreateSoundBuffer(&desc, &m_lpPlayBuffer, nullptr))))
        {
            gpSystem->mfPrintf(4, "DS:CreateSoundBuffer Failed");
            mfShutdown();
            return 0;
        }
        mDMA.channels = format.nChannels;
        mDMA.bits = format.wBitsPerSample;
        mDMA.speed = (int)format.nSamplesPerSec;
        if (FAILED(DirectXErrorName(m_lpPlayBuffer->GetCaps(&bcaps))))
        {
            gpSystem->mfPrintf(4, "DS:GetCaps failed\n");
            mfShutdown();
            return 0;
        }
        gpSystem->mfPrintf(4, "Using secondary sound buffer\n");
    }

    m_lpPlayBuffer->Play(0, 0, DSBPLAY_LOOPING);
    // Taken from the caps because the size of a primary buffer is not chosen here; a secondary one
    // was requested with 65536 bytes.
    mnBufferSize = (int)bcaps.dwBufferBytes;
    void* locked = nullptr;
    DWORD lockedBytes = 0;
    int tries = 0;
    while ((hr = DirectXErrorName(m_lpPlayBuffer->Lock(0, mnBufferSize, &locked, &lockedBytes, nullptr, nullptr,
                                                       0))) != DS_OK)
    {
        if (hr != DSERR_BUFFERLOST)
        {
            gpSystem->mfPrintf(4, "CDirectSound3D::mfStartup: DS::Lock Sound Buffer Failed\n");
            mfShutdown();
            return 0;
        }
        if (++tries > LOST_RETRIES)
        {
            gpSystem->mfPrintf(4, "CDirectSound3D::mfStartup: DS: couldn't restore buffer\n");
            mfShutdown();
            return 0;
        }
    }
    // Silence: 8-bit samples are unsigned.
    memset(locked, mDMA.bits == 8 ? 0x80 : 0, lockedBytes);
    m_lpPlayBuffer->Unlock(locked, lockedBytes, nullptr, 0);
    // Stopped so the cursor stands still while it is read. That position becomes the zero point
    // for mfGetDMAPosition.
    m_lpPlayBuffer->Stop();
    m_lpPlayBuffer->GetCurrentPosition(&mnStartPosition, nullptr);
    m_lpPlayBuffer->Play(0, 0, DSBPLAY_LOOPING);

    // Shift from bytes to samples: 1 for 16 bits, 0 for 8 bits. Samples are counted over both
    // channels, so 65536 bytes of 16-bit sound make 32768.
    mnShift = mDMA.bits / 8 - 1;
    mDMA.samples = mnBufferSize / (mDMA.bits / 8);
    mDMA.buffer = nullptr;
    sbFirstOpening = 0;
    return 1;
}

// Can be called repeatedly, since the pointers and the COM flag are cleared. Buffers go before the
// device that made them, and COM is closed last.
void CDirectSound::mfShutdown()
{
    if (m_lpPlayBuffer)
    {
        m_lpPlayBuffer->Stop();
        m_lpPlayBuffer->Release();
    }
    if (m_lpPrimaryBuffer && m_lpPrimaryBuffer != m_lpPlayBuffer)
        m_lpPrimaryBuffer->Release();
    if (m_lpDirectSound)
    {
        m_lpDirectSound->SetCooperativeLevel(ghWnd, DSSCL_NORMAL);
        m_lpDirectSound->Release();
    }
    m_lpPlayBuffer = nullptr;
    m_lpPrimaryBuffer = nullptr;
    m_lpDirectSound = nullptr;
    mDMA.buffer = nullptr;
    if (mbComInitialized)
        CoUninitialize();
    mbComInitialized = 0;
}

// Blocking does nothing; unblocking reopens the device from scratch. If that fails, the play
// buffer stays null and mfMixAhead tries again.
void CDirectSound::mfBlock(int blocked)
{
    if (blocked)
        return;
    mfShutdown();
    mfStartup();
}

int CDirectSound::mfGetDMAPosition()
{
    if (!m_lpPlayBuffer || mDMA.samples <= 0)
        return 0;
    DWORD play = 0;
    m_lpPlayBuffer->GetCurrentPosition(&play, nullptr);
    // The unsigned difference and the mask handle wrap-around, provided the sample count is a
    // power of two. With 32768 16-bit samples, start 100 and play 4100 give 2000; play 50 gives
    // 32743, which is 25 samples before the start.
    return (int)(((play - mnStartPosition) >> mnShift) & (DWORD)(mDMA.samples - 1));
}

unsigned char* CDirectSound::mfLockAll(const char* lostText, const char* failText, DWORD* bytes)
{
    void* p = nullptr;
    *bytes = 0;
    for (int tries = 0;; tries++)
    {
        HRESULT hr = DirectXErrorName(m_lpPlayBuffer->Lock(0, mnBufferSize, &p, bytes, nullptr, nullptr, 0));
        if (hr == DS_OK)
            return (unsigned char*)p;
        if (hr != DSERR_BUFFERLOST || tries >= LOST_RETRIES)
        {
            // After this path the play buffer is a new object or null, so callers must drop the
            // operation on a null result and not unlock.
            gpSystem->mfPrintf(3, "%s", hr == DSERR_BUFFERLOST ? lostText : failText);
            mfShutdown();
            mfStartup();
            return nullptr;
        }
    }
}

void CDirectSound::mfClearBuffer()
{
    if (!m_lpPlayBuffer)
        return;
    DWORD bytes = 0;
    unsigned char* p = mfLockAll("CDirectSound::mfClearBuffer: DS: couldn't restore buffer\n",
                                 "CDirectSound::mfClearBuffer: DS::Lock Sound Buffer Failed\n", &bytes);
    if (!p)
        return;
    // The sample count already includes both channels: 32768 * 16 / 8 gives the full 65536 bytes.
    memset(p, mDMA.bits == 8 ? 0x80 : 0, (size_t)mDMA.samples * mDMA.bits / 8);
    m_lpPlayBuffer->Unlock(p, bytes, nullptr, 0);
}

void CDirectSound::mfMixAhead()
{
    if (!m_lpPlayBuffer)
        mfStartup();
    // Opening may have failed; this pass is then skipped and the next call tries again.
    if (!m_lpPlayBuffer)
        return;
    const int endTime = mfMixEndTime(ds_MixAhead);
    DWORD status = 0;
    if (FAILED(DirectXErrorName(m_lpPlayBuffer->GetStatus(&status))))
        gpSystem->mfPrintf(3, "Couldn't get sound buffer status\n");
    if (status & DSBSTATUS_BUFFERLOST)
        m_lpPlayBuffer->Restore();
    // A lost buffer is no longer playing, so after Restore it is started again here. If GetStatus
    // failed, status is still 0 and Play is called as well.
    if (!(status & DSBSTATUS_PLAYING))
        m_lpPlayBuffer->Play(0, 0, DSBPLAY_LOOPING);
    mfPaintChannels(endTime);
}

void CDirectSound::mfTransferPaintBuffer(int endTime)
{
    if (!m_lpPlayBuffer)
        return;
    // Selects the error texts only; both cases lock the same way.
    const bool stereo16 = mDMA.bits == 16 && mDMA.channels == 2;
    DWORD bytes = 0;
    unsigned char* p = stereo16
        ? mfLockAll("CDirectSound::mfTransferStereo16: DS: couldn't restore buffer\n",
                    "CDirectSound::mfTransferStereo16: DS::Lock Sound Buffer Failed\n", &bytes)
        : mfLockAll("CDirectSound::mfTransferPaintBuffer: DS: couldn't restore buffer\n",
                    "CDirectSound::mfTransferPaintBuffer: DS::Lock Sound Buffer Failed\n", &bytes);
    if (!p)
        return;
    // The pointer is valid only until Unlock, so mDMA.buffer is set just for the duration of the
    // write and then cleared.
    mDMA.buffer = p;
    mfWritePaintBuffer(endTime);
    mDMA.buffer = nullptr;
    m_lpPlayBuffer->Unlock(p, bytes, nullptr, 0);
}
