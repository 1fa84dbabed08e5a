// Plain UDP sockets on loopback, for peers the tests build by hand.
#include "NetTestSupport.h"
#include "ServerRun.h"
#include <sys/socket.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>
#include <cstring>

// Opens, sends on and reads from UDP sockets, so that a test can play a peer packet by packet. The
// descriptors belong to the caller, who closes them with RawClose.
static sockaddr_in Loopback(int port)
{
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons((unsigned short)port);
    a.sin_addr.s_addr = htonl(0x7f000001u);
    return a;
}

int RawOpen(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = Loopback(port);
    if (bind(fd, (sockaddr*)&a, sizeof a) < 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// Needed after RawOpen(0), where the system picks the port.
int RawPort(int fd)
{
    sockaddr_in a;
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr*)&a, &len);
    return ntohs(a.sin_port);
}

void RawClose(int fd) { close(fd); }

int FreeUdpPort()
{
    return CServerRun::mfFreePort();
}

int RawSend(int fd, int port, const void* data, int len)
{
    sockaddr_in a = Loopback(port);
    return (int)sendto(fd, data, len, 0, (sockaddr*)&a, sizeof a);
}

// Only waits: the datagram stays queued for the engine's own read.
bool RawWaitReadable(int fd, int ms)
{
    pollfd p = { fd, POLLIN, 0 };
    return poll(&p, 1, ms) > 0;
}

// Returns -1 when nothing arrives within ms milliseconds; fromPort may be null.
int RawRecv(int fd, void* buf, int len, int ms, int* fromPort)
{
    pollfd p = { fd, POLLIN, 0 };
    if (poll(&p, 1, ms) <= 0)
        return -1;
    sockaddr_in a;
    socklen_t alen = sizeof a;
    int n = (int)recvfrom(fd, buf, len, 0, (sockaddr*)&a, &alen);
    if (fromPort)
        *fromPort = ntohs(a.sin_port);
    return n;
}

// Binds every local address, as the zeroed sin_addr means, so the port is taken whichever address
// the engine then tries.
int RawOpenAny(int port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons((unsigned short)port);
    if (bind(fd, (sockaddr*)&a, sizeof a) < 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}
