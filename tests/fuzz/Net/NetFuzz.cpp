// Fuzz target for the packet paths of the network layer: the channel header
// (with unscrambling), the control packets of the accept step, the connect
// answer, server-search and master answers, and the three delta readers.
// The engine services the network code calls are small doubles below; the
// LAN driver is replaced by one that hands out the fuzz input as a datagram.
#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "Engine/Net/Net.h"
#include "Engine/Client/Client.h"
#include "Engine/Net/NetDriverDgrm.h"
#include "Engine/Server/ServerNetLink.h"
#include "System/Win32/NetLanWINSOCK.h"
#include "System/Win32/SystemDriver.h"
#include "Shared/Malloc/MallocWindows.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/Variable.h"

// ---------------------------------------------------------------- doubles

#include "tests/fuzz/support/FuzzSystem.h"
// The client end of an accepted connection: only what the network layer reads.
CClient gClient;
void CClient::mfAccept(SSocket* s) { mChannel = s; mState = 2; mSignon = 0; }
void CSmoothVector::mfReset() {}

// The game server as the network layer reads it: four slots, no level.
static int gnFuzzMaxClients = 4;
int         ServerMaxClients() { return gnFuzzMaxClients; }
void        ServerSetMaxClients(int n) { gnFuzzMaxClients = n; }
int         ServerSlotLimit() { return 4; }
int         ServerRunning() { return 0; }
const char* ServerMapName() { return ""; }
int         ServerGameType() { return 0; }
int         ServerGameMode() { return 0; }
int         ServerModelCount() { return 0; }
int         ServerModelHandle(int) { return -1; }
int         ServerModelSlot(int) { return 0; }
const char* ServerModelName(int) { return nullptr; }
int         ServerDedicated() { return 0; }
void        ServerBroadcastPrint(const char*) {}


constinit CCmd gCmd;
void CCmd::mfAddCommand(const char*, CmdHandler, int) {}
void CCmd::mfAddText(const char*) {}
int  FindCommandLineArg(const char*) { return 0; }
int  CommandLineArgc() { return 1; }
const char* CommandLineArgv(int) { return ""; }
extern "C" __attribute__((visibility("default"))) char* EXEget_lpCmdLine() { static char line[] = ""; return line; }

// Head of the list of registered variables, linked through their own mpNext, newest first.
static CVariable* gpFuzzVars = nullptr;
void CVariable::mfRegister()
{
    // Linking a variable a second time would make the list circular, and a search for an unknown
    // name would never end. Returning here also keeps the value it has now.
    for (CVariable* v = gpFuzzVars; v; v = v->mpNext)
        if (v == this)
            return;
    mfSet(mpDefault);
    mpNext = gpFuzzVars;
    gpFuzzVars = this;
}
void CVariable::mfSet(const char* text)
{
    // The old string is freed before the new text is copied, so text must not point into this
    // variable's own mpString. A null text is stored as an empty string.
    free(mpString);
    mpString = strdup(text ? text : "");
    mValue = (float)atof(mpString);
    // Adding a half before the cast rounds a positive value to the nearest whole number: 2.7 gives
    // 3.
    mnValue = (int)(mValue + 0.5f);
}
CVariable* FindVariable(const char* name)
{
    for (CVariable* v = gpFuzzVars; v; v = v->mpNext)
        if (!strcasecmp(v->mpName, name))
            return v;
    return nullptr;
}

// ---------------------------------------------------------------- LAN driver

// One datagram waits: the fuzz input, from 127.0.0.1:29300.
class CFuzzLan : public CNetLanWINSOCK
{
public:
    // Borrowed from Offer, not copied: the bytes must stay alive until mfRead has taken them.
    const uint8_t* mpData = nullptr;
    int            mnSize = 0;
    int            mbWaiting = 0;
    int            mnNextSocket = 10;

    int mfInit() override { mnHostPort = 29199; mnControlSocket = 3; mnAcceptSocket = 4; return 3; }
    void mfShutdown() override {}
    int mfListen(int state) override { return state; }
    // No real socket is opened; the numbers just count up from 10, clear of the fixed 3, 4 and 5
    // used elsewhere here.
    int mfOpenSocket(int) override { return mnNextSocket++; }
    int mfCloseSocket(int) override { return 0; }
    // Reports the accept socket only while a datagram waits, so a caller polling for more work
    // stops once it has been read.
    int mfCheckNewConnections() override { return mbWaiting ? mnAcceptSocket : -1; }
    int mfRead(int, unsigned char* buf, int len, SNetAddr* addr) override
    {
        if (!mbWaiting)
            return 0;
        // The datagram is used up even when it turns out too long, so a loop that reads until 0
        // ends after one packet.
        mbWaiting = 0;
        if (mnSize > len)
            return -1;                          // longer than the buffer: a read error
        memcpy(buf, mpData, mnSize);
        mfStringToAddr("127.0.0.1:29300", addr);
        return mnSize;
    }
    // Claims that the whole packet was sent, so the network code carries on as after a good send.
    int mfWrite(int, const unsigned char*, int len, const SNetAddr*) override { return len; }
    int mfBroadcast(int, const unsigned char*, int len) override { return len; }
    int mfGetSocketAddr(int sock, SNetAddr* addr) override
    {
        mfStringToAddr("127.0.0.1:29201", addr);
        // Gives sockets their own ports by number, replacing the one in the string: socket 10 gets
        // 29210. The mask keeps the result between 29200 and 29455.
        mfSetSocketPort(addr, 29200 + (sock & 0xff));
        return 0;
    }
    int mfOpenClientSocket() override { return mnNextSocket++; }
    int mfSendServerInfo() override { return 1; }
    int mfSendServerRemoval() override { return 1; }
};

static CFuzzLan gFuzzLan;
static CFuzzSystem gFuzzSystem;
// The network layer's clock, in seconds. It moves only where this code adds to it, so timeouts do
// not depend on how fast the machine runs.
static double gdFuzzTime = 100.0;
static double FuzzClock() { return gdFuzzTime; }

static void Setup()
{
    // The system object, clock and driver are in place before gNet.mfInit runs, since it works
    // with them.
    gpSystem = &gFuzzSystem;
    gpfnNetClock = FuzzClock;
    gNet.maLanDrivers[0].mpDriver = &gFuzzLan;
    gNet.mnLanDrivers = 1;
    gClient.mState = 1;
    gNet.mfInit();
    gNet.mbSockets = 1;                         // the fake driver stands for the sockets
    gNet.maLanDrivers[0].mbInitialized = 1;
    gNet.maLanDrivers[0].mnControlSocket = 3;
    gNet.maNetDrivers[0].mbInitialized = 1;
    // Allocated once and kept for the whole run; Reset only sets the row counts back to zero.
    gNet.mpMasterRows = (SServerRow*)malloc(sizeof(SServerRow) * NET_MAXMASTERROWS);
    gNet.mnMasterMax = NET_MAXMASTERROWS;
}

// Makes the input the one waiting datagram. Each offer serves a single read, so a path that reads
// twice must offer twice.
static void Offer(const uint8_t* data, size_t size)
{
    gFuzzLan.mpData = data;
    gFuzzLan.mnSize = (int)size;
    gFuzzLan.mbWaiting = 1;
}

// Brings the network layer back to having no connections or hosts. It runs before each input
// rather than after, so it also cleans up behind paths that left early.
static void Reset()
{
    // Closing must take the socket off the head of the active list, or this loop would not end.
    while (gNet.mpActiveSockets)
        gNet.mfCloseSocket(gNet.mpActiveSockets);
    // These may point at sockets that were just closed, so they are dropped after the loop.
    gNet.mpPendingConnection = nullptr;
    gNet.mpMasterConnection = nullptr;
    gNet.mnHosts = 0;
    gNet.mnMasterRows = 0;
    gNet.mnMasterNext = 0;
    gNet.mbConnectPending = 0;
    // Time keeps moving forward from one input to the next and is never set back. mfUpdateTime
    // passes the new value on to gNet.
    gdFuzzTime += 0.01;
    gNet.mfUpdateTime();
}

// Makes a connected socket without any handshake. Returns null when gNet has none to give, and the
// callers then skip their path.
static SSocket* Connection(unsigned short peerPort)
{
    SSocket* s = gNet.mfNewSSocket();
    if (!s)
        return nullptr;
    s->mnLanSocket = 5;
    // The same address that mfRead reports as the sender, so the datagram appears to come from
    // this connection's peer.
    gFuzzLan.mfStringToAddr("127.0.0.1:29300", &s->mAddr);
    s->mnPort = 29201;
    s->mnPeerPort = peerPort;
    return s;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static's initializer runs Setup once, on the first input.
    static bool ready = (Setup(), true);
    (void)ready;
    if (size < 1)
        return 0;
    // The first byte picks the path, so 9 runs the same one as 1. The bytes after it are the
    // packet or message.
    int path = data[0] % 8;
    data++;
    size--;
    if (size > 70000)
        return 0;
    Reset();

    static unsigned char buf[NET_MAXRECEIVE];
    // The delta readers of paths 1 to 3 take their bits from this buffer. The other paths ignore
    // it and get the raw input through the driver.
    SSizeBuf msg = {};
    msg.mpData = buf;
    msg.mnMaxSize = sizeof buf;
    msg.mnCurSize = (int)size;
    memcpy(buf, data, size);

    switch (path)
    {
    case 0:                                     // channel packet on a connection
    {
        SSocket* s = Connection(0x1234);
        if (!s)
            break;
        if (size >= 2)
            s->mnIncomingSequence = data[0] & 7;
        Offer(data, size);
        gNet.mfGetMessage(s);
        break;
    }
    case 1:                                     // object deltas of a snapshot
    {
        SObjectState from = {}, to;
        gNet.mfMSG_BeginReading(&msg);
        // Ends at the first read past the end of the message, or after 64 objects.
        for (int i = 0; i < 64 && !msg.mbBadRead; i++)
        {
            // Ten bits give object numbers from 0 to 1023.
            int number = gNet.mfMSG_ReadBits(&msg, 10);
            // A number cut off by the end of the message is not used to parse an object.
            if (msg.mbBadRead)
                break;
            gNet.mfParseDeltaObject(&msg, &from, &to, number);
            // Each delta is applied on top of the previous result, so wrong values can build up
            // along the chain.
            from = to;
        }
        break;
    }
    case 2:                                     // player-state delta
    {
        PlayerState from, to;
        memset(&from, 0, sizeof from);
        gNet.mfMSG_BeginReading(&msg);
        gNet.mfMSG_ReadDeltaPlayerState(&msg, &from, &to);
        // The second read uses one object as both base and result, so the reader must also work in
        // place.
        gNet.mfMSG_ReadDeltaPlayerState(&msg, &to, &to);
        break;
    }
    case 3:                                     // a block of user commands
    {
        SUCmd from = {}, to;
        gNet.mfMSG_BeginReading(&msg);
        for (int i = 0; i < 32 && !msg.mbBadRead; i++)
        {
            gNet.mfMSG_ReadDeltaUserCmd(&msg, &from, &to);
            // Each command becomes the base of the next one.
            from = to;
        }
        break;
    }
    case 4:                                     // control packets on the listening socket
        Offer(data, size);
        gNet.mfCheckNewConnections();
        Offer(data, size);                      // the same again: a repeated request
        // The size decides whether the repeat comes half a second or three seconds later, which
        // tries both a quick resend and a late one. The new time reaches gNet only through
        // mfUpdateTime.
        gdFuzzTime += (size & 1) ? 3.0 : 0.5;
        gNet.mfUpdateTime();
        gNet.mfCheckNewConnections();
        break;
    case 5:                                     // the connect answer
    {
        SSocket* s = Connection(0);
        if (!s)
            break;
        // The answer is checked against a pending connection, so one is set up by hand.
        gNet.mpPendingConnection = s;
        gFuzzLan.mfStringToAddr("127.0.0.1:29199", &gNet.mServerAddr);
        Offer(data, size);
        gNetDriverDgrm.mfCheckConnectAnswer();
        // Only the pointer is dropped here; a socket still open is closed by the next Reset.
        gNet.mpPendingConnection = nullptr;
        break;
    }
    case 6:                                     // server-search answers
        Offer(data, size);
        gNetDriverDgrm.mfSearchForHosts(0);
        // The first search used up the datagram. The same answer again arrives when its host may
        // already be in the list, which tries the handling of duplicates.
        Offer(data, size);
        gNetDriverDgrm.mfSearchForHosts(0);
        break;
    case 7:                                     // master list and ping answers
    {
        SSocket* s = Connection(0);
        if (!s)
            break;
        gNet.mpMasterConnection = s;
        gFuzzLan.mfStringToAddr("127.0.0.1:29300", &gNet.mMasterAddr);
        // Begins with 0 to 3 rows already known, by the size: 6 bytes give 2.
        gNet.mnMasterRows = size & 3;
        // Four cleared rows cover the most that can be in use at the start, so no row counted
        // above holds data from an earlier input or from the fresh allocation.
        memset(gNet.mpMasterRows, 0, sizeof(SServerRow) * 4);
        Offer(data, size);
        gNetDriverDgrm.mfPollMasterList();
        // The second poll meets the rows and state that the first one left behind.
        Offer(data, size);
        gNetDriverDgrm.mfPollMasterList();
        gNet.mpMasterConnection = nullptr;
        break;
    }
    }
    return 0;
}
