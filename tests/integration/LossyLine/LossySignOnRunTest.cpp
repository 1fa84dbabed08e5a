// Sign-ons over a lossy line: a relay between the test clients and a
// dedicated server drops a seeded share of the datagrams both ways and
// delays the rest. A lost accept or a lost first packet costs a repeated
// request, never the slot: no client is dropped for a read failure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include "ServerRun.h"
#include "TextLines.h"
#include "UdpRelay.h"

using testing::HasSubstr;
using testing::Not;

namespace {

class LossySignOn : public testing::Test
{
protected:
    CServerRun mRun;

    void SetUp() override
    {
        // A client whose leaving was lost is timed out in 3 s.
        ASSERT_TRUE(mRun.mfStartServer({ "+lev", "box" }, "[Server]\ntimeout=3\nloadtimeout=15\n"));
        ASSERT_TRUE(mRun.mfAwaitLog("Level 'box' spawned.\n"));
    }

    // One client through the relay: signs on, waits for its first snapshot
    // sent as a delta of an earlier one, says it leaves and quits. The
    // clients of a row share one address (the engine's first free game
    // port): the next one starts once the server has let the last one go,
    // or it would be the last one starting over.
    int Client(const CUdpRelay& relay, int n, double bound)
    {
        return mRun.mfStartClient("c" + std::to_string(n),
                                  { "-server", "127.0.0.1:" + std::to_string(relay.mfPort()), "-time", "120" },
                                  { "when snapshot d>0 within " + std::to_string(bound), "0 drop 0 leaving",
                                    "1 quit" });
    }
    // Waits until every connection the server took is removed again.
    testing::AssertionResult Gone()
    {
        for (int tries = 0; tries < 3000; tries++) {
            std::string log = mRun.mfServerLog();
            if (Count(log, " connected\n") == Count(log, "' removed ("))
                return testing::AssertionSuccess();
            usleep(10000);
        }
        return testing::AssertionFailure() << "a connection was never removed:\n" << mRun.mfServerLog();
    }

    void ExpectNoReadFailure()
    {
        EXPECT_THAT(mRun.mfServerLog(), Not(HasSubstr("read fail")));
        EXPECT_THAT(mRun.mfServerLog(), Not(HasSubstr("disconnected socket")));
    }
};

TEST_F(LossySignOn, TwentyInARowAtATenthLostAndSixtyMilliseconds)
{
    CUdpRelay relay(mRun.mfServerPort(), 0.060, 0.10, 20261216);
    ASSERT_GT(relay.mfPort(), 0);
    for (int i = 0; i < 20; i++) {
        int c = Client(relay, i, 60);
        ASSERT_TRUE(mRun.mfClientEnds(c, 120)) << "sign-on " << i + 1 << "\n" << mRun.mfServerLog();
        ASSERT_TRUE(Gone()) << "sign-on " << i + 1;
    }
    EXPECT_GT(relay.mfDropped(), 0);
    ExpectNoReadFailure();
}

// At three in ten lost a sign-on may give up, but only by the channel's own
// time-outs: the server never takes a silent connection for a failed read.
TEST_F(LossySignOn, AtThreeTenthsLostNoClientFailsARead)
{
    CUdpRelay relay(mRun.mfServerPort(), 0.060, 0.30, 7);
    ASSERT_GT(relay.mfPort(), 0);
    int signedOn = 0;
    for (int i = 0; i < 6; i++) {
        int c = Client(relay, i, 30);
        int code = mRun.mfWaitClient(c, 120);
        std::vector<std::string> lines = mRun.mfClientLines(c);
        EXPECT_THAT(lines, Not(testing::Contains(HasSubstr("bad read failed")))) << "client " << i;
        if (code == 0)
            signedOn++;
        else
            EXPECT_EQ(code, 4) << "client " << i << ": only its own wait may give up";
        ASSERT_TRUE(Gone()) << "client " << i;
    }
    EXPECT_GT(signedOn, 0);
    ExpectNoReadFailure();
}

} // namespace
