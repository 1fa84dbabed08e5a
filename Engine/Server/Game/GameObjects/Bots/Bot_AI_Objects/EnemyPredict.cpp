// The enemy prediction record: its walk over the map, its evaluation, its
// check against a sighting, and its file.
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/EnemyPredict.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "Engine/App/FactoryRegistry.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Shared/Basic/MathLib.h"

namespace
{
// Serves both as the factory's registered name and as the first line mfLoad demands of a file.
const char* kName = "EnemyPredict";

CNorvaObject* MakeEnemyPredict(const char*, int, int) { return new CIdealXData_EnemyPredict; }
CFactoryRegistrar gEnemyPredictRegistrar(MakeEnemyPredict, GetXDataRegistry(), kName, 0, 0,
                                         &CIdealXData_EnemyPredict::msClassInfo);

// The walk's measure: z counts a quarter.
void Flat(const float* from, const float* to, float* out)
{
    out[0] = to[0] - from[0];
    out[1] = to[1] - from[1];
    out[2] = (to[2] - from[2]) * 0.25f;
}

float Length(const float* v) { return FastSqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A zero vector stays zero instead of dividing by zero, so a motionless enemy simply adds nothing
// to the direction scores.
void Normalise(float* v)
{
    float l = Length(v);
    for (int k = 0; k < 3; k++)
        v[k] = l > 0 ? v[k] / l : 0;
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Each axis within d and the squared distance at most d squared.
bool Within(const float* a, const float* b, float d)
{
    float e[3] = { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
    return fabsf(e[0]) <= d && fabsf(e[1]) <= d && fabsf(e[2]) <= d && Dot(e, e) <= d * d;
}

// Above the knee the value grows at a quarter of the rate: with a knee of 200, 800 becomes 350.
float Bend(float x, float knee) { return x <= knee ? x : knee + (x - knee) / 4; }
}   // namespace

CClassInfo CIdealXData_EnemyPredict::msClassInfo("CIdealXData_EnemyPredict", &CNorvaObject::msClassInfo);

int PredictPointLimit(int skill)
{
    // Skill 0 gives 1 point, 2 gives 3, 5 gives 11 and 9 gives 31; the clamp keeps larger skills
    // within the arrays.
    int n = (int)(0.3f * (skill + 1) * (skill + 1) + 1);
    return n < 1 ? 1 : n > PREDICT_MAX_POINTS ? PREDICT_MAX_POINTS : n;
}

// Interpolates linearly between the two timed positions around q. Times up to StartTime give the
// start position, times past the last point hold that point, and index 0 is reported for the start
// as well as for the first leg.
void CIdealXData_EnemyPredict::mfEvaluate(float q, float* out, int* index) const
{
    memcpy(out, StartPoi, sizeof StartPoi);
    *index = 0;
    if (q <= StartTime || NOfPredictPoints <= 0)
        return;
    for (int i = 0; i < NOfPredictPoints; i++) {
        if (q > PredictTime[i])
            continue;
        const float* from = i ? PredictPoi[i - 1] : StartPoi;
        float t0 = i ? PredictTime[i - 1] : StartTime;
        float span = PredictTime[i] - t0;
        // With StartTime 10 and a first point at 12, q = 11 gives t = 0.5, halfway along the leg.
        // A leg without duration yields its end point.
        float t = span > 0 ? (q - t0) / span : 1;
        for (int k = 0; k < 3; k++)
            out[k] = from[k] + t * (PredictPoi[i][k] - from[k]);
        *index = i;
        return;
    }
    memcpy(out, PredictPoi[NOfPredictPoints - 1], sizeof StartPoi);
    *index = NOfPredictPoints - 1;
}

int CIdealXData_EnemyPredict::mfCallProcedure(int mode)
{
    if (mode != 0) {
        InUse = 0;
        return -1;
    }
    InUse = 1;
    mfEvaluate(Params.time, Params.result, &Params.resultIndex);
    return 0;
}

bool CIdealXData_EnemyPredict::mfIsFresh(const SEnemySighting& seen) const
{
    if (NOfPredictPoints <= 0)
        return false;
    // Up to the first point's time the position is not compared at all; the 64 unit test applies
    // only to later sightings.
    if (seen.time <= PredictTime[0])
        return true;
    float at[3];
    int   index;
    mfEvaluate(seen.time, at, &index);
    return Within(at, seen.position, 64);
}

bool CIdealXData_EnemyPredict::mfStands(const float* seenAt, float seenTime) const
{
    // The tolerance scales with the length of the first leg. A 200 unit leg allows 250 from the
    // start, 250 from the first point and 150 from the interpolated position, and all three must
    // hold. Without points everything falls back on the start, where 75 is the tightest limit.
    float r = 100;
    const float* first = StartPoi;
    if (NOfPredictPoints > 0) {
        float d[3] = { PredictPoi[0][0] - StartPoi[0], PredictPoi[0][1] - StartPoi[1], PredictPoi[0][2] - StartPoi[2] };
        r = Length(d);
        first = PredictPoi[0];
    }
    float at[3];
    int   index;
    mfEvaluate(seenTime, at, &index);
    return Within(seenAt, StartPoi, 1.25f * r) && Within(seenAt, first, 1.25f * r) && Within(seenAt, at, 0.75f * r);
}

int CIdealXData_EnemyPredict::mfPredict(const SEnemySighting& seen, CReferenceMapPoint* start, int skill)
{
    // Cleared first, so a call without a start point also discards the previous prediction.
    NOfPredictPoints = 0;
    if (!start)
        return 0;
    const float zero[3] = { 0, 0, 0 };
    float v[3], d[3][3];
    Flat(zero, seen.velocity, v);
    float speed = Length(v);
    Normalise(v);
    for (int i = 0; i < 3; i++) {
        // Points from the earlier position to the present one, the way the enemy has been moving.
        Flat(seen.earlier[i], seen.position, d[i]);
        Normalise(d[i]);
    }
    memcpy(StartPoi, seen.position, sizeof StartPoi);
    StartTime = seen.time;
    const int limit = PredictPointLimit(skill);
    // Walking time in seconds, 0.6 for each allowed point, matching the spacing at which points
    // are recorded below.
    float budget = 0.6f * limit;

    // The first 256 points stood on in this walk, in a small open hash by
    // address, since every neighbour weighed asks it (the map's own stamps
    // stay as they are).
    enum { MAX_VISITED = 256, VISITED_SLOTS = 512 };
    // At most 256 of the 512 slots are filled, so probing always reaches an empty slot and ends.
    // Points met after that are not remembered and go on scoring as unvisited.
    CReferenceMapPoint* visited[VISITED_SLOTS] = {};
    int nVisited = 0;
    auto slotOf = [](CReferenceMapPoint* p) {
        uintptr_t h = (uintptr_t)p >> 4;
        return (unsigned)((h ^ (h >> 9)) & (VISITED_SLOTS - 1));
    };
    auto wasVisited = [&](CReferenceMapPoint* p) {
        for (unsigned i = slotOf(p); visited[i]; i = (i + 1) & (VISITED_SLOTS - 1))
            if (visited[i] == p)
                return true;
        return false;
    };
    auto visit = [&](CReferenceMapPoint* p) {
        unsigned i = slotOf(p);
        while (visited[i] && visited[i] != p)
            i = (i + 1) & (VISITED_SLOTS - 1);
        if (!visited[i]) {
            visited[i] = p;
            nVisited++;
        }
    };
    visit(start);
    // Taken before the approach to the start point is charged, so that time counts towards the
    // first recording gap.
    float lastRecorded = budget;
    float e[3] = { start->origin[0] - StartPoi[0], start->origin[1] - StartPoi[1], start->origin[2] - StartPoi[2] };
    // Time to reach the start point at 320 units a second: 64 units cost 0.2. A distant start can
    // use up the whole budget and leave no points.
    float first = Length(e) * 0.003125f;
    float now = StartTime + first;
    budget -= first;
    const float* ref = start->origin;

    static const float kRecentWeights[4] = { 0.5f, 1.0f, 0.75f, 0.5f };
    CReferenceMapPoint* recent[4] = {};
    CReferenceMapPoint* g = start;
    // A step onto a teleporter takes no time, so the budget alone does not
    // end a walk among points under one teleporter: such steps are counted.
    enum { MAX_INSTANT_STEPS = 32 };
    int instantSteps = 0;
    while (NOfPredictPoints < limit && budget > 0) {
        // Each step moves the speed halfway to 368: from rest 184, 276, 322. This also keeps the
        // divisor below well above zero.
        speed = (speed + 368) / 2;
        float best = -1000000;
        CReferenceMapPoint* winner = nullptr;
        for (int k = 0; k < g->nofneis && k < RMP_MAX_NEIS; k++) {
            CReferenceMapPoint* n = g->referenceneis[k];
            if (!n)
                continue;
            float c[3], o[3];
            Flat(g->origin, n->origin, c);
            Normalise(c);
            // Heading along the velocity and the latest movement weighs 1.2 each, the two older
            // movements 1 each.
            float score = 1.2f * (Dot(c, v) + Dot(c, d[0])) + Dot(c, d[1]) + Dot(c, d[2]);
            Flat(ref, n->origin, o);
            // Distance from the start point is rewarded too, 200 units giving 3, but an unvisited
            // neighbour's 12 usually outweighs it. The length must be read before o is normalised.
            score += 0.015f * Length(o) + (wasVisited(n) ? 0 : 12);
            Normalise(o);
            score += 0.5f * (Dot(o, v) + Dot(o, d[0]) + Dot(o, d[1]) + Dot(o, d[2]));
            for (int j = 0; j < 4 && recent[j]; j++) {
                float q[3] = { recent[j]->origin[0] - n->origin[0], recent[j]->origin[1] - n->origin[1],
                               recent[j]->origin[2] - n->origin[2] };
                // Rewards getting away from the last four points left. At 400 units the scaled
                // square is 800, bent to 350, which adds 0.35 at weight 1.
                score += kRecentWeights[j] * 0.001f * Bend(Bend(0.005f * Dot(q, q), 200), 350);
            }
            // The random factor lets neighbours of similar score win in turn, so the same sighting
            // can give different walks.
            score *= 5.5f + NextRandomFraction();
            if (score > best) {
                best = score;
                winner = n;
            }
        }
        // No usable neighbour, or one that leads back to the same point, ends the walk with the
        // points recorded so far.
        if (!winner || winner == g)
            break;
        memmove(recent + 1, recent, 3 * sizeof recent[0]);
        recent[0] = g;
        float step[3] = { winner->origin[0] - g->origin[0], winner->origin[1] - g->origin[1],
                          winner->origin[2] - g->origin[2] };
        float dist = Length(step);
        // The floor of 0.1 makes every step other than one onto a teleporter use up budget.
        float t = std::max(0.1f, dist / speed);
        if (CSObject* trig = winner->mfTrigger(0)) {
            if (trig->ObjectType == OT_TELEPORTER)
                t = 0;
            else if (trig->ObjectType == OT_JUMPPAD)
                t = trig->speed > 0 ? std::max(0.1f, dist / trig->speed) : 0.1f;
        }
        if (t == 0 && ++instantSteps > MAX_INSTANT_STEPS)
            break;
        now += t;
        budget -= t;
        // Short steps are merged. With limit 3 and steps of 0.5 from a start at no distance,
        // points are recorded after 1.0 and 2.0; the step that overdraws the budget of 1.8 still
        // counts.
        if (lastRecorded - budget > 0.6f) {
            PredictTime[NOfPredictPoints] = now;
            PredictPoi[NOfPredictPoints][0] = winner->origin[0];
            PredictPoi[NOfPredictPoints][1] = winner->origin[1];
            PredictPoi[NOfPredictPoints][2] = winner->origin[2] - 31;
            NOfPredictPoints++;
            lastRecorded = budget;
        }
        g = winner;
        if (nVisited < MAX_VISITED)
            visit(g);
    }
    return NOfPredictPoints;
}

void CIdealXData_EnemyPredict::mfDump(FILE* f)
{
    fprintf(f, "  --- CIdealXData_EnemyPredict ---\n");
    fprintf(f, "StartTime = %f; StartPoi: (%6.1f, %6.1f, %6.1f)\n", StartTime, StartPoi[0], StartPoi[1], StartPoi[2]);
    fprintf(f, "NOfPredictPoints = %i\n", NOfPredictPoints);
    for (int i = 0; i < NOfPredictPoints; i++)
        fprintf(f, "%2i) PredictTime = %5.1f; PredictPoi: (%6.1f, %6.1f, %6.1f)\n", i, PredictTime[i], PredictPoi[i][0],
                PredictPoi[i][1], PredictPoi[i][2]);
}

bool CIdealXData_EnemyPredict::mfSave(const char* path)
{
    FILE* f = path ? fopen(path, "w") : nullptr;
    if (!f)
        return false;
    fprintf(f, "%s\n", ExDataName ? ExDataName : kName);
    fprintf(f, "%f\n", StartTime);
    fprintf(f, "%f %f %f\n", StartPoi[0], StartPoi[1], StartPoi[2]);
    fprintf(f, "%i\n", NOfPredictPoints);
    // All 32 rows are written whatever the count, giving the file a fixed number of lines.
    for (int i = 0; i < PREDICT_MAX_POINTS; i++)
        fprintf(f, "%f   %f %f %f\n", PredictTime[i], PredictPoi[i][0], PredictPoi[i][1], PredictPoi[i][2]);
    // The error flag has to be read before fclose ends the stream, and fclose itself can still
    // fail while flushing.
    bool ok = !ferror(f);
    return fclose(f) == 0 && ok;
}

// A file may be swapped: a line is at most 255 characters, every number
// must be there and finite, and a count outside 0..32 or a bad point row
// leaves the record without points.
void CIdealXData_EnemyPredict::mfLoad(const char* path)
{
    FILE* f = path ? fopen(path, "r") : nullptr;
    if (!f)
        return;
    char line[256];
    auto numbers = [&](float* out, int n) {
        if (!fgets(line, sizeof line, f))
            return false;
        const char* p = line;
        for (int i = 0; i < n; i++) {
            char* end = nullptr;
            out[i] = strtof(p, &end);
            // strtof also accepts texts such as "nan" and "inf", hence the finite test; end == p
            // means no number was found.
            if (end == p || !std::isfinite(out[i]))
                return false;
            p = end;
        }
        return true;
    };
    float start[4], count;
    // The character after the name must end the line, so a longer name with the same beginning is
    // refused. A failure in the name, start or count lines leaves the record as it was.
    bool named = fgets(line, sizeof line, f) && !strncasecmp(line, kName, strlen(kName)) &&
                 (line[strlen(kName)] == '\n' || line[strlen(kName)] == '\r' || !line[strlen(kName)]);
    if (named && numbers(start, 1) && numbers(start + 1, 3) && numbers(&count, 1)) {
        StartTime = start[0];
        memcpy(StartPoi, start + 1, sizeof StartPoi);
        NOfPredictPoints = 0;
        // The range is tested before the cast; a fractional count such as 3.5 becomes -1.
        int n = count >= 0 && count <= (float)PREDICT_MAX_POINTS && count == (int)count ? (int)count : -1;
        float row[4];
        int good = 0;
        for (int i = 0; i < PREDICT_MAX_POINTS && numbers(row, 4); i++, good++) {
            PredictTime[i] = row[0];
            memcpy(PredictPoi[i], row + 1, sizeof PredictPoi[i]);
        }
        // Reading stops at the first bad row. With a count of 5, seven good rows keep 5 points,
        // while four leave none.
        NOfPredictPoints = n >= 0 && good >= n ? n : 0;
    }
    fclose(f);
}
