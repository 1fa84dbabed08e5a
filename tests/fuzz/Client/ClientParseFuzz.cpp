// Fuzz target for the server-message parser and the HUD that shows what it
// took: a dedicated server on the box level gives the world and the item
// table; a client connected over the local loop, with the server's game
// context already taken, parses each fuzz input as a run of server messages
// (16-bit length, then the bytes). After each message the client game runs
// its frame and the HUD draws one, on a render object that draws nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "Engine/App/Cmd.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Interface.h"
#include "Engine/Client/Screen.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/Server.h"
#include "tests/fuzz/support/ServerDoubles.h"
#include "tests/support/StubRender.h"

namespace {

// An open screen of 1024 by 768.
class CFuzzRender : public CStubRender
{
public:
    CFuzzRender()
    {
        mnWidth = 1024;
        mnHeight = 768;
    }
};

CFuzzRender gRender;

// The server's game context as the client takes it on sign-on: the level's
// models and sounds by their names, so that the client finds them in the
// registry.
int WriteContext(SSizeBuf* m)
{
    gNet.mfMSG_WriteByte(m, 6);
    gNet.mfMSG_WriteFloat(m, 7.0f);
    gNet.mfMSG_WriteShort(m, 1);
    gNet.mfMSG_WriteByte(m, 8);
    gNet.mfMSG_WriteByte(m, 1);
    gNet.mfMSG_WriteLong(m, 1);
    gNet.mfMSG_WriteString(m, "box");
    for (int i = 0; i < gServer.mnModels; i++)
        gNet.mfMSG_WriteString(m, gServer.mapModelNames[i]);
    gNet.mfMSG_WriteByte(m, 0);
    for (int i = 0; i < gServer.mnSounds; i++)
        gNet.mfMSG_WriteString(m, gServer.mapSoundNames[i]);
    gNet.mfMSG_WriteByte(m, 0);
    gNet.mfMSG_WriteLong(m, 0);
    gNet.mfMSG_WriteShort(m, 0);
    gNet.mfMSG_WriteString(m, "None");
    for (int i = 0; i < 4; i++)
        gNet.mfMSG_WriteFloat(m, 1.0f);
    return m->mnCurSize;
}

void Parse(const uint8_t* data, int size)
{
    SSocket* s = gClient.mChannel;
    if (!s || gClient.mState != 2)
        return;
    MSG_Clear(&s->mReceive);
    MSG_WriteData(&s->mReceive, data, size);
    gNet.mfMSG_BeginReading(&s->mReceive);
    gClient.mClParse.mfParseServerMessage();
}

// One client frame after a message: the game takes the newest snapshot,
// then the HUD draws (the screen's own HUD pass is off, so it is drawn once).
void Frame()
{
    gdFuzzClock += 0.05;
    gHostState.mnFrameNumber++;
    gClient.mfSetTime();
    gcCLG.mfFrame(gClient.mGameTime);
    gInterface.mfDraw();
    // The commands the server's texts queued are not run here.
    gCmd.mText.mnCurSize = 0;
}

void Setup()
{
    FuzzServerStart("box");
    gRender.mfOpen("fuzz");
    gpRender = &gRender;
    gClient.mfInit();
    gScreen.mfInit();
    gInterface.mfInit();
    SetVariable("scr_drawinterface", "0");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (Setup(), true);
    (void)once;

    // a fresh connection with its game context
    if (gClient.mChannel)
        gNet.mfCloseSocket(gClient.mChannel);
    gClient.mChannel = nullptr;
    SSocket* s = gNet.mfNewSSocket();
    if (!s)
        abort();
    gClient.mfAccept(s);
    gClient.mSignon = 3;
    gClient.mClParse.mfReset();
    gClient.mClParse.mnScoreQueue = 0;
    gClient.mClParse.mbScoreTable = 0;
    static unsigned char ctx[4096];
    SSizeBuf m = {};
    m.mpData = ctx;
    m.mnMaxSize = sizeof ctx;
    Parse(ctx, WriteContext(&m));
    if (gClient.mState != 2)
        abort();

    // the input: messages of a 16-bit length and their bytes; the rest is one more
    size_t at = 0;
    while (at < size && gClient.mState == 2)
    {
        size_t n = size - at;
        if (n >= 2)
        {
            size_t len = data[at] | (data[at + 1] << 8);
            if (len <= n - 2)
            {
                at += 2;
                n = len;
            }
        }
        if (n > NET_MAXMESSAGE)
            n = NET_MAXMESSAGE;
        Parse(data + at, (int)n);
        at += n;
        Frame();
    }
    gClient.mfFreePending();
    FuzzKeepModels();   // the weapons' models load on first sight
    return 0;
}
