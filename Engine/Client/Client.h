#pragma once
// The client connection.
class CClient
{
public:
    int mnState = 0;    // 0 none, 1 disconnected, 2 connected; -1 after a game error
    int mnSignon = 0;   // 1-3 signing on, 4 active

    void mfDisconnect(const char* reason, int code);
};

extern CClient gClient;
