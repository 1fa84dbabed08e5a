#pragma once
// STAND-IN until the game server lands: what start-up, the frame, the
// shutdown and the clearing between games call, and the client slots.
#include "Engine/Net/SizeBuf.h"

struct SServerClient
{
    int      mbActive;
    int      mbSpawned;
    SSizeBuf mMessage;     // the connection's outgoing message
};

class CServer
{
public:
    int            mbActive = 0;      // a server runs
    int            mnMaxClients = 0;  // client slots
    int            mnClients = 0;     // clients connected
    SServerClient* mpClients = nullptr;

    void mfInit() {}
    void mfShutdown() {}
    void mfFrame() {}
    void mfSendClientMessages() {}
    void mfDropClient(SServerClient* client, int flag, const char* reason) { client->mbActive = 0; }
    void mfFreeAllObjects() {}
    void mfClearObjectArrays() {}
    // Clears the server object; its statics survive.
    void mfResetKeepStatics() {}
    void mfResetServer() {}
};

extern CServer gServer;
