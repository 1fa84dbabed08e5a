// Server messages: prints, centre prints, sounds, the game context with its
// base states, and the client drop.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "Engine/Client/Client.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "System/Win32/SystemDriver.h"

// Every text buffer handed to Format has this size, so a longer print is cut to 1023 characters
// plus the terminator.
enum { PRINT_BUFFER = 1024 };

// Takes no size argument: out must have room for PRINT_BUFFER bytes, whatever the caller declares.
static void Format(char* out, const char* fmt, va_list ap)
{
    vsnprintf(out, PRINT_BUFFER, fmt, ap);
}

// Writes message 4 as style, level and text in that order. The buffer is not checked here, so
// callers test the client and its socket first.
static void WritePrint(SSizeBuf* buf, int style, int level, const char* text)
{
    gNet.mfMSG_WriteByte(buf, 4);
    gNet.mfMSG_WriteByte(buf, style);
    gNet.mfMSG_WriteByte(buf, level);
    gNet.mfMSG_WriteString(buf, text);
}

// Queues the print in the socket's mMessage buffer, while the centre prints below use mReliable. A
// null client or one without a socket is passed over before the arguments are formatted.
void CServer::mfClientPrintf(SServerClient* cl, int style, int level, const char* fmt, ...)
{
    if (!cl || !cl->mpSocket)
        return;
    char text[PRINT_BUFFER];
    va_list ap;
    va_start(ap, fmt);
    Format(text, fmt, ap);
    va_end(ap);
    WritePrint(&cl->mpSocket->mMessage, style, level, text);
}

// Goes to mpCurClient, which mfDropClient points at the dropped client while it runs; with no
// current client nothing happens.
void CServer::mfLocalPrintf(int style, int level, const char* fmt, ...)
{
    if (!mpCurClient || !mpCurClient->mpSocket)
        return;
    char text[PRINT_BUFFER];
    va_list ap;
    va_start(ap, fmt);
    Format(text, fmt, ap);
    va_end(ap);
    WritePrint(&mpCurClient->mpSocket->mMessage, style, level, text);
}

void CServer::mfCurrentClientPrintf(const char* fmt, ...)
{
    if (!mpCurClient || !mpCurClient->mpSocket)
        return;
    char text[PRINT_BUFFER];
    va_list ap;
    va_start(ap, fmt);
    Format(text, fmt, ap);
    va_end(ap);
    WritePrint(&mpCurClient->mpSocket->mMessage, 0, 5, text);
}

// Formats once and sends the same text to everyone. A client whose mbActive was cleared by
// mfSendGameContext is left out until it is active again.
void CServer::mfBroadcastPrintf(int style, int level, const char* fmt, ...)
{
    char text[PRINT_BUFFER];
    va_list ap;
    va_start(ap, fmt);
    Format(text, fmt, ap);
    va_end(ap);
    for (int i = 0; i < mnMaxClients; i++)
        if (mpClients[i].mbInUse && mpClients[i].mbActive && mpClients[i].mpSocket)
            WritePrint(&mpClients[i].mpSocket->mMessage, style, level, text);
}

void CServer::mfCenterPrintf(SServerClient* cl, const char* fmt, ...)
{
    if (!cl || !cl->mpSocket)
        return;
    char text[PRINT_BUFFER];
    va_list ap;
    va_start(ap, fmt);
    Format(text, fmt, ap);
    va_end(ap);
    gNet.mfMSG_WriteByte(&cl->mpSocket->mReliable, 20);
    gNet.mfMSG_WriteString(&cl->mpSocket->mReliable, text);
}

// Message 21 differs from the plain centre print, message 20, by the float that stands before the
// text.
void CServer::mfCenterPrintfTime(SServerClient* cl, float seconds, const char* fmt, ...)
{
    if (!cl || !cl->mpSocket)
        return;
    char text[PRINT_BUFFER];
    va_list ap;
    va_start(ap, fmt);
    Format(text, fmt, ap);
    va_end(ap);
    gNet.mfMSG_WriteByte(&cl->mpSocket->mReliable, 21);
    gNet.mfMSG_WriteFloat(&cl->mpSocket->mReliable, seconds);
    gNet.mfMSG_WriteString(&cl->mpSocket->mReliable, text);
}

// Returns 0 only when the level state is not 2. A result of 1 does not mean that anyone was sent
// the sound: it is also returned during a client frame and when no client passes the hearing test.
int CServer::mfStartSound(const char* name, int channel, int flags, CSObject* obj, const float* origin,
                          const float* velocity, const float* direction, int group, int volume)
{
    if (gbClientFrame)
        return 1;
    if (mnState != 2)
        return 0;
    int slot = mfSoundIndex(name);
    // Bit 0x80 announces an object number in the message, so it is forced on whenever an object is
    // given.
    if (obj)
        flags |= 0x80;
    std::vector<unsigned char> row;
    // The hearing filter needs a positioned sound (0x01) tied to an object (0x80), without bit
    // 0x10, and a loaded world model. Otherwise every active client with a socket gets the
    // message.
    bool useRow = (flags & 0x01) && (flags & 0x80) && !(flags & 0x10) && gWorld.mcpModel;
    if (useRow) {
        CModelBsp* bsp = gWorld.mcpModel;
        int cluster = gWorld.mfLeafCluster(gWorld.mfPointLeaf(obj->origin));
        int bytes = bsp->mnVisRowBytes > 0 ? bsp->mnVisRowBytes : 4;
        unsigned char* r = bsp->mfClusterPHS(cluster);
        row.assign(r, r + bytes);
    }
    for (int i = 0; i < mnMaxClients; i++) {
        SServerClient* cl = &mpClients[i];
        if (!cl->mbInUse || !cl->mbActive || !cl->mpSocket)
            continue;
        // Client i owns object i + 1, because slot 0 holds the world.
        CSObject* own = mpObjects[i + 1];
        bool hears = !useRow || own == obj;
        // The source's own client skips this test. A cluster below 0 hears everything; cluster 13
        // is looked up in byte 1, bit 5 (mask 0x20) of the row, and a cluster past the row's end
        // hears nothing.
        if (!hears && own) {
            int c = gWorld.mfLeafCluster(gWorld.mfPointLeaf(own->origin));
            hears = c < 0 || ((size_t)(c >> 3) < row.size() && (row[c >> 3] & (1 << (c & 7))));
        }
        if (!hears)
            continue;
        SSizeBuf* m = &cl->mpSocket->mMessage;
        gNet.mfMSG_WriteByte(m, 11);
        gNet.mfMSG_WriteByte(m, flags);
        gNet.mfMSG_WriteShort(m, slot);
        // The flags byte is what tells a reader which fields follow, so their order is fixed:
        // object, origin, velocity, direction, channel, volume, group.
        if (flags & 0x80)
            gNet.mfMSG_WriteShort(m, obj ? obj->s.Id : 0);
        const float zero[3] = {};
        if (flags & 0x01)
            gNet.mfMSG_WriteVector(m, origin ? origin : (obj ? obj->origin : zero));
        if (flags & 0x02)
            gNet.mfMSG_WriteVector(m, velocity ? velocity : zero);
        if (flags & 0x04)
            for (int k = 0; k < 3; k++)
                gNet.mfMSG_WriteAngle16(m, direction ? direction[k] : 0);
        if (flags & 0x08)
            gNet.mfMSG_WriteByte(m, channel);
        if (flags & 0x20)
            gNet.mfMSG_WriteByte(m, volume);
        if (flags & 0x40)
            gNet.mfMSG_WriteByte(m, group);
    }
    return 1;
}

// The counter and the last-sound fields are updated even when the index is out of range and
// nothing is sent.
void CServer::mfStartSound(CSObject* obj, int channel, int soundIndex, float volume, float)
{
    mnSoundStarts++;
    mpLastSoundObject = obj;
    mnLastSound = soundIndex;
    const char* name = soundIndex >= 0 && soundIndex < mnSounds ? mapSoundNames[soundIndex] : nullptr;
    // With the object the flags become 0xA8: object, channel and volume are sent but no position.
    // As 0x01 is missing, the hearing filter stays off.
    if (name)
        mfStartSound(name, channel, 0x08 | 0x20, obj, nullptr, nullptr, nullptr, 0, (int)volume);
}

// Sends the name itself instead of a slot, so the sound list is neither searched nor extended, and
// uses the reliable buffer. Of the flag bits only 0x20 adds a field here.
void CServer::mfStartNamedSound(SServerClient* cl, const char* name, int flags, int volume)
{
    if (mnState != 2 || !cl || !cl->mpSocket)
        return;
    SSizeBuf* r = &cl->mpSocket->mReliable;
    gNet.mfMSG_WriteByte(r, 13);
    gNet.mfMSG_WriteByte(r, flags);
    gNet.mfMSG_WriteString(r, name);
    if (flags & 0x20)
        gNet.mfMSG_WriteByte(r, volume);
}

// The backlog takes a whole block or nothing: a context that does not fit
// drops the client.
static bool ToBacklog(SServerClient* cl, SSizeBuf* block, const char* what)
{
    SSocket* s = cl->mpSocket;
    // The overflow mark is tested as well as the size, since the size of an overflowed block says
    // nothing about what was meant to be in it.
    if (block->mbOverflowed || block->mnCurSize > s->mBacklog.mnMaxSize - s->mBacklog.mnCurSize) {
        gpSystem->mfPrintf(3, "%s of level '%s' does not fit into the client's backlog\n", what, gServer.mName);
        // The drop closes the socket and clears cl->mpSocket, so s must not be used after this
        // call.
        gServer.mfDropClient(cl, 0, "Dropped due to write fail");
        return false;
    }
    MSG_WriteData(&s->mBacklog, block->mpData, block->mnCurSize);
    return true;
}

enum { BACKLOG_SIZE = 65536 };
// One buffer shared by both context builders. Each must hand its block to ToBacklog, which copies
// it, before another InitBlock starts over on the same bytes.
static unsigned char gabBlock[BACKLOG_SIZE];

static void InitBlock(SSizeBuf* b)
{
    *b = {};
    b->mpData = gabBlock;
    b->mnMaxSize = BACKLOG_SIZE;
    b->mbAllowOverflow = 1;
}

// Builds the level description in one block, in a fixed order that the reader has to follow.
// Nothing reaches the client's backlog until the block is complete.
void CServer::mfSendGameContext(SServerClient* cl)
{
    TRACE_TRY
    if (!cl || !cl->mpSocket)
        return;
    SSizeBuf b;
    InitBlock(&b);
    char text[PRINT_BUFFER];
    snprintf(text, sizeof text, "\nVersion %4.2f Server\n", 7.0);
    WritePrint(&b, 0, 5, text);

    gNet.mfMSG_WriteByte(&b, 6);
    gNet.mfMSG_WriteFloat(&b, 7.0f);
    gNet.mfMSG_WriteShort(&b, gbResourcesKept ? 1 : 0);
    gNet.mfMSG_WriteByte(&b, mnMaxClients);
    // A game of a task (a mission) carries the task mark 0x80 on its type.
    gNet.mfMSG_WriteByte(&b, gnGameType + (mpRules && mpRules->mpTask ? 0x80 : 0));
    gNet.mfMSG_WriteLong(&b, GameModeCode());
    CSObject* world = mpObjects[0];
    if (world && world->message && world->message[0])
        snprintf(text, sizeof text, "\\b0/255/255/255|%s\n\n", world->message);
    else
        snprintf(text, sizeof text, "\\b255/40/40/255|%s\n\n", "No Name");
    gNet.mfMSG_WriteString(&b, text);
    // A string's place in the list is its slot number, and mfStartSound later sends just that
    // number. The zero byte after the last name reads as an empty string and ends the list.
    for (int i = 0; i < mnModels; i++)
        gNet.mfMSG_WriteString(&b, mapModelNames[i]);
    gNet.mfMSG_WriteByte(&b, 0);
    for (int i = 0; i < mnSounds; i++)
        gNet.mfMSG_WriteString(&b, mapSoundNames[i]);
    gNet.mfMSG_WriteByte(&b, 0);
    // Effectors are counted in front instead of being ended by a zero byte, as each name is
    // followed by its flags.
    gNet.mfMSG_WriteLong(&b, mnEffectors);
    for (int i = 0; i < mnEffectors; i++) {
        gNet.mfMSG_WriteString(&b, mapEffectorNames[i]);
        gNet.mfMSG_WriteLong(&b, manEffectorFlags[i]);
    }
    mfRestoreForcedVariables();
    // The count is written before mfApplyForcedVariables runs and the pairs after it, so that call
    // must leave mnForced unchanged.
    gNet.mfMSG_WriteShort(&b, mnForced);
    mfApplyForcedVariables();
    for (int i = 0; i < mnForced; i++) {
        gNet.mfMSG_WriteString(&b, maForced[i].mpName);
        gNet.mfMSG_WriteString(&b, maForced[i].mpValue);
    }
    // Fog: the world-spawn object's fields once it has them.
    gNet.mfMSG_WriteString(&b, "None");
    gNet.mfMSG_WriteFloat(&b, 1.0f);
    gNet.mfMSG_WriteFloat(&b, 1.0f);
    gNet.mfMSG_WriteFloat(&b, 1.0f);
    gNet.mfMSG_WriteFloat(&b, 1.0f);
    char info[NET_MAXSTRING];
    GetVariablesInfo(VF_SERVER | VF_SERVERINFO, info, sizeof info);
    if (info[0]) {
        gNet.mfMSG_WriteByte(&b, 16);
        gNet.mfMSG_WriteString(&b, info);
    }
    gNet.mfMSG_WriteByte(&b, 19);
    gNet.mfMSG_WriteByte(&b, 1);
    // Cleared before ToBacklog, so a drop for lack of space does not run ClientDisconnect for this
    // client.
    cl->mbActive = 0;
    cl->mnContextMessage = cl->mnCurMessage;
    ToBacklog(cl, &b, "The game context");
    TRACE_CATCH("CServer::mfSendGameContext")
}

// Sends the base states as differences from an all-zero state, so no earlier state is needed to
// read them.
void CServer::mfGameContextSnapShot(SServerClient* cl)
{
    TRACE_TRY
    if (!cl || !cl->mpSocket)
        return;
    SSizeBuf b;
    InitBlock(&b);
    static const SObjectState zero = {};
    for (int i = 0; i < num_objects && i < MAX_OBJECTS; i++) {
        CSObject* o = mpObjects[i];
        if (!o || o->freed)
            continue;
        bool shows = o->s.ModIndex || o->s.renderfx || o->s.clefindex || o->s.eEvent > 32 || o->s.loopSound;
        // The world and the client slots are sent even with nothing to show. With 8 clients, slots
        // 0 to 8 pass and slot 9 needs a model, effect, event or sound.
        if (i > mnMaxClients && !shows)
            continue;
        gNet.mfMSG_WriteByte(&b, 17);
        // Works on a copy, so setting the number leaves mBaseStates untouched.
        SObjectState base = mBaseStates[i];
        base.Id = i;
        gNet.mfMSG_WriteDeltaObject(&b, &zero, &base, 1);
    }
    gNet.mfMSG_WriteByte(&b, 27);
    gNet.mfMSG_WriteAlign(&b);
    gNet.mfMSG_WriteByte(&b, 19);
    gNet.mfMSG_WriteByte(&b, 3);
    ToBacklog(cl, &b, "The base states");
    TRACE_CATCH("CServer::mfGameContextSnapShot")
}

void CServer::mfDropClient(int code, const char* reason)
{
    if (mpCurClient)
        mfDropClient(mpCurClient, code, reason);
}

// The order matters: last packet, game callback and prints need the socket or the player's name,
// and both are gone afterwards. A second call for the same client returns at once because mpSocket
// is null.
void CServer::mfDropClient(SServerClient* cl, int code, const char* reason, const char* told)
{
    TRACE_TRY
    if (!cl || !cl->mpSocket)
        return;
    SServerClient* saved = mpCurClient;
    // The callbacks below see the dropped client as the current one; the former value is put back
    // at the end.
    mpCurClient = cl;
    SSocket* s = cl->mpSocket;
    if (code == 0 && !s->mbDisconnected) {
        // The reason and the disconnect leave once, in one last packet of
        // their own, whether or not a reliable message is in flight.
        unsigned char data[NET_MAXSTRING + 8];
        SSizeBuf last = {};
        last.mpData = data;
        last.mnMaxSize = sizeof data;
        last.mbAllowOverflow = 1;
        char line[NET_MAXSTRING];
        // told replaces the reason for the dropped client alone and gets no line feed added. The
        // log and the other players still read reason.
        if (told)
            snprintf(line, sizeof line, "%s", told);
        else
            snprintf(line, sizeof line, "%s\n", reason);
        gNet.mfMSG_WriteByte(&last, 4);
        gNet.mfMSG_WriteByte(&last, 0);
        gNet.mfMSG_WriteByte(&last, 5);
        gNet.mfMSG_WriteString(&last, line);
        gNet.mfMSG_WriteByte(&last, 2);
        if (!last.mbOverflowed)
            gNet.mfTransmit(s, last.mnCurSize, last.mpData);
    }
    int slot = mfSlotOf(cl);
    CSObject* player = slot + 1 < MAX_OBJECTS ? mpObjects[slot + 1] : nullptr;
    // Runs while the client is still active and connected, and is skipped for one that never
    // became active.
    if (cl->mbActive && player && gPrGlobals.ClientDisconnect)
        gPrGlobals.ClientDisconnect(player);
    // Points into the player record, whose name is emptied further down, so the prints have to
    // come first.
    const char* name = cl->mpPlayer ? cl->mpPlayer->mName : "";
    gpSystem->mfPrintf(5, "Client '%s' removed (%s)\n", name, reason);
    for (int i = 0; i < mnMaxClients; i++)
        if (&mpClients[i] != cl && mpClients[i].mbInUse && mpClients[i].mbActive)
            mfClientPrintf(&mpClients[i], 1, 5, "Client '%s' removed (%s)\n", name, reason);
    gNet.mfCloseSocket(s);
    cl->mpSocket = nullptr;
    cl->mbInUse = 0;
    cl->mbActive = 0;
    if (cl->mpPlayer)
        cl->mpPlayer->mName[0] = 0;
    if (gNet.mnConnectedClients > 0)
        gNet.mnConnectedClients--;
    if (mnClients > 0)
        mnClients--;
    gNet.mfPublishServer();
    // Message 8 with the slot and an empty string goes to the remaining clients, including those
    // in use but not yet active.
    if (mbActive)
        for (int i = 0; i < mnMaxClients; i++)
            if (mpClients[i].mbInUse && mpClients[i].mpSocket) {
                gNet.mfMSG_WriteByte(&mpClients[i].mpSocket->mReliable, 8);
                gNet.mfMSG_WriteByte(&mpClients[i].mpSocket->mReliable, slot);
                gNet.mfMSG_WriteString(&mpClients[i].mpSocket->mReliable, "");
            }
    // Tells the code working on the current client that this client is gone, since mpCurClient is
    // restored to it all the same.
    if (saved == cl)
        mbCurDropped = 1;
    mpCurClient = saved;
    TRACE_CATCH("CServer::mfDropClient")
}
