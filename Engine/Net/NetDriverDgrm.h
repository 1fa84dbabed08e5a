#pragma once
// The datagram network driver: connections over the LAN driver's
// connectionless sockets, the accept step, server search and master traffic.
#include "Engine/Net/Net.h"

class CNetDriverDgrm
{
public:
    int      mnIndex = 0;                   // position in the network driver table
    int      mnPacketsSent = 0;
    int      mnLanDriver = 0;               // the LAN driver being worked on

    // Virtual operations, in slot order.
    virtual int      mfInit();
    virtual void     mfListen(int state);
    virtual void     mfSearchForHosts(int broadcast);
    virtual int      mfConnect(const SNetAddr* addr);
    virtual int      mfConnectByName(const char* name);
    virtual SSocket* mfCheckNewConnections();
    virtual int      mfGetMessage(SSocket* sock);
    virtual int      mfSendMessage(SSocket* sock, SSizeBuf* data);
    virtual void     mfClose(SSocket* sock);
    virtual void     mfShutdown();
    virtual int      mfCheckConnectAnswer();
    virtual int      mfHeartbeat();
    virtual int      mfUnpublish();
    virtual int      mfRequestMasterList();
    virtual int      mfPollMasterList();

    // Answers to host searches are limited per source host.
    enum { RATE_SLOTS = 16, RATE_ANSWERS = 4 };
    struct SRate
    {
        unsigned mnAddr;
        double   mdStart;
        int      mnCount;
    };
    SRate    maRate[RATE_SLOTS] = {};
    int      mfAllowInfoAnswer(const SNetAddr* from);
    // Half-open connections allowed per source host.
    enum { MAX_PENDING_PER_HOST = 4 };
    int      mfPendingFromHost(const SNetAddr* from);

    SSocket* mfAccept(int lan);
    void     mfAddHostRow(int lan, const SNetAddr* from, SSizeBuf* msg);
};

extern CNetDriverDgrm gNetDriverDgrm;

// Control packets: gNet's message buffer begun with the control word and a
// code, n received bytes set up for reading, and the server's description
// as the search answer and the master heartbeat carry it (host name, level,
// connected and maximum clients, protocol, game type and mode).
SSizeBuf* BeginControlPacket(int code);
void      InitControlReader(SSizeBuf* in, unsigned char* data, int n);
void      WriteServerDetails(SSizeBuf* msg);
