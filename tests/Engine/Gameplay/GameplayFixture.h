#pragma once
// The gameplay tests' server: the object fixture with the game's event heap,
// a model table of playback doubles (every model name gets its own), a
// stepped clock and players with a fresh life.
#include <string>
#include <vector>
#include "ServerFixture.h"
#include "RenderDll/Common/Models/Model.h"

// A skeletal model that plays an action's key range at a fixed frame time,
// with key-frame events and end callbacks, standing in for the animation
// runtime. Every action name is known unless listed as missing.
class CPlaybackDouble : public CModel
{
public:
    static constexpr float kFrameTime = 0.05f;
    std::vector<std::string> mMissing;   // action names the model lacks
    std::vector<std::string> mStarted;   // every action started, in order

    CPlaybackDouble();
    int mfStartAnimation(SAnimState* state, const char* action, int flags, int startFrame, int endFrame,
                         int loopStart, int loopEnd, SAnimEvent* events, FAnimEnd endCallback, float startTime,
                         int channel) override;
    int mfAnimate(SAnimState* state, CModelUser* object, float time) override;
    int mfAnimateTimed(SAnimState* state, CModelUser* object, float time) override;
    int mfStopAnimation(SAnimState* state, int channelMask) override;
    int mfGetBoneByName(const char*) override { return -1; }
    int mfGetZoneType(int) override { return 0; }

private:
    int mfUpdate(SAnimState* state, CModelUser* object, float time, bool timed);
    std::vector<std::string> mNames;   // action ids
};

class GameplayTest : public ServerTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The double of a model name (created on first use).
    static CPlaybackDouble* Model(const char* name);
    // Advances the level clock by dt and moves every object once.
    void Step(float dt);
    // Runs the player's weapon frame at each step for the given seconds.
    void RunWeapon(CSObject* p, float seconds, float dt = 0.025f);
    // A spawn point of that classname at the place, facing the yaw.
    CSObject* Spot(const char* classname, float x, float y, float z, float yaw = 0);
    // A player of client slot c, spawned at a spot (one is made when none exists).
    CSObject* Player(int c);
    // The number of live objects whose classname is the text.
    int Count(const char* classname);
    // The live temp events of that type.
    int TempEvents(int type);
    // What the server has written so far for client c (prints and all).
    std::string Sent(int c);

    // The level: a floor (top at z -32) under a 4096-wide box.
    class CTestLevel* mpLevel = nullptr;

private:
    struct SSocketSlot;
    SSocketSlot* mpSockets = nullptr;
};

// Sets a console variable for one test and restores it afterwards.
class CVarScope
{
public:
    CVarScope(const char* name, const char* value);
    ~CVarScope();

private:
    std::string mName, mOld;
};
