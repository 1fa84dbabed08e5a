#pragma once
// The BSD socket calls behind the Windows Sockets layer, with plain types only
// (addresses and ports in network byte order). Every call that fails leaves
// the Windows Sockets error code for it in *err.

int  Bsd_UdpSocket(int* err);
int  Bsd_Close(int fd, int* err);
int  Bsd_Bind(int fd, unsigned addr, unsigned short port, int* err);
int  Bsd_GetSockName(int fd, unsigned* addr, unsigned short* port, int* err);
int  Bsd_SetNonBlocking(int fd, int on, int* err);
int  Bsd_SetBroadcast(int fd, int on, int* err);
int  Bsd_BytesWaiting(int fd, unsigned* count, int* err);
// A datagram longer than len is an error (WSAEMSGSIZE), as on Windows.
int  Bsd_RecvFrom(int fd, void* buf, int len, unsigned* addr, unsigned short* port, int* err);
int  Bsd_SendTo(int fd, const void* buf, int len, unsigned addr, unsigned short port, int* err);
int  Bsd_GetHostName(char* name, int len, int* err);
// Up to max IPv4 addresses of a host name; the count, or 0 with *err set.
int  Bsd_ResolveName(const char* name, unsigned* addrs, int max, int* err);
// The name of the host of an address; 0, or -1 with *err set.
int  Bsd_ResolveAddr(unsigned addr, char* name, int len, int* err);

// The Windows Sockets code for an errno value. A signal (EINTR) is "would
// block": the call is simply tried again later.
int  Bsd_MapErrno(int e);

// One IPv4 address of a network interface (network byte order).
struct SBsdIfAddr
{
    unsigned addr;
    int      up;
    int      loopback;
};
// The machine's interface addresses, at most max; getifaddrs unless a test
// puts its own list in place.
extern int (*gpfnBsdInterfaces)(SBsdIfAddr* out, int max);
// The addresses of the machine's own name, as Windows lists them: the
// interface addresses that are up and not loopback, then the resolved ones
// that are not loopback; only when there is none of these, the resolved
// loopback addresses, else 127.0.0.1. Duplicates are listed once; the count.
int  Bsd_OwnHostAddrs(const SBsdIfAddr* ifs, int nIfs, const unsigned* resolved, int nResolved,
                      unsigned* out, int max);
