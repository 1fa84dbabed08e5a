#pragma once
// The client connection. STAND-IN until the client lands: the calls of
// start-up, frame and shutdown and the state the engine core reads.
#include "Engine/Client/ClientInput.h"
#include "Shared/Export.h"

class CClient
{
public:
    int mnMode = 0;         // 0 disabled (dedicated), 1 enabled, 2 connected or playing a demo
    int mnState = 0;        // 0 none, 1 disconnected, 2 connected; -1 after a game error
    int mnSignon = 0;       // 1-3 signing on (input events wait), 4 active
    float mFrameTime = 0;   // length of the current frame
    CClientInput mInput;
    int mbPaused = 0;
    int mbTimeDemo = 0;
    int mnDemoFPS = 0;      // frame rate forced by a demo recording, 0 when none
    int mbDemoPlayback = 0;

    void mfInit() {}
    void mfShutdown() {}
    void mfFrame() {}
    void mfDisconnect(const char* reason, int code);
    // Clears the client but keeps its connection and settings block.
    void mfResetKeepSettings() {}
};

extern CClient gClient;

// Writes to "Game.log" when it is open.
void GameLogPrintf(const char* fmt, ...) NORVA_PRINTF(1, 2);
