#pragma once
// What the network layer and the variables read of the game server (and of
// the application it runs in): the client slots, the level, the game type
// and mode, the model precache list that model fields travel through, and
// the print to every active client.
int         ServerMaxClients();              // the "maxplayers" count
void        ServerSetMaxClients(int n);
int         ServerSlotLimit();               // most client slots there can be
int         ServerRunning();                 // a level has been spawned and runs
const char* ServerMapName();
int         ServerGameType();
int         ServerGameMode();                // 0 arcade, 1 tactical
int         ServerModelCount();
int         ServerModelHandle(int slot);     // precache slot -> model handle
int         ServerModelSlot(int handle);     // model handle -> precache slot (byte table)
const char* ServerModelName(int handle);     // the model record's name, null when none
int         ServerDedicated();               // the engine runs with -dedicated
void        ServerBroadcastPrint(const char* text);   // style 0, level 5
