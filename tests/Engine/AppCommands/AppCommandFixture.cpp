/*
 * Builds a small running server around each command test and reads back what the commands sent.
 * SetUp resets the global server state, mfConnect fills client slots, and mfLine or mfLocal runs a
 * line through gCmd. The replies then wait in the sockets' message buffers and the server's
 * broadcast buffer, where mfPrints, mfMessages and mfBroadcast decode and empty them. The globals
 * point into the fixture's own members, so TearDown has to detach them before the fixture is
 * destroyed.
 */
#include "AppCommandFixture.h"
#include "Engine/App/AppCommands.h"
#include "Engine/App/GameCommandLink.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/ServerVariables.h"
#include "Engine/Server/StringPool.h"
#include <cstring>

void SetVar(const char* name, const char* value)
{
    SetVariable(name, value);
}

void AppCommandTest::SetUp()
{
    // Commands and variables stay registered for the whole process, so this runs for the first
    // test only. A text buffer that already has storage means that gCmd was initialised elsewhere.
    static bool once = false;
    if (!once)
    {
        once = true;
        if (!gCmd.mText.mpData)
            gCmd.mfInit();
        RegisterServerVariables();
        for (CVariable* v : { &cv_Developer, &cv_Pausable, &cv_TeamPlay, &net_hostname })
            v->mfRegister();
        RegisterAppCommands();
    }
    MSG_Clear(&gCmd.mText);
    // Registered variables keep their values from test to test, so the ones the tests rely on are
    // set again each time.
    SetVar("Developer", "0");
    SetVar("Pausable", "1");
    SetVar("TeamPlay", "0");
    gServer.mfFreeAllObjects();
    gServer.mpClients = mClients;
    gServer.mnMaxClients = SLOTS;
    gServer.mfResetServer();
    gServer.mWorld.mfClearWorld();
    gServer.mbActive = 1;
    gServer.mnState = 2;
    gServer.paused = 0;
    gServer.mTime = 1.0f;
    snprintf(gServer.mName, sizeof gServer.mName, "box");
    MSG_Clear(&gServer.reliable_datagram_buf);
    InitStringPool();
    gPrGlobals = SPrGlobals();
    gPrGlobals.time = 1.0f;
    gGameCommandLink = SGameCommandLink();
    gnGameType = 2;
    gnQuitRequest = 0;
    gnDedicated = 0;
    // Object 0 is the world, which is why the player of slot i is object i + 1.
    CSObject* world = new CSObject();
    world->classname = "worldspawn";
    world->global_id = ++gServer.global_id_counter;
    gServer.mpObjects[0] = world;
    // This comes last so that a test sees only its own output and not what the setup printed.
    mSys.mfClear();
}

void AppCommandTest::TearDown()
{
    gServer.mfFreeAllObjects();
    gServer.mpCurClient = nullptr;
    gServer.mpClients = nullptr;
    gServer.mnMaxClients = 0;
    gServer.mbActive = 0;
    gServer.mnState = 0;
    gServer.mfResetServer();
    MSG_Clear(&gServer.reliable_datagram_buf);
    gGameCommandLink = SGameCommandLink();
    // Our connections leave the network's lists.
    for (SSocket** list : { &gNet.mpActiveSockets, &gNet.mpFreeSockets })
        for (SSocket** link = list; *link;)
        {
            bool ours = false;
            for (auto& s : mSockets)
                ours |= s.get() == *link;
            if (ours)
                *link = (*link)->mpNext;
            else
                link = &(*link)->mpNext;
        }
    MSG_Clear(&gCmd.mText);
}

// Without spawned the slot is in use with a name from mWaiting but has no object, and the result
// is null. A spawned player gets its own state, which replaces the waiting one.
CSObject* AppCommandTest::mfConnect(int i, const char* name, bool spawned)
{
    mSockets[i] = std::make_unique<SSocket>();
    SSocket* s = mSockets[i].get();
    gNet.mfResetSocket(s);
    s->mnKind = 2;
    snprintf(s->mszAddress, sizeof s->mszAddress, "10.0.0.%i:27960", i + 1);
    s->mpNext = gNet.mpActiveSockets;
    gNet.mpActiveSockets = s;
    SServerClient* cl = &mClients[i];
    cl->mbInUse = 1;
    cl->mpSocket = s;
    cl->mpPlayer = &mWaiting[i];
    snprintf(cl->mpPlayer->mName, sizeof cl->mpPlayer->mName, "%s", name);
    if (!spawned)
        return nullptr;
    CSObject* o = new CSObject();
    int num = i + 1;
    gServer.mpObjects[num] = o;
    // num_objects is one past the highest index in use: slot 2 is object 3 and needs 4. It is only
    // ever raised here, so slots may connect in any order.
    if (gServer.num_objects <= num)
        gServer.num_objects = num + 1;
    o->s.Id = num;
    o->global_id = ++gServer.global_id_counter;
    o->classname = "player";
    o->health = 100;
    o->movetype = 3;
    o->ps = new PlayerState();
    o->ps->numObj = num;
    snprintf(o->ps->mName, sizeof o->ps->mName, "%s", name);
    o->client = cl;
    cl->mpPlayer = o->ps;
    cl->mpCurPlayer = o->ps;
    cl->mbActive = 1;
    cl->mnSignonStep = 3;
    return o;
}

void AppCommandTest::mfLine(int i, const std::string& line)
{
    // Client commands act on mpCurClient, so it is set for this one line and cleared again. A
    // later local line then has no leftover sender.
    gServer.mpCurClient = &mClients[i];
    gCmd.mfExecuteString(line.c_str(), CMD_SOURCE_CLIENT);
    gServer.mpCurClient = nullptr;
}

void AppCommandTest::mfLocal(const std::string& line)
{
    gCmd.mfExecuteString(line.c_str(), CMD_SOURCE_LOCAL);
}

// Decodes a copy of the buffer, so the caller's read position does not move and the caller does
// the emptying. Messages other than prints must be decoded even with printsOnly, because their
// fields have to be read to reach the next code.
static std::vector<SReadMessage> ReadMessages(SSizeBuf* buf, bool printsOnly)
{
    std::vector<SReadMessage> out;
    SSizeBuf m = *buf;
    gNet.mfMSG_BeginReading(&m);
    while (m.mnReadPos < m.mnCurSize && !m.mbBadRead)
    {
        SReadMessage r;
        r.code = gNet.mfMSG_ReadByte(&m);
        switch (r.code)
        {
        case 4:
            // The reads in a braced list run from left to right, so the fields come out in buffer
            // order. As plain function arguments their order would not be fixed.
            r.numbers = { (float)gNet.mfMSG_ReadByte(&m), (float)gNet.mfMSG_ReadByte(&m) };
            r.texts = { gNet.mfMSG_ReadString(&m) };
            break;
        case 8:
            r.numbers = { (float)gNet.mfMSG_ReadByte(&m) };
            r.texts = { gNet.mfMSG_ReadString(&m) };
            break;
        case 9:
            r.numbers = { (float)gNet.mfMSG_ReadByte(&m), gNet.mfMSG_ReadFloat(&m) };
            break;
        case 10:
            r.numbers = { (float)gNet.mfMSG_ReadShort(&m), (float)gNet.mfMSG_ReadByte(&m),
                          (float)gNet.mfMSG_ReadShort(&m), gNet.mfMSG_ReadFloat(&m) };
            break;
        case 15:
            r.numbers = { (float)gNet.mfMSG_ReadByte(&m), (float)gNet.mfMSG_ReadByte(&m),
                          (float)gNet.mfMSG_ReadShort(&m) };
            break;
        case 18:
            r.numbers = { (float)gNet.mfMSG_ReadByte(&m) };
            break;
        default:
            // Without a known layout the next message cannot be located, so reading stops and the
            // test fails.
            ADD_FAILURE() << "unexpected message " << r.code;
            return out;
        }
        if (!printsOnly || r.code == 4)
            out.push_back(r);
    }
    return out;
}

// A slot that was never connected gives an empty list. Clearing also discards waiting messages of
// other kinds, so a test that needs both must use mfMessages.
std::vector<std::string> AppCommandTest::mfPrints(int i)
{
    std::vector<std::string> texts;
    if (!mSockets[i])
        return texts;
    for (auto& m : ReadMessages(&mSockets[i]->mMessage, true))
        texts.push_back(m.texts[0]);
    MSG_Clear(&mSockets[i]->mMessage);
    return texts;
}

// Unlike mfPrints, this needs a slot that mfConnect has filled.
std::vector<SReadMessage> AppCommandTest::mfMessages(int i)
{
    auto out = ReadMessages(&mSockets[i]->mMessage, false);
    MSG_Clear(&mSockets[i]->mMessage);
    return out;
}

std::vector<SReadMessage> AppCommandTest::mfBroadcast()
{
    auto out = ReadMessages(&gServer.reliable_datagram_buf, false);
    // Emptying the buffer makes the next call return only what was broadcast since.
    MSG_Clear(&gServer.reliable_datagram_buf);
    return out;
}
