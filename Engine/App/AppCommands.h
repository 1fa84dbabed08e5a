#pragma once
// The application's console commands: the one table of rows registered at
// start-up, and what the rows share (where a line comes from, the sender, the
// refusals, and the clean-up of text a client sends).
#include "Engine/App/Cmd.h"
#include <string>

class CSObject;
struct SServerClient;

struct SAppCommand
{
    const char* mpName;
    CmdHandler  mpfnHandler;
    int         mnFlags;    // CMD_CLIENT, CMD_SERVER
};

// The rows, in registration order.
const SAppCommand* AppCommandTable(int* count);
// Registers every row not registered yet.
void RegisterAppCommands();

// ---- shared by the rows

// A forwarded row: typed here, the line goes to the server and 1 is
// returned (the handler stops).
int  ForwardedHere();
// The client whose line runs on the server (source 0), or null.
SServerClient* CommandSender();
// The sender's player object when it has one in the object table, else null.
CSObject* SenderPlayer();
// The sender's player when it is alive (a player state, health above 0).
CSObject* LivingSenderPlayer();
// A print to the sender at level 5, or to this console when the line is ours.
void SenderPrintf(const char* fmt, ...);
// With a server 1; else "The server is not active...\n" and 0.
int  NeedServer();
// "\"%s\" is not available yet\n" with the command's name.
void NotAvailableYet();
// Cheats allowed on the server: Developer 1 or more; else the refusal on the
// server's console.
int  CheatsOn();
// The slot's name or "".
const char* ClientName(const SServerClient* cl);

// Copies text a client sent into out (size bytes with the zero): bytes below
// 32 are dropped; 254 and the rest stay. Returns the length.
int  CleanClientText(char* out, int size, const char* text);
// The level name cut to 63 characters, with a warning when it was longer.
void CutLevelName(char* out, const char* name);
// The surviving "bot" lines of the loaded game's bots.
void RebuildBotLines();

// What a level pack holds for the level lists: its worldspawn's message,
// the counted entities (worldspawn and both flags) and the marks of a control
// point and an assault item. Only dictionaries are read.
enum { LEVELINFO_OK, LEVELINFO_NOT_PACK, LEVELINFO_NO_HEADER, LEVELINFO_BAD_MAGIC, LEVELINFO_BAD_VERSION, LEVELINFO_BROKEN_TEXT };
struct SLevelInfo
{
    int mnStatus = LEVELINFO_OK;
    std::string mTitle;         // empty without a message
    int mnCounted = 0;
    int mbControlPoint = 0;
    int mbAssault = 0;
};
int ReadLevelInfo(const char* path, SLevelInfo* info);

// The game state is cleared (keep: the renderer keeps its level resources).
void ClearGame(int keep);

// ---- the rows' shared stores
class CSurvivingLines;
class CChatStore;
extern CSurvivingLines gSurvivingLines;
extern CChatStore gChatStore;

// The first of "Norva00.tga" to "Norva99.tga" not yet in the save folder
// (made on the way); 0 when all are taken.
int  NextScreenShotPath(char* out, int size);

// Deletes what a folder holds, 12 levels deep at most (files, links and
// emptied folders); the folder itself stays. Returns the entries removed.
int  DeleteFolderContents(const char* folder);
