// The application's console commands: the one table registered at start-up,
// and the helpers its rows share.
#include "Engine/App/AppCommands.h"
#include "Engine/App/AppCommandRows.h"
#include "Engine/App/GameCommandLink.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/AviPlay.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/Interface.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerCommands.h"
#include "System/Win32/SystemDriver.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>

// The HUD's requests: its chat line and menus open on its next frame.
static void Cmd_Message() { gInterface.mbChatWanted = 1; gInterface.mbChatTeam = 0; }
static void Cmd_TeamMessage() { gInterface.mbChatWanted = 1; gInterface.mbChatTeam = 1; }
static void Cmd_JoinMenu() { gInterface.mbJoinWanted = 1; }
static void Cmd_BotCommand() { gInterface.mbCommandWanted = 1; }
static void Cmd_Taunt() { gInterface.mbTauntWanted = 1; }


SGameCommandLink gGameCommandLink;

// Which rows a client (CMD_CLIENT) or the server we are connected to
// (CMD_SERVER) may run; every other row runs only for lines of this machine.
static const SAppCommand gaRows[] = {
    // game, server and player state
    { "status",          Cmd_Status,          CMD_CLIENT },
    { "quit",            Cmd_Quit,            0 },
    { "god",             Cmd_God,             CMD_CLIENT },
    { "notarget",        Cmd_NoTarget,        CMD_CLIENT },
    { "fly",             Cmd_Fly,             CMD_CLIENT },
    { "noclip",          Cmd_NoClip,          CMD_CLIENT },
    { "lev",             Cmd_Lev,             0 },
    { "mapsloop",        Cmd_MapsLoop,        0 },
    { "nextmap",         Cmd_NextMap,         0 },
    { "restart",         Cmd_Restart,         0 },
    { "changelevel",     Cmd_ChangeLevel,     0 },
    { "connect",         Cmd_Connect,         0 },
    { "reconnect",       CL_Reconnect_f,      CMD_SERVER },
    { "disconnect",      CL_Disconnect_f,     0 },
    { "name",            Cmd_Name,            CMD_CLIENT },
    { "color",           Cmd_Color,           CMD_CLIENT },
    { "version",         Cmd_Version,         CMD_CLIENT },
    { "kill",            Cmd_Kill,            CMD_CLIENT },
    { "pause",           Cmd_Pause,           CMD_CLIENT },
    { "prespawn",        Cmd_Prespawn,        CMD_CLIENT },
    { "spawn",           Cmd_Spawn,           CMD_CLIENT },
    { "begin",           Cmd_Begin,           CMD_CLIENT },
    { "kick",            Cmd_Kick,            0 },
    { "ping",            Cmd_Ping,            CMD_CLIENT },
    { "getscore",        Cmd_GetScore,        CMD_CLIENT },
    { "load",            Cmd_Nothing,         0 },
    { "save",            Cmd_Nothing,         0 },
    { "give",            Cmd_Give,            CMD_CLIENT },
    { "drop",            Cmd_Drop,            CMD_CLIENT },
    { "setteam",         Cmd_SetTeam,         CMD_CLIENT },
    { "observer",        Cmd_Observer,        CMD_CLIENT },
    { "usemedipack",     Cmd_UseMediPack,     CMD_CLIENT },
    { "score",           Cmd_Score,           CMD_CLIENT },
    { "startdemos",      Demo_StartDemos_f,   0 },
    { "demos",           Demo_Demos_f,        0 },
    { "stopdemo",        Demo_StopDemo_f,     0 },
    { "getmasterdata",   Cmd_GetMasterData,   0 },
    { "stopmasterdata",  Cmd_StopMasterData,  0 },
    { "savegame",        Cmd_SaveGame,        0 },
    { "loadgame",        Cmd_LoadGame,        0 },
    { "ClearCache",      Cmd_ClearCache,      0 },
    { "PlayIntro",       PlayIntro_f,         0 },
    // chat, weapons, bindings, tools and bots
    { "say",             Cmd_Say,             CMD_CLIENT },
    { "say_team",        Cmd_SayTeam,         CMD_CLIENT },
    { "message",         Cmd_Message,         0 },
    { "teammessage",     Cmd_TeamMessage,     0 },
    { "joinmenu",        Cmd_JoinMenu,        0 },
    { "botcommand",      Cmd_BotCommand,      0 },
    { "taunt",           Cmd_Taunt,           0 },
    { "tell",            Cmd_Tell,            CMD_CLIENT },
    { "weapon",          Cmd_Weapon,          CMD_CLIENT },
    { "weapprev",        Cmd_WeapPrev,        CMD_CLIENT },
    { "weapnext",        Cmd_WeapNext,        CMD_CLIENT },
    { "zoomon",          Cmd_ZoomOn,          CMD_CLIENT },
    { "zoomoff",         Cmd_ZoomOff,         CMD_CLIENT },
    { "bind",            Cmd_Bind,            0 },
    { "unbind",          Cmd_UnBind,          0 },
    { "isbinded",        Cmd_IsBinded,        0 },
    { "statmem",         Cmd_StatMem,         0 },
    { "Togglemenu",      Cmd_ToggleMenu,      0 },
    { "dir",             Cmd_Dir,             0 },
    { "screenshot",      Cmd_ScreenShot,      0 },
    { "buildrmap",       Cmd_BuildRMap,       0 },
    { "build_all_rmaps", Cmd_BuildAllRMaps,   0 },
    { "loadrmap",        Cmd_LoadRMap,        0 },
    { "savermap",        Cmd_SaveRMap,        0 },
    { "RecalcJumpPads",  Cmd_RecalcJumpPads,  0 },
    { "ClearMGMFrames",  Cmd_ClearMGMFrames,  0 },
    { "bot",             Cmd_Bot, 0 },
    { "bornbot",         Cmd_BornBot, 0 },
    { "removebot",       Cmd_RemoveBot, 0 },
    { "ai_botsdump",     Cmd_AIBotsDump,      0 },
    { "vr_ResetTrackers", Cmd_ResetTrackers,  0 },
    { "aviplay",         AviPlay_f,           0 },
};
// Pins the size of the table: adding or dropping a row stops the build until this number is
// changed with it.
static_assert(sizeof gaRows / sizeof gaRows[0] == 74, "the application has 74 commands");

// The returned rows have static storage, so the pointer stays valid for the whole run. The count
// may be null when the caller does not want it.
const SAppCommand* AppCommandTable(int* count)
{
    if (count)
        *count = (int)(sizeof gaRows / sizeof gaRows[0]);
    return gaRows;
}

void RegisterAppCommands()
{
    // A name that already exists keeps its present handler and flags, so calling this twice adds
    // nothing the second time.
    for (const SAppCommand& r : gaRows)
        if (!gCmd.mfCommandExists(r.mpName))
            gCmd.mfAddCommand(r.mpName, r.mpfnHandler, r.mnFlags);
    ConnectGameCommandLink();
}

// ---------------------------------------------------------------- shared

int ForwardedHere()
{
    // A forwarded command passes through its handler twice. Typed here, the source is local, the
    // line is sent off and the handler stops on the 1. When the server runs the client's line the
    // source is no longer local, so 0 comes back and the handler does its work.
    if (gCmd.mnSource != CMD_SOURCE_LOCAL)
        return 0;
    gCmd.mfForwardToServer();
    return 1;
}

// Gives null for a line typed on this machine as well as for an unusable slot, so callers that
// treat the two differently must look at gCmd.mnSource themselves, as Chat does.
SServerClient* CommandSender()
{
    if (gCmd.mnSource != CMD_SOURCE_CLIENT)
        return nullptr;
    SServerClient* cl = gServer.mpCurClient;
    // The pointer must lie inside the slot array, since SenderPlayer goes on to turn it into a
    // slot number and from that into an object index.
    if (!cl || !gServer.mpClients || cl < gServer.mpClients || cl >= gServer.mpClients + gServer.mnMaxClients)
        return nullptr;
    return cl->mbInUse ? cl : nullptr;
}

CSObject* SenderPlayer()
{
    SServerClient* cl = CommandSender();
    // A client that has not signed on (or whose player is gone) has nothing to act on.
    if (!cl || !cl->mbActive || !cl->mpPlayer)
        return nullptr;
    // Player objects sit one above their slots: slot 0 plays object 1, slot 3 object 4. Number 0
    // is therefore never a player and is refused with the numbers beyond the table.
    int num = gServer.mfSlotOf(cl) + 1;
    if (num <= 0 || num >= MAX_OBJECTS)
        return nullptr;
    CSObject* obj = gServer.mpObjects[num];
    // The player state is checked here so that callers can use ps on the result without a test of
    // their own, as Zoom does.
    if (!obj || obj->freed || !obj->ps)
        return nullptr;
    return obj;
}

CSObject* LivingSenderPlayer()
{
    CSObject* p = SenderPlayer();
    // Both conditions are needed: a player with health left but deadflag set is still treated as
    // not living.
    return p && p->health > 0 && !p->deadflag ? p : nullptr;
}

void SenderPrintf(const char* fmt, ...)
{
    // The text is cut to 1023 characters. It is formatted here once and then passed on as an
    // argument of "%s", so a percent sign in a player's name or chat is not read as a format a
    // second time.
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (SServerClient* cl = CommandSender())
        gServer.mfClientPrintf(cl, 0, 5, "%s", text);
    else
        gpSystem->mfPrintf(5, "%s", text);
}

int NeedServer()
{
    // Callers return at once on 0; the message has already been printed to this machine's console.
    if (gServer.mbActive)
        return 1;
    gpSystem->mfPrintf(5, "The server is not active...\n");
    return 0;
}

void NotAvailableYet()
{
    gpSystem->mfPrintf(5, "\"%s\" is not available yet\n", gCmd.mfArgv(0));
}

int CheatsOn()
{
    if (cv_Developer.mnValue >= 1)
        return 1;
    gpSystem->mfPrintf(3, "Cheat codes are disabled\n");
    return 0;
}

const char* ClientName(const SServerClient* cl)
{
    // A slot without a player gives an empty string instead of null, so the result can go straight
    // into "%s" or strcasecmp.
    return cl && cl->mpPlayer ? cl->mpPlayer->mName : "";
}

int CleanClientText(char* out, int size, const char* text)
{
    int n = 0;
    // With no room even for the closing zero, out is left untouched.
    if (size <= 0)
        return 0;
    // The bytes are read as unsigned because 254, which marks a combat order, would be negative in
    // a signed char and fail the test against 32. Dropped bytes take no room: "a\nb" gives "ab"
    // and length 2. With size 4, "abcdef" stops at "abc", leaving the last byte for the zero. A
    // null text counts as empty.
    for (const unsigned char* p = (const unsigned char*)(text ? text : ""); *p && n < size - 1; p++)
        if (*p >= 32)
            out[n++] = (char)*p;
    out[n] = 0;
    return n;
}

void CutLevelName(char* out, const char* name)
{
    if (!name)
        name = "";
    size_t len = strlen(name);
    // The caller's buffer must hold at least 64 bytes: 63 characters and the zero. A name of 70
    // characters is reported and loses its last 7; one of exactly 63 passes without a warning.
    // Null is taken as an empty name.
    if (len > 63)
    {
        gpSystem->mfPrintf(3, "Level name too long, cut to 63 characters: %.63s\n", name);
        len = 63;
    }
    memcpy(out, name, len);
    out[len] = 0;
}

void ClearGame(int keep)
{
    // Any nonzero keep is passed on as 1. Before the application object exists there is nothing to
    // clear and the call does nothing.
    if (gpApp)
        gpApp->mfClearMemory(keep ? 1 : 0);
}
