// Snapshots: the objects a client sees, the delta base, the rate control and
// the snapshot message (26).
#include <algorithm>
#include <cstring>
#include <vector>
#include "Engine/Net/Net.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerVariables.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "System/Win32/SystemDriver.h"


// Builds the snapshot message for one client and decides when the next may go. mfWriteSnapshot
// drives the work: mfAddVisibleObjects collects object indices from the player's eye, the sorted
// states are copied into mStateRing, an earlier frame may be chosen as delta base, and
// mfWriteSnapshotObjects writes the differences. gView holds the rows of the view being tested,
// and manSnapshotMark keeps an object from being listed twice. The states must be in the ring
// before the object list is written, and the message size must be known before mfScheduleSnapshot
// runs.
enum { MAX_SNAPSHOT_OBJECTS = 1024, PORTAL_DEPTH = 8 };

namespace {

// The rows of the view being collected.
struct SViewRows
{
    // Held as copies, so a portal pass can replace them and the outer pass can put its own back.
    std::vector<unsigned char> pvs, phs;
    int leaf = 0, area = -1;
};

SViewRows gView;

// Tests one bit of a row: cluster 13 is byte 1, bit 5. A negative cluster or one past the row's
// end counts as not seen.
bool ClusterSet(const std::vector<unsigned char>& row, int cluster)
{
    if (cluster < 0)
        return false;
    size_t byte = (size_t)cluster >> 3;
    return byte < row.size() && (row[byte] & (1 << (cluster & 7)));
}

// An event value of 32 or less does not by itself make an object worth sending.
bool ShowsSomething(const CSObject* o)
{
    return o->s.ModIndex || o->s.clefindex || o->s.renderfx || o->s.loopSound || o->s.eCLOBType ||
           o->s.eEvent > 32;
}

} // namespace

// Appends the indices of objects seen from origin to list. Depth is 0 for the player's eye and
// rises by one for each portal passed.
void CServer::mfAddVisibleObjects(const float* origin, SServerClientFrame* frame, int* list, int* count, int depth)
{
    CModelBsp* bsp = gWorld.mcpModel;
    if (!bsp)
        return;
    int leaf = gWorld.mfPointLeaf(origin);
    int area = gWorld.mfLeafArea(leaf);
    int cluster = gWorld.mfLeafCluster(leaf);
    int bytes = bsp->mnVisRowBytes > 0 ? bsp->mnVisRowBytes : 4;
    gView.leaf = leaf;
    gView.area = area;
    unsigned char* r = bsp->mfClusterPVS(cluster);
    gView.pvs.assign(r, r + bytes);
    r = bsp->mfClusterPHS(cluster);
    gView.phs.assign(r, r + bytes);
    // Only the outermost view writes the area bits; portal passes leave them alone.
    if (depth == 0)
        frame->areabytes = gWorld.mfWriteAreaBits(frame->areabits, CLIENT_AREABYTES, area);

    for (int i = 1; i < num_objects && i < MAX_OBJECTS; i++) {
        CSObject* o = mpObjects[i];
        if (!o || o->freed || (o->svflags & SVF_NOCLIENT) || !ShowsSomething(o))
            continue;
        // The counter rises with each snapshot, so an equal mark means already handled in this one
        // and the marks need no clearing.
        if (manSnapshotMark[i] == mnSnapshotCounter)
            continue;
        if (!(o->svflags & SVF_BROADCAST)) {
            // An object may touch two areas; it is dropped only when neither connects to the
            // viewer's area. A negative areanum2 means there is no second one.
            if (!gWorld.mfCheckAreasConnect(area, o->areanum) &&
                (o->areanum2 < 0 || !gWorld.mfCheckAreasConnect(area, o->areanum2)))
                continue;
            const std::vector<unsigned char>& row = (o->svflags & SVF_HEARING) ? gView.phs : gView.pvs;
            bool seen = false;
            // With num_clusters at -1 the cluster list is not used and the test goes through the
            // headnode. With 0 clusters the object is never seen.
            if (o->num_clusters == -1)
                seen = gWorld.mfHeadnodeVisible(o->headnode, row.data()) != 0;
            else
                for (int k = 0; k < o->num_clusters && k < 16 && !seen; k++)
                    seen = ClusterSet(row, o->clusternums[k]);
            if (!seen)
                continue;
        }
        // Marked before any recursion, so portals that see each other do not add the same object
        // again or loop.
        manSnapshotMark[i] = mnSnapshotCounter;
        if (*count < MAX_SNAPSHOT_OBJECTS) {
            if (!(o->svflags & SVF_NOORIGIN))
                memcpy(o->s.tPos.trBase, o->origin, sizeof o->origin);
            if (!(o->svflags & SVF_NOANGLES))
                memcpy(o->s.tAngles.trBase, o->angles, sizeof o->angles);
            // Once the list holds 1024 entries, further objects are left out, though a portal
            // among them is still followed.
            list[(*count)++] = i;
        }
        // A portal adds what is seen from its other side; passes nest at most 8 deep.
        if ((o->s.renderfx & 0x20) && depth < PORTAL_DEPTH) {
            // The nested pass overwrites the global gView. Without the restore, the rest of this
            // loop would test objects against the portal's rows.
            SViewRows saved = gView;
            mfAddVisibleObjects(o->s.origin2, frame, list, count, depth + 1);
            gView = saved;
            area = gView.area;
        }
    }
}

// Merges two lists that must both be sorted by Id. With old 3, 5, 9 and new 3, 7, 9 it writes 3 as
// a delta, 5 as removed, 7 against its base state and 9 as a delta.
void CServer::mfWriteSnapshotObjects(SSizeBuf* msg, SServerClientFrame* from, SServerClientFrame* to)
{
    int oldN = from ? from->num_objects : 0, newN = to->num_objects;
    int oi = 0, ni = 0;
    while (oi < oldN || ni < newN) {
        const SObjectState* os = oi < oldN ? &mStateRing[(from->first_object + oi) % STATE_RING] : nullptr;
        const SObjectState* ns = ni < newN ? &mStateRing[(to->first_object + ni) % STATE_RING] : nullptr;
        // A finished list reads as 9999, above the real ids, so the rest of the other list falls
        // into the insert or remove branch.
        int oid = os ? os->Id : 9999, nid = ns ? ns->Id : 9999;
        if (oid == nid) {
            gNet.mfMSG_WriteDeltaObject(msg, os, ns, 0);
            oi++;
            ni++;
        } else if (nid < oid) {
            gNet.mfMSG_WriteDeltaObject(msg, &mBaseStates[nid], ns, 1);
            ni++;
        } else {
            gNet.mfMSG_WriteDeltaObject(msg, os, nullptr, 1);
            oi++;
        }
    }
    gNet.mfMSG_WriteBits(msg, 0, 10);
}

void CServer::mfScheduleSnapshot(SServerClient* cl, int bytes, double now)
{
    // A socket of this kind skips the rate control: its next snapshot is already due.
    if (cl->mpSocket && cl->mpSocket->mnKind == 1) {
        cl->mdNextSnapshot = now - 0.001;
        return;
    }
    int rate = cl->mnRate;
    int maxRate = sv_maxRate.mnValue;
    // A positive cap below 1000 is raised and written back to the variable; zero or less means no
    // cap.
    if (maxRate > 0 && maxRate < 1000) {
        sv_maxRate.mfSet("1000");
        maxRate = 1000;
    }
    if (maxRate > 0 && maxRate < rate)
        rate = maxRate;
    if (rate <= 0)
        rate = 1000;
    // 452 bytes at rate 5000 give 500 * 1000 / 5000 = 100 ms. The rate was forced positive above,
    // so the division holds.
    int ms = (bytes + 48) * 1000 / rate;
    if (ms < cl->mnSnapInterval) {
        ms = cl->mnSnapInterval;
        cl->mbRateDelayed = 0;
    } else {
        // mfWriteSnapshot writes its flags before scheduling, so this value goes out with the
        // client's next snapshot.
        cl->mbRateDelayed = 1;
    }
    cl->mdNextSnapshot = now + ms * 0.001;
    if (!cl->mbActive && cl->mdNextSnapshot < now + 1)
        cl->mdNextSnapshot = now + 1;
}

// The caller must have set mpCurClient to the client that owns player.
void CServer::mfWriteSnapshot(CSObject* player, SSizeBuf* msg)
{
    TRACE_TRY
    if (!gWorld.mcpModel)
        return;
    SServerClient* cl = mpCurClient;
    mnSnapshotCounter++;
    SServerClientFrame* frame = &cl->frames[cl->mnCurMessage & (CLIENT_FRAMES - 1)];

    PlayerState* ps = player->ps;
    if (!ps)
        return;
    ps->ModIndex = player->s.ModIndex;
    ps->ModIndex2 = player->s.ModIndex2;
    ps->ModEfNum = player->s.ModEfNum;
    ps->ModBonesEfNum = player->s.ModBonesEfNum;
    ps->loopSound = player->s.loopSound;
    memcpy(ps->ModGroupEfs, player->s.ModGroupEfs, sizeof ps->ModGroupEfs);
    frame->ps = *ps;
    // The number indexes manSnapshotMark just below, so it must lie within 0 to 1023.
    if (ps->numObj < 0 || ps->numObj > 1023)
        gpSystem->mfFatal("CServer::mfWriteSnapshot: invalid Object Id");
    // The player's own object is marked as handled, so it stays out of the object list; it travels
    // as the player state.
    manSnapshotMark[ps->numObj] = mnSnapshotCounter;

    float view[3] = { player->origin[0], player->origin[1], player->origin[2] + ps->viewheight };
    int list[MAX_SNAPSHOT_OBJECTS];
    int count = 0;
    frame->areabytes = 0;
    mfAddVisibleObjects(view, frame, list, &count, 0);
    // Portal passes append out of order, and the merge needs rising ids.
    std::sort(list, list + count, [this](int a, int b) { return mpObjects[a]->s.Id < mpObjects[b]->s.Id; });
    for (int i = 1; i < count; i++)
        NASSERT(mpObjects[list[i - 1]]->s.Id != mpObjects[list[i]]->s.Id);
    // first_object is a running count that is wrapped only on access, which lets the age test
    // below compare it with mnNextState.
    frame->first_object = mnNextState;
    frame->num_objects = count;
    for (int i = 0; i < count; i++)
        mStateRing[(mnNextState++) % STATE_RING] = mpObjects[list[i]]->s;

    // The delta base: only a frame the ring still holds counts.
    SServerClientFrame* base = nullptr;
    int d = 0;
    if (cl->mnDeltaMessage > 0 && cl->mbActive) {
        d = cl->mnCurMessage - cl->mnDeltaMessage;
        if (d <= 0) {
            d = 0;
        } else if (d >= 29) {
            gpSystem->mfPrintf(8, "%s: Delta request from out of date packet\n", ps->mName);
            d = 0;
        } else {
            SServerClientFrame* old = &cl->frames[cl->mnDeltaMessage & (CLIENT_FRAMES - 1)];
            // mnNextState already includes this snapshot's states, so a base whose states were
            // just overwritten is refused too.
            if (mnNextState - STATE_RING < old->first_object) {
                base = old;
            } else {
                gpSystem->mfPrintf(8, "%s: Delta request from out of date objects\n", ps->mName);
                d = 0;
            }
        }
    }
    if (base) {
        cl->mnNoDeltaCount = 0;
        ps->rfFlags &= ~0x8;
    } else {
        cl->mnNoDeltaCount++;
        // The flag is set from the 51st snapshot in a row without a base; one with a base clears
        // both flag and count.
        if (cl->mnNoDeltaCount > 50)
            ps->rfFlags |= 0x8;
        else
            ps->rfFlags &= ~0x8;
    }

    int start = msg->mnCurSize;
    gNet.mfMSG_WriteByte(msg, 26);
    gNet.mfMSG_WriteLong(msg, cl->mnCurMessage);
    gNet.mfMSG_WriteFloat(msg, mTime);
    gNet.mfMSG_WriteByte(msg, d);
    // 20 is 4 plus 16, so bit 16 marks a snapshot without a base; bit 2 reports a rate delay.
    gNet.mfMSG_WriteByte(msg, (base ? 4 : 20) | (cl->mbRateDelayed ? 2 : 0));
    // Without a base the player state is written as a delta from zeros, so one routine serves both
    // cases.
    static const PlayerState zero = {};
    int p0 = msg->mnCurSize;
    gNet.mfMSG_WriteDeltaPlayerState(msg, base ? &base->ps : &zero, &frame->ps);
    int p1 = msg->mnCurSize;
    mfWriteSnapshotObjects(msg, base, frame);
    int p2 = msg->mnCurSize;
    gNet.mfMSG_WriteByte(msg, frame->areabytes);
    for (int i = 0; i < frame->areabytes; i++)
        gNet.mfMSG_WriteByte(msg, frame->areabits[i]);
    cl->mnPSDeltaSize = p1 - p0;
    cl->mnObjectsSize = p2 - p1;

    frame->msgsize = msg->mnCurSize - start;
    frame->senttime = mTime;
    frame->acktime = -1.0f;

    mfScheduleSnapshot(cl, frame->msgsize, ServerHostTime());
    gNet.mfMSG_WriteAlign(msg);
    TRACE_CATCH("CServer::mfWriteSnapshot")
}
