// Demos: recording what the server sent, one datagram after another with an
// empty record at each frame's end, and playing it back into the parser in
// step with the client game time; timed demos, the demo loop, and the AVI
// capture of a played demo.
#include "Engine/Client/Client.h"
#include "Engine/Client/AviPlay.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Screen.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/EngineState.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "Shared/Basic/ByteOrder.h"
#include "Shared/Basic/FileUtil.h"
#include "Shared/Basic/NFile.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

CAviWriter* gpAviWriter = nullptr;
char gszAviName[MAX_SYSPATH] = "";
static char gszSavedMaxFPS[64] = "";

namespace {

// The demo file of a name: inside the demo folder, the extension replaced.
// 0 when the name would leave the folder or the path does not fit.
int DemoPath(const char* name, const char* ext, char* out, int size)
{
    if (!NPathInsideFolder(name))
        return 0;
    char joined[MAX_SYSPATH];
    if (gpSystem->mfMakePath(name, gszDemosPath, joined, sizeof joined) < 0)
        return 0;
    char bare[MAX_SYSPATH];
    StripExtension(joined, bare);
    int n = snprintf(out, (size_t)size, "%s%s", bare, ext);
    return n > 0 && n < size;
}

double HostTime()
{
    return gHostState.mflCurTime;
}

// Usage and argument counts shared by record and recordclient; extra is
// the words the second argument took beyond one (an address "host:port"
// comes as three words).
int ForcedRate(const char* usage, int extra = 0)
{
    const int argc = gCmd.mfArgc() - extra;
    if (argc == 3)
    {
        gnDemoFPS = 0;
        return 1;
    }
    if (argc == 4)
    {
        gnDemoFPS = atoi(gCmd.mfArgv(3 + extra));
        gpSystem->mfPrintf(5, "Forcing FPS to %i\n", gnDemoFPS);
        return 1;
    }
    gpSystem->mfPrintf(5, "%s", usage);
    return 0;
}

} // namespace

// ---------------------------------------------------------------- recording

// Opens the demo file for the name given; the caller has started the game.
static void OpenRecording(const char* path)
{
    CClient& c = gClient;
    gpSystem->mfPrintf(5, "Recording to '%s'.\n", path);
    FILE* f = NFileOpen(path, "wb");
    if (!f)
    {
        char folder[MAX_SYSPATH + 2];
        snprintf(folder, sizeof folder, "%s/", gszDemosPath);
        char real[MAX_SYSPATH + 2];
        NResolvePath(folder, real, sizeof real);
        mkdir(real, 0777);
        f = NFileOpen(path, "wb");
    }
    if (!f)
    {
        gpSystem->mfPrintf(3, "ERROR: Couldn't open for writing '%s'.\n", path);
        return;
    }
    c.mDemoFile = f;
    c.mDemoHeader = -1;
    const int header = LittleLong(c.mDemoHeader);
    fwrite(&header, 4, 1, f);
    fflush(f);
    gnDemoBytes = 0;
    c.mRecording = 1;
}

static int BeginRecord(const char* usage, char* path, int size, int extra = 0)
{
    if (gClient.mRecording)
    {
        gpSystem->mfPrintf(3, "Already recording\n");
        return 0;
    }
    if (!ForcedRate(usage, extra))
        return 0;
    snprintf(gszDemoName, sizeof gszDemoName, "%s", gCmd.mfArgv(1));
    if (!DemoPath(gCmd.mfArgv(1), ".ndm", path, size))
    {
        gpSystem->mfPrintf(3, "ERROR: Couldn't open for writing '%s'.\n", gCmd.mfArgv(1));
        return 0;
    }
    return 1;
}

void CClient::mfRecord()
{
    char path[MAX_SYSPATH];
    if (!BeginRecord("Record <demoname> <map> [fps]\n", path, sizeof path))
        return;
    char line[160];
    snprintf(line, sizeof line, "lev %.63s", gCmd.mfArgv(2));
    gCmd.mfExecuteString(line, CMD_SOURCE_LOCAL);
    if (!EngineLevelLoaded())
        return;
    OpenRecording(path);
}

void CClient::mfRecordClient()
{
    // The tokenizer gives "host:port" as three words: one address again.
    const int extra = gCmd.mfArgc() >= 5 && !strcmp(gCmd.mfArgv(3), ":") ? 2 : 0;
    char address[160];
    if (extra)
        snprintf(address, sizeof address, "%.127s:%.15s", gCmd.mfArgv(2), gCmd.mfArgv(4));
    else
        snprintf(address, sizeof address, "%.127s", gCmd.mfArgv(2));
    char path[MAX_SYSPATH];
    if (!BeginRecord("RecordClient <demoname> <Serv addr> [fps]\n", path, sizeof path, extra))
        return;
    char line[200];
    snprintf(line, sizeof line, "connect %s", address);
    gCmd.mfExecuteString(line, CMD_SOURCE_LOCAL);
    OpenRecording(path);
}

void CClient::mfStopRecord()
{
    if (!mRecording)
    {
        gpSystem->mfConsoleOutput("Not recording a demo.\n");
        return;
    }
    // The last record: the server's disconnect op, without a channel header.
    const unsigned char last = 2;
    mfWriteDemoMessage(&last, 1);
    fclose(mDemoFile);
    mDemoFile = nullptr;
    mRecording = 0;
    gpSystem->mfPrintf(5, "Completed demo\n");
}

void CClient::mfWriteDemoMessage(const unsigned char* data, int length)
{
    if (!mDemoFile)
        return;
    const int n = LittleLong(length);
    fwrite(&n, 4, 1, mDemoFile);
    if (length > 0)
        fwrite(data, (size_t)length, 1, mDemoFile);
    fflush(mDemoFile);
    gnDemoBytes += length + 4;
}

// ---------------------------------------------------------------- playback

int CClient::mfReadDemoMessage()
{
    if (!mDemoFile || !mChannel)
        return 0;
    SSizeBuf* rx = &mChannel->mReceive;
    MSG_Clear(rx);
    unsigned char word[4];
    if (fread(word, 1, 4, mDemoFile) != 4)
    {
        mfStopPlayback();
        return 0;
    }
    int length;
    memcpy(&length, word, 4);
    length = LittleLong(length);
    // A negative length is as oversized as a long one: the next word is read next.
    if (length < 0 || length > NET_MAXMESSAGE)
    {
        gpSystem->mfPrintf(13, "CClient::mfGetMessage: Demo message > MAX_MSGLEN");
        return 0;
    }
    if (length == 0)
        return 0;
    if (length > rx->mnMaxSize || fread(rx->mpData, 1, (size_t)length, mDemoFile) != (size_t)length)
    {
        mfStopPlayback();
        return 0;
    }
    rx->mnCurSize = length;
    gNet.mfMSG_BeginReading(rx);
    gNet.mfMSG_ReadLong(rx);
    gNet.mfMSG_ReadLong(rx);
    gNet.mfMSG_ReadShort(rx);
    return length;
}

void CClient::mfPlayDemo()
{
    const int argc = gCmd.mfArgc();
    if (argc != 2 && argc != 3)
    {
        gpSystem->mfPrintf(5, "Play <demoname> [aviname]: plays a demo\n");
        return;
    }
    // The arguments live in the command buffer's token store, which the
    // commands run below overwrite.
    char name[MAX_SYSPATH], avi[MAX_SYSPATH] = "";
    snprintf(name, sizeof name, "%s", gCmd.mfArgv(1));
    if (argc == 3)
        snprintf(avi, sizeof avi, "%s", gCmd.mfArgv(2));

    if (mRecording)
        mfStopRecord();
    // The demo this one replaces ends here: it neither moves the loop on
    // (whose next play would end this one again) nor reports its end.
    mfEndPlayback(false);
    mfDisconnect("Play demo", 0);
    // The demo brings its own level into the one world the local server uses.
    if (gClientLink.mpfnLocalServer())
        gClientLink.mpfnShutdownServer();
    snprintf(gszDemoName, sizeof gszDemoName, "%s", name);
    char path[MAX_SYSPATH];
    const int inside = DemoPath(name, ".ndm", path, sizeof path);
    gpSystem->mfPrintf(5, "Playing demo from '%s'.\n", inside ? path : name);
    FILE* f = inside ? NFileOpen(path, "rb") : nullptr;
    SSocket* channel = f ? gNet.mfNewSSocket() : nullptr;
    if (!channel)
    {
        if (f)
            fclose(f);
        gpSystem->mfPrintf(5, "ERROR: couldn't open.\n");
        mDemoLoop = -1;
        return;
    }
    mDemoFile = f;
    mPlaying = 1;
    mState = 2;
    gnInterfaceMode = IM_GAME;
    unsigned char word[4] = {};
    if (fread(word, 1, 4, f) == 4)
    {
        memcpy(&mDemoHeader, word, 4);
        mDemoHeader = LittleLong(mDemoHeader);
    }
    // Only the receive buffer of this block is used.
    channel->mbDisconnected = 1;
    mChannel = channel;
    mSignon = 0;
    // The clock starts again from the demo's own snapshots: a game played
    // before it in this frame leaves its time behind.
    mGameTime = mPrevGameTime = 0;
    mSnapOldFrameServerTime = 0;
    mNewSnapshot = 0;
    mLastMessageTime = mRealTime;
    mClParse.mnFragment = 0;
    if (avi[0])
        mfStartAviCapture(avi);
}

void CClient::mfTimeDemo()
{
    const int argc = gCmd.mfArgc();
    if (argc != 2 && argc != 3)
    {
        gpSystem->mfPrintf(5, "Timedemo <demoname> [aviname]: plays a demo\n");
        return;
    }
    mfPlayDemo();
    if (!mPlaying)
        return;
    // A timed demo running already keeps the value saved at its start.
    if (!mTimeDemo)
    {
        const char* v = GetVariableString("maxFPS");
        snprintf(gszSavedMaxFPS, sizeof gszSavedMaxFPS, "%s", v ? v : "0");
    }
    SetVariable("maxFPS", "999");
    mTimeDemo = 1;
    mTimeDemoFrames = 0;
    mTimeDemoStart = 0;
}

void CClient::mfStopPlayback()
{
    mfEndPlayback(true);
}

void CClient::mfEndPlayback(bool next)
{
    if (!mPlaying)
        return;
    if (mDemoFile)
        fclose(mDemoFile);
    mDemoFile = nullptr;
    mPlaying = 0;
    mState = 1;
    gnDemoFPS = 0;
    // The block goes back to the pool it was taken from.
    if (mChannel)
    {
        gNet.mfFreeSSocket(mChannel);
        mChannel = nullptr;
    }
    mSignon = 0;
    if (mTimeDemo)
        mfFinishTimeDemo();
    if (!next)
        return;
    if (mDemoLoop != -1)
        mfNextDemo();
    else
        // Inside the error path a level-13 print would enter it again.
        gpSystem->mfPrintf(gnInError ? 5 : 13, "Stop demo");
}

void CClient::mfFinishTimeDemo()
{
    mTimeDemo = 0;
    SetVariable("maxFPS", gszSavedMaxFPS[0] ? gszSavedMaxFPS : "0");
    const int frames = mTimeDemoFrames - 1;
    double seconds = HostTime() - mTimeDemoStart;
    if (seconds == 0)
        seconds = 1;
    // Also on the standard output and in the log: a timed demo started from
    // the command line ends under the menu, which hides the console.
    gpSystem->mfPrintf(4, "%i Frames, %5.1f Seconds, %5.1f FPS\n\n", frames, seconds, frames / seconds);
}

void CClient::mfNextDemo()
{
    if (mDemoLoop == -1)
        return;
    if (mDemoLoop < 0 || mDemoLoop >= 8 || !mDemoNames[mDemoLoop][0])
    {
        mDemoLoop = 0;
        if (!mDemoNames[0][0])
        {
            gpSystem->mfPrintf(5, "No demos listed with startdemos\n");
            mDemoLoop = -1;
            return;
        }
    }
    char line[64];
    snprintf(line, sizeof line, "play %.15s\n", mDemoNames[mDemoLoop]);
    gCmd.mfInsertText(line);
    mDemoLoop++;
}

// The demo's time steps: before the client is active one recorded frame per
// frame; then the recorded frames the client game time has reached.
void CClient::mfPaceDemo()
{
    if (mTimeDemo && mSignon == 4)
    {
        if (mTimeDemoStart == 0)
            mTimeDemoStart = (float)HostTime();
        mTimeDemoFrames++;
        mGameTime = mTimeDemoFrames * 0.05 + mDemoBaseTime;
    }
    while (mPlaying && mGameTime >= mClParse.mLastPacket.serverTime && mfReadPackets())
        ;
}

// ---------------------------------------------------------------- AVI capture

void CClient::mfStartAviCapture(const char* name)
{
    char path[MAX_SYSPATH];
    if (!NPathInsideFolder(name) || !DemoPath(name, ".avi", path, sizeof path))
    {
        gpSystem->mfPrintf(3, "Can't write the AVI file '%s'\n", name);
        return;
    }
    if (gpAviWriter && !strcasecmp(gszAviName, path))
        return;
    mfStopAviCapture(false);
    gpAviWriter = OpenDemoAviWriter(path);
    if (gpAviWriter)
        snprintf(gszAviName, sizeof gszAviName, "%s", path);
}

void CClient::mfStopAviCapture(bool tell)
{
    if (!gpAviWriter)
        return;
    if (tell)
        gpSystem->mfPrintf(5, "Stop recording AVI file\n");
    CloseDemoAviWriter(gpAviWriter);
    gpAviWriter = nullptr;
    gszAviName[0] = 0;
}

// ---------------------------------------------------------------- loop commands

void Demo_StartDemos_f()
{
    CClient& c = gClient;
    if (c.mState == 0)
        return;
    int n = gCmd.mfArgc() - 1;
    if (n > 8)
    {
        gpSystem->mfPrintf(5, "Max %i demos in demoloop\n", 8);
        n = 8;
    }
    gpSystem->mfPrintf(5, "%i demo(s) in loop\n", n);
    for (int i = 0; i < n; i++)
        snprintf(c.mDemoNames[i], sizeof c.mDemoNames[i], "%s", gCmd.mfArgv(i + 1));
    if (!gClientLink.mpfnLocalServer() && c.mDemoLoop != -1 && !c.mPlaying)
    {
        c.mDemoLoop = 0;
        c.mfNextDemo();
    }
    else
        c.mDemoLoop = -1;
}

void Demo_Demos_f()
{
    CClient& c = gClient;
    if (c.mState == 0)
        return;
    if (c.mDemoLoop == -1)
        c.mDemoLoop = 1;
    c.mfNextDemo();
}

// The loop ends with the demo it stops; "demos" starts it again.
void Demo_StopDemo_f()
{
    if (gClient.mState == 0)
        return;
    gClient.mDemoLoop = -1;
    gClient.mfStopPlayback();
}

static void Record_f() { gClient.mfRecord(); }
static void RecordClient_f() { gClient.mfRecordClient(); }
static void Stop_f() { gClient.mfStopRecord(); }
static void Play_f() { gClient.mfPlayDemo(); }
static void TimeDemo_f() { gClient.mfTimeDemo(); }

void RegisterDemoCommands()
{
    static const struct
    {
        const char* mpName;
        CmdHandler  mpfn;
    } rows[] = {
        { "record", Record_f }, { "recordclient", RecordClient_f }, { "stop", Stop_f },
        { "play", Play_f },     { "timedemo", TimeDemo_f },
    };
    for (const auto& r : rows)
        if (!gCmd.mfCommandExists(r.mpName))
            gCmd.mfAddCommand(r.mpName, r.mpfn);
}
