#include "SampleLevel.h"
#include <cstdlib>
#include <cstdio>
#include <string>
#include "Engine/App/RenderDriver.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/ResFile.h"
#include "TestLevel.h"

CModelBsp* BindSampleLevel(const char* name)
{
    static char maps[512];
    const char* build = getenv("NORVA_BUILD");
    snprintf(maps, sizeof maps, "%s/tests/Data/Maps/", build ? build : "..");
    gServices.szMapsPath = maps;
    gServices.bDedicated = 1;
    std::string file = std::string(name) + ".nlv";
    CModel* m = CModel::mfForName(file.c_str(), 1);
    // The engine reaches the inline models through the renderer's table;
    // naming them first makes the table whole before it is handed over (a
    // later registration could move it).
    CModelBsp* bsp = static_cast<CModelBsp*>(m);
    for (int i = 1; bsp && i < bsp->mNumModels; i++)
        ModelIndexForName(("*" + std::to_string(i)).c_str());
    gfnModelIndexForName = ModelIndexForName;
    TestSetModelTable(gModels.mpData, &gModels.mnUse);
    // The registry's own pointer, so models loaded later (weapons) keep it valid.
    gpppModels = &gModels.mpData;
    gWorld.mfSetWorld(bsp, 0);
    return bsp;
}

std::string SampleLevelEntities(const char* name)
{
    const char* build = getenv("NORVA_BUILD");
    std::string path = std::string(build ? build : "..") + "/tests/Data/Maps/" + name + ".nlv";
    CResFile rf(path.c_str());
    if (rf.Open(RESMODE_READ) != 1)
        return "";
    int n = rf.mfFileLength("SObjects");
    std::string text(n > 0 ? n : 0, '\0');
    if (n > 0 && rf.mfFileReadInto("SObjects", text.data()) != n)
        text.clear();
    rf.mfClose();
    return text;
}
