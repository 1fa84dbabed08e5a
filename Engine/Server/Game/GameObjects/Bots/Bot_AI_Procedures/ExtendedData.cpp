// Extended data: the base record, its registry and the enemy prediction.
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Procedures/ExtendedData.h"
#include <cmath>
#include <cstring>
#include <strings.h>
#include "Engine/App/AIFunctionRegistry.h"
#include "Engine/App/FactoryRegistry.h"
#include "System/Win32/SystemDriver.h"

// Each class info names its parent's, giving the chain CNorvaObject, CIdealExtendedData,
// CIdealXData_EnemyPredict.
CClassInfo CIdealExtendedData::msClassInfo("CIdealExtendedData", &CNorvaObject::msClassInfo);
CClassInfo CIdealXData_EnemyPredict::msClassInfo("CIdealXData_EnemyPredict", &CIdealExtendedData::msClassInfo);

CClassInfo* CIdealExtendedData::mfGetType() { return &msClassInfo; }
int  CIdealExtendedData::mfGetSize() { return (int)sizeof *this; }
void CIdealExtendedData::mfLoad(const char*) {}
bool CIdealExtendedData::mfSave(const char*) { return false; }
void CIdealExtendedData::mfAfterLoad() {}

// The base record has no procedure: it marks itself not in use and answers -1, as the prediction
// does for an unknown mode.
int CIdealExtendedData::mfCallProcedure(int)
{
    InUse = 0;
    return -1;
}

namespace {

// One line of a record file, at most 255 characters; false at the end.
bool ReadLine(FILE* f, char* line, int size)
{
    if (!fgets(line, size, f))
        return false;
    size_t n = strlen(line);
    // A last line without a newline is complete as well, hence the test for the end of the file.
    // Dropping the rest of a long line keeps the next read at the start of a new one.
    if (n && line[n - 1] != '\n' && !feof(f)) {
        // Too long: the rest of the line is dropped.
        int c;
        while ((c = fgetc(f)) != EOF && c != '\n') {
        }
    }
    return true;
}

// Needed beside the sscanf count, because %f also accepts "nan" and "inf".
bool Finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// The name is set here because mfSave writes it as the first line and mfLoad compares that line
// with it.
CNorvaObject* MakeEnemyPredict(const char*, int, int)
{
    auto* r = new CIdealXData_EnemyPredict();
    r->ExDataName = "EnemyPredict";
    return r;
}

CFactoryRegistrar gEnemyPredictRegistrar(MakeEnemyPredict, GetXDataRegistry(), "EnemyPredict", 0, 0, nullptr);

} // namespace

CClassInfo* CIdealXData_EnemyPredict::mfGetType() { return &msClassInfo; }
int CIdealXData_EnemyPredict::mfGetSize() { return (int)sizeof *this; }

// Interpolates linearly between the timed points, which must be in ascending time. Up to StartTime
// the result is the start point, past the last time the last point. With a start at 10 and points
// at 11 and 13, time 12 lies halfway between points 0 and 1, with index 1.
void CIdealXData_EnemyPredict::mfEvaluate(float q)
{
    Params.resultIndex = 0;
    memcpy(Params.resultPos, StartPoi, sizeof StartPoi);
    // The count is a public field, so it is held between 0 and the array size before it is used as
    // an index.
    const int n = NOfPredictPoints < 0 ? 0 : NOfPredictPoints > XDATA_MAX_PREDICT ? XDATA_MAX_PREDICT : NOfPredictPoints;
    if (q <= StartTime || n == 0)
        return;
    float prevTime = StartTime;
    const float* prev = StartPoi;
    for (int i = 0; i < n; i++) {
        // Passed points become the start of the next section. A time equal to a point's falls into
        // the section ending there, so the fraction is 1 and the result is that point.
        if (q > PredictTime[i]) {
            prevTime = PredictTime[i];
            prev = PredictPoi[i];
            continue;
        }
        float span = PredictTime[i] - prevTime;
        float t = span > 0 ? (q - prevTime) / span : 1;
        for (int a = 0; a < 3; a++)
            Params.resultPos[a] = prev[a] + t * (PredictPoi[i][a] - prev[a]);
        Params.resultIndex = i;
        return;
    }
    memcpy(Params.resultPos, PredictPoi[n - 1], sizeof Params.resultPos);
    Params.resultIndex = n - 1;
}

// Mode 0 reads the wanted time from Params and leaves position and index there, answering 0. InUse
// stays 1 after that; another mode clears it and answers -1.
int CIdealXData_EnemyPredict::mfCallProcedure(int mode)
{
    try {
        if (mode != 0) {
            InUse = 0;
            return -1;
        }
        InUse = 1;
        mfEvaluate(Params.time);
        return 0;
    } catch (...) {
        if (gpSystem) {
            gpSystem->mfPushHistory("%s", "CIdealXData_EnemyPredict::mfCallProcedure");
            gpSystem->mfPushHistory("%i", mode);
        }
        throw;
    }
}

void CIdealXData_EnemyPredict::mfDump(FILE* f)
{
    if (!f)
        return;
    fprintf(f, "  --- CIdealXData_EnemyPredict ---\n");
    fprintf(f, "StartTime = %f; StartPoi: (%6.1f, %6.1f, %6.1f)\n", StartTime, StartPoi[0], StartPoi[1], StartPoi[2]);
    fprintf(f, "NOfPredictPoints = %i\n", NOfPredictPoints);
    // Stops at the array size even if the count is larger.
    for (int i = 0; i < NOfPredictPoints && i < XDATA_MAX_PREDICT; i++)
        fprintf(f, "%2i) PredictTime = %5.1f; PredictPoi: (%6.1f, %6.1f, %6.1f)\n", i, PredictTime[i],
                PredictPoi[i][0], PredictPoi[i][1], PredictPoi[i][2]);
}

bool CIdealXData_EnemyPredict::mfSave(const char* path)
{
    FILE* f = path ? fopen(path, "w") : nullptr;
    if (!f)
        return false;
    fprintf(f, "%s\n", ExDataName ? ExDataName : "EnemyPredict");
    fprintf(f, "%f\n", StartTime);
    fprintf(f, "%f %f %f\n", StartPoi[0], StartPoi[1], StartPoi[2]);
    fprintf(f, "%i\n", NOfPredictPoints);
    // Writes the full 32 rows whatever the count. mfLoad reads the first n of them and leaves the
    // rest of the file unread.
    for (int i = 0; i < XDATA_MAX_PREDICT; i++)
        fprintf(f, "%f   %f %f %f\n", PredictTime[i], PredictPoi[i][0], PredictPoi[i][1], PredictPoi[i][2]);
    bool ok = !ferror(f);
    // fclose is evaluated first, so the file is closed even after a write error, and a failure
    // while flushing also counts as a failed save.
    return fclose(f) == 0 && ok;
}

// A file that does not read as a whole prediction loads as no points; what
// the record held before is kept only for a file of another record.
void CIdealXData_EnemyPredict::mfLoad(const char* path)
{
    FILE* f = path ? fopen(path, "r") : nullptr;
    if (!f)
        return;
    char line[256];
    const char* name = ExDataName ? ExDataName : "EnemyPredict";
    if (!ReadLine(f, line, sizeof line)) {
        fclose(f);
        return;
    }
    // Cutting at either character lets files with Windows or Unix line ends match the name.
    line[strcspn(line, "\r\n")] = 0;
    if (strcasecmp(line, name)) {
        if (gpSystem)
            gpSystem->mfPrintf(3, "Error? incorrect classname in %s\n", path);
        fclose(f);
        return;
    }
    // From here on the file belongs to this record. The count goes to 0 first, so the early return
    // for a bad file leaves no points.
    NOfPredictPoints = 0;
    float st = 0, sp[3] = {};
    int n = -1;
    bool ok = ReadLine(f, line, sizeof line) && sscanf(line, "%f", &st) == 1 && std::isfinite(st);
    ok = ok && ReadLine(f, line, sizeof line) && sscanf(line, "%f %f %f", &sp[0], &sp[1], &sp[2]) == 3 && Finite3(sp);
    // The count is checked before it bounds the loop and the copies below. After the first failure
    // the chained tests read no further lines.
    ok = ok && ReadLine(f, line, sizeof line) && sscanf(line, "%i", &n) == 1 && n >= 0 && n <= XDATA_MAX_PREDICT;
    // Rows are read into local arrays, so the members change only after the whole prediction has
    // been accepted.
    float times[XDATA_MAX_PREDICT] = {}, pois[XDATA_MAX_PREDICT][3] = {};
    for (int i = 0; ok && i < n; i++) {
        ok = ReadLine(f, line, sizeof line) &&
             sscanf(line, "%f %f %f %f", &times[i], &pois[i][0], &pois[i][1], &pois[i][2]) == 4 &&
             std::isfinite(times[i]) && Finite3(pois[i]);
    }
    fclose(f);
    if (!ok) {
        if (gpSystem)
            gpSystem->mfPrintf(3, "Error? bad prediction in %s: no points\n", path);
        return;
    }
    StartTime = st;
    memcpy(StartPoi, sp, sizeof sp);
    // The arrays are cleared before the copy, so slots from n on hold no points of an earlier,
    // longer prediction.
    memset(PredictTime, 0, sizeof PredictTime);
    memset(PredictPoi, 0, sizeof PredictPoi);
    memcpy(PredictTime, times, sizeof(float) * n);
    memcpy(PredictPoi, pois, sizeof(float) * 3 * n);
    NOfPredictPoints = n;
}

CIdealExtendedData* CreateExtendedData(const char* name, CIdealObject* owner)
{
    CNorvaObject* o = GetXDataRegistry()->mfCreateByName(name, nullptr, nullptr);
    // The registry returns the general base class. An object that is not extended data is deleted
    // here rather than handed out; for an unknown name the delete of null does nothing.
    CIdealExtendedData* x = dynamic_cast<CIdealExtendedData*>(o);
    if (!x) {
        delete o;
        return nullptr;
    }
    x->mpOwner = owner;
    return x;
}

void WriteXDataClasses(FILE* f)
{
    if (!f)
        return;
    fprintf(f, "____Registered XData classes___\n\n");
    CFactoryRegistry* r = GetXDataRegistry();
    for (int b = 0; b < REGISTRY_BUCKETS; b++) {
        SListLink* head = &r->mNameBuckets[b];
        // A bucket whose head has no next link has no list to walk. The others are circular and
        // end back at the head.
        if (!head->mpNext)
            continue;
        for (SListLink* l = head->mpNext; l != head; l = l->mpNext)
            fprintf(f, "%s\n", LINK_OWNER(CFactoryRegistrar, mNameLink, l)->mpName);
    }
}

void WriteAIFunctionList(FILE* f)
{
    if (!f)
        return;
    fprintf(f, "____Registered AI functions___\n\n");
    CAIFunctionRegistry* r = GetAIFunctionRegistry();
    int n = 0;
    for (int b = 0; b < REGISTRY_BUCKETS; b++) {
        SListLink* head = &r->mBuckets[b];
        if (!head->mpNext)
            continue;
        for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
            CAIFunction* a = LINK_OWNER(CAIFunction, mLink, l);
            // The running number counts across buckets. The bucket stands in brackets after the
            // name, followed by the kind and role given at registration.
            fprintf(f, "%3i) %35s (%3i); %2i %2i\n", ++n, a->mpName, b, a->mnKind, a->mnRole);
        }
    }
}
