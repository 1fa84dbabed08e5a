// Dropping a client: a drop that tells the client sends the reason and the
// disconnect once, in a last packet of its own, whatever the reliable stream
// holds; a drop that does not tell sends nothing. And what waits for a
// client's next datagram: prints written on frames that send it none.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "ServerFixture.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerClient.h"

namespace {

class ClientDrop : public ServerTest
{
protected:
    SSocket  mSocket = {};
    SSocket* mpSavedActive = nullptr;
    SSocket* mpSavedFree = nullptr;
    void SetUp() override
    {
        ServerTest::SetUp();
        mpSavedActive = gNet.mpActiveSockets;
        mpSavedFree = gNet.mpFreeSockets;
        static unsigned char loop[NET_MAXMESSAGE];
        gNet.mLoopToClient.mpData = loop;
        gNet.mLoopToClient.mnMaxSize = sizeof loop;
        Connect();
    }
    // Client 0 holds a fresh connection in the network's active list.
    void Connect()
    {
        gNet.mfResetSocket(&mSocket);
        mSocket.mnPort = NET_LOOPSERVERPORT;   // packets land in the loop buffer
        // The only connection: active, and not on the free list a drop left.
        mSocket.mpNext = mpSavedActive;
        gNet.mpActiveSockets = &mSocket;
        gNet.mpFreeSockets = mpSavedFree;
        MSG_Clear(&gNet.mLoopToClient);
        mClients[0].mbInUse = 1;
        mClients[0].mbActive = 1;
        mClients[0].mpSocket = &mSocket;
    }
    void TearDown() override
    {
        gNet.mpActiveSockets = mpSavedActive;
        gNet.mpFreeSockets = mpSavedFree;
        ServerTest::TearDown();
    }
    // The last packet's bytes after its 10-byte header.
    std::string Sent()
    {
        const SSizeBuf& b = gNet.mLoopToClient;
        return b.mnCurSize > 10 ? std::string((const char*)b.mpData + 10, b.mnCurSize - 10) : std::string();
    }
    static int Count(const std::string& s, const std::string& what)
    {
        int n = 0;
        for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
            n++;
        return n;
    }
};

TEST_F(ClientDrop, TheReasonAndTheDisconnectGoOutOnceWhateverIsInFlight)
{
    struct Case { const char* reason; const char* told; bool inFlight; std::string expect; } cases[] = {
        { "Dropped due to inactivity", nullptr, false, "Dropped due to inactivity\n" },
        { "Dropped due to timeout", nullptr, true, "Dropped due to timeout\n" },
        { "Client kick off", "Kicked by Console: spam\n", true, "Kicked by Console: spam\n" },
        { "Dropped due to write fail", nullptr, false, "Dropped due to write fail\n" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reason);
        Connect();
        if (c.inFlight)
        {
            // An unacknowledged reliable message, and one more queued behind it.
            mSocket.mnReliableLength = 3;
            memcpy(mSocket.mabReliableData, "\x05x\0", 3);
            gNet.mfMSG_WriteByte(&mSocket.mReliable, 1);
        }
        gServer.mfDropClient(&mClients[0], 0, c.reason, c.told);
        std::string sent = Sent();
        // print: style 0, level 5, the text; then the disconnect, last.
        std::string tail = std::string("\x04\x00\x05", 3) + c.expect + std::string("\0\x02", 2);
        ASSERT_GE(sent.size(), tail.size());
        EXPECT_EQ(sent.substr(sent.size() - tail.size()), tail);
        EXPECT_EQ(Count(sent, c.expect), 1);
        EXPECT_EQ(mClients[0].mbInUse, 0);
        EXPECT_TRUE(mSocket.mbDisconnected);
    }
}

TEST_F(ClientDrop, ADropThatDoesNotTellSendsNothing)
{
    gServer.mfDropClient(&mClients[0], 1, "Client disconnected");
    EXPECT_EQ(gNet.mLoopToClient.mnCurSize, 0);
    EXPECT_EQ(mClients[0].mbInUse, 0);
}

TEST_F(ClientDrop, AWriteFailDropsWithoutSendingOnTheFailedConnection)
{
    // A connection whose datagram buffer is full: a signed-on client's
    // datagram and a signing-on client's keep-alive do not fit.
    for (int active : { 1, 0 })
    {
        SCOPED_TRACE(active ? "datagram" : "keep-alive");
        Connect();
        mClients[0].mbActive = active;
        mClients[0].mdNextSnapshot = 0;
        mClients[0].mdLastKeepAlive = -10;
        mSocket.mMessage.mnCurSize = mSocket.mMessage.mnMaxSize;
        MSG_Clear(&gServer.datagram_buf);
        gNet.mfMSG_WriteByte(&gServer.datagram_buf, 1);
        gServer.mfSendClientMessages();
        MSG_Clear(&gServer.datagram_buf);
        EXPECT_EQ(mClients[0].mbInUse, 0);
        EXPECT_EQ(gNet.mLoopToClient.mnCurSize, 0) << "sent: " << Sent().size() << " bytes";
    }
}

// The fixture's connection, for what goes out with a client's datagram.
using ClientSend = ClientDrop;

TEST_F(ClientSend, PrintsOnFramesWithoutADatagramGoOutWithTheNext)
{
    // A client not yet due: the frames send it nothing and keep its prints.
    mClients[0].mdNextSnapshot = gNet.mfUpdateTime() + 100;
    const char* texts[] = { "first kill\n", "second kill\n", "third kill\n" };
    for (const char* text : texts) {
        gServer.mfBroadcastPrintf(1, 5, "%s", text);
        MSG_Clear(&gServer.datagram_buf);
        gServer.mfSendClientMessages();
        EXPECT_EQ(gNet.mLoopToClient.mnCurSize, 0) << text;
    }
    mClients[0].mdNextSnapshot = 0;
    gServer.mfSendClientMessages();
    std::string expect;
    for (const char* text : texts)
        expect += std::string("\x04\x01\x05", 3) + text + std::string(1, '\0');
    // (Model names an earlier test of the program registered may go first.)
    EXPECT_THAT(Sent(), testing::EndsWith(expect));
    EXPECT_EQ(mSocket.mMessage.mnCurSize, 0);
}

} // namespace
