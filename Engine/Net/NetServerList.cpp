// Server lists: the LAN search behind serlist, the master-server heartbeat,
// removal and list query, and the datagram driver's side of them.
#include "Engine/Net/NetDriverDgrm.h"
#include "Engine/Server/ServerNetLink.h"
#include "System/Win32/NetLanWINSOCK.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstring>
#include <strings.h>

// Finds servers and announces this one. A LAN search runs on two timers: one step broadcasts a
// request, the other reads answers, prints new rows and ends the search after 1.5 seconds.
// Heartbeat and removal share one guarded path to the master server, while a list query sends its
// requests by timer and mfPollMasterList takes in the answers and pings the listed servers.
// Packets are built in gNet.mMessage and read from gNet.mabPacket, both shared, so one must be
// finished with before the next begins.
static CNetLanWINSOCK* Lan(int i) { return gNet.maLanDrivers[i].mpDriver; }

static unsigned HostMilliseconds() { return (unsigned)((gNet.mdTime - gNet.mdStartTime) * 1000.0); }

// The target must hold 64 bytes: a 70-character name keeps its first 63, and the last byte is
// always the terminator, which strncpy alone would not write for a long source.
static void CopyCut(char* out, const char* in)
{
    strncpy(out, in, 63);
    out[63] = 0;
}

// Returns the shared message buffer, already cleared and holding the -1 word and the code that the
// readers below test for. Send it before calling this again, since the next packet is built in the
// same place.
SSizeBuf* BeginControlPacket(int code)
{
    SSizeBuf* msg = &gNet.mMessage;
    MSG_Clear(msg);
    gNet.mfMSG_WriteLong(msg, -1);
    gNet.mfMSG_WriteByte(msg, code);
    return msg;
}

// The reader borrows the data without copying it, so it is good only until the next read into that
// buffer. Zeroing the record also resets the read position and the bad-read flag.
void InitControlReader(SSizeBuf* in, unsigned char* data, int n)
{
    memset(in, 0, sizeof *in);
    in->mpData = data;
    in->mnMaxSize = NET_MAXMESSAGE;
    in->mnCurSize = n;
}

// The order is a contract with mfAddHostRow, which reads these seven fields in the same sequence
// after an address string. Change both together.
void WriteServerDetails(SSizeBuf* msg)
{
    gNet.mfMSG_WriteString(msg, net_hostname.mpString);
    gNet.mfMSG_WriteString(msg, ServerMapName());
    gNet.mfMSG_WriteByte(msg, gNet.mnConnectedClients);
    gNet.mfMSG_WriteByte(msg, ServerMaxClients());
    gNet.mfMSG_WriteByte(msg, NET_PROTOCOL);
    gNet.mfMSG_WriteByte(msg, ServerGameType());
    gNet.mfMSG_WriteByte(msg, ServerGameMode());
}

// ------------------------------------------------------------------ LAN search

static void SearchBroadcastStep(void*) { gNet.mfSearchBroadcastStep(); }
static void SearchListStep(void*) { gNet.mfSearchListStep(); }

// Starts a search unless one is running. The first broadcast is scheduled at 0.5 s and the first
// listing at 0.7 s, which leaves the answers some time to arrive.
void CNet::mfSearchServers()
{
    if (mbSearching)
        return;
    // Brings mdTime up to date before it becomes the start time; a stale value would shorten the
    // 1.5 s search.
    mfUpdateTime();
    if (!gNetHost.mbQuietSearch)
    {
        gpSystem->mfPrintf(5, "\n\\t10\\b0/255/255/255|Looking for Norva servers...\n");
        gpSystem->mfPrintf(5, "\\t10 Server\\t200 Map\\t400 Users\n");
        gpSystem->mfPrintf(5, "\\t10 ---------------\\t200 ---------------\\t400 -----\n");
    }
    mbSearching = 1;
    mdSearchStart = mdTime;
    mnHosts = 0;
    // Goes back to zero with mnHosts. Left at an old count, it would hold back the first rows of
    // the new search.
    mnHostsPrinted = 0;
    memset(maHosts, 0, sizeof maHosts);
    mSearchBroadcastTimer.mpfnCallback = SearchBroadcastStep;
    mSearchListTimer.mpfnCallback = SearchListStep;
    mfScheduleTimer(&mSearchBroadcastTimer, 0.5);
    mfScheduleTimer(&mSearchListTimer, 0.7);
}

void CNet::mfSearchBroadcastStep()
{
    for (int i = 0; i < mnNetDrivers; i++)
        if (maNetDrivers[i].mbInitialized)
            maNetDrivers[i].mpDriver->mfSearchForHosts(1);
    if (mdTime - mdSearchStart < 0.5)
        mfScheduleTimer(&mSearchBroadcastTimer, 0.75);
}

void CNet::mfPrintHostRow(const SServerRow* r)
{
    if (r->mnMaxPlayers)
        gpSystem->mfPrintf(5, "\\t10 \\b200/200/200/255|%s\\t200 %s\\t400 %2u/%2u\n",
                           r->mszName, r->mszMap, (unsigned)r->mnPlayers, (unsigned)r->mnMaxPlayers);
    else
        gpSystem->mfPrintf(5, "\\t10 \\b200/200/200/255|%s\\t200 %s\n", r->mszName, r->mszMap);
}

void CNet::mfSearchListStep()
{
    // The 0 means read only: answers are collected without another request going out.
    for (int i = 0; i < mnNetDrivers; i++)
        if (maNetDrivers[i].mbInitialized)
            maNetDrivers[i].mpDriver->mfSearchForHosts(0);
    // mnHostsPrinted carries over between steps, so a row is printed once. With 2 printed and 5
    // known, this prints rows 2, 3 and 4.
    if (!gNetHost.mbQuietSearch)
        for (; mnHostsPrinted < mnHosts; mnHostsPrinted++)
            mfPrintHostRow(&maHosts[mnHostsPrinted]);
    // Tested after the reading and printing above, so answers that came in by the last step are
    // still listed.
    if (mdTime - mdSearchStart >= 1.5)
    {
        if (!gNetHost.mbQuietSearch)
        {
            if (mnHosts)
                gpSystem->mfPrintf(5, "== end list ==\n\n");
            else
                gpSystem->mfPrintf(5, "\\b255/0/0/255|No Norva servers found.\n\n");
        }
        mbSearching = 0;
        return;
    }
    mfScheduleTimer(&mSearchListTimer, 0.1);
}

// Sends the request if asked to, then drains each initialised LAN driver's control socket into the
// host table. It stops going through drivers once the table is full.
void CNetDriverDgrm::mfSearchForHosts(int broadcast)
{
    for (int i = 0; i < gNet.mnLanDrivers && gNet.mnHosts < NET_MAXLANHOSTS; i++)
    {
        if (!gNet.maLanDrivers[i].mbInitialized)
            continue;
        mnLanDriver = i;
        CNetLanWINSOCK* lan = Lan(i);
        int control = gNet.maLanDrivers[i].mnControlSocket;
        if (broadcast)
        {
            SSizeBuf* m = BeginControlPacket(CCREQ_SERVER_INFO);
            gNet.mfMSG_WriteString(m, "NORVA");
            gNet.mfMSG_WriteByte(m, NET_PROTOCOL);
            lan->mfBroadcast(control, m->mpData, m->mnCurSize);
        }
        // Everything waiting, bounded so that a flood cannot hold the frame.
        for (int k = 0; k < 256; k++)
        {
            SNetAddr from;
            int n = lan->mfRead(control, gNet.mabPacket, NET_MAXMESSAGE, &from);
            if (n == 0)
                break;
            // A failed or tiny read is skipped but still counts towards the 256. With the table
            // full the loop keeps reading, so leftover answers are drained instead of waiting in
            // the socket.
            if (n < 4 || gNet.mnHosts >= NET_MAXLANHOSTS)
                continue;
            SSizeBuf in;
            InitControlReader(&in, gNet.mabPacket, n);
            if (gNet.mfMSG_ReadLong(&in) != -1 || gNet.mfMSG_ReadByte(&in) != CCREP_SERVER_INFO)
                continue;
            mfAddHostRow(i, &from, &in);
        }
    }
}

// Turns one server answer into a row of the host table. The row is built locally and stored last,
// so a short packet or a repeated server leaves the table untouched.
void CNetDriverDgrm::mfAddHostRow(int lanIndex, const SNetAddr* from, SSizeBuf* in)
{
    CNetLanWINSOCK* lan = Lan(lanIndex);
    SServerRow row;
    memset(&row, 0, sizeof row);
    gNet.mfMSG_ReadString(in);                  // the server's own address text
    CopyCut(row.mszName, gNet.mfMSG_ReadString(in));
    CopyCut(row.mszMap, gNet.mfMSG_ReadString(in));
    row.mnPlayers = gNet.mfMSG_ReadByte(in);
    row.mnMaxPlayers = gNet.mfMSG_ReadByte(in);
    int protocol = gNet.mfMSG_ReadByte(in);
    row.mnGameType = gNet.mfMSG_ReadByte(in);
    row.mnGameMode = gNet.mfMSG_ReadByte(in);
    if (in->mbBadRead)
        return;

    // The row's address is where the answer came from, not what it claims.
    for (int i = 0; i < gNet.mnHosts; i++)
        if (lan->mfAddrCompare(&gNet.maHosts[i].mAddr, from) == 0)
            return;
    // A server of another protocol is still listed, marked by a star and cut to 14 characters:
    // "Friday night server" becomes "*Friday night s". The temporary is needed because source and
    // target would otherwise overlap.
    if (protocol != NET_PROTOCOL)
    {
        char name[64];
        snprintf(name, sizeof name, "*%.14s", row.mszName);
        strcpy(row.mszName, name);
    }
    row.mAddr = *from;
    row.mnDriver = mnIndex;
    row.mnLanDriver = lanIndex;
    lan->mfAddrToString(from, row.mszAddress, sizeof row.mszAddress);
    row.mnPing = 999;

    // Same names get a digit appended or their last character counted up.
    for (int guard = 0; guard < 4096; guard++)
    {
        int clash = 0;
        for (int i = 0; i < gNet.mnHosts && !clash; i++)
            clash = !strcasecmp(gNet.maHosts[i].mszName, row.mszName);
        if (!clash)
            break;
        int len = (int)strlen(row.mszName);
        if (len == 0 || (len < 63 && (unsigned char)row.mszName[len - 1] > '8'))
        {
            row.mszName[len] = '0';
            row.mszName[len + 1] = 0;
        }
        else
            row.mszName[len - 1] = (char)((unsigned char)row.mszName[len - 1] + 1);
    }
    // No bounds check here: mfSearchForHosts calls this only while mnHosts is below
    // NET_MAXLANHOSTS.
    gNet.maHosts[gNet.mnHosts++] = row;
}

// ------------------------------------------------------------------ master server

int CNet::mfResolveMaster()
{
    // A nonzero address is the cached result of an earlier lookup, so net_masterserver is not
    // looked up again while it stands.
    if (mMasterAddr.mnAddr)
        return 1;
    const char* host = net_masterserver.mpString;
    if (!host || !host[0])
        return 0;
    for (int i = 0; i < mnLanDrivers; i++)
    {
        if (!maLanDrivers[i].mbInitialized)
            continue;
        SNetAddr a;
        // The first LAN driver that resolves the name wins, and the port is set to NET_MASTERPORT
        // whatever the lookup gave.
        if (maLanDrivers[i].mpDriver->mfGetAddrFromName(host, &a) == 0)
        {
            maLanDrivers[i].mpDriver->mfSetSocketPort(&a, NET_MASTERPORT);
            mMasterAddr = a;
            return 1;
        }
    }
    memset(&mMasterAddr, 0, sizeof mMasterAddr);
    return 0;
}

// The heartbeat or the removal through every datagram driver: only with
// sockets, publishing on and not switched off, and a master host set; a
// master that does not resolve, or a failed send, switches publishing off.
static void TellMaster(CNet* net, int (CNetDriverDgrm::*send)())
{
    if (!net->mbSockets || !net_publishmystatus.mnValue || net->mbPublishOff)
        return;
    // Unlike a failed lookup, this leaves publishing on, so a host name set later takes effect at
    // the next heartbeat.
    if (!net_masterserver.mpString || !net_masterserver.mpString[0])
        return;                             // no master server configured
    if (!net->mfResolveMaster())
    {
        // While this flag is set, heartbeats and removals both return early, which avoids
        // repeating a failing name lookup each time.
        net->mbPublishOff = 1;
        return;
    }
    net->mReplyAddr = net->mMasterAddr;
    // One failing driver is enough to switch publishing off, but the loop goes on so that the
    // remaining drivers still send.
    for (int i = 0; i < net->mnNetDrivers; i++)
        if (net->maNetDrivers[i].mbInitialized && !(net->maNetDrivers[i].mpDriver->*send)())
            net->mbPublishOff = 1;
}

void CNet::mfPublishServer() { TellMaster(this, &CNetDriverDgrm::mfHeartbeat); }
void CNet::mfUnpublishServer() { TellMaster(this, &CNetDriverDgrm::mfUnpublish); }

// Through every initialised LAN driver; whether any sent it.
static int SendOnEveryLan(int (CNetLanWINSOCK::*send)())
{
    int sent = 0;
    // The bitwise or does not short-circuit, so a success on one driver does not keep the others
    // from sending. A result of 0 makes TellMaster switch publishing off.
    for (int i = 0; i < gNet.mnLanDrivers; i++)
        if (gNet.maLanDrivers[i].mbInitialized)
            sent |= (Lan(i)->*send)();
    return sent;
}

int CNetDriverDgrm::mfHeartbeat() { return SendOnEveryLan(&CNetLanWINSOCK::mfSendServerInfo); }
int CNetDriverDgrm::mfUnpublish() { return SendOnEveryLan(&CNetLanWINSOCK::mfSendServerRemoval); }

static void MasterRequestStep(void*) { gNet.mfMasterRequestStep(); }

// Starts a fresh list query, only when no server runs here and sockets are available. Rows and
// list position restart at zero.
void CNet::mfQueryMasterServer()
{
    if (ServerRunning() || !mbSockets)
        return;
    if (!mfResolveMaster())
        return;
    mbMasterQuery = 1;
    mbMasterPolling = 1;
    mnMasterRows = 0;
    mnMasterNext = 0;
    mnMasterMax = NET_MAXMASTERROWS;
    // Allocated on the first query and reused by later ones; only the contents are cleared.
    if (!mpMasterRows)
        mpMasterRows = (SServerRow*)gpMalloc->Malloc(sizeof(SServerRow) * NET_MAXMASTERROWS, "malloc");
    memset(mpMasterRows, 0, sizeof(SServerRow) * NET_MAXMASTERROWS);
    mMasterRequestTimer.mpfnCallback = MasterRequestStep;
    mfScheduleTimer(&mMasterRequestTimer, 0.1);
}

void CNet::mfMasterRequestStep()
{
    if (!mbMasterQuery || !mbMasterPolling)
        return;
    int sent = 0;
    for (int i = 0; i < mnNetDrivers; i++)
        if (maNetDrivers[i].mbInitialized)
            sent |= maNetDrivers[i].mpDriver->mfRequestMasterList();
    // Repeats every half second for as long as something was sent and both flags stay set. A lost
    // request or answer is thus asked for again, from the same position.
    if (sent)
        mfScheduleTimer(&mMasterRequestTimer, 0.5);
}

// Asks for the next part of the list through the first initialised LAN driver, opening the master
// connection on first use. Returns 0 if nothing could be sent.
int CNetDriverDgrm::mfRequestMasterList()
{
    int lanIndex = -1;
    for (int i = 0; i < gNet.mnLanDrivers && lanIndex < 0; i++)
        if (gNet.maLanDrivers[i].mbInitialized)
            lanIndex = i;
    if (lanIndex < 0)
        return 0;
    CNetLanWINSOCK* lan = Lan(lanIndex);
    SSocket* s = gNet.mpMasterConnection;
    if (!s)
    {
        int sock = lan->mfOpenClientSocket();
        if (sock == -1)
            return 0;
        s = gNet.mfNewSSocket();
        if (!s)
        {
            // The socket has no owner yet, so it must be closed here or it would leak.
            lan->mfCloseSocket(sock);
            return 0;
        }
        s->mnLanSocket = sock;
        s->mnLanDriver = lanIndex;
        s->mAddr = gNet.mMasterAddr;
        lan->mfAddrToString(&s->mAddr, s->mszAddress, sizeof s->mszAddress);
        gNet.mpMasterConnection = s;
    }
    SSizeBuf* m = BeginControlPacket(CCMASTER_LIST);
    // The position is 0 at first, then the one named by the last accepted answer.
    gNet.mfMSG_WriteShort(m, gNet.mnMasterNext);
    return lan->mfWrite(s->mnLanSocket, m->mpData, m->mnCurSize, &gNet.mMasterAddr) > 0;
}

// Pings rows that are due, then handles at most one packet. Returns 1 for a packet dealt with, 0
// for none or an unusable one, and a negative value when the list is over or the read failed.
int CNetDriverDgrm::mfPollMasterList()
{
    SSocket* s = gNet.mpMasterConnection;
    if (!s)
        return 0;
    CNetLanWINSOCK* lan = Lan(s->mnLanDriver);
    unsigned now = HostMilliseconds();
    float hostTime = (float)(gNet.mdTime - gNet.mdStartTime);

    for (int i = 0; i < gNet.mnMasterRows; i++)
    {
        SServerRow* r = &gNet.mpMasterRows[i];
        // At least two seconds pass between pings to a row: last pinged at 3000, it is skipped at
        // 4500 and pinged at 5000. The unsigned difference stays right when the clock wraps.
        if (now - r->mnLastPing <= 1999)
            continue;
        SSizeBuf* m = BeginControlPacket(CCREQ_PING);
        // The send time travels in the ping and is read back from the reply, so no row has to
        // remember it.
        gNet.mfMSG_WriteFloat(m, hostTime);
        lan->mfWrite(s->mnLanSocket, m->mpData, m->mnCurSize, &r->mAddr);
        r->mnLastPing = now;
    }

    SNetAddr from;
    int n = lan->mfRead(s->mnLanSocket, gNet.mabPacket, NET_MAXMESSAGE, &from);
    if (n <= 0)
        return n;
    SSizeBuf in;
    InitControlReader(&in, gNet.mabPacket, n);
    int word = gNet.mfMSG_ReadLong(&in);
    int code = gNet.mfMSG_ReadByte(&in);
    if (in.mbBadRead || word != -1)
        return 0;

    if (code == CCREP_PING)
    {
        float sent = gNet.mfMSG_ReadFloat(&in);
        if (in.mbBadRead)
            return 0;
        for (int i = 0; i < gNet.mnMasterRows; i++)
        {
            SServerRow* r = &gNet.mpMasterRows[i];
            if (lan->mfAddrCompare(&r->mAddr, &from) != 0)
                continue;
            double ms = ((double)hostTime - (double)sent) * 1000.0;
            // Sent at 12.0 and answered at 12.125 gives 125. Negative times, times over 999 and
            // values that are not numbers all become 999.
            r->mnPing = (ms >= 0.0 && ms <= 999.0) ? (int)ms : 999;
            break;
        }
        return 1;
    }

    if (code != CCMASTER_LISTREP)
        return 0;
    // A list answer counts only from the master server itself.
    if (lan->mfAddrCompare(&from, &gNet.mMasterAddr) != 0)
        return 0;
    int count = gNet.mfMSG_ReadByte(&in);
    if (in.mbBadRead)
        return 0;
    if (count == 255)
        return -1;                          // the list is complete
    if (gNet.mnMasterRows >= gNet.mnMasterMax)
        return -1;
    int first = gNet.mfMSG_ReadShort(&in);
    if (in.mbBadRead)
        return 0;
    // Requests repeat on a timer, so the same part can arrive twice. Once an answer has moved
    // mnMasterNext from 0 to 40, another starting at 0 is dropped instead of adding its rows
    // again.
    if (first < gNet.mnMasterNext)
        return 1;                           // an old answer

    // Rows are collected here first and reach the master table only when the whole packet has been
    // read. The array bounds what one packet can bring.
    SServerRow rows[127];
    int got = count <= 127 ? count : 0;
    for (int i = 0; i < got; i++)
    {
        SServerRow* r = &rows[i];
        memset(r, 0, sizeof *r);
        CopyCut(r->mszName, gNet.mfMSG_ReadString(&in));
        CopyCut(r->mszMap, gNet.mfMSG_ReadString(&in));
        // Read and dropped, to keep the fields after it in step.
        gNet.mfMSG_ReadByte(&in);
        r->mnPlayers = gNet.mfMSG_ReadByte(&in);
        r->mnMaxPlayers = gNet.mfMSG_ReadByte(&in);
        r->mAddr.mnFamily = 2;
        r->mAddr.mnAddr = (unsigned)gNet.mfMSG_ReadLong(&in);
        // The mask undoes sign extension: port 40000 read as a signed short is -25536, and masking
        // gives 40000 again.
        lan->mfSetSocketPort(&r->mAddr, gNet.mfMSG_ReadShort(&in) & 0xffff);
        r->mnGameType = gNet.mfMSG_ReadByte(&in);
        r->mnGameMode = gNet.mfMSG_ReadByte(&in);
        r->mnPing = 999;
        r->mnLastPing = 0;
        r->mnDriver = mnIndex;
        r->mnLanDriver = s->mnLanDriver;
        lan->mfAddrToString(&r->mAddr, r->mszAddress, sizeof r->mszAddress);
    }
    int next = gNet.mfMSG_ReadShort(&in);
    if (in.mbBadRead)
        return 0;                           // cut short: nothing of it is kept
    for (int i = 0; i < got && gNet.mnMasterRows < gNet.mnMasterMax; i++)
    {
        SServerRow* r = &rows[i];
        gNet.mpMasterRows[gNet.mnMasterRows++] = *r;
        gpSystem->mfPrintf(5, "%s %s %lu/%lu addr %s\n", r->mszName, r->mszMap,
                           (unsigned long)r->mnPlayers, (unsigned long)r->mnMaxPlayers, r->mszAddress);
    }
    // Moves on only after the rows are stored. A packet rejected above leaves the position alone,
    // so the next timed request asks for the same part.
    gNet.mnMasterNext = next;
    return 1;
}
