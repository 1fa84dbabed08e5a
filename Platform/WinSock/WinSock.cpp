// Windows Sockets 1.1 over BSD sockets: the "wsock32.dll" entry points the
// LAN driver binds by name.
#include "Platform/WinSock/WinSock.h"
#include "Platform/WinSock/WinSockBsd.h"
#include <string.h>
#include <strings.h>
#include <stdio.h>
#include <stdlib.h>

// Offers the socket calls a program would look up in wsock32.dll, limited to UDP over IPv4.
// WinSock_LoadLibrary hands out a module handle and WinSock_GetProcAddress finds a function in
// gaWinSockExports by name. Most of the functions check that WSAStartup was called, test their
// arguments and pass the work to the Bsd_ helpers. A failure is stored in gnWSALastError for
// WSAGetLastError to report. That error, the startup count and the host and address buffers are
// shared by the whole process. When this hook is set, it replaces the socket as the source of
// received data.
PFN_RecvHook gpfnWinSockRecvHook = nullptr;

// Keeps the latest failure. A call that succeeds does not clear it, so it means something only
// right after a failed call.
static int gnWSALastError = 0;
// Counts startups, so the calls go on working until each WSAStartup has had its WSACleanup.
static int gnWSAStarted = 0;

// Stores the code and returns SOCKET_ERROR, so a wrapper can fail in a single return statement.
static int SetError(int code) { gnWSALastError = code; return SOCKET_ERROR; }

// Swaps without looking at the host's byte order, which fits little-endian machines: 0x1234
// becomes 0x3412.
static unsigned short Swap16(unsigned short v) { return (unsigned short)((v >> 8) | (v << 8)); }
static unsigned int Swap32(unsigned int v)
{
    return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

// Swapping twice gives the first value back, so both directions use the same function.
static unsigned int  WS_htonl(unsigned int v)  { return Swap32(v); }
static unsigned short WS_htons(unsigned short v) { return Swap16(v); }
static unsigned int  WS_ntohl(unsigned int v)  { return Swap32(v); }
static unsigned short WS_ntohs(unsigned short v) { return Swap16(v); }

static int WS_WSAStartup(unsigned short version, WSADATA* data)
{
    // The major version is in the low byte. Any major version from 1 up is accepted, but the
    // answer is always 1.1, so a caller asking for 2.0 has to check wVersion. The error is
    // returned directly and not stored for WSAGetLastError.
    if ((version & 0xff) < 1)
        return 10092;                           // WSAVERNOTSUPPORTED
    if (data)
    {
        memset(data, 0, sizeof *data);
        data->wVersion = MAKEWORD_WS(1, 1);
        data->wHighVersion = MAKEWORD_WS(1, 1);
        strcpy(data->szDescription, "BSD sockets");
        strcpy(data->szSystemStatus, "Running");
        data->iMaxSockets = 1024;
        data->iMaxUdpDg = 65507;
    }
    gnWSAStarted++;
    return 0;
}

static int WS_WSACleanup()
{
    if (!gnWSAStarted)
        return SetError(WSANOTINITIALISED);
    // Only the count goes down. Sockets still open are not closed here.
    gnWSAStarted--;
    return 0;
}

static int WS_WSAGetLastError() { return gnWSALastError; }

// The guard at the head of the socket and host calls. It stores the error itself, so the callers
// only have to return their own failure value.
static bool Started()
{
    if (gnWSAStarted)
        return true;
    gnWSALastError = WSANOTINITIALISED;
    return false;
}

static SOCKET WS_socket(int af, int type, int protocol)
{
    if (!Started())
        return INVALID_SOCKET;
    // Family, type and protocol are tested in this order, and each has its own error. Protocol 0
    // stands for the default, which is UDP here.
    if (af != AF_INET)
        return SetError(WSAEAFNOSUPPORT);
    if (type != SOCK_DGRAM)
        return SetError(WSAESOCKTNOSUPPORT);
    if (protocol != 0 && protocol != IPPROTO_UDP)
        return SetError(WSAEPROTONOSUPPORT);
    int err = 0;
    int fd = Bsd_UdpSocket(&err);
    return fd < 0 ? SetError(err) : fd;
}

static int WS_closesocket(SOCKET s)
{
    if (!Started())
        return SOCKET_ERROR;
    int err = 0;
    return Bsd_Close(s, &err) < 0 ? SetError(err) : 0;
}

// Hands address and port on just as they stand in the structure, with no byte swap. The results
// are set only when it returns true.
static bool ReadSockaddr(const struct sockaddr* name, int len, unsigned* addr, unsigned short* port)
{
    if (!name || len < (int)sizeof(sockaddr_in))
        return false;
    const sockaddr_in* in = (const sockaddr_in*)name;
    if (in->sin_family != AF_INET)
        return false;
    *addr = in->sin_addr.s_addr;
    *port = in->sin_port;
    return true;
}

// Does nothing when the caller gave no buffer or one too small, so recvfrom works without a sender
// address.
static void WriteSockaddr(struct sockaddr* name, int* len, unsigned addr, unsigned short port)
{
    if (!name || !len || *len < (int)sizeof(sockaddr_in))
        return;
    sockaddr_in* in = (sockaddr_in*)name;
    memset(in, 0, sizeof *in);
    in->sin_family = AF_INET;
    in->sin_port = port;
    in->sin_addr.s_addr = addr;
    *len = sizeof(sockaddr_in);
}

static int WS_bind(SOCKET s, const struct sockaddr* name, int namelen)
{
    if (!Started())
        return SOCKET_ERROR;
    unsigned addr; unsigned short port;
    if (!ReadSockaddr(name, namelen, &addr, &port))
        return SetError(WSAEFAULT);
    int err = 0;
    return Bsd_Bind(s, addr, port, &err) < 0 ? SetError(err) : 0;
}

static int WS_getsockname(SOCKET s, struct sockaddr* name, int* namelen)
{
    if (!Started())
        return SOCKET_ERROR;
    // Tested here because WriteSockaddr would skip a short buffer without any error.
    if (!name || !namelen || *namelen < (int)sizeof(sockaddr_in))
        return SetError(WSAEFAULT);
    unsigned addr; unsigned short port; int err = 0;
    if (Bsd_GetSockName(s, &addr, &port, &err) < 0)
        return SetError(err);
    WriteSockaddr(name, namelen, addr, port);
    return 0;
}

static int WS_ioctlsocket(SOCKET s, long cmd, unsigned int* argp)
{
    if (!Started())
        return SOCKET_ERROR;
    if (!argp)
        return SetError(WSAEFAULT);
    int err = 0;
    if (cmd == (long)FIONBIO)
        return Bsd_SetNonBlocking(s, *argp != 0, &err) < 0 ? SetError(err) : 0;
    if (cmd == (long)FIONREAD)
    {
        unsigned n = 0;
        if (gpfnWinSockRecvHook)
        {
            // A null buffer of length 0 asks the hook how much is waiting. A failure of the hook
            // counts as nothing waiting, and the call still succeeds.
            int got = gpfnWinSockRecvHook(s, nullptr, 0, nullptr, nullptr, &err);
            *argp = got > 0 ? (unsigned)got : 0;
            return 0;
        }
        if (Bsd_BytesWaiting(s, &n, &err) < 0)
            return SetError(err);
        *argp = n;
        return 0;
    }
    return SetError(WSAEINVAL);
}

static int WS_setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen)
{
    if (!Started())
        return SOCKET_ERROR;
    if (!optval || optlen < (int)sizeof(int))
        return SetError(WSAEFAULT);
    // SO_BROADCAST is the one option that can be set.
    if (level != SOL_SOCKET || optname != SO_BROADCAST)
        return SetError(WSAENOPROTOOPT);
    int on;
    // Copied out because optval is a char pointer and need not be aligned for an int.
    memcpy(&on, optval, sizeof on);
    int err = 0;
    return Bsd_SetBroadcast(s, on != 0, &err) < 0 ? SetError(err) : 0;
}

static int WS_recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen)
{
    if (!Started())
        return SOCKET_ERROR;
    if (!buf || len < 0)
        return SetError(WSAEFAULT);
    unsigned addr = 0; unsigned short port = 0; int err = 0;
    int n = gpfnWinSockRecvHook ? gpfnWinSockRecvHook(s, buf, len, &addr, &port, &err)
                                : Bsd_RecvFrom(s, buf, len, &addr, &port, &err);
    // A datagram too long for the buffer still has a sender, so WSAEMSGSIZE goes on to fill in the
    // address before it is returned as an error. Any other failure leaves the address alone.
    if (n < 0 && err != WSAEMSGSIZE)
        return SetError(err);
    WriteSockaddr(from, fromlen, addr, port);
    return n < 0 ? SetError(err) : n;
}

static int WS_sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen)
{
    if (!Started())
        return SOCKET_ERROR;
    unsigned addr; unsigned short port;
    if (!buf || len < 0 || !ReadSockaddr(to, tolen, &addr, &port))
        return SetError(WSAEFAULT);
    int err = 0;
    int n = Bsd_SendTo(s, buf, len, addr, port, &err);
    return n < 0 ? SetError(err) : n;
}

static int WS_gethostname(char* name, int namelen)
{
    if (!Started())
        return SOCKET_ERROR;
    int err = 0;
    return Bsd_GetHostName(name, namelen, &err) < 0 ? SetError(err) : 0;
}

// One static host entry, overwritten by the next look-up (as the real one).
static char     gszHostName[256];
// Holds the addresses that the pointer list below refers to, so a result stays readable after the
// look-up has returned.
static unsigned ganHostAddrs[8];
// One entry more than there are addresses, for the null that ends the list.
static char*    gapHostAddrList[9];
static char*    gapHostAliases[1];
static hostent  gHostEnt;

// Copies the name and addresses into the static entry, so the callers may pass local arrays. n
// must not exceed 8, which both look-ups keep to. A longer name is cut to 255 characters.
static hostent* FillHost(const char* name, const unsigned* addrs, int n)
{
    strncpy(gszHostName, name, sizeof gszHostName - 1);
    gszHostName[sizeof gszHostName - 1] = 0;
    for (int i = 0; i < n; i++)
    {
        ganHostAddrs[i] = addrs[i];
        gapHostAddrList[i] = (char*)&ganHostAddrs[i];
    }
    gapHostAddrList[n] = nullptr;
    gapHostAliases[0] = nullptr;
    gHostEnt.h_name = gszHostName;
    gHostEnt.h_aliases = gapHostAliases;
    gHostEnt.h_addrtype = AF_INET;
    gHostEnt.h_length = 4;
    gHostEnt.h_addr_list = gapHostAddrList;
    return &gHostEnt;
}

static hostent* WS_gethostbyname(const char* name)
{
    if (!Started())
        return nullptr;
    if (!name)
    {
        gnWSALastError = WSAEFAULT;
        return nullptr;
    }
    unsigned addrs[8];
    int err = 0;
    // Done even for the machine's own name, because the addresses found are also passed to
    // Bsd_OwnHostAddrs below.
    int n = Bsd_ResolveName(name, addrs, 8, &err);
    // The machine's own name lists its interface addresses, the network
    // ones first: the host file often maps it to loopback only.
    char self[256];
    int e2 = 0;
    if (Bsd_GetHostName(self, sizeof self, &e2) == 0 && !strcasecmp(self, name))
    {
        SBsdIfAddr ifs[16];
        int nIfs = gpfnBsdInterfaces ? gpfnBsdInterfaces(ifs, 16) : 0;
        unsigned own[8];
        // A failed look-up counts as zero addresses here and is no error, so the machine's own
        // name gets an entry even when it cannot be resolved.
        int nOwn = Bsd_OwnHostAddrs(ifs, nIfs, addrs, n > 0 ? n : 0, own, 8);
        return FillHost(name, own, nOwn);
    }
    if (n <= 0)
    {
        gnWSALastError = err;
        return nullptr;
    }
    return FillHost(name, addrs, n);
}

static hostent* WS_gethostbyaddr(const char* addr, int len, int type)
{
    if (!Started())
        return nullptr;
    if (!addr || len < 4 || type != AF_INET)
    {
        gnWSALastError = WSAEFAULT;
        return nullptr;
    }
    unsigned a;
    // The address comes as raw bytes that may not be aligned, so it is copied and not read through
    // a cast.
    memcpy(&a, addr, 4);
    char name[256];
    int err = 0;
    if (Bsd_ResolveAddr(a, name, sizeof name, &err) < 0)
    {
        gnWSALastError = err;
        return nullptr;
    }
    return FillHost(name, &a, 1);
}

// Dotted quad only, each part 0-255; INADDR_NONE for anything else.
static unsigned long WS_inet_addr(const char* cp)
{
    if (!cp)
        return INADDR_NONE;
    unsigned parts[4];
    const char* p = cp;
    for (int i = 0; i < 4; i++)
    {
        // Each part must begin with a digit, which turns away empty parts as in "1..2.3", signs
        // and spaces.
        if (*p < '0' || *p > '9')
            return INADDR_NONE;
        unsigned v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9')
        {
            v = v * 10 + (unsigned)(*p++ - '0');
            // Checked after each digit, so v cannot overflow. A part of four digits fails even if
            // its value is small, as in "0001".
            if (++digits > 3 || v > 255)
                return INADDR_NONE;
        }
        parts[i] = v;
        if (i < 3 && *p++ != '.')
            return INADDR_NONE;
    }
    if (*p)
        return INADDR_NONE;
    return parts[0] | (parts[1] << 8) | (parts[2] << 16) | (parts[3] << 24);
}

static char gszNtoa[16];
static char* WS_inet_ntoa(struct in_addr in)
{
    const unsigned char* b = (const unsigned char*)&in.s_addr;
    snprintf(gszNtoa, sizeof gszNtoa, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return gszNtoa;
}

struct SWinSockExport
{
    const char* mszName;
    // Kept without its type. The caller has to cast it back to the exact signature of the function
    // before calling it.
    void*       mpProc;
};

static const SWinSockExport gaWinSockExports[] =
{
    { "bind",            (void*)&WS_bind },
    { "closesocket",     (void*)&WS_closesocket },
    { "gethostbyaddr",   (void*)&WS_gethostbyaddr },
    { "gethostbyname",   (void*)&WS_gethostbyname },
    { "gethostname",     (void*)&WS_gethostname },
    { "getsockname",     (void*)&WS_getsockname },
    { "htonl",           (void*)&WS_htonl },
    { "htons",           (void*)&WS_htons },
    { "inet_addr",       (void*)&WS_inet_addr },
    { "inet_ntoa",       (void*)&WS_inet_ntoa },
    { "ioctlsocket",     (void*)&WS_ioctlsocket },
    { "ntohl",           (void*)&WS_ntohl },
    { "ntohs",           (void*)&WS_ntohs },
    { "recvfrom",        (void*)&WS_recvfrom },
    { "sendto",          (void*)&WS_sendto },
    { "setsockopt",      (void*)&WS_setsockopt },
    { "socket",          (void*)&WS_socket },
    { "WSACleanup",      (void*)&WS_WSACleanup },
    { "WSAGetLastError", (void*)&WS_WSAGetLastError },
    { "WSAStartup",      (void*)&WS_WSAStartup },
};

// Only its address matters: it is unique in the process and serves as the module handle.
static char gWinSockModule;

void* WinSock_LoadLibrary(const char* name)
{
    // The whole name must match, in any case. A path or a name without ".dll" gives null.
    return (name && !strcasecmp(name, "wsock32.dll")) ? &gWinSockModule : nullptr;
}

void* WinSock_GetProcAddress(void* module, const char* name)
{
    if (module != &gWinSockModule || !name)
        return nullptr;
    for (const SWinSockExport& e : gaWinSockExports)
        if (!strcmp(e.mszName, name))
            return e.mpProc;
    return nullptr;
}

unsigned WinSock_LoopbackFromEnvironment(const char* name)
{
    const char* text = getenv(name);
    if (!text || !*text)
        return 0;
    unsigned a, b, c, d;
    char end;
    // The extra %c catches text after the last part: it would make the count 5, so only exactly
    // four numbers pass. The first must be 127 and the others at most 255.
    if (sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &end) != 4 || a != 127 || b > 255 || c > 255 || d > 255)
    {
        fprintf(stderr, "%s: '%.32s' is no loopback address: ignored\n", name, text);
        return 0;
    }
    return a << 24 | b << 16 | c << 8 | d;
}
