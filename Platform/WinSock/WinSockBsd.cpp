// BSD socket calls for the Windows Sockets layer, errors mapped to WSA codes.
#include "Platform/WinSock/WinSockBsd.h"
#include <sys/types.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <netinet/in.h>
#include <netdb.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <fcntl.h>
#include <unistd.h>
#include <errno.h>
#include <string.h>

// Wraps the system's UDP socket and name lookup calls for callers that expect Windows Sockets
// error numbers. A failed socket call goes through Fail, which turns errno into *err and returns
// -1; the lookups pick their codes themselves, because getaddrinfo and getnameinfo report failure
// by return value. An errno without a case becomes 10050, so a failure never maps to 0. Addresses
// and ports stay in network byte order throughout, and nothing here swaps bytes.
int Bsd_MapErrno(int e)
{
    switch (e)
    {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Two case labels of equal value do not compile, hence the guard.
    case EWOULDBLOCK:
#endif
    case EINTR:                             // a signal: try again, the socket is fine
        return 10035;                       // WSAEWOULDBLOCK
    case ECONNREFUSED:  return 10061;
    case EBADF:         return 10038;       // not a socket
    case ENOTSOCK:      return 10038;
    case EACCES:        return 10013;
    case EPERM:         return 10013;
    case EFAULT:        return 10014;
    case EINVAL:        return 10022;
    case EMFILE:
    case ENFILE:        return 10024;
    case EMSGSIZE:      return 10040;
    case EADDRINUSE:    return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN:      return 10050;
    case ENETUNREACH:   return 10051;
    case ECONNRESET:    return 10054;
    case ENOBUFS:
    case ENOMEM:        return 10055;
    case EHOSTUNREACH:  return 10065;
    default:            return 10050;
    }
}

// Call it straight after the failing call, before anything else can change errno.
static int Fail(int* err) { *err = Bsd_MapErrno(errno); return -1; }

static void ToSockaddr(sockaddr_in* sa, unsigned addr, unsigned short port)
{
    memset(sa, 0, sizeof *sa);
    sa->sin_family = AF_INET;
    sa->sin_port = port;
    sa->sin_addr.s_addr = addr;
}

int Bsd_UdpSocket(int* err)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return Fail(err);
    // Callers take 0 for "no socket", and 0-2 belong to the standard streams:
    // a socket never gets one of them, even when they are closed.
    if (fd <= 2)
    {
        // Takes the lowest free descriptor from 3 up, where a plain dup could return 0-2 again.
        // The close-on-exec flag belongs to the descriptor, so the copy has to ask for it anew.
        int high = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        // The close below may overwrite errno, and Fail needs the value fcntl left.
        int e = errno;
        close(fd);
        if (high < 0)
        {
            errno = e;
            return Fail(err);
        }
        fd = high;
    }
    return fd;
}

int Bsd_Close(int fd, int* err) { return close(fd) < 0 ? Fail(err) : 0; }

int Bsd_Bind(int fd, unsigned addr, unsigned short port, int* err)
{
    sockaddr_in sa;
    ToSockaddr(&sa, addr, port);
    return bind(fd, (sockaddr*)&sa, sizeof sa) < 0 ? Fail(err) : 0;
}

int Bsd_GetSockName(int fd, unsigned* addr, unsigned short* port, int* err)
{
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    if (getsockname(fd, (sockaddr*)&sa, &len) < 0)
        return Fail(err);
    *addr = sa.sin_addr.s_addr;
    *port = sa.sin_port;
    return 0;
}

int Bsd_SetNonBlocking(int fd, int on, int* err)
{
    int fl = fcntl(fd, F_GETFL, 0);
    if (fl < 0)
        return Fail(err);
    // Only the one bit changes; the descriptor's other status flags are kept.
    fl = on ? (fl | O_NONBLOCK) : (fl & ~O_NONBLOCK);
    return fcntl(fd, F_SETFL, fl) < 0 ? Fail(err) : 0;
}

int Bsd_SetBroadcast(int fd, int on, int* err)
{
    int v = on ? 1 : 0;
    return setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &v, sizeof v) < 0 ? Fail(err) : 0;
}

int Bsd_BytesWaiting(int fd, unsigned* count, int* err)
{
    // A look at the first datagram, left in the queue, gives its whole
    // length in one call (servers ask every frame). An empty datagram reads
    // as 0 bytes but still waits: report it, so that the caller reads it
    // away instead of stalling behind it.
    char byte;
    // MSG_TRUNC returns the datagram's real length despite the one-byte buffer: 300 waiting bytes
    // give 300. MSG_DONTWAIT keeps the query from blocking on a blocking socket.
    ssize_t peek = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT | MSG_TRUNC);
    if (peek >= 0)
    {
        *count = peek > 0 ? (unsigned)peek : 1u;
        return 0;
    }
    // An empty queue is a success with count 0, distinct from the 1 given for an empty datagram.
    if (errno == EAGAIN || errno == EWOULDBLOCK)
    {
        *count = 0;
        return 0;
    }
    // Any other failure of the look: the plain count.
    int n = 0;
    if (ioctl(fd, FIONREAD, &n) < 0)
        return Fail(err);
    *count = (unsigned)n;
    return 0;
}

int Bsd_RecvFrom(int fd, void* buf, int len, unsigned* addr, unsigned short* port, int* err)
{
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    socklen_t slen = sizeof sa;
    // With MSG_TRUNC n can exceed len. The datagram has left the queue by then, and the bytes that
    // did not fit are lost.
    ssize_t n = recvfrom(fd, buf, len > 0 ? (size_t)len : 0, MSG_TRUNC, (sockaddr*)&sa, &slen);
    if (n < 0)
        return Fail(err);
    // Filled in before the length check, so the sender is known even for a datagram that is too
    // long.
    if (addr) *addr = sa.sin_addr.s_addr;
    if (port) *port = sa.sin_port;
    // With len 512 and a datagram of 600 bytes, n is 600 and the call fails. A negative len fails
    // for any datagram, even an empty one.
    if (n > len)
    {
        *err = 10040;                       // WSAEMSGSIZE: longer than the buffer
        return -1;
    }
    return (int)n;
}

int Bsd_SendTo(int fd, const void* buf, int len, unsigned addr, unsigned short port, int* err)
{
    sockaddr_in sa;
    ToSockaddr(&sa, addr, port);
    // MSG_NOSIGNAL turns a possible SIGPIPE into an ordinary error return. A negative len sends an
    // empty datagram.
    ssize_t n = sendto(fd, buf, len > 0 ? (size_t)len : 0, MSG_NOSIGNAL, (sockaddr*)&sa, sizeof sa);
    return n < 0 ? Fail(err) : (int)n;
}

int Bsd_GetHostName(char* name, int len, int* err)
{
    if (!name || len <= 0)
    {
        *err = 10014;
        return -1;
    }
    if (gethostname(name, (size_t)len) < 0)
        return Fail(err);
    // A truncated name may come back without its terminator.
    name[len - 1] = 0;
    return 0;
}

int Bsd_ResolveName(const char* name, unsigned* addrs, int max, int* err)
{
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    int r = getaddrinfo(name, nullptr, &hints, &res);
    if (r != 0)
    {
        *err = (r == EAI_AGAIN) ? 11002 : (r == EAI_FAIL) ? 11003 : 11001;
        return 0;
    }
    int n = 0;
    for (addrinfo* a = res; a && n < max; a = a->ai_next)
    {
        if (a->ai_family != AF_INET)
            continue;
        unsigned v = ((sockaddr_in*)a->ai_addr)->sin_addr.s_addr;
        int dup = 0;
        for (int i = 0; i < n; i++)
            dup |= addrs[i] == v;
        if (!dup)
            addrs[n++] = v;
    }
    freeaddrinfo(res);
    if (!n)
        *err = 11004;
    return n;
}

int Bsd_ResolveAddr(unsigned addr, char* name, int len, int* err)
{
    sockaddr_in sa;
    ToSockaddr(&sa, addr, 0);
    // NI_NAMEREQD makes an address without a name fail; otherwise its numeric text would be
    // returned as the name.
    if (getnameinfo((sockaddr*)&sa, sizeof sa, name, (socklen_t)len, nullptr, 0, NI_NAMEREQD) != 0)
    {
        *err = 11001;
        return -1;
    }
    return 0;
}

static bool IsLoopback(unsigned addr)          // 127.0.0.0/8, network byte order
{
    return (addr & 0xffu) == 127u;
}

// Returns the new count, unchanged when the address is already listed or the list is full.
static int AddUnique(unsigned* out, int n, int max, unsigned addr)
{
    for (int i = 0; i < n; i++)
        if (out[i] == addr)
            return n;
    if (n < max)
        out[n++] = addr;
    return n;
}

int Bsd_OwnHostAddrs(const SBsdIfAddr* ifs, int nIfs, const unsigned* resolved, int nResolved,
                     unsigned* out, int max)
{
    int n = 0;
    for (int i = 0; i < nIfs; i++)
        if (ifs[i].up && !ifs[i].loopback && ifs[i].addr && !IsLoopback(ifs[i].addr))
            n = AddUnique(out, n, max, ifs[i].addr);
    for (int i = 0; i < nResolved; i++)
        if (resolved[i] && !IsLoopback(resolved[i]))
            n = AddUnique(out, n, max, resolved[i]);
    if (n)
        return n;
    // Only loopback is left: what the name resolves to, else 127.0.0.1.
    for (int i = 0; i < nResolved; i++)
        if (resolved[i])
            n = AddUnique(out, n, max, resolved[i]);
    if (!n && max > 0)
    {
        const unsigned char lo[4] = { 127, 0, 0, 1 };
        // Copying the octets in order gives network byte order without a swap.
        memcpy(&out[0], lo, 4);
        n = 1;
    }
    return n;
}

static int SystemInterfaces(SBsdIfAddr* out, int max)
{
    ifaddrs* list = nullptr;
    // A failure reads as no interfaces, which leaves Bsd_OwnHostAddrs the resolved addresses to
    // work with.
    if (getifaddrs(&list) < 0)
        return 0;
    int n = 0;
    for (ifaddrs* i = list; i && n < max; i = i->ifa_next)
    {
        // An interface can have a null address, and the list also holds entries of other families.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        out[n].addr = ((sockaddr_in*)i->ifa_addr)->sin_addr.s_addr;
        out[n].up = (i->ifa_flags & IFF_UP) != 0;
        out[n].loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        n++;
    }
    freeifaddrs(list);
    return n;
}

int (*gpfnBsdInterfaces)(SBsdIfAddr* out, int max) = SystemInterfaces;
