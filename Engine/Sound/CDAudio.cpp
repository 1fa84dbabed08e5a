// CD music through MCI and the mixer.
#include "Engine/Sound/CDAudio.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/EngineMain.h"
#include "Engine/App/Variable.h"
#include "Engine/Sound/Sound.h"
#include "Platform/WinMM/MCI.h"
#include "System/Win32/SystemDriver.h"
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Plays audio CD tracks through MCI and keeps the CD line's level in step with s_CDVolume through
// the mixer. mfInit opens the device, reads the disc and, once per process, looks for the mixer
// control; mfPlay, mfUpdate and the console command then work on gCDAudio. A play request passes
// through the remap table to mfPlayTrack, which has MCI notify the main window when the track
// ends, and CDAudio_MessageHandler then clears the playing state or starts a looped track again.
// mbEnabled, mbValid, mbPlaying and mbWasPlaying decide which requests reach the device.
CCDAudio gCDAudio;

namespace {

enum { MAX_TRACK = 99 };

// The mixer's part: process-wide.
struct SCDMixer
{
    int          bSetUp = 0;
    int          bControl = 0;
    HMIXER       hMixer = nullptr;
    MIXERLINE    line = {};
    MIXERCONTROL control = {};
    MIXERCONTROLDETAILS details = {};
    // details.paDetails points here, so the copies of details made for reading and for writing the
    // level share this buffer.
    MIXERCONTROLDETAILS_UNSIGNED values[2] = {};
    // The level found at start-up: mfShutdown puts it back, and a negative s_CDVolume returns to
    // it.
    float        startVolume = 1.0f;
};
SCDMixer gMixer;

int gbCommandAdded = 0;

void CDCommand() { gCDAudio.mfCommand(); }

// A track number typed or remapped: 0..99, else -1.
int TrackArgument(const char* text)
{
    char* end = nullptr;
    long n = strtol(text, &end, 10);
    // end == text means that no digits were read. Text after the digits is ignored, so "12abc"
    // gives 12.
    return (end == text || n < 0 || n > MAX_TRACK) ? -1 : (int)n;
}

} // namespace

// Returns 0 when the disc has tracks, else -1. mbValid is cleared first, so each early return
// leaves the disc marked as absent.
int CCDAudio::mfGetAudioDiskInfo()
{
    mbValid = 0;
    MCI_STATUS_PARMS st = {};
    st.dwItem = MCI_STATUS_READY;
    if (mciSendCommandA(mnDevice, MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT, (uintptr_t)&st))
    {
        gpSystem->mfPrintf(3, "CDAudio: drive ready test - get status failed\n");
        return -1;
    }
    if (!st.dwReturn)
    {
        gpSystem->mfPrintf(3, "CDAudio: drive not ready\n");
        return -1;
    }
    st.dwItem = MCI_STATUS_NUMBER_OF_TRACKS;
    if (mciSendCommandA(mnDevice, MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT, (uintptr_t)&st))
    {
        gpSystem->mfPrintf(3, "CDAudio: get tracks - status failed\n");
        return -1;
    }
    if (st.dwReturn < 1)
    {
        gpSystem->mfPrintf(3, "CDAudio: no music tracks\n");
        return -1;
    }
    mbValid = 1;
    // Capped at 99 to fit the byte and to stay within the indexes of mRemap.
    mnMaxTracks = (unsigned char)(st.dwReturn > (uintptr_t)MAX_TRACK ? (uintptr_t)MAX_TRACK : st.dwReturn);
    return 0;
}

// Returns 0 even when the drive holds no disc: the device stays open with mbEnabled cleared, and
// "cd on" or "cd reset" enables it later.
int CCDAudio::mfInit()
{
    if (FindCommandLineArg("-nocdaudio"))
        return -1;
    // Lies outside the ordinary volume range, so the first mfUpdate sees a change and sets the
    // mixer.
    mflVolume = -2.0f;
    mnMaxTracks = 0;
    MCI_OPEN_PARMS open = {};
    open.lpstrDeviceType = "cdaudio";
    if (MCIERROR e = mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_SHAREABLE, (uintptr_t)&open))
    {
        gpSystem->mfPrintf(3, "CCDAudio::mfInit: MCI_OPEN failed (%i)\n", (int)e);
        return -1;
    }
    mnDevice = open.wDeviceID;
    MCI_SET_PARMS set = {};
    // Positions are track, minute, second and frame; mfPlayTrack and mfResume build theirs in this
    // form.
    set.dwTimeFormat = MCI_FORMAT_TMSF;
    if (MCIERROR e = mciSendCommandA(mnDevice, MCI_SET, MCI_SET_TIME_FORMAT, (uintptr_t)&set))
    {
        gpSystem->mfPrintf(3, "MCI_SET_TIME_FORMAT failed (%i)\n", (int)e);
        // mbInitialized is still 0 here, so mfShutdown would not close the device.
        mciSendCommandA(mnDevice, MCI_CLOSE, 0, 0);
        return -1;
    }
    for (int i = 0; i < 100; i++)
        mRemap[i] = (unsigned char)i;
    mbInitialized = 1;
    mbEnabled = 1;
    if (mfGetAudioDiskInfo())
    {
        gpSystem->mfPrintf(3, "CCDAudio::mfInit: No CD in player.\n");
        mbValid = 0;
        mbEnabled = 0;
    }
    // The command and the mixer outlive mfShutdown, so another mfInit must not set them up again.
    if (!gbCommandAdded)
    {
        gCmd.mfAddCommand("cd", CDCommand);
        gbCommandAdded = 1;
    }
    if (!gMixer.bSetUp)
    {
        gMixer.bSetUp = 1;
        mfOpenMixer();
        // The order matters: the line is searched on the open mixer, and the control on the line
        // just found. The level can be read only once the control's details are filled in.
        if (gMixer.hMixer && mfFindCDLine() && mfFindVolumeControl())
        {
            gMixer.bControl = 1;
            gMixer.startVolume = mfGetMixerVolume();
        }
        gpSystem->mfPrintf(4, gMixer.bControl ? "  CD Audio volume control is initialized.\n"
                                              : "  CD Audio volume control not supported.\n");
    }
    gpSystem->mfPrintf(4, "  CD Audio Initialized.\n");
    return 0;
}

void CCDAudio::mfPlay(int track, int looping)
{
    if (!mbEnabled)
        return;
    // A disc put in since the last look is noticed here, on the first request that needs it.
    if (!mbValid)
    {
        mfGetAudioDiskInfo();
        if (!mbValid)
            return;
    }
    // Keeps the index within the 100 entries of mRemap.
    if (track < 0 || track > MAX_TRACK)
    {
        gpSystem->mfPrintf(3, "CDAudio: Bad track number %u.\n", (unsigned)track);
        return;
    }
    mfPlayTrack(mRemap[track], looping);
}

void CCDAudio::mfPlayTrack(int track, int looping)
{
    // Track 0 passes the check in mfPlay, and a track may be remapped to 0 or beyond the end of
    // the disc; such numbers are refused here.
    if (track < 1 || track > mnMaxTracks)
    {
        gpSystem->mfPrintf(3, "CDAudio: Bad track number %u.\n", (unsigned)track);
        return;
    }
    MCI_STATUS_PARMS st = {};
    // A disc can mix data and audio tracks, so the type is asked for before playing.
    st.dwItem = MCI_CDA_STATUS_TYPE_TRACK;
    st.dwTrack = (DWORD)track;
    if (MCIERROR e = mciSendCommandA(mnDevice, MCI_STATUS, MCI_STATUS_ITEM | MCI_TRACK | MCI_WAIT, (uintptr_t)&st))
    {
        gpSystem->mfPrintf(3, "MCI_STATUS failed (%i)\n", (int)e);
        return;
    }
    if (st.dwReturn != MCI_CDA_TRACK_AUDIO)
    {
        gpSystem->mfPrintf(3, "CDAudio: track %i is not audio\n", track);
        return;
    }
    st.dwItem = MCI_STATUS_LENGTH;
    if (MCIERROR e = mciSendCommandA(mnDevice, MCI_STATUS, MCI_STATUS_ITEM | MCI_TRACK | MCI_WAIT, (uintptr_t)&st))
    {
        gpSystem->mfPrintf(3, "MCI_STATUS failed (%i)\n", (int)e);
        return;
    }
    // A request for the track already playing lets it run on with its present looping flag.
    // Another track is stopped first.
    if (mbPlaying)
    {
        if (mnPlayTrack == track)
            return;
        mfStop();
    }
    // The length comes packed as minute, second and frame, so the end can be given inside the same
    // track. Track 4 with a length of 3:20 and 15 frames plays from 4:0:0:0 to 4:3:20:15.
    const DWORD length = (DWORD)st.dwReturn;
    MCI_PLAY_PARMS play = {};
    play.dwFrom = MCI_MAKE_TMSF(track, 0, 0, 0);
    play.dwTo = MCI_MAKE_TMSF(track, MCI_MSF_MINUTE(length), MCI_MSF_SECOND(length), MCI_MSF_FRAME(length));
    play.dwCallback = (uintptr_t)ghWnd;
    // Without MCI_WAIT the call returns while the track plays; its end arrives later as a
    // notification to ghWnd.
    if (MCIERROR e = mciSendCommandA(mnDevice, MCI_PLAY, MCI_NOTIFY | MCI_FROM | MCI_TO, (uintptr_t)&play))
    {
        gpSystem->mfPrintf(3, "CDAudio: MCI_PLAY failed (%i)\n", (int)e);
        return;
    }
    mbLooping = looping;
    mnPlayTrack = (unsigned char)track;
    mbPlaying = 1;
    // At volume 0 the track is started and paused at once, so that mfUpdate can resume it when the
    // volume rises.
    if (mflVolume == 0.0f)
        mfPause();
}

void CCDAudio::mfStop()
{
    if (!mbEnabled || !mbPlaying)
        return;
    if (MCIERROR e = mciSendCommandA(mnDevice, MCI_STOP, 0, 0))
        gpSystem->mfPrintf(3, "MCI_STOP failed (%i)", (int)e);
    // Cleared too, so that mfResume does not restart a track that was stopped.
    mbWasPlaying = 0;
    mbPlaying = 0;
}

void CCDAudio::mfPause()
{
    if (!mbEnabled || !mbPlaying)
        return;
    MCI_GENERIC_PARMS p = { (uintptr_t)ghWnd };
    if (MCIERROR e = mciSendCommandA(mnDevice, MCI_PAUSE, 0, (uintptr_t)&p))
        gpSystem->mfPrintf(3, "MCI_PAUSE failed (%i)\n", (int)e);
    // With mbPlaying cleared next, a second pause returns early and cannot overwrite the
    // remembered state.
    mbWasPlaying = mbPlaying;
    mbPlaying = 0;
}

// Plays without MCI_FROM, which makes MCI go on from the current position. With 10 tracks and a
// pause in track 4, the end is set to 5:0:0:0.
void CCDAudio::mfResume()
{
    if (!mbEnabled || !mbValid || !mbWasPlaying)
        return;
    MCI_PLAY_PARMS play = {};
    play.dwCallback = (uintptr_t)ghWnd;
    DWORD flags = MCI_NOTIFY;
    // To the start of the next track; the last one plays to the end of the disc.
    if (mnPlayTrack < mnMaxTracks)
    {
        play.dwTo = MCI_MAKE_TMSF(mnPlayTrack + 1, 0, 0, 0);
        flags |= MCI_TO;
    }
    if (MCIERROR e = mciSendCommandA(mnDevice, MCI_PLAY, flags, (uintptr_t)&play))
    {
        gpSystem->mfPrintf(3, "CDAudio: MCI_PLAY failed (%i)\n", (int)e);
        return;
    }
    mbPlaying = 1;
}

void CCDAudio::mfEject()
{
    MCI_SET_PARMS p = {};
    if (MCIERROR e = mciSendCommandA(mnDevice, MCI_SET, MCI_SET_DOOR_OPEN, (uintptr_t)&p))
        gpSystem->mfPrintf(3, "MCI_SET_DOOR_OPEN failed (%i)\n", (int)e);
}

void CCDAudio::mfCloseDoor()
{
    MCI_SET_PARMS p = {};
    if (MCIERROR e = mciSendCommandA(mnDevice, MCI_SET, MCI_SET_DOOR_CLOSED, (uintptr_t)&p))
        gpSystem->mfPrintf(3, "MCI_SET_DOOR_CLOSED failed (%i)\n", (int)e);
}

void CCDAudio::mfCommand()
{
    if (gCmd.mfArgc() < 2)
    {
        for (const char* line : { "\nUsage: cd command\n\n", "  \\b0/255/255|Commands:\n", "on\n", "off\n", "reset\n",
                                  "remap [#...]\n", "close\n", "play #track\n", "loop #track\n", "stop\n", "pause\n",
                                  "resume\n", "eject\n", "info\n\n" })
            ConsolePrintf("%s", line);
        return;
    }
    const char* verb = gCmd.mfArgv(1);
    if (!strcasecmp(verb, "on"))
    {
        mbEnabled = 1;
        return;
    }
    if (!strcasecmp(verb, "off"))
    {
        // Stopping comes before disabling, since mfStop does nothing while mbEnabled is 0.
        if (mbPlaying)
            mfStop();
        mbEnabled = 0;
        return;
    }
    if (!strcasecmp(verb, "reset"))
    {
        // Enabled first, because mfStop ignores requests while the player is disabled.
        mbEnabled = 1;
        if (mbPlaying)
            mfStop();
        for (int i = 0; i < 100; i++)
            mRemap[i] = (unsigned char)i;
        mfGetAudioDiskInfo();
        return;
    }
    if (!strcasecmp(verb, "remap"))
    {
        const int n = gCmd.mfArgc() - 2;
        if (n <= 0)
        {
            for (int i = 1; i < 100; i++)
                if (mRemap[i] != i)
                    ConsolePrintf("  %u -> %u\n", (unsigned)i, (unsigned)mRemap[i]);
            return;
        }
        // Argument i + 1 becomes the target of track i: "cd remap 5 7" makes track 1 play 5 and
        // track 2 play 7. A bad number leaves its entry as it was, and the rest are still read.
        for (int i = 1; i <= n && i <= MAX_TRACK; i++)
        {
            int track = TrackArgument(gCmd.mfArgv(i + 1));
            if (track < 0)
                ConsolePrintf("CDAudio: Bad track number %s.\n", gCmd.mfArgv(i + 1));
            else
                mRemap[i] = (unsigned char)track;
        }
        return;
    }
    if (!strcasecmp(verb, "close"))
    {
        mfCloseDoor();
        return;
    }
    // These verbs need a disc, so they pass the check below; the ones handled above work without
    // it. An unknown verb is ignored without a message.
    static const char* const needDisc[] = { "play", "loop", "stop", "pause", "resume", "eject", "info" };
    bool known = false;
    for (const char* v : needDisc)
        known = known || !strcasecmp(verb, v);
    if (!known)
        return;
    if (!mbValid)
    {
        mfGetAudioDiskInfo();
        if (!mbValid)
        {
            ConsolePrintf("No CD in player.\n");
            return;
        }
    }
    if (!strcasecmp(verb, "play") || !strcasecmp(verb, "loop"))
    {
        int track = TrackArgument(gCmd.mfArgv(2));
        if (track < 0)
        {
            gpSystem->mfPrintf(3, "CDAudio: Bad track number %s.\n", gCmd.mfArgv(2));
            return;
        }
        mfPlay(track, !strcasecmp(verb, "loop"));
    }
    else if (!strcasecmp(verb, "stop"))
        mfStop();
    else if (!strcasecmp(verb, "pause"))
        mfPause();
    else if (!strcasecmp(verb, "resume"))
        mfResume();
    else if (!strcasecmp(verb, "eject"))
    {
        if (mbPlaying)
            mfStop();
        mfEject();
        // The disc may be changed while the door is open, so the next request that needs one reads
        // the drive again.
        mbValid = 0;
    }
    else
    {
        // Only "info" is left of the known verbs.
        ConsolePrintf("%u tracks\n", (unsigned)mnMaxTracks);
        if (mbPlaying)
            ConsolePrintf("Currently %s track %u\n", mbLooping ? "looping" : "playing", (unsigned)mnPlayTrack);
        else if (mbWasPlaying)
            ConsolePrintf("Paused %s track %u\n", mbLooping ? "looping" : "playing", (unsigned)mnPlayTrack);
        ConsolePrintf("Volume is %f\n", mflVolume);
    }
}

// Acts only when s_CDVolume differs from the value last seen. Going from 1 to 0 pauses the track,
// and going from 0 to 0.5 resumes it, so silence also works without a mixer control.
void CCDAudio::mfUpdate()
{
    if (!mbEnabled)
        return;
    if (s_CDVolume.mValue != mflVolume)
    {
        // mflVolume still holds the old value here, so this tests for leaving 0 and the next
        // branch for reaching it.
        if (mflVolume == 0.0f)
            mfResume();
        else if (s_CDVolume.mValue == 0.0f)
            mfPause();
        mflVolume = s_CDVolume.mValue;
        if (gMixer.bControl)
        {
            // A negative value asks for the start-up level; it is written back to the variable so
            // that the next update sees no change.
            if (mflVolume < 0)
            {
                s_CDVolume.mfSetValue(gMixer.startVolume);
                mflVolume = gMixer.startVolume;
            }
            // Only the mixer gets the limited value. At 1.5 it is set to 1.0 while mflVolume keeps
            // 1.5, so the comparison above stays equal.
            mfSetMixerVolume(mflVolume > 1 ? 1.0f : mflVolume);
        }
    }
}

void CCDAudio::mfShutdown()
{
    if (!mbInitialized)
        return;
    // The track is stopped while the device is still open, and the mixer level goes back to what
    // it was at start-up.
    mfStop();
    if (mciSendCommandA(mnDevice, MCI_CLOSE, MCI_WAIT, 0))
        gpSystem->mfPrintf(3, "CCDAudio::mfShutdown: MCI_CLOSE failed\n");
    if (gMixer.bControl)
        mfSetMixerVolume(gMixer.startVolume);
    mbInitialized = 0;
}

void CCDAudio::mfOpenMixer()
{
    if (mixerGetNumDevs() < 1)
        return;
    // A null handle is how mfInit learns that there is no mixer to search.
    if (mixerOpen(&gMixer.hMixer, 0, (uintptr_t)ghWnd, 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR)
        gMixer.hMixer = nullptr;
}

// Walks the destinations until the mixer reports an error, which ends the list, and searches the
// sources of speaker lines for the CD. Returns 1 with the line kept in gMixer.line, else 0.
int CCDAudio::mfFindCDLine()
{
    for (DWORD dest = 0;; dest++)
    {
        MIXERLINE d = {};
        d.cbStruct = sizeof d;
        d.dwDestination = dest;
        if (mixerGetLineInfoA(gMixer.hMixer, &d, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION))
            return 0;
        if (d.dwComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS || (d.fdwLine & MIXERLINE_LINEF_SOURCE))
            continue;
        for (DWORD src = 0; src < d.cConnections; src++)
        {
            MIXERLINE s = {};
            s.cbStruct = sizeof s;
            s.dwDestination = dest;
            s.dwSource = src;
            // One source that cannot be read does not end the search.
            if (mixerGetLineInfoA(gMixer.hMixer, &s, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE))
                continue;
            if ((s.fdwLine & MIXERLINE_LINEF_SOURCE) && s.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC)
            {
                gMixer.line = s;
                return 1;
            }
        }
    }
}

int CCDAudio::mfFindVolumeControl()
{
    MIXERLINE line = {};
    line.cbStruct = sizeof line;
    line.dwLineID = gMixer.line.dwLineID;
    if (mixerGetLineInfoA(gMixer.hMixer, &line, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_LINEID) || !line.cControls)
        return 0;
    const DWORD count = line.cControls > 16 ? 16 : line.cControls;
    MIXERCONTROL controls[16] = {};
    MIXERLINECONTROLS lc = {};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = line.dwLineID;
    lc.cControls = count;
    lc.cbmxctrl = sizeof(MIXERCONTROL);
    lc.pamxctrl = controls;
    if (mixerGetLineControlsA(gMixer.hMixer, &lc, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ALL))
        return 0;
    for (DWORD i = 0; i < count; i++)
    {
        if (controls[i].dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME)
            continue;
        MIXERCONTROL c = {};
        // The request structure is used again, now to fetch this one control by its ID.
        lc.dwControlID = controls[i].dwControlID;
        lc.cControls = 1;
        lc.pamxctrl = &c;
        if (mixerGetLineControlsA(gMixer.hMixer, &lc, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYID))
            return 0;
        if ((c.fdwControl & MIXERCONTROL_CONTROLF_DISABLED) ||
            (c.dwControlType & MIXERCONTROL_CT_CLASS_MASK) != MIXERCONTROL_CT_CLASS_FADER)
            return 0;
        gMixer.control = c;
        gMixer.details.cbStruct = sizeof gMixer.details;
        gMixer.details.dwControlID = c.dwControlID;
        // A uniform control has one value for all channels. The volume methods ask for a single
        // channel in their own copies.
        gMixer.details.cChannels = (c.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : line.cChannels;
        gMixer.details.cMultipleItems = (c.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? c.cMultipleItems : 0;
        gMixer.details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
        gMixer.details.paDetails = gMixer.values;
        return 1;
    }
    return 0;
}

float CCDAudio::mfGetMixerVolume()
{
    MIXERCONTROLDETAILS d = gMixer.details;
    // One channel makes the mixer treat the control as uniform, so values[0] stands for the whole
    // line.
    d.cChannels = 1;
    if (mixerGetControlDetailsA(gMixer.hMixer, &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE))
        return 0;
    // Maps 0..65535 to 0..1.
    return gMixer.values[0].dwValue / 65535.0f;
}

// Expects 0..1, which mfUpdate ensures before calling. A volume of 0.5 becomes 32767 after
// truncation. Returns 1 when the mixer accepts the value.
int CCDAudio::mfSetMixerVolume(float volume)
{
    MIXERCONTROLDETAILS d = gMixer.details;
    d.cChannels = 1;
    if (mixerGetControlDetailsA(gMixer.hMixer, &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE))
        return 0;
    gMixer.values[0].dwValue = (DWORD)(volume * 65535);
    return mixerSetControlDetails(gMixer.hMixer, &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE) ==
           MMSYSERR_NOERROR;
}

LRESULT CDAudio_MessageHandler(HWND, UINT, WPARAM wparam, LPARAM lparam)
{
    CCDAudio& cd = gCDAudio;
    // lparam carries the ID of the device that sent the notification; an ID of 0 means that no
    // device was opened.
    if ((unsigned)lparam != cd.mnDevice || !cd.mnDevice)
        return 1;
    switch (wparam)
    {
    case MCI_NOTIFY_SUCCESSFUL:
        if (cd.mbPlaying)
        {
            // Must be cleared before the replay: otherwise mfPlayTrack would find the same track
            // playing and return without starting it.
            cd.mbPlaying = 0;
            if (cd.mbLooping)
                cd.mfPlayTrack(cd.mnPlayTrack, 1);     // the track itself: it is remapped already
        }
        return 0;
    // Another command replaced or broke off the play, and the method that sent it keeps the state
    // itself.
    case MCI_NOTIFY_SUPERSEDED:
    case MCI_NOTIFY_ABORTED:
        return 0;
    case MCI_NOTIFY_FAILURE:
        gpSystem->mfPrintf(3, "MCI_NOTIFY_FAILURE\n");
        // Dropping mbValid after a failure makes the next request read the disc again.
        cd.mfStop();
        cd.mbValid = 0;
        return 0;
    }
    gpSystem->mfPrintf(3, "Unexpected MM_MCINOTIFY type (%i)\n", (int)wparam);
    return 1;
}
