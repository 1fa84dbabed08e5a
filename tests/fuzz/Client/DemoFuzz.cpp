// Fuzz target for demo playback: each input is a demo file, played through
// the client's frames into the server-message parser until it ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include "ClientFuzzSupport.h"
#include "Engine/App/Cmd.h"
#include "Engine/App/RealNorvaApp.h"
#include "Engine/Client/Client.h"
#include "Engine/Net/Net.h"
#include "System/Win32/SystemDriver.h"
#include "tests/fuzz/support/FuzzSystem.h"

static std::string gFolder;

static void Setup()
{
    ClientFuzzSetup();
    char folder[] = "/tmp/norva-demofuzz-XXXXXX";
    if (!mkdtemp(folder))
        abort();
    gFolder = folder;
    snprintf(gszDemosPath, sizeof gszDemosPath, "%s", folder);
    gnFuzzJoinPaths = 1;
    atexit([] {
        unlink((gFolder + "/f.ndm").c_str());
        rmdir(gFolder.c_str());
    });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = (Setup(), true);
    (void)once;
    FILE* f = fopen((gFolder + "/f.ndm").c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
    gnModels = 0;
    gClient.mClParse.mfReset();
    gCmd.mfExecuteString("play f", CMD_SOURCE_LOCAL);
    if (!gClient.mPlaying)
        abort();
    // A recorded frame stands until the clock reaches its snapshot's time:
    // a demo can ask for any wait, so the frames are bounded and the
    // playback is stopped as the stopdemo command does.
    for (size_t i = 0; i < size / 4 + 8 && gClient.mPlaying; i++)
    {
        gHostState.mdFrameTime = 0.05;
        gdFuzzTime += 0.05;
        gClient.mfFrame();
    }
    Demo_StopDemo_f();
    if (gClient.mPlaying)
        abort();
    gClient.mfFreePending();
    // Nothing stays open: the playback's connection went back to the pool.
    if (gNet.mpActiveSockets)
        abort();
    return 0;
}
