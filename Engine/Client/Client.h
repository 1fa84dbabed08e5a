#pragma once
// The client connection.
#include "Engine/Client/ClientInput.h"

class CClient
{
public:
    int mnState = 0;    // 0 none, 1 disconnected, 2 connected; -1 after a game error
    int mnSignon = 0;   // 1-3 signing on (input events wait), 4 active
    float mFrameTime = 0;   // length of the current frame
    CClientInput mInput;

    void mfDisconnect(const char* reason, int code);
};

extern CClient gClient;
