// The application's commands that run the game: levels, the players' state,
// pausing, kicking, scores, the master list, save games and the cheats.
#include "Engine/App/AppCommandRows.h"
#include "Engine/App/AppCommands.h"
#include "Engine/App/GameCommandLink.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/SurvivingLines.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/Game/GameObjects/TeamGames.h"
#include "Engine/Server/ServerSave.h"
#include "System/Win32/SystemDriver.h"
#include <cerrno>
#include <filesystem>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// A whole decimal number within [lo, hi] in *out; 0 for anything else.
static int ReadNumber(const char* text, long lo, long hi, long* out)
{
    // On failure *out keeps its old value, so callers must test the result before using the
    // number.
    if (!text || !*text)
        return 0;
    // strtol sets errno on overflow but does not reset it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    // *end catches trailing text: "12abc" stops at the "a" and is refused as a whole, not read as
    // 12.
    if (errno || !end || *end || v < lo || v > hi)
        return 0;
    *out = v;
    return 1;
}

// The text after the first word of the arguments (blanks skipped).
static const char* AfterFirstWord()
{
    const char* p = gCmd.mfArgs();
    const char* rest = ParseToken(p);
    if (!rest)
        return "";
    // The cast matters where char is signed: a letter above 127 would be negative and be skipped
    // as a blank.
    while (*rest && (unsigned char)*rest <= 32)
        rest++;
    return rest;
}

static int ActiveClients()
{
    int n = 0;
    for (int i = 0; i < gServer.mnMaxClients; i++)
        if (gServer.mpClients[i].mbInUse)
            n++;
    return n;
}

// Does nothing while the client state is 0, the state LocalPlayerName also takes as having no
// local player.
static void RunConnectLocal()
{
    if (gClient.mState != 0)
        gCmd.mfExecuteString("connect 127.0.0.1", CMD_SOURCE_LOCAL);
}

// Spawns the level; a server that runs afterwards and did not before gets
// the local client.
static void SpawnLevel(const char* name, int ranBefore, int connect)
{
    // Names longer than 63 characters are cut here.
    char level[64];
    snprintf(level, sizeof level, "%s", name);
    gServer.mfSpawnServer(level);
    // Restart and changelevel pass connect as 0, so only nextmap can get here, and only when the
    // spawn succeeded and no server ran before it.
    if (gServer.mbActive && connect && !ranBefore)
        RunConnectLocal();
    gPrGlobals.startTime = gServer.mTime;
}

// ---------------------------------------------------------------- status

static void StatusLine(const char* fmt, ...) NORVA_PRINTF(1, 2);
static void StatusLine(const char* fmt, ...)
{
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The finished text goes through "%s", so a percent sign in a player or host name is not read
    // as a format again. Lines are cut at 255 characters.
    SenderPrintf("%s", text);
}

// Typed locally without a running server, the command is passed on to the remote one. Otherwise
// this server answers the sender line by line.
void Cmd_Status()
{
    if (gCmd.mnSource == CMD_SOURCE_LOCAL && !gServer.mbActive)
    {
        gCmd.mfForwardToServer();
        return;
    }
    if (!gServer.mbActive)
        return;
    SServerClient* sender = CommandSender();
    // A command from a client whose slot is not found gets no answer. Past this test a null sender
    // means the command did not come from a client, which is why the address test below lets it
    // see them all.
    if (gCmd.mnSource == CMD_SOURCE_CLIENT && !sender)
        return;
    StatusLine("host:    %s\n", net_hostname.mpString ? net_hostname.mpString : "");
    StatusLine("version: %4.2f\n", 2.00);
    if (gNet.mszTCPAddress[0])
        StatusLine("tcp/ip:  %s\n", gNet.mszTCPAddress);
    if (gNet.mszIPXAddress[0])
        StatusLine("ipx:     %s\n", gNet.mszIPXAddress);
    StatusLine("map:     %s\n", gServer.mName);
    StatusLine("players: %i active (%i max)\n\n", ActiveClients(), gServer.mnMaxClients);
    for (int i = 0; i < gServer.mnMaxClients; i++)
    {
        SServerClient* cl = &gServer.mpClients[i];
        if (!cl->mbInUse)
            continue;
        int seconds = 0;
        if (cl->mpSocket)
        {
            double t = gNet.mdTime - cl->mpSocket->mdConnectTime;
            // Negative or huge differences show as 0, and the range test comes before the cast
            // because an out-of-range double has no defined int value. 3725 seconds print as
            // 1:02:05.
            seconds = t > 0 && t < 1e9 ? (int)t : 0;
        }
        StatusLine("%-16.16s  %3i  %2i:%02i:%02i\n", ClientName(cl), cl->mpPlayer ? cl->mpPlayer->frags : 0,
                   seconds / 3600, seconds / 60 % 60, seconds % 60);
        // A remote sender sees no address but its own.
        if (!sender || sender == cl)
            StatusLine("   %s\n", cl->mpSocket ? cl->mpSocket->mszAddress : "");
    }
}

void Cmd_Quit()
{
    // The client leaves before the server is shut down, and the quit itself is only requested: the
    // function returns to its caller as usual.
    gClient.mfDisconnect("Quit", 0);
    if (gpApp)
        gpApp->mfShutdownServer(0);
    gnQuitRequest = 1;
}

// ---------------------------------------------------------------- cheats

static CSObject* CheatPlayer(int alive)
{
    // Null when cheats are off or no fitting player is found, so callers need a single test. God
    // mode and give ask for a living player; notarget, fly and noclip also accept a dead one.
    if (!CheatsOn())
        return nullptr;
    return alive ? LivingSenderPlayer() : SenderPlayer();
}

void Cmd_God()
{
    if (ForwardedHere())
        return;
    CSObject* p = CheatPlayer(1);
    if (!p)
        return;
    // Flips the bit, and the message then reads the new state.
    p->flags ^= FL_GODMODE;
    SenderPrintf(p->flags & FL_GODMODE ? "godmode ON\n" : "godmode OFF\n");
}

void Cmd_NoTarget()
{
    if (ForwardedHere())
        return;
    CSObject* p = CheatPlayer(0);
    if (!p)
        return;
    p->flags ^= 0x80;
    SenderPrintf(p->flags & 0x80 ? "notarget ON\n" : "notarget OFF\n");
}

void Cmd_Fly()
{
    if (ForwardedHere())
        return;
    CSObject* p = CheatPlayer(0);
    if (!p)
        return;
    // Switching off sets 3, whatever the movetype was before flying began.
    p->movetype = p->movetype == 5 ? 3 : 5;
    SenderPrintf(p->movetype == 5 ? "flymode ON\n" : "flymode OFF\n");
}

void Cmd_NoClip()
{
    if (ForwardedHere())
        return;
    CSObject* p = CheatPlayer(0);
    if (!p)
        return;
    // Decided once before movetype is overwritten, since the marker and the message below depend
    // on the same choice.
    int on = p->movetype != 8;
    p->movetype = on ? 8 : 3;
    p->ps->ePM = on ? 1 : 0;   // the movement's noclip marker
    SenderPrintf(on ? "noclip ON\n" : "noclip OFF\n");
}

// ---------------------------------------------------------------- levels

void Cmd_MapsLoop()
{
    if (gCmd.mfArgc() < 2)
    {
        gpSystem->mfPrintf(5, "mapsloop <name> : start a new maps list\n");
        return;
    }
    SGameCommandLink& g = gGameCommandLink;
    // A missing entry or a list without maps ends the command here, before the running server is
    // shut down for it.
    if (!g.mpfnCompileMapsLoop || g.mpfnCompileMapsLoop(gCmd.mfArgv(1)) <= 0)
        return;
    gClient.mDemoLoop = -1;
    if (gServer.mbActive && gpApp)
        gpApp->mfShutdownServer(0);
    // Queued as text and not called directly, so the first map starts through the ordinary command
    // buffer.
    gCmd.mfAddText("nextmap\n");
}

void Cmd_NextMap()
{
    SGameCommandLink& g = gGameCommandLink;
    // Read before the game is cleared, so SpawnLevel can tell whether a server was already running
    // when the command began.
    int ranBefore = gServer.mbActive;
    char level[64];
    // With a maps loop the next entry is started; without one the current level is started again,
    // and with no level name there is nothing to do.
    if (g.mpfnMapsLoopEntries && g.mpfnMapsLoopEntries() > 0)
    {
        const char* next = g.mpfnNextMapsLoopEntry ? g.mpfnNextMapsLoopEntry() : nullptr;
        if (!next)
        {
            gpSystem->mfPrintf(3, "No maps in loop\n");
            return;
        }
        CutLevelName(level, next);
        ClearGame(0);
    }
    else
    {
        if (!gServer.mName[0])
            return;
        snprintf(level, sizeof level, "%s", gServer.mName);
        // Repeating the same level passes 1 and puts the surviving lines back into the buffer; the
        // loop branch above passes 0 and leaves them out.
        ClearGame(1);
        gSurvivingLines.mfAppendToBuffer();
    }
    SpawnLevel(level, ranBefore, 1);
}

void Cmd_Restart()
{
    if (!gServer.mbActive)
    {
        gpSystem->mfPrintf(3, "Only the server may restart\n");
        return;
    }
    char level[64];
    // The name is copied out first, so that neither ClearGame nor the spawn depends on the
    // server's own buffer staying unchanged.
    snprintf(level, sizeof level, "%s", gServer.mName);
    // Any extra word after the command turns the argument to 1; the word itself is not read.
    ClearGame(gCmd.mfArgc() >= 2);
    gSurvivingLines.mfAppendToBuffer();
    SpawnLevel(level, 1, 0);
}

void Cmd_ChangeLevel()
{
    if (gCmd.mfArgc() != 2)
    {
        gpSystem->mfPrintf(5, "changelevel <levelname> : continue game on a new level\n");
        return;
    }
    if (!gServer.mbActive || gClient.mPlaying)
    {
        gpSystem->mfPrintf(5, "Only the server may changelevel\n");
        return;
    }
    char level[64];
    CutLevelName(level, gCmd.mfArgv(1));
    // The hook runs before ClearGame and the spawn, while the old level is still the current one.
    gServer.mfRunClientHook();
    ClearGame(0);
    gSurvivingLines.mfAppendToBuffer();
    // Set after ClearGame and before the spawn, so that mfSpawnServer runs with the mark in place.
    gServer.mbChangingLevel = 1;
    SpawnLevel(level, 1, 0);
}

// A new connection starts without the lines of the last game.
void Cmd_Connect()
{
    // Without an address the lines are kept, as no new connection is asked for.
    if (gCmd.mfArgc() >= 2)
        gSurvivingLines.mfClear();
    CL_Connect_f();
}

// ---------------------------------------------------------------- name, color

// Server messages 8 and 15 go to every client.
static SSizeBuf* AllClients()
{
    return &gServer.reliable_datagram_buf;
}

void Cmd_Name()
{
    // A name typed locally goes to the client's handler. Only a command that arrived from a client
    // changes the player record and is announced to the others.
    if (gCmd.mnSource != CMD_SOURCE_CLIENT)
    {
        CL_Name_f();
        return;
    }
    SServerClient* cl = CommandSender();
    if (!cl || !cl->mpPlayer || gCmd.mfArgc() != 2)
        return;
    char name[128];
    if (!CleanClientText(name, sizeof name, gCmd.mfArgv(1)))
        return;
    char* old = cl->mpPlayer->mName;
    // Ends the stored name within its field before strcmp and the broadcast read it.
    old[sizeof cl->mpPlayer->mName - 1] = 0;
    if (!strcmp(old, name))
        return;
    // A first name, replacing an empty one or "unconnected", is set without a message. The
    // broadcast must come before the copy below, because old points into the record that the copy
    // overwrites.
    if (old[0] && strcmp(old, "unconnected"))
        gServer.mfBroadcastPrintf(0, 5, "'%s' renamed to '%s'\n", old, name);
    snprintf(old, sizeof cl->mpPlayer->mName, "%s", name);
    gNet.mfMSG_WriteByte(AllClients(), 8);
    gNet.mfMSG_WriteByte(AllClients(), gServer.mfSlotOf(cl));
    gNet.mfMSG_WriteString(AllClients(), name);
}

void Cmd_Color()
{
    if (gCmd.mnSource != CMD_SOURCE_CLIENT)
    {
        CL_Color_f();
        return;
    }
    SServerClient* cl = CommandSender();
    if (!cl || !cl->mpPlayer || gCmd.mfArgc() < 2)
        return;
    long color = 0;
    // The whole int range is accepted here and limited afterwards, so 300 ends as 255 and -5 as 0,
    // while a word such as "red" changes nothing.
    if (!ReadNumber(gCmd.mfArgv(1), -2147483647L - 1, 2147483647L, &color))
        return;
    // From game type 3 on only 1 and 2 are kept; 7 becomes 1.
    if (gnGameType >= 3)
        color = color == 1 || color == 2 ? color : 1;
    // As the bot rows limit it, and within the byte of message 15.
    if (color < 0)
        color = 0;
    if (color > 255)
        color = 255;
    int slot = gServer.mfSlotOf(cl);
    cl->mpPlayer->persistant[2] = (short)color;
    // The colour a client gives while signing on (before "begin") is its
    // team as well: the slot's player object exists from the connect on.
    CSObject* obj = slot + 1 < MAX_OBJECTS ? gServer.mpObjects[slot + 1] : nullptr;
    // Client slot 0 owns object 1, slot 1 object 2 and so on. Comparing ps with the client's
    // record confirms that the object really belongs to this client before its team is changed.
    if (obj && !obj->freed && obj->ps && obj->ps == cl->mpPlayer)
        SetPlayerTeam(obj, (int)color);
    // The carried flag is dropped only on this path, after the new team is set.
    if (CSObject* player = SenderPlayer())
    {
        SetPlayerTeam(player, (int)color);
        DropCarriedFlag(player);
    }
    gNet.mfMSG_WriteByte(AllClients(), 15);
    gNet.mfMSG_WriteByte(AllClients(), slot);
    gNet.mfMSG_WriteByte(AllClients(), (int)color);
    // The message names both the client slot and its object number, which is one higher.
    gNet.mfMSG_WriteShort(AllClients(), slot + 1);
}

void Cmd_Version()
{
    gpSystem->mfPrintf(5, "Version %4.2f\n", 2.00);
    gpSystem->mfPrintf(5, "Exe: 16:13:21 Nov 16 2001\n");
}

// ---------------------------------------------------------------- players

void Cmd_Kill()
{
    if (ForwardedHere())
        return;
    CSObject* p = SenderPlayer();
    if (!p)
        return;
    // Keeps the suicide handler from running on a player who is already dead.
    if (p->health <= 0 || p->deadflag)
    {
        SenderPrintf("Can't suicide -- allready dead!\n");
        return;
    }
    if (gPrGlobals.Suicide)
        gPrGlobals.Suicide(p);
}

void Cmd_Pause()
{
    if (ForwardedHere())
        return;
    SServerClient* cl = CommandSender();
    if (!cl)
        return;
    if (!cv_Pausable.mnValue)
    {
        SenderPrintf("Pause not allowed.\n");
        return;
    }
    // With a second client connected the command ends without a message; only a disallowed pause
    // is answered.
    if (ActiveClients() > 1)
        return;
    gServer.paused = !gServer.paused;
    gServer.mfBroadcastPrintf(0, 5, gServer.paused ? "%s paused the game\n" : "%s unpaused the game\n",
                              ClientName(cl));
    // Sends the new state and not a toggle, so a client does not need to know the earlier one.
    gNet.mfMSG_WriteByte(AllClients(), 18);
    gNet.mfMSG_WriteByte(AllClients(), gServer.paused);
}

void Cmd_Kick()
{
    if (!NeedServer() || gCmd.mfArgc() < 2)
        return;
    const char* who = gCmd.mfArgv(1);
    for (int i = 0; i < gServer.mnMaxClients; i++)
    {
        SServerClient* cl = &gServer.mpClients[i];
        // Names compare without regard to case. The return after the drop means that of two
        // players with the same name only the one in the lower slot goes.
        if (!cl->mbInUse || !cl->mpPlayer || strcasecmp(cl->mpPlayer->mName, who))
            continue;
        const char* kicker = gnDedicated ? "Console" : (cl_Name.mpString ? cl_Name.mpString : "");
        char text[1024];
        // "kick bob too loud" gives the reason "too loud": AfterFirstWord skips the name.
        if (gCmd.mfArgc() > 2)
            snprintf(text, sizeof text, "Kicked by %s: %s\n", kicker, AfterFirstWord());
        else
            snprintf(text, sizeof text, "Kicked by %s\n", kicker);
        gServer.mfDropClient(cl, 0, "Client kick off", text);
        return;
    }
}

void Cmd_Ping()
{
    if (ForwardedHere())
        return;
    if (!CommandSender())
        return;
    SenderPrintf("Client ping times:\n");
    for (int i = 0; i < gServer.mnMaxClients; i++)
    {
        SServerClient* cl = &gServer.mpClients[i];
        if (!cl->mbInUse)
            continue;
        // A ping outside 0 to 1 second, the upper end excluded, shows as 999; 0.05 shows as 50.
        float ping = cl->mPing >= 0 && cl->mPing < 1 ? cl->mPing : 0.999f;
        SenderPrintf("%4i %s\n", (int)(ping * 1000), ClientName(cl));
    }
}

void Cmd_GetScore()
{
    if (ForwardedHere())
        return;
    SServerClient* to = CommandSender();
    if (!to || !to->mpSocket)
        return;
    if (gCmd.mfArgc() != 2)
    {
        gpSystem->mfPrintf(5, "GetScore <ClientNum>: Get ping for current client\n");
        return;
    }
    long n = 0;
    // Numbers past the client slots stand for bots, 48 of them: with 8 slots the range is 0 to 55,
    // and 10 means bot 2.
    if (!ReadNumber(gCmd.mfArgv(1), 0, gServer.mnMaxClients + 47, &n))
        return;
    if (n >= gServer.mnMaxClients) {
        // A bot: its bot number is the number past the client slots.
        SListLink* bots = BotList();
        for (SListLink* l = bots->mpNext; l != bots; l = l->mpNext) {
            CS_Bot_Object* bot = BotOfLink(l);
            // Freed bots and those without a player state are passed over. When no bot has the
            // number, nothing is sent.
            if (bot->freed || !bot->ps || bot->BotInterfaceNum != n - gServer.mnMaxClients)
                continue;
            SSizeBuf* m = &to->mpSocket->mMessage;
            // Message 9 carries number and score, message 10 object id, number, frags and ping.
            // The client branch below writes the same fields in the same order, so both must
            // change together; a bot's ping is sent as 0.
            gNet.mfMSG_WriteByte(m, 9);
            gNet.mfMSG_WriteByte(m, (int)n);
            gNet.mfMSG_WriteFloat(m, bot->ps->score);
            gNet.mfMSG_WriteByte(m, 10);
            gNet.mfMSG_WriteShort(m, bot->s.Id);
            gNet.mfMSG_WriteByte(m, (int)n);
            gNet.mfMSG_WriteShort(m, bot->ps->frags);
            gNet.mfMSG_WriteFloat(m, 0);
            return;
        }
        return;
    }
    SServerClient* cl = &gServer.mpClients[n];
    // Object numbers run one ahead of client slots, so the bound is tested on n + 1.
    CSObject* player = n + 1 < MAX_OBJECTS ? gServer.mpObjects[n + 1] : nullptr;
    if (!cl->mbInUse || !cl->mpPlayer || !player || player->freed)
        return;
    SSizeBuf* m = &to->mpSocket->mMessage;
    gNet.mfMSG_WriteByte(m, 9);
    gNet.mfMSG_WriteByte(m, (int)n);
    gNet.mfMSG_WriteFloat(m, cl->mpPlayer->score);
    gNet.mfMSG_WriteByte(m, 10);
    gNet.mfMSG_WriteShort(m, player->s.Id);
    gNet.mfMSG_WriteByte(m, (int)n);
    gNet.mfMSG_WriteShort(m, cl->mpPlayer->frags);
    gNet.mfMSG_WriteFloat(m, cl->mPing);
}

void Cmd_Nothing() {}

void Cmd_Give()
{
    if (ForwardedHere())
        return;
    if (gCmd.mfArgc() < 2)
        return;
    CSObject* p = CheatPlayer(1);
    if (!p)
        return;
    char item[64];
    CleanClientText(item, sizeof item, gCmd.mfArgv(1));
    SGameCommandLink& g = gGameCommandLink;
    // Handled before the amount is read, so "give all 50" ignores the 50.
    if (!strcasecmp(item, "all"))
    {
        if (g.mpfnGiveAll)
            g.mpfnGiveAll(p);
        return;
    }
    // -1 asks for the item's own amount and stays when no third word is given. A third word that
    // is not a number counts as 0.
    int amount = -1;
    if (gCmd.mfArgc() > 2)
    {
        long long a = strtoll(gCmd.mfArgv(2), nullptr, 10);
        a = a < 0 ? -a : a;
        amount = a > 9999 ? 9999 : (int)a;
    }
    // Without a game entry nothing is given; the item table then only decides whether the name is
    // reported as unknown.
    int known = g.mpfnGiveItem ? g.mpfnGiveItem(p, item, amount) : FindItemByClassname(item) != nullptr;
    if (!known)
        gpSystem->mfPrintf(5, "Unknown item '%s'\n", item);
}

void Cmd_Drop()
{
    if (ForwardedHere())
        return;
    CSObject* p = SenderPlayer();
    if (!p || gCmd.mfArgc() < 2 || !gGameCommandLink.mpfnDropItem)
        return;
    char item[64];
    CleanClientText(item, sizeof item, gCmd.mfArgv(1));
    gGameCommandLink.mpfnDropItem(p, item);
}

void Cmd_SetTeam()
{
    if (ForwardedHere())
        return;
    CSObject* p = SenderPlayer();
    long team = 0;
    // Only whole numbers from 0 to 9 count; "12" or "x" leaves the team as it is, without a
    // message.
    if (p && gCmd.mfArgc() >= 2 && ReadNumber(gCmd.mfArgv(1), 0, 9, &team))
        SetPlayerTeam(p, (int)team);
}

void Cmd_Observer()
{
    if (ForwardedHere())
        return;
    // Sets the flag and does not toggle it, so repeating the command changes nothing.
    if (CSObject* p = SenderPlayer())
        p->flags |= 0x400000;
}

void Cmd_UseMediPack()
{
    if (ForwardedHere())
        return;
    CSObject* p = SenderPlayer();
    if (p && gGameCommandLink.mpfnUseMedicalPack)
        gGameCommandLink.mpfnUseMedicalPack(p);
}

// Takes the same route as Cmd_Status, but gathers the lines in one buffer and sends them in a
// single print.
void Cmd_Score()
{
    if (gCmd.mnSource == CMD_SOURCE_LOCAL && !gServer.mbActive)
    {
        gCmd.mfForwardToServer();
        return;
    }
    if (!gServer.mbActive)
        return;
    SServerClient* to = CommandSender();
    if (gCmd.mnSource == CMD_SOURCE_CLIENT && !to)
        return;
    char text[1024];
    int len = 0;
    text[0] = 0;
    for (int i = 0; i < gServer.mnMaxClients; i++)
    {
        SServerClient* cl = &gServer.mpClients[i];
        if (!cl->mbInUse || !cl->mpPlayer)
            continue;
        char line[200];
        int n = snprintf(line, sizeof line, "%s  %i\n", ClientName(cl), cl->mpPlayer->frags);
        // snprintf returns the length the line needed, so 200 or more means it was cut. The sum
        // must stay under 1024 to leave room for the closing null.
        if (n < 0 || n >= (int)sizeof line || len + n >= (int)sizeof text)
            continue;   // a line that does not fit is left out
        // Copies the null as well, which the next line then overwrites, so text is a complete
        // string after each turn.
        memcpy(text + len, line, (size_t)n + 1);
        len += n;
    }
    SenderPrintf("%s", text);
}

// ---------------------------------------------------------------- master list

void Cmd_GetMasterData()
{
    // A running query is stopped at once, but the new one is queued. When the queued command runs,
    // the flag is 0 and it goes straight to the query below.
    if (gNet.mbMasterQuery)
    {
        gCmd.mfExecuteString("stopmasterdata", CMD_SOURCE_LOCAL);
        gCmd.mfAddText("getmasterdata\n");
        return;
    }
    gNet.mfQueryMasterServer();
}

void Cmd_StopMasterData()
{
    gNet.mbMasterQuery = 0;
}

// ---------------------------------------------------------------- save games

// ---------------------------------------------------------------- save games

// The local player's name without its colour codes (a backslash and "c" up
// to and including the next "|"); empty on a dedicated server or without a
// local player record.
static std::string LocalPlayerName()
{
    // The player record of client slot 0 is taken as the local player's.
    if (gnDedicated || gClient.mState == 0 || !gServer.mpClients || gServer.mnMaxClients < 1
        || !gServer.mpClients[0].mpPlayer)
        return "";
    const char* n = gServer.mpClients[0].mpPlayer->mName;
    std::string out;
    for (size_t i = 0; n[i] && out.size() < 255; i++) {
        // A name written as \c12|Bob gives "Bob". Without a closing bar the backslash is kept as
        // an ordinary character.
        if (n[i] == '\\' && (n[i + 1] == 'c' || n[i + 1] == 'C')) {
            const char* bar = strchr(n + i, '|');
            if (bar) {
                // Stops on the bar itself; the loop's own step then moves past it.
                i = (size_t)(bar - n);
                continue;
            }
        }
        out += n[i];
    }
    return out;
}

// The slot folder: SavePath, the user as one folder component, "slot%i".
// The user's folder is created for a save.
static std::string SlotFolder(const std::string& user, int slot, bool create)
{
    std::string base = gszSavePath;
    // Trailing separators go, so the joins below do not double them: "save/" with the component
    // "Bob" and slot 3 gives "save/Bob/slot3".
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\'))
        base.pop_back();
    std::string u = SaveFolderComponent(user.c_str());
    if (!u.empty())
        base += base.empty() ? u : "/" + u;
    std::error_code ec;
    // With the error code a failure does not throw, and it is not checked here. The slot folder
    // itself is not created by this call.
    if (create && !base.empty())
        std::filesystem::create_directories(base, ec);
    return (base.empty() ? "" : base + "/") + "slot" + std::to_string(slot);
}

// s= and u= arguments; any other argument gives the slot when plain is set.
static void SaveArguments(std::string* user, int* slot, bool plain)
{
    // Later arguments override earlier ones, and values not given keep what the caller put in.
    // "loadgame 4" means slot 4, while saving passes plain as false and so ignores a bare number.
    for (int i = 1; i < gCmd.mfArgc(); i++) {
        const char* a = gCmd.mfArgv(i);
        if (!strncasecmp(a, "s=", 2))
            *slot = atoi(a + 2);
        else if (!strncasecmp(a, "u=", 2))
            *user = a + 2;
        else if (plain)
            *slot = atoi(a);
    }
}

void Cmd_SaveGame()
{
    // Kept between calls, so saves without a slot number rotate: 1, 2, up to 15, then 0 and 1
    // again. It starts over when the program does.
    static int snAutoSlot = 0;
    if (!NeedServer())
        return;
    // Only the default; a u= argument replaces it.
    std::string user = LocalPlayerName();
    int slot = -1;
    SaveArguments(&user, &slot, false);
    // -1 marks that no slot was given, so "s=-1" also picks the rotating slot.
    if (slot == -1) {
        snAutoSlot = (snAutoSlot + 1) % 16;
        slot = snAutoSlot;
    }
    std::string folder = SlotFolder(user, slot, true);
    gpSystem->mfPrintf(3, "game saved on the directory %s\n", folder.c_str());
    if (!WriteSaveSlot(folder))
        gpSystem->mfPrintf(3, "couldn't write the saved game in %s\n", folder.c_str());
}

void Cmd_LoadGame()
{
    if (gCmd.mfArgc() < 2)
        return;
    // Released before the load is tried, so the loop is gone even when the load fails.
    gServer.mfFreeMapsLoop();
    std::string user = LocalPlayerName();
    int slot = -1;
    SaveArguments(&user, &slot, true);
    std::string folder = SlotFolder(user, slot, false);
    gpSystem->mfPrintf(3, "game load from the directory %s\n", folder.c_str());
    // Both a result of 1 and an active server are needed before slots and bots are touched.
    if (gServer.mfLoadGame(folder.c_str()) != 1 || !gServer.mbActive)
        return;
    // Slots are marked and the bots' lines rebuilt before the local client connects to the loaded
    // game.
    gServer.mfMarkLoadedSlots();
    RebuildBotLines();
    RunConnectLocal();
}

void Cmd_ClearCache()
{
    // Removes what the folder holds but not the folder; an empty path does nothing.
    DeleteFolderContents(gszCachePath);
}

void Cmd_NotYet()
{
    NotAvailableYet();
}
