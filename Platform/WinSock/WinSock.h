#pragma once
// Windows Sockets 1.1, as far as the LAN driver binds it: the types and
// constants it uses and the twenty entry points, found by name in the
// "wsock32.dll" table of this layer. Backed by BSD sockets.

typedef int SOCKET;

#define INVALID_SOCKET (-1)
#define SOCKET_ERROR   (-1)

#define AF_INET      2
#define SOCK_DGRAM   2
#define IPPROTO_UDP  17
#define INADDR_ANY   0x00000000u
#define INADDR_NONE  0xffffffffu
#define SOL_SOCKET   0xffff
#define SO_BROADCAST 0x0020
#define FIONREAD     0x4004667f
#define FIONBIO      0x8004667e

// Error codes (WSAGetLastError).
#define WSAEINTR           10004
#define WSAEBADF           10009
#define WSAEACCES          10013
#define WSAEFAULT          10014
#define WSAEINVAL          10022
#define WSAEMFILE          10024
#define WSAEWOULDBLOCK     10035
#define WSAEINPROGRESS     10036
#define WSAENOTSOCK        10038
#define WSAEMSGSIZE        10040
#define WSAENOPROTOOPT     10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEAFNOSUPPORT    10047
#define WSAEADDRINUSE      10048
#define WSAEADDRNOTAVAIL   10049
#define WSAENETDOWN        10050
#define WSAENETUNREACH     10051
#define WSAECONNRESET      10054
#define WSAENOBUFS         10055
#define WSAEHOSTUNREACH    10065
#define WSAECONNREFUSED    10061
#define WSANOTINITIALISED  10093
#define WSAHOST_NOT_FOUND  11001
#define WSATRY_AGAIN       11002
#define WSANO_RECOVERY     11003
#define WSANO_DATA         11004

struct in_addr
{
    unsigned int s_addr;              // network byte order
};

struct sockaddr
{
    unsigned short sa_family;
    char    sa_data[14];
};

struct sockaddr_in
{
    short          sin_family;
    unsigned short        sin_port;    // network byte order
    struct in_addr sin_addr;
    char           sin_zero[8];
};

struct hostent
{
    char*  h_name;
    char** h_aliases;
    short  h_addrtype;
    short  h_length;
    char** h_addr_list;
};

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN  128

struct WSAData
{
    unsigned short wVersion;
    unsigned short wHighVersion;
    char           szDescription[WSADESCRIPTION_LEN + 1];
    char           szSystemStatus[WSASYS_STATUS_LEN + 1];
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char*          lpVendorInfo;
};
typedef struct WSAData WSADATA;

#define MAKEWORD_WS(lo, hi) ((unsigned short)(((lo) & 0xff) | (((hi) & 0xff) << 8)))

// Entry-point types, in the order the LAN driver binds them.
typedef int             (*PFN_bind)(SOCKET s, const struct sockaddr* name, int namelen);
typedef int             (*PFN_closesocket)(SOCKET s);
typedef struct hostent* (*PFN_gethostbyaddr)(const char* addr, int len, int type);
typedef struct hostent* (*PFN_gethostbyname)(const char* name);
typedef int             (*PFN_gethostname)(char* name, int namelen);
typedef int             (*PFN_getsockname)(SOCKET s, struct sockaddr* name, int* namelen);
typedef unsigned int          (*PFN_htonl)(unsigned int v);
typedef unsigned short         (*PFN_htons)(unsigned short v);
typedef unsigned long   (*PFN_inet_addr)(const char* cp);
typedef char*           (*PFN_inet_ntoa)(struct in_addr in);
typedef int             (*PFN_ioctlsocket)(SOCKET s, long cmd, unsigned int* argp);
typedef unsigned int          (*PFN_ntohl)(unsigned int v);
typedef unsigned short         (*PFN_ntohs)(unsigned short v);
typedef int             (*PFN_recvfrom)(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromlen);
typedef int             (*PFN_sendto)(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int tolen);
typedef int             (*PFN_setsockopt)(SOCKET s, int level, int optname, const char* optval, int optlen);
typedef SOCKET          (*PFN_socket)(int af, int type, int protocol);
typedef int             (*PFN_WSACleanup)();
typedef int             (*PFN_WSAGetLastError)();
typedef int             (*PFN_WSAStartup)(unsigned short version, WSADATA* data);

// Receive hook: a test process may put itself between the sockets and their
// readers. With it set, a receive takes its datagram from the hook instead
// of the socket (same results as Bsd_RecvFrom), and a waiting-bytes query
// asks it with a null buffer for the size of the next datagram it holds
// (0 when none). Null in the game.
typedef int (*PFN_RecvHook)(SOCKET s, char* buf, int len, unsigned* addr, unsigned short* port, int* err);
extern PFN_RecvHook gpfnWinSockRecvHook;

// The library table: a handle for "wsock32.dll" (any letter case), null for
// any other name; entry points by their exported names, null when unknown.
void* WinSock_LoadLibrary(const char* name);
void* WinSock_GetProcAddress(void* module, const char* name);

// A loopback address (127.x.y.z, host order) named by an environment
// variable, read for test runs that keep a server and a client on one
// machine; 0 when the variable is unset or holds anything else.
unsigned WinSock_LoopbackFromEnvironment(const char* name);
