// The client connection and frame: sign-on, time-out, packets and the game clock.
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Screen.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "Shared/Basic/ResFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include <cstdarg>
#include <cstring>

// Runs the client's side of a connection: mfFrame reads server messages or demo records, checks
// the time-out, sets the game clock and hands it to the game code. mfAccept brings the state to 2
// with a fresh channel and mfDisconnect takes it back to 1. Sign-on ends in mfSetTime, which goes
// from 3 to 4 on a fitting snapshot; from then on the game clock is the local clock plus an offset
// steered by snapshot times. Commands for the server gather in mMessage until mfWritePacket sends
// them along with the recent user commands.
CClient gClient;
int     gbClientFrame = 0;
char gszDemoName[64] = "";
int  gnDemoBytes = 0;
int  gnDemoFPS = 0;

CVariable cl_Name              = { "cl_Name", "player", VF_SAVEGAME };
CVariable cl_Color             = { "cl_Color", "0", VF_SAVEGAME };
CVariable cl_Model             = { "cl_Model", "players/soldier", VF_SAVEGAME | VF_USERINFO };
CVariable cl_AutoSwitch        = { "cl_AutoSwitch", "0", VF_SAVEGAME | VF_USERINFO };
CVariable cl_IdentityTarget    = { "cl_IdentityTarget", "1", VF_SAVEGAME };
CVariable cl_CrosshaireType    = { "cl_CrosshaireType", "1", VF_SAVEGAME };
CVariable cl_CrosshaireSize    = { "cl_CrosshaireSize", "0", VF_SAVEGAME };
CVariable cl_Menu              = { "cl_Menu", "0", VF_SAVEGAME | VF_USERINFO };
CVariable cl_Console           = { "cl_Console", "0", VF_SAVEGAME | VF_USERINFO };
CVariable cl_ShowNet           = { "cl_ShowNet", "0", 0 };
CVariable cl_MaxPackets        = { "cl_MaxPackets", "30", 0 };
CVariable cl_TimeNudge         = { "cl_TimeNudge", "0", VF_SAVEGAME };
CVariable cl_TimeOut           = { "cl_TimeOut", "180", VF_SAVEGAME };
CVariable cl_PacketDup         = { "cl_PacketDup", "1", 0 };
CVariable cl_Stereo_Separation = { "cl_Stereo_Separation", "0", 0 };

// mfInit registers the variables listed here; a new client variable needs its row too.
static CVariable* const gaClientVars[] = {
    &cl_Name, &cl_Color, &cl_Model, &cl_AutoSwitch, &cl_IdentityTarget, &cl_CrosshaireType,
    &cl_CrosshaireSize, &cl_Menu, &cl_Console, &cl_ShowNet, &cl_MaxPackets, &cl_TimeNudge,
    &cl_TimeOut, &cl_PacketDup, &cl_Stereo_Separation,
};

// Points mMessage at its own array the first time. Later calls return early and keep what is
// queued, so any method may call this before writing.
static void SetupMessage(CClient* c)
{
    if (c->mMessage.mpData == c->mabMessage)
        return;
    c->mMessage = {};
    c->mMessage.mbAllowOverflow = 1;      // a command that does not fit is refused, never fatal
    c->mMessage.mpData = c->mabMessage;
    c->mMessage.mnMaxSize = CL_MAXMESSAGE;
}

void CClient::mfInit()
{
    SetupMessage(this);
    gClientLink.mpfnGameInit();
    mInput.mfInit();
    for (CVariable* v : gaClientVars)
        if (!v->mfIsRegistered())
            v->mfRegister();
    RegisterDemoCommands();
    mInitialised = 1;
}

void CClient::mfShutdown()
{
    mInitialised = 0;
    gClientLink.mpfnGameShutdown();
    mfFreePending();
    mfStopAviCapture(true);
}

// The names are owned copies. The counts go back to 0, so a second call frees nothing.
void CClient::mfFreePending()
{
    for (int i = 0; i < mnPendingModels; i++)
        gpMalloc->Free(mpPendingModels[i]);
    for (int i = 0; i < mnPendingSounds; i++)
        gpMalloc->Free(mpPendingSounds[i]);
    memset(mpPendingModels, 0, sizeof mpPendingModels);
    memset(mpPendingSounds, 0, sizeof mpPendingSounds);
    mnPendingModels = mnPendingSounds = 0;
}

void CClient::mfResetKeepSettings()
{
    mClParse.mfReset();
    mnModels = mnSounds = mnEffectors = 0;
    memset(maModels, 0, sizeof maModels);
    memset(maSounds, 0, sizeof maSounds);
    memset(maEffectors, 0, sizeof maEffectors);
    mNewSnapshot = 0;
    mExtrapolated = 0;
    mTimeoutCount = 0;
    // A new level's server clock may start lower; 0 keeps mfSetTime from reporting that as time
    // running backwards.
    mSnapOldFrameServerTime = 0;
    // The snapshots are gone: an active client waits for the new level's first one.
    if (mSignon == 4)
        mSignon = 3;
}

static double Seconds()
{
    return gpfnNetClock ? gpfnNetClock() : 0;
}

// The order matters: messages come before the clock that follows their snapshots, and the clock
// before the demo pacing and the game frame that use it.
void CClient::mfFrame()
{
    // Shared game code run from here (the view weapon's logic) makes no events or sounds.
    struct SInFrame
    {
        SInFrame() { gbClientFrame = 1; }
        ~SInFrame() { gbClientFrame = 0; }
    } inFrame;
    // An active demo is left out here because mfPaceDemo reads its records by the clock; during
    // sign-on its records are read like network messages.
    if (mState == 2 && (!mPlaying || mSignon != 4))
    {
        double t = Seconds();
        mfReadPackets();
        GameLogPrintf("  Read from server time: %f sec\n", Seconds() - t);
    }
    mFrameTime = gHostState.mdFrameTime;
    mRealTime += mFrameTime;

    // Counts consecutive late frames. The first five only print, the sixth disconnects and skips
    // the rest of the frame; a frame in time sets the count back to 0.
    if (mState == 2 && mSignon >= 3 && cl_TimeOut.mValue < mRealTime - mLastMessageTime)
    {
        mTimeoutCount++;
        gpSystem->mfPrintf(3, "\nServer connection timed out\n");
        if (mTimeoutCount > 5)
        {
            gpSystem->mfPrintf(5, "\nDisconnecting from Server (Timed out)\n");
            gpSystem->mfPrintf(13, "Server connection timed out");
            mfDisconnect("Server connection timed out", 0);
            return;
        }
    }
    else
        mTimeoutCount = 0;

    mInput.mfFrame();
    mfSetTime();
    if (mPlaying)
        mfPaceDemo();

    double t = Seconds();
    gClientLink.mpfnGameFrame(mGameTime);
    GameLogPrintf("  Client game time: %f sec\n", Seconds() - t);
    mFrameCount++;
}

void CClient::mfConnect(const char* address)
{
    if (mState == 0 || mPlaying)
        return;
    mfDisconnect("Remove", 0);
    // Without sockets the loop buffers carry the connection, and bytes left from the last one
    // would be read by the new one.
    if (!gNet.mbSockets)
    {
        MSG_Clear(&gNet.mLoopRequest);
        MSG_Clear(&gNet.mLoopAnswer);
        MSG_Clear(&gNet.mLoopToClient);
        MSG_Clear(&gNet.mLoopToServer);
    }
    gNet.mfConnect(address);
    mDemoLoop = -1;
}

void CClient::mfAccept(SSocket* channel)
{
    SetupMessage(this);
    mSignon = 0;
    mChannel = channel;
    mDemoLoop = -1;
    mState = 2;
    // A new connection starts its own time-out and its own packet records:
    // the previous connection's are not this one's.
    mLastMessageTime = mRealTime;
    mTimeoutCount = 0;
    // A snapshot the previous connection left untaken is not this one's:
    // it would turn the client active on the old server's clock.
    mNewSnapshot = 0;
    for (SOutPacket& p : mInput.mPackets)
    {
        // Each record claims the current command number, so the first packet of this connection
        // does not resend commands made before it.
        p.mnCmdNum = mInput.mNumUCmd;
        p.mdRealTime = 0;
        p.mdCmdTime = 0;
    }
    mClParse.mnFragment = 0;
    MSG_Clear(&mMessage);
}

// Ends playback or recording first, then tells the server and closes the channel if there is one.
// A null reason counts as empty.
void CClient::mfDisconnect(const char* reason, int code)
{
    if (!reason)
        reason = "";
    if (code == 0)
        gClientLink.mpfnSoundStopAll();
    gClientLink.mdGameTime = 0;
    gClientLink.mbSnapFrameValid = 0;
    gNet.mbConnectPending = 0;
    if (mPlaying)
        mfStopPlayback();
    else if (mRecording)
        mfStopRecord();
    if (!mPlaying && mState == 2 && mChannel)
    {
        SetupMessage(this);
        // Queued commands are dropped so that the whole buffer is free for the notice.
        MSG_Clear(&mMessage);
        // The reason is cut to what the message holds beside the op and the code.
        char text[CL_MAXMESSAGE - 8];
        // strncpy adds no zero when the reason fills the buffer, so the last byte is set by hand.
        strncpy(text, reason, sizeof text - 1);
        text[sizeof text - 1] = 0;
        gNet.mfMSG_WriteByte(&mMessage, 2);
        gNet.mfMSG_WriteByte(&mMessage, code);
        gNet.mfMSG_WriteString(&mMessage, text);
        gNet.mfSendUnreliable(mChannel, &mMessage);
        // The channel is closed just below, so the notice and the reliable bytes still waiting go
        // out now.
        gNet.mfTransmit(mChannel, mChannel->mMessage.mnCurSize, mChannel->mMessage.mpData);
        MSG_Clear(&mChannel->mMessage);
        MSG_Clear(&mMessage);
        gNet.mfCloseSocket(mChannel);
        mChannel = nullptr;
        mState = 1;
    }
    else if (mState == 2)
        mState = 1;
    mTimeDemo = mRecording = mPlaying = 0;
    mSignon = 0;
}

// Game memory is cleared only when no local server runs. Commands queued for the old level are
// dropped in either case.
void CClient::mfNewLevel(int value)
{
    if (mInitialised)
    {
        gClientLink.mpfnSoundStopAll();
        if (!gClientLink.mpfnLocalServer())
            gClientLink.mpfnClearMemory(value);
    }
    SetupMessage(this);
    MSG_Clear(&mMessage);
}

// Returns 1 when queued and 0 when refused. The size is checked before the first write, so a
// refused command leaves no partial bytes behind.
int CClient::mfAddCommand(const char* text)
{
    SetupMessage(this);
    int len = (int)strlen(text);
    int need = len + 2 > 4 ? len + 2 : 4;     // op, text and its zero; the bit writer wants 4 free
    if (len >= NET_MAXSTRING - 1 || mMessage.mnCurSize + need > mMessage.mnMaxSize)
    {
        gpSystem->mfPrintf(3, "Command for the server does not fit and is dropped: %.40s\n", text);
        return 0;
    }
    gNet.mfMSG_WriteByte(&mMessage, 5);
    gNet.mfMSG_WriteString(&mMessage, text);
    return 1;
}

// Sends the answer that belongs to the current mSignon; it does not change the stage itself.
void CClient::mfSignonStep()
{
    char text[CL_MAXMESSAGE];
    switch (mSignon)
    {
    case 1:
        mfAddCommand("prespawn");
        break;
    case 2:
    {
        snprintf(text, sizeof text, "name %s\n", cl_Name.mpString ? cl_Name.mpString : "");
        mfAddCommand(text);
        snprintf(text, sizeof text, "color %i\n", cl_Color.mnValue);
        mfAddCommand(text);
        // The spawn parameters are cut to what the message still holds.
        int room = mMessage.mnMaxSize - mMessage.mnCurSize - 2 - 6;
        // Besides the parameters the line needs 2 bytes for op and zero and 6 for "spawn ". With
        // 40 bytes queued, room is 1024 - 40 - 8 = 976, which fills the message exactly.
        if (room < 0)
            room = 0;
        if (room > (int)sizeof text - 7)
            room = (int)sizeof text - 7;
        snprintf(text, sizeof text, "spawn %.*s", room, mSpawnParams);
        mfAddCommand(text);
        break;
    }
    case 3:
        mfAddCommand("begin");
        break;
    case 4:
        CResFile::mfCloseAll();
        break;
    default:
        break;
    }
}

// Gives -1 on a lost connection, 0 when nothing waits and more than 0 for a message, from the demo
// or the channel alike.
int CClient::mfGetMessage()
{
    if (mPlaying)
        return mfReadDemoMessage();
    const int n = gNet.mfGetMessage(mChannel);
    // Every read is recorded, an empty one too: it ends the frame's records.
    if (mRecording && n >= 0 && mChannel)
        mfWriteDemoMessage(mChannel->mReceive.mpData, n > 0 ? mChannel->mReceive.mnCurSize : 0);
    return n;
}

int CClient::mfReadPackets()
{
    for (;;)
    {
        int n = mfGetMessage();
        if (n == -1)
        {
            // The error print ends the game and closes the channel: nothing is left to read.
            gpSystem->mfPrintf(13, "lost server connection\n");
            break;
        }
        if (n == 0)
            break;
        mClParse.mfParseServerMessage();
        // A parsed message can end the connection, and then the channel must not be read again.
        if (mState != 2)
            break;
    }
    return mState != 1;
}

// Turns the client active on the first fitting snapshot, then derives the game time from the local
// clock for each frame.
void CClient::mfSetTime()
{
    if (mState != 2)
    {
        mGameTime = 0;
        return;
    }
    CClientParse& p = mClParse;
    if (mSignon == 3)
    {
        if (!mNewSnapshot)
            return;
        mNewSnapshot = 0;
        // A snapshot with flag 0x1 is used up without activating the client, which goes on waiting
        // for another one.
        if (!(p.mLastPacket.flags & 0x1))
        {
            mSignon = 4;
            gnInterfaceMode = IM_GAME;
            mfSignonStep();
            mPrevGameTime = mDemoBaseTime = p.mLastPacket.serverTime;
            // The offset between the clocks: server time 100 at local time 20 gives 80, so local
            // 20.05 becomes game time 100.05 before the nudge.
            mServerTimeDelta = p.mLastPacket.serverTime - mRealTime;
        }
    }
    if (mSignon == 4)
    {
        NASSERT(mClParse.mLastPacket.bValid);
        double serverTime = p.mLastPacket.serverTime;
        if (serverTime < mSnapOldFrameServerTime)
            gpSystem->mfPrintf(3, "mClParse.mLastPacket.serverTime < mSnapOldFrameServerTime\n");
        mSnapOldFrameServerTime = serverTime;
        mGameTime = mServerTimeDelta + mRealTime - cl_TimeNudge.mValue;
        // Holds the clock still rather than letting it step back, for instance after the offset
        // shrinks or cl_TimeNudge is raised.
        if (mGameTime < mPrevGameTime)
            mGameTime = mPrevGameTime;
        mPrevGameTime = mGameTime;
        // The clock has come within 10 ms of the newest snapshot or passed it; mfAdjustTimeDelta
        // answers by slowing it.
        if (serverTime - 0.01 <= mServerTimeDelta + mRealTime)
            mExtrapolated = 1;
        if (mNewSnapshot)
            mfAdjustTimeDelta();
    }
}

// Steers the offset once per new snapshot. A played demo keeps the offset from its activation.
void CClient::mfAdjustTimeDelta()
{
    mNewSnapshot = 0;
    if (mPlaying)
        return;
    double serverTime = mClParse.mLastPacket.serverTime;
    double d = serverTime - mRealTime;
    double e = d - mServerTimeDelta;
    if (e < 0)
        e = -e;
    // With an offset of 80, a measured 80.8 is taken over at once and 80.3 is averaged to 80.15.
    // Differences up to 0.1 only drift: 2 ms back after extrapolating, else 1 ms forward, which
    // keeps the clock close to the newest snapshot.
    if (e > 0.5)
    {
        mServerTimeDelta = d;
        // mPrevGameTime moves along, or the hold in mfSetTime would freeze the clock after a jump
        // back.
        mGameTime = mPrevGameTime = serverTime;
    }
    else if (e > 0.1)
        mServerTimeDelta = (d + mServerTimeDelta) * 0.5;
    else if (mExtrapolated)
    {
        mExtrapolated = 0;
        mServerTimeDelta -= 0.002;
    }
    else
        mServerTimeDelta += 0.001;
}

int CClient::mfReadyToSendPacket()
{
    if (mPlaying || !mChannel)
        return 0;
    if (mChannel->mnKind == 1)
        return 1;
    // The limits are applied before the division below, which a value of 0 would break.
    if (cl_MaxPackets.mnValue < 15)
        cl_MaxPackets.mfSet("15");
    else if (cl_MaxPackets.mnValue > 100)
        cl_MaxPackets.mfSet("100");
    const SOutPacket& last = mInput.mPackets[(mChannel->mnOutgoingSequence - 1) & CMD_MASK];
    // The division is in whole milliseconds: 30 packets per second give 33, so 0.033 seconds
    // between packets.
    return mRealTime - last.mdRealTime >= (1000 / cl_MaxPackets.mnValue) * 0.001;
}

void CClient::mfWritePacket()
{
    if (mState != 2 || !mfReadyToSendPacket())
        return;
    SSocket* ch = mChannel;
    unsigned char data[4096];
    SSizeBuf buf = {};
    buf.mpData = data;
    buf.mnMaxSize = sizeof data;

    gNet.mfMSG_WriteByte(&buf, 7);
    gNet.mfMSG_WriteLong(&buf, 0);
    gNet.mfMSG_WriteLong(&buf, mClParse.mMessageNum);
    gNet.mfMSG_WriteLong(&buf, 0);

    if (cl_PacketDup.mnValue < 0)
        cl_PacketDup.mfSet("0");
    else if (cl_PacketDup.mnValue > 5)
        cl_PacketDup.mfSet("5");
    int s = ch->mnOutgoingSequence;
    // Repeats the commands of the last cl_PacketDup packets. With 1 and sequence 10, slot 8 is the
    // base: if it ended at command 20 and 23 is the newest, 21 to 23 are sent, so losing packet 9
    // alone loses no command.
    const SOutPacket& from = mInput.mPackets[(s - cl_PacketDup.mnValue - 1) & CMD_MASK];
    long long count = (long long)mInput.mNumUCmd - from.mnCmdNum;
    // The command ring holds CMD_BACKUP entries; a longer span would read slots already
    // overwritten.
    if (count >= CMD_BACKUP)
        gpSystem->mfFatal("MAX_SNAPUCMDS");
    if (count >= 1)
    {
        const SClientSnapshot& last = mClParse.mLastPacket;
        int op = last.bValid && last.messageNum == mClParse.mMessageNum ? 3 : 4;
        gNet.mfMSG_WriteByte(&buf, op);
        gNet.mfMSG_WriteByte(&buf, (int)count);
        // The first command is coded against an all-zero one and each later one against its
        // predecessor, so the packet can be decoded without any earlier packet.
        SUCmd zero = {};
        const SUCmd* prev = &zero;
        for (int i = mInput.mNumUCmd - (int)count + 1; i <= mInput.mNumUCmd; i++)
        {
            const SUCmd* cmd = &mInput.mCmds[i & CMD_MASK];
            gNet.mfMSG_WriteDeltaUserCmd(&buf, prev, cmd);
            prev = cmd;
        }
    }
    // Written even when no command was sent: mfReadyToSendPacket takes the send time from here and
    // later packets their base command.
    SOutPacket& rec = mInput.mPackets[s & CMD_MASK];
    rec.mnCmdNum = mInput.mNumUCmd;
    rec.mdRealTime = mRealTime;
    rec.mdCmdTime = mInput.mCmds[mInput.mNumUCmd & CMD_MASK].time;

    gNet.mfSendUnreliable(ch, &buf);
    // The channel takes over the queued commands, so mMessage is emptied for the next ones.
    if (mMessage.mnCurSize)
    {
        gNet.mfSendReliable(ch, &mMessage);
        MSG_Clear(&mMessage);
    }
    // The reliable data is taken by the transmit itself; what waits behind a
    // message in flight stays queued.
    if (gNet.mfNeedReliableSend(ch) || ch->mMessage.mnCurSize)
    {
        gNet.mfTransmit(ch, ch->mMessage.mnCurSize, ch->mMessage.mpData);
        MSG_Clear(&ch->mMessage);
    }
}

// Does nothing while no log file is open, so callers need not check.
void GameLogPrintf(const char* fmt, ...)
{
    FILE* f = gHostState.mpGameLog;
    if (!f)
        return;
    va_list a;
    va_start(a, fmt);
    vfprintf(f, fmt, a);
    va_end(a);
}
