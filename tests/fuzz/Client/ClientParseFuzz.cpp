// Fuzz target for the server-message parser: a client connected over the
// local loop, with a game context already taken, parses each fuzz input as
// a run of server messages (16-bit length, then the bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "ClientFuzzSupport.h"
#include "Engine/Client/Client.h"
#include "Engine/Net/Net.h"

static void Parse(const uint8_t* data, int size)
{
    SSocket* s = gClient.mChannel;
    if (!s || gClient.mState != 2)
        return;
    MSG_Clear(&s->mReceive);
    MSG_WriteData(&s->mReceive, data, size);
    gNet.mfMSG_BeginReading(&s->mReceive);
    gClient.mClParse.mfParseServerMessage();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (ClientFuzzSetup(), true);
    (void)once;

    // a fresh connection with its game context
    while (gNet.mpActiveSockets)
        gNet.mfCloseSocket(gNet.mpActiveSockets);
    SSocket* s = gNet.mfNewSSocket();
    if (!s)
        abort();
    gClient.mfAccept(s);
    gClient.mSignon = 3;
    gClient.mClParse.mfReset();
    gClient.mClParse.mnScoreQueue = 0;
    gClient.mClParse.mbScoreTable = 0;
    gnModels = 0;
    static unsigned char ctx[1024];
    SSizeBuf m = {};
    m.mpData = ctx;
    m.mnMaxSize = sizeof ctx;
    Parse(ctx, ClientFuzzContext(&m));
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
        gClient.mfSetTime();
    }
    gClient.mfFreePending();
    return 0;
}
