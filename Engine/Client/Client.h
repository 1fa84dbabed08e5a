#pragma once
// The client connection.
class CClient
{
public:
    int mnState = 0;    // 0 none, 1 disconnected, 2 connected; -1 after a game error

    void mfDisconnect(const char* reason, int code);
};

extern CClient gClient;
