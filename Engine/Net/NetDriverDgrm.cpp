// The datagram network driver: connection requests and server information
// on the listening socket, one game socket per client, channel packets on
// a connection's socket, and the connect sequence of the client.
#include "Engine/Net/NetDriverDgrm.h"
#include "System/Win32/NetLanWINSOCK.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstring>
#include <strings.h>

CNetDriverDgrm gNetDriverDgrm;

static CNetLanWINSOCK* Lan(int i) { return gNet.maLanDrivers[i].mpDriver; }

static void WriteStats(SSocket* s)
{
    gpSystem->mfPrintf(5, "channel %s statistics:\noutgoing sequence: %lu\nincomming sequnce: %lu\ntotal dropped: %lu\n",
                       s->mszAddress, (unsigned long)s->mnOutgoingSequence,
                       (unsigned long)s->mnIncomingSequence, (unsigned long)s->mnDropped);
}

static void NetStatsCommand()
{
    if (gCmd.mfArgc() == 1)
    {
        gpSystem->mfPrintf(5, "unreliable messages sent   = %i\n", 0);
        gpSystem->mfPrintf(5, "unreliable messages recv   = %i\n", 0);
        gpSystem->mfPrintf(5, "reliable messages sent     = %i\n", 0);
        gpSystem->mfPrintf(5, "reliable messages received = %i\n", 0);
        gpSystem->mfPrintf(5, "packetsSent                = %i\n", gNetDriverDgrm.mnPacketsSent);
        gpSystem->mfPrintf(5, "packetsReSent              = %i\n", 0);
        gpSystem->mfPrintf(5, "packetsReceived            = %i\n", 0);
        gpSystem->mfPrintf(5, "droppedDatagrams           = %i\n", 0);
        return;
    }
    if (!strcmp(gCmd.mfArgv(1), "all"))
    {
        for (SSocket* s = gNet.mpActiveSockets; s; s = s->mpNext)
            WriteStats(s);
        return;
    }
    // An address splits at its colon into three arguments: take the raw text.
    char arg[128];
    snprintf(arg, sizeof arg, "%s", gCmd.mfArgs());
    for (int n = (int)strlen(arg); n > 0 && (unsigned char)arg[n - 1] <= ' '; n--)
        arg[n - 1] = 0;
    for (SSocket* s = gNet.mpActiveSockets; s; s = s->mpNext)
        if (!strcasecmp(s->mszAddress, arg))
        {
            WriteStats(s);
            return;
        }
    for (SSocket* s = gNet.mpFreeSockets; s; s = s->mpNext)
        if (!strcasecmp(s->mszAddress, arg))
        {
            WriteStats(s);
            return;
        }
}

int CNetDriverDgrm::mfInit()
{
    gCmd.mfAddCommand("net_stats", NetStatsCommand);
    if (FindCommandLineArg("-nolan"))
        return -1;
    int up = 0;
    for (int i = 0; i < gNet.mnLanDrivers; i++)
    {
        int s = Lan(i)->mfInit();
        gNet.maLanDrivers[i].mbInitialized = s != -1 && gbWinSockLoaded;
        gNet.maLanDrivers[i].mnControlSocket = s;
        up |= gNet.maLanDrivers[i].mbInitialized;
    }
    // Without a LAN driver this driver can reach nobody: it stays off, so
    // that the network runs on the local loop.
    return up ? 0 : -1;
}

void CNetDriverDgrm::mfListen(int state)
{
    for (int i = 0; i < gNet.mnLanDrivers; i++)
        if (gNet.maLanDrivers[i].mbInitialized)
            Lan(i)->mfListen(state);
}

void CNetDriverDgrm::mfShutdown()
{
    for (int i = 0; i < gNet.mnLanDrivers; i++)
        if (gNet.maLanDrivers[i].mbInitialized)
        {
            Lan(i)->mfShutdown();
            gNet.maLanDrivers[i].mbInitialized = 0;
        }
}

void CNetDriverDgrm::mfClose(SSocket* sock)
{
    if (sock->mnLanSocket != -1)
        Lan(sock->mnLanDriver)->mfCloseSocket(sock->mnLanSocket);
    sock->mnLanSocket = -1;
}

int CNetDriverDgrm::mfSendMessage(SSocket* sock, SSizeBuf* data)
{
    if (sock->mnLanSocket == -1 ||
        Lan(sock->mnLanDriver)->mfWrite(sock->mnLanSocket, data->mpData, data->mnCurSize, &sock->mAddr) == -1)
        return -1;
    mnPacketsSent++;
    return 1;
}

int CNetDriverDgrm::mfGetMessage(SSocket* sock)
{
    SSizeBuf* rx = &sock->mReceive;
    if (!gNet.mbSockets)
    {
        SSizeBuf* loop = nullptr;
        if (sock->mnPort == NET_LOOPSERVERPORT)
            loop = &gNet.mLoopToServer;
        else if (sock->mnPort == NET_LOOPCLIENTPORT)
            loop = &gNet.mLoopToClient;
        if (!loop || !loop->mnCurSize)
            return 0;
        int n = loop->mnCurSize;
        MSG_WriteData(rx, loop->mpData, n);
        MSG_Clear(loop);
        return gNet.mfProcessPacket(sock, rx) ? n : 0;
    }

    if (sock->mnLanSocket == -1)
        return 0;
    CNetLanWINSOCK* lan = Lan(sock->mnLanDriver);
    SNetAddr from = {};
    int n = lan->mfRead(sock->mnLanSocket, gNet.mabPacket, NET_MAXMESSAGE, &from);
    if (n == 0)
        return 0;
    if (n < 0)
    {
        // An oversized datagram names its sender: only the peer's own ends
        // the connection, a stranger's is dropped like any stranger's packet.
        // An error without a sender is the socket's own.
        if (from.mnFamily && lan->mfAddrCompare(&from, &sock->mAddr) != 0)
            return 0;
        gpSystem->mfPrintf(5, "CNetDriverDgrm::mfGetMessage() - reading error\n");
        return -1;
    }
    int cmp = lan->mfAddrCompare(&from, &sock->mAddr);
    if (cmp == -1)
        return 0;                           // another host
    if (n >= 4 && gNet.mabPacket[0] == 0xff && gNet.mabPacket[1] == 0xff &&
        gNet.mabPacket[2] == 0xff && gNet.mabPacket[3] == 0xff)
        return 0;                           // a control packet
    MSG_WriteData(rx, gNet.mabPacket, n);
    if (!gNet.mfProcessPacket(sock, rx))
        return 0;
    // The peer's host sends from a new port (its NAT moved it): follow it,
    // but only for a packet that passed the header checks. This is no
    // authentication: a sender that knows the sequence can still move it.
    if (cmp == 1)
    {
        sock->mAddr.mnPort = from.mnPort;
        lan->mfAddrToString(&sock->mAddr, sock->mszAddress, sizeof sock->mszAddress);
    }
    return n;
}

// ------------------------------------------------------------------ accept

int CNetDriverDgrm::mfAllowInfoAnswer(const SNetAddr* from)
{
    double now = gNet.mdTime;
    SRate* slot = nullptr;
    for (SRate& r : maRate)
        if (r.mnCount && r.mnAddr == from->mnAddr)
        {
            slot = &r;
            break;
        }
    if (!slot)
    {
        slot = &maRate[0];
        for (SRate& r : maRate)
        {
            if (!r.mnCount)
            {
                slot = &r;
                break;
            }
            if (r.mdStart < slot->mdStart)
                slot = &r;
        }
        slot->mnAddr = from->mnAddr;
        slot->mdStart = now;
        slot->mnCount = 0;
    }
    else if (now - slot->mdStart >= 1.5 || now < slot->mdStart)
    {
        slot->mdStart = now;
        slot->mnCount = 0;
    }
    if (slot->mnCount >= RATE_ANSWERS)
        return 0;
    slot->mnCount++;
    return 1;
}

int CNetDriverDgrm::mfPendingFromHost(const SNetAddr* from)
{
    int n = 0;
    for (SSocket* s = gNet.mpActiveSockets; s; s = s->mpNext)
        if (s->mnDriver == mnIndex && s->mnIncomingSequence == 0 && s->mAddr.mnAddr == from->mnAddr &&
            s != gNet.mpPendingConnection && s != gNet.mpMasterConnection)
            n++;
    return n;
}

static void SendAccept(CNetLanWINSOCK* lan, SSocket* s, const SNetAddr* to)
{
    SSizeBuf* m = BeginControlPacket(CCREP_ACCEPT);
    gNet.mfMSG_WriteShort(m, s->mnPort);
    lan->mfWrite(s->mnLanSocket, m->mpData, m->mnCurSize, to);
}

SSocket* CNetDriverDgrm::mfAccept(int lanIndex)
{
    CNetLanWINSOCK* lan = Lan(lanIndex);
    int listen = lan->mfCheckNewConnections();
    if (listen == -1)
        return nullptr;
    SNetAddr from;
    int n = lan->mfRead(listen, gNet.mabPacket, NET_MAXMESSAGE, &from);
    if (n < 4)
        return nullptr;
    SSizeBuf in;
    InitControlReader(&in, gNet.mabPacket, n);
    if (gNet.mfMSG_ReadLong(&in) != -1)
        return nullptr;
    int code = gNet.mfMSG_ReadByte(&in);
    if (in.mbBadRead)
        return nullptr;

    if (code == CCREQ_SERVER_INFO)
    {
        const char* game = gNet.mfMSG_ReadString(&in);
        if (in.mbBadRead || strcmp(game, "NORVA") || !mfAllowInfoAnswer(&from))
            return nullptr;
        SNetAddr self;
        char text[64];
        lan->mfGetSocketAddr(listen, &self);
        lan->mfAddrToString(&self, text, sizeof text);
        SSizeBuf* m = BeginControlPacket(CCREP_SERVER_INFO);
        gNet.mfMSG_WriteString(m, text);
        WriteServerDetails(m);
        lan->mfWrite(listen, m->mpData, m->mnCurSize, &from);
        return nullptr;
    }

    if (code == CCREQ_PING)
    {
        if (n < 5)
            return nullptr;
        gNet.mabPacket[4] = CCREP_PING;
        lan->mfWrite(listen, gNet.mabPacket, n, &from);
        return nullptr;
    }

    if (code != CCREQ_CONNECT)
        return nullptr;
    const char* game = gNet.mfMSG_ReadString(&in);
    if (in.mbBadRead || strcmp(game, "NORVA"))
        return nullptr;
    int protocol = gNet.mfMSG_ReadByte(&in);
    int clientPort = gNet.mfMSG_ReadShort(&in) & 0xffff;
    if (in.mbBadRead || protocol != NET_PROTOCOL)
        return nullptr;

    for (SSocket* s = gNet.mpActiveSockets; s; s = s->mpNext)
    {
        if (s->mnDriver != mnIndex || s == gNet.mpPendingConnection || s == gNet.mpMasterConnection)
            continue;
        if (lan->mfAddrCompare(&from, &s->mAddr) != 0)
            continue;
        // A connection that never heard its peer lost its accept (or the
        // peer's first packets): answer again, however old. One the peer has
        // spoken on and that asks anew after 2 s belongs to a client that
        // started over: it is closed and the next request makes a new one.
        if (s->mnIncomingSequence != 0 && gNet.mdTime - s->mdConnectTime >= 2.0)
            gNet.mfCloseSocket(s);
        else
        {
            s->mdLastRequestTime = gNet.mdTime;
            SendAccept(lan, s, &from);
        }
        return nullptr;
    }

    // A flood of requests from one host must not take the whole pool.
    if (mfPendingFromHost(&from) >= MAX_PENDING_PER_HOST)
        return nullptr;
    SSocket* s = gNet.mfNewSSocket();
    if (!s)
        return nullptr;
    int sock = lan->mfOpenClientSocket();
    if (sock == -1)
    {
        gNet.mfFreeSSocket(s);
        return nullptr;
    }
    if (lan->mfConnect(sock, &from) == -1)
    {
        lan->mfCloseSocket(sock);
        gNet.mfFreeSSocket(s);
        return nullptr;
    }
    s->mnLanSocket = sock;
    s->mnLanDriver = lanIndex;
    s->mAddr = from;
    lan->mfAddrToString(&from, s->mszAddress, sizeof s->mszAddress);
    SNetAddr own;
    lan->mfGetSocketAddr(sock, &own);
    s->mnPort = (unsigned short)lan->mfGetSocketPort(&own);
    s->mnPeerPort = (unsigned short)clientPort;
    SendAccept(lan, s, &from);
    return s;
}

SSocket* CNetDriverDgrm::mfCheckNewConnections()
{
    for (int i = 0; i < gNet.mnLanDrivers; i++)
    {
        if (!gNet.maLanDrivers[i].mbInitialized)
            continue;
        mnLanDriver = i;
        if (SSocket* s = mfAccept(i))
            return s;
    }
    return nullptr;
}

// ------------------------------------------------------------------ connect

int CNetDriverDgrm::mfConnectByName(const char* name)
{
    for (int i = 0; i < gNet.mnLanDrivers; i++)
    {
        if (!gNet.maLanDrivers[i].mbInitialized)
            continue;
        SNetAddr addr;
        if (Lan(i)->mfGetAddrFromName(name, &addr) == 0)
        {
            mnLanDriver = i;
            return mfConnect(&addr);
        }
    }
    return 0;
}

int CNetDriverDgrm::mfConnect(const SNetAddr* addr)
{
    for (int i = 0; i < gNet.mnLanDrivers; i++)
    {
        if (!gNet.maLanDrivers[i].mbInitialized)
            continue;
        CNetLanWINSOCK* lan = Lan(i);
        SSocket* s = gNet.mpPendingConnection;
        if (!s)
        {
            int sock = lan->mfOpenClientSocket();
            if (sock == -1)
                continue;
            s = gNet.mfNewSSocket();
            if (!s)
            {
                lan->mfCloseSocket(sock);
                return 0;
            }
            if (lan->mfConnect(sock, addr) == -1)
            {
                gNet.mfFreeSSocket(s);
                lan->mfCloseSocket(sock);
                return 0;
            }
            s->mnLanSocket = sock;
            s->mnLanDriver = i;
            s->mAddr = *addr;
            lan->mfAddrToString(addr, s->mszAddress, sizeof s->mszAddress);
            SNetAddr own;
            lan->mfGetSocketAddr(sock, &own);
            s->mnPort = (unsigned short)lan->mfGetSocketPort(&own);
            gNet.mpPendingConnection = s;
        }
        gNet.mServerAddr = *addr;
        gpSystem->mfPrintf(5, "connecting to %s...\n", gNet.mszServerName);
        SSizeBuf* m = BeginControlPacket(CCREQ_CONNECT);
        gNet.mfMSG_WriteString(m, "NORVA");
        gNet.mfMSG_WriteByte(m, NET_PROTOCOL);
        gNet.mfMSG_WriteShort(m, s->mnPort);
        lan->mfWrite(s->mnLanSocket, m->mpData, m->mnCurSize, addr);
        return 1;
    }
    return 0;
}

int CNetDriverDgrm::mfCheckConnectAnswer()
{
    SSocket* s = gNet.mpPendingConnection;
    if (!s || s->mnLanSocket == -1)
        return 0;
    CNetLanWINSOCK* lan = Lan(s->mnLanDriver);
    SNetAddr from = {};
    int port = 0;
    // What waits is read (up to a bound, so that a flood cannot hold the
    // frame): when an accept was lost, the server's game packets of that
    // connection queue up before the repeated accept, and one datagram a
    // step would never reach it.
    for (int reads = 0;; reads++)
    {
        if (reads == 1024)
            return 0;
        int n = lan->mfRead(s->mnLanSocket, gNet.mabPacket, NET_MAXMESSAGE, &from);
        if (n == 0)
            return 0;
        if (n < 0)                          // a stranger's oversized datagram is nothing
        {
            if (from.mnFamily && lan->mfAddrCompare(&from, &gNet.mServerAddr) == -1)
                continue;
            return -1;
        }
        if (n < 4 || lan->mfAddrCompare(&from, &gNet.mServerAddr) == -1)
            continue;
        SSizeBuf in;
        InitControlReader(&in, gNet.mabPacket, n);
        int word = gNet.mfMSG_ReadLong(&in);
        int code = gNet.mfMSG_ReadByte(&in);
        port = gNet.mfMSG_ReadShort(&in) & 0xffff;
        if (!in.mbBadRead && word == -1 && code == CCREP_ACCEPT)
            break;
    }
    // The server answers from the client's new game socket.
    s->mAddr = from;
    lan->mfAddrToString(&from, s->mszAddress, sizeof s->mszAddress);
    s->mnPeerPort = (unsigned short)port;
    if (lan->mfConnect(s->mnLanSocket, &from) == -1)
    {
        gpSystem->mfPrintf(5, "Unable to connect to game socket\n");
        return 0;
    }
    return 1;
}
