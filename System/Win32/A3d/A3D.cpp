// The A3D device.
#include "System/Win32/A3d/A3D.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "RenderDll/Common/RendElements/REBspFace.h"
#include <algorithm>
#include <cstdint>
#include "Shared/Basic/MathLib.h"
#include <cmath>
#include <cstring>
#include "Engine/App/Variable.h"
#include "Engine/Sound/Sound.h"
#include "System/Win32/SystemDriver.h"
#include <initializer_list>

// mfInit copies the tuning values and mfApplyVariables follows later changes. Some are read where
// they are used instead: a3d_HardwareOnly in mfInit, a3d_MinDistance and a3d_MaxDistance in
// mfPlay, a3d_Geometry in mfUpdate.
CVariable a3d_DopplerFactor   = { "a3d_DopplerFactor", "1", 0 };
CVariable a3d_RollOffFactor   = { "a3d_RollOffFactor", "1", 0 };
CVariable a3d_UseReflections  = { "a3d_UseReflections", "1", 0 };
CVariable a3d_UseOcclusions   = { "a3d_UseOcclusions", "1", 0 };
CVariable a3d_RefDelay        = { "a3d_RefDelay", "2", 0 };
CVariable a3d_RefGain         = { "a3d_RefGain", "0.4", 0 };
CVariable a3d_Bloat           = { "a3d_Bloat", "2", 0 };
CVariable a3d_Distance        = { "a3d_Distance", "100", 0 };
CVariable a3d_Geometry        = { "a3d_Geometry", "1", 0 };
CVariable a3d_NumPolys        = { "a3d_NumPolys", "400", 0 };
CVariable a3d_PolySize        = { "a3d_PolySize", "1000", 0 };
CVariable a3d_PolyKeep        = { "a3d_PolyKeep", "100000", 0 };
CVariable a3d_PolyReflectSize = { "a3d_PolyReflectSize", "1000", 0 };
CVariable a3d_OccFactor       = { "a3d_OccFactor", "0.25", 0 };
CVariable a3d_Occ_Eq          = { "a3d_Occ_Eq", "1", 0 };
CVariable a3d_MinDistance     = { "a3d_MinDistance", "3", 0 };
CVariable a3d_MaxDistance     = { "a3d_MaxDistance", "1000", 0 };
CVariable a3d_FogEq           = { "a3d_FogEq", "0.8", 0 };
CVariable a3d_WaterEq         = { "a3d_WaterEq", "0.2", 0 };
CVariable a3d_HardwareOnly    = { "a3d_HardwareOnly", "1", 0 };

float CA3D::sListenerOrigin[3];

namespace {
const float kZero[3] = { 0, 0, 0 };
}

// In registration order.
CVariable* const kVariables[] = { &a3d_DopplerFactor, &a3d_RollOffFactor, &a3d_UseReflections, &a3d_UseOcclusions,
                                  &a3d_RefDelay, &a3d_RefGain, &a3d_Bloat, &a3d_Distance, &a3d_Geometry,
                                  &a3d_NumPolys, &a3d_PolySize, &a3d_PolyKeep, &a3d_PolyReflectSize,
                                  &a3d_OccFactor, &a3d_Occ_Eq, &a3d_MinDistance, &a3d_MaxDistance, &a3d_FogEq,
                                  &a3d_WaterEq, &a3d_HardwareOnly };

CA3D::CA3D()
{
    for (CVariable* v : kVariables)
        RegisterDeviceVariable(v);
    mnType = SOUND_A3D;
}

CA3D::~CA3D()
{
    mfShutdown();
}

// Releases the sources, listener, cached lists, material and geometry before the root they came
// from. The pointers are nulled, so the destructor can call this again after mfInit has already
// cleaned up a failed start.
void CA3D::mfShutdown()
{
    if (mpChannels)
    {
        for (int i = 0; i < mnChannels; i++)
        {
            mpChannels[i].mbActive = 0;
            if (mpChannels[i].mpSource)
            {
                mpChannels[i].mpSource->Stop();
                mpChannels[i].mpSource->Release();
            }
        }
        delete[] mpChannels;
    }
    mpChannels = nullptr;
    mnChannels = 0;
    if (mpListener)
        mpListener->Release();
    mpListener = nullptr;
    mfFlushCache();
    if (mpMaterial)
        mpMaterial->Release();
    if (mpGeom)
        mpGeom->Release();
    // CoUninitialize balances the CoInitialize of mfInit and must follow the last Release. A
    // non-null mpRoot is the sign that this balance is still owed.
    if (mpRoot)
    {
        mpRoot->Release();
        CoUninitialize();
    }
    mpMaterial = nullptr;
    mpGeom = nullptr;
    mpRoot = nullptr;
}

// Returns 1 when the device is ready, else 0. Once mpRoot exists, each failing exit goes through
// mfShutdown. Geometry is optional: without its interface mpGeom stays null, the start goes on,
// and later code tests the pointer.
int CA3D::mfInit()
{
    gpSystem->mfPrintf(4, "...Try to using Aureal A3D driver...\n");
    if (FAILED(A3dRegister()))
    {
        gpSystem->mfPrintf(4, "...Failed to Register the COM objects for A3D\n");
        return 0;
    }
    if (FAILED(CoInitialize(nullptr)))
    {
        gpSystem->mfPrintf(4, "...Failed to get A3D interface\n");
        return 0;
    }
    if (FAILED(CoCreateInstance(CLSID_A3dApi, nullptr, CLSCTX_INPROC_SERVER, IID_IA3d4, (void**)&mpRoot)) || !mpRoot)
    {
        // With a null root mfShutdown would skip CoUninitialize, so it is called here.
        mpRoot = nullptr;
        CoUninitialize();
        gpSystem->mfPrintf(4, "...Failed to get A3D interface\n");
        return 0;
    }

    if (FAILED(mpRoot->QueryInterface(IID_IA3dGeom, (void**)&mpGeom)) || !mpGeom)
    {
        mpGeom = nullptr;
        gpSystem->mfPrintf(4, "...Failed to get IA3dGeom interface\n");
    }
    else
    {
        if (a3d_UseOcclusions.mValue != 0)
            mpGeom->Enable(A3D_OCCLUSIONS);
        if (a3d_UseReflections.mValue != 0)
            mpGeom->Enable(A3D_1ST_REFLECTIONS);
        mpGeom->SetReflectionDelayScale(a3d_RefDelay.mValue);
        mpGeom->SetReflectionGainScale(a3d_RefGain.mValue);
        if (SUCCEEDED(mpGeom->NewMaterial(&mpMaterial)) && mpMaterial)
        {
            mpMaterial->SetOcclusion(0.25f, 0.75f);
            mpMaterial->SetReflectance(1.0f, 1.0f);
        }
        // This is 200 units squared, the limit for Dist2 in mfGeometryPass.
        mflMoveDistance2 = 40000.0f;
        mpGeom->LoadIdentity();
        mpGeom->Rotate3f(90, 1, 0, 0);
        mpRoot->SetCompatibilityValue(1001, 1);
        mpGeom->SetBloat(a3d_Bloat.mValue);
        mpGeom->SetOcclusionLevels(4);
        mpGeom->SetReflectionLevels(2);
        mfFlushCache();
    }

    if (FAILED(mpRoot->Init(nullptr, 194, 0)))
    {
        gpSystem->mfPrintf(4, "...Failed to Initialize A3droot\n");
        mfShutdown();
        return 0;
    }
    if (FAILED(mpRoot->SetCooperativeLevel(ghWnd, A3D_CL_NORMAL)))
    {
        gpSystem->mfPrintf(4, "...Failed to set A3D_CL_NORMAL Cooperative Level\n");
        mfShutdown();
        return 0;
    }
    A3DCAPS_HARDWARE caps = {};
    caps.dwSize = sizeof caps;
    mpRoot->GetHardwareCaps(&caps);
    // True only when neither flag is set, so one of the two is enough. With a3d_HardwareOnly at 0
    // the start goes on even without both.
    if (!(caps.dwFlags & (A3D_HW_FLAG_ACCELERATED | A3D_HW_FLAG_GEOMETRY)))
    {
        gpSystem->mfPrintf(4, "...No hardware acceleration in A3D\n");
        if (a3d_HardwareOnly.mValue != 0)
        {
            mfShutdown();
            return 0;
        }
    }
    mpRoot->SetCompatibilityValue(1011, 1);
    if (!mpRoot->IsFeatureAvailable(A3D_1ST_REFLECTIONS))
        gpSystem->mfPrintf(4, "...No hardware supported for reflections in A3D\n");

    if (FAILED(mpRoot->QueryInterface(IID_IA3dListener, (void**)&mpListener)) || !mpListener)
    {
        mpListener = nullptr;
        gpSystem->mfPrintf(4, "...Failed to get A3dListener interface\n");
        mfShutdown();
        return 0;
    }

    mnChannels = gSound.mnChannels;
    mpChannels = new SA3DChannel[mnChannels];
    // The zeroes matter on failure: mfShutdown tests mpSource in every channel, also in those the
    // loop has not reached. A zero mflReleaseTime also tells mfFindChannel that the channel can be
    // taken at once.
    memset((void*)mpChannels, 0, sizeof(SA3DChannel) * mnChannels);
    for (int i = 0; i < mnChannels; i++)
    {
        SA3DChannel& ch = mpChannels[i];
        if (FAILED(mpRoot->NewSource(A3DSOURCE_TYPEDEFAULT, &ch.mpSource)) || !ch.mpSource)
        {
            ch.mpSource = nullptr;
            gpSystem->mfPrintf(4, "...Failed to Create New Source in A3D\n");
            mfShutdown();
            return 0;
        }
        const bool music = i == gSound.mnMusicChannel;
        WAVEFORMATEX f = {};
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = (WORD)(music ? gSound.mnMusChannels : 1);
        f.nSamplesPerSec = (DWORD)(music ? gSound.mnMusFrequency : gSound.mnFrequency);
        f.wBitsPerSample = (WORD)(music ? gSound.mnMusBits : gSound.mnBits);
        f.nBlockAlign = (WORD)(f.nChannels * f.wBitsPerSample / 8);
        f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
        f.cbSize = 18;
        if (FAILED(ch.mpSource->SetWaveFormat(&f)))
        {
            gpSystem->mfPrintf(4, "...Failed to SetWaveFormat for A3D source\n");
            mfShutdown();
            return 0;
        }
    }
    // Positions and velocities are multiplied by this before they reach the driver: with
    // a3d_Distance 100 a coordinate of 250 becomes 2.5. A distance of 0 or less avoids the
    // division and puts every position at 0.
    mflScale = a3d_Distance.mValue > 0 ? 1.0f / a3d_Distance.mValue : 0.0f;
    mflBloat = a3d_Bloat.mValue;
    mnNumPolys = a3d_NumPolys.mnValue;
    // Compared with Cross2, a squared value: 1000 becomes 10,000,000, met by a cross product about
    // 3162 long, a triangle of about 1581 square units.
    mflPolySize = a3d_PolySize.mValue * 10000.0f;
    mflPolyKeep = a3d_PolyKeep.mValue * 10000.0f;
    mflPolyReflectSize = a3d_PolyReflectSize.mValue * 10000.0f;
    mbUseOcclusions = a3d_UseOcclusions.mValue != 0;
    mbUseReflections = a3d_UseReflections.mValue != 0;
    mflOcclusion[0] = 0.25f;
    mflOcclusion[1] = 0.75f;
    // The values are taken: only later changes count as modified.
    for (CVariable* v : kVariables)
        v->mnFlags &= ~VF_MODIFIED;
    gpSystem->mfPrintf(4, "...Aureal A3D System initialized Ok\n");
    return 1;
}

// Readies a channel for the item and returns its index, or -1. A channel of 0 or more is taken as
// given and whatever it plays is stopped, so the caller must have checked the upper bound. A
// negative one starts a search, which passes over active channels.
int CA3D::mfFindChannel(int positioned, const CSoundItem* item, int channel)
{
    int n = -1;
    if (channel >= 0)
    {
        if (mpChannels[channel].mbActive)
            mfFreeChannel(&mpChannels[channel]);
        n = channel;
    }
    else
    {
        // Positioned sounds search below mn3DChannels, the others from there up to the music
        // channel, which is itself left out.
        const int from = positioned ? 0 : gSound.mn3DChannels;
        const int to = positioned ? gSound.mn3DChannels : gSound.mnMusicChannel;
        const float now = gHostState.mflCurTime;
        float oldest = 0;
        for (int i = from; i < to && i < mnChannels; i++)
        {
            const SA3DChannel& ch = mpChannels[i];
            if (ch.mbActive)
                continue;
            // Zero means no release since the channel was set up or last filled, so it is taken at
            // once.
            if (ch.mflReleaseTime == 0)
            {
                n = i;
                break;
            }
            // Otherwise the longest idle channel wins: at time 6.0 a release at 3.2 beats one at
            // 5.0. The strict comparison leaves out a channel released at the current time.
            if (ch.mflReleaseTime < now && (n < 0 || ch.mflReleaseTime < oldest))
            {
                n = i;
                oldest = ch.mflReleaseTime;
            }
        }
        if (n < 0)
            return -1;
    }
    SA3DChannel& ch = mpChannels[n];
    ch.mnSize = item->mnSize;
    ch.mnRate = item->mnRate;
    ch.mnBits = item->mnBits;
    if (FAILED(ch.mpSource->AllocateWaveData(item->mnSize)))
    {
        gpSystem->mfPrintf(3, "...Failed to AllocateWaveData for A3D source\n");
        return -1;
    }
    if (FAILED(ch.mpSource->SetDopplerScale(a3d_RollOffFactor.mValue)))
    {
        gpSystem->mfPrintf(3, "...Failed to SetDopplerScale for A3D source\n");
        return -1;
    }
    return n;
}

// Fills a channel with the samples and settings but does not start it; mfUpdate calls Play.
// Returns 1 when a channel was set up, and 0 on failure or when the same loop is already running.
// A loop must be requested again in each frame, since mfUpdate frees loops whose mnFrame is not
// the current one.
int CA3D::mfPlay(int index, int channel, int object, int flags, const float* origin, const float* velocity,
                 const float* angles, int group, int volume)
{
    CSoundItem* item = gSound.mfItem(index);
    if (!item || !item->mbLoaded || !mpChannels || item->mnSize <= 0)
        return 0;
    const bool positioned = (flags & SND_POSITIONED) != 0;
    // Music aside, an object holds one loop at a time. Asking for the running one only renews its
    // frame stamp; asking for a different one stops it first.
    if ((flags & SND_LOOP) && !(flags & SND_MUSIC))
        for (int i = 0; i < mnChannels; i++)
        {
            SA3DChannel& ch = mpChannels[i];
            if (!ch.mbActive || ch.mnObject != object || !(ch.mnFlags & SND_LOOP) || (ch.mnFlags & SND_MUSIC) ||
                (ch.mnFlags & 0x4000))
                continue;
            if (ch.mnSound == index)
            {
                ch.mnFrame = gcCLG.mFrameCount;
                return 0;
            }
            mfStop(i, -1, 0, -1);
        }
    int wanted = -1;
    if (flags & SND_CHANNEL)
    {
        wanted = channel;
        // Without a position the number counts from the first channel after the 3D ones: with 8 of
        // those, channel 2 becomes 10.
        if (!positioned && wanted >= 0 && wanted < gSound.mn3DChannels)
            wanted += gSound.mn3DChannels;
        if (wanted < 0 || wanted >= mnChannels)
            return 0;
    }
    const int n = mfFindChannel(positioned, item, wanted);
    if (n < 0)
        return 0;
    SA3DChannel& ch = mpChannels[n];
    ch.mnSound = index;
    // These bits are channel state and must not come in from the caller: 0x100 says Play was
    // called, 0x200 that the sound is positioned, 0x1000 that its position is to be sent again,
    // 0x4000 that it is to be stopped.
    ch.mnFlags = flags & ~(0x100 | 0x200 | 0x1000 | 0x4000);
    ch.mnObject = object;
    ch.mnGroup = group;
    ch.mflReleaseTime = 0;
    ch.mnFrame = gcCLG.mFrameCount;
    if (positioned)
    {
        // Sounds of the player's own object start at the view origin, whatever origin was passed.
        const bool local = object > 0 && object == gcCLG.mnPlayerNum;
        ch.mnFlags |= 0x200;
        memcpy(ch.mOrigin, local ? gcCLG.mViewOrigin : (origin ? origin : kZero), sizeof ch.mOrigin);
        memcpy(ch.mAngles, angles ? angles : kZero, sizeof ch.mAngles);
    }
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // The lock starts at 0 and covers the whole buffer, so one span must come back and the second
    // must be empty. The single copy below relies on this.
    if (FAILED(ch.mpSource->Lock(0, ch.mnSize, &p1, &n1, &p2, &n2, 0)))
    {
        gpSystem->mfPrintf(3, "...Failed to Lock A3D source\n");
        return 0;
    }
    NASSERT(p1 != NULL);
    NASSERT(n1 == (DWORD)ch.mnSize);
    NASSERT(0 == n2);
    NASSERT(NULL == p2);
    memcpy(p1, item->mpData, ch.mnSize);
    if (FAILED(ch.mpSource->Unlock(p1, n1, p2, n2)))
        gpSystem->mfPrintf(3, "...Failed to UnLock A3D source\n");
    // Clamped to 0..255 and scaled to 0..1: 51 gives 0.2 and 300 gives 1.0. Without SND_VOLUME the
    // argument is ignored.
    ch.mflVolume = (flags & SND_VOLUME) ? (volume < 0 ? 0 : (volume > 255 ? 255 : volume)) / 255.0f : 1.0f;
    // No clamped gain equals -1, so the first mfSetGain reaches the driver.
    ch.mflLastGain = -1.0f;
    if (positioned)
    {
        const float* v = (flags & SND_VELOCITY) && velocity ? velocity : kZero;
        if (FAILED(ch.mpSource->SetPosition3f(ch.mOrigin[0] * mflScale, ch.mOrigin[1] * mflScale,
                                              ch.mOrigin[2] * mflScale)))
        {
            gpSystem->mfPrintf(3, "...Failed to SetPosition for A3D source\n");
            return 0;
        }
        if (FAILED(ch.mpSource->SetVelocity3f(v[0] * mflScale, v[1] * mflScale, v[2] * mflScale)))
        {
            gpSystem->mfPrintf(3, "...Failed to SetVelocity for A3D source\n");
            return 0;
        }
        if (flags & SND_ANGLES)
        {
            float f[3], u[3];
            AnglesToAxes(ch.mAngles, f, nullptr, u);
            if (FAILED(ch.mpSource->SetOrientation6f(f[0], f[1], f[2], u[0], u[1], u[2])))
            {
                gpSystem->mfPrintf(3, "...Failed to SetOrientation for A3D source\n");
                return 0;
            }
            if (FAILED(ch.mpSource->SetCone(90, 120, 0)))
            {
                gpSystem->mfPrintf(3, "...Failed to SetCone for A3D source\n");
                return 0;
            }
        }
        if (FAILED(ch.mpSource->SetMinMaxDistance(a3d_MinDistance.mValue, a3d_MaxDistance.mValue, 0)))
        {
            gpSystem->mfPrintf(3, "...Failed to SetMinMaxDistance for A3D source\n");
            return 0;
        }
        ch.mpSource->SetRenderMode(A3DSOURCE_RENDERMODE_A3D);
    }
    else if (FAILED(ch.mpSource->SetRenderMode(n == gSound.mnMusicChannel ? A3DSOURCE_RENDERMODE_NATIVE
                                                                          : A3DSOURCE_RENDERMODE_A3D)))
    {
        gpSystem->mfPrintf(3, "...Failed to SetRenderMode for A3D source\n");
        return 0;
    }
    // Set last, so a failure after the channel was chosen leaves it idle and open to the next
    // search.
    ch.mbActive = 1;
    return 1;
}

// Stops the source but keeps it for the next sound. The release time feeds the search in
// mfFindChannel.
void CA3D::mfFreeChannel(SA3DChannel* ch)
{
    ch->mflReleaseTime = gHostState.mflCurTime;
    ch->mbActive = 0;
    ch->mnFlags &= ~(0x100 | 0x4000);
    ch->mpSource->Stop();
}

// Works in two steps: matching channels get the 0x4000 mark, then marked active channels are
// freed. A channel index out of range means all channels. A negative object matches everything;
// otherwise the object must be equal and mnGroup must share a bit with mask, so group 4 is hit by
// mask 6 but not by 3.
int CA3D::mfStop(int channel, int object, int, int mask)
{
    if (!mpChannels)
        return 1;
    int first = 0, last = mnChannels - 1;
    if (channel >= 0 && channel < mnChannels)
        first = last = channel;
    for (int i = first; i <= last; i++)
    {
        SA3DChannel& ch = mpChannels[i];
        if (object < 0 || (ch.mnObject == object && (ch.mnGroup & mask)))
            ch.mnFlags |= 0x4000;
    }
    // Forgetting the model makes the next geometry pass flush the cached lists.
    if (object == -2)
        mpCacheModel = nullptr;
    for (int i = 0; i < mnChannels; i++)
        if (mpChannels[i].mbActive && (mpChannels[i].mnFlags & 0x4000))
            mfFreeChannel(&mpChannels[i]);
    if (mpRoot)
        mpRoot->Flush();
    return 1;
}

void CA3D::mfSetListener(const float* origin, const float* velocity, const float* angles)
{
    const float* o = origin ? origin : kZero;
    // An x coordinate of 100000 or more on either side counts as no position. The driver's
    // listener is then left alone, but the origin is still stored so that mfUpdate can make the
    // same test.
    if (mpListener && fabsf(o[0]) < 100000)
    {
        float f[3], u[3];
        AnglesToAxes(angles ? angles : kZero, f, nullptr, u);
        if (mpGeom)
        {
            mpGeom->LoadIdentity();
            mpGeom->Rotate3f(90, 1, 0, 0);
        }
        const float* v = velocity ? velocity : kZero;
        mpListener->SetPosition3f(o[0] * mflScale, o[1] * mflScale, o[2] * mflScale);
        mpListener->SetOrientation6f(f[0], f[1], f[2], u[0], u[1], u[2]);
        mpListener->SetVelocity3f(v[0] * mflScale, v[1] * mflScale, v[2] * mflScale);
    }
    memcpy(sListenerOrigin, o, sizeof sListenerOrigin);
}

// Multiplies factor, channel volume and the music or effects master volume: 0.5 * 0.2 * 0.8 gives
// 0.08. The product is clamped to 0..1 and sent only when it differs from the last one, which
// spares driver calls.
void CA3D::mfSetGain(SA3DChannel* ch, float factor)
{
    const float master = (ch->mnFlags & SND_MUSIC) ? s_MusVolume.mValue : s_SfxVolume.mValue;
    float x = factor * ch->mflVolume * master;
    x = x < 0 ? 0 : (x > 1 ? 1 : x);
    if (x == ch->mflLastGain)
        return;
    ch->mflLastGain = x;
    if (FAILED(ch->mpSource->SetGain(x)))
        gpSystem->mfPrintf(3, "...Failed to SetGain for A3D source\n");
}

// Must run after the mfPlay calls of the frame, or requested loops would be taken for dropped
// ones. Active channels are started, polled or freed here; positioned ones then get their
// equalisation, position and gain. Geometry comes last, before the closing Flush.
void CA3D::mfUpdate()
{
    if (!mpChannels)
        return;
    mfApplyVariables();
    float eq = 1.0f, factor = 1.0f;
    const bool listenerValid = mpListener && fabsf(sListenerOrigin[0]) < 100000;
    if (listenerValid)
    {
        mpListenerLeaf = gcCLG.mpViewLeaf;
        // The 0x38 bits win over 0x80 when both are set. The results are used for positioned
        // channels only.
        if (gcCLG.mnViewContents & 0x38)
            eq = a3d_WaterEq.mValue, factor = 0.5f;
        else if (gcCLG.mnViewContents & 0x80)
            eq = a3d_FogEq.mValue, factor = 0.8f;
    }
    for (int i = 0; i < mnChannels; i++)
    {
        SA3DChannel* ch = &mpChannels[i];
        if (!ch->mbActive)
            continue;
        if (ch->mnFlags & 0x4000)
        {
            mfFreeChannel(ch);
            continue;
        }
        const bool current = ch->mnFrame == gcCLG.mFrameCount;
        if (ch->mnFlags & SND_LOOP)
        {
            if (!current)
            {
                mfFreeChannel(ch);
                continue;
            }
            // Play is called once per loop. If it fails the bit stays clear, and the next update
            // tries again as long as the loop is still requested.
            if (!(ch->mnFlags & 0x100))
            {
                if (FAILED(ch->mpSource->Play(A3D_LOOPED)))
                {
                    gpSystem->mfPrintf(3, "...Failed to Playing A3D source\n");
                    continue;
                }
                ch->mnFlags |= 0x100;
            }
        }
        else if (ch->mnFlags & 0x100)
        {
            // A started one-shot is polled until the driver no longer reports it as playing; then
            // its channel is freed.
            DWORD status = 0;
            if (FAILED(ch->mpSource->GetStatus(&status)))
            {
                gpSystem->mfPrintf(3, "...Failed to GetStatus for A3D source\n");
                continue;
            }
            if (!(status & A3DSTATUS_PLAYING))
            {
                mfFreeChannel(ch);
                continue;
            }
        }
        else
        {
            if (FAILED(ch->mpSource->Play(A3D_SINGLE)))
            {
                gpSystem->mfPrintf(3, "...Failed to Playing A3D source\n");
                continue;
            }
            ch->mnFlags |= 0x100;
        }
        if (!(ch->mnFlags & 0x200))
        {
            mfSetGain(ch, 1.0f);
            continue;
        }
        if (FAILED(ch->mpSource->SetEq(eq)))
        {
            gpSystem->mfPrintf(3, "...Failed to SetEq for A3D source\n");
            continue;
        }
        // The source follows its object as long as the client returns one. A move of more than
        // 0.031 on one axis is enough to copy all three coordinates.
        if (ch->mnObject > 0)
            if (const CCObject* o = gcCLG.mfHeldObject(ch->mnObject))
            {
                for (int k = 0; k < 3; k++)
                    if (fabsf(o->mOrigin[k] - ch->mOrigin[k]) > 0.031f)
                    {
                        memcpy(ch->mOrigin, o->mOrigin, sizeof ch->mOrigin);
                        ch->mnFlags |= 0x1000;
                        break;
                    }
                if (ch->mnFlags & SND_ANGLES)
                    memcpy(ch->mAngles, o->mAngles, sizeof ch->mAngles);
            }
        if (ch->mnFlags & 0x1000)
        {
            ch->mpSource->SetPosition3f(ch->mOrigin[0] * mflScale, ch->mOrigin[1] * mflScale,
                                        ch->mOrigin[2] * mflScale);
            if (ch->mnFlags & SND_ANGLES)
            {
                float f[3], u[3];
                AnglesToAxes(ch->mAngles, f, nullptr, u);
                ch->mpSource->SetOrientation6f(f[0], f[1], f[2], u[0], u[1], u[2]);
            }
        }
        mfSetGain(ch, factor);
    }
    // The node marks must come from the current frame, because mfCollectLeaves picks leaves by
    // visframe. Otherwise Clear runs and no list is called after it.
    if (listenerValid && gcCLG.mnVisFrame && gcCLG.mnSceneNodeFrame == gHostState.mnFrameNumber &&
        a3d_Geometry.mValue != 0 && mpGeom)
        mfGeometryEntry(sListenerOrigin);
    else
        mpRoot->Clear();
    mpRoot->Flush();
}

// Carries changed variables over to the driver. The copies in the members tell a real change from
// a variable set again to its old value. Changes that affect cached lists set mbChanged, so the
// next pass builds them anew.
void CA3D::mfApplyVariables()
{
    // Clears the flag as it tests it, so each change is handled once.
    auto take = [](CVariable& v) {
        if (!(v.mnFlags & VF_MODIFIED))
            return false;
        v.mnFlags &= ~VF_MODIFIED;
        return true;
    };
    if (take(a3d_DopplerFactor))
    {
        // The flag is cleared again after mfSetValue, so that the correction is not taken for a
        // new change.
        if (a3d_DopplerFactor.mValue < 0)
            a3d_DopplerFactor.mfSetValue(0), a3d_DopplerFactor.mnFlags &= ~VF_MODIFIED;
        mpRoot->SetDopplerScale(a3d_DopplerFactor.mValue);
    }
    if (mpGeom)
    {
        if (take(a3d_RefDelay))
            mpGeom->SetReflectionDelayScale(a3d_RefDelay.mValue);
        if (take(a3d_RefGain))
            mpGeom->SetReflectionGainScale(a3d_RefGain.mValue);
        if (take(a3d_Bloat) && a3d_Bloat.mValue != mflBloat)
        {
            mflBloat = a3d_Bloat.mValue;
            mpGeom->SetBloat(mflBloat);
        }
    }
    if (take(a3d_Distance))
    {
        if (a3d_Distance.mValue < 0)
            a3d_Distance.mfSetValue(0), a3d_Distance.mnFlags &= ~VF_MODIFIED;
        mpRoot->SetCompatibilityValue(1011, (DWORD)a3d_Distance.mValue);
        mflScale = a3d_Distance.mValue > 0 ? 1.0f / a3d_Distance.mValue : 0.0f;
    }
    auto threshold = [&](CVariable& v, float& copy) {
        if (take(v) && v.mValue * 10000.0f != copy)
        {
            copy = v.mValue * 10000.0f;
            mbChanged = 1;
        }
    };
    threshold(a3d_PolySize, mflPolySize);
    threshold(a3d_PolyKeep, mflPolyKeep);
    threshold(a3d_PolyReflectSize, mflPolyReflectSize);
    if (take(a3d_NumPolys) && a3d_NumPolys.mnValue != mnNumPolys)
    {
        mnNumPolys = a3d_NumPolys.mnValue;
        mbChanged = 1;
    }
    // Compares on and off only: a change from 1 to 2 makes no driver call.
    auto feature = [&](CVariable& v, int& copy, DWORD bit) {
        if (!take(v) || (v.mValue != 0) == (copy != 0))
            return;
        copy = v.mValue != 0;
        if (mpGeom)
        {
            if (copy)
                mpGeom->Enable(bit);
            else
                mpGeom->Disable(bit);
        }
    };
    feature(a3d_UseReflections, mbUseReflections, A3D_1ST_REFLECTIONS);
    feature(a3d_UseOcclusions, mbUseOcclusions, A3D_OCCLUSIONS);
    // Both flags are taken before the test. With the calls inside the || the second would be
    // skipped whenever the first was true.
    const bool occ = take(a3d_OccFactor), eq = take(a3d_Occ_Eq);
    if ((occ || eq) && (a3d_OccFactor.mValue != mflOcclusion[0] || a3d_Occ_Eq.mValue != mflOcclusion[1]))
    {
        mflOcclusion[0] = a3d_OccFactor.mValue;
        mflOcclusion[1] = a3d_Occ_Eq.mValue;
        mbChanged = 1;
        if (mpMaterial)
            mpMaterial->SetOcclusion(mflOcclusion[0], mflOcclusion[1]);
    }
}

// The cache owns its lists, so they are released here. mnFrameLists goes to 0 because mpFrameLists
// would otherwise point to released lists, and mpFirstLeaf is dropped because its entry is gone.
void CA3D::mfFlushCache()
{
    for (SA3DCacheBucket& b : mCache)
    {
        for (int i = 0; i < b.mnCount; i++)
            if (b.mEntries[i].mpList)
                b.mEntries[i].mpList->Release();
        b.mnCount = 0;
    }
    mnFrameLists = 0;
    mpFirstLeaf = nullptr;
}

void CA3D::mfGeometryEntry(const float* listener)
{
    mflGeomScale = a3d_Distance.mValue;
    // The pass divides by this value.
    if (mflGeomScale == 0)
        return;
    memcpy(mListenerPos, listener, sizeof mListenerPos);
    const CModelBsp* model = gWorld.mcpModel;
    if (mbChanged)
    {
        if (model != mpCacheModel || mbChanged)
        {
            mfFlushCache();
            mpCacheModel = model;
        }
    }
    if (model)
        mfGeometryPass(model);
    // The new settings are used up; left set, this would flush the cache in every frame.
    mbChanged = 0;
}

static float Dist2(const float* a, const float* b)
{
    float d = 0;
    for (int i = 0; i < 3; i++)
        d += (a[i] - b[i]) * (a[i] - b[i]);
    return d;
}

// Chooses the visible leaves around the listener and calls their lists, nearest first. Lists of
// earlier passes are reused through the cache, and those unused for too long are released before
// the new pass begins.
void CA3D::mfGeometryPass(const CModelBsp* model)
{
    if (model != mpCacheModel)
    {
        // A level change since the last pass: nothing cached belongs to it.
        mfFlushCache();
        mpCacheModel = model;
        mbChanged = 1;
    }
    // Unless something changed, the last pass stands while the listener is in the same leaf, or
    // has entered another but moved less than 200 units: 150 gives 22500, below 40000.
    if (!mbChanged &&
        (mpListenerLeaf == mpLastPassLeaf || Dist2(mListenerPos, mLastPassPos) < mflMoveDistance2))
        return;

    // The first leaf of the last pass was made at finer detail.
    if (mpFirstLeaf)
    {
        // Must be the same hash as in RenderLeaf, or the entry would not be found.
        const unsigned k = (unsigned)(uintptr_t)mpFirstLeaf;
        SA3DCacheBucket& b = mCache[(k + (k >> 6) + (k >> 3)) % A3D_CACHE_BUCKETS];
        for (int i = 0; i < b.mnCount; i++)
            if (b.mEntries[i].mpLeaf == mpFirstLeaf)
            {
                b.mEntries[i].mpList->Release();
                // The last entry fills the gap; the order within a bucket has no meaning.
                b.mEntries[i] = b.mEntries[--b.mnCount];
                break;
            }
    }
    mpLastPassLeaf = mpListenerLeaf;
    memcpy(mLastPassPos, mListenerPos, sizeof mLastPassPos);

    // mnPass still holds the number of the last pass. At 10, lists stamped 10 or 9 stay and older
    // ones go, so a leaf may miss one pass and keep its list.
    for (SA3DCacheBucket& b : mCache)
    {
        int kept = 0;
        for (int i = 0; i < b.mnCount; i++)
        {
            SA3DCacheEntry& e = b.mEntries[i];
            if (e.mnStamp == mnPass || e.mnStamp + 1 == mnPass)
                b.mEntries[kept++] = e;
            else
                e.mpList->Release();
        }
        b.mnCount = kept;
    }
    // Once the counter has wrapped, old stamps can no longer be compared with it.
    if (++mnPass == 0)
        mfFlushCache();

    mpGeom->LoadIdentity();
    mpGeom->Rotate3f(90, 1, 0, 0);
    // Vertices are sent in world units; this gives them the same scale as the positions multiplied
    // by mflScale.
    mpGeom->Scale3f(1 / mflGeomScale, 1 / mflGeomScale, 1 / mflGeomScale);
    mnLeafs = mnPolys = mnFrameLists = 0;

    if (model->mNumNodes > 0)
        mfCollectLeaves(&model->mNodes.mpData[0]);
    auto centre2 = [&](const SBspLeaf* l) {
        float c[3];
        for (int i = 0; i < 3; i++)
            c[i] = (l->mins[i] + l->maxs[i]) * 0.5f;
        return Dist2(mLastPassPos, c);
    };
    // Near leaves come first because the loop below stops at mnNumPolys. Equal distances keep the
    // order of the tree walk.
    std::stable_sort(mpLeafs, mpLeafs + mnLeafs,
                     [&](const SBspLeaf* a, const SBspLeaf* b) { return centre2(a) < centre2(b); });
    mpFirstLeaf = mnLeafs ? mpLeafs[0] : nullptr;
    // Cached lists add nothing to mnPolys, so the limit counts the triangles newly made in this
    // pass.
    for (int i = 0; i < mnLeafs && mnPolys < mnNumPolys; i++)
    {
        // The nearest leaf gets a hundredth of the squared threshold, which is a tenth in area:
        // 10,000,000 becomes 100,000, so a cross product of about 316 is enough instead of 3162.
        const float div = i == 0 ? 100.0f : 1.0f;
        mflSizeThreshold = mflPolySize / div;
        mflReflectThreshold = mflPolyReflectSize / div;
        if (IA3dList* list = RenderLeaf(mpLeafs[i]))
            mpFrameLists[mnFrameLists++] = list;
    }
    mpRoot->Clear();
    for (int i = 0; i < mnFrameLists; i++)
        mpFrameLists[i]->Call();
}

// Recurses into the first child and loops on the second. A branch ends at null, at solid, or at a
// node whose visframe is not the current one; contents other than -1 mean a leaf. The limit is
// tested before each node, so mpLeafs gets at most A3D_MAX_PASS_LEAFS entries.
void CA3D::mfCollectLeaves(const SBspLink* node)
{
    while (node && mnLeafs < A3D_MAX_PASS_LEAFS)
    {
        if (node->contents == CONTENTS_SOLID || node->visframe != gcCLG.mnVisFrame)
            return;
        if (node->contents != -1)
        {
            mpLeafs[mnLeafs++] = static_cast<const SBspLeaf*>(node);
            return;
        }
        const SBspNode* n = static_cast<const SBspNode*>(node);
        mfCollectLeaves(n->children[0]);
        node = n->children[1];
    }
}

// Opens a list in triangle mode with the material bound, or returns null. The caller must end the
// geometry first and then the list.
IA3dList* CA3D::NewList()
{
    IA3dList* list = nullptr;
    if (FAILED(mpGeom->NewList(&list)) || !list)
    {
        gpSystem->mfPrintf(3, "CA3D::NewList: RenderLeaf critically failed to create a list!\n");
        return nullptr;
    }
    list->Begin();
    mpGeom->BindMaterial(mpMaterial);
    mpGeom->Begin(A3D_TRIANGLES);
    return list;
}

// The squared length of the cross product of the edges a-b and a-c.
static float Cross2(const float* a, const float* b, const float* c)
{
    const float u[3] = { b[0] - a[0], b[1] - a[1], b[2] - a[2] };
    const float v[3] = { c[0] - a[0], c[1] - a[1], c[2] - a[2] };
    const float x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
    // Equals four times the squared area: two edges of 10 at a right angle give 100 * 100 = 10000
    // for an area of 50.
    return x * x + y * y + z * z;
}

// Returns the leaf's list from the cache or builds one from its faces, and null when no triangle
// qualifies. The cache keeps ownership, so the caller must not release the list.
IA3dList* CA3D::RenderLeaf(const SBspLeaf* leaf)
{
    const unsigned k = (unsigned)(uintptr_t)leaf;
    SA3DCacheBucket& bucket = mCache[(k + (k >> 6) + (k >> 3)) % A3D_CACHE_BUCKETS];
    for (int i = 0; i < bucket.mnCount; i++)
        if (bucket.mEntries[i].mpLeaf == leaf)
        {
            // The fresh stamp carries the list through the clean-up of the next two passes.
            bucket.mEntries[i].mnStamp = mnPass;
            return bucket.mEntries[i].mpList;
        }

    IA3dList* list = nullptr;
    bool opened = false;
    for (int f = 0; f < leaf->numleafsurfaces && mnPolys < mnNumPolys; f++)
    {
        const SSurface* surf = leaf->firstleafsurface[f];
        if (!surf || !surf->element || surf->element->mnKind != eRE_BspFace)
            continue;
        const CREBspFace* face = static_cast<const CREBspFace*>(surf->element);
        const int n = face->mnNumVerts;
        if (n < 3 || !face->mpVerts)
            continue;
        auto V = [&](int i) { return face->mpVerts[i].xyz; };
        // When the first three vertices are nearly in line, the fan starts at i = 2.
        const int first = Cross2(V(0), V(1), V(2)) < 0.031f ? 2 : 1;
        // Every triangle of the fan (0, i, i+1), the last one included.
        for (int i = first; i <= n - 2 && mnPolys < mnNumPolys; i++)
        {
            // At the last triangle i + 2 equals n, one past the last vertex, so the test is left
            // out there. With n = 4 the fan is (0,1,2) and (0,2,3), and only i = 1 is tested.
            if (i < n - 2 && Cross2(V(i), V(i + 1), V(i + 2)) < 0.031f)
                continue;
            const float q = Cross2(V(0), V(i), V(i + 1));
            if (q < mflSizeThreshold)
                continue;
            mnPolys++;
            if (!opened)
            {
                opened = true;
                list = NewList();
            }
            // With a3d_PolySize and a3d_PolyReflectSize equal, as by default, each triangle that
            // gets here is marked 66.
            mpGeom->SetPolygonMarks(q < mflReflectThreshold ? 64 : 66);
            // All triangles of a surface share its address as their tag, which tells them from
            // those of other surfaces.
            mpGeom->Tag((uintptr_t)surf);
            for (int v : { 0, i, i + 1 })
                mpGeom->Vertex3f(V(v)[0], V(v)[1], V(v)[2]);
        }
    }
    if (!list)
        return nullptr;
    mpGeom->End();
    list->End();
    // A full bucket cannot take ownership, so the list is released, and the null result keeps it
    // out of mpFrameLists.
    if (bucket.mnCount >= A3D_CACHE_ENTRIES)
    {
        list->Release();
        gpSystem->mfPrintf(3, "CA3D::RenderLeaf: failed to store in cache!\n");
        return nullptr;
    }
    bucket.mEntries[bucket.mnCount++] = { list, leaf, mnPass };
    return list;
}
