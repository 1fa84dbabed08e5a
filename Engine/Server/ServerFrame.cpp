// The server frame: new clients into slots, the clients' packets, the object
// frame, the rules, and the send step with the game context's fragments and
// the keep-alives.
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include "Engine/App/RealNorvaApp.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerPlayer.h"
#include "Engine/Server/ServerVariables.h"
#include "System/Win32/SystemDriver.h"

#define STEP_CATCH(name) \
    } catch (...) { if (gpSystem) gpSystem->mfPushHistory("%s at line %i", name, step); throw; }

// Whether the local interface has the input (the menu or the console is up).
int (*gpfnInterfaceHoldsInput)() = nullptr;

double ServerHostTime() { return gNet.mfUpdateTime(); }

static bool SameHost(const SSocket* a, const SSocket* b)
{
    return a && b && a->mAddr.mnAddr == b->mAddr.mnAddr;
}

void CServer::mfFrame()
{
    int step = 0;
    try {
    step = 1;
    MSG_Clear(&datagram_buf);
    step = 2;
    mfUpdatePing(-1);
    step = 3;
    mfCheckForNewClients();
    step = 4;
    int active = 0;
    for (int i = 0; i < mnMaxClients; i++)
        active += mpClients[i].mbInUse && mpClients[i].mbActive;
    bool held = (active <= 1 && (paused || (gpfnInterfaceHoldsInput && gpfnInterfaceHoldsInput())))
                || mfHeldForLoadedPlayers(ServerHostTime());
    if (!held) {
        gPrGlobals.framenum++;
        gPrGlobals.prevtime = gPrGlobals.time;
        gPrGlobals.frametime = (float)gHostState.mdFrameTime;
        mTime += (float)gHostState.mdFrameTime;
        gPrGlobals.time = mTime;
    }
    step = 5;
    CServerPlayer::mfRunClients();
    step = 6;
    if (!held && !sv_NoPhysics.mnValue) {
        gServerEventHeap.mfCleanHeap();
        Fussy_Life_Of_Objects();
    }
    step = 7;
    mfRulesFrame();
    step = 8;
    gReferenceMap.mfCheckBuildVars();
    step = 9;
    mfSendClientMessages();
    step = 10;
    if (mTime - mdLastHeartbeat >= 300) {
        gNet.mfPublishServer();
        mdLastHeartbeat = mTime;
    }
    STEP_CATCH("CServer::mfFrame")
}

void CServer::mfCheckForNewClients()
{
    TRACE_TRY
    double now = ServerHostTime();
    while (SSocket* s = gNet.mfCheckNewConnections()) {
        int slot = -1;
        for (int i = 0; i < mnMaxClients; i++)
            if (!mpClients[i].mbInUse) {
                slot = i;
                break;
            }
        // A source host keeps only a few slots that have not signed on.
        int pending = 0;
        for (int i = 0; i < mnMaxClients; i++)
            if (mpClients[i].mbInUse && !mpClients[i].mbActive && SameHost(mpClients[i].mpSocket, s))
                pending++;
        if (slot < 0 || pending >= MAX_PENDING_PER_HOST) {
            if (slot < 0)
                gpSystem->mfPrintf(3, "Server: no free clients\n");
            else
                gpSystem->mfPrintf(3, "Server: too many connections from %s\n", s->mszAddress);
            gNet.mfCloseSocket(s);
            break;
        }
        mpClients[slot].mpSocket = s;
        mfConnectClient(slot);
        mpClients[slot].mdAcceptTime = now;
        mpClients[slot].mbPeerSpoke = 0;
        gNet.mnConnectedClients++;
        mnClients++;
        gNet.mfPublishServer();
    }
    TRACE_CATCH("CServer::mfCheckForNewClients")
}

void CServer::mfConnectClient(int slot)
{
    TRACE_TRY
    SServerClient* cl = &mpClients[slot];
    SSocket* sock = cl->mpSocket;
    gpSystem->mfPrintf(14, "Client %s connected\n", sock ? sock->mszAddress : "");
    PlayerState* player = cl->mpPlayer;
    PlayerState* cur = cl->mpCurPlayer;
    PlayerState before = {};
    if (player)
        before = *player;
    double accepted = cl->mdAcceptTime;
    int spoke = cl->mbPeerSpoke;
    memset(cl, 0, sizeof *cl);
    cl->mpPlayer = player;
    cl->mpCurPlayer = cur;
    cl->mpSocket = sock;
    cl->mdAcceptTime = accepted;
    cl->mbPeerSpoke = spoke;

    if (sock) {
        bool local = sock->mnPort == NET_LOOPSERVERPORT || sock->mAddr.mnAddr == htonl(0x7f000001);
        sock->mnKind = local ? 1 : 2;
        sock->mbCryptAllowed = 0;
        sock->mnPeerCrypt = 0;
    }
    cl->mbInUse = 1;
    cl->mbActive = 0;
    cl->mnPlayerIndex = 0;
    cl->mnPlayerIndex2 = -1;
    cl->mnNumPlayers = sv_numplayers.mnValue < 1 ? sv_numplayers.mnValue : 1;
    cl->mnRate = 16384;
    cl->mnSnapInterval = 50;
    cl->mbRateDelayed = 0;
    cl->mnDeltaMessage = -1;
    cl->mdNextSnapshot = ServerHostTime() - 0.001;

    if (mfSlotLoaded(slot) && player) {
        *player = before;
    } else {
        mfInitClientObject(slot);
        if (cl->mpPlayer) {
            snprintf(cl->mpPlayer->mName, sizeof cl->mpPlayer->mName, "%s", "unconnected");
            InitPlayerState(cl->mpPlayer);
            if (mbChangingLevel)
                memcpy(cl->mpPlayer->stats, before.stats, sizeof before.stats);
        }
    }
    mfSendGameContext(cl);
    if (cl->mbInUse)
        mfStartNamedSound(cl, "Music/MyMus.wav", 16, 255);
    TRACE_CATCH("CServer::mfConnectClient")
}

void CServer::mfInitClientObject(int slot)
{
    SServerClient* cl = &mpClients[slot];
    int num = slot + 1;
    if (num < 0 || num >= max_objects)
        gpSystem->mfFatal("OBJ_NUM: bad number %i", num);
    CSObject* obj = mpObjects[num];
    if (!obj) {
        obj = mfCreateObject(0, 0, 0);
        if (!obj)
            return;
        mpObjects[num] = obj;
        obj->s.Id = num;
    }
    if (!cl->mpPlayer)
        cl->mpPlayer = obj->ps ? obj->ps : new PlayerState();
    memset(cl->mpPlayer, 0, sizeof *cl->mpPlayer);
    cl->mpPlayer->numObj = num;
    cl->mpCurPlayer = cl->mpPlayer;
    obj->client = cl;
    obj->ps = cl->mpPlayer;
    obj->global_id = ++global_id_counter;
    obj->s.Id = num;
    obj->mass = 100;
    obj->think = Player_think;
    obj->movetype = 3;
    obj->nextthink = gPrGlobals.time + 1.1f;
}

void CServer::Fussy_Life_Of_Objects()
{
    int step = 0;
    try {
    step = 1;
    if (gPrGlobals.StartFrame)
        gPrGlobals.StartFrame();
    step = 2;
    {
    CDeferredFrees deferred;
    for (int i = 0; i < num_objects && i < MAX_OBJECTS; i++) {
        CSObject* o = mpObjects[i];
        if (!o)
            continue;
        if (o->freed) {
            G_FreeObject(o);
            continue;
        }
        if (o->client && (!o->client->mpPlayer || o->client->mpPlayer->numObj != i))
            continue;
        if (gPrGlobals.time - o->eventTime > 0.3f) {
            if (o->s.eEvent > 32) {
                o->s.eEvent = 32;
                if (o->ps) {
                    o->ps->externalEvent = 0;
                    o->ps->events[0] = o->ps->events[1] = 0;
                }
            }
            if (o->freeAfterEvent) {
                G_FreeObject(o);
                continue;
            }
        }
        if (!o->freeAfterEvent)
            o->mfMove();
    }
    }
    step = 3;
    if (gPrGlobals.EndFrame)
        gPrGlobals.EndFrame();
    if (gPrGlobals.relinkCount)
        gPrGlobals.relinkCount--;
    STEP_CATCH("CServer::Fussy_Life_Of_Objects()")
}

void CServer::mfUpdatePing(int slot)
{
    int from = slot < 0 ? 0 : slot, to = slot < 0 ? mnMaxClients : slot + 1;
    for (int i = from; i < to && i < mnMaxClients; i++) {
        SServerClient* cl = &mpClients[i];
        if (!cl->mbInUse || !cl->mbActive) {
            cl->mPing = 0.999f;
            continue;
        }
        float sum = 0;
        int n = 0;
        for (const SServerClientFrame& f : cl->frames)
            if (f.acktime > 0) {
                sum += f.acktime - f.senttime;
                n++;
            }
        float p = n ? sum / n : 0;
        if (p > 0.999f)
            p = 0.999f;
        if (p < 0)
            p = 0;
        cl->mPing = p;
    }
}

void CServer::mfSendClientDatagram(int slot)
{
    TRACE_TRY
    SServerClient* cl = &mpClients[slot];
    unsigned char dbuf[SERVER_MSGSIZE], rbuf[SERVER_MSGSIZE];
    SSizeBuf msg = {}, rel = {};
    msg.mpData = dbuf;
    msg.mnMaxSize = sizeof dbuf;
    msg.mbAllowOverflow = 1;
    rel = msg;
    rel.mpData = rbuf;

    CSObject* player = cl->mpPlayer ? mpObjects[cl->mpPlayer->numObj & (MAX_OBJECTS - 1)] : nullptr;
    if (GetVariableValue("write_orgs") != 0 && player) {
        if (FILE* f = fopen("srv_org", "a")) {
            fprintf(f, "%10.3f %10.3f\n", player->s.tPos.trBase[1], player->s.tPos.trBase[2]);
            fclose(f);
        }
    }
    char info[NET_MAXSTRING];
    GetModifiedVariables(VF_SERVER, info, sizeof info);
    if (info[0]) {
        gNet.mfMSG_WriteByte(&rel, 16);
        gNet.mfMSG_WriteString(&rel, info);
        gNet.mfSendReliable(cl->mpSocket, &rel);
    }
    mpCurClient = cl;
    if (player)
        mfWriteSnapshot(player, &msg);
    if (msg.mbOverflowed) {
        mfDropClient(cl, 1, "Dropped due to write fail");
        return;
    }
    if (datagram_buf.mnCurSize && datagram_buf.mnCurSize <= msg.mnMaxSize - msg.mnCurSize)
        MSG_WriteData(&msg, datagram_buf.mpData, datagram_buf.mnCurSize);
    if (gNet.mfSendUnreliable(cl->mpSocket, &msg) < 0) {
        mfDropClient(cl, 1, "Dropped due to write fail");
        return;
    }
    cl->mnCurMessage++;
    TRACE_CATCH("CServer::mfSendClientDatagram")
}

void CServer::mfSendClientMessages()
{
    TRACE_TRY
    if (reliable_datagram_buf.mnCurSize) {
        for (int i = 0; i < mnMaxClients; i++)
            if (mpClients[i].mbInUse && mpClients[i].mpSocket)
                gNet.mfSendReliable(mpClients[i].mpSocket, &reliable_datagram_buf);
        MSG_Clear(&reliable_datagram_buf);
    }
    double now = ServerHostTime();
    for (int i = 0; i < mnMaxClients; i++) {
        SServerClient* cl = &mpClients[i];
        if (!cl->mbInUse || !cl->mpSocket || now <= cl->mdNextSnapshot)
            continue;
        SSocket* s = cl->mpSocket;
        if (cl->mbActive) {
            mfSendClientDatagram(i);
            if (!cl->mbInUse)
                continue;
            cl->mnLastDatagramSize = s->mMessage.mnCurSize;
            cl->mnLastReliableSize = s->mReliable.mnCurSize;
            gNet.mfTransmit(s, s->mMessage.mnCurSize, s->mMessage.mpData);
        } else {
            if (gNet.mfCanSendReliable(s) && s->mBacklog.mnCurSize) {
                unsigned char buf[CONTEXT_FRAGMENT + 8];
                SSizeBuf frag = {};
                frag.mpData = buf;
                frag.mnMaxSize = sizeof buf;
                int n = s->mBacklog.mnCurSize;
                bool last = n <= CONTEXT_FRAGMENT;
                if (!last)
                    n = CONTEXT_FRAGMENT;
                gNet.mfMSG_WriteByte(&frag, last ? 25 : 24);
                gNet.mfMSG_WriteShort(&frag, n);
                MSG_WriteData(&frag, s->mBacklog.mpData, n);
                gNet.mfSendReliable(s, &frag);
                if (last) {
                    MSG_Clear(&s->mBacklog);
                } else {
                    memmove(s->mBacklog.mpData, s->mBacklog.mpData + n, s->mBacklog.mnCurSize - n);
                    s->mBacklog.mnCurSize -= n;
                }
            }
            if (now - cl->mdLastKeepAlive > 0.5) {
                unsigned char nop = 1;
                SSizeBuf k = {};
                k.mpData = &nop;
                k.mnMaxSize = k.mnCurSize = 1;
                cl->mdLastKeepAlive = now;
                if (gNet.mfSendUnreliable(s, &k) < 0) {
                    mfDropClient(cl, 1, "Dropped due to write fail");
                    continue;
                }
            }
            if (gNet.mfHasPendingData(s))
                gNet.mfTransmit(s, s->mMessage.mnCurSize, s->mMessage.mpData);
        }
        MSG_Clear(&s->mMessage);
    }
    ClearModifiedVariables(VF_SERVER);
    TRACE_CATCH("CServer::mfSendClientMessages")
}
