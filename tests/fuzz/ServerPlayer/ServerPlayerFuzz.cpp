// libFuzzer target: one packet payload from an active client, read by
// CServerPlayer::mfReadClientMessage on the single-room level (spawned once,
// the slot signed on anew whenever an input dropped it). The packet goes in
// over the network layer's local loop with a valid header; the server's
// send step runs after it. Nothing a client sends may crash the server,
// overrun a buffer or end it through a fatal error.
#include <cstddef>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "Engine/App/Cmd.h"
#include "Engine/App/EngineState.h"
#include "Engine/App/GameCommandLink.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/Screen.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerPlayer.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/Model.h"
#include "Shared/Basic/FileUtil.h"
#include "Shared/Basic/IniFile.h"
#include "Shared/Basic/LocalizedStrings.h"
#include "Shared/Basic/Names.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"

// ---------------------------------------------------------------- doubles

#include "tests/fuzz/support/ServerDoubles.h"

static unsigned gnSequence = 0;

static CSObject* Player() { return gServer.mpObjects[1]; }

static void SignOn()
{
    FuzzServerSignOn();
    gnSequence = 0;
}

// The level spawns once, before the inputs (and their leak checks) begin.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzServerStart("box");
    gnSequence = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SServerClient* cl = &gaFuzzSlots[0];
    // A sign-on the server refused (a full message drops the slot) is tried
    // again with the next input.
    if (!cl->mbInUse)
        SignOn();
    if (!cl->mbActive || !Player())
        return 0;
    CSObject* p = Player();
    float origin[3], velocity[3];
    memcpy(origin, p->origin, sizeof origin);
    memcpy(velocity, p->velocity, sizeof velocity);

    // The header the channel checks: a newer sequence, the peer's port word.
    SSizeBuf* loop = &gNet.mLoopToServer;
    MSG_Clear(loop);
    gNet.mfMSG_WriteLong(loop, (int)(++gnSequence & 0x3fffffffu));
    gNet.mfMSG_WriteLong(loop, 0);
    gNet.mfMSG_WriteShort(loop, NET_LOOPCLIENTPORT);
    if (size > (size_t)(loop->mnMaxSize - loop->mnCurSize))
        size = (size_t)(loop->mnMaxSize - loop->mnCurSize);
    MSG_WriteData(loop, data, (int)size);

    gdFuzzClock += 0.05;
    CServerPlayer::mfRunClients();
    for (int i = 0; i < gServer.mnMaxClients; i++)
        gaFuzzSlots[i].mdNextSnapshot = 0;
    gServer.mfSendClientMessages();
    MSG_Clear(&gNet.mLoopToClient);

    FuzzKeepModels();
    if (Player()) {
        memcpy(Player()->origin, origin, sizeof origin);
        memcpy(Player()->velocity, velocity, sizeof velocity);
    }
    return 0;
}
