// Fuzz target for the console commands a client sends: each input is a run
// of lines (split at line feeds and zero bytes), each run as the text
// command of a signed-on client, on a server with a second client beside it.
// Cheats are on, so the cheat rows run too. A fatal error is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "Engine/App/AppCommands.h"
#include "Engine/App/ChatStore.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerVariables.h"
#include "Engine/Server/StringPool.h"
#include "Shared/Export.h"
#include "System/Win32/SystemDriver.h"

static char gszCmdLine[4] = "";
NORVA_EXPORT char* EXEget_lpCmdLine() { return gszCmdLine; }
NORVA_EXPORT int EXEget_nCmdShow() { return 1; }

class CFuzzSystem : public CSystemDriver
{
public:
    void mfLoop() override {}
    void mfPrintf(int, const char* fmt, ...) override
    {
        char buf[4096];   // formats every text, as the real one does
        va_list a;
        va_start(a, fmt);
        vsnprintf(buf, sizeof buf, fmt, a);
        va_end(a);
    }
    void mfFatal(const char* fmt, ...) override
    {
        va_list a;
        va_start(a, fmt);
        vfprintf(stderr, fmt, a);
        va_end(a);
        abort();
    }
};

enum { SLOTS = 2 };
static SServerClient gClients[SLOTS];
static SSocket       gSockets[SLOTS];

static void Connect(int i, const char* name)
{
    SSocket* s = &gSockets[i];
    gNet.mfResetSocket(s);
    s->mnKind = 2;
    s->mpNext = gNet.mpActiveSockets;
    gNet.mpActiveSockets = s;
    SServerClient* cl = &gClients[i];
    *cl = SServerClient();
    CSObject* o = new CSObject();
    int num = i + 1;
    gServer.mpObjects[num] = o;
    if (gServer.num_objects <= num)
        gServer.num_objects = num + 1;
    o->s.Id = num;
    o->classname = "player";
    o->health = 100;
    o->movetype = 3;
    o->ps = new PlayerState();
    o->ps->numObj = num;
    snprintf(o->ps->mName, sizeof o->ps->mName, "%s", name);
    o->client = cl;
    cl->mbInUse = 1;
    cl->mbActive = 1;
    cl->mnSignonStep = 3;
    cl->mpSocket = s;
    cl->mpPlayer = o->ps;
    cl->mpCurPlayer = o->ps;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static CFuzzSystem sys;
    gpSystem = &sys;
    gCmd.mfInit();
    RegisterServerVariables();
    for (CVariable* v : { &cv_Developer, &cv_Pausable, &cv_TeamPlay, &net_hostname })
        v->mfRegister();
    RegisterAppCommands();
    SetVariable("Developer", "1");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    gServer.mfFreeAllObjects();
    gNet.mpActiveSockets = nullptr;
    gServer.mpClients = gClients;
    gServer.mnMaxClients = SLOTS;
    gServer.mfResetServer();
    gServer.mWorld.mfClearWorld();
    gServer.mbActive = 1;
    gServer.mnState = 2;
    gServer.paused = 0;
    snprintf(gServer.mName, sizeof gServer.mName, "box");
    InitStringPool();
    gPrGlobals = SPrGlobals();
    gPrGlobals.time = 1.0f;
    gnGameType = size && (data[0] & 1) ? 3 : 2;
    CSObject* world = new CSObject();
    world->classname = "worldspawn";
    gServer.mpObjects[0] = world;
    Connect(0, "Ann");
    Connect(1, "Bob");

    std::string input((const char*)data, size);
    size_t at = 0;
    for (int n = 0; n < 64 && at <= input.size(); n++)
    {
        size_t end = input.find_first_of(std::string("\n\0", 2), at);
        if (end == std::string::npos)
            end = input.size();
        std::string line = input.substr(at, end - at);
        at = end + 1;
        if (!gClients[0].mbInUse)
            break;
        gServer.mpCurClient = &gClients[0];
        gCmd.mfExecuteString(line.c_str(), CMD_SOURCE_CLIENT);
        gServer.mpCurClient = nullptr;
        MSG_Clear(&gCmd.mText);   // what a line queued for this machine is not a client's
        for (SSocket& s : gSockets)
            MSG_Clear(&s.mMessage);
    }
    gServer.mfFreeAllObjects();
    gNet.mpActiveSockets = nullptr;
    gNet.mpFreeSockets = nullptr;
    return 0;
}
