/*
 * Keeps a bot's path as an array of points with the index of the current one, and works out world
 * positions and climb directions from it. Edits shift the entries so the path has no gaps, and
 * removing earlier points moves CurTracePos down with them. GetTracePointPosition turns an entry
 * into coordinates by its type of change, and mfGetClimbDirection uses it for steps near the
 * current point. Flagged removal and the dump's point list work only while is_valid is 0 and
 * bDirectPath is unset.
 */
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/BotTrace.h"
#include <cstring>
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"

// An index equal to TraceLength appends. CurTracePos is not moved, so an insert at or before it
// leaves it naming another point.
bool CBot_Trace::mfInsertPoint(int index, CReferenceMapPoint* point, int envIndex, const float* position, int,
                               int typeOfChange, int flags)
{
    if (TraceLength >= BOT_TRACE_MAX || index < 0 || index > TraceLength)
        return false;
    for (int i = TraceLength; i > index; i--)
        points[i] = points[i - 1];
    SBotTracePoint& p = points[index];
    p.RPoint = point;
    p.EnvPoi = (unsigned char)envIndex;
    p.TypeOfChange = (unsigned char)typeOfChange;
    p.Flags = (unsigned char)flags;
    p.spare = 0;
    // Without a position the slot keeps the Poi it held before.
    if (position)
        memcpy(p.Poi, position, sizeof p.Poi);
    TraceLength++;
    return true;
}

bool CBot_Trace::mfRemovePoint(int index)
{
    if (index < 0 || index >= TraceLength)
        return false;
    for (int i = index; i + 1 < TraceLength; i++)
        points[i] = points[i + 1];
    TraceLength--;
    // Removing an earlier point slides the current one down: with CurTracePos 4, removing 1 makes
    // it 3. Removing the current point itself leaves the index on its successor.
    if (CurTracePos > index)
        CurTracePos--;
    return true;
}

void CBot_Trace::mfDropPassedPoints(int count)
{
    // A count past CurTracePos is refused whole, not cut down, so the current point is never
    // dropped. With CurTracePos 4 and TraceLength 10, a count of 3 leaves 1 and 7.
    if (count <= 0 || count > CurTracePos || count > TraceLength || count > BOT_TRACE_SLOTS)
        return;
    memmove(points, points + count, (size_t)(TraceLength - count) * sizeof points[0]);
    CurTracePos -= count;
    TraceLength -= count;
}

int CBot_Trace::mfRemoveFlaggedPoints()
{
    if (is_valid != 0 || bDirectPath)
        return 0;
    int removed = 0;
    // Only points already passed are looked at, and at most 11 go in one call. After a removal i
    // stays, because the next point has slid into its place.
    for (int i = 0; i < CurTracePos && removed < 11;) {
        if ((points[i].Flags & TRACE_REMOVE) && mfRemovePoint(i))
            removed++;
        else
            i++;
    }
    return removed;
}

// An environment position in the world: moved with the carrier, lowered to
// the feet and drawn back a little from a ladder.
static void EnvironmentPosition(float* out, const CReferenceMapPoint* rp, int env)
{
    const float* e = rp->environmentpoints[env];
    bool carried = rp->CarriedRecord.carrier.num >= 0;
    // A carried point adds the carrier's travel: a stored 100 with origin 70 and cargo_origin 50
    // gives 120.
    for (int i = 0; i < 3; i++)
        out[i] = e[i] + (carried ? rp->origin[i] - rp->cargo_origin[i] : 0.0f);
    out[2] -= 30;
    for (int i = 0; i < 3; i++)
        out[i] -= 0.25f * rp->ladder_dir[i];
}

// Leaves out untouched when the entry needs an RPoint and has none, so callers should set it
// beforehand.
void GetTracePointPosition(float* out, const SBotTracePoint* p)
{
    if (!out || !p)
        return;
    switch (p->TypeOfChange) {
    case CHANGE_BY_POINT:
    case CHANGE_BY_POINT_AND_FLY:
        memcpy(out, p->Poi, 3 * sizeof(float));
        return;
    case CHANGE_BY_MGM_LINK:
    case CHANGE_BY_MGM_FRAME:
        if (!p->RPoint)
            return;
        out[0] = p->RPoint->origin[0];
        out[1] = p->RPoint->origin[1];
        out[2] = p->RPoint->origin[2] - 30;
        return;
    case CHANGE_BY_ENVPOINT:
        break;
    default:
        if (p->Flags & TRACE_USE_POI) {
            memcpy(out, p->Poi, 3 * sizeof(float));
            return;
        }
        break;
    }
    if (p->RPoint)
        EnvironmentPosition(out, p->RPoint, p->EnvPoi);
}

static bool IsLadder(const SBotTracePoint& p) { return p.RPoint && p.RPoint->poitype == RMP_LADDER; }

// Approximates 1 / sqrt(x) for positive x with one Newton step: 4 gives about 0.499.
static float FastInvSqrt(float x)
{
    unsigned bits;
    memcpy(&bits, &x, 4);
    bits = 0x5F3759DF - (bits >> 1);
    float m;
    memcpy(&m, &bits, 4);
    return m * (1.5f - 0.5f * x * m * m);
}

// Looks for a ladder at the current point, then the next, then, with flag 0, the one before; only
// without one does a getting up step count. A null out asks just for the answer.
bool CBot_Trace::mfGetClimbDirection(float* out, int flag)
{
    int c = CurTracePos, l = TraceLength;
    if (bDirectPath || l == 0)
        return false;
    const SBotTracePoint* ladder = nullptr;
    if (c >= 0 && c < l && IsLadder(points[c]))
        ladder = &points[c];
    else if (c < l - 1 && IsLadder(points[c + 1]))
        ladder = &points[c + 1];
    else if (c >= 1 && c - 1 < l && IsLadder(points[c - 1]) && flag == 0)
        ladder = &points[c - 1];
    if (ladder) {
        if (out) {
            out[0] = ladder->RPoint->ladder_dir[0];
            out[1] = ladder->RPoint->ladder_dir[1];
            out[2] = 0;
        }
        return true;
    }
    // Getting up: the step between the positions around the change.
    int from = -1, to = -1;
    // A step needs a point on both sides, hence the 2 in the last case: with CurTracePos 5 and the
    // change at 4, it runs from 3 to 4.
    if (c >= 1 && c < l && points[c].TypeOfChange == CHANGE_BY_GETTING_UP)
        from = c - 1, to = c;
    else if (c < l - 1 && points[c + 1].TypeOfChange == CHANGE_BY_GETTING_UP)
        from = c, to = c + 1;
    else if (c >= 2 && c - 1 < l && points[c - 1].TypeOfChange == CHANGE_BY_GETTING_UP)
        from = c - 2, to = c - 1;
    if (from < 0)
        return false;
    if (out) {
        float a[3] = {}, b[3] = {};
        GetTracePointPosition(a, &points[from]);
        GetTracePointPosition(b, &points[to]);
        float d[2] = { b[0] - a[0], b[1] - a[1] };
        float len2 = d[0] * d[0] + d[1] * d[1];
        // Positions 30 and 40 apart give 2500 and a factor near 0.02, so about 0.6 and 0.8. Equal
        // positions skip the root and give a zero direction, still with true.
        float m = len2 > 0 ? FastInvSqrt(len2) : 1.0f;
        out[0] = d[0] * m;
        out[1] = d[1] * m;
        out[2] = 0;
    }
    return true;
}

const char* TraceChangeName(int t)
{
    // Indexed by the change value, so the order must follow the enumeration.
    static const char* const names[] = {
        "CHANGE_BY_RPOINT",    "CHANGE_BY_ENVPOINT",         "CHANGE_BY_POINT",
        "CHANGE_BY_GROUNDOBJ", "CHANGE_BY_POINT_AND_FLY",    "CHANGE_BY_MGM_LINK",
        "CHANGE_BY_MGM_FRAME", "CHANGE_BY_POINT_AND_JUMP",   "CHANGE_BY_GETTING_UP",
        "CHANGE_BY_POINT_AND_ROCKETJUMP", "CHANGE_BY_REBUILD_TRACE",
    };
    return t >= 0 && t <= CHANGE_BY_REBUILD_TRACE ? names[t] : "UNKNOWN";
}

void CBot_Trace::mfDump(FILE* f)
{
    if (!f)
        return;
    fprintf(f, "       ----------CBot_Trace----------\n");
    fprintf(f, "start_wait_time  = %f\n", start_wait_time);
    fprintf(f, "wait             = %s", wait ? "true\n" : "false\n");
    fprintf(f, "is_valid         = %i\n", is_valid);
    fprintf(f, "bDirectPath      = %s", bDirectPath ? "true\n" : "false\n");
    fprintf(f, "time_of_creation = %.2f\n", time_of_creation);
    fprintf(f, "frame_of_creation= %i\n", frame_of_creation);
    if (!bDirectPath && TraceLength > 0 && is_valid == 0) {
        static const char line[] = "_______________________________________________\n";
        fputs(line, f);
        for (int i = 0; i < TraceLength && i < BOT_TRACE_SLOTS; i++) {
            const SBotTracePoint& p = points[i];
            fprintf(f, i == CurTracePos ? "%2i.==>" : "%2i.   ", i);
            fprintf(f, "RPoint = 0x%p ", (void*)p.RPoint);
            if (const CReferenceMapPoint* rp = p.RPoint) {
                fprintf(f, "(Num=%i, Type=%i, InitPoi=(%.1f, %.1f, %.1f))", rp->num, rp->poitype, rp->origin[0],
                        rp->origin[1], rp->origin[2]);
                if (rp->hasawater)
                    fprintf(f, "In water; ");
                CSObject* carrier = rp->CarriedRecord.carrier.mfGet();
                if (carrier)
                    fprintf(f, " ground_obj = %s\n", carrier->classname ? carrier->classname : "");
                else
                    fprintf(f, "\n");
                if (p.EnvPoi < rp->nofenvpoi) {
                    const float* e = rp->environmentpoints[p.EnvPoi];
                    float w[3];
                    // Adds the carrier's travel but not the lowering and ladder offset that
                    // GetTracePointPosition applies, so the two differ.
                    for (int k = 0; k < 3; k++)
                        w[k] = e[k] + (rp->CarriedRecord.carrier.num >= 0 ? rp->origin[k] - rp->cargo_origin[k] : 0);
                    fprintf(f, "      EnvPoi = %3i (Pos = (%.1f, %.1f, %.1f), EnvPoiFlags = 0x%02X)\n", p.EnvPoi,
                            w[0], w[1], w[2], rp->envpoiflags[p.EnvPoi]);
                }
            }
            fprintf(f, "      Flags  =0x%02X; ", p.Flags);
            fprintf(f, "Poi = (%.1f, %.1f, %.1f); ", p.Poi[0], p.Poi[1], p.Poi[2]);
            fprintf(f, "TypeOfChange = %i (%s)\n", p.TypeOfChange, TraceChangeName(p.TypeOfChange));
        }
        fputs(line, f);
    }
    fprintf(f, "CurTracePos     = %i\n", CurTracePos);
    fprintf(f, "TraceLength     = %i\n", TraceLength);
    fprintf(f, "       --------End CBot_Trace--------\n");
}
