#pragma once
// A small skeletal model written chunk by chunk, so a test can change one
// chunk or one field before it is packed; and a fixture that loads it from a
// models folder through the registry.
#include "CaptureSystem.h"
#include "TempDir.h"
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Models/LevelHooks.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

void Put16(Bytes& b, size_t at, int v);
void Put32(Bytes& b, size_t at, int v);
void PutF(Bytes& b, size_t at, float v);

struct SNmdBone
{
    std::string name;
    float pivot[3] = {};
    float mins[3] = { -1, -1, -1 }, maxs[3] = { 1, 1, 1 };
    float restTrans[3] = {};   // translation row of the rest matrix
    int flags = 0, options = 8 | 1;
    int firstFace = 0, faceCount = 0, firstParent = 0, parentCount = 0, firstChild = 0, childCount = 0;
    int firstVert = 0, vertCount = 0, firstCmd = 0, cmdCount = 0, firstEf = 0, efCount = 0;
};

// The chunks of a model; Pack() writes the header counts from the chunk
// sizes unless a test set them itself afterwards in mHeader.
struct SNmdModel
{
    int mnBoneRecord = 324;          // 284 with the 164-byte header, 292 or 324
    int mnRoot = 0;
    float mfScale = 0;
    std::string mDefaultEf;
    std::vector<SNmdBone> mBones;
    std::map<std::string, Bytes> mChunks;   // every chunk but MModelInfo and MBones

    // Header and bone records from the fields; then the counts.
    Bytes mfHeader() const;
    Bytes mfBones() const;
    // The whole pack; overrides replace a built chunk (MModelInfo, MBones too).
    Bytes mfPack(const std::map<std::string, Bytes>& overrides = {}) const;
};

// Three bones: Pelvis (four vertices, two faces) with child Chest (four
// vertices, two faces), joined by a joint with one weighted vertex a side
// and one shared vertex; Tag under Chest has no vertices, one effector.
SNmdModel TwoBoneModel();

struct SEfCall
{
    std::string name;
    int type;
};

class CMotionTest : public testing::Test
{
protected:
    CCaptureSystem  mSys;
    CTempDir        mDir{ "norva-models-" };
    SEngineServices mSaved;
    SLevelHooks     mSavedHooks;
    char            mModels[512];
    static std::vector<SEfCall> sEfCalls;

    void SetUp() override;
    void TearDown() override;
    void mfWrite(const char* name, const Bytes& bytes);
    // Loads models/name through the registry; null when not loaded.
    CRModelMotion* mfLoad(const char* name);
};
