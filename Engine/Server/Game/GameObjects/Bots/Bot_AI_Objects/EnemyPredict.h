#pragma once
// Where an enemy out of sight most likely runs: a walk over the reference
// map from its last sighting, kept as up to 32 timed points, asked for the
// position at a time, and checked against later sightings.
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealObject.h"

class CReferenceMapPoint;

enum { PREDICT_MAX_POINTS = 32 };

// What the bot knows of the enemy when a prediction starts: its position,
// velocity and three earlier positions, and the time it was last seen.
struct SEnemySighting
{
    float position[3];
    float velocity[3];
    float earlier[3][3];
    float time;
};

class CIdealXData_EnemyPredict final : public CIdealExtendedData
{
public:
    float PredictTime[PREDICT_MAX_POINTS] = {};
    float PredictPoi[PREDICT_MAX_POINTS][3] = {};
    int   NOfPredictPoints = 0;
    float StartTime = 0;
    float StartPoi[3] = {};

    // Mode 0: the position at Params.time into Params.result and
    // Params.resultIndex; other modes are unknown.
    int  mfCallProcedure(int mode) override;
    void mfDump(FILE* f) override;
    int  mfGetSize() override { return (int)sizeof *this; }
    bool mfSave(const char* path) override;
    void mfLoad(const char* path) override;

    // The predicted position at time q and the index of its point.
    void mfEvaluate(float q, float* out, int* index) const;
    // Whether the prediction still holds for this sighting: made after it,
    // or putting the enemy within 64 of where it was seen.
    bool mfIsFresh(const SEnemySighting& seen) const;
    // Whether a sighting lies where the prediction expected the enemy.
    bool mfStands(const float* seenAt, float seenTime) const;
    // A new prediction from the sighting, walking from the point the enemy
    // stood on, as far as the bot's skill digit allows. Returns the count.
    int  mfPredict(const SEnemySighting& seen, CReferenceMapPoint* start, int skill);

    static CClassInfo msClassInfo;
};

// How many points a bot of that skill digit predicts (1 to 32).
int PredictPointLimit(int skill);
