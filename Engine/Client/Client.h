#pragma once
// STAND-IN until the client lands: the client's connection state, sign-on
// stage, frame time and client input.
#include "Engine/Client/ClientInput.h"

class CClient
{
public:
    int          mState = 0;      // 0 none, 1 disconnected, 2 connected
    int          mSignon = 0;     // 1-3 signing on, 4 active
    float        mFrameTime = 0;  // length of the current frame
    CClientInput mInput;
};

extern CClient gClient;
