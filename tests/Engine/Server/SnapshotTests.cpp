// Snapshots on the sample box: the rate control, the delta base and its
// window, the objects sent to all, and which acknowledgements count.
#include <cstdio>
#include <memory>
#include "ServerFixture.h"
#include "SampleLevel.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/ServerPlayer.h"
#include "Engine/Server/ServerVariables.h"
#include "Engine/World/World.h"

namespace {

// Puts client 0 in play on the sample box by hand, with a bare socket struct and no sign-on, so
// that a test can set any field of mpCl, call the server's snapshot functions directly and read
// back what they wrote.
class Snapshot : public ServerTest
{
protected:
    std::unique_ptr<SSocket> mpSocket = std::make_unique<SSocket>();
    CSObject*     mpPlayer = nullptr;
    SServerClient* mpCl = &mClients[0];
    unsigned char mabMsg[SERVER_MSGSIZE];
    SSizeBuf      mMsg = {};

    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_NE(BindSampleLevel("box"), nullptr);
        gServer.mWorld.mfClearWorld();
        gNet.mfResetSocket(mpSocket.get());
        mpSocket->mbDisconnected = 0;
        // Kind 2 makes the interval and the rate count; with kind 1 a snapshot is due every frame,
        // whatever its size.
        mpSocket->mnKind = 2;
        mpCl->mbInUse = mpCl->mbActive = 1;
        mpCl->mpSocket = mpSocket.get();
        mpCl->mnRate = 16384;
        mpCl->mnSnapInterval = 50;
        // With -1 there is no acknowledged message to build on, so Write gives full snapshots
        // until a test names a base.
        mpCl->mnDeltaMessage = -1;
        mpPlayer = mfSpawnPlayer(0);
        snprintf(mpPlayer->ps->mName, sizeof mpPlayer->ps->mName, "%s", "tester");
        mpPlayer->origin[2] = 24;
        mpPlayer->mfLink();
        gServer.mpCurClient = mpCl;
        sv_maxRate.mfSet("0");
    }
    void TearDown() override
    {
        gServer.mpCurClient = nullptr;
        // The slot points at mpSocket, which dies with the fixture, so it is emptied before the
        // next test can reach it.
        mClients[0] = {};
        sv_maxRate.mfSet("0");
        ServerTest::TearDown();
        gfnModelIndexForName = nullptr;
    }

    // Writes the snapshot of the current message; the d and flags bytes.
    std::pair<int, int> Write()
    {
        // The buffer starts afresh on each call, but mnCurMessage is left to the caller: a test
        // that wants a new message must advance it first.
        mMsg = {};
        mMsg.mpData = mabMsg;
        mMsg.mnMaxSize = sizeof mabMsg;
        gServer.mfWriteSnapshot(mpPlayer, &mMsg);
        EXPECT_GT(mMsg.mnCurSize, 11);
        EXPECT_EQ(mabMsg[0], 26);
        return { mabMsg[9], mabMsg[10] };
    }
};

// The due time is the longer of the interval and (bytes + 48) / rate, and mbRateDelayed tells
// whether the rate decided. At rate 4000, 50 bytes need only 24.5 ms, so the 50 ms interval holds;
// capped to 2000, 152 bytes need 200 / 2000 = 0.1 s.
TEST_F(Snapshot, TheNextIsDueByTheIntervalOrTheRate)
{
    struct SCase
    {
        int kind, active, rate, maxRate, bytes;
        double due;   // seconds after now
        int delayed;
    } cases[] = {
        { 2, 1, 4000, 0, 352, 0.100, 1 },      // (352 + 48) / 4000
        { 2, 1, 4000, 0, 50, 0.050, 0 },       // the interval
        { 2, 1, 16384, 500, 52, 0.100, 1 },    // a maximum below 1000 counts as 1000
        { 2, 1, 4000, 2000, 152, 0.100, 1 },   // the maximum caps the client's rate
        { 1, 1, 4000, 0, 352, -0.001, 0 },     // local: every frame
        { 2, 0, 4000, 0, 50, 1.0, 0 },         // not active: a second at least
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        mpSocket->mnKind = c.kind;
        mpCl->mbActive = c.active;
        mpCl->mnRate = c.rate;
        // Reset so that a 1 left by an earlier row cannot pass for this row's result.
        mpCl->mbRateDelayed = 0;
        sv_maxRate.mfSet(std::to_string(c.maxRate).c_str());
        gServer.mfScheduleSnapshot(mpCl, c.bytes, 100.0);
        EXPECT_NEAR(mpCl->mdNextSnapshot - 100.0, c.due, 1e-6);
        EXPECT_EQ(mpCl->mbRateDelayed, c.delayed);
    }
    // The last row set 0, which means no cap and stays as it is. A value such as 500 is not just
    // treated as 1000: the variable itself is rewritten.
    EXPECT_STREQ(sv_maxRate.mpString, "0");
    sv_maxRate.mfSet("500");
    gServer.mfScheduleSnapshot(mpCl, 50, 100.0);
    EXPECT_STREQ(sv_maxRate.mpString, "1000");
}

TEST_F(Snapshot, ARateDelayShowsInTheNextSnapshotsFlags)
{
    // Even 12 bytes would take (12 + 48) / 1000 = 60 ms against the interval's 50.
    mpCl->mnRate = 1000;   // any snapshot takes longer than the interval
    auto [d0, f0] = Write();
    EXPECT_EQ(f0, 20);     // full, not yet delayed
    EXPECT_EQ(mpCl->mbRateDelayed, 1);
    mpCl->mnCurMessage++;
    // Writing the first snapshot set the delay, so only the second carries bit 2: 20 + 2 = 22.
    auto [d1, f1] = Write();
    EXPECT_EQ(f1, 22);
}

TEST_F(Snapshot, ADeltaBaseOlderThan28MessagesGivesAFullSnapshot)
{
    // Fills the frames of messages 100 to 129, so that both bases tried below were really written
    // and only their age differs.
    for (int m = 100; m < 130; m++) {
        mpCl->mnCurMessage = m;
        Write();
    }
    mpCl->mnCurMessage = 130;
    mpCl->mnDeltaMessage = 100;
    mSys.mfClear();
    auto [d, flags] = Write();
    EXPECT_EQ(d, 0);
    // Bit 2 is masked out because it depends on the rate delay, not on the choice between full and
    // delta.
    EXPECT_EQ(flags & ~2, 20);
    EXPECT_TRUE(mSys.mfSaid(8, "tester: Delta request from out of date packet\n")) << mSys.mfLevelled();

    // 130 - 102 = 28 is the oldest distance still accepted; the base above was 30 back.
    mpCl->mnDeltaMessage = 102;
    auto [d2, flags2] = Write();
    EXPECT_EQ(d2, 28);
    EXPECT_EQ(flags2 & ~2, 4);
}

TEST_F(Snapshot, AnObjectSentToAllNeedsNoView)
{
    CSObject* far = mfSpawn();
    far->s.ModIndex = 1;
    far->origin[0] = far->origin[1] = far->origin[2] = 20000;   // outside the level
    far->mfLink();
    // The pass without the flag is the control: it shows that the object really is out of view, so
    // that the second pass proves the flag.
    for (int flags : { 0, (int)SVF_BROADCAST }) {
        SCOPED_TRACE(flags);
        far->svflags = flags;
        SServerClientFrame frame = {};
        int list[MAX_OBJECTS], count = 0;
        gServer.mnSnapshotCounter++;
        const float view[3] = { 0, 0, 50 };
        gServer.mfAddVisibleObjects(view, &frame, list, &count, 0);
        bool sent = false;
        for (int i = 0; i < count; i++)
            sent |= list[i] == far->s.Id;
        EXPECT_EQ(sent, flags != 0);
    }
}

// Only messages 1 to 31 back count as acknowledged: their frame gets the
// time (the ping), and a delta may build on them.
TEST_F(Snapshot, OnlyAcknowledgementsInsideTheRingCount)
{
    // The edges of the ring of 32: 32 back would fall on the slot of message 200 itself, 0 is the
    // current message, and -5 names one not yet written.
    struct SCase
    {
        int back;   // current - acknowledged
        bool counts;
    } cases[] = { { 1, true }, { 31, true }, { 32, false }, { 0, false }, { -5, false }, { 1000, false } };
    mpCl->mnCurMessage = 200;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.back);
        // Marks every frame as unacknowledged, so that the count below finds just the frames this
        // one acknowledgement touched.
        for (SServerClientFrame& f : mpCl->frames)
            f.acktime = -1;
        mpCl->mnLastAckMessage = 200 - c.back;
        // The smallest message the reader takes: a count of one, then one command as a delta from
        // an all-zero one.
        MSG_Clear(&mpSocket->mReceive);
        gNet.mfMSG_WriteByte(&mpSocket->mReceive, 1);
        SUCmd zero = {}, cmd = {};
        cmd.time = gServer.mTime;
        gNet.mfMSG_WriteDeltaUserCmd(&mpSocket->mReceive, &zero, &cmd);
        gNet.mfMSG_BeginReading(&mpSocket->mReceive);
        gServer.mpCurPlayer = mpPlayer;
        ASSERT_EQ(CServerPlayer::mfReadUserCommands(1), 1);
        int acked = 0;
        for (const SServerClientFrame& f : mpCl->frames)
            acked += f.acktime > 0;
        EXPECT_EQ(acked, c.counts ? 1 : 0);
        // A refused acknowledgement also drops the old base: the row with 32 back follows one that
        // left 169, and must still end at -1.
        EXPECT_EQ(mpCl->mnDeltaMessage, c.counts ? 200 - c.back : -1);
    }
    gServer.mpCurPlayer = nullptr;
}

} // namespace
