// Channels over the local loop (no sockets): sequencing, reliable resends,
// stale packets, scrambling, timers and the pool.
#include "NetTestSupport.h"
#include "Engine/App/Variable.h"
#include <cstring>
#include <string>

namespace {

// Holds both ends of one connection inside the same gNet. A sent packet lies in mLoopToClient or
// mLoopToServer until the other end receives it, so a test can look at it, alter it or lose it in
// between.
class NetLoop : public NetFixture
{
protected:
    SSocket* mpServer = nullptr;
    SSocket* mpClient = nullptr;

    void SetUp() override
    {
        NetFixture::SetUp();
        // The arguments must be in place before mfInit, which then comes up without sockets. The
        // handshake needs its order: the request has to arrive before mfCheckNewConnections can
        // make the server's end, and only then can the answer move the client from state 1 to 2.
        SetNetArgs({ "-notcp" });
        gClient.mState = 1;
        gNet.mfInit();
        ASSERT_FALSE(gNet.mbSockets);
        gNet.mfConnect("local");
        Step(0.1);                              // the request
        mpServer = gNet.mfCheckNewConnections();
        ASSERT_NE(mpServer, nullptr);
        Step(0.7);                              // the answer
        mpClient = gClient.mChannel;
        ASSERT_NE(mpClient, nullptr);
        EXPECT_EQ(gClient.mState, 2);
        EXPECT_NE(Printed().find("Connection accepted\n"), std::string::npos);
    }

    void Reliable(SSocket* s, const char* text)
    {
        // The buffer lives on the stack; that works because the bytes are in the socket's own
        // mReliable when mfSendReliable returns. The text and its closing zero have to fit in 256
        // bytes.
        unsigned char d[256];
        SSizeBuf m = {};
        m.mpData = d;
        m.mnMaxSize = sizeof d;
        gNet.mfMSG_WriteString(&m, text);
        gNet.mfSendReliable(s, &m);
    }
    // Sends one packet with the text as unreliable data.
    void Send(SSocket* s, const char* text = "")
    {
        // The length comes from strlen, so unlike Reliable no closing zero is sent. An empty text
        // still makes a packet with a header, which the tests use to carry an acknowledgement.
        gNet.mfTransmit(s, (int)strlen(text), (const unsigned char*)text);
    }
    // Receives one packet; the payload after the header as text.
    std::string Recv(SSocket* s, int* result = nullptr)
    {
        int r = gNet.mfGetMessage(s);
        if (result)
            *result = r;
        if (r <= 0)
            return "<none>";
        // The read position already stands behind the header. The length is given explicitly
        // because reliable strings bring zero bytes that would otherwise cut the text short.
        return std::string((const char*)s->mReceive.mpData + s->mReceive.mnReadPos,
                           s->mReceive.mnCurSize - s->mReceive.mnReadPos);
    }
    SSizeBuf* ToClient() { return &gNet.mLoopToClient; }
    SSizeBuf* ToServer() { return &gNet.mLoopToServer; }
};

TEST_F(NetLoop, ReliableAndUnreliableDataArriveInOrder)
{
    EXPECT_EQ(mpServer->mnPort, 770);
    EXPECT_EQ(mpServer->mnPeerPort, 771);
    EXPECT_EQ(mpClient->mnPeerPort, 770);
    Reliable(mpServer, "one");
    Reliable(mpServer, "two");                  // same frame: same packet
    Send(mpServer, "u1");
    // Byte 3 is the top byte of the little-endian sequence word; its highest bit marks a packet
    // that carries reliable data.
    EXPECT_EQ(ToClient()->mpData[3] & 0x80, 0x80);
    std::string got = Recv(mpClient);
    // The length 4 + 4 + 2 = 10 has to be spelled out, or the string would end at the first zero.
    // Reliable data comes before the unreliable part.
    EXPECT_EQ(got, std::string("one\0two\0u1", 10));
    EXPECT_EQ(mpClient->mnIncomingReliableSequence, 1);

    Reliable(mpServer, "three");                // waits for the acknowledgement
    // One reliable batch can be under way at a time, so "three" stays queued and this packet
    // carries just "u2". The client's empty packet brings the acknowledgement that frees the way.
    Send(mpServer, "u2");
    EXPECT_EQ(Recv(mpClient), "u2");
    Send(mpClient);
    Recv(mpServer);
    EXPECT_EQ(mpServer->mnReliableLength, 0);   // acknowledged
    Send(mpServer);
    EXPECT_EQ(Recv(mpClient), std::string("three\0", 6));
    // The reliable sequence is a single bit that flips with each new batch: 0 to 1 for the first,
    // back to 0 for the second.
    EXPECT_EQ(mpClient->mnIncomingReliableSequence, 0);
}

TEST_F(NetLoop, DroppedReliableIsResentAfterTheAcknowledgementShowsTheLoss)
{
    Reliable(mpServer, "rel");
    Send(mpServer, "a");
    MSG_Clear(ToClient());                      // lost
    int rounds = 0;
    std::string got;
    // The client's reply acknowledges a later packet without confirming the reliable part, which
    // tells the server to send it again. Text longer than the single "b" means the resend has
    // come; the limit of five rounds keeps a failure from looping forever.
    while (rounds++ < 5)
    {
        Send(mpServer, "b");
        got = Recv(mpClient);
        if (got.size() > 1)
            break;
        Send(mpClient);
        Recv(mpServer);
    }
    EXPECT_EQ(got, std::string("rel\0b", 5));
    EXPECT_LE(rounds, 3);
    // The count covers the gap before the latest packet only, so the earlier loss no longer shows.
    EXPECT_EQ(mpClient->mnDropped, 0);
    Send(mpClient);
    Recv(mpServer);
    EXPECT_EQ(mpServer->mnReliableLength, 0);
}

TEST_F(NetLoop, StaleDuplicateAndForeignPacketsAreRejected)
{
    Send(mpServer, "x");
    unsigned char copy[64];
    int len = ToClient()->mnCurSize;
    // Copied before the receive, which takes the packet out of the loop buffer.
    memcpy(copy, ToClient()->mpData, len);
    EXPECT_EQ(Recv(mpClient), "x");
    MSG_WriteData(ToClient(), copy, len);       // the same packet again
    int r;
    Recv(mpClient, &r);
    EXPECT_EQ(r, 0);

    Send(mpServer, "y");
    // Two 4-byte words come first, so the port word starts at byte 8.
    ToClient()->mpData[8] ^= 1;                 // wrong port word
    Recv(mpClient, &r);
    EXPECT_EQ(r, 0);

    for (int len : { 0, 3, 9 })                 // shorter than the header
    {
        MSG_Clear(ToClient());
        // Read as a header, these bytes are sequence 9, acknowledgement 0 and port 2 + 3 * 256 =
        // 770, the server's own. Sequence and port would pass, so the short length must be what
        // gets the packet refused.
        MSG_WriteData(ToClient(), "\x09\0\0\0\0\0\0\0\x02\x03", len);
        Recv(mpClient, &r);
        EXPECT_EQ(r, 0) << len;
    }
}

TEST_F(NetLoop, SequenceRulesAndDroppedCount)
{
    // Builds a bare header and hands it straight to mfProcessPacket, which lets the test choose
    // any sequence number. The right port is filled in so that the sequence alone decides.
    auto Packet = [&](int seq) {
        unsigned char d[32];
        SSizeBuf m = {};
        m.mpData = d;
        m.mnMaxSize = sizeof d;
        gNet.mfMSG_WriteLong(&m, seq);
        gNet.mfMSG_WriteLong(&m, 0);
        gNet.mfMSG_WriteShort(&m, mpClient->mnPeerPort);
        MSG_Clear(&mpClient->mReceive);
        MSG_WriteData(&mpClient->mReceive, d, m.mnCurSize);
        return gNet.mfProcessPacket(mpClient, &mpClient->mReceive);
    };
    EXPECT_EQ(Packet(7), 1);
    // Nothing was received before, so sequence 7 means that 1 to 6 are missing. The refused
    // packets 5 and 7 leave the state alone, and 8 follows directly, giving 0.
    EXPECT_EQ(mpClient->mnDropped, 6);
    EXPECT_EQ(Packet(5), 0);
    EXPECT_EQ(Packet(7), 0);
    EXPECT_EQ(Packet(8), 1);
    EXPECT_EQ(mpClient->mnDropped, 0);
}

TEST_F(NetLoop, UnreliablePartIsDroppedWhenThePacketWouldOverflow)
{
    std::string big(8000, 'r');
    unsigned char d[8192];
    SSizeBuf m = {};
    m.mpData = d;
    m.mnMaxSize = sizeof d;
    MSG_WriteData(&m, big.data(), (int)big.size());
    gNet.mfSendReliable(mpServer, &m);
    std::string extra(1000, 'u');
    Send(mpServer, extra.c_str());
    // Header, reliable and unreliable data would need 10 + 8000 + 1000 = 9010 bytes, more than the
    // 8192 of a packet. The unreliable part gives way and is not sent later.
    EXPECT_EQ(ToClient()->mnCurSize, 10 + 8000);
    EXPECT_EQ(Recv(mpClient), big);

    SSizeBuf n = {};
    n.mpData = d;
    n.mnMaxSize = sizeof d;
    n.mnCurSize = 8000;
    EXPECT_EQ(gNet.mfSendUnreliable(mpServer, &n), 1);
    // The first 8000 bytes are still queued and another 8000 do not fit beside them. The refusal
    // must leave the queue as it was.
    EXPECT_EQ(gNet.mfSendUnreliable(mpServer, &n), -1);
    EXPECT_EQ(mpServer->mMessage.mnCurSize, 8000);
}

// Both streams take what one packet carries after its 10-byte header (8182
// bytes) and refuse anything longer with -1, never ending the program and
// keeping what was queued before; what they take travels whole.
TEST_F(NetLoop, MessagesLongerThanAPacketCarriesAreRefused)
{
    // Every message made by Msg points into this one array. They are all filled with the same
    // letter, so making a second message does not spoil the first. Being static, it can be used by
    // the lambda without a capture.
    static unsigned char d[20000];
    auto Msg = [](int size) {
        SSizeBuf m = {};
        m.mpData = d;
        m.mnMaxSize = sizeof d;
        m.mnCurSize = size;
        memset(d, 'm', size);
        return m;
    };
    // The limit applies to the sum: 100 + 8082 = 8182 is taken and one byte more is refused. An
    // empty message is taken even when the queue is full.
    struct { int queued; int size; int result; } cases[] = {
        { 0, 8181, 1 }, { 0, 8182, 1 }, { 0, 8183, -1 }, { 0, 8192, -1 }, { 0, 8193, -1 }, { 0, 20000, -1 },
        { 100, 8082, 1 }, { 100, 8083, -1 }, { 8182, 1, -1 }, { 8182, 0, 1 },
    };
    for (auto& c : cases)
    {
        for (int reliable = 0; reliable < 2; reliable++)
        {
            SSizeBuf* buf = reliable ? &mpServer->mReliable : &mpServer->mMessage;
            MSG_Clear(buf);
            // Reset by hand so that a refusal in one case does not show up as an overflow in the
            // next.
            buf->mbOverflowed = 0;
            SSizeBuf first = Msg(c.queued);
            if (c.queued)
            {
                ASSERT_EQ(reliable ? gNet.mfSendReliable(mpServer, &first) : gNet.mfSendUnreliable(mpServer, &first), 1);
            }
            SSizeBuf m = Msg(c.size);
            int r = reliable ? gNet.mfSendReliable(mpServer, &m) : gNet.mfSendUnreliable(mpServer, &m);
            EXPECT_EQ(r, c.result) << c.queued << "+" << c.size << (reliable ? " reliable" : " unreliable");
            EXPECT_EQ(buf->mnCurSize, c.queued + (r == 1 ? c.size : 0)) << c.queued << "+" << c.size;
            if (reliable)                       // the reliable stream shows that it missed one
            {
                EXPECT_EQ(buf->mbOverflowed, r == -1 ? 1 : 0) << c.queued << "+" << c.size;
            }
        }
    }
    // The last case left both queues full, and the messages below need them empty.
    MSG_Clear(&mpServer->mMessage);
    MSG_Clear(&mpServer->mReliable);

    SSizeBuf full = Msg(8182);                  // a full reliable message arrives whole
    ASSERT_EQ(gNet.mfSendReliable(mpServer, &full), 1);
    Send(mpServer);
    EXPECT_EQ(ToClient()->mnCurSize, 8192);
    EXPECT_EQ(Recv(mpClient), std::string(8182, 'm'));

    full = Msg(8182);                           // and a full unreliable one
    ASSERT_EQ(gNet.mfSendUnreliable(mpClient, &full), 1);
    // mfSendUnreliable only queues the bytes in mMessage; they travel when that queue is passed to
    // mfTransmit.
    gNet.mfTransmit(mpClient, mpClient->mMessage.mnCurSize, mpClient->mMessage.mpData);
    EXPECT_EQ(Recv(mpServer), std::string(8182, 'm'));
}

TEST_F(NetLoop, ScrambledChannelWhenNetCryptIsOn)
{
    mpClient->mbCryptAllowed = 1;
    mpClient->mbClientCrypt = 1;
    net_crypt.mfSet("1");
    Send(mpClient, "secret payload");
    // Bit 0x40 of byte 3, next to the reliable bit, marks a scrambled payload. The receiver goes
    // by this mark, so the packet below with net_crypt off is read just as well.
    EXPECT_EQ(ToServer()->mpData[3] & 0x40, 0x40);
    EXPECT_EQ(std::string((const char*)ToServer()->mpData + 10, 14).find("secret"), std::string::npos);
    EXPECT_EQ(Recv(mpServer), "secret payload");

    net_crypt.mfSet("0");
    Send(mpClient, "plain");
    EXPECT_EQ(ToServer()->mpData[3] & 0x40, 0);
    EXPECT_EQ(Recv(mpServer), "plain");

    mpServer->mbCryptAllowed = 1;               // server side: the client's value
    // net_crypt is still 0 at this point, so the scrambling can only come from the value stored
    // for the peer.
    mpServer->mnPeerCrypt = 1;
    Send(mpServer, "to the client");
    EXPECT_EQ(ToClient()->mpData[3] & 0x40, 0x40);
    EXPECT_EQ(Recv(mpClient), "to the client");
    // The variable is global and outlives this test, so it is left switched on.
    net_crypt.mfSet("1");
}

TEST(NetScramble, RoundTripAndLengthLimits)
{
    unsigned char data[1500], orig[1500];
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. The bytes are
    // taken from bit 16 upwards because the low bits of such a generator repeat quickly.
    unsigned seed = 12345;
    for (int len : { 6, 7, 8, 9, 15, 16, 17, 100, 1399, 1400, 1401 })
    {
        for (int i = 0; i < len; i++)
        {
            seed = seed * 1103515245u + 12345u;
            orig[i] = (unsigned char)(seed >> 16);
        }
        // The top two bits of byte 3 serve as marks, so they start clear; otherwise the check for
        // 0x40 could be met by chance.
        orig[3] &= 0x3f;
        memcpy(data, orig, len);
        SSizeBuf m = {};
        m.mpData = data;
        m.mnMaxSize = sizeof data;
        m.mnCurSize = len;
        gNet.mfScramble(&m);
        // Both limits are included: 7 and 1400 bytes are scrambled, while 6 and 1401 pass through
        // unchanged.
        bool scrambled = len >= 7 && len <= 1400;
        EXPECT_EQ((data[3] & 0x40) != 0, scrambled) << len;
        EXPECT_EQ(memcmp(data, orig, 3), 0);
        EXPECT_EQ(data[4], orig[4]);
        EXPECT_EQ(data[5], orig[5]);
        // With only a few bytes behind the header a scrambled value could equal the original by
        // chance, so a difference is demanded for longer packets only.
        if (scrambled && len > 16)
        {
            EXPECT_NE(memcmp(data + 6, orig + 6, len - 6), 0) << len;
        }
        gNet.mfUnscramble(&m);
        // The mark is masked off before comparing, so the round trip is judged by the data alone.
        data[3] &= 0x3f;
        EXPECT_EQ(memcmp(data, orig, len), 0) << len;
    }
}

class NetTimers : public NetFixture {};

TEST_F(NetTimers, DueTimersRunInOrderAndRescheduleKeepsTheFirstTime)
{
    // Static because the callbacks are plain function pointers and cannot capture. It keeps its
    // text if the test is repeated, hence the clear.
    static std::string order;
    order.clear();
    SNetTimer a = {}, b = {};
    a.mpfnCallback = [](void*) { order += "a"; };
    b.mpfnCallback = [](void*) { order += "b"; };
    gNet.mfUpdateTime();
    gNet.mfScheduleTimer(&a, 1.0);
    gNet.mfScheduleTimer(&b, 0.5);
    // Had this call moved the timer to 0.1, the step to 0.3 s would already have run "a". The
    // steps then reach 0.6 s, past b, and 1.1 s, past a.
    gNet.mfScheduleTimer(&a, 0.1);              // already listed: stays at 1.0
    Step(0.3);
    EXPECT_EQ(order, "");
    Step(0.3);
    EXPECT_EQ(order, "b");
    Step(0.5);
    EXPECT_EQ(order, "ba");
    // The timers live on the stack, so none may be left in the list when the test returns.
    EXPECT_EQ(gNet.mpTimers, nullptr);
}

class NetPool : public NetFixture {};

TEST_F(NetPool, BlocksComeFromAFixedPoolBoundedByTheSlotCount)
{
    SetNetArgs({ "-notcp" });
    // The slot limit is set before mfInit, which sizes the pool from it.
    gServer.mnSlotLimit = 3;
    gServer.mnMaxClients = 3;
    gNet.mfInit();
    EXPECT_EQ(gNet.mnNumSockets, 3);
    SSocket* a = gNet.mfNewSSocket();
    SSocket* b = gNet.mfNewSSocket();
    ASSERT_TRUE(a && b);
    EXPECT_STREQ(a->mszAddress, "UNSET ADDRESS");
    EXPECT_EQ(a->mnOutgoingSequence, 1);
    // A block is still free here, so the refusal comes from the client count and not from an empty
    // pool.
    gNet.mnConnectedClients = 3;                // all slots taken
    EXPECT_EQ(gNet.mfNewSSocket(), nullptr);
    gNet.mnConnectedClients = 0;
    EXPECT_NE(gNet.mfNewSSocket(), nullptr);
    EXPECT_EQ(gNet.mfNewSSocket(), nullptr);    // pool empty
    gNet.mfCloseSocket(a);
    EXPECT_TRUE(a->mbDisconnected);
    int r = gNet.mfGetMessage(a);
    EXPECT_EQ(r, -1);
    EXPECT_NE(Printed().find("CNet::mfGetMessage: disconnected socket\n"), std::string::npos);
    // The closed block went back to the pool, which was empty, so it is the one handed out next.
    EXPECT_EQ(gNet.mfNewSSocket(), a);
    // The exit happens in a child process, so the test run goes on. Freeing a block that is not in
    // the active list ends the program with code 1.
    EXPECT_EXIT({ SSocket s = {}; gNet.mfFreeSSocket(&s); }, testing::ExitedWithCode(1),
                "CNet::mfFreeSSocket: not active");
}

TEST_F(NetPool, UnansweredLocalConnectEndsTheAttempt)
{
    SetNetArgs({ "-notcp" });
    gClient.mState = 1;
    gNet.mfInit();
    gNet.mfConnect("local");
    Step(0.1);
    // Step has put the request into the loop; clearing it leaves the client waiting until its time
    // runs out in the next step.
    MSG_Clear(&gNet.mLoopRequest);              // the server never saw it
    Step(0.7);
    EXPECT_EQ(gNet.mbConnectPending, 0);
    // The failed attempt must give back its socket as well as the pending mark, or the second
    // connect could not start afresh.
    EXPECT_EQ(gNet.mpActiveSockets, nullptr);
    gNet.mfConnect("local");                    // a new attempt starts
    EXPECT_EQ(gNet.mbConnectPending, 1);
}

} // namespace
