/*
 * Declares a sound device built on DirectSound, with thin wrappers for the buffer, 3-D buffer and
 * listener interfaces it drives. The device keeps an array of channel records. A record ties one
 * playing sound to its buffer wrappers and to the object, group, volume and position it was
 * requested with. The overridden methods are the engine's way in, and the helpers below them work
 * on single channels or on the DirectSound object itself. Wrappers are held by pointer, so a
 * channel without a 3-D buffer can leave that pointer null.
 */
#pragma once
// The DirectSound3D device: every playing sound has a static buffer of its
// own, positioned sounds a 3-D buffer; the listener is the primary buffer's,
// and with EAX 2.0 the room of the view is set on it every frame.
#include "Engine/Sound/SoundDevice.h"
#include "Platform/DSound/DSound.h"
#include "System/Win32/DirectX/DirectXWrapper.h"

class CVariable;
class CSoundItem;
extern CVariable ds3d_DopplerFactor, ds3d_DistanceFactor, ds3d_RolloffFactor, ds3d_MinDistance,
                 ds3d_MaxDistance, ds3d_EAXEnvironment, ds3d_UseEAX;

// Channel state bits beside the play flags.
enum
{
    // The lowest bit here is 0x100, so the low eight bits stay free for the play flags; a new bit
    // must overlap neither group.
    DS3D_STARTED    = 0x100,
    DS3D_POSITIONED = 0x200,
    DS3D_HARDWARE   = 0x400,
    DS3D_MOVED      = 0x1000,
    DS3D_STOP       = 0x4000,
};

// Each wrapper holds one interface, releases it when it goes or another
// comes, and forwards the calls through DirectXErrorName; a call without an
// interface is a fatal assertion.
class CDirectSoundBuffer : public CDirectXWrapper
{
public:
    // The wrapper owns this reference and its destructor gives it up. Copying a wrapper would copy
    // the bare pointer and release the same reference twice, so pass wrappers by pointer or
    // reference.
    IDirectSoundBuffer* m_lpDirectSoundBuffer = nullptr;

    ~CDirectSoundBuffer() override { mfRelease(); }
    void    mfAttach(IDirectSoundBuffer* b);
    void    mfRelease();
    HRESULT mfQueryInterface(REFIID iid, void** out);
    HRESULT mfGetCaps(DSBCAPS* caps);
    HRESULT mfGetStatus(DWORD* status);
    // A DirectSound buffer is circular, so a range that runs past its end comes back as two
    // pieces, the second starting at offset 0. Both pointer and length pairs must go back to
    // mfUnlock.
    HRESULT mfLock(DWORD offset, DWORD bytes, void** p1, DWORD* n1, void** p2, DWORD* n2, DWORD flags);
    HRESULT mfUnlock(void* p1, DWORD n1, void* p2, DWORD n2);
    HRESULT mfPlay(DWORD flags);
    HRESULT mfStop();
    HRESULT mfSetFormat(const WAVEFORMATEX* format);
    HRESULT mfSetVolume(LONG volume);
};

class CDirectSound3DBuffer : public CDirectXWrapper
{
public:
    IDirectSound3DBuffer* m_lpDirectSound3DBuffer = nullptr;

    ~CDirectSound3DBuffer() override { mfRelease(); }
    void    mfAttach(IDirectSound3DBuffer* b);
    void    mfRelease();
    // With DS3D_DEFERRED as apply, the change waits until the listener's mfCommitDeferredSettings,
    // so many settings can take effect in one recalculation; DS3D_IMMEDIATE applies it at once.
    HRESULT mfSetPosition(const float* v, DWORD apply);
    HRESULT mfSetVelocity(const float* v, DWORD apply);
    HRESULT mfSetConeOrientation(const float* v, DWORD apply);
    HRESULT mfSetConeAngles(DWORD inside, DWORD outside, DWORD apply);
    HRESULT mfSetMinDistance(float d, DWORD apply);
    HRESULT mfSetMaxDistance(float d, DWORD apply);
    HRESULT mfSetMode(DWORD mode, DWORD apply);
};

class CDirectSound3DListener : public CDirectXWrapper
{
public:
    IDirectSound3DListener* m_lpDirectSound3DListener = nullptr;

    ~CDirectSound3DListener() override { mfRelease(); }
    void    mfAttach(IDirectSound3DListener* l);
    void    mfRelease();
    HRESULT mfSetPosition(const float* v, DWORD apply);
    HRESULT mfSetVelocity(const float* v, DWORD apply);
    HRESULT mfSetOrientation(const float* forward, const float* up, DWORD apply);
    HRESULT mfSetDopplerFactor(float f, DWORD apply);
    HRESULT mfSetDistanceFactor(float f, DWORD apply);
    HRESULT mfSetRolloffFactor(float f, DWORD apply);
    HRESULT mfCommitDeferredSettings();
};

// A plain record without a destructor: discarding it frees neither wrapper, so the buffers must be
// given up explicitly first.
struct SDS3DChannel
{
    int   mbActive;
    int   mnFlags;
    int   mnFrame;          // client frame of the latest request
    int   mnSound;
    int   mnRate;
    int   mnSize;
    int   mnBits;
    CDirectSoundBuffer*   mpBuffer;
    CDirectSound3DBuffer* mp3DBuffer;
    int   mnObject;
    int   mnGroup;
    float mflVolume;        // 0..1
    // The start value lies outside the 0..1 range of mflVolume, so it can't equal a real volume.
    float mflLastVolume;    // -1 when the sound starts
    float mOrigin[3];
    float mAngles[3];
};

class CDirectSound3D : public CSoundDevice, public CDirectXWrapper
{
public:
    SDS3DChannel*          mpChannels = nullptr;
    int                    mnChannels = 0;
    IDirectSound*          m_lpDirectSound = nullptr;
    CDirectSound3DListener* mpListener = nullptr;
    CDirectSoundBuffer*    mpPrimary = nullptr;
    CDirectSoundBuffer*    mpEAXBuffer = nullptr;
    int                    mbEAXSupported = 0;
    // Property set interface of a DirectSound buffer, the channel through which EAX properties are
    // set.
    IKsPropertySet*        mpPropertySet = nullptr;
    int                    mnLastEnvironment = -1;
    int                    mbComInitialized = 0;

    // Static, so there is one listener position for the whole program, whatever the number of
    // device objects.
    static float           sListenerOrigin[3];

    CDirectSound3D();
    ~CDirectSound3D() override;
    int  mfInit() override;
    int  mfPlay(int index, int channel, int object, int flags, const float* origin, const float* velocity,
                const float* angles, int group, int volume) override;
    int  mfStop(int channel, int object, int ignored, int mask) override;
    void mfUpdate() override;
    void mfSetListener(const float* origin, const float* velocity, const float* angles) override;
    void mfBlock(int) override {}
    void mfSpare() override {}

    void mfShutdown();
    void mfAttach(IDirectSound* ds);
    HRESULT mfInitialize();
    HRESULT mfCreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out);
    HRESULT mfSetCooperativeLevel(DWORD level);
    int  mfFindChannel(int positioned, const CSoundItem* item, int channel);
    void mfCreateBuffer(int channel, const CSoundItem* item);
    void mfFreeChannel(SDS3DChannel* ch);
    void mfSetVolume(SDS3DChannel* ch, float factor);
    void mfFollowObject(SDS3DChannel* ch);
    void mfUpdateLoop(SDS3DChannel* ch);
    // The EAX 2.0 environment of a game environment number.
    static int mfEAXEnvironment(int environment);
};
