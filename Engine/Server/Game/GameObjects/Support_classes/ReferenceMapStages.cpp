// The build stages that place and link the special points: ladders, item
// points, teleports and jump pads. Each one leaves the points as placed;
// the build driver prints their progress.
#include <cmath>
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Game/GameObjects/Triggers.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "System/Win32/SystemDriver.h"

// Items floating in the air get a point of their own; the ground sweep
// finds the ones standing on something.
void CReferenceMap::mfMakeItemPoints()
{
    TRACE_TRY
    int count = 0;
    for (int i = 0; i < gServer.num_objects && i < MAX_OBJECTS; i++) {
        CSObject* o = gServer.mpObjects[i];
        if (!o || o->freed || o->ObjectType != OT_ITEM)
            continue;
        float down[3] = { o->origin[0], o->origin[1], o->origin[2] - 80 };
        STrace t = gServer.mWorld.mfTrace(o->origin, gRefMapBoxMins, gRefMapBoxMaxs, down, o, MASK_PLAYERSOLID, 0);
        if (t.startsolid || t.fraction < 1)
            continue;
        if (mfAddPoint(o->origin, nullptr, nullptr, RMP_GROUND, nullptr) != 0)
            continue;
        CReferenceMapPoint* p = mpPoints[mnPoints - 1];
        p->poitype = RMP_ITEM;
        p->nofenvpoi = 1;
        for (int k = 0; k < 3; k++)
            p->environmentpoints[0][k] = o->origin[k];
        p->envpoiflags[0] = 3;
        count++;
    }
    gpSystem->mfPrintf(5, "NItemPoints = %i...\n", count);
    TRACE_CATCH("CReferenceMap::mfMakeItemPoints")
}

// A point in a teleport leads only to where the teleport puts a player:
// the point standing there, or a new exit point that falls from there.
void CReferenceMap::mfMakeTeleportLinks()
{
    TRACE_TRY
    const int count = mnPoints;
    for (int i = 0; i < count; i++) {
        CReferenceMapPoint* p = mpPoints[i];
        if (!p)
            continue;
        for (int k = 0; k < p->ntriggers; k++) {
            CSObject* trig = p->Triggers[k].mfGet();
            if (!trig || trig->ObjectType != OT_TELEPORTER)
                continue;
            // A teleport without a destination moves nobody: the point keeps
            // its links.
            auto* tele = dynamic_cast<CS_Teleport_Trigger_Object*>(trig);
            CSObject* dest = tele ? tele->mTargetRef.mfGet() : nullptr;
            if (!dest)
                break;
            for (int s = 0; s < p->nofneis; s++)
                p->referenceneis[s] = nullptr;
            p->nofneis = 0;
            float D[3] = { dest->origin[0], dest->origin[1], dest->origin[2] + 30 };
            CReferenceMapPoint* s = mfFindPointInGrid(D);
            if (s) {
                float dx = s->origin[0] - D[0], dy = s->origin[1] - D[1];
                if (D[2] - 256 < s->origin[2] && s->origin[2] < D[2] + 64 && fabsf(dx) <= s->radius &&
                    fabsf(dy) <= s->radius && sqrtf(dx * dx + dy * dy) <= s->radius) {
                    p->mfAddNeighbour(s);
                    break;
                }
            }
            // The exit hangs where the player appears: it stands on its origin.
            if (mfAddPoint(D, nullptr, nullptr, RMP_TELEPORT_EXIT, nullptr) == 0) {
                mpPoints[mnPoints - 1]->mfAddEnvPoint(D, 0);
                mfMakeDropLinks(mpPoints[mnPoints - 1]);
            }
            break;
        }
    }
    TRACE_CATCH("CReferenceMap::mfMakeTeleportLinks")
}
