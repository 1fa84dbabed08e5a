#pragma once
// STAND-IN until the network layer lands: start-up, frame, shutdown and
// the writers the application uses.
#include "Engine/Net/SizeBuf.h"

class CNet
{
public:
    SSizeBuf mMessage = {};

    void mfInit() {}
    void mfShutdown() {}
    void mfFrame() {}
    void mfUnpublishServer() {}
    void mfMSG_WriteByte(SSizeBuf* msg, int value);
};

extern CNet gNet;
