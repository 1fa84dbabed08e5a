// The network layer over loopback sockets: connecting to itself, control
// packets from hand-made peers, the LAN search, the master server, and two
// separate processes.
#include "NetTestSupport.h"
#include "Engine/Net/NetDriverDgrm.h"
#include "System/Win32/NetLanWINSOCK.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/ServerRules.h"
#include "Platform/WinSock/WinSockBsd.h"
#include <chrono>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>


namespace {

// A control packet or any message, written with the network writers.
struct Packet
{
    unsigned char data[8192];
    SSizeBuf msg;
    Packet()
    {
        memset(&msg, 0, sizeof msg);
        msg.mpData = data;
        msg.mnMaxSize = sizeof data;
    }
    // Each writer returns the packet, so a chain of calls reads in the order of the bytes on the
    // wire.
    Packet& Long(int v) { gNet.mfMSG_WriteLong(&msg, v); return *this; }
    Packet& Byte(int v) { gNet.mfMSG_WriteByte(&msg, v); return *this; }
    Packet& Short(int v) { gNet.mfMSG_WriteShort(&msg, v); return *this; }
    Packet& Float(float v) { gNet.mfMSG_WriteFloat(&msg, v); return *this; }
    Packet& Str(const char* s) { gNet.mfMSG_WriteString(&msg, s); return *this; }
    int Send(int fd, int port) { return RawSend(fd, port, data, msg.mnCurSize); }
};

// Reads a received datagram in place, so the caller's buffer must outlive it. The received length
// is the limit, and a field beyond it sets mbBadRead instead of picking up stale bytes.
struct Reader
{
    SSizeBuf msg;
    Reader(unsigned char* d, int n)
    {
        memset(&msg, 0, sizeof msg);
        msg.mpData = d;
        msg.mnMaxSize = n;
        msg.mnCurSize = n;
    }
    int Long() { return gNet.mfMSG_ReadLong(&msg); }
    int Byte() { return gNet.mfMSG_ReadByte(&msg); }
    int Short() { return gNet.mfMSG_ReadShort(&msg); }
    std::string Str() { return gNet.mfMSG_ReadString(&msg); }
};

// Starts the network on a free port with a server of 8 slots, and gives the tests raw sockets to
// play the other side. Server and client share this one process, so a test must drive both: Step
// for the client side and the timers, mfCheckNewConnections for the control socket that answers
// requests, mfGetMessage for an open channel.
class NetSockets : public NetFixture
{
protected:
    // The engine's control port: requests for a connection, information or a ping go here, while
    // an accepted connection has its own port.
    int mnPort = 0;
    std::vector<int> mRaw;

    void SetUp() override
    {
        NetFixture::SetUp();
        gClient.mState = 1;
        gServer.mnMaxClients = 8;
        strcpy(gServer.mName, "testmap");
        gnGameType = 2;
        // A free port can be taken by another program before the engine
        // binds it: then the next one.
        // (The sockets flag of a test before says nothing of this one's.)
        for (int tries = 0; tries < 5; tries++)
        {
            // A failed try must be shut down before mfInit runs again with another port.
            if (tries)
                gNet.mfShutdown();
            mnPort = FreeUdpPort();
            SetNetArgs({ "-udpport", std::to_string(mnPort) });
            gNet.mfInit();
            if (gNet.mbSockets && gNet.maLanDrivers[0].mbInitialized)
                break;
        }
        ASSERT_TRUE(gNet.mbSockets);
        ASSERT_TRUE(gNet.maLanDrivers[0].mbInitialized) << Printed();
        ASSERT_TRUE(gNet.maNetDrivers[0].mbInitialized);
        net_hostname.mfSet("TestHost");
    }
    void TearDown() override
    {
        for (int fd : mRaw)
            RawClose(fd);
        NetFixture::TearDown();
    }
    // Port 0 lets the system choose a free one; RawPort tells which it was. TearDown closes the
    // socket.
    int Raw()
    {
        int fd = RawOpen(0);
        mRaw.push_back(fd);
        return fd;
    }
    int ControlPort()
    {
        SNetAddr a;
        gNetLanWINSOCK.mfGetSocketAddr(gNet.maLanDrivers[0].mnControlSocket, &a);
        return gNetLanWINSOCK.mfGetSocketPort(&a);
    }
    // Runs server frames until the accept step returns a connection.
    SSocket* Accept(int frames = 20)
    {
        for (int i = 0; i < frames; i++)
        {
            // The accept step also answers information and ping requests and returns null for
            // them, so tests call Accept just to let the server work.
            if (SSocket* s = gNet.mfCheckNewConnections())
                return s;
            usleep(1000);
        }
        return nullptr;
    }
    void SendConnect(int fd, int protocol = 3, int port = 4444)
    {
        // A request is -1, type 1, the game name, the protocol and the sender's port word. That
        // word becomes mnPeerPort, and later packets of the channel must carry it.
        Packet().Long(-1).Byte(1).Str("NORVA").Byte(protocol).Short(port).Send(fd, mnPort);
    }
    // Only queues the text with its zero; the next mfTransmit carries it ahead of the unreliable
    // bytes.
    void Reliable(SSocket* s, const char* text)
    {
        Packet p;
        p.Str(text);
        gNet.mfSendReliable(s, &p.msg);
    }
    std::string Recv(SSocket* s, int tries = 50)
    {
        for (int i = 0; i < tries; i++)
        {
            // A positive result leaves the payload between mnReadPos and mnCurSize. It is copied
            // by length because it can hold zero bytes. 0 means nothing yet, and the loop tries
            // again after 1 ms.
            int r = gNet.mfGetMessage(s);
            if (r > 0)
                return std::string((const char*)s->mReceive.mpData + s->mReceive.mnReadPos,
                                   s->mReceive.mnCurSize - s->mReceive.mnReadPos);
            if (r < 0)
                return "<error>";
            usleep(1000);
        }
        return "<none>";
    }
};

TEST_F(NetSockets, ConnectsToItselfAndExchangesSequencedPackets)
{
    std::string target = "127.0.0.1:" + std::to_string(mnPort);
    gNet.mfConnect(target.c_str());
    SSocket* server = nullptr;
    // One process plays both ends: Step sends the request and takes the answer, and the accept
    // step in between makes the server's socket. The 60 rounds bound the wait at 3 seconds of
    // network time.
    for (int i = 0; i < 60 && !gClient.mChannel; i++)
    {
        Step(0.05);
        if (!server)
            server = gNet.mfCheckNewConnections();
        usleep(1000);
    }
    SSocket* client = gClient.mChannel;
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    EXPECT_NE(Printed().find("connecting to " + target + "...\n"), std::string::npos);
    EXPECT_EQ(client->mnPeerPort, server->mnPort);
    EXPECT_EQ(server->mnPeerPort, client->mnPort);
    EXPECT_GE(server->mnPort, 29200);
    EXPECT_STREQ(server->mszAddress, ("127.0.0.1:" + std::to_string(client->mnPort)).c_str());

    Reliable(server, "hello");
    gNet.mfTransmit(server, 3, (const unsigned char*)"abc");
    // Reliable text with its zero, then the unreliable bytes: 5 + 1 + 3 = 9. The length is given
    // because a plain literal would end at the first zero.
    EXPECT_EQ(Recv(client), std::string("hello\0abc", 9));

    // a lost reliable message is repeated once the acknowledgement shows it
    Reliable(server, "again");
    gNet.mfTransmit(server, 0, nullptr);
    unsigned char junk[8192];
    SNetAddr from;
    // Reading the client's socket directly takes the packet away before the engine sees it, which
    // acts as a loss on the network.
    for (int i = 0; i < 50 && gNetLanWINSOCK.mfRead(client->mnLanSocket, junk, sizeof junk, &from) == 0; i++)
        usleep(1000);                           // read away: lost
    std::string got;
    for (int round = 0; round < 4 && got.find("again") == std::string::npos; round++)
    {
        // A repeat needs a full exchange: the client's empty packet acknowledges what it has, the
        // server reads it, finds the reliable text missing and adds it to a later packet.
        gNet.mfTransmit(server, 1, (const unsigned char*)"u");
        got = Recv(client);
        gNet.mfTransmit(client, 0, nullptr);
        Recv(server);
    }
    EXPECT_EQ(got, std::string("again\0u", 7));

    // scrambled both ways
    net_crypt.mfSet("1");
    // The flags are set by hand on both ends of the open channel; the payload must come out
    // unchanged in each direction.
    client->mbCryptAllowed = client->mbClientCrypt = 1;
    server->mbCryptAllowed = 1;
    server->mnPeerCrypt = 1;
    gNet.mfTransmit(client, 6, (const unsigned char*)"secret");
    EXPECT_EQ(Recv(server), "secret");
    gNet.mfTransmit(server, 5, (const unsigned char*)"reply");
    EXPECT_EQ(Recv(client), "reply");
    EXPECT_GE(gNetDriverDgrm.mnPacketsSent, 8);
}

TEST_F(NetSockets, AnswersInformationAndPingRequests)
{
    int fd = Raw();
    gNet.mnConnectedClients = 1;
    Packet().Long(-1).Byte(2).Str("NORVA").Byte(3).Send(fd, mnPort);
    EXPECT_EQ(Accept(5), nullptr);
    unsigned char buf[8192];
    int n = RawRecv(fd, buf, sizeof buf, 500);
    ASSERT_GT(n, 0);
    Reader r(buf, n);
    EXPECT_EQ(r.Long(), -1);
    // Type 131 answers type 2. After the address, host name and map come the clients (1), the
    // slots (8), the protocol (3) and the game type (2), as set above.
    EXPECT_EQ(r.Byte(), 131);
    EXPECT_EQ(r.Str(), "127.0.0.1:" + std::to_string(mnPort));
    EXPECT_EQ(r.Str(), "TestHost");
    EXPECT_EQ(r.Str(), "testmap");
    EXPECT_EQ(r.Byte(), 1);
    EXPECT_EQ(r.Byte(), 8);
    EXPECT_EQ(r.Byte(), 3);
    EXPECT_EQ(r.Byte(), 2);
    EXPECT_EQ(r.Byte(), 0);
    EXPECT_FALSE(r.msg.mbBadRead);

    // A ping of 4 + 1 + 4 + 4 bytes returns byte for byte, with only the type changed from 96 to
    // 97. Putting 96 back lets memcmp check that the sender's own values were not touched.
    Packet ping;
    ping.Long(-1).Byte(96).Float(12.5f).Long(0x11223344);
    ping.Send(fd, mnPort);
    Accept(5);
    n = RawRecv(fd, buf, sizeof buf, 500);
    ASSERT_EQ(n, ping.msg.mnCurSize);
    EXPECT_EQ(buf[4], 97);
    buf[4] = 96;
    EXPECT_EQ(memcmp(buf, ping.data, n), 0);

    // wrong game name, wrong protocol, short and unknown packets: no answer
    Packet().Long(-1).Byte(2).Str("QUAKE").Byte(3).Send(fd, mnPort);
    SendConnect(fd, 2);
    Packet().Long(-1).Send(fd, mnPort);
    Packet().Long(-1).Byte(200).Send(fd, mnPort);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(gNet.mfCheckNewConnections(), nullptr);
    EXPECT_EQ(RawRecv(fd, buf, sizeof buf, 50), -1);
}

TEST_F(NetSockets, InformationAnswersAreLimitedPerSource)
{
    int fd = Raw();
    // Ten requests from one address get four answers, and the rest are dropped. Once the clock has
    // moved 1.6 s, requests are answered again.
    for (int i = 0; i < 10; i++)
        Packet().Long(-1).Byte(2).Str("NORVA").Byte(3).Send(fd, mnPort);
    Accept(20);
    unsigned char buf[8192];
    int answers = 0;
    while (RawRecv(fd, buf, sizeof buf, 50) > 0)
        answers++;
    EXPECT_EQ(answers, 4);
    Step(1.6);                                  // a new window
    Packet().Long(-1).Byte(2).Str("NORVA").Byte(3).Send(fd, mnPort);
    Accept(5);
    EXPECT_GT(RawRecv(fd, buf, sizeof buf, 500), 0);
}

TEST_F(NetSockets, RepeatedRequestGetsTheSameAnswerUntilThePeerSpeaksThenANewConnection)
{
    int fd = Raw();
    SendConnect(fd);
    SSocket* s = Accept();
    ASSERT_NE(s, nullptr);
    unsigned char buf[64];
    int from = 0;
    // An accept is 7 bytes: -1, type 129 and the new port as a short. It comes from the
    // connection's own socket, not from the control port.
    ASSERT_EQ(RawRecv(fd, buf, sizeof buf, 500, &from), 7);
    EXPECT_EQ(from, s->mnPort);
    Reader r(buf, 7);
    EXPECT_EQ(r.Long(), -1);
    EXPECT_EQ(r.Byte(), 129);
    // The short is read as signed, so a port above 32767 needs the mask.
    EXPECT_EQ(r.Short() & 0xffff, s->mnPort);
    EXPECT_EQ(s->mnPeerPort, 4444);
    double asked = s->mdLastRequestTime;

    Step(1.0);
    SendConnect(fd);                            // within 2 s: answered again
    // No second connection: the same socket repeats its answer, and the request time moves on.
    EXPECT_EQ(Accept(5), nullptr);
    ASSERT_EQ(RawRecv(fd, buf, sizeof buf, 500, &from), 7);
    EXPECT_EQ(from, s->mnPort);
    // The server's limit for a connect never followed by a packet counts from here.
    EXPECT_GT(s->mdLastRequestTime, asked);

    // The clock is now 2.5 s past the first request. As the peer has sent nothing on the channel,
    // its accept may have been lost, so the connection is kept and answered again.
    Step(1.5);
    SendConnect(fd);                            // later, never heard: the accept was lost
    EXPECT_EQ(Accept(5), nullptr);
    ASSERT_EQ(RawRecv(fd, buf, sizeof buf, 500, &from), 7);
    EXPECT_EQ(from, s->mnPort);
    EXPECT_FALSE(s->mbDisconnected);

    // Once the peer has spoken on it, a request after 2 s is a client that
    // started over: the old connection is closed, the next request makes one.
    Packet().Long(1).Long(0).Short(4444).Byte(1).Send(fd, s->mnPort);
    RawWaitReadable(s->mnLanSocket);
    EXPECT_GT(gNet.mfGetMessage(s), 0);
    SendConnect(fd);
    EXPECT_EQ(Accept(5), nullptr);
    EXPECT_TRUE(s->mbDisconnected);
    SendConnect(fd);
    SSocket* t = Accept();
    EXPECT_NE(t, nullptr);
}

TEST_F(NetSockets, ConnectFloodFromOneHostCannotTakeThePool)
{
    int accepted = 0;
    // Eight sockets are eight ports of the same host, and none speaks after its request, so the
    // accepted ones stay pending and the limit per host stops the rest.
    for (int i = 0; i < 8; i++)
    {
        SendConnect(Raw());
        if (Accept(5))
            accepted++;
    }
    EXPECT_EQ(accepted, (int)CNetDriverDgrm::MAX_PENDING_PER_HOST);
}

TEST_F(NetSockets, FollowsAClientsNewPortOnlyForAGoodPacket)
{
    int fd = Raw();
    SendConnect(fd, 3, 4444);
    SSocket* s = Accept();
    ASSERT_NE(s, nullptr);
    // Sends a channel packet of sequence, acknowledgement 0, port word and one payload byte, then
    // lets the connection read it.
    auto Channel = [&](int from, int seq, int portWord) {
        Packet p;
        p.Long(seq).Long(0).Short(portWord).Byte(7);
        p.Send(from, s->mnPort);
        RawWaitReadable(s->mnLanSocket);
        return gNet.mfGetMessage(s);
    };
    EXPECT_GT(Channel(fd, 1, 4444), 0);
    int moved = Raw();
    EXPECT_EQ(Channel(moved, 1, 4444), 0);      // stale: stays
    EXPECT_EQ(gNetLanWINSOCK.mfGetSocketPort(&s->mAddr), RawPort(fd));
    EXPECT_EQ(Channel(moved, 5, 999), 0);       // wrong port word: stays
    EXPECT_EQ(gNetLanWINSOCK.mfGetSocketPort(&s->mAddr), RawPort(fd));
    // Sequence 2 still counts as new, so the refused 5 did not move the expected sequence. With
    // the right port word as well, the connection takes over the sender's address.
    EXPECT_GT(Channel(moved, 2, 4444), 0);      // follows
    EXPECT_EQ(gNetLanWINSOCK.mfGetSocketPort(&s->mAddr), RawPort(moved));
    EXPECT_EQ(Channel(fd, 0x7fff, 0), 0);
}

TEST_F(NetSockets, OversizedDatagramIsAReadError)
{
    int fd = Raw();
    SendConnect(fd);
    SSocket* s = Accept();
    ASSERT_NE(s, nullptr);
    std::string big(9000, 'x');
    RawSend(fd, s->mnPort, big.data(), (int)big.size());
    RawWaitReadable(s->mnLanSocket);
    EXPECT_EQ(gNet.mfGetMessage(s), -1);
    EXPECT_NE(Printed().find("CNetDriverDgrm::mfGetMessage() - reading error\n"), std::string::npos);
}

TEST_F(NetSockets, OversizedDatagramOfAStrangerIsDropped)
{
    int fd = Raw();
    SendConnect(fd);
    SSocket* s = Accept();
    ASSERT_NE(s, nullptr);
    int stranger = Raw();                       // another port: not the peer
    std::string big(9000, 'x');
    RawSend(stranger, s->mnPort, big.data(), (int)big.size());
    RawWaitReadable(s->mnLanSocket);
    // The sender matters even when the datagram is too big: a stranger's must not end the
    // connection, so the result is 0, nothing received, and no error is printed.
    EXPECT_EQ(gNet.mfGetMessage(s), 0);
    EXPECT_EQ(Printed().find("reading error"), std::string::npos);
}

// A socket whose reads fail without naming a sender (a pipe put in its
// place: not a socket) is the connection's own error, on an open channel and
// on a connect attempt alike.
TEST_F(NetSockets, ReadErrorWithoutASenderIsTheConnectionsOwn)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int fd = Raw();
    SendConnect(fd);
    SSocket* s = Accept();
    ASSERT_NE(s, nullptr);
    // dup2 puts the pipe under the connection's own descriptor number, so the engine goes on
    // reading it and gets an error with no address.
    ASSERT_EQ(dup2(p[0], s->mnLanSocket), s->mnLanSocket);
    EXPECT_EQ(gNet.mfGetMessage(s), -1);
    EXPECT_NE(Printed().find("CNetDriverDgrm::mfGetMessage() - reading error\n"), std::string::npos);

    int silent = Raw();                         // a server that never answers
    gNet.mfConnect(("127.0.0.1:" + std::to_string(RawPort(silent))).c_str());
    Step(0.1);                                  // the request: a pending connection
    ASSERT_NE(gNet.mpPendingConnection, nullptr);
    int c = gNet.mpPendingConnection->mnLanSocket;
    ASSERT_EQ(dup2(p[0], c), c);
    Step(0.7);                                  // the answer step meets the error
    EXPECT_NE(Printed().find("Connection request error\n"), std::string::npos);
    EXPECT_EQ(gNet.mbConnectPending, 0);
    EXPECT_EQ(gNet.mpPendingConnection, nullptr);
    EXPECT_EQ(gClient.mChannel, nullptr);
    close(p[0]);
    close(p[1]);
}

TEST_F(NetSockets, LanSearchListsTheServerThatAnswers)
{
    gNet.mfSearchServers();
    for (int i = 0; i < 40 && gNet.mbSearching; i++)
    {
        // The search sends and collects in Step, while the accept step answers it: the engine
        // finds itself.
        Step(0.05);
        gNet.mfCheckNewConnections();           // the server side answers
        usleep(1000);
    }
    EXPECT_FALSE(gNet.mbSearching);
    ASSERT_EQ(gNet.mnHosts, 1) << Printed();
    EXPECT_STREQ(gNet.maHosts[0].mszName, "TestHost");
    EXPECT_STREQ(gNet.maHosts[0].mszMap, "testmap");
    EXPECT_EQ(gNet.maHosts[0].mnMaxPlayers, 8);
    EXPECT_EQ(gNet.maHosts[0].mnGameType, 2);
    EXPECT_STREQ(gNet.maHosts[0].mszAddress, ("127.0.0.1:" + std::to_string(mnPort)).c_str());
    std::string out = Printed();
    EXPECT_NE(out.find("Looking for Norva servers...\n"), std::string::npos);
    EXPECT_NE(out.find("\\t10 \\b200/200/200/255|TestHost\\t200 testmap\\t400  0/ 8\n"), std::string::npos);
    EXPECT_NE(out.find("== end list ==\n\n"), std::string::npos);
}

TEST_F(NetSockets, SearchRowsComeFromTheSenderWithNamesKeptApart)
{
    // Names are compared without regard to case, and a number is added until the name is free:
    // arena meets Arena and Arena0 and becomes arena1. Another protocol puts a star in front, with
    // the result cut to 15 characters. The list holds 8 rows, so the ninth answer gets none.
    struct { const char* name; int protocol; const char* expect; } answers[] = {
        { "Arena", 3, "Arena" }, { "Arena", 3, "Arena0" }, { "arena", 3, "arena1" },
        { "", 3, "" }, { "", 3, "0" }, { "", 3, "1" },
        { "Deathmatch Palace", 2, "*Deathmatch Pal" }, { "Last", 3, "Last" }, { "Ninth", 3, nullptr },
    };
    std::vector<int> ports;
    for (auto& a : answers)
    {
        int fd = Raw();
        ports.push_back(RawPort(fd));
        // The address written in the answer is not the sender's; the row must show where the
        // packet really came from.
        Packet().Long(-1).Byte(131).Str("1.2.3.4:5").Str(a.name).Str("map").Byte(1).Byte(4)
                .Byte(a.protocol).Byte(2).Byte(1).Send(fd, ControlPort());
    }
    Packet().Long(-1).Byte(131).Str("9.9.9.9:1").Send(Raw(), ControlPort());   // cut short
    usleep(5000);
    // The answers already wait in the control socket's queue, so one call collects them in the
    // order they were sent.
    gNet.mnHosts = 0;
    gNetDriverDgrm.mfSearchForHosts(0);
    ASSERT_EQ(gNet.mnHosts, 8);
    for (int i = 0; i < 8; i++)
    {
        EXPECT_STREQ(gNet.maHosts[i].mszName, answers[i].expect) << i;
        EXPECT_STREQ(gNet.maHosts[i].mszAddress, ("127.0.0.1:" + std::to_string(ports[i])).c_str());
        EXPECT_EQ(gNet.maHosts[i].mnGameMode, 1);
    }
}

TEST_F(NetSockets, MasterServerIsOnlyUsedWhenConfigured)
{
    int master = Raw();
    unsigned char buf[8192];
    gNet.mfPublishServer();                     // no master host set
    gNet.mfQueryMasterServer();
    EXPECT_EQ(gNet.mbMasterQuery, 0);
    EXPECT_EQ(RawRecv(master, buf, sizeof buf, 50), -1);

    net_masterserver.mfSet("127.0.0.1");
    gNet.mfResolveMaster();
    EXPECT_EQ(gNetLanWINSOCK.mfGetSocketPort(&gNet.mMasterAddr), 29660);
    // Resolving gives the default port 29660; the test points the address at its own socket
    // instead.
    gNetLanWINSOCK.mfSetSocketPort(&gNet.mMasterAddr, RawPort(master));
    gNet.mfPublishServer();
    int n = RawRecv(master, buf, sizeof buf, 500);
    ASSERT_GT(n, 0);
    Reader r(buf, n);
    EXPECT_EQ(r.Long(), -1);
    EXPECT_EQ(r.Byte(), 92);
    r.Long();
    EXPECT_EQ(r.Short() & 0xffff, mnPort);
    EXPECT_EQ(r.Str(), "TestHost");
    EXPECT_EQ(r.Str(), "testmap");
    EXPECT_EQ(r.Byte(), 0);                     // clients
    EXPECT_EQ(r.Byte(), 8);
    EXPECT_EQ(r.Byte(), 3);
    EXPECT_EQ(r.Byte(), 2);
    EXPECT_EQ(r.Byte(), 0);
    EXPECT_FALSE(r.msg.mbBadRead);
    EXPECT_EQ(r.msg.mnReadPos, n);

    gNet.mfUnpublishServer();                   // the removal: address and port only
    n = RawRecv(master, buf, sizeof buf, 500);
    // 4 bytes of -1, 1 of type, 4 of address and 2 of port.
    ASSERT_EQ(n, 11);
    Reader removal(buf, n);
    EXPECT_EQ(removal.Long(), -1);
    EXPECT_EQ(removal.Byte(), 93);
    removal.Long();
    EXPECT_EQ(removal.Short() & 0xffff, mnPort);
    // The variable is global and would make later tests use the master.
    net_masterserver.mfSet("");
}

TEST_F(NetSockets, MasterListIsTakenOnlyFromTheMaster)
{
    int master = Raw(), other = Raw(), listed = Raw();
    net_masterserver.mfSet("127.0.0.1");
    gNet.mfResolveMaster();
    gNetLanWINSOCK.mfSetSocketPort(&gNet.mMasterAddr, RawPort(master));
    gNet.mfQueryMasterServer();
    ASSERT_EQ(gNet.mbMasterQuery, 1);
    Step(0.15);                                 // the request
    unsigned char buf[8192];
    int queryPort = 0;
    int n = RawRecv(master, buf, sizeof buf, 500, &queryPort);
    // The list request is -1, type 94 and a short, 7 bytes; its source port is where the answers
    // must go.
    ASSERT_EQ(n, 7);
    EXPECT_EQ(buf[4], 94);

    auto Answer = [&](int fd, int count, int first) {
        Packet p;
        p.Long(-1).Byte(95).Byte(count).Short(first);
        for (int i = 0; i < count && count < 128; i++)
            p.Str("Srv").Str("dm1").Byte(0).Byte(2).Byte(8).Long(0x0100007f).Short(RawPort(listed)).Byte(2).Byte(0);
        p.Short(first + count);
        p.Send(fd, queryPort);
        RawWaitReadable(gNet.mpMasterConnection->mnLanSocket);
    };
    Answer(other, 1, 0);                        // not the master
    Step(0.01);
    EXPECT_EQ(gNet.mnMasterRows, 0);
    Answer(master, 1, 0);
    Step(0.01);
    ASSERT_EQ(gNet.mnMasterRows, 1);
    EXPECT_STREQ(gNet.mpMasterRows[0].mszName, "Srv");
    // 999 stands until an answer to the row's ping arrives.
    EXPECT_EQ(gNet.mpMasterRows[0].mnPing, 999);
    Answer(master, 1, 0);                       // already received
    Step(0.01);
    EXPECT_EQ(gNet.mnMasterRows, 1);

    Step(2.5);                                  // the row is pinged
    int pinger = 0;
    n = RawRecv(listed, buf, sizeof buf, 500, &pinger);
    ASSERT_EQ(n, 9);
    EXPECT_EQ(buf[4], 96);
    // The clock is moved by hand and mfFrame called directly, so exactly 0.04 s passes before the
    // answer is read and the row must show about 40 ms. The answer is the ping itself with type
    // 97.
    gdTestNetTime += 0.04;
    buf[4] = 97;
    RawSend(listed, pinger, buf, n);
    RawWaitReadable(gNet.mpMasterConnection->mnLanSocket);
    gNet.mfFrame();
    EXPECT_NEAR(gNet.mpMasterRows[0].mnPing, 40, 1);

    Answer(master, 255, 0);                     // complete
    for (int i = 0; i < 5 && gNet.mbMasterPolling; i++)
        Step(0.01);
    EXPECT_EQ(gNet.mbMasterPolling, 0);
    net_masterserver.mfSet("");
}

// Leaves the network unstarted after SetUp: each test chooses its own settings and calls mfInit
// itself where it needs it.
class NetLanDriver : public NetFixture {};

TEST_F(NetLanDriver, BusyHostPortLeavesTheLanDriverOff)
{
    int port = FreeUdpPort();
    int fd = RawOpenAny(port);                  // held on every address
    ASSERT_GE(fd, 0);
    SetNetArgs({ "-udpport", std::to_string(port) });
    gNet.mfInit();
    EXPECT_EQ(gNetLanWINSOCK.mnHostPort, port);
    EXPECT_FALSE(gNet.maLanDrivers[0].mbInitialized);
    EXPECT_NE(Printed().find("host port " + std::to_string(port) + " is in use"), std::string::npos);
    RawClose(fd);
}

// Without a LAN driver (its host port taken, or "-nolan") the network runs
// without sockets: the LAN is said to be off, no address is shown, and a
// local game connects to 127.0.0.1 over the local loop.
TEST_F(NetLanDriver, WithoutALanDriverALocalGameRunsOnTheLocalLoop)
{
    int port = FreeUdpPort();
    int held = RawOpenAny(port);
    ASSERT_GE(held, 0);
    const std::vector<std::string> cases[] = { { "-udpport", std::to_string(port) }, { "-nolan" } };
    for (const auto& args : cases)
    {
        // Clears the printed text and resets the host state, so the second case cannot pass on
        // what the first left.
        mSys.mText.clear();
        SetNetArgs(args);
        gNetHost = SNetHostLink();
        gServer.mnMaxClients = 8;
        gServer.mnSlotLimit = 16;
        gClient.mState = 1;
        gNet.mfInit();
        EXPECT_FALSE(gNet.mbSockets) << args[0];
        EXPECT_FALSE(gNet.maNetDrivers[0].mbInitialized);
        EXPECT_NE(Printed().find("  LAN is off: local game only\n"), std::string::npos) << args[0];
        EXPECT_EQ(Printed().find("TCP/IP address"), std::string::npos) << Printed();
        EXPECT_STREQ(gNet.mszTCPAddress, "");

        gNet.mfConnect("127.0.0.1");
        // The first Step makes the request, the server accepts it, and the later Step lets the
        // client take the answer; without the request the accept step would have nothing to
        // return.
        Step(0.1);
        SSocket* server = gNet.mfCheckNewConnections();
        ASSERT_NE(server, nullptr) << Printed();
        Step(0.7);
        SSocket* client = gClient.mChannel;
        ASSERT_NE(client, nullptr) << Printed();
        EXPECT_EQ(Printed().find("Couldn't resolve"), std::string::npos);
        EXPECT_NE(Printed().find("Connection accepted\n"), std::string::npos);

        auto Payload = [](SSocket* s) {
            if (gNet.mfGetMessage(s) <= 0)
                return std::string("<none>");
            return std::string((const char*)s->mReceive.mpData + s->mReceive.mnReadPos,
                               s->mReceive.mnCurSize - s->mReceive.mnReadPos);
        };
        Packet rel;
        rel.Str("gamestate");
        // The text with its zero is 10 bytes, and 4 unreliable bytes follow, so 14 arrive in one
        // packet.
        ASSERT_EQ(gNet.mfSendReliable(server, &rel.msg), 1);
        gNet.mfTransmit(server, 4, (const unsigned char*)"snap");
        EXPECT_EQ(Payload(client), std::string("gamestate\0snap", 14));
        // The client's next packet carries the acknowledgement; once the server has read it, its
        // reliable buffer is empty.
        gNet.mfTransmit(client, 3, (const unsigned char*)"cmd");
        EXPECT_EQ(Payload(server), "cmd");
        EXPECT_EQ(server->mnReliableLength, 0);  // acknowledged
        // Shuts down here so that the next arguments start from a fresh network, while the held
        // port stays taken.
        gNet.mfShutdown();
    }
    RawClose(held);
}

// With standard input closed: 0 when every socket keeps clear of 0-2 and
// the control socket can broadcast.
static int OpenWithStandardInputClosed()
{
    // With 0 free, a plain socket call would be given descriptor 0, since the system hands out the
    // lowest free one.
    close(0);
    SetNetArgs({ "-udpport", std::to_string(FreeUdpPort()) });
    gNet.mfInit();
    int control = gNet.maLanDrivers[0].mnControlSocket;
    if (!gNet.maLanDrivers[0].mbInitialized || control <= 2 || gNetLanWINSOCK.mnAcceptSocket <= 2)
        return 1;
    const unsigned char probe[8] = { 0xff, 0xff, 0xff, 0xff, 2, 'N', 0, 3 };
    if (gNetLanWINSOCK.mfBroadcast(control, probe, sizeof probe) != (int)sizeof probe ||
        gNetLanWINSOCK.mnBroadcastSocket != control)
        return 2;
    int err = 0;
    int fd = Bsd_UdpSocket(&err);
    // fcntl fails on a closed descriptor, so -1 shows that 0 was left free.
    if (fd <= 2 || fcntl(0, F_GETFD) != -1)     // 0 is still free: not taken
        return 3;
    return 0;
}

// A socket never gets descriptor 0 (which means "no broadcast socket yet"),
// even with standard input closed: the LAN search can still broadcast.
TEST_F(NetLanDriver, SocketsKeepClearOfTheStandardDescriptors)
{
    // Runs in a child process, so closing standard input does not touch the other tests; exit
    // codes 1 to 3 tell which step failed.
    EXPECT_EXIT(_exit(OpenWithStandardInputClosed()), testing::ExitedWithCode(0), "");
}

static int TestInterfaces(SBsdIfAddr* out, int max)
{
    const unsigned char list[][4] = { { 127, 0, 0, 1 }, { 10, 9, 9, 9 }, { 10, 1, 2, 3 } };
    const int up[] = { 1, 0, 1 }, loop[] = { 1, 0, 0 };
    int n = 0;
    for (; n < 3 && n < max; n++)
    {
        memcpy(&out[n].addr, list[n], 4);
        out[n].up = up[n];
        out[n].loopback = loop[n];
    }
    return n;
}

// The local address is the first network interface's that is up, not the
// loopback address the host file gives the machine's name: it is shown, sent
// in the information answer and in the master heartbeat. Nothing is sent to it.
TEST_F(NetLanDriver, LocalAddressIsTheFirstNetworkInterfacesAddress)
{
    gpfnBsdInterfaces = TestInterfaces;         // the fixture puts the old lister back
    int port = FreeUdpPort();
    SetNetArgs({ "-udpport", std::to_string(port) });
    gNet.mfInit();
    ASSERT_TRUE(gNet.maLanDrivers[0].mbInitialized) << Printed();
    const unsigned char expect[4] = { 10, 1, 2, 3 };
    unsigned addr;
    // Copied as bytes because mnLocalAddr keeps the address in network order.
    memcpy(&addr, expect, 4);
    EXPECT_EQ(gNetLanWINSOCK.mnLocalAddr, addr);
    EXPECT_NE(Printed().find("  TCP/IP address: 10.1.2.3\n"), std::string::npos) << Printed();

    int fd = RawOpen(0);
    Packet().Long(-1).Byte(2).Str("NORVA").Byte(3).Send(fd, port);
    for (int i = 0; i < 5; i++)
        gNet.mfCheckNewConnections();
    unsigned char buf[8192];
    int n = RawRecv(fd, buf, sizeof buf, 500);
    ASSERT_GT(n, 0);
    Reader info(buf, n);
    EXPECT_EQ(info.Long(), -1);
    EXPECT_EQ(info.Byte(), 131);
    EXPECT_EQ(info.Str(), "10.1.2.3:" + std::to_string(port));

    net_masterserver.mfSet("127.0.0.1");
    gNet.mfResolveMaster();
    gNetLanWINSOCK.mfSetSocketPort(&gNet.mMasterAddr, RawPort(fd));
    gNet.mfPublishServer();
    n = RawRecv(fd, buf, sizeof buf, 500);
    ASSERT_GT(n, 0);
    Reader beat(buf, n);
    EXPECT_EQ(beat.Long(), -1);
    EXPECT_EQ(beat.Byte(), 92);
    // The heartbeat carries the address as raw bytes, so it compares equal without conversion.
    EXPECT_EQ((unsigned)beat.Long(), addr);
    net_masterserver.mfSet("");
    RawClose(fd);
}

TEST_F(NetLanDriver, PortSwitchesAndTheDefaultPort)
{
    // A switch without its number leaves the LAN driver off rather than falling back to the
    // default port.
    SetNetArgs({ "-udpport" });
    gNet.mfInit();
    EXPECT_FALSE(gNet.maLanDrivers[0].mbInitialized);
    EXPECT_NE(Printed().find("you must specify a number after -udpport"), std::string::npos);
    gNet.mfShutdown();

    int port = FreeUdpPort();
    SetNetArgs({ "-udpport", std::to_string(port) });
    gNet.mfInit();
    EXPECT_EQ(gNetLanWINSOCK.mnHostPort, port);
    EXPECT_EQ(gNetLanWINSOCK.mfGetSocketPort(&gNetLanWINSOCK.mBroadcastAddr), port);
    const unsigned char* b = (const unsigned char*)&gNetLanWINSOCK.mBroadcastAddr.mnAddr;
    EXPECT_EQ(b[0], 127);
    EXPECT_EQ(b[3], 255);
    gNet.mfShutdown();

    SetNetArgs({});
    gNet.mfInit();                              // may find 29199 busy: the port is still the default
    EXPECT_EQ(gNetLanWINSOCK.mnHostPort, 29199);
}

TEST_F(NetLanDriver, NoTcpOnlyInItsTwoSpellings)
{
    // The switch counts only in all lower or all upper case and only as a word of its own, so
    // x-notcp does not match.
    struct { const char* line; int loaded; } cases[] = {
        { "-notcp", 0 }, { "-map x -NOTCP", 0 }, { "-NoTcp", 1 }, { "-map x-notcp", 1 }, { "", 1 },
    };
    for (auto& c : cases)
    {
        TestSetCmdLine(c.line);
        EXPECT_EQ(CNetLanWINSOCK::mfLoadLibrary(), c.loaded) << c.line;
    }
    TestSetCmdLine("");
}

TEST_F(NetLanDriver, AddressTextIsParsedStrictly)
{
    SetNetArgs({ "-udpport", std::to_string(FreeUdpPort()) });
    gNet.mfInit();
    CNetLanWINSOCK& lan = gNetLanWINSOCK;
    SNetAddr a;
    char text[64];
    // All four numbers, each up to 255, and a port up to 65535 must be there, with nothing before
    // or after them; otherwise the result is -1.
    struct { const char* in; int ok; const char* out; } cases[] = {
        { "1.2.3.4:5", 0, "1.2.3.4:5" }, { "255.255.255.255:65535", 0, "255.255.255.255:65535" },
        { "256.1.1.1:5", -1, nullptr }, { "1.2.3:5", -1, nullptr }, { "1.2.3.4.5:5", -1, nullptr },
        { "1.2.3.4:65536", -1, nullptr }, { "1.2.3.4:", -1, nullptr }, { "1.2.3.4", -1, nullptr },
        { "a.b.c.d:1", -1, nullptr }, { "1..3.4:5", -1, nullptr }, { "-1.2.3.4:5", -1, nullptr },
        { "1.2.3.4:5x", -1, nullptr }, { "", -1, nullptr },
    };
    for (auto& c : cases)
    {
        memset(&a, 0x5a, sizeof a);
        EXPECT_EQ(lan.mfStringToAddr(c.in, &a), c.ok) << c.in;
        if (c.out)
        {
            EXPECT_STREQ(lan.mfAddrToString(&a, text, sizeof text), c.out);
        }
    }

    // Here the port may be left out or 0, which gives the engine's own host port, and names are
    // resolved. A port that is no number or an empty host fails.
    struct { const char* in; int ok; const char* out; } names[] = {
        { "127.0.0.1", 0, nullptr }, { "127.0.0.1:0", 0, nullptr }, { "127.0.0.1:28000", 0, "127.0.0.1:28000" },
        { "localhost:28001", 0, "127.0.0.1:28001" }, { "300.0.0.1", -1, nullptr }, { "127.0.0.1:x", -1, nullptr },
        { ":5", -1, nullptr },
    };
    std::string hostDefault = "127.0.0.1:" + std::to_string(lan.mnHostPort);
    for (auto& c : names)
    {
        EXPECT_EQ(lan.mfGetAddrFromName(c.in, &a), c.ok) << c.in;
        if (c.ok == 0)
        {
            EXPECT_STREQ(lan.mfAddrToString(&a, text, sizeof text), c.out ? c.out : hostDefault.c_str()) << c.in;
        }
    }
    EXPECT_NE(Printed().find("couldn't resolve \"300.0.0.1\""), std::string::npos);

    SNetAddr b, c;
    lan.mfStringToAddr("10.0.0.1:5", &a);
    lan.mfStringToAddr("10.0.0.1:6", &b);
    lan.mfStringToAddr("10.0.0.2:5", &c);
    // 0 is the same address and port, 1 the same host with another port, -1 another host.
    EXPECT_EQ(lan.mfAddrCompare(&a, &a), 0);
    EXPECT_EQ(lan.mfAddrCompare(&a, &b), 1);
    EXPECT_EQ(lan.mfAddrCompare(&a, &c), -1);
}

// Server and client in two processes with their own host ports.
TEST_F(NetLanDriver, TwoProcessesConnectAndExchange)
{
    // Both ports are chosen before the fork, so the two processes agree on them.
    int serverPort = FreeUdpPort();
    int clientPort = FreeUdpPort();
    // The child reports over the pipe when its network has started, so the client does not send
    // its request too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0)
    {
        close(ready[0]);
        SetNetArgs({ "-udpport", std::to_string(serverPort) });
        gClient.mState = 0;
        gNet.mfInit();
        int ok = gNet.maLanDrivers[0].mbInitialized;
        // The child leaves through _exit, so it does not run the test framework's cleanup a second
        // time. 3 is a pipe failure, 2 a timeout and 0 a received bye.
        if (write(ready[1], &ok, sizeof ok) != sizeof ok)
            _exit(3);
        SSocket* s = nullptr;
        // Until the client says bye; a minute is only the bound for a
        // client that never does.
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < end;)
        {
            if (!s)
                s = gNet.mfCheckNewConnections();
            else if (gNet.mfGetMessage(s) > 0)
            {
                std::string got((const char*)s->mReceive.mpData + s->mReceive.mnReadPos,
                                s->mReceive.mnCurSize - s->mReceive.mnReadPos);
                std::string answer = "echo:" + got;
                // The echo goes out before the exit, or the parent would wait in vain for the last
                // answer.
                gNet.mfTransmit(s, (int)answer.size(), (const unsigned char*)answer.data());
                if (got == "bye")
                    _exit(0);
            }
            usleep(1000);
        }
        _exit(2);
    }
    // With the write end closed here, read returns 0 if the child dies before reporting, instead
    // of waiting for ever.
    close(ready[1]);
    int ok = 0;
    ASSERT_EQ(read(ready[0], &ok, sizeof ok), (ssize_t)sizeof ok);
    close(ready[0]);
    ASSERT_TRUE(ok);

    SetNetArgs({ "-udpport", std::to_string(clientPort) });
    gClient.mState = 1;
    gNet.mfInit();
    std::string target = "127.0.0.1:" + std::to_string(serverPort);
    gNet.mfConnect(target.c_str());
    // The waits below end as soon as the other process has answered; their
    // bounds (a starved child may take seconds) are only a safety net.
    auto Deadline = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(30); };
    for (const auto end = Deadline(); !gClient.mChannel && std::chrono::steady_clock::now() < end;)
    {
        Step(0.05);
        usleep(2000);
    }
    SSocket* c = gClient.mChannel;
    ASSERT_NE(c, nullptr) << Printed();
    // Sends once and waits up to 30 s; the packet is unreliable, and nothing here repeats it.
    auto Exchange = [&](const char* text) {
        gNet.mfTransmit(c, (int)strlen(text), (const unsigned char*)text);
        for (const auto end = Deadline(); std::chrono::steady_clock::now() < end;)
        {
            if (gNet.mfGetMessage(c) > 0)
                return std::string((const char*)c->mReceive.mpData + c->mReceive.mnReadPos,
                                   c->mReceive.mnCurSize - c->mReceive.mnReadPos);
            usleep(1000);
        }
        return std::string("<none>");
    };
    EXPECT_EQ(Exchange("ping"), "echo:ping");
    EXPECT_EQ(Exchange("bye"), "echo:bye");
    int status = 0;
    // The child's exit status is the server side's verdict; waiting also removes the finished
    // process.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

} // namespace

namespace {

TEST_F(NetSockets, ListenMaxPlayersAndNetStatsCommands)
{
    gCmd.mfInit();
    gCmd.mfExecuteString("listen", 1);
    EXPECT_NE(Printed().find("\"listen\" is \"0\"\n"), std::string::npos);
    gCmd.mfExecuteString("listen 1", 1);
    EXPECT_EQ(gNet.mbListening, 1);

    gServer.mnSlotLimit = 16;
    // 40 is cut to mnSlotLimit, 16.
    gCmd.mfExecuteString("maxplayers 40", 1);
    EXPECT_NE(Printed().find("\"maxplayers\" set to \"16\"\n"), std::string::npos);
    EXPECT_EQ(gServer.mnMaxClients, 16);
    gCmd.mfExecuteString("maxplayers 0", 1);    // down to one: stop listening
    EXPECT_EQ(gServer.mnMaxClients, 1);
    // Going down to one player adds listen 0 to the command buffer; nothing runs the buffer here,
    // so the text is still there to find.
    EXPECT_NE(std::string((const char*)gCmd.mText.mpData, gCmd.mText.mnCurSize).find("listen 0\n"), std::string::npos);
    // A running server refuses the change and keeps its one slot; the flag and the count are then
    // put back for the connection below.
    gServer.mbActive = 1;
    gCmd.mfExecuteString("maxplayers 4", 1);
    EXPECT_NE(Printed().find("maxplayers can not be changed while a server is running.\n"), std::string::npos);
    EXPECT_EQ(gServer.mnMaxClients, 1);
    gServer.mbActive = 0;
    gServer.mnMaxClients = 8;

    int fd = Raw();
    SendConnect(fd);
    SSocket* s = Accept();
    ASSERT_NE(s, nullptr);
    gCmd.mfExecuteString("net_stats", 1);
    EXPECT_NE(Printed().find("packetsSent                = "), std::string::npos);
    // With an address the command prints that channel's figures; the outgoing sequence is 1 as
    // nothing has been transmitted on it yet.
    std::string line = std::string("net_stats ") + s->mszAddress;
    gCmd.mfExecuteString(line.c_str(), 1);
    EXPECT_NE(Printed().find(std::string("channel ") + s->mszAddress + " statistics:\noutgoing sequence: 1\n"),
              std::string::npos);
}

} // namespace
