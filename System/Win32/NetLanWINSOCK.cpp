// LAN datagram socket driver over Windows Sockets 1.1.
#include "System/Win32/NetLanWINSOCK.h"
#include "Engine/Net/Net.h"
#include "Engine/Net/NetDriverDgrm.h"
#include "System/Win32/SystemDriver.h"
#include "Shared/Export.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

CNetLanWINSOCK gNetLanWINSOCK;
int gbWinSockLoaded = 0;
unsigned gnNetLanBroadcastAddr = 0xffffffffu;
unsigned gnNetLanBindAddr = 0;
int gnNetLanClientPortFirst = NET_GAMEPORT;
int gnNetLanClientPortCount = 256;

// The bound library functions.
static struct
{
    // mfLoadLibrary fills these pointers by index from gaszWSNames, so both lists must keep the
    // same order and the same count of twenty; a swapped pair would call the wrong function.
    PFN_bind            bind;
    PFN_closesocket     closesocket;
    PFN_gethostbyaddr   gethostbyaddr;
    PFN_gethostbyname   gethostbyname;
    PFN_gethostname     gethostname;
    PFN_getsockname     getsockname;
    PFN_htonl           htonl;
    PFN_htons           htons;
    PFN_inet_addr       inet_addr;
    PFN_inet_ntoa       inet_ntoa;
    PFN_ioctlsocket     ioctlsocket;
    PFN_ntohl           ntohl;
    PFN_ntohs           ntohs;
    PFN_recvfrom        recvfrom;
    PFN_sendto          sendto;
    PFN_setsockopt      setsockopt;
    PFN_socket          socket;
    PFN_WSACleanup      WSACleanup;
    PFN_WSAGetLastError WSAGetLastError;
    PFN_WSAStartup      WSAStartup;
} gWS;

static const char* const gaszWSNames[20] =
{
    "bind", "closesocket", "gethostbyaddr", "gethostbyname", "gethostname",
    "getsockname", "htonl", "htons", "inet_addr", "inet_ntoa", "ioctlsocket",
    "ntohl", "ntohs", "recvfrom", "sendto", "setsockopt", "socket",
    "WSACleanup", "WSAGetLastError", "WSAStartup",
};

NORVA_EXPORT char* EXEget_lpCmdLine();

int CNetLanWINSOCK::mfLoadLibrary()
{
    // The process command line, with the program before the arguments.
    char line[1024];
    const char* args = EXEget_lpCmdLine();
    // The word in front gives the first argument a leading space, so a command line of just
    // "-notcp" becomes "Norva -notcp" and the search for " -notcp" finds it.
    snprintf(line, sizeof line, "Norva %s", args ? args : "");
    if (strstr(line, " -notcp") || strstr(line, " -NOTCP"))
    {
        gbWinSockLoaded = 0;
        return 0;
    }
    if (gbWinSockLoaded)
        return 1;
    void* lib = WinSock_LoadLibrary("wsock32.dll");
    if (!lib)
        return 0;
    void** slots = (void**)&gWS;
    // The loaded flag is set only after all twenty names resolve; one missing function leaves it
    // 0, and the next call starts the binding again from the first slot.
    for (int i = 0; i < 20; i++)
    {
        slots[i] = WinSock_GetProcAddress(lib, gaszWSNames[i]);
        if (!slots[i])
            return 0;
    }
    gbWinSockLoaded = 1;
    return 1;
}

// Reports the last Winsock error, so it has to run before WSACleanup or another socket call can
// replace that error. Codes without a text of their own get the unknown message.
void CNetLanWINSOCK::mfPrintError()
{
    const char* text;
    switch (gWS.WSAGetLastError())
    {
    case 10004: text = "A blocking Windows Socket 1.1 call was canceled through WSACancelBlockingCall.\n"; break;
    case 10014: text = "The name parameter is not a valid part of the\n user address space.\n"; break;
    case 10036: text = "A blocking Windows Sockets 1.1 call is in progress, or the\nservice provider is still processing a callback function.\n"; break;
    case 10050: text = "The network subsystem has failed.\n"; break;
    case 10093: text = "WSA not initialized\n"; break;
    case 11001: text = "Authoritative Answer Host not found.\n"; break;
    case 11002: text = "Non-Authoritative Host not found, or server failure.\n"; break;
    case 11003: text = "Nonrecoverable error occurred."; break;
    case 11004: text = "Valid name, no data record of requested type."; break;
    default:    text = "Unknown WSA error.\n"; break;
    }
    char line[256];
    snprintf(line, sizeof line, "...WSAError: %s", text);
    gpSystem->mfPrintf(4, "%s", line);
}

// Strict number: decimal digits only, at most max; false for anything else.
static bool ParseNumber(const char* s, int len, unsigned max, unsigned* out)
{
    // Ten digits at most keep the sum far inside 64 bits: 9999999999 still adds up correctly and
    // is then refused by the test against max.
    if (len <= 0 || len > 10)
        return false;
    unsigned long long v = 0;
    for (int i = 0; i < len; i++)
    {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (unsigned)(s[i] - '0');
    }
    if (v > max)
        return false;
    *out = (unsigned)v;
    return true;
}

// A dotted quad, each part 0-255; the address in network byte order.
static bool ParseDotted(const char* s, int len, unsigned* addr)
{
    unsigned parts[4];
    int start = 0, n = 0;
    // The loop runs one step past the last character, so the end of the text closes the fourth
    // part just as a dot closes the others.
    for (int i = 0; i <= len; i++)
    {
        if (i < len && s[i] != '.')
            continue;
        // The count is tested first so that a fifth part is refused before it can be written past
        // the array. An empty part, as in "1..2.3", has length 0 and fails in ParseNumber.
        if (n == 4 || i - start > 3 || !ParseNumber(s + start, i - start, 255, &parts[n]))
            return false;
        n++;
        start = i + 1;
    }
    if (n != 4)
        return false;
    *addr = parts[0] | (parts[1] << 8) | (parts[2] << 16) | (parts[3] << 24);
    return true;
}

static bool DigitsAndDots(const char* s, int len)
{
    for (int i = 0; i < len; i++)
        if ((s[i] < '0' || s[i] > '9') && s[i] != '.')
            return false;
    return true;
}

static void SetAddr(SNetAddr* a, unsigned addr, int port)
{
    memset(a, 0, sizeof *a);
    a->mnFamily = AF_INET;
    a->mnAddr = addr;
    // Swaps the two port bytes into network order: 29199 is 0x720f and is stored as 0x0f72.
    a->mnPort = (unsigned short)(((port & 0xff) << 8) | ((port >> 8) & 0xff));
}

int CNetLanWINSOCK::mfInit()
{
    if (!gbWinSockLoaded)
        return 0;
    // Test runs may keep the program on loopback addresses of their own.
    static bool sEnvironmentRead = false;
    if (!sEnvironmentRead)
    {
        sEnvironmentRead = true;
        if (unsigned bind = WinSock_LoopbackFromEnvironment("NORVA_LAN_BIND"))
            gnNetLanBindAddr = bind;
        if (unsigned broadcast = WinSock_LoopbackFromEnvironment("NORVA_LAN_BROADCAST"))
            gnNetLanBroadcastAddr = broadcast;
    }
    // From here on Winsock is started, so each failing exit below calls WSACleanup to balance it.
    if (gWS.WSAStartup(MAKEWORD_WS(1, 1), &mWSAData))
    {
        gpSystem->mfPrintf(5, "Winsock initialization failed.\n");
        return -1;
    }

    mnHostPort = NET_HOSTPORT;
    if (int i = FindCommandLineArg("-udpport"))
    {
        const char* arg = i + 1 < CommandLineArgc() ? CommandLineArgv(i + 1) : nullptr;
        unsigned port = 0;
        if (!arg)
        {
            gpSystem->mfPrintf(4, "CNetLanWINSOCK::mfInit: you must specify a number after -udpport");
            mfPrintError();
            gWS.WSACleanup();
            return -1;
        }
        // Port 0 is refused because binding to it would let the system pick a port, and others
        // could not know where to find the server.
        if (!ParseNumber(arg, (int)strlen(arg), 65535, &port) || port == 0)
        {
            gpSystem->mfPrintf(4, "CNetLanWINSOCK::mfInit: bad port after -udpport: %s\n", arg);
            gWS.WSACleanup();
            return -1;
        }
        mnHostPort = (int)port;
    }

    char name[256];
    name[0] = 0;
    hostent* host = nullptr;
    if (gWS.gethostname(name, sizeof name) == 0)
        host = gWS.gethostbyname(name);
    if (!host || !host->h_addr_list || !host->h_addr_list[0])
    {
        gpSystem->mfPrintf(4, "...CNetLanWINSOCK::mfInit: gethostbyname failed\n");
        mfPrintError();
        gWS.WSACleanup();
        return -1;
    }
    // The first address of the host is kept; mfGetSocketAddr needs it below to describe a socket
    // bound to any address, so it must be set before that call.
    memcpy(&mnLocalAddr, host->h_addr_list[0], 4);

    if (!strcmp(net_hostname.mpString ? net_hostname.mpString : "", "UNNAMED"))
    {
        int len = (int)strlen(name);
        // A host name is cut at its first dot, so "alpha.lan" becomes "alpha", but a name that is
        // itself a numeric address keeps its dots. A dot beyond the first fifteen characters is
        // left.
        if (!DigitsAndDots(name, len))
            for (int i = 0; i < 15 && i < len; i++)
                if (name[i] == '.')
                {
                    name[i] = 0;
                    break;
                }
        net_hostname.mfSet(name);
    }

    mnControlSocket = mfOpenSocket(0);
    if (mnControlSocket == -1)
    {
        gpSystem->mfPrintf(4, "CNetLanWINSOCK::mfInit: Unable to open control socket\n");
        mfPrintError();
        gWS.WSACleanup();
        return -1;
    }

    SetAddr(&mBroadcastAddr, gWS.htonl(gnNetLanBroadcastAddr), mnHostPort);
    mnBroadcastSocket = 0;

    SNetAddr self;
    char text[64];
    mfGetSocketAddr(mnControlSocket, &self);
    mfAddrToString(&self, text, sizeof text);
    char* colon = strrchr(text, ':');
    if (colon && colon != text)
        *colon = 0;
    snprintf(gNet.mszTCPAddress, sizeof gNet.mszTCPAddress, "%s", text);

    // Searchers and clients find the server on the host port: when it is
    // taken the driver stays off rather than listen somewhere else.
    mnAcceptSocket = mfOpenSocket(mnHostPort);
    if (mnAcceptSocket == -1)
    {
        gpSystem->mfPrintf(3, "CNetLanWINSOCK::mfInit: host port %d is in use, LAN disabled\n", mnHostPort);
        mfCloseSocket(mnControlSocket);
        mnControlSocket = -1;
        gNet.mszTCPAddress[0] = 0;          // no address for a driver that is off
        gWS.WSACleanup();
        return -1;
    }
    mfListen(1);
    gpSystem->mfPrintf(5, "Winsock Initialized\n");
    return mnControlSocket;
}

void CNetLanWINSOCK::mfShutdown()
{
    // Passing 0 closes nothing; the sockets are closed below, while Winsock is still running, and
    // WSACleanup comes last. The -1 values mark the sockets as closed for the methods that test
    // them.
    mfListen(0);
    if (mnAcceptSocket != -1)
    {
        mfCloseSocket(mnAcceptSocket);
        mnAcceptSocket = -1;
    }
    if (mnControlSocket != -1)
    {
        mfCloseSocket(mnControlSocket);
        mnControlSocket = -1;
    }
    gWS.WSACleanup();
}

int CNetLanWINSOCK::mfListen(int state)
{
    if (!state)
        return 0;
    if (mnAcceptSocket != -1)
        return mnAcceptSocket;
    mnAcceptSocket = mfOpenSocket(mnHostPort);
    if (mnAcceptSocket == -1)
        gpSystem->mfFatal("CNetLanWINSOCK::mfListen: Unable to open accept socket\n");
    return mnAcceptSocket;
}

// Returns a non-blocking UDP socket bound to the port, or -1. Both failures after creation close
// the socket first, so mfOpenClientSocket can try many ports without leaking handles.
int CNetLanWINSOCK::mfOpenSocket(int port)
{
    SOCKET s = gWS.socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return -1;
    unsigned int on = 1;
    // Non-blocking mode is what lets mfRead return 0 at once when nothing waits, instead of
    // holding up the program.
    if (gWS.ioctlsocket(s, (long)FIONBIO, &on) == SOCKET_ERROR)
    {
        gWS.closesocket(s);
        return -1;
    }
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = gnNetLanBindAddr ? gWS.htonl(gnNetLanBindAddr) : INADDR_ANY;
    a.sin_port = gWS.htons((unsigned short)port);
    if (gWS.bind(s, (const sockaddr*)&a, sizeof a) == SOCKET_ERROR)
    {
        gWS.closesocket(s);
        return -1;
    }
    return s;
}

int CNetLanWINSOCK::mfCloseSocket(int sock)
{
    // Forgetting a closed broadcast socket lets mfBroadcast accept another one; otherwise the next
    // sender would meet the fatal error there.
    if (sock == mnBroadcastSocket)
        mnBroadcastSocket = 0;
    return gWS.closesocket(sock);
}

int CNetLanWINSOCK::mfConnect(int, const SNetAddr*) { return 0; }

int CNetLanWINSOCK::mfCheckNewConnections()
{
    if (mnAcceptSocket == -1)
        return -1;
    unsigned int available = 0;
    if (gWS.ioctlsocket(mnAcceptSocket, (long)FIONREAD, &available) == SOCKET_ERROR)
        return -1;
    return available ? mnAcceptSocket : -1;
}

enum { NET_DRAIN_BUFFER = 8192 };

int CNetLanWINSOCK::mfRead(int sock, unsigned char* buf, int len, SNetAddr* addr)
{
    sockaddr_in from;
    memset(&from, 0, sizeof from);
    int fromlen = sizeof from;
    int n = gWS.recvfrom(sock, (char*)buf, len, 0, (sockaddr*)&from, &fromlen);
    if (n == SOCKET_ERROR)
    {
        int err = gWS.WSAGetLastError();
        // No datagram waiting and a refused connection both count as nothing read, so the caller
        // sees no error on the socket.
        if (err == WSAEWOULDBLOCK || err == WSAECONNREFUSED)
            return 0;
        // A datagram longer than the buffer still names its sender, so the
        // caller can tell its peer's error from a stranger's; any other
        // error leaves the address zero: no sender, the socket's own error.
        if (addr)
        {
            if (err == WSAEMSGSIZE)
                SetAddr(addr, from.sin_addr.s_addr, gWS.ntohs(from.sin_port));
            else
                memset(addr, 0, sizeof *addr);
        }
        return -1;
    }
    if (addr)
        SetAddr(addr, from.sin_addr.s_addr, gWS.ntohs(from.sin_port));
    return n;
}

// The address already holds port and address in network order, so both are copied without a swap.
// A send that would block returns 0 and other failures -1; the datagram isn't kept for a retry.
int CNetLanWINSOCK::mfWrite(int sock, const unsigned char* buf, int len, const SNetAddr* addr)
{
    sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = addr->mnPort;
    to.sin_addr.s_addr = addr->mnAddr;
    int n = gWS.sendto(sock, (const char*)buf, len, 0, (const sockaddr*)&to, sizeof to);
    if (n == SOCKET_ERROR)
        return gWS.WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
    return n;
}

int CNetLanWINSOCK::mfBroadcast(int sock, const unsigned char* buf, int len)
{
    // The first broadcast switches the socket to broadcast mode and remembers it, so later ones
    // skip the call. A second socket is fatal until mfCloseSocket has released the first.
    if (sock != mnBroadcastSocket)
    {
        if (mnBroadcastSocket != 0)
            gpSystem->mfFatal("CNetLanWINSOCK::mfBroadcast: Attempted to use multiple broadcasts sockets\n");
        int on = 1;
        if (gWS.setsockopt(sock, SOL_SOCKET, SO_BROADCAST, (const char*)&on, sizeof on) == SOCKET_ERROR)
        {
            gpSystem->mfPrintf(5, "Unable to make socket broadcast capable\n");
            return -1;
        }
        mnBroadcastSocket = sock;
    }
    return mfWrite(sock, buf, len, &mBroadcastAddr);
}

const char* CNetLanWINSOCK::mfAddrToString(const SNetAddr* addr, char* out, int size)
{
    const unsigned char* b = (const unsigned char*)&addr->mnAddr;
    snprintf(out, size, "%d.%d.%d.%d:%d", b[0], b[1], b[2], b[3], mfGetSocketPort(addr));
    return out;
}

int CNetLanWINSOCK::mfStringToAddr(const char* text, SNetAddr* addr)
{
    const char* colon = text ? strrchr(text, ':') : nullptr;
    unsigned a, port;
    // The port is required here, and addr is written only after both parts parse, so a bad text
    // leaves it untouched.
    if (!colon || !ParseDotted(text, (int)(colon - text), &a) ||
        !ParseNumber(colon + 1, (int)strlen(colon + 1), 65535, &port))
        return -1;
    SetAddr(addr, a, (int)port);
    return 0;
}

int CNetLanWINSOCK::mfGetSocketAddr(int sock, SNetAddr* addr)
{
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    int len = sizeof a;
    gWS.getsockname(sock, (sockaddr*)&a, &len);
    memset(addr, 0, sizeof *addr);
    addr->mnFamily = AF_INET;
    addr->mnPort = a.sin_port;
    unsigned ip = a.sin_addr.s_addr;
    if (ip == 0 || ip == gWS.htonl(0x7f000001u))
        ip = mnLocalAddr;
    addr->mnAddr = ip;
    return 0;
}

// The name buffer must hold at least 128 bytes. With no name found, the numeric address with its
// port is written instead, and the result is 0 either way.
int CNetLanWINSOCK::mfGetNameFromAddr(const SNetAddr* addr, char* name)
{
    hostent* h = gWS.gethostbyaddr((const char*)&addr->mnAddr, 4, AF_INET);
    if (h && h->h_name)
    {
        strncpy(name, h->h_name, 127);
        name[127] = 0;
    }
    else
        mfAddrToString(addr, name, 128);
    return 0;
}

int CNetLanWINSOCK::mfGetAddrFromName(const char* name, SNetAddr* addr)
{
    if (!name)
        return -1;
    int port = mnHostPort;
    char host[256];
    const char* colon = strrchr(name, ':');
    int hostLen = colon ? (int)(colon - name) : (int)strlen(name);
    // At most 255 characters leave room for the terminator in host; an empty host, as in ":5000",
    // is refused.
    bool ok = hostLen > 0 && hostLen <= 255;
    if (ok && colon)
    {
        unsigned p;
        ok = ParseNumber(colon + 1, (int)strlen(colon + 1), 65535, &p);
        // A port of 0 keeps mnHostPort, the same as a name with no port at all.
        if (ok && p)
            port = (int)p;
    }
    unsigned a = 0;
    if (ok)
    {
        memcpy(host, name, hostLen);
        host[hostLen] = 0;
        if (DigitsAndDots(host, hostLen))
            ok = ParseDotted(host, hostLen, &a);
        else
        {
            hostent* h = gWS.gethostbyname(host);
            ok = h && h->h_addr_list && h->h_addr_list[0];
            if (ok)
                memcpy(&a, h->h_addr_list[0], 4);
        }
    }
    if (!ok)
    {
        gpSystem->mfPrintf(6, "CNetLanWINSOCK.mfGetAddrFromName(): couldn't resolve \"%s\"\n", name);
        return -1;
    }
    SetAddr(addr, a, port);
    return 0;
}

// Gives 0 for the same address and port, 1 for the same host on another port and -1 for a
// different host or family.
int CNetLanWINSOCK::mfAddrCompare(const SNetAddr* a, const SNetAddr* b)
{
    if (a->mnFamily != b->mnFamily || a->mnAddr != b->mnAddr)
        return -1;
    return a->mnPort == b->mnPort ? 0 : 1;
}

int CNetLanWINSOCK::mfGetSocketPort(const SNetAddr* addr)
{
    return (addr->mnPort >> 8) | ((addr->mnPort & 0xff) << 8);
}

int CNetLanWINSOCK::mfSetSocketPort(SNetAddr* addr, int port)
{
    addr->mnPort = (unsigned short)(((port & 0xff) << 8) | ((port >> 8) & 0xff));
    return 0;
}

// A port in use makes mfOpenSocket fail and the next one is tried, so several clients can run on
// one machine; -1 means the whole range failed.
int CNetLanWINSOCK::mfOpenClientSocket()
{
    for (int port = gnNetLanClientPortFirst; port < gnNetLanClientPortFirst + gnNetLanClientPortCount; port++)
    {
        int s = mfOpenSocket(port);
        if (s != -1)
            return s;
    }
    return -1;
}

// A master packet: the code, then this server's address and host port.
static SSizeBuf* BeginMasterPacket(int code, unsigned addr, int port)
{
    SSizeBuf* msg = BeginControlPacket(code);
    gNet.mfMSG_WriteLong(msg, (int)addr);
    gNet.mfMSG_WriteShort(msg, port);
    return msg;
}

// Sent from the listening socket to the master's address.
static int SendToMaster(CNetLanWINSOCK* lan, SSizeBuf* msg)
{
    if (lan->mnAcceptSocket == -1)
        return 0;
    // Sending from the accept socket makes the host port the source port of the datagram.
    // gNet.mReplyAddr must already hold the master's address, and the result is 1 when bytes were
    // sent, else 0.
    return lan->mfWrite(lan->mnAcceptSocket, msg->mpData, msg->mnCurSize, &gNet.mReplyAddr) > 0;
}

int CNetLanWINSOCK::mfSendServerInfo()
{
    SSizeBuf* msg = BeginMasterPacket(CCMASTER_HEARTBEAT, mnLocalAddr, mnHostPort);
    WriteServerDetails(msg);
    return SendToMaster(this, msg);
}

int CNetLanWINSOCK::mfSendServerRemoval()
{
    return SendToMaster(this, BeginMasterPacket(CCMASTER_REMOVE, mnLocalAddr, mnHostPort));
}

void CNetLanWINSOCK::mfDrainIncoming()
{
    if (!gbWinSockLoaded)
        return;
    unsigned char buf[NET_DRAIN_BUFFER];
    const int socks[2] = { mnAcceptSocket, mnControlSocket };
    for (int sock : socks) {
        if (sock == -1)
            continue;
        // The limit keeps a steady stream of new datagrams from holding the loop; an empty queue
        // ends it sooner.
        for (int i = 0; i < 256; i++) {
            SNetAddr from;
            if (mfRead(sock, buf, sizeof buf, &from) <= 0)
                break;
        }
    }
}
