#pragma once
// STAND-INS, to be replaced when the console variables, the command buffer
// and the message-buffer operations land: a minimal variable record, command
// table and the four buffer operations the network layer needs, with the
// behaviour the network layer relies on. Nothing else may use them.
#include "Engine/Net/SizeBuf.h"

// -- message buffer (allocate, clear, get space, append)
void  NetSZ_Alloc(SSizeBuf* buf, int size);
void  NetSZ_Clear(SSizeBuf* buf);
void* NetSZ_GetSpace(SSizeBuf* buf, int n);
void  NetSZ_WriteData(SSizeBuf* buf, const void* data, int n);

// -- console variable record
struct SNetVar
{
    const char* mszName;
    const char* mszDefault;
    int         mnFlags;
    float       mfValue;
    int         mnValue;
    char*       mszString;
    SNetVar*    mpNext;
};

void        NetVar_Register(SNetVar* var);
void        NetVar_Set(SNetVar* var, const char* text);
SNetVar*    NetVar_Find(const char* name);
float       NetVar_Value(const char* name);

// -- command table
typedef void (*NetCmdFunc)();
void        NetCmd_Add(const char* name, NetCmdFunc func);
int         NetCmd_Argc();
const char* NetCmd_Argv(int index);
// Runs one line: a command, or a variable shown or set.
void        NetCmd_Execute(const char* line);
// Queued command text (the command buffer); tests read and clear it.
void        NetCmd_AddText(const char* text);
extern char gszNetCmdText[1024];

// -- what the network layer reads of the server, the client and the menus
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
    // client
    int           mnClientState = 0;        // 0 none, 1 disconnected, 2 connected
    int           mnClientSignon = 0;
    int           mnClientDemoNum = 0;
    SSocket*      mpClientConnection = nullptr;
    int           manClientModels[256] = {}; // precache slot -> model handle
    int           manClientSounds[256] = {}; // precache slot -> sound handle
    // menus
    int           mbQuietSearch = 0;        // the server screen searches quietly
};
extern SNetHostLink gNetHost;

// -- the program's arguments, from the process command line
// Index of the first argument equal to the text (case-insensitive), 0 when
// absent; the argument at an index, null past the end.
int         NetArg_Find(const char* text);
const char* NetArg_Get(int index);
// The process command line with a blank in front, as the program sees it.
const char* NetArg_CommandLine();
