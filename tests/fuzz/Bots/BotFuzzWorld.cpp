/*
 * Sets up the server state the bot targets share. The first FuzzBot call installs the system
 * double, the variables and the event heap; each call then puts a new bot in slot 5. The scratch
 * folder is made on first use and also becomes the global bot map and cache path.
 */
#include "BotFuzzWorld.h"
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerVariables.h"
#include "System/Win32/SystemDriver.h"
#include "tests/fuzz/support/FuzzSystem.h"

const std::string& FuzzFolder()
{
    static std::string dir;
    if (dir.empty()) {
        // mkdtemp overwrites the X's in place, so this must be a writable array.
        char tmpl[] = "/tmp/nvfz_XXXXXX";
        dir = mkdtemp(tmpl);
        snprintf(gszBotMapsPath, sizeof gszBotMapsPath, "%s", dir.c_str());
        snprintf(gszCachePath, sizeof gszCachePath, "%s", dir.c_str());
    }
    return dir;
}

void FuzzWrite(const char* name, const void* data, size_t size)
{
    std::string path = FuzzFolder() + "/" + name;
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
}

CS_VP_Ideal_Bot_Object* FuzzBot()
{
    static bool registered = false;
    if (!registered) {
        static CFuzzSystem sys;
        gpSystem = &sys;
        gnFuzzJoinPaths = 1;
        RegisterServerVariables();
        gServerEventHeap.mfInit(1024);
        registered = true;
    }
    FuzzFolder();
    auto* b = new CS_VP_Ideal_Bot_Object();
    const int slot = 5;
    // A bot left in the slot is deleted here, so pointers from an earlier call become invalid.
    if (gServer.mpObjects[slot])
        delete gServer.mpObjects[slot];
    gServer.mpObjects[slot] = b;
    if (gServer.num_objects <= slot)
        gServer.num_objects = slot + 1;
    b->s.Id = slot;
    b->global_id = ++gServer.global_id_counter;
    b->ObjectType = 41;
    b->ps = new PlayerState();
    b->mfBindWorld();
    return b;
}
