#pragma once
// The gameplay tests' server: the object fixture with the game's event heap,
// the generated models (players, view weapons, pickups) played by the
// skeletal runtime, a stepped clock and players with a fresh life.
#include <string>
#include <vector>
#include "ServerFixture.h"
#include "RenderDll/Common/Models/Model.h"

class GameplayTest : public ServerTest
{
protected:
    void SetUp() override;
    void TearDown() override;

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
