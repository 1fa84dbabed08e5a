// The sound front end.
#include "Engine/Sound/Sound.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Variable.h"
#include "Shared/Basic/IniFile.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>
#include <strings.h>

// Brings up one output device, keeps a growing table of sound items and passes requests on to the
// device. mfInit registers the variables, copies them into the output format and tries devices
// until one starts. mfSoundIndex checks a name, finds or adds its item and has it loaded; the
// index it returns is what mfPlay takes later. New items go to the end of the table, so an index
// keeps its item as the table grows. Requests that find no device do nothing or return 0.
constinit CSound gSound;

CVariable s_NoSound      = { "s_NoSound", "0", 0 };
CVariable s_NoMusic      = { "s_NoMusic", "0", 0 };
CVariable s_Frequency    = { "s_Frequency", "22050", 0 };
CVariable s_MusFrequency = { "s_MusFrequency", "22050", 0 };
CVariable s_Bits         = { "s_Bits", "16", 0 };
CVariable s_MusBits      = { "s_MusBits", "16", 0 };
CVariable s_SfxVolume    = { "s_SfxVolume", "0.8", 0 };
CVariable s_MusVolume    = { "s_MusVolume", "0.8", 0 };
CVariable s_CDVolume     = { "s_CDVolume", "1", 0 };
CVariable s_Channels     = { "s_Channels", "32", 0 };
CVariable s_StereoMusic  = { "s_StereoMusic", "1", 0 };

void RegisterDeviceVariable(CVariable* variable)
{
    if (!variable->mfIsRegistered())
        variable->mfRegister();
}

CSound::~CSound()
{
    if (mppItems && gpMalloc)
        gpMalloc->Free(mppItems);
    mppItems = nullptr;
    mnNumItems = mnMaxItems = 0;
}

// Read anew at each call, so a change of s_NoSound takes effect while the device exists.
int CSound::mfNoSound()
{
    return s_NoSound.mValue != 0 || FindCommandLineArg("-nosound");
}

void CSound::mfRegisterVariables()
{
    if (mbVariablesRegistered)
        return;
    CVariable* const vars[] = { &s_NoSound, &s_NoMusic, &s_Frequency, &s_MusFrequency, &s_Bits, &s_MusBits,
                                &s_SfxVolume, &s_MusVolume, &s_CDVolume, &s_Channels, &s_StereoMusic };
    for (CVariable* v : vars)
        RegisterDeviceVariable(v);
    mbVariablesRegistered = 1;
    // The format fields are copies: a variable changed later reaches them only through another
    // mfApplyVariables.
    mfApplyVariables();
}

void CSound::mfApplyVariables()
{
    mnBits = s_Bits.mnValue;
    mnMusBits = s_MusBits.mnValue;
    mnFrequency = s_Frequency.mnValue;
    mnMusFrequency = s_MusFrequency.mnValue;
    // The limits are written back to the variable, so it shows the number in use.
    if (s_Channels.mValue < 8)
        s_Channels.mfSetValue(8.0f);
    else if (s_Channels.mValue > 100)
        s_Channels.mfSetValue(100.0f);
    mnChannels = s_Channels.mnValue;
    // With 32 channels, 24 are for 3-D sounds, 8 are left for the others, and music uses the last
    // one, 31.
    mn3DChannels = (int)(mnChannels * 0.75f);
    mnMusChannels = s_StereoMusic.mValue != 0 ? 2 : 1;
    mnMusicChannel = mnChannels - 1;
}

void CSound::mfInit()
{
    TRACE_TRY
    if (mbInitialized)
        return;
    // Needed before mfNoSound and the format fields are used below.
    mfRegisterVariables();
    if (mfNoSound())
    {
        gpSystem->mfConsoleOutput("  Audio output is disable.\n");
        delete mpDevice;
        mpDevice = nullptr;
        return;
    }
    gpSystem->mfPrintf(4, "  Sound settings: %d Bits, %d Freq, %d 2D-Chans, %d 3D-Chans\n", mnBits, mnFrequency,
                       mnChannels - mn3DChannels, mn3DChannels);
    const char* name = gpProfile ? gpProfile->mfGetString("Engine", "AudioDevice", "auto") : "auto";
    strncpy(mszDeviceName, name ? name : "auto", sizeof mszDeviceName - 1);
    mszDeviceName[sizeof mszDeviceName - 1] = 0;
    mbInitialized = 1;

    if (!strncasecmp(mszDeviceName, "auto", 4))
    {
        // Tried in this order; the first device whose mfInit returns nonzero is kept, and each
        // failed one is deleted before the next is made.
        static const int order[4] = { SOUND_A3D, SOUND_DIRECTSOUND3D, SOUND_DIRECTSOUND, SOUND_WAVEOUT };
        for (int kind : order)
        {
            mpDevice = CreateSoundDevice(kind);
            if (mpDevice->mfInit())
                break;
            delete mpDevice;
            mpDevice = nullptr;
        }
        if (!mpDevice)
            mbInitialized = 0;
    }
    else
    {
        // Only the first length characters are compared, so "directsound3d" must stand before
        // "directsound", which would match it too. A longer name such as "wavemapper" matches
        // "wavemap".
        static const struct { const char* name; int length; int kind; } names[4] = {
            { "a3d", 3, SOUND_A3D },
            { "directsound3d", 13, SOUND_DIRECTSOUND3D },
            { "directsound", 11, SOUND_DIRECTSOUND },
            { "wavemap", 7, SOUND_WAVEOUT },
        };
        int kind = 0;
        for (const auto& n : names)
            if (!strncasecmp(mszDeviceName, n.name, n.length))
            {
                kind = n.kind;
                break;
            }
        if (kind)
        {
            mpDevice = CreateSoundDevice(kind);
            if (!mpDevice->mfInit())
            {
                delete mpDevice;
                mpDevice = nullptr;
                mbInitialized = 0;
            }
        }
        else
        {
            gpSystem->mfPrintf(4, "  Audio driver '%s' not supported\n", mszDeviceName);
            gpSystem->mfPrintf(4, "  Only 'Auto', 'DirectSound', 'DirectSound3D' or 'A3D' supported\n");
        }
    }

    if (!mbInitialized)
    {
        gpSystem->mfPrintf(4, "  Can't initialize Audio subsystem\n");
        mpDevice = nullptr;
        // Without a device this only sets the flag that mfUpdate tests.
        mfBlock(1);
    }
    else
        mfBlock(0);
    TRACE_CATCH("CSound::mfInit")
}

void CSound::mfClose()
{
    TRACE_TRY
    if (!mbInitialized)
        return;
    delete mpDevice;
    mpDevice = nullptr;
    mbInitialized = 0;
    TRACE_CATCH("CSound::mfClose")
}

int CSound::mfDeviceType()
{
    if (!mpDevice || mfNoSound())
        return 0;
    return mpDevice->mnType;
}

void CSound::mfUpdate()
{
    TRACE_TRY
    if (mpDevice && !mbBlocked && !mfNoSound())
        mpDevice->mfUpdate();
    TRACE_CATCH("CSound::mfUpdate")
}

void CSound::mfSetListener(const float* origin, const float* velocity, const float* angles)
{
    TRACE_TRY
    if (mpDevice)
        mpDevice->mfSetListener(origin, velocity, angles);
    TRACE_CATCH("CSound::mfSetListener")
}

// Finds an item by name without regard to case, or adds one marked as needing a load. An empty
// name is fatal, so mfSoundIndex filters names before calling.
CSoundItem* CSound::mfFindName(const char* name)
{
    TRACE_TRY
    if (!name || !*name)
        gpSystem->mfFatal("CSound::mfFindName: NULL name\n");
    for (int i = 0; i < mnNumItems; i++)
        if (!strcasecmp(mppItems[i]->mszName, name))
            return mppItems[i];
    // Room for two, because the first call adds both the "NULL sound" item and the one asked for.
    if (mnNumItems + 2 > mnMaxItems)
    {
        // The first block holds 33 items. It grows when 32 are in use, to 32 + 8 + 32 = 72.
        int grown = mnMaxItems ? mnNumItems + mnNumItems / 4 + 32 : 33;
        CSoundItem** items = (CSoundItem**)gpMalloc->Realloc(mppItems, sizeof(CSoundItem*) * grown, "TArray");
        if (!items)
            gpSystem->mfFatal("CSound::mfFindName: out of memory\n");
        mppItems = items;
        mnMaxItems = grown;
    }
    // Index 0 is taken by a placeholder, so that the 0 returned by mfSoundIndex can mean no sound.
    if (!mnNumItems)
    {
        CSoundItem* null = new CSoundItem;
        strcpy(null->mszName, "NULL sound");
        null->mnIndex = 0;
        mppItems[mnNumItems++] = null;
        if (!strcasecmp(name, "NULL sound"))
            return null;
    }
    CSoundItem* item = new CSoundItem;
    strncpy(item->mszName, name, SOUND_NAME_SIZE - 1);
    item->mbNeedsLoad = 1;
    item->mnIndex = mnNumItems;
    mppItems[mnNumItems++] = item;
    return item;
    TRACE_CATCH("CSound::mfFindName")
}

// Returns the index of a loaded or newly added item, or 0 when the name is refused or music is
// off.
int CSound::mfSoundIndex(const char* name, int music)
{
    TRACE_TRY
    mfRegisterVariables();
    if (music && s_NoMusic.mValue != 0)
        return 0;
    // Names come from data and from the server: refuse what cannot be a sound file.
    if (!name || !*name)
    {
        gpSystem->mfPrintf(3, "CSound::mfSoundIndex: empty sound name\n");
        return 0;
    }
    // The name and its terminator must fit mszName; a cut name would not match itself at the next
    // lookup.
    if (strlen(name) >= SOUND_NAME_SIZE)
    {
        gpSystem->mfPrintf(3, "CSound::mfSoundIndex: sound name too long: %.63s...\n", name);
        return 0;
    }
    if (!NPathInsideFolder(name))
    {
        gpSystem->mfPrintf(3, "CSound::mfSoundIndex: sound name outside the sounds folder: %s\n", name);
        return 0;
    }
    CSoundItem* item = mfFindName(name);
    // The index is returned whatever the load does; mfPlay checks mbLoaded before using the item.
    item->mfLoad(music);
    return item->mnIndex;
    TRACE_CATCH("CSound::mfSoundIndex")
}

// Converts 8-bit data in place when its sign form is not the one the current device reads.
// SIF_SIGNED8 records the form, so repeated plays do not convert it again.
void CSound::mfPrepareSamples(CSoundItem* item)
{
    if (item->mnBits != 8 || !item->mpData)
        return;
    const int kind = mfDeviceType();
    // The mixing devices read signed bytes, the 3-D devices unsigned ones.
    const int wantSigned = kind == SOUND_DIRECTSOUND || kind == SOUND_WAVEOUT;
    const int isSigned = (item->mnFlags & SIF_SIGNED8) != 0;
    if (wantSigned == isSigned)
        return;
    // Adding 128 modulo 256 works in both directions: 200 becomes 72, and 72 becomes 200.
    for (int i = 0; i < item->mnSize; i++)
        item->mpData[i] = (unsigned char)(item->mpData[i] + 128);
    item->mnFlags ^= SIF_SIGNED8;
}

int CSound::mfPlay(int index, int channel, int object, int flags, const float* origin, const float* velocity,
                   const float* angles, int group, int volume)
{
    TRACE_TRY
    if (!mbInitialized || !mpDevice || mfNoSound())
        return 0;
    CSoundItem* item = mfItem(index);
    if (!item || !item->mbLoaded)
        return 0;
    // Done at each play because the device may have been replaced since the samples were last
    // used.
    mfPrepareSamples(item);
    return mpDevice->mfPlay(index, channel, object, flags, origin, velocity, angles, group, volume);
    TRACE_CATCH("CSound::mfPlay")
}

// Does not ask mfNoSound, so sounds already playing can still be stopped after s_NoSound is set.
int CSound::mfStop(int channel, int object, int ignored, int mask)
{
    TRACE_TRY
    if (!mbInitialized || !mpDevice)
        return 0;
    return mpDevice->mfStop(channel, object, ignored, mask);
    TRACE_CATCH("CSound::mfStop")
}

void CSound::mfBlock(int blocked)
{
    TRACE_TRY
    mbBlocked = blocked;
    if (mbInitialized && mpDevice)
        mpDevice->mfBlock(blocked);
    TRACE_CATCH("CSound::mfBlock")
}
