// The simulated CD drive and its mixer.
#include "Platform/WinMM/MCI.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <vector>

namespace {

// Plays the part of a CD drive and its volume fader with no hardware behind them. One global
// SDrive holds the state, and Load fills it from the settings file the first time Drive is called.
// mciSendCommandA changes that state, while Advance works out from the clock how far a play has
// come, so a position is only current just after Advance has run. Commands and the message poll
// both lead to Advance, and whichever first sees the end of a play posts its notification. The
// mixer calls work on the same SDrive, whose address serves as the mixer handle.
constexpr int FRAMES_PER_SECOND = 75;
enum { DEVICE_ID = 1, CD_LINE_ID = 1, SPEAKERS_ID = 0x10000, VOLUME_CONTROL_ID = 1 };

struct STrack
{
    bool audio;
    // Length in frames, 75 to the second, so a track of 60 seconds has 4500.
    long frames;
};

struct SDrive
{
    // Set by Load even when there is no file, so a missing drive is looked for once and not at
    // each call.
    bool   loaded = false;
    bool   exists = false;      // NORVA_CDROM names a readable file
    // Whether a disc is in, from the "disc" line. A file without that line leaves the drive empty.
    bool   present = false;
    std::vector<STrack> tracks;
    // The CD fader, kept within 0..65535 by both Load and mixerSetControlDetails.
    DWORD  mixerValue = 0;
    // Number of MCI_OPENs not yet closed. They share one device ID, and the last close halts the
    // play.
    int    opens = 0;
    // Governs how play times are read and positions are given. It belongs to the drive and not to
    // an open, so every user of the device sees a change.
    DWORD  format = MCI_FORMAT_MSF;
    bool   doorOpen = false;
    bool   playing = false;
    long   position = 0;        // frames from the start of the disc
    // Frame at which the running play ends. Advance never lets the position pass it.
    long   to = 0;
    double started = 0;         // clock when the play began, at position playFrom
    long   playFrom = 0;
    bool   pending = false;     // a notification is due when the play ends
    HWND   notify = nullptr;    // its window
    bool   mixerOpen = false;
    double step = 0;            // test offset of the clock
};

SDrive gDrive;

// Seconds with the test offset added. Play times are differences between two readings, so a step
// made during a play moves the play on by that much.
double Clock()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9 + gDrive.step;
}

void Load()
{
    SDrive& d = gDrive;
    d.loaded = true;
    d.exists = false;
    d.present = false;
    d.tracks.clear();
    // Full volume unless a "volume" line says otherwise.
    d.mixerValue = 65535;
    const char* path = getenv("NORVA_CDROM");
    if (!path || !*path)
        return;
    FILE* f = fopen(path, "r");
    if (!f)
        return;
    d.exists = true;
    char line[256];
    while (fgets(line, sizeof line, f))
    {
        // One byte more than the 31 characters that %31s may store, which leaves room for the
        // terminator.
        char kind[32] = {};
        double value = 0;
        int disc = 0;
        // Each line is tried against the three forms in turn, and one that fits none is skipped.
        // The volume is clamped to 0..1 before scaling, so 0.75 gives 49151. A track needs a
        // length above zero, its fraction of a frame is cut off, and tracks after the 99th are
        // dropped. A kind other than "audio", in either case, counts as data.
        if (sscanf(line, "disc %d", &disc) == 1)
            d.present = disc != 0;
        else if (sscanf(line, "volume %lf", &value) == 1)
            d.mixerValue = (DWORD)(value < 0 ? 0 : (value > 1 ? 65535 : value * 65535));
        else if (sscanf(line, "track %31s %lf", kind, &value) == 2 && d.tracks.size() < 99 && value > 0)
            d.tracks.push_back({ !strcasecmp(kind, "audio"), (long)(value * FRAMES_PER_SECOND) });
    }
    fclose(f);
}

SDrive& Drive()
{
    if (!gDrive.loaded)
        Load();
    return gDrive;
}

// A disc can be played or measured only when all four hold. An open door hides the disc but keeps
// its tracks, so closing the door makes it ready again.
bool Ready(const SDrive& d) { return d.exists && d.present && !d.doorOpen && !d.tracks.empty(); }

// Sums the tracks before this one, counted from 1. One past the last track is allowed and gives
// the whole length, which DiscLength relies on. With tracks of 60 and 300 seconds, track 2 starts
// at 4500 and the disc ends at 27000.
long TrackStart(const SDrive& d, int track)
{
    long at = 0;
    for (int i = 1; i < track; i++)
        at += d.tracks[i - 1].frames;
    return at;
}

long DiscLength(const SDrive& d) { return TrackStart(d, (int)d.tracks.size() + 1); }

// A time in the device's format as frames from the start; -1 when outside the disc.
long ToFrames(const SDrive& d, DWORD t)
{
    if (d.format == MCI_FORMAT_TMSF)
    {
        int track = MCI_TMSF_TRACK(t);
        if (track < 1 || track > (int)d.tracks.size())
            return -1;
        // The time counts from the start of the track but is only checked against the end of the
        // disc, so it may reach into a later track. The end of the disc itself is accepted, as a
        // play may stop there.
        long at = TrackStart(d, track) +
                  (MCI_TMSF_MINUTE(t) * 60 + MCI_TMSF_SECOND(t)) * FRAMES_PER_SECOND + MCI_TMSF_FRAME(t);
        return at <= DiscLength(d) ? at : -1;
    }
    long at = (MCI_MSF_MINUTE(t) * 60 + MCI_MSF_SECOND(t)) * FRAMES_PER_SECOND + MCI_MSF_FRAME(t);
    return at <= DiscLength(d) ? at : -1;
}

// Splits frames into minutes, seconds and the rest: 4610 frames are 1 minute, 1 second and 35
// frames.
DWORD Msf(long frames)
{
    return MCI_MAKE_MSF(frames / (60 * FRAMES_PER_SECOND), frames / FRAMES_PER_SECOND % 60, frames % FRAMES_PER_SECOND);
}

DWORD FromFrames(const SDrive& d, long frames)
{
    if (d.format != MCI_FORMAT_TMSF)
        return Msf(frames);
    // Goes on while the next track has already begun, so a frame on a boundary belongs to the
    // later track. The search stops at the last track, so the end of the disc is given as a time
    // in that track. With tracks of 60 and 300 seconds, frame 4575 becomes track 2, second 1.
    int track = 1;
    while (track < (int)d.tracks.size() && frames >= TrackStart(d, track + 1))
        track++;
    long in = frames - TrackStart(d, track);
    return MCI_MAKE_TMSF(track, in / (60 * FRAMES_PER_SECOND), in / FRAMES_PER_SECOND % 60, in % FRAMES_PER_SECOND);
}

// Posts only when a notification is due, then clears the request, so one play gives one message
// however it ends.
void Notify(SDrive& d, int code)
{
    if (d.pending)
        PostMessageA(d.notify, MM_MCINOTIFY, (WPARAM)code, (LPARAM)DEVICE_ID);
    d.pending = false;
    d.notify = nullptr;
}

// Where the play has come; its end notifies once.
void Advance(SDrive& d)
{
    if (!d.playing)
        return;
    // Computed from the start of the play and not added up from call to call, so rounding does not
    // build up. A play from frame 0 is at frame 187 after 2.5 seconds.
    long at = d.playFrom + (long)((Clock() - d.started) * FRAMES_PER_SECOND);
    if (at >= d.to)
    {
        d.position = d.to;
        d.playing = false;
        Notify(d, MCI_NOTIFY_SUCCESSFUL);
    }
    else
        d.position = at;
}

void Poll()
{
    // Does not go through Drive, so polling alone never reads the settings file.
    if (gDrive.loaded)
        Advance(gDrive);
}

void Halt(SDrive& d)
{
    // Catches up first: a play whose end has already passed reports success here, and only one cut
    // short reports an abort.
    Advance(d);
    if (d.playing)
    {
        d.playing = false;
        Notify(d, MCI_NOTIFY_ABORTED);
    }
}

HWND Callback(uintptr_t flags, uintptr_t params)
{
    if (!(flags & MCI_NOTIFY) || !params)
        return nullptr;
    // Works for the parameters of every command because dwCallback is the first member of each
    // structure.
    return (HWND)((MCI_GENERIC_PARMS*)params)->dwCallback;
}

} // namespace

MCIERROR mciSendCommandA(MCIDEVICEID device, UINT message, uintptr_t flags, uintptr_t params)
{
    SDrive& d = Drive();
    // Handled before the device check, since the caller gets the device ID only from this command.
    if (message == MCI_OPEN)
    {
        MCI_OPEN_PARMS* p = (MCI_OPEN_PARMS*)params;
        if (!p || !(flags & MCI_OPEN_TYPE) || !p->lpstrDeviceType)
            return MCIERR_MISSING_PARAMETER;
        if (strcasecmp(p->lpstrDeviceType, "cdaudio") || !d.exists)
            return MCIERR_CANNOT_LOAD_DRIVER;
        // A further open must ask for sharing. Whether the first open asked for it is not
        // recorded.
        if (d.opens && !(flags & MCI_OPEN_SHAREABLE))
            return MCIERR_DEVICE_NOT_READY;
        d.opens++;
        p->wDeviceID = DEVICE_ID;
        Win32SetMessagePoll(Poll);
        return 0;
    }
    if (device != DEVICE_ID || !d.opens)
        return MCIERR_INVALID_DEVICE_ID;
    HWND callback = Callback(flags, params);
    switch (message)
    {
    case MCI_CLOSE:
        // Other users may still be listening, so the play is halted only when the last one closes.
        if (--d.opens == 0)
            Halt(d);
        return 0;
    case MCI_SET:
    {
        MCI_SET_PARMS* p = (MCI_SET_PARMS*)params;
        if (flags & MCI_SET_TIME_FORMAT)
        {
            // A bad format returns at once, before the door flags of the same call are acted on.
            if (!p || (p->dwTimeFormat != MCI_FORMAT_MSF && p->dwTimeFormat != MCI_FORMAT_TMSF))
                return MCIERR_OUTOFRANGE;
            d.format = p->dwTimeFormat;
        }
        if (flags & MCI_SET_DOOR_OPEN)
        {
            // The play is stopped, and its window told of the abort, before the disc goes out of
            // reach.
            Halt(d);
            d.doorOpen = true;
        }
        // Comes after the opening, so a call with both flags halts the play and leaves the door
        // closed.
        if (flags & MCI_SET_DOOR_CLOSED)
            d.doorOpen = false;
        return 0;
    }
    case MCI_STATUS:
    {
        MCI_STATUS_PARMS* p = (MCI_STATUS_PARMS*)params;
        if (!p || !(flags & MCI_STATUS_ITEM))
            return MCIERR_MISSING_PARAMETER;
        // Brings position and mode up to date before they are read. It may also post the notice of
        // a play that has just ended.
        Advance(d);
        const bool ready = Ready(d);
        const int track = (int)p->dwTrack;
        // Includes the ready test, so the cases below may index the tracks with it.
        const bool trackOk = ready && track >= 1 && track <= (int)d.tracks.size();
        switch (p->dwItem)
        {
        case MCI_STATUS_READY:
            p->dwReturn = ready;
            return 0;
        case MCI_STATUS_NUMBER_OF_TRACKS:
            if (!ready)
                return MCIERR_DEVICE_NOT_READY;
            p->dwReturn = d.tracks.size();
            return 0;
        case MCI_CDA_STATUS_TYPE_TRACK:
            // With no disc ready the answer is "not ready", and a bad or missing track number is
            // only blamed when there is one.
            if (!(flags & MCI_TRACK) || !trackOk)
                return ready ? MCIERR_OUTOFRANGE : MCIERR_DEVICE_NOT_READY;
            p->dwReturn = d.tracks[track - 1].audio ? MCI_CDA_TRACK_AUDIO : MCI_CDA_TRACK_OTHER;
            return 0;
        case MCI_STATUS_LENGTH:
            if (!ready)
                return MCIERR_DEVICE_NOT_READY;
            if (flags & MCI_TRACK)
            {
                if (!trackOk)
                    return MCIERR_OUTOFRANGE;
                // Lengths are given as minutes, seconds and frames even while the device format is
                // TMSF. Only the position follows the format.
                p->dwReturn = Msf(d.tracks[track - 1].frames);
            }
            else
                p->dwReturn = Msf(DiscLength(d));
            return 0;
        case MCI_STATUS_POSITION:
            if (!ready)
                return MCIERR_DEVICE_NOT_READY;
            p->dwReturn = FromFrames(d, d.position);
            return 0;
        case MCI_STATUS_MODE:
            // Needs no disc. A paused drive answers just like a stopped one, because both commands
            // only end the play through Halt.
            p->dwReturn = d.playing ? 526 : 525;
            return 0;
        }
        return MCIERR_UNRECOGNIZED_COMMAND;
    }
    case MCI_PLAY:
    {
        MCI_PLAY_PARMS* p = (MCI_PLAY_PARMS*)params;
        if (!Ready(d))
            return MCIERR_DEVICE_NOT_READY;
        if ((flags & (MCI_FROM | MCI_TO)) && !p)
            return MCIERR_MISSING_PARAMETER;
        Advance(d);
        // Without MCI_FROM the play goes on from where the last one halted, and without MCI_TO it
        // runs to the end of the disc.
        long from = d.position, to = DiscLength(d);
        if (flags & MCI_FROM)
            from = ToFrames(d, p->dwFrom);
        if (flags & MCI_TO)
            to = ToFrames(d, p->dwTo);
        // A refused play changes nothing, and one already running goes on. Equal ends are allowed:
        // that play finishes at the next Advance.
        if (from < 0 || to < 0 || from > to)
            return MCIERR_OUTOFRANGE;
        // Must come before the fields are overwritten, as the message goes to the window of the
        // old play.
        if (d.playing && d.pending)
            Notify(d, MCI_NOTIFY_SUPERSEDED);
        d.playing = true;
        d.playFrom = d.position = from;
        d.to = to;
        d.started = Clock();
        d.notify = callback;
        d.pending = (flags & MCI_NOTIFY) != 0;
        return 0;
    }
    case MCI_STOP:
    case MCI_PAUSE:
        // Two messages may result: the abort of the play to its own window, then the success of
        // this command to the window named here.
        Halt(d);
        if (flags & MCI_NOTIFY)
            PostMessageA(callback, MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL, DEVICE_ID);
        return 0;
    }
    return MCIERR_UNRECOGNIZED_COMMAND;
}

void MCITestStepClock(double seconds)
{
    gDrive.step += seconds;
}

// Replaces the whole drive, so a running play is dropped without a notification and the format is
// MSF again. The clock offset and the opens are carried over, so device and mixer handles held by
// a test go on working.
void MCITestReload()
{
    const double step = gDrive.step;
    const int opens = gDrive.opens;
    const bool mixer = gDrive.mixerOpen;
    gDrive = SDrive{};
    gDrive.step = step;
    gDrive.opens = opens;
    gDrive.mixerOpen = mixer;
    Load();
}

// ---------------------------------------------------------------- mixer

UINT mixerGetNumDevs()
{
    return Drive().exists ? 1 : 0;
}

MMRESULT mixerOpen(HMIXER* mixer, UINT id, uintptr_t, uintptr_t, DWORD)
{
    if (!mixer)
        return MMSYSERR_INVALPARAM;
    *mixer = nullptr;
    if (!Drive().exists || id != 0)
        return MMSYSERR_BADDEVICEID;
    // A flag and not a count: each open hands out the same handle, and one mixerClose ends its use
    // for all holders.
    gDrive.mixerOpen = true;
    *mixer = (HMIXER)&gDrive;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER mixer)
{
    if (mixer != (HMIXER)&gDrive)
        return MMSYSERR_INVALHANDLE;
    gDrive.mixerOpen = false;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfoA(HMIXEROBJ mixer, MIXERLINE* line, DWORD flags)
{
    if (mixer != (HMIXER)&gDrive || !gDrive.mixerOpen)
        return MMSYSERR_INVALHANDLE;
    if (!line || line->cbStruct != sizeof(MIXERLINE))
        return MMSYSERR_INVALPARAM;
    // The low four bits choose the kind of look-up. Higher bits such as MIXER_OBJECTF_HMIXER are
    // ignored.
    const DWORD how = flags & 0xf;
    bool speakers = false, cd = false;
    if (how == MIXER_GETLINEINFOF_DESTINATION)
        speakers = line->dwDestination == 0;
    else if (how == MIXER_GETLINEINFOF_SOURCE)
        cd = line->dwDestination == 0 && line->dwSource == 0;
    else if (how == MIXER_GETLINEINFOF_LINEID)
    {
        speakers = line->dwLineID == SPEAKERS_ID;
        cd = line->dwLineID == CD_LINE_ID;
    }
    if (!speakers && !cd)
        return MMSYSERR_INVALPARAM;
    // Clears everything but cbStruct. The wanted line has to be worked out before this, because
    // its numbers come in through the same structure.
    memset((char*)line + sizeof(DWORD), 0, sizeof(MIXERLINE) - sizeof(DWORD));
    line->dwDestination = 0;
    line->cChannels = 2;
    if (speakers)
    {
        line->dwLineID = SPEAKERS_ID;
        line->dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        line->cConnections = 1;
        strcpy(line->szName, "Speakers");
    }
    else
    {
        line->dwLineID = CD_LINE_ID;
        line->fdwLine = MIXERLINE_LINEF_SOURCE;
        line->dwComponentType = MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
        line->cControls = 1;
        strcpy(line->szName, "CD Audio");
    }
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineControlsA(HMIXEROBJ mixer, MIXERLINECONTROLS* c, DWORD flags)
{
    if (mixer != (HMIXER)&gDrive || !gDrive.mixerOpen)
        return MMSYSERR_INVALHANDLE;
    if (!c || c->cbStruct != sizeof(MIXERLINECONTROLS) || c->cbmxctrl != sizeof(MIXERCONTROL) || !c->pamxctrl ||
        c->cControls < 1)
        return MMSYSERR_INVALPARAM;
    const DWORD how = flags & 0xf;
    // Looking up by line accepts only the CD line, and looking up by control only its volume.
    // Other kinds of look-up are refused.
    if ((how == MIXER_GETLINECONTROLSF_ALL && c->dwLineID != CD_LINE_ID) ||
        (how == MIXER_GETLINECONTROLSF_ONEBYID && c->dwControlID != VOLUME_CONTROL_ID) ||
        how > MIXER_GETLINECONTROLSF_ONEBYID)
        return MMSYSERR_INVALPARAM;
    // There is one control, so only the first entry of the caller's array is written.
    MIXERCONTROL& m = c->pamxctrl[0];
    memset(&m, 0, sizeof m);
    m.cbStruct = sizeof m;
    m.dwControlID = VOLUME_CONTROL_ID;
    m.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    m.dwMinimum = 0;
    m.dwMaximum = 65535;
    strcpy(m.szName, "CD Volume");
    return MMSYSERR_NOERROR;
}

// Shared by the getter and setter, so both can use paDetails as an array of one or two values
// without further checks.
static MMRESULT CheckDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* d)
{
    if (mixer != (HMIXER)&gDrive || !gDrive.mixerOpen)
        return MMSYSERR_INVALHANDLE;
    if (!d || d->cbStruct != sizeof(MIXERCONTROLDETAILS) || d->dwControlID != VOLUME_CONTROL_ID ||
        d->cbDetails != sizeof(MIXERCONTROLDETAILS_UNSIGNED) || !d->paDetails || d->cChannels < 1 || d->cChannels > 2)
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetControlDetailsA(HMIXEROBJ mixer, MIXERCONTROLDETAILS* d, DWORD)
{
    if (MMRESULT r = CheckDetails(mixer, d))
        return r;
    // Both channels get the same number, as the drive keeps a single fader.
    for (DWORD i = 0; i < d->cChannels; i++)
        ((MIXERCONTROLDETAILS_UNSIGNED*)d->paDetails)[i].dwValue = gDrive.mixerValue;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* d, DWORD)
{
    if (MMRESULT r = CheckDetails(mixer, d))
        return r;
    // Only the first channel counts, and a value above 65535 is held there.
    DWORD v = ((MIXERCONTROLDETAILS_UNSIGNED*)d->paDetails)[0].dwValue;
    gDrive.mixerValue = v > 65535 ? 65535 : v;
    return MMSYSERR_NOERROR;
}

int MixerTestCDVolume()
{
    return Drive().exists ? (int)gDrive.mixerValue : -1;
}
