#pragma once
// The level machinery's server: objects made by classname from key pairs
// or spawned from a generated level's entity text, then run at fixed 0.05 s
// frames through their own moves and thinks, as the server frame runs them.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>
#include "ServerFixture.h"

typedef std::initializer_list<std::pair<const char*, const char*>> LevelKeys;

class LevelTest : public ServerTest
{
protected:
    static constexpr float kFrame = 0.05f;

    void SetUp() override;
    void TearDown() override;

    // Made and keyed; not spawned yet.
    CSObject* mfMake(const char* classname, LevelKeys keys);
    // Spawns everything made so far, then runs every find target.
    void      mfSpawnAll();
    // Binds the generated level and spawns its entity text; false when missing.
    bool      mfLoadLevel(const char* name);
    // One frame of dt seconds: the clock, then every object's move.
    void      mfStep(float dt = kFrame);
    void      mfRun(float seconds);
    // The first live object of that classname (or targetname) after `after`.
    CSObject* mfFind(const char* classname, CSObject* after = nullptr);
    CSObject* mfNamed(const char* targetname);
    int       mfCount(const char* classname);
    // A player-like object (client slot c) standing at the point, its box the player's.
    CSObject* mfPlayerAt(int c, float x, float y, float z);
    // Moves the object to the point and touches the triggers there.
    void      mfTouchAt(CSObject* obj, float x, float y, float z);

    // What the server has written to client c so far.
    std::string mfSent(int c);

    bool mbLevel = false;

private:
    std::vector<std::pair<int, int>> mMade;   // number and global id, in making order
    size_t                           mnSpawned = 0;
    struct SSockets;
    SSockets* mpSockets = nullptr;
};

// Sets a console variable for one test and restores it afterwards.
class CLevelVar
{
public:
    CLevelVar(const char* name, const char* value);
    ~CLevelVar();

private:
    std::string mName, mOld;
};
