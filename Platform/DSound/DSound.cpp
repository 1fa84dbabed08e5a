// DirectSound over the streaming output: the object, its primary buffer and
// streaming secondary buffers.
#include "Platform/DSound/DSound.h"
#include "Platform/DSound/ALStream.h"
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

const GUID CLSID_DirectSound = { 0x4E6F7276, 0x0001, 0x4453, { 'N', 'o', 'r', 'v', 'a', 'D', 'S', 1 } };
const GUID IID_IDirectSound = { 0x4E6F7276, 0x0002, 0x4453, { 'N', 'o', 'r', 'v', 'a', 'D', 'S', 2 } };
const GUID IID_IDirectSoundBuffer = { 0x4E6F7276, 0x0003, 0x4453, { 'N', 'o', 'r', 'v', 'a', 'D', 'S', 3 } };

namespace {

enum { PRIMARY_BYTES = 65536 };

class CDSObject;
class CDSBuffer;

std::mutex gLiveLock;
std::vector<CDSBuffer*> gLiveBuffers;
int gnLiveObjects = 0;
int gnLostLocks = 0;

class CDSBuffer : public IDirectSoundBuffer, public CALStreamSource
{
public:
    DWORD          mnRefs = 1;
    CDSObject*     mpOwner;          // for the primary buffer's cooperative level
    int            mbPrimary;
    DWORD          mnFlags;
    WAVEFORMATEX   mFormat = {};
    std::vector<unsigned char> mData;
    DWORD          mnRead = 0;       // the pump's read position: the play cursor
    int            mbPlaying = 0;
    int            mbLost = 0;
    int            mbLocked = 0;

    CDSBuffer(CDSObject* owner, int primary, DWORD flags) : mpOwner(owner), mbPrimary(primary), mnFlags(flags)
    {
        ALOutAcquireDevice();
        std::lock_guard<std::mutex> g(gLiveLock);
        gLiveBuffers.push_back(this);
    }
    ~CDSBuffer() override
    {
        ALOutStopStream(this);
        ALOutReleaseDevice();
        std::lock_guard<std::mutex> g(gLiveLock);
        gLiveBuffers.erase(std::find(gLiveBuffers.begin(), gLiveBuffers.end(), this));
    }

    int mfWritable() const;

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDirectSoundBuffer)
        {
            AddRef();
            *out = (IDirectSoundBuffer*)this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    DWORD AddRef() override { return ++mnRefs; }
    DWORD Release() override;

    HRESULT GetCaps(DSBCAPS* caps) override
    {
        if (!caps || caps->dwSize != sizeof(DSBCAPS))
            return DSERR_INVALIDPARAM;
        caps->dwFlags = (mnFlags & ~DSBCAPS_LOCHARDWARE) | DSBCAPS_LOCSOFTWARE;
        caps->dwBufferBytes = (DWORD)mData.size();
        caps->dwUnlockTransferRate = 0;
        caps->dwPlayCpuOverhead = 0;
        return DS_OK;
    }
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override
    {
        std::lock_guard<std::recursive_mutex> g(ALOutLock());
        if (play)
            *play = mnRead;
        if (write)
            *write = mnRead;
        return DS_OK;
    }
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written) override
    {
        if (!format && !written)
            return DSERR_INVALIDPARAM;
        if (format)
        {
            if (size < sizeof(WAVEFORMATEX))
                return DSERR_INVALIDPARAM;
            *format = mFormat;
        }
        if (written)
            *written = sizeof(WAVEFORMATEX);
        return DS_OK;
    }
    HRESULT GetStatus(DWORD* status) override
    {
        if (!status)
            return DSERR_INVALIDPARAM;
        *status = mbLost ? DSBSTATUS_BUFFERLOST : (mbPlaying ? DSBSTATUS_PLAYING | DSBSTATUS_LOOPING : 0);
        return DS_OK;
    }
    HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                 DWORD) override
    {
        if (!part1 || !bytes1)
            return DSERR_INVALIDPARAM;
        *part1 = nullptr;
        *bytes1 = 0;
        if (part2)
            *part2 = nullptr;
        if (bytes2)
            *bytes2 = 0;
        if (mbPrimary && !mfWritable())
            return DSERR_PRIOLEVELNEEDED;
        const DWORD size = (DWORD)mData.size();
        if (bytes == 0 || bytes > size || offset >= size)
            return DSERR_INVALIDPARAM;
        {
            std::lock_guard<std::mutex> g(gLiveLock);
            if (gnLostLocks > 0)
            {
                gnLostLocks--;
                return DSERR_BUFFERLOST;
            }
        }
        if (mbLocked)
            return DSERR_INVALIDCALL;
        ALOutLock().lock();
        mbLocked = 1;
        DWORD first = std::min(bytes, size - offset);
        *part1 = mData.data() + offset;
        *bytes1 = first;
        if (first < bytes)
        {
            if (!part2 || !bytes2)
            {
                mbLocked = 0;
                ALOutLock().unlock();
                *part1 = nullptr;
                *bytes1 = 0;
                return DSERR_INVALIDPARAM;
            }
            *part2 = mData.data();
            *bytes2 = bytes - first;
        }
        return DS_OK;
    }
    HRESULT Play(DWORD, DWORD, DWORD flags) override
    {
        if (mbLost)
            return DSERR_BUFFERLOST;
        if (mbPlaying)
            return DS_OK;
        if (mbPrimary && !mfWritable())
            return DS_OK;               // the primary buffer plays the mix of the others
        if (!ALOutStartStream({ (int)mFormat.nSamplesPerSec, mFormat.nChannels, mFormat.wBitsPerSample }, this))
            return DSERR_NODRIVER;
        mbPlaying = 1;
        return DS_OK;
    }
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    HRESULT Stop() override
    {
        if (mbPlaying)
            ALOutStopStream(this);
        mbPlaying = 0;
        return DS_OK;
    }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override
    {
        if (!mbLocked)
            return DSERR_INVALIDCALL;
        mbLocked = 0;
        ALOutLock().unlock();
        return DS_OK;
    }
    HRESULT Restore() override
    {
        mbLost = 0;
        return DS_OK;
    }

    // The pump: the buffer loops through its memory.
    void mfFill(unsigned char* out, int bytes) override
    {
        const DWORD size = (DWORD)mData.size();
        while (bytes > 0)
        {
            DWORD n = std::min<DWORD>((DWORD)bytes, size - mnRead);
            memcpy(out, mData.data() + mnRead, n);
            out += n;
            bytes -= (int)n;
            mnRead = (mnRead + n) % size;
        }
    }
};

class CDSObject : public IDirectSound
{
public:
    DWORD      mnRefs = 1;
    int        mbInitialized = 0;
    DWORD      mnLevel = 0;
    CDSBuffer* mpPrimary = nullptr;     // not counted: cleared when it goes

    CDSObject()
    {
        std::lock_guard<std::mutex> g(gLiveLock);
        gnLiveObjects++;
    }
    ~CDSObject() override
    {
        if (mpPrimary)
            mpPrimary->mpOwner = nullptr;
        if (mbInitialized)
            ALOutReleaseDevice();
        std::lock_guard<std::mutex> g(gLiveLock);
        gnLiveObjects--;
    }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDirectSound)
        {
            AddRef();
            *out = (IDirectSound*)this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    DWORD AddRef() override { return ++mnRefs; }
    DWORD Release() override
    {
        DWORD n = --mnRefs;
        if (!n)
            delete this;
        return n;
    }

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, IUnknown* outer) override
    {
        if (!out)
            return DSERR_INVALIDPARAM;
        *out = nullptr;
        if (!mbInitialized)
            return DSERR_UNINITIALIZED;
        if (outer)
            return DSERR_NOAGGREGATION;
        if (!desc || desc->dwSize != sizeof(DSBUFFERDESC))
            return DSERR_INVALIDPARAM;
        if (!mnLevel)
            return DSERR_PRIOLEVELNEEDED;
        if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER)
        {
            if (desc->dwBufferBytes || desc->lpwfxFormat)
                return DSERR_INVALIDPARAM;
            if (mpPrimary)
            {
                mpPrimary->AddRef();
                *out = mpPrimary;
                return DS_OK;
            }
            CDSBuffer* b = new CDSBuffer(this, 1, desc->dwFlags);
            b->mFormat = { WAVE_FORMAT_PCM, 2, 22050, 22050 * 2, 2, 8, 0 };
            b->mData.assign(PRIMARY_BYTES, 0x80);
            mpPrimary = b;
            *out = b;
            return DS_OK;
        }
        if (!desc->lpwfxFormat || desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
            return DSERR_INVALIDPARAM;
        if (!WaveFormatPlayable(desc->lpwfxFormat))
            return DSERR_BADFORMAT;
        const WAVEFORMATEX& f = *desc->lpwfxFormat;
        const DWORD bytes = desc->dwBufferBytes - desc->dwBufferBytes % f.nBlockAlign;
        if (bytes < DSBSIZE_MIN)
            return DSERR_INVALIDPARAM;
        CDSBuffer* b = new CDSBuffer(this, 0, desc->dwFlags);
        b->mFormat = f;
        b->mFormat.cbSize = 0;
        b->mData.assign(bytes, f.wBitsPerSample == 8 ? 0x80 : 0);
        *out = b;
        return DS_OK;
    }
    HRESULT GetCaps(DSCAPS* caps) override
    {
        if (!caps || caps->dwSize != sizeof(DSCAPS))
            return DSERR_INVALIDPARAM;
        if (!mbInitialized)
            return DSERR_UNINITIALIZED;
        memset((char*)caps + sizeof(DWORD), 0, sizeof(DSCAPS) - sizeof(DWORD));
        // A software device: no hardware mixing buffers or memory.
        caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                        DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                        DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
        caps->dwMinSecondarySampleRate = 8000;
        caps->dwMaxSecondarySampleRate = 192000;
        caps->dwPrimaryBuffers = 1;
        return DS_OK;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD level) override
    {
        if (!mbInitialized)
            return DSERR_UNINITIALIZED;
        if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY)
            return DSERR_INVALIDPARAM;
        mnLevel = level;
        return DS_OK;
    }
    HRESULT Initialize(const GUID*) override
    {
        if (mbInitialized)
            return DSERR_ALREADYINITIALIZED;
        if (!ALOutAcquireDevice())
            return DSERR_NODRIVER;
        mbInitialized = 1;
        return DS_OK;
    }
};

int CDSBuffer::mfWritable() const
{
    return mpOwner && mpOwner->mnLevel == DSSCL_WRITEPRIMARY;
}

DWORD CDSBuffer::Release()
{
    DWORD n = --mnRefs;
    if (!n)
    {
        if (mbPrimary && mpOwner)
            mpOwner->mpPrimary = nullptr;
        if (mbLocked)
        {
            mbLocked = 0;
            ALOutLock().unlock();
        }
        delete this;
    }
    return n;
}

HRESULT CDSBuffer::SetFormat(const WAVEFORMATEX* format)
{
    if (!mbPrimary)
        return DSERR_INVALIDCALL;
    if (!mpOwner || mpOwner->mnLevel < DSSCL_PRIORITY)
        return DSERR_PRIOLEVELNEEDED;
    if (!WaveFormatPlayable(format))
        return DSERR_BADFORMAT;
    if (mbPlaying)
        return DSERR_INVALIDCALL;
    mFormat = *format;
    mFormat.cbSize = 0;
    std::fill(mData.begin(), mData.end(), format->wBitsPerSample == 8 ? 0x80 : 0);
    return DS_OK;
}

HRESULT CreateDirectSound(REFIID iid, void** out)
{
    CDSObject* ds = new CDSObject;
    HRESULT hr = ds->QueryInterface(iid, out);
    ds->Release();
    return hr;
}

struct SRegisterDirectSound
{
    SRegisterDirectSound() { CoRegisterClassFactory(CLSID_DirectSound, CreateDirectSound); }
} gRegisterDirectSound;

} // namespace

void DSoundTestLoseBuffers(int lockFailures)
{
    std::lock_guard<std::mutex> g(gLiveLock);
    for (CDSBuffer* b : gLiveBuffers)
        b->mbLost = 1;
    gnLostLocks = lockFailures;
}

int DSoundTestLiveObjects()
{
    std::lock_guard<std::mutex> g(gLiveLock);
    return gnLiveObjects + (int)gLiveBuffers.size();
}
