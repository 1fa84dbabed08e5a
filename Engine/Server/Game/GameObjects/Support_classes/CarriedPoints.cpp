// Points that ride on movers: at every new placement of its carrier a
// carried point remembers the placement as a frame and links, for that
// frame, to up to four points on other ground a bot can step to.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Server.h"

enum { MAX_FRAME_CANDIDATES = 64, MAX_LINK_COUNT = 255 };

// Whether the candidate's first trigger is one that sets the mover going.
static bool Activates(const CReferenceMapPoint* q, const CSObject* mover)
{
    CSObject* t = q->mfTrigger(0);
    return t && t->target && mover->targetname && !strcasecmp(t->target, mover->targetname);
}

void CReferenceMap::mfUpdateCarriedPoints(CSObject* mover)
{
    if (!mover)
        return;
    mnCarriedUpdates++;
    if (!mover->bCarriesRecords || !mover->carriedRecords.mfIsSetUp() || mover->carriedRecords.mfIsEmpty())
        return;
    CS_MovedGeomModel_Object* mgm = dynamic_cast<CS_MovedGeomModel_Object*>(mover);
    int state = mgm ? mgm->moveinfo.state : 0;
    bool rest = mover->ObjectType == OT_TRAIN ? state == 10 : mover->ObjectType != OT_ROTATING && (state == 0 || state == 1);

    // Players, bots, items and missiles do not get in the way of the walks.
    std::vector<std::pair<SLiveRef, unsigned char>> saved;
    for (int i = 1; i < gServer.num_objects && i < MAX_OBJECTS; i++) {
        CSObject* o = gServer.mpObjects[i];
        if (!o || o->freed)
            continue;
        int s = o->solid;
        if ((s == 2 || s == 3 || s == 5 || s == 6) && o->movetype != 0 && o->movetype != 7 && o->movetype != 12) {
            SLiveRef r;
            r.mfSet(o);
            saved.push_back({ r, o->solid });
            o->solid = 0;
        }
    }
    for (SListLink* l = mover->carriedRecords.mpNext; l != &mover->carriedRecords; l = l->mpNext) {
        SCarriedRecord* rec = LINK_OWNER(SCarriedRecord, link, l);
        if (rec->kind != 1 || !rec->owner)
            continue;
        CReferenceMapPoint* p = static_cast<CReferenceMapPoint*>(rec->owner);
        // The point goes with its carrier.
        for (int k = 0; k < 3; k++)
            p->origin[k] = mover->origin[k] + p->cargo_origin[k];
        if (p->mfFindFrame(mover->angles, mover->origin, rest) >= 0)
            continue;
        CReferenceMapPoint* cand[MAX_FRAME_CANDIDATES];
        int n = 0;
        CSObject* ground = p->mfGround();
        for (int i = 0; i < mnPoints && n < MAX_FRAME_CANDIDATES; i++) {
            CReferenceMapPoint* q = mpPoints[i];
            if (!q || q == p || q->mfGround() == ground)
                continue;
            float dx = q->origin[0] - p->origin[0], dy = q->origin[1] - p->origin[1], dz = q->origin[2] - p->origin[2];
            if (fabsf(dz) > 192 || fabsf(dx) > 268.8f || fabsf(dy) > 268.8f ||
                dx * dx + dy * dy + dz * dz > 72253.43f || Activates(q, mover))
                continue;
            cand[n++] = q;
        }
        SMGMFrame frame = {};
        memcpy(frame.origin, mover->origin, sizeof frame.origin);
        memcpy(frame.angles, mover->angles, sizeof frame.angles);
        frame.state = state;
        for (int i = 0; i < n && frame.count < RMP_FRAME_POINTS; i++)
            if (EnvPointsTouch(p, cand[i], false, -1) && MutualStepTest(p, cand[i])) {
                frame.points[frame.count] = cand[i];
                frame.pointnums[frame.count++] = cand[i]->num;
            }
        if (p->nmgmframes >= MAX_LINK_COUNT)
            continue;
        // Counts are bytes: a point keeps at most 255 frames and 255 links.
        p->mgmframes.mfAdd(1);
        int index = p->mgmframes.mnUse - 1;
        p->mgmframes.mpData[index] = frame;
        p->nmgmframes = (unsigned char)std::min(p->mgmframes.mnUse, (int)MAX_LINK_COUNT);
        for (int i = 0; i < frame.count; i++) {
            CReferenceMapPoint* q = frame.points[i];
            if (q->nmgmlinks >= MAX_LINK_COUNT)
                continue;
            q->mgmlinks.mfAdd(1);
            q->mgmlinks.mpData[q->mgmlinks.mnUse - 1] = { p, (short)p->num, (short)index };
            q->nmgmlinks = (unsigned char)std::min(q->mgmlinks.mnUse, (int)MAX_LINK_COUNT);
        }
    }
    for (auto& e : saved)
        if (CSObject* o = e.first.mfGet())
            o->solid = e.second;
}
