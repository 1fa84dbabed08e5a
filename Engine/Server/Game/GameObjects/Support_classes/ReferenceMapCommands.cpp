// The reference map's console commands: build it, save it and load it,
// with their options.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include "Engine/App/AppCommandRows.h"
#include "Engine/App/Cmd.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "System/Win32/SystemDriver.h"

namespace {

// The "n=" and "d=" options; false when the name would leave the maps folder.
bool ReadOptions(std::string* name, bool keepDebug)
{
    // A build starts from debug level 0 unless "d=" sets one, while a save passes keepDebug and so
    // keeps the level already in the map.
    if (!keepDebug)
        gReferenceMap.mnDebugInfo = 0;
    name->clear();
    for (int i = 1; i < gCmd.mfArgc(); i++) {
        const char* a = gCmd.mfArgv(i);
        if (!strncasecmp(a, "n=", 2)) {
            *name = a + 2;
        } else if (!strncasecmp(a, "d=", 2)) {
            gpSystem->mfPrintf(5, "The option 'd' is found: the debug markers are created\n");
            char c = a[2];
            // The digits 0 and 2 to 7 stand for themselves; anything else gives 1, so "d=5" is 5,
            // while "d=9" and a bare "d=", where c is the terminating zero, are both 1.
            gReferenceMap.mnDebugInfo = c == '0' || (c >= '2' && c <= '7') ? c - '0' : 1;
        }
    }
    // A bare "n=" also ends up here, and a server name of "foo" gives "foo_rmp.map".
    if (name->empty())
        *name = std::string(gServer.mName) + "_rmp.map";
    if (CReferenceMap::mfMapPath(name->c_str()).empty()) {
        gpSystem->mfPrintf(3, "Reference map name \"%s\" refused: it leaves the maps folder\n", name->c_str());
        return false;
    }
    return true;
}

// Writes the map; a map that could not be written stays the level's map.
void Write(const std::string& name)
{
    std::string path = CReferenceMap::mfMapPath(name.c_str());
    std::error_code ec;
    // With the error_code overload a failure doesn't throw; the result of mfWriteMap alone decides
    // what follows.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    gpSystem->mfPrintf(5, "Writing map at file  %s...", path.c_str());
    if (gReferenceMap.mfWriteMap(path.c_str())) {
        gpSystem->mfPrintf(5, "ok\n");
        // After a good write the map in memory is dropped and read back from the file, by name
        // rather than by path.
        gReferenceMap.mfReset();
        gReferenceMap.mfLoadMap(name.c_str());
    } else {
        // The unsaved map stays in memory, so it is tied to the current level's name and world
        // model here.
        snprintf(gReferenceMap.mLevelName, sizeof gReferenceMap.mLevelName, "%s", gServer.mName);
        gReferenceMap.mpWorldModel = gWorld.mcpModel;
    }
}

} // namespace

void RefMapBuildCommand()
{
    std::string name;
    if (!ReadOptions(&name, false))
        return;
    gpSystem->mfPrintf(5, "Building reference map for level %s\n", gServer.mName);
    // This comes after ReadOptions, which has set mnDebugInfo by then, and before Write, which
    // saves what gReferenceMap holds.
    gReferenceMap.mfBuildMap();
    Write(name);
}

void RefMapSaveCommand()
{
    std::string name;
    if (!ReadOptions(&name, true))
        return;
    if (gReferenceMap.mnPoints <= 0) {
        gpSystem->mfPrintf(5, "The map is empty...\n");
        return;
    }
    gpSystem->mfPrintf(5, "Saving reference map for level %s\n", gServer.mName);
    Write(name);
}

void RefMapLoadCommand()
{
    // Stays null when no "n=" is given; with several, the last one wins.
    const char* name = nullptr;
    for (int i = 1; i < gCmd.mfArgc(); i++)
        if (!strncasecmp(gCmd.mfArgv(i), "n=", 2))
            name = gCmd.mfArgv(i) + 2;
    RefMapReload(name);
}

void RefMapReload(const char* name)
{
    gpSystem->mfPrintf(5, "Ref_Map.mfReset... \n");
    gReferenceMap.mfReset();
    gReferenceMap.mfLoadMap(name);
}
