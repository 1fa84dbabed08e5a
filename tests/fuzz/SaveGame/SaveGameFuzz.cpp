// libFuzzer target: a save-game slot. The first byte picks the path; the
// rest is split at lines "@@" into "CServer.sve", "CSObjects.map" and the
// bot folder "AI20": its two MailBox files, "IdealAIWorld.sve", its AI
// objects "IObjects.map" and the extended data "2.xfile". Path 0 reads and checks the
// slot as a load does before it touches the game, and loads the objects of
// a slot that passed; path 1 loads the objects unchecked. Either way the
// table is saved again and emptied. No slot may crash the reader, overrun
// a buffer or leave an object outside the table.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <sys/stat.h>
#include "Engine/App/RenderDriver.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/WorldEvent.h"
#include "Engine/Server/Game/GameObjects/Bots/IdealBotObject.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerSave.h"
#include "Engine/Server/ServerVariables.h"
#include "Engine/Server/StringPool.h"
#include "System/Win32/SystemDriver.h"
#include "tests/fuzz/support/FuzzSystem.h"

namespace {

SServerClient gClients[2];

const std::string& Folder()
{
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/nvsg_XXXXXX";
        dir = mkdtemp(tmpl);
        snprintf(gszBotMapsPath, sizeof gszBotMapsPath, "%s", dir.c_str());
        snprintf(gszCachePath, sizeof gszCachePath, "%s", dir.c_str());
        mkdir((dir + "/AI20").c_str(), 0777);
    }
    return dir;
}

void Write(const std::string& name, const std::string& text)
{
    if (FILE* f = fopen((Folder() + "/" + name).c_str(), "wb")) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
}

void SetUpServer()
{
    static bool once = false;
    if (!once) {
        static CFuzzSystem sys;
        gpSystem = &sys;
        gnFuzzJoinPaths = 1;
        RegisterServerVariables();
        // No renderer: a model's precache slot stands for its handle.
        gfnModelIndexForName = nullptr;
        once = true;
    }
    gServer.mpClients = gClients;
    gServer.mnMaxClients = 2;
    gServer.mnState = 2;
    gServer.mfResetServer();
    gServer.mWorld.mfClearWorld();
    gServerEventHeap.mfInit(256);
    InitStringPool();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int path = data[0] & 1;
    std::string rest((const char*)data + 1, size - 1), parts[7];
    for (int i = 0, at = 0; i < 7; i++) {
        size_t cut = rest.find("\n@@\n", at);
        parts[i] = rest.substr(at, cut == std::string::npos ? std::string::npos : cut - at);
        if (cut == std::string::npos)
            break;
        at = (int)cut + 4;
    }
    Write("CServer.sve", parts[0]);
    Write("CSObjects.map", parts[1]);
    Write("AI20/EventHeap.sve", parts[2]);
    Write("AI20/Events.map", parts[3]);
    Write("AI20/IdealAIWorld.sve", parts[4]);
    Write("AI20/IObjects.map", parts[5]);
    Write("AI20/2.xfile", parts[6]);
    SetUpServer();
    memset(gClients, 0, sizeof gClients);

    std::string sve, objects, why;
    SServerSave save;
    bool whole = ReadSaveFile(Folder() + "/CServer.sve", &sve) && ParseServerSave(sve, &save, &why)
                 && ReadSaveFile(Folder() + "/CSObjects.map", &objects) && CheckSavedObjects(objects, &why);
    if (whole) {
        if (save.mnAreas < 0 || save.mPortals.size() != (size_t)save.mnAreas * save.mnAreas
            || save.mStyles.size() > SAVE_MAX_STYLES)
            abort();
    }
    if (path == 1)
        objects = parts[1];
    if (whole || path == 1) {
        gServer.mfLoadObjects(objects.c_str(), Folder().c_str());
        for (int i = 0; i < MAX_OBJECTS; i++)
            if (CSObject* o = gServer.mpObjects[i])
                if (o->s.Id != i)
                    abort();
        if (gServer.num_objects > MAX_OBJECTS || gServer.mnFreeTop > gServer.mnFreeCount)
            abort();
        // New objects find free slots after a load.
        if (CSObject* fresh = gServer.mfSpawnObjectByName("thing"))
            if (fresh->s.Id <= gServer.mnMaxClients || fresh->s.Id >= MAX_OBJECTS)
                abort();
        // The loaded bots think a few frames, then save again.
        for (int f = 0; f < 3; f++)
            for (int i = 0; i < MAX_OBJECTS; i++)
                if (auto* b = dynamic_cast<CS_VP_Ideal_Bot_Object*>(gServer.mpObjects[i]))
                    b->mWorld.mfMainProcedure();
        gServer.mfSaveGame(Folder().c_str());
    }
    gServer.mfFreeAllObjects();
    for (SServerClient& c : gClients)
        if (c.mpPlayer)
            abort();   // a freed player left its record on a client
    return 0;
}
