#pragma once
// Extended-data records of the AI objects.
#include <cstdio>
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealObject.h"

enum { XDATA_MAX_PREDICT = 32 };

// Where an enemy out of sight probably runs: timed points from its last
// sighting on.
class CIdealXData_EnemyPredict : public CIdealExtendedData
{
public:
    float PredictTime[XDATA_MAX_PREDICT] = {};
    float PredictPoi[XDATA_MAX_PREDICT][3] = {};
    int   NOfPredictPoints = 0;
    float StartTime = 0;
    float StartPoi[3] = {};

    CClassInfo* mfGetType() override;
    int         mfGetSize() override;
    void        mfDump(FILE* f) override;
    void        mfLoad(const char* path) override;
    bool        mfSave(const char* path) override;
    int         mfCallProcedure(int mode) override;
    // The predicted position at time q into the result position and index.
    void        mfEvaluate(float q);
    static CClassInfo msClassInfo;
};

// A record by its registered name ("EnemyPredict", ...); null for a name no
// record has. The record carries the name and the owner.
CIdealExtendedData* CreateExtendedData(const char* name, CIdealObject* owner);

// The listings of the dump command: "AI_XData.classes" and "AI_Functs.list".
void WriteXDataClasses(FILE* f);
void WriteAIFunctionList(FILE* f);
