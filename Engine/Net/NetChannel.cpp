// Connections, channels and packets: the network clock and timers, the
// connection pool, the packet header, transmit and receive, the scrambler,
// the local loop, start-up and shutdown, the client's connect sequence and
// the commands listen and maxplayers.
#include "Engine/Net/Net.h"
#include "Engine/Client/Client.h"
#include "Engine/Net/NetDriverDgrm.h"
#include "Engine/Server/ServerNetLink.h"
#include "System/Win32/NetLanWINSOCK.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Carries each connection as a stream of numbered packets with at most one reliable message in
// flight, either through the net drivers or, without sockets, through memory buffers of this
// process. mfTransmit builds a packet and mfProcessPacket takes it apart, both from the sequence
// state kept in the SSocket. Sockets come from a fixed pool made by mfInit and move between a free
// and an active list. mfFrame has to run regularly, because its timers drive a connect from
// request to answer. The flag mbSockets chooses between drivers and local loop; mfInit may lower
// it.
CNet gNet;
SNetHostLink gNetHost;

CVariable net_showObjsEfficiency = { "net_showObjsEfficiency", "0", 0 };
CVariable net_crypt              = { "net_crypt", "1", VF_USERINFO | VF_CHEAT | VF_SERVERINFO };
CVariable net_hostname           = { "hostname", "UNNAMED", 0 };
CVariable net_publishmystatus    = { "net_publishmystatus", "1", 0 };
// No master server until one is configured: nothing is published or asked.
CVariable net_masterserver       = { "net_masterserver", "", 0 };

// Reads a monotonic clock, so a change of the wall clock can't make timers jump. Its zero point is
// arbitrary: only differences between readings mean something.
static double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
double (*gpfnNetClock)() = SteadySeconds;

// The buffer points at data without owning it, so the storage must outlive it. Clearing the whole
// struct also resets positions and flags.
static void InitBuffer(SSizeBuf* buf, unsigned char* data, int size)
{
    memset(buf, 0, sizeof *buf);
    buf->mpData = data;
    buf->mnMaxSize = size;
}

// Refreshes the cached mdTime from which timers and socket times are taken; code that doesn't call
// this first sees the time of the last call.
double CNet::mfUpdateTime()
{
    mdOldTime = mdTime;
    mdTime = gpfnNetClock();
    return mdTime;
}

// Links the caller's node into a list sorted by due time, so that mfFrame needs to look only at
// the head. The node isn't copied and must stay alive while queued. With mdTime at 10.0, a delay
// of 0.75 makes it due at 10.75.
void CNet::mfScheduleTimer(SNetTimer* node, double seconds)
{
    for (SNetTimer* t = mpTimers; t; t = t->mpNext)
    {
        if (t == node)
            return;                         // keeps its first due time
    }
    node->mdTime = mdTime + seconds;
    SNetTimer** link = &mpTimers;
    while (*link && (*link)->mdTime < node->mdTime)
        link = &(*link)->mpNext;
    node->mpNext = *link;
    *link = node;
}

void CNet::mfFrame()
{
    mfUpdateTime();
    // The count covers the object deltas parsed since the last frame that spelled out their mask
    // instead of naming a preset.
    if (net_showObjsEfficiency.mnValue)
        gpSystem->mfPrintf(20, "CustomReadMasks: %d\n", mnCustomMasks);
    mnCustomMasks = 0;

    while (mpTimers && mpTimers->mdTime <= mdTime)
    {
        // The node leaves the list before its callback runs, because the connect steps schedule
        // their own node again and mfScheduleTimer ignores one that is still queued.
        SNetTimer* node = mpTimers;
        mpTimers = node->mpNext;
        node->mpNext = nullptr;
        node->mpfnCallback(node->mpUser);
    }

    if (mbMasterQuery && mbMasterPolling && !ServerRunning())
        for (int i = 0; i < mnNetDrivers; i++)
            if (maNetDrivers[i].mbInitialized && maNetDrivers[i].mpDriver->mfPollMasterList() == -1)
                mbMasterPolling = 0;
}

// ------------------------------------------------------------------ pool

void CNet::mfResetSocket(SSocket* s)
{
    s->mbDisconnected = 0;
    s->mdConnectTime = mdTime;
    s->mdLastMessageTime = mdTime;
    s->mdLastRequestTime = mdTime;
    // The driver comes from mnCurrentDriver, which is why the loops over the drivers set it before
    // they call one.
    s->mnDriver = mnCurrentDriver;
    s->mnLanDriver = 0;
    s->mnLanSocket = -1;
    memset(&s->mAddr, 0, sizeof s->mAddr);
    strcpy(s->mszAddress, "UNSET ADDRESS");
    s->mbClientCrypt = 0;
    s->mbCryptAllowed = 0;
    s->mnPeerCrypt = 0;
    s->mnDropped = 0;
    s->mnKind = 0;
    s->mnIncomingSequence = 0;
    s->mnIncomingAcknowledged = 0;
    s->mnIncomingReliableAcknowledged = 0;
    s->mnIncomingReliableSequence = 0;
    // Sending starts at 1 while mnIncomingSequence starts at 0: the receiver takes only numbers
    // above its last one, so a first packet numbered 0 would be dropped as old.
    s->mnOutgoingSequence = 1;
    s->mnReliableSequence = 0;
    s->mnLastReliableSequence = 0;
    s->mnReliableLength = 0;
    s->mnPort = 0;
    s->mnPeerPort = 0;
    // Either buffer's whole content fits into one packet after its header.
    InitBuffer(&s->mMessage, s->mabMessage, NET_MAXPAYLOAD);
    InitBuffer(&s->mReliable, s->mabReliable, NET_MAXPAYLOAD);
    InitBuffer(&s->mReceive, s->mabReceive, NET_MAXRECEIVE);
    InitBuffer(&s->mBacklog, s->mabBacklog, NET_MAXRECEIVE);
    s->mMessage.mbAllowOverflow = 1;
    s->mReliable.mbAllowOverflow = 1;
}

// Moves the head of the free list to the active list and resets it. The result is null when the
// pool is empty or mnConnectedClients has reached the server's limit; that count is only compared
// here, not raised.
SSocket* CNet::mfNewSSocket()
{
    if (!mpFreeSockets || mnConnectedClients >= ServerMaxClients())
        return nullptr;
    SSocket* s = mpFreeSockets;
    mpFreeSockets = s->mpNext;
    s->mpNext = mpActiveSockets;
    mpActiveSockets = s;
    mfResetSocket(s);
    return s;
}

// Walks with a pointer to the link itself, so the head of the list needs no special case. Setting
// mbDisconnected makes a later mfCloseSocket on this socket do nothing.
void CNet::mfFreeSSocket(SSocket* sock)
{
    SSocket** link = &mpActiveSockets;
    while (*link && *link != sock)
        link = &(*link)->mpNext;
    if (!*link)
        gpSystem->mfFatal("CNet::mfFreeSSocket: not active\n");
    *link = sock->mpNext;
    sock->mpNext = mpFreeSockets;
    mpFreeSockets = sock;
    sock->mbDisconnected = 1;
}

// Ignores null and sockets already closed. The driver goes first, while the socket is still
// active, and only then does the socket return to the pool.
void CNet::mfCloseSocket(SSocket* sock)
{
    if (!sock || sock->mbDisconnected)
        return;
    mfUpdateTime();
    if (mbSockets)
        maNetDrivers[sock->mnDriver].mpDriver->mfClose(sock);
    // Both pointers are dropped here, or they would still refer to a socket that the pool can hand
    // out again.
    if (sock == mpPendingConnection)
        mpPendingConnection = nullptr;
    if (sock == mpMasterConnection)
        mpMasterConnection = nullptr;
    mfFreeSSocket(sock);
}

// ------------------------------------------------------------------ channel

// A message that does not fit into what one packet carries is refused
// whole (-1): the data already queued stays, nothing is cut or cleared.
int CNet::mfSendReliable(SSocket* sock, SSizeBuf* msg)
{
    if (msg->mnCurSize < 0 || msg->mnCurSize > sock->mReliable.mnMaxSize - sock->mReliable.mnCurSize)
    {
        sock->mReliable.mbOverflowed = 1;   // the reliable stream missed a message
        return -1;
    }
    MSG_WriteData(&sock->mReliable, msg->mpData, msg->mnCurSize);
    return 1;
}

int CNet::mfSendUnreliable(SSocket* sock, SSizeBuf* msg)
{
    if (msg->mnCurSize < 0 || msg->mnCurSize > sock->mMessage.mnMaxSize - sock->mMessage.mnCurSize)
        return -1;
    MSG_WriteData(&sock->mMessage, msg->mpData, msg->mnCurSize);
    return 1;
}

// Tells whether a reliable message still waits for its acknowledgement. mfSendReliable can queue
// meanwhile, since it fills mReliable and the message in flight lies in mabReliableData.
int CNet::mfCanSendReliable(SSocket* sock) { return sock->mnReliableLength == 0; }

// Says whether the next packet carries reliable data, as a resend or as a new message. A resend
// needs a later packet acknowledged while the peer's reliable bit still differs from ours. For a
// message sent in packet 5, mnLastReliableSequence is 6, so acknowledging 6 isn't enough, but 7
// with the old bit triggers it.
int CNet::mfNeedReliableSend(SSocket* sock)
{
    if (sock->mnIncomingAcknowledged > sock->mnLastReliableSequence &&
        sock->mnIncomingReliableAcknowledged != sock->mnReliableSequence)
        return 1;
    return !sock->mnReliableLength && sock->mReliable.mnCurSize;
}

int CNet::mfHasPendingData(SSocket* sock)
{
    return sock->mReliable.mnCurSize || sock->mMessage.mnCurSize || sock->mnReliableLength;
}

// Sends a 10-byte header, the reliable message if one is due, then the caller's unreliable data. A
// length of 0 still sends the header, which carries the acknowledgements. mMessage isn't touched
// here.
void CNet::mfTransmit(SSocket* sock, int length, const unsigned char* data)
{
    mfUpdateTime();
    // This has to be asked before the queue is moved below. Afterwards a new message would look
    // like one already in flight and would be left out of the packet.
    int sendReliable = mfNeedReliableSend(sock);
    if (!sock->mnReliableLength && sock->mReliable.mnCurSize)
    {
        memcpy(sock->mabReliableData, sock->mReliable.mpData, sock->mReliable.mnCurSize);
        sock->mnReliableLength = sock->mReliable.mnCurSize;
        sock->mReliable.mnCurSize = 0;
        sock->mReliable.mnBitPos = 0;
        // The bit flips for a new message and stays for a resend, so the peer's echo of it tells
        // which message has arrived.
        sock->mnReliableSequence ^= 1;
    }

    unsigned char buf[NET_MAXMESSAGE];
    SSizeBuf packet;
    InitBuffer(&packet, buf, sizeof buf);
    // Bits 0 to 29 hold the sequence, bit 30 stays clear for the scrambler's flag, and bit 31
    // announces reliable data. Packet 5 with a reliable message gives 0x80000005.
    unsigned w1 = ((unsigned)sock->mnOutgoingSequence & 0x3fffffffu) | ((unsigned)sendReliable << 31);
    sock->mnOutgoingSequence++;
    unsigned w2 = ((unsigned)sock->mnIncomingSequence & 0x3fffffffu) |
                  ((unsigned)(sock->mnIncomingReliableSequence & 1) << 31);
    mfMSG_WriteLong(&packet, (int)w1);
    mfMSG_WriteLong(&packet, (int)w2);
    mfMSG_WriteShort(&packet, sock->mnPort);

    if (sendReliable)
    {
        MSG_WriteData(&packet, sock->mabReliableData, sock->mnReliableLength);
        // mnOutgoingSequence was raised above, so this stores the number of the packet after this
        // one.
        sock->mnLastReliableSequence = sock->mnOutgoingSequence;
    }
    // Unreliable data that does not fit beside the reliable message is
    // dropped from this packet.
    if (length > 0 && length <= packet.mnMaxSize - packet.mnCurSize)
        MSG_WriteData(&packet, data, length);

    // Scrambling comes last because it depends on the final length. A socket with mbClientCrypt
    // follows the local net_crypt, another one follows mnPeerCrypt.
    if (sock->mbCryptAllowed)
    {
        int crypt = sock->mbClientCrypt ? net_crypt.mnValue != 0 : sock->mnPeerCrypt != 0;
        if (crypt)
            mfScramble(&packet);
    }

    if (mbSockets)
    {
        maNetDrivers[sock->mnDriver].mpDriver->mfSendMessage(sock, &packet);
        return;
    }
    // The sender's own port picks the direction. A loop buffer holds one packet: it is cleared
    // first, so a packet not yet read is replaced.
    SSizeBuf* loop = nullptr;
    if (sock->mnPort == NET_LOOPSERVERPORT)
        loop = &mLoopToClient;
    else if (sock->mnPort == NET_LOOPCLIENTPORT)
        loop = &mLoopToServer;
    if (loop)
    {
        MSG_Clear(loop);
        MSG_WriteData(loop, packet.mpData, packet.mnCurSize);
    }
}

int CNet::mfGetMessage(SSocket* sock)
{
    if (!sock)
        return -1;
    if (sock->mbDisconnected)
    {
        gpSystem->mfPrintf(14, "CNet::mfGetMessage: disconnected socket\n");
        return -1;
    }
    mfUpdateTime();
    MSG_Clear(&sock->mReceive);
    return maNetDrivers[sock->mnDriver].mpDriver->mfGetMessage(sock);
}

// Checks the header and, on 1, leaves the read position at the data behind it; on 0 the packet is
// to be ignored. The socket's fields change only after the checks have passed, so a refused packet
// can't disturb the sequences.
int CNet::mfProcessPacket(SSocket* sock, SSizeBuf* msg)
{
    mfMSG_BeginReading(msg);
    // The flag can be tested on the raw packet because the scrambler leaves the first six bytes in
    // place.
    if (msg->mnCurSize >= 4 && (msg->mpData[3] & 0x40))
        mfUnscramble(msg);
    unsigned w1 = (unsigned)mfMSG_ReadLong(msg);
    unsigned w2 = (unsigned)mfMSG_ReadLong(msg);
    int port = mfMSG_ReadShort(msg) & 0xffff;
    if (msg->mbBadRead)
        return 0;                           // shorter than the header
    int sequence = (int)(w1 & 0x3fffffffu);
    // Without this test a duplicate would flip mnIncomingReliableSequence a second time, and the
    // peer would read the wrong echo.
    if (sock->mnIncomingSequence >= sequence)
        return 0;                           // old or duplicated
    if (port != sock->mnPeerPort)
        return 0;

    // Counts the numbers skipped: after 7, packet 10 gives 2.
    sock->mnDropped = sequence - sock->mnIncomingSequence - 1;
    int reliableAck = (int)(w2 >> 31);
    // An echo equal to our bit means that the message in flight has arrived, which frees the slot
    // for the next one.
    if (reliableAck == sock->mnReliableSequence)
        sock->mnReliableLength = 0;
    sock->mnIncomingSequence = sequence;
    sock->mnIncomingAcknowledged = (int)(w2 & 0x3fffffffu);
    sock->mnIncomingReliableAcknowledged = reliableAck;
    if (w1 >> 31)
        sock->mnIncomingReliableSequence ^= 1;
    return 1;
}

// ------------------------------------------------------------------ scrambler
// Obfuscation only, not security: anyone who has this code can undo it.

enum { SCRAMBLE_MIN = 7, SCRAMBLE_MAX = 1400, SCRAMBLE_FROM = 6 };

// Fills values from index 6 on, seeded by word 1 and the length. Both ends must seed from the same
// word, so the sender sets the flag bit before calling this.
static void ScrambleValues(const unsigned char* data, int length, unsigned* values)
{
    unsigned w1 = data[0] | (data[1] << 8) | (data[2] << 16) | ((unsigned)data[3] << 24);
    unsigned x = w1 ^ ((unsigned)length * 0x9e3779b1u) ^ 0x5a17c3e5u;
    for (int i = SCRAMBLE_FROM; i < length; i++)
    {
        x = x * 1664525u + 1013904223u;
        values[i] = x ^ (x >> 16);
    }
}

// Halves the first m of the form 2^k-1 that reaches the number of scrambled bytes, which keeps
// swap targets inside the packet. For length 20 there are 14 such bytes, m grows through 1, 3 and
// 7 to 15, and the result 7 allows targets 6 to 13.
static int ScrambleMask(int length)
{
    int m = 1;
    while (m < length - SCRAMBLE_FROM)
        m = m * 2 + 1;
    return m >> 1;
}

// XORs the bytes from 6 on, then swaps them in rising order. A packet outside 7 to 1400 bytes
// stays plain and unflagged, so the receiver leaves it alone.
void CNet::mfScramble(SSizeBuf* msg)
{
    int length = msg->mnCurSize;
    if (length < SCRAMBLE_MIN || length > SCRAMBLE_MAX)
        return;
    unsigned char* d = msg->mpData;
    d[3] |= 0x40;                           // bit 30 of word 1
    unsigned values[SCRAMBLE_MAX];
    ScrambleValues(d, length, values);
    for (int i = SCRAMBLE_FROM; i < length; i++)
        d[i] ^= (unsigned char)values[i];
    int m = ScrambleMask(length);
    for (int i = SCRAMBLE_FROM; i < length; i++)
    {
        int j = SCRAMBLE_FROM + (int)(values[i] & (unsigned)m);
        unsigned char t = d[i]; d[i] = d[j]; d[j] = t;
    }
}

// Undoes the swaps from last to first and then the XOR, because each value belongs to the position
// a byte had before the swaps. The flag stays set, so a second call on the same data would garble
// it.
void CNet::mfUnscramble(SSizeBuf* msg)
{
    int length = msg->mnCurSize;
    unsigned char* d = msg->mpData;
    if (length < SCRAMBLE_MIN || length > SCRAMBLE_MAX || !(d[3] & 0x40))
        return;
    unsigned values[SCRAMBLE_MAX];
    ScrambleValues(d, length, values);
    int m = ScrambleMask(length);
    for (int i = length - 1; i >= SCRAMBLE_FROM; i--)
    {
        int j = SCRAMBLE_FROM + (int)(values[i] & (unsigned)m);
        unsigned char t = d[i]; d[i] = d[j]; d[j] = t;
    }
    for (int i = SCRAMBLE_FROM; i < length; i++)
        d[i] ^= (unsigned char)values[i];
}

// ------------------------------------------------------------------ start-up

static void ListenCommand();
static void MaxPlayersCommand();
static void SerListCommand() { gNet.mfSearchServers(); }

static void InitLocalLoop(CNet* net)
{
    InitBuffer(&net->mLoopRequest, net->mabLoopRequest, sizeof net->mabLoopRequest);
    InitBuffer(&net->mLoopAnswer, net->mabLoopAnswer, sizeof net->mabLoopAnswer);
    InitBuffer(&net->mLoopToClient, net->mabLoopToClient, sizeof net->mabLoopToClient);
    InitBuffer(&net->mLoopToServer, net->mabLoopToServer, sizeof net->mabLoopToServer);
}

void CNet::mfInit()
{
    mpTimers = nullptr;
    mbConnectPending = 0;
    mpPendingConnection = nullptr;
    mbSearching = 0;
    mbMasterQuery = mbMasterPolling = 0;
    mpMasterConnection = nullptr;
    mnConnectedClients = 0;
    mnHosts = 0;
    mbPublishOff = 0;
    memset(&mMasterAddr, 0, sizeof mMasterAddr);
    // Tables that are already filled are kept, so a second mfInit adds no driver twice.
    if (!mnNetDrivers)
    {
        maNetDrivers[0].mpDriver = &gNetDriverDgrm;
        mnNetDrivers = 1;
    }
    if (!mnLanDrivers)
    {
        maLanDrivers[0].mpDriver = &gNetLanWINSOCK;
        mnLanDrivers = 1;
    }
    mbSockets = CNetLanWINSOCK::mfLoadLibrary();

    mbListening = FindCommandLineArg("-listen") || gClient.mState == 0;

    // A local game takes a socket for each end from this one pool, hence the extra one when
    // gClient.mState isn't 0.
    mnNumSockets = ServerSlotLimit() + (gClient.mState != 0 ? 1 : 0);
    net_showObjsEfficiency.mfRegister();
    net_crypt.mfRegister();
    mfUpdateTime();
    mdStartTime = mdTime;
    mpFreeSockets = mpActiveSockets = nullptr;
    for (int i = 0; i < mnNumSockets; i++)
    {
        SSocket* s = (SSocket*)gpMalloc->Malloc(sizeof(SSocket), "malloc");
        memset(s, 0, sizeof *s);
        s->mbDisconnected = 1;
        s->mpNext = mpFreeSockets;
        mpFreeSockets = s;
    }

    InitBuffer(&mMessage, mabMessage, NET_MAXMESSAGE);
    net_hostname.mfRegister();
    net_publishmystatus.mfRegister();
    net_masterserver.mfRegister();
    if (ServerDedicated())
        net_publishmystatus.mfSet("1");

    if (!mbSockets)
    {
        InitLocalLoop(this);
        return;
    }

    gCmd.mfAddCommand("serlist", SerListCommand);
    gCmd.mfAddCommand("listen", ListenCommand);
    gCmd.mfAddCommand("maxplayers", MaxPlayersCommand);
    mszTCPAddress[0] = 0;
    for (int i = 0; i < mnNetDrivers; i++)
    {
        mnCurrentDriver = i;
        maNetDrivers[i].mpDriver->mnIndex = i;
        int s = maNetDrivers[i].mpDriver->mfInit();
        maNetDrivers[i].mbInitialized = s != -1;
        maNetDrivers[i].mnControlSocket = s;
        if (s != -1 && mbListening)
            maNetDrivers[i].mpDriver->mfListen(1);
    }
    mnCurrentDriver = 0;
    // No driver came up (the host port is taken, "-nolan", no address):
    // without sockets the local game still runs on the local loop.
    int up = 0;
    for (int i = 0; i < mnNetDrivers; i++)
        up |= maNetDrivers[i].mbInitialized;
    if (!up)
    {
        mbSockets = 0;
        mszTCPAddress[0] = 0;
        InitLocalLoop(this);
        gpSystem->mfPrintf(4, "  LAN is off: local game only\n");
        return;
    }
    if (mszIPXAddress[0])
        gpSystem->mfPrintf(5, "  IPX address: %s\n", mszIPXAddress);
    if (mszTCPAddress[0])
        gpSystem->mfPrintf(5, "  TCP/IP address: %s\n", mszTCPAddress);
}

// The order matters: active sockets are closed while the drivers still run, then the drivers stop,
// then the memory goes. Closing puts each socket on the free list, so emptying that list releases
// the whole pool.
void CNet::mfShutdown()
{
    mfUpdateTime();
    while (mpActiveSockets)
    {
        SSocket* s = mpActiveSockets;
        mfCloseSocket(s);
        if (mpActiveSockets == s)           // closing failed to free it
            mfFreeSSocket(s);
    }
    if (mbSockets)
        for (int i = 0; i < mnNetDrivers; i++)
            if (maNetDrivers[i].mbInitialized)
            {
                maNetDrivers[i].mpDriver->mfShutdown();
                maNetDrivers[i].mbInitialized = 0;
            }
    while (mpFreeSockets)
    {
        SSocket* s = mpFreeSockets;
        mpFreeSockets = s->mpNext;
        gpMalloc->Free(s);
    }
    mnNumSockets = 0;
    mpTimers = nullptr;
    mbConnectPending = 0;
    mbSearching = 0;
    mbMasterQuery = mbMasterPolling = 0;
}

// ------------------------------------------------------------------ connect

static void ConnectRequestStep(void*) { gNet.mfConnectRequestStep(); }
// The timer holds a plain function pointer, so the step is reached through gNet and the argument
// is ignored.
static void ConnectAnswerStep(void*) { gNet.mfConnectAnswerStep(); }

// Starts an attempt and returns at once; a call during a pending attempt is ignored. The delays
// put the request at 0.1 s ahead of the first look for an answer at 0.75 s.
void CNet::mfConnect(const char* server)
{
    if (mbConnectPending)
        return;
    mfUpdateTime();
    mbConnectPending = 1;
    mdConnectStart = mdTime;
    strncpy(mszServerName, server ? server : "", sizeof mszServerName - 1);
    mszServerName[sizeof mszServerName - 1] = 0;
    mConnectRequestTimer.mpfnCallback = ConnectRequestStep;
    mConnectAnswerTimer.mpfnCallback = ConnectAnswerStep;
    mfScheduleTimer(&mConnectRequestTimer, 0.1);
    mfScheduleTimer(&mConnectAnswerTimer, 0.75);
}

// With sockets, offers the name to the drivers until one takes it, and repeats after 5 seconds
// while the attempt is pending. On the local loop it writes one request for mfLocalAccept.
void CNet::mfConnectRequestStep()
{
    if (!mbConnectPending)
        return;
    if (mbSockets)
    {
        int sent = 0;
        for (int i = 0; i < mnNetDrivers && !sent; i++)
            if (maNetDrivers[i].mbInitialized)
            {
                mnCurrentDriver = i;
                sent = maNetDrivers[i].mpDriver->mfConnectByName(mszServerName);
            }
        if (!sent)
        {
            gpSystem->mfPrintf(5, "Couldn't resolve \"%s\", connect failed\n", mszServerName);
            // Lowering the flag is enough: the answer step is still queued and closes a pending
            // socket when it sees the flag down.
            mbConnectPending = 0;
            return;
        }
        mfScheduleTimer(&mConnectRequestTimer, 5.0);
        return;
    }
    SSocket* s = mfNewSSocket();
    if (!s)
        return;
    s->mnPort = NET_LOOPCLIENTPORT;
    mpPendingConnection = s;
    MSG_Clear(&mLoopRequest);
    // mfLocalAccept reads these fields in this order, so the two must change together.
    mfMSG_WriteLong(&mLoopRequest, -1);
    mfMSG_WriteByte(&mLoopRequest, CCREQ_CONNECT);
    mfMSG_WriteString(&mLoopRequest, "NORVA");
    mfMSG_WriteByte(&mLoopRequest, NET_PROTOCOL);
    mfMSG_WriteShort(&mLoopRequest, NET_LOOPCLIENTPORT);
}

// Uses up the answer whether or not it is valid. Its port becomes mnPeerPort, which
// mfProcessPacket compares with the port in each packet.
int CNet::mfLocalCheckAnswer()
{
    SSizeBuf* m = &mLoopAnswer;
    if (!m->mnCurSize || !mpPendingConnection)
        return 0;
    mfMSG_BeginReading(m);
    int word = mfMSG_ReadLong(m);
    int code = mfMSG_ReadByte(m);
    int port = mfMSG_ReadShort(m) & 0xffff;
    int ok = !m->mbBadRead && word == -1 && code == CCREP_ACCEPT;
    MSG_Clear(m);
    if (ok)
        mpPendingConnection->mnPeerPort = (unsigned short)port;
    return ok;
}

// With sockets, no answer yet means another look in 0.5 s. The local loop gets a single look, and
// success hands the socket to gClient.
void CNet::mfConnectAnswerStep()
{
    if (!mbConnectPending)
    {
        if (mpPendingConnection)
            mfCloseSocket(mpPendingConnection);
        mpPendingConnection = nullptr;
        return;
    }
    int r;
    if (mbSockets)
    {
        r = 0;
        for (int i = 0; i < mnNetDrivers && !r; i++)
            if (maNetDrivers[i].mbInitialized)
                r = maNetDrivers[i].mpDriver->mfCheckConnectAnswer();
        if (r == 0)
        {
            mfScheduleTimer(&mConnectAnswerTimer, 0.5);
            return;
        }
        if (r < 0)
        {
            gpSystem->mfPrintf(5, "Connection request error\n");
            mbConnectPending = 0;
            if (mpPendingConnection)
                mfCloseSocket(mpPendingConnection);
            mpPendingConnection = nullptr;
            return;
        }
    }
    else if (!mfLocalCheckAnswer())
    {
        // No answer on the local loop: the attempt ends, so that a later
        // connect can start anew.
        mbConnectPending = 0;
        if (mpPendingConnection)
            mfCloseSocket(mpPendingConnection);
        mpPendingConnection = nullptr;
        return;
    }
    SSocket* s = mpPendingConnection;
    gpSystem->mfPrintf(5, "Connection accepted\n");
    mfUpdateTime();
    s->mdLastMessageTime = mdTime;
    // Both are cleared before the hand-over, so that a later connect step can't close a socket the
    // client now uses.
    mbConnectPending = 0;
    mpPendingConnection = nullptr;
    gClient.mfAccept(s);
}

// ------------------------------------------------------------------ accept

SSocket* CNet::mfLocalAccept()
{
    SSizeBuf* m = &mLoopRequest;
    if (!m->mnCurSize)
        return nullptr;
    mfMSG_BeginReading(m);
    int word = mfMSG_ReadLong(m);
    int code = mfMSG_ReadByte(m);
    const char* name = mfMSG_ReadString(m);
    int ok = word == -1 && code == CCREQ_CONNECT && !strcmp(name, "NORVA");
    int protocol = mfMSG_ReadByte(m);
    int port = mfMSG_ReadShort(m) & 0xffff;
    ok = ok && protocol == NET_PROTOCOL && !m->mbBadRead;
    // A refused request is used up too, or it would be examined again on the next call.
    MSG_Clear(m);
    if (!ok)
        return nullptr;
    SSocket* s = mfNewSSocket();
    if (!s)
        return nullptr;
    // Each end keeps its own port in mnPort, by which mfTransmit picks the loop buffer, and the
    // other's in mnPeerPort.
    s->mnPort = NET_LOOPSERVERPORT;
    s->mnPeerPort = (unsigned short)port;
    MSG_Clear(&mLoopAnswer);
    mfMSG_WriteLong(&mLoopAnswer, -1);
    mfMSG_WriteByte(&mLoopAnswer, CCREP_ACCEPT);
    mfMSG_WriteShort(&mLoopAnswer, NET_LOOPSERVERPORT);
    return s;
}

// Returns at most one new socket per call. Driver 0 is asked even when listening is off, the
// others only while it is on.
SSocket* CNet::mfCheckNewConnections()
{
    mfUpdateTime();
    if (!mbSockets)
        return mfLocalAccept();
    for (int i = 0; i < mnNetDrivers; i++)
    {
        if (!maNetDrivers[i].mbInitialized || (i > 0 && !mbListening))
            continue;
        mnCurrentDriver = i;
        if (SSocket* s = maNetDrivers[i].mpDriver->mfCheckNewConnections())
            return s;
    }
    return nullptr;
}

// ------------------------------------------------------------------ commands

static void ListenCommand()
{
    if (gCmd.mfArgc() != 2)
    {
        gpSystem->mfPrintf(5, "\"listen\" is \"%u\"\n", gNet.mbListening ? 1u : 0u);
        return;
    }
    // atoi gives 0 for text that is no number, so such an argument turns listening off.
    gNet.mbListening = atoi(gCmd.mfArgv(1)) != 0;
    for (int i = 0; i < gNet.mnNetDrivers; i++)
        if (gNet.maNetDrivers[i].mbInitialized)
            gNet.maNetDrivers[i].mpDriver->mfListen(gNet.mbListening);
}

static void MaxPlayersCommand()
{
    if (gCmd.mfArgc() != 2)
    {
        gpSystem->mfPrintf(5, "\"maxplayers\" is \"%u\"\n", (unsigned)ServerMaxClients());
        return;
    }
    if (ServerRunning())
    {
        gpSystem->mfPrintf(5, "maxplayers can not be changed while a server is running.\n");
        return;
    }
    int n = atoi(gCmd.mfArgv(1));
    if (n <= 0)
        n = 1;
    if (n > ServerSlotLimit())
    {
        n = ServerSlotLimit();
        gpSystem->mfPrintf(5, "\"maxplayers\" set to \"%u\"\n", (unsigned)n);
    }
    // This compares with the old limit, so it has to stand before ServerSetMaxClients. Going from
    // 1 to 8 queues "listen 1", from 8 to 1 "listen 0", and from 8 to 4 nothing.
    if (n == 1 && ServerMaxClients() > 1)
        gCmd.mfAddText("listen 0\n");
    if (n > 1 && ServerMaxClients() == 1)
        gCmd.mfAddText("listen 1\n");
    ServerSetMaxClients(n);
}
