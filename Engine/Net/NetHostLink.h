#pragma once
// STAND-IN until the server, the client and the menus land: the state of
// theirs that the network layer reads (slot counts, game type, map,
// precache mapping, the quiet search flag). Tests set it
// directly; each owner replaces the fields it owns.
struct SSocket;
struct SNetHostLink
{
    // server
    int           mnMaxClients = 8;         // client slot count
    int           mnSlotLimit = 16;         // most client slots there can be
    int           mbActive = 0;             // a server runs
    int           mbDedicated = 0;
    int           mnGameType = 0;
    int           mnGameMode = 0;           // 0 arcade, 1 tactical
    char          mszMapName[64] = "";
    unsigned char mabModelSlot[256] = {};   // model handle -> model precache slot
    int           manModelPrecache[256] = {}; // model precache list (slot -> handle)
    int           mnModelPrecache = 0;
    const char*   (*mpfnModelName)(int handle) = nullptr;
    // menus
    int           mbQuietSearch = 0;        // the server screen searches quietly
};
extern SNetHostLink gNetHost;
