#pragma once
// An in-memory skeletal model with an animation set compiled from text, an
// engine object double and an event table that records what it is called
// with: enough to run playback and the runtime slots without files.
#include "CaptureSystem.h"
#include "RenderDll/Common/Models/MAnimation.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The engine object the model animates and damages.
struct CTestUser : CModelUser
{
    float origin[3] = {}, angles[3] = {}, eventTime = -1;
    float damage[NUM_DAMAGE_ZONES] = {};
    unsigned char levels[NUM_DAMAGE_ZONES] = {};
    unsigned char skin = 7;
    float* mfModelOrigin() override { return origin; }
    float* mfModelAngles() override { return angles; }
    float* mfModelEventTime() override { return &eventTime; }
    float* mfZoneDamage() override { return damage; }
    unsigned char* mfZoneLevels() override { return levels; }
    unsigned char mfModelSkin() override { return skin; }
};

// One call of an event table callback.
struct SAnimCall
{
    char  kind;       // 'e' event, 'r' root motion, 'x' end
    int   key;        // channel 0's current key at the call
    float lag;        // the object's event time at the call
    float delta[3];
};

class CAnimTest : public testing::Test
{
public:
    CCaptureSystem mSys;
    CRModelMotion  mModel;     // Pelvis (root) > Chest > Head+1, Pelvis > Leg
    CMAnimation*   mpSet = nullptr;
    SModelInfo     mState{};
    CTestUser      mUser;
    static CAnimTest* spCurrent;
    std::vector<SAnimCall> mCalls;
    // What a callback does besides recording, when set.
    void (*mpfnOnEvent)(CAnimTest* t) = nullptr;

    void SetUp() override;
    void TearDown() override;
    // Compiles a script into a new set owned by the model (scale 1).
    void mfCompile(const std::string& text, float scale = 1.0f);
    SAnimChannel& Ch(int k) { return mState.channels[k]; }
    int Start(const char* action, int flags, int a, int b, int c = -1, int d = -1, SAnimEvent* events = nullptr,
              FAnimEnd end = nullptr, float time = 0, int channel = 0)
    {
        return mModel.mfStartAnimation(&mState, action, flags, a, b, c, d, events, end, time, channel);
    }

    static void OnEvent(CModelUser* u);
    static void OnRoot(CModelUser* u, float* delta);
    static void OnEnd(CModelUser* u);
};

// A script with a bone-0 track over frames 0..last (translation x = frame)
// for each named action, FrameTime as given.
std::string LinearScript(const std::vector<std::string>& actions, int last, const char* frameTime = "0.1");
