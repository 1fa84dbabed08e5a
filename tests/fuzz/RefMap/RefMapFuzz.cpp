// libFuzzer target: bytes as a reference map file on the box. The reader
// must refuse what it cannot take with a message, and whatever it keeps must
// hold together: the grid, point locations, one route search and a write.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/BotTrace.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Server.h"
#include "Shared/Basic/MathLib.h"
#include "tests/fuzz/support/ServerDoubles.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzServerStart("box");
    InitSqrtTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text((const char*)data, size);
    gReferenceMap.mfReset();
    gReferenceMap.mfSpawnMapUnitsFromDictionary(text.c_str());
    gReferenceMap.mfBuildGrid();
    int n = gReferenceMap.mnPoints;
    for (int i = 0; i < n; i++)
        if (!gReferenceMap.mpPoints[i])
            __builtin_trap();   // the table is whole below its count
    if (n > 0) {
        CReferenceMapPoint* first = gReferenceMap.mpPoints[0];
        CReferenceMapPoint* last = gReferenceMap.mpPoints[n - 1];
        const float spots[3][3] = { { 0, 0, 31 }, { 200, -200, 31 }, { 5000, 5000, 0 } };
        for (const auto& at : spots) {
            int env = -1;
            gReferenceMap.mfGetPointForPosition(at, first, nullptr, &env, 0);
            gReferenceMap.mfFindPointInGrid(at);
        }
        if (first->mfFindRoute(64, &last, 1) == 1) {
            CBot_Trace trace;
            last->mfWriteRoute(&trace);
            float pos[3];
            for (int i = 0; i < trace.TraceLength; i++)
                GetTracePointPosition(pos, &trace.points[i]);
        }
        CReferenceMapPoint* near[256];
        first->mfGetNeighbourhood(near, 256, 32);
        gReferenceMap.mfWriteMap("/dev/null");
    }
    gReferenceMap.mfReset();
    return 0;
}
