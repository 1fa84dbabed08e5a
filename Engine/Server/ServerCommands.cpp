// lev, prespawn, spawn and begin.
#include "Engine/Server/ServerCommands.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include <cstdio>
#include <cstring>
#include "Engine/App/AppCommands.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/Client/Client.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "System/Win32/SystemDriver.h"

// Starts levels and walks a client through signing on to one. Lev replaces the running server and
// then connects the local client, if there is one. A client's own commands move its mnSignonStep
// through 1 (prespawn), 2 (spawn) and 3 (begin), and Sender finds whose command is running. Spawn
// queues the player rows and light styles in the connection's backlog; begin sends the first
// snapshot and marks the client active.
void Cmd_Lev()
{
    // Sender takes source 0 for a client's command, so a lev sent by a client ends here without a
    // message.
    if (gCmd.mnSource != 1)
        return;
    if (gCmd.mfArgc() < 2) {
        gpSystem->mfPrintf(5, "lev <name> [parameters...] : start a new level\n");
        return;
    }
    char name[64];
    CutLevelName(name, gCmd.mfArgv(1));
    if (gpApp) {
        gpApp->mfShutdownServer(0);
        gpApp->mfClearMemory(0);
    }
    if (!gServer.mfSpawnServer(name)) {
        // A dedicated server without its level has nothing to run.
        if (gnDedicated && gpApp)
            gpApp->mfError("Couldn't spawn map", 0);
        return;
    }
    // A listen server: the local client joins the level.
    if (gServer.mbActive && gClient.mState != 0)
        gCmd.mfExecuteString("connect 127.0.0.1", CMD_SOURCE_LOCAL);
    gPrGlobals.startTime = gServer.mTime;
}

// Gives the client whose command is running, or prints the console text and returns null when no
// client sent it. The callers test mpSocket as well, because their replies go through it.
static SServerClient* Sender(const char* console)
{
    if (gCmd.mnSource != 0 || !gServer.mpCurClient) {
        gpSystem->mfPrintf(5, "%s", console);
        return nullptr;
    }
    return gServer.mpCurClient;
}

void Cmd_Prespawn()
{
    SServerClient* cl = Sender("prespawn is not valid from the console\n");
    if (!cl || !cl->mpSocket)
        return;
    // Step 1 still passes, so a repeated prespawn gets its answer again; from step 2 on it is
    // refused.
    if (cl->mbActive || cl->mnSignonStep >= 2) {
        gpSystem->mfPrintf(5, "prespawn not valid -- allready spawned\n");
        return;
    }
    cl->mnSignonStep = 1;
    gNet.mfMSG_WriteByte(&cl->mpSocket->mReliable, 19);
    gNet.mfMSG_WriteByte(&cl->mpSocket->mReliable, 2);
}

void Cmd_Spawn()
{
    TRACE_TRY
    SServerClient* cl = Sender("spawn is not valid from the console\n");
    if (!cl || !cl->mpSocket)
        return;
    if (cl->mbActive || cl->mnSignonStep >= 2) {
        gpSystem->mfPrintf(5, "Spawn not valid -- allready spawned\n");
        return;
    }
    // Once per level, after prespawn.
    if (cl->mnSignonStep != 1)
        return;
    // Raised before the work starts, so a repeated spawn is turned away above and cannot run
    // ClientSpawn again.
    cl->mnSignonStep = 2;
    int slot = gServer.mfSlotOf(cl);
    // Object 0 is the world, so slot 0 owns object 1.
    CSObject* player = gServer.mpObjects[slot + 1];
    // A player restored from a save keeps its state: ClientSpawn is skipped and the entry time
    // stays, and only the pause is lifted.
    if (gServer.mfSlotLoaded(slot)) {
        gServer.paused = 0;
    } else {
        cl->mEntryTime = gServer.mTime;
        if (player && gPrGlobals.ClientSpawn)
            gPrGlobals.ClientSpawn(player);
    }
    // Rows gather in b and move to the backlog in batches. A batch is flushed once it passes 3000
    // bytes, which leaves at least 1096 of the 4096 for the next row. One that overflowed or
    // exceeds the backlog's remaining room is discarded whole, so no cut message gets in.
    SSizeBuf* r = &cl->mpSocket->mBacklog;
    unsigned char buf[4096];
    SSizeBuf b = {};
    b.mpData = buf;
    b.mnMaxSize = sizeof buf;
    b.mbAllowOverflow = 1;
    for (int i = 0; i < gServer.mnMaxClients; i++) {
        SServerClient* c = &gServer.mpClients[i];
        gNet.mfMSG_WriteByte(&b, 8);
        gNet.mfMSG_WriteByte(&b, i);
        // An unused slot still gets its row, with an empty name.
        gNet.mfMSG_WriteString(&b, c->mbInUse && c->mpPlayer ? c->mpPlayer->mName : "");
        gNet.mfMSG_WriteByte(&b, 15);
        gNet.mfMSG_WriteByte(&b, i);
        gNet.mfMSG_WriteByte(&b, c->mpPlayer ? c->mpPlayer->persistant[2] : 0);
        gNet.mfMSG_WriteShort(&b, i + 1);
        if (b.mbOverflowed || b.mnCurSize > 3000) {
            if (!b.mbOverflowed && b.mnCurSize <= r->mnMaxSize - r->mnCurSize)
                MSG_WriteData(r, b.mpData, b.mnCurSize);
            MSG_Clear(&b);
        }
    }
    // The bots of the AI list, numbered after the client slots.
    SListLink* bots = BotList();
    for (SListLink* l = bots->mpNext; l != bots; l = l->mpNext) {
        CS_Bot_Object* bot = BotOfLink(l);
        if (bot->freed || bot->BotInterfaceNum < 0)
            continue;
        // With 8 client slots, the bot with interface number 2 goes out as 10.
        int n = gServer.mnMaxClients + bot->BotInterfaceNum;
        gNet.mfMSG_WriteByte(&b, 8);
        gNet.mfMSG_WriteByte(&b, n);
        gNet.mfMSG_WriteString(&b, bot->ps ? bot->ps->mName : "");
        gNet.mfMSG_WriteByte(&b, 15);
        gNet.mfMSG_WriteByte(&b, n);
        gNet.mfMSG_WriteByte(&b, bot->mTeam);
        gNet.mfMSG_WriteShort(&b, bot->s.Id);
        if (b.mbOverflowed || b.mnCurSize > 3000) {
            if (!b.mbOverflowed && b.mnCurSize <= r->mnMaxSize - r->mnCurSize)
                MSG_WriteData(r, b.mpData, b.mnCurSize);
            MSG_Clear(&b);
        }
    }
    for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
        if (!gServer.lightstyles[i] || !gServer.lightstyles[i][0])
            continue;
        gNet.mfMSG_WriteByte(&b, 7);
        gNet.mfMSG_WriteByte(&b, i);
        gNet.mfMSG_WriteString(&b, gServer.lightstyles[i]);
        if (b.mnCurSize > 3000) {
            if (b.mnCurSize <= r->mnMaxSize - r->mnCurSize)
                MSG_WriteData(r, b.mpData, b.mnCurSize);
            MSG_Clear(&b);
        }
    }
    // The last batch may never have passed the 3000 mark, so without this flush its rows would be
    // lost.
    if (!b.mbOverflowed && b.mnCurSize <= r->mnMaxSize - r->mnCurSize)
        MSG_WriteData(r, b.mpData, b.mnCurSize);
    // Done after ClientSpawn, so the view starts from the angles the player object has by then.
    if (player && cl->mpPlayer)
        memcpy(cl->mpPlayer->viewangles, player->angles, sizeof player->angles);
    gServer.mfGameContextSnapShot(cl);
    TRACE_CATCH("CRealNorvaApp::mfSpawn_f")
}

void Cmd_Begin()
{
    SServerClient* cl = Sender("begin is not valid from the console\n");
    if (!cl || !cl->mpSocket)
        return;
    // Only after spawn, and once.
    if (cl->mnSignonStep != 2 || cl->mbActive)
        return;
    cl->mnSignonStep = 3;
    int slot = gServer.mfSlotOf(cl);
    CSObject* player = gServer.mpObjects[slot + 1];
    cl->mbActive = 1;
    if (player) {
        unsigned char buf[SERVER_MSGSIZE];
        SSizeBuf b = {};
        b.mpData = buf;
        b.mnMaxSize = sizeof buf;
        b.mbAllowOverflow = 1;
        gServer.mpCurClient = cl;
        gServer.mfWriteSnapshot(player, &b);
        // On failure the client is dropped and the function returns before the loaded-slot marks
        // and loadgame are updated below.
        if (b.mbOverflowed || gNet.mfSendReliable(cl->mpSocket, &b) < 0) {
            gServer.mfDropClient(cl, 0, "Dropped due to write fail");
            return;
        }
        cl->mnCurMessage++;
    }
    // This slot's loaded state is taken; the game waits on for the others.
    if (slot >= 0 && slot < MAX_OBJECTS)
        gServer.mabLoadedSlot[slot] = 0;
    int waiting = 0;
    // Joins the marks still set. If slots 0 and 2 came from the save, the begin of slot 0 leaves
    // loadgame nonzero, and that of slot 2 makes it 0, which ends the hold in
    // mfHeldForLoadedPlayers.
    for (int i = 0; i < gServer.mnMaxClients && i < MAX_OBJECTS; i++)
        waiting |= gServer.mabLoadedSlot[i];
    gServer.loadgame = waiting;
}

void RegisterServerCommands()
{
    // The rows are the application's, registered from its one table.
    RegisterAppCommands();
}
