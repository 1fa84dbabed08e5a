// Packets to the server (acknowledge, user commands, repeats, the rate gate),
// the game clock and the time-out, on a client connected over the local loop.
#include "ClientTestSupport.h"
#include "Engine/Client/Screen.h"
#include <cstring>

namespace {

struct SPacket
{
    bool                     got = false;
    int                      ack = -1;
    int                      op = 0;           // 3 or 4, 0 without commands
    std::vector<SUCmd>       cmds;
    std::vector<int>         bits;             // of each command
    std::vector<std::string> texts;            // op 5
};

class Packets : public ClientFixture
{
protected:
    static double sNow;
    static double Now() { return sNow; }
    double (*mpfnOld)() = nullptr;

    void SetUp() override
    {
        ClientFixture::SetUp();
        mpfnOld = gpfnInputClock;
        sNow = 10;
        gpfnInputClock = Now;
        gClient.mInput.mLastCmdTime = 10;
        gClient.mChannel->mnKind = 1;         // as the game context marks it
    }
    void TearDown() override
    {
        gpfnInputClock = mpfnOld;
        ClientFixture::TearDown();
    }
    // One input frame (builds a command while active, writes the packet).
    void InputFrame(double step = 0.02)
    {
        sNow += step;
        gClient.mRealTime += step;
        gClient.mInput.mfFrame();
    }
    // The packet the server end reads next, decoded with the net layer's reader.
    SPacket Read()
    {
        SPacket p;
        if (gNet.mfGetMessage(mpServer) <= 0)
            return p;
        p.got = true;
        SSizeBuf* m = &mpServer->mReceive;
        for (;;)
        {
            int op = gNet.mfMSG_ReadByte(m);
            if (op == -1)
                break;
            if (op == 5)
                p.texts.push_back(gNet.mfMSG_ReadString(m));
            else if (op == 7)
            {
                // Op 7 carries three longs; the middle one is the acknowledged message number and
                // the other two are expected to be 0.
                EXPECT_EQ(gNet.mfMSG_ReadLong(m), 0);
                p.ack = gNet.mfMSG_ReadLong(m);
                EXPECT_EQ(gNet.mfMSG_ReadLong(m), 0);
            }
            else if (op == 3 || op == 4)
            {
                p.op = op;
                int n = gNet.mfMSG_ReadByte(m);
                // The first command is a delta against zeros and each later one against the
                // command before it, so from has to follow along in the order in which they were
                // written.
                SUCmd from = {};
                for (int i = 0; i < n; i++)
                {
                    int before = gNet.mfMSG_BitsRead(m);
                    SUCmd c;
                    gNet.mfMSG_ReadDeltaUserCmd(m, &from, &c);
                    p.bits.push_back(gNet.mfMSG_BitsRead(m) - before);
                    p.cmds.push_back(c);
                    from = c;
                }
            }
            else
            {
                ADD_FAILURE() << "op " << op;
                break;
            }
        }
        return p;
    }
};
double Packets::sNow = 0;

TEST_F(Packets, CommandsAreDeltasAgainstZerosThenThePreviousOne)
{
    gClient.mSignon = 4;
    CClientInput& in = gClient.mInput;
    in.mViewAngles[0] = 10; in.mViewAngles[1] = 20; in.mViewAngles[2] = 30;
    in.mMoveForward.mnState = in.mMoveRight.mnState = in.mMoveUp.mnState = KB_DOWN;
    in.mFire.mnState = KB_DOWN;
    gClient.mGameTime = 5;
    InputFrame();
    SPacket p = Read();
    ASSERT_TRUE(p.got);
    ASSERT_EQ(p.cmds.size(), 1u);
    // The sum is 128 bits: 32 for the time, a flag bit plus 16 for each of the three angles and
    // the buttons, a flag bit plus 8 for each of the three moves, and one bit in front.
    EXPECT_EQ(p.bits[0], 1 + 32 + 3 * 17 + 3 * 9 + 17) << "every field against zeros";
    EXPECT_EQ(p.cmds[0].forwardmove, 80);
    EXPECT_EQ(p.cmds[0].buttons, 0x11);
    EXPECT_EQ(p.cmds[0].time, 5.0f);

    InputFrame();
    p = Read();
    // The repeat comes first and the new command second. With nothing changed, the seven fields
    // cost one bit each and the time is still sent in full, 40 bits in all.
    ASSERT_EQ(p.cmds.size(), 2u) << "cl_PacketDup 1 repeats the previous command";
    EXPECT_EQ(p.bits[1], 1 + 32 + 7) << "an equal command costs its time and seven bits";
}

TEST_F(Packets, EachCommandTravelsInPacketDupPlusOnePackets)
{
    gClient.mSignon = 4;
    // dup is what the user sets, carried the commands per packet and readBack the value after
    // clamping to 0 to 5: 9 becomes 5, so 6 commands, and -2 becomes 0, so 1.
    struct { const char* dup; int carried; const char* readBack; } cases[] = {
        { "1", 2, "1" }, { "0", 1, "0" }, { "3", 4, "3" }, { "9", 6, "5" }, { "-2", 1, "0" },
    };
    for (auto& c : cases)
    {
        cl_PacketDup.mfSet(c.dup);
        std::vector<std::vector<float>> seen;
        for (int f = 0; f < 12; f++)
        {
            // Each command is stamped with the game time, so the frame number can be read back
            // from it. Twelve frames are more than the six that the longest repeat needs.
            gClient.mGameTime = 100 + f;
            InputFrame();
            SPacket p = Read();
            std::vector<float> times;
            for (auto& cmd : p.cmds)
                times.push_back(cmd.time);
            seen.push_back(times);
        }
        EXPECT_STREQ(cl_PacketDup.mpString, c.readBack);
        // once the repeats are running, every packet carries the newest commands
        const std::vector<float>& last = seen.back();
        ASSERT_EQ((int)last.size(), c.carried) << c.dup;
        // Oldest first: with "3" the packet holds 108, 109, 110 and 111, the last being the time
        // of the final frame.
        for (int i = 0; i < c.carried; i++)
            EXPECT_EQ(last[i], 111.0f - (c.carried - 1 - i)) << c.dup;
    }
}

TEST_F(Packets, NoDeltaOpUntilTheAcknowledgedSnapshotIsTheNewest)
{
    gClient.mSignon = 4;
    InputFrame();
    SPacket p = Read();
    EXPECT_EQ(p.op, 4);
    EXPECT_EQ(p.ack, 0);
    CClientParse& cp = gClient.mClParse;
    // Op 3 needs the newest message to be the newest valid snapshot, both 7 here; with 8 against 7
    // the client falls back to op 4.
    cp.mMessageNum = 7;
    cp.mLastPacket.bValid = 1;
    cp.mLastPacket.messageNum = 7;
    InputFrame();
    p = Read();
    EXPECT_EQ(p.op, 3);
    EXPECT_EQ(p.ack, 7);
    cp.mMessageNum = 8;                                 // a newer message that held no usable frame
    InputFrame();
    EXPECT_EQ(Read().op, 4);
}

TEST_F(Packets, WithoutACommandOnlyTheAcknowledgeAndQueuedCommandsGo)
{
    gClient.mSignon = 1;
    // Stage 1 queues its text in mMessage but builds no user command, so the packet has only the
    // acknowledge and that text, and sending it empties the queue.
    gClient.mfSignonStep();
    InputFrame();
    SPacket p = Read();
    ASSERT_TRUE(p.got);
    EXPECT_EQ(p.op, 0);
    EXPECT_EQ(p.ack, 0);
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0], "prespawn");
    EXPECT_EQ(gClient.mMessage.mnCurSize, 0);
}

TEST_F(Packets, LocalChannelSendsEveryFrameRemoteOneAtTheRate)
{
    SSocket* ch = gClient.mChannel;
    ch->mnKind = 1;
    cl_MaxPackets.mfSet("15");
    int start = ch->mnOutgoingSequence;
    for (int i = 0; i < 50; i++)
        InputFrame(0.01);
    EXPECT_EQ(ch->mnOutgoingSequence - start, 50);

    ch->mnKind = 2;
    struct { const char* set; const char* readBack; int perSecond; } cases[] = {
        { "30", "30", 30 }, { "5", "15", 15 }, { "500", "100", 100 },
    };
    for (auto& c : cases)
    {
        cl_MaxPackets.mfSet(c.set);
        // A full second opens the gate whatever the last rate was, so the count starts right after
        // a packet has gone.
        InputFrame(1);
        start = ch->mnOutgoingSequence;
        for (int i = 0; i < 1000; i++)
            InputFrame(0.001);
        EXPECT_STREQ(cl_MaxPackets.mpString, c.readBack);
        int sent = ch->mnOutgoingSequence - start;
        // The gate can open only on a 1 ms frame: a gap of 33.3 ms is met at 34, which gives 29
        // packets and not 30. For 30 the bounds are 27 and 31.
        EXPECT_GE(sent, c.perSecond * 9 / 10) << c.set;
        EXPECT_LE(sent, c.perSecond + 1) << c.set;
    }
}

TEST_F(Packets, ACommandThatDoesNotFitIsRefusedWithAWarning)
{
    std::string big(1000, 'x');
    // One text of 1000 characters fits in the message and two do not. The second is refused whole,
    // so it leaves no partial command behind.
    EXPECT_TRUE(gClient.mfAddCommand(big.c_str()));
    EXPECT_FALSE(gClient.mfAddCommand(big.c_str()));
    EXPECT_TRUE(mSys.mfSaid(3, "does not fit"));
    EXPECT_EQ(QueuedCommands().size(), 1u) << "what was queued stays";

    // spawn parameters are cut to the room that is left
    MSG_Clear(&gClient.mMessage);
    // Fills all but the last byte, which is left for the terminator. Name and color are queued
    // before the spawn text, so the long parameters get only the room after them.
    memset(gClient.mSpawnParams, 'p', sizeof gClient.mSpawnParams - 1);
    gClient.mSignon = 2;
    gClient.mfSignonStep();
    std::vector<std::string> q = QueuedCommands();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0], "name player\n");
    EXPECT_EQ(q[1], "color 0\n");
    EXPECT_EQ(q[2].substr(0, 8), "spawn pp");
    EXPECT_LE(gClient.mMessage.mnCurSize, CL_MAXMESSAGE);
}

// ---------------------------------------------------------------- clock

class Clock : public ClientFixture
{
protected:
    // Puts a snapshot in place without a message. mNewSnapshot is the signal that mfSetTime and
    // mfAdjustTimeDelta take and clear, so a later call without Snap sees nothing new.
    void Snap(float serverTime, int flags = 0)
    {
        gClient.mClParse.mLastPacket.bValid = 1;
        gClient.mClParse.mLastPacket.serverTime = serverTime;
        gClient.mClParse.mLastPacket.flags = flags;
        gClient.mNewSnapshot = 1;
    }
};

TEST_F(Clock, PrimedClientTurnsActiveAtTheFirstActiveSnapshot)
{
    gClient.mSignon = 3;
    gClient.mRealTime = 50;
    Snap(20, 0x1);
    gClient.mfSetTime();
    EXPECT_EQ(gClient.mSignon, 3) << "the not-active bit keeps it primed";
    EXPECT_EQ(gClient.mNewSnapshot, 0);
    gClient.mfSetTime();
    EXPECT_EQ(gClient.mSignon, 3);
    gnInterfaceMode = IM_CONSOLE;
    Snap(21);
    gClient.mfSetTime();
    EXPECT_EQ(gClient.mSignon, 4);
    EXPECT_EQ(gnInterfaceMode, IM_GAME);
    // The delta is server time minus real time, 21 - 50 = -29, and the game time is the real time
    // plus that delta, 50 - 29 = 21.
    EXPECT_DOUBLE_EQ(gClient.mServerTimeDelta, 21 - 50);
    EXPECT_DOUBLE_EQ(gClient.mGameTime, 21);
}

TEST_F(Clock, ANewConnectionWaitsForASnapshotOfItsOwn)
{
    // The old connection's last snapshot came with the message that dropped it.
    Snap(20);
    // mfAccept has to drop the pending snapshot. If it stayed, the client would turn active on
    // time 20 with a delta of -30 instead of waiting for 30 and getting -20.
    gClient.mfAccept(gClient.mChannel);
    gClient.mSignon = 3;
    gClient.mRealTime = 50;
    gClient.mfSetTime();
    EXPECT_EQ(gClient.mSignon, 3);
    Snap(30);
    gClient.mfSetTime();
    EXPECT_EQ(gClient.mSignon, 4);
    EXPECT_DOUBLE_EQ(gClient.mServerTimeDelta, 30 - 50);
}

TEST_F(Clock, DeltaFollowsTheServerBySizeOfTheDrift)
{
    struct { double serverTime; int extrapolated; double delta; } cases[] = {
        { 100 + 0.8, 0, 0.8 },                 // jump: reset
        { 100 + 0.3, 0, 0.15 },                // drift: halved
        { 100 + 0.05, 0, 0.001 },              // close: speed up
        { 100 + 0.05, 1, -0.002 },             // ran past the snapshot: slow down
        { 100 - 0.7, 0, -0.7 },
    };
    for (auto& c : cases)
    {
        // Each case starts again from an estimate of 1000 - 900 = 100, so delta is just the
        // correction made for that drift.
        gClient.mRealTime = 1000;
        gClient.mServerTimeDelta = 100 - 1000;
        gClient.mExtrapolated = c.extrapolated;
        Snap((float)c.serverTime);
        gClient.mfAdjustTimeDelta();
        EXPECT_NEAR(gClient.mServerTimeDelta - (100 - 1000), c.delta, 1e-4) << c.serverTime;
        EXPECT_EQ(gClient.mNewSnapshot, 0);
    }
}

TEST_F(Clock, GameTimeNeverRunsBackwards)
{
    gClient.mSignon = 4;
    gClient.mRealTime = 10;
    gClient.mServerTimeDelta = 90;
    Snap(100);
    gClient.mNewSnapshot = 0;
    gClient.mfSetTime();
    EXPECT_DOUBLE_EQ(gClient.mGameTime, 100);
    cl_TimeNudge.mfSet("0.5");
    // 10.1 + 90 - 0.5 is 99.6, below the 100 already reached, so the time holds. At 11 the same
    // sum is 100.5 and it moves on.
    gClient.mRealTime = 10.1;
    gClient.mfSetTime();
    EXPECT_DOUBLE_EQ(gClient.mGameTime, 100) << "the nudge may not take time back";
    gClient.mRealTime = 11;
    gClient.mfSetTime();
    EXPECT_NEAR(gClient.mGameTime, 100.5, 1e-9);
    EXPECT_EQ(gClient.mExtrapolated, 1) << "the clock ran past the newest snapshot";
    cl_TimeNudge.mfSet("0");
}

TEST_F(Clock, StepsOfAMillisecondSurviveLongSessions)
{
    // At nine hours, 32400 s, a float has steps of about 0.002 s and could not hold 1 ms; the
    // check needs the time kept as a double.
    gClient.mRealTime = 9 * 3600.0 + 0.25;
    double before = gClient.mRealTime;
    Frame(0.001);
    EXPECT_NEAR(gClient.mRealTime - before, 0.001, 1e-9);
}

TEST_F(Clock, SixthTimedOutFrameDisconnectsAndASnapshotResetsTheCount)
{
    cl_TimeOut.mfSet("2");
    gClient.mSignon = 3;
    for (int i = 0; i < 5; i++)
        Frame(0.5);                                    // 2.5 s: one timed-out frame
    EXPECT_EQ(gClient.mTimeoutCount, 1);
    gClient.mLastMessageTime = gClient.mRealTime;      // a snapshot came
    Frame(0.1);
    EXPECT_EQ(gClient.mTimeoutCount, 0);
    // Counted from the reset, the frames stand at 0.6, 1.1, 1.6 and then 2.1, the first past 2 s.
    // The sixth such frame is at 4.6, so ten frames are enough.
    for (int i = 0; i < 10 && !Disconnected(); i++)
        Frame(0.5);
    EXPECT_TRUE(Disconnected());
    EXPECT_EQ(gClient.mTimeoutCount, 6);
    EXPECT_TRUE(mSys.mfSaid(3, "\nServer connection timed out\n"));
    EXPECT_TRUE(mSys.mfSaid(5, "\nDisconnecting from Server (Timed out)\n"));
    EXPECT_TRUE(mSys.mfSaid(13, "Server connection timed out"));
    SPacket dummy;
    (void)dummy;
}

TEST_F(Clock, ANewConnectionStartsItsOwnTimeOut)
{
    cl_TimeOut.mfSet("2");
    gClient.mfDisconnect("Disconnect", 0);
    // These three seconds exceed the limit of 2. If the new connection kept the old message time,
    // the six frames below would all count and disconnect it.
    for (int i = 0; i < 30; i++)
        Frame(0.1);                                    // 3 s without a connection
    gClient.mfConnect("local");
    Step(0.1);
    mpServer = gNet.mfCheckNewConnections();
    ASSERT_NE(mpServer, nullptr);
    Step(0.7);
    ASSERT_EQ(gClient.mState, 2);
    gClient.mSignon = 3;
    mSys.mfClear();
    for (int i = 0; i < 6; i++)
        Frame(0.1);
    EXPECT_FALSE(mSys.mfSaid("timed out")) << mSys.mText;
    EXPECT_EQ(gClient.mState, 2);
}

TEST_F(Clock, DisconnectTellsTheServerWithCodeAndReason)
{
    gClient.mfDisconnect("Bye now", 1);
    EXPECT_EQ(gClient.mState, 1);
    EXPECT_EQ(gClient.mSignon, 0);
    EXPECT_EQ(gClient.mChannel, nullptr);
    ASSERT_GT(gNet.mfGetMessage(mpServer), 0);
    SSizeBuf* m = &mpServer->mReceive;
    EXPECT_EQ(gNet.mfMSG_ReadByte(m), 2);
    EXPECT_EQ(gNet.mfMSG_ReadByte(m), 1);
    EXPECT_STREQ(gNet.mfMSG_ReadString(m), "Bye now");
}

} // namespace

namespace {

class Commands2 : public ClientFixture {};

TEST_F(Commands2, NameAndColorSetTheVariablesAndGoOnToTheServer)
{
    gCmd.mfExecuteString("name", 1);
    EXPECT_TRUE(mSys.mfSaid(5, "\"name\" is \"player\"\n"));
    std::string longName(200, 'n');
    gCmd.mfExecuteString(("name " + longName).c_str(), 1);
    EXPECT_EQ(strlen(cl_Name.mpString), 127u);
    // Compared after the cut to 127 characters, so the same 200-character name counts as unchanged
    // and the queue holds it once.
    gCmd.mfExecuteString(("name " + longName).c_str(), 1);   // unchanged: not sent again
    gCmd.mfExecuteString("color 7", 1);
    EXPECT_EQ(cl_Color.mnValue, 7);
    gCmd.mfExecuteString("color", 1);
    EXPECT_TRUE(mSys.mfSaid(5, "\"color\" is \"7\"\n"));
    std::vector<std::string> q = QueuedCommands();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0], "name " + longName.substr(0, 127)) << "the name as it was cut";
    EXPECT_EQ(q[1], "color 7");

    // The same command with the server as its source has no effect, so a server cannot rename the
    // user this way.
    gCmd.mfExecuteString("name Other", CMD_SOURCE_SERVER);   // not the server's to set
    EXPECT_NE(std::string(cl_Name.mpString), "Other");
    MSG_Clear(&gClient.mMessage);
    gCmd.mfExecuteString("name \"Ann Lee\"", 1);
    EXPECT_EQ(QueuedCommands(), std::vector<std::string>{ "name \"Ann Lee\"" });
}

TEST_F(Commands2, ConnectTakesHostAndPortAsOneAddress)
{
    gCmd.mfExecuteString("connect", 1);
    EXPECT_TRUE(mSys.mfSaid(5, "connect \"name\"\n"));
    EXPECT_EQ(gClient.mState, 2);
    gCmd.mfExecuteString("connect 10.1.2.3:29200", 1);
    EXPECT_EQ(gClient.mState, 1) << "the old connection is left";
    EXPECT_STREQ(gNet.mszServerName, "10.1.2.3:29200");
    // The request is still pending; the flag is cleared so that it does not carry on into the next
    // test.
    gNet.mbConnectPending = 0;
}

} // namespace
