#pragma once
// LAN datagram socket driver: UDP sockets over Windows Sockets 1.1, bound
// at run time from "wsock32.dll". Every socket is non-blocking.
#include "Engine/Net/NetAddr.h"
#include "Platform/WinSock/WinSock.h"

class CNetLanWINSOCK
{
public:
    WSADATA  mWSAData = {};
    int      mnHostPort = 29199;
    unsigned mnLocalAddr = 0;               // network byte order
    int      mnControlSocket = -1;
    SNetAddr mBroadcastAddr = {};
    int      mnBroadcastSocket = 0;
    int      mnAcceptSocket = -1;

    // Virtual operations, in slot order.
    virtual int         mfInit();
    virtual void        mfShutdown();
    virtual int         mfListen(int state);
    virtual int         mfOpenSocket(int port);
    virtual int         mfCloseSocket(int sock);
    virtual int         mfConnect(int sock, const SNetAddr* addr);
    virtual int         mfCheckNewConnections();
    virtual int         mfRead(int sock, unsigned char* buf, int len, SNetAddr* addr);
    virtual int         mfWrite(int sock, const unsigned char* buf, int len, const SNetAddr* addr);
    virtual int         mfBroadcast(int sock, const unsigned char* buf, int len);
    virtual const char* mfAddrToString(const SNetAddr* addr, char* out, int size);
    virtual int         mfStringToAddr(const char* text, SNetAddr* addr);
    virtual int         mfGetSocketAddr(int sock, SNetAddr* addr);
    virtual int         mfGetNameFromAddr(const SNetAddr* addr, char* name);
    virtual int         mfGetAddrFromName(const char* name, SNetAddr* addr);
    virtual int         mfAddrCompare(const SNetAddr* a, const SNetAddr* b);
    virtual int         mfGetSocketPort(const SNetAddr* addr);
    virtual int         mfSetSocketPort(SNetAddr* addr, int port);
    virtual int         mfOpenClientSocket();
    virtual int         mfSendServerInfo();
    virtual int         mfSendServerRemoval();

    // Discards up to 256 datagrams waiting on the listening and control
    // sockets (only with sockets).
    void       mfDrainIncoming();
    static int mfLoadLibrary();
    void       mfPrintError();
};

extern CNetLanWINSOCK gNetLanWINSOCK;
extern int gbWinSockLoaded;
// Broadcast address (host byte order) set at start-up; tests point it at
// the loopback net's broadcast address.
extern unsigned gnNetLanBroadcastAddr;
// Address (host byte order) every socket binds to; 0 is any. Tests bind a
// client to another loopback address, so that the server sees a remote peer.
extern unsigned gnNetLanBindAddr;
// The ports a client socket tries, from the first, in order. Test clients
// that share one machine and one address set 0 (one try: a port the system
// picks), so that a client started after another never takes over the
// address the server still knows for the one before.
extern int gnNetLanClientPortFirst;
extern int gnNetLanClientPortCount;
