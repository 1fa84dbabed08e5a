// The server player: client packets, client commands, user information and
// the user commands run through the player movement.
#include "Engine/Server/ServerPlayer.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include "Engine/App/Cmd.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Server/Game/GameObjects/PlayerAnim.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/Weapons.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerVariables.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Basic/TextUtil.h"
#include "System/Win32/SystemDriver.h"

#define STEP_CATCH(name) \
    } catch (...) { if (gpSystem) gpSystem->mfPushHistory("%s at line %i", name, step); throw; }

// A connect never followed by a packet is let go this many seconds after its
// accept or the peer's last request. A client asks again every 5 s while no
// accept reaches it: on a lossy line two of its requests in a row may be
// lost, and the third must still find its slot.
enum { MAX_USERCMDS = 63, FORGED_CONNECT_TIMEOUT = 16 };

static CSObject* PlayerObject(SServerClient* cl)
{
    if (!cl->mpPlayer)
        return nullptr;
    int n = cl->mpPlayer->numObj;
    return n >= 0 && n < MAX_OBJECTS ? gServer.mpObjects[n] : nullptr;
}

void CServerPlayer::mfRunClients()
{
    int step = 0;
    try {
    for (int i = 0; i < gServer.mnMaxClients; i++) {
        step = i;
        SServerClient* cl = &gServer.mpClients[i];
        gServer.mpCurClient = cl;
        gServer.mpCurPlayer = PlayerObject(cl);
        gServer.mbCurDropped = 0;
        if (cl->mbInUse && !mfReadClientMessage() && cl->mbInUse)
            gServer.mfDropClient(cl, 0, "Dropped due to read fail");
        if (!cl->mbActive && cl->mpPlayer)
            memset(&cl->mpPlayer->cmd, 0, sizeof cl->mpPlayer->cmd);
    }
    gServer.mpCurClient = nullptr;
    gServer.mpCurPlayer = nullptr;
    STEP_CATCH("CServerPlayer::mfRunClients")
}

int CServerPlayer::mfReadClientMessage()
{
    int step = 0;
    try {
    SServerClient* cl = gServer.mpCurClient;
    SSocket* s = cl->mpSocket;
    for (;;) {
        step = 1;
        int r = gNet.mfGetMessage(s);
        if (r == -1) {
            gpSystem->mfPrintf(3, "CServerPlayer::mfReadClientMessage failed\n");
            return 0;
        }
        step = 2;
        double now = gNet.mdTime;
        if (s->mdLastMessageTime == 0)
            s->mdLastMessageTime = now;
        if (r == 0) {
            step = 3;
            double quiet = now - s->mdLastMessageTime;
            bool out = cl->mbActive ? quiet > sv_timeout.mValue : quiet > sv_loadtimeout.mValue;
            // A connect that was never followed by a packet is forged or lost;
            // a peer that still asks (its accept was lost) is counted from
            // its last request.
            double asked = s->mdLastRequestTime > cl->mdAcceptTime ? s->mdLastRequestTime : cl->mdAcceptTime;
            if (!cl->mbPeerSpoke && now - asked > double(FORGED_CONNECT_TIMEOUT) && cl->mdAcceptTime > 0)
                out = true;
            if (out) {
                gpSystem->mfPrintf(3, "Client '%s' timeout\n", cl->mpPlayer ? cl->mpPlayer->mName : "");
                gServer.mfDropClient(cl, 0, "Dropped due to timeout");
                return 0;
            }
            return 1;
        }
        step = 4;
        s->mdLastMessageTime = now;
        cl->mbPeerSpoke = 1;
        SSizeBuf* m = &s->mReceive;
        while (cl->mbInUse) {
            if (m->mbBadRead) {
                gpSystem->mfPrintf(3, "CServerPlayer::mfReadClientMessage: badread\n");
                return 0;
            }
            int code = m->mnReadPos >= m->mnCurSize ? -1 : gNet.mfMSG_ReadChar(m);
            if (code == -1)
                break;
            switch (code) {
            case 1:
                break;
            case 2: {
                int c = gNet.mfMSG_ReadByte(m);
                const char* reason = gNet.mfMSG_ReadString(m);
                char text[NET_MAXSTRING];
                snprintf(text, sizeof text, "%s", reason);
                gServer.mfDropClient(cl, c, text);
                return 0;
            }
            case 3:
            case 4:
                if (!mfReadUserCommands(code == 3))
                    return 0;
                break;
            case 5: {
                const char* line = gNet.mfMSG_ReadString(m);
                char text[NET_MAXSTRING];
                snprintf(text, sizeof text, "%s", line);
                if (!m->mbBadRead)
                    gCmd.mfExecuteString(text, 0);
                break;
            }
            case 6: {
                const char* info = gNet.mfMSG_ReadString(m);
                char text[NET_MAXSTRING];
                snprintf(text, sizeof text, "%s", info);
                if (!m->mbBadRead)
                    mfUserInfo(text);
                break;
            }
            case 7: {
                gNet.mfMSG_ReadLong(m);
                int ack = gNet.mfMSG_ReadLong(m);
                int cmdAck = gNet.mfMSG_ReadLong(m);
                if (!m->mbBadRead) {
                    cl->mnLastAckMessage = ack;
                    cl->mnCmdAck = cmdAck;
                }
                break;
            }
            default:
                gpSystem->mfPrintf(3, "CServerPlayer::mfReadClientMessage: unknown command %d\n", code);
                return 0;
            }
            if (gServer.mbCurDropped || !cl->mbInUse)
                return 0;
        }
        if (!cl->mbInUse)
            return 0;
    }
    STEP_CATCH("CServerPlayer::mfReadClientMessage")
}

int CServerPlayer::mfReadUserCommands(int delta)
{
    SServerClient* cl = gServer.mpCurClient;
    SSizeBuf* m = &cl->mpSocket->mReceive;
    cl->mnDeltaMessage = delta ? cl->mnLastAckMessage : -1;
    int n = gNet.mfMSG_ReadByte(m);
    if (m->mbBadRead || n < 1 || n > MAX_USERCMDS) {
        gpSystem->mfPrintf(3, "CServerPlayer::mfReadUserCommands: bad command count %i\n", n);
        m->mbBadRead = 1;
        return 0;
    }
    SUCmd cmds[MAX_USERCMDS];
    SUCmd prev = {};
    for (int i = 0; i < n; i++) {
        gNet.mfMSG_ReadDeltaUserCmd(m, &prev, &cmds[i]);
        prev = cmds[i];
    }
    if (m->mbBadRead) {
        gpSystem->mfPrintf(3, "CServerPlayer::mfReadUserCommands: badread\n");
        return 0;
    }
    // Only a message the ring still holds counts as acknowledged.
    int age = cl->mnCurMessage - cl->mnLastAckMessage;
    if (age >= 1 && age <= CLIENT_FRAMES - 1)
        cl->frames[cl->mnLastAckMessage & (CLIENT_FRAMES - 1)].acktime = gServer.mTime;
    else
        cl->mnDeltaMessage = -1;
    if (!cl->mbActive) {
        cl->mnDeltaMessage = -1;
        return 1;
    }
    CSObject* player = gServer.mpCurPlayer;
    CDeferredFrees deferred;   // touches may free what the player touched
    for (int i = 0; i < n && cl->mbInUse && !gServer.mbCurDropped; i++) {
        if (!player || !player->ps)
            break;
        if (!std::isfinite(cmds[i].time))
            continue;
        if (cmds[i].time > cmds[n - 1].time)
            continue;
        player->ps->cmd = cmds[i];
        mfClientThink(player, &cmds[i]);
    }
    return 1;
}

void CServerPlayer::mfUserInfo(const char* text)
{
    SServerClient* cl = gServer.mpCurClient;
    PlayerState* ps = cl->mpPlayer;
    CSObject* player = gServer.mpCurPlayer;
    const char* v;
    if (*(v = Info_ValueForKey(text, "cg_nopredictItems")))
        cl->mbPredictItems = atoi(v) == 0;
    if (*(v = Info_ValueForKey(text, "cl_model")) && ps) {
        char model[sizeof ps->mModelName];
        snprintf(model, sizeof model, "%s", v);
        if (char* dot = strrchr(model, '.'))
            if (!strchr(dot, '/') && !strchr(dot, '\\'))
                *dot = 0;
        size_t len = strlen(model);
        if (len + 4 < sizeof model)
            strcat(model, ".nmd");
        bool ok = len > 0 && len + 4 < sizeof model && NPathInsideFolder(model) && model[0] != '/' &&
                  model[0] != '\\';
        if (!ok) {
            gServer.mfClientPrintf(cl, 0, 5, "Can't set model '%s' (use default) \n", model);
            snprintf(model, sizeof model, "%s", "players/soldier.nmd");
        }
        snprintf(ps->mModelName, sizeof ps->mModelName, "%s", model);
    }
    if (*(v = Info_ValueForKey(text, "cl_menu")) && ps) {
        if (atoi(v))
            ps->rfFlags |= 0x2;
        else
            ps->rfFlags &= ~0x2;
    }
    if (*(v = Info_ValueForKey(text, "rate"))) {
        int r = atoi(v);
        if (cl->mpSocket && cl->mpSocket->mnKind == 1)
            r = 99999;
        else
            r = r < 1000 ? 1000 : r > 90000 ? 90000 : r;
        cl->mnRate = r;
    }
    if (*(v = Info_ValueForKey(text, "snaps"))) {
        int s = atoi(v);
        s = s < 1 ? 1 : s > 30 ? 30 : s;
        cl->mnSnapInterval = 1000 / s;
    }
    if (*(v = Info_ValueForKey(text, "net_crypt")) && cl->mpSocket) {
        cl->mpSocket->mbCryptAllowed = 1;
        cl->mpSocket->mnPeerCrypt = atoi(v);
    }
    if (*(v = Info_ValueForKey(text, "cl_console")) && ps) {
        if (atoi(v))
            ps->rfFlags |= 0x1;
        else
            ps->rfFlags &= ~0x1;
    }
    if (*(v = Info_ValueForKey(text, "cl_autoswitch")) && ps)
        ps->autoswitch = atoi(v) != 0;
    (void)player;
}

static int ServerPointContents(const float* p) { return gServer.mWorld.mfPointContents(p); }

void CServerPlayer::mfClientThink(CSObject* player, SUCmd* cmd)
{
    PlayerState* ps = player ? player->ps : nullptr;
    if (!ps)
        return;
    memcpy(ps->velocity, player->velocity, sizeof ps->velocity);
    memcpy(ps->origin, player->origin, sizeof ps->origin);
    float t = cmd->time;
    // A time that is not a number is held at the lower bound and runs nothing.
    if (!(t >= gServer.mTime - 1))
        t = gServer.mTime - 1;
    if (t > gServer.mTime + 0.2f)
        t = gServer.mTime + 0.2f;
    cmd->time = t;
    if (t - ps->commandTime < 0.001f)
        return;
    if (gServer.mIntermissionTime != 0) {
        ps->commandTime = t;
        mfIntermissionThink(player, cmd);
        return;
    }
    // Only a client can be dropped for inactivity (a bot has none).
    if (player->client && mfInactivityCheck(player, cmd))
        return;
    if (player->movetype == 8)
        ps->ePM = 1;
    else if (ps->stats[0] <= 0)
        ps->ePM = 3;
    else if (gnTaskIntroState)
        ps->ePM = 2;
    else
        ps->ePM = 0;
    ps->gravity = GetVariableValue("sv_gravity");
    ps->speed = GetVariableValue("sv_Speed");
    if (ps->powerups[1] != 0)
        ps->speed *= 1.3f;

    SPlayerMove move = {};
    move.ps = ps;
    move.cmd = *cmd;
    move.tracemask = 0x2010103;
    move.caller = 1;
    move.trace = PlayerMoveTrace;
    move.pointcontents = ServerPointContents;
    int oldEvents = ps->eventSequence;
    gPlayerMove.mfPlayerMove(&move);
    if (ps->eventSequence != oldEvents)
        player->eventTime = gServer.mTime;
    PlayerStateToObjectState(ps, &player->s, 1);

    memcpy(player->origin, ps->origin, sizeof ps->origin);
    memcpy(player->velocity, ps->velocity, sizeof ps->velocity);
    player->angles[0] = (float)(int)ps->viewangles[0];
    player->angles[1] = (float)(int)ps->viewangles[1];
    player->angles[2] = 0;
    memcpy(player->mins, move.mins, sizeof move.mins);
    memcpy(player->maxs, move.maxs, sizeof move.maxs);
    player->waterlevel = (short)move.waterlevel;
    player->watertype = move.watertype;
    if (ps->groundObjectNum == 1023 || ps->groundObjectNum < 0 || ps->groundObjectNum >= MAX_OBJECTS) {
        player->flags &= ~FL_ONGROUND;
        player->groundobject = nullptr;
    } else {
        player->flags |= FL_ONGROUND;
        player->groundobject = gServer.mpObjects[ps->groundObjectNum];
    }
    if (move.onLadderFlag)
        player->flags |= 0x100000;
    else
        player->flags &= ~0x100000;
    player->mfLink();
    mfClientEvents(player, oldEvents);
    if (ps->ePM == 0) {
        if (player->movetype != 8)
            G_TouchTriggers(player);
        mfTouchObjects(player, &move);
    }
    ps->oldbuttons = ps->buttons;
    ps->buttons = cmd->buttons;
    ps->latched_buttons |= ps->buttons & ~ps->oldbuttons;
    if (ps->stats[0] > 0) {
        Think_Weapon(player);
        PlayerLegsAnimation(player);
        PlayerAimBones(player);
        Model_Animate(player);
    } else if (gPrGlobals.time > ps->respawnTime) {
        int force = (int)GetVariableValue("g_forceRespawn");
        if ((force > 0 && gPrGlobals.time > ps->respawnTime + force) || (cmd->buttons & 1)) {
            cmd->buttons = 0;
            ps->buttons = 0;
            RespawnPlayer(player);
        }
    }
}

void CServerPlayer::mfIntermissionThink(CSObject* player, SUCmd* cmd)
{
    PlayerState* ps = player->ps;
    ps->rfFlags &= ~0x8004;
    ps->oldbuttons = ps->buttons;
    ps->buttons = cmd->buttons;
    if ((ps->buttons & 1) && !(ps->oldbuttons & 1))
        ps->readyToExit = !ps->readyToExit;
}

int CServerPlayer::mfInactivityCheck(CSObject* player, SUCmd* cmd)
{
    PlayerState* ps = player->ps;
    float now = gPrGlobals.time;
    if (sv_Inactivity.mValue == 0) {
        ps->inactivityTime = now + 60;
        ps->inactivityWarning = 0;
        return 0;
    }
    if (cmd->forwardmove || cmd->sidemove || cmd->upmove || (cmd->buttons & 1)) {
        ps->inactivityTime = now + sv_Inactivity.mValue;
        ps->inactivityWarning = 0;
        return 0;
    }
    if (now > ps->inactivityTime) {
        gServer.mfDropClient(0, "Dropped due to inactivity");
        return 1;
    }
    if (now > ps->inactivityTime - 10 && !ps->inactivityWarning) {
        ps->inactivityWarning = 1;
        gServer.mfClientPrintf(gServer.mpCurClient, 0, 5, "Ten seconds until inactivity drop!\n");
    }
    return 0;
}

void CServerPlayer::mfClientEvents(CSObject* player, int oldEventSequence)
{
    PlayerState* ps = player->ps;
    int from = oldEventSequence;
    if (from < ps->eventSequence - 2)
        from = ps->eventSequence - 2;
    for (int i = from; i < ps->eventSequence; i++)
        if (ps->events[i & 1] == 68)
            PlayerLandAnimation(player);
}

void CServerPlayer::mfTouchObjects(CSObject* player, SPlayerMove* move)
{
    int n = move->numtouch < 32 ? move->numtouch : 32;
    for (int i = 0; i < n; i++) {
        bool seen = false;
        for (int k = 0; k < i; k++)
            seen |= move->touchents[k] == move->touchents[i];
        int num = move->touchents[i];
        if (seen || num < 0 || num >= MAX_OBJECTS)
            continue;
        CSObject* other = gServer.mpObjects[num];
        if (!other || other->freed)
            continue;
        if (!player->client && player->touch)
            player->mfTouch(other, nullptr, nullptr);
        other->mfTouch(player, nullptr, nullptr);
    }
}

void CServerPlayer::mfWoundEvent(int type)
{
    if (!gbTacticalRules || type < 1 || type > 8)
        return;
    gPlayerMove.mfAddEvent(73 + type, 0);
}
