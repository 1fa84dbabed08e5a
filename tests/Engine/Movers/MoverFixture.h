#pragma once
// A generated level bound to the in-process server with its objects
// spawned as a level start does, run in fixed frames of 0.05 s; objects are
// found by classname or targetname and poked directly.
#include <string>
#include "ServerFixture.h"
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"

class MoverTest : public ServerTest
{
protected:
    static constexpr float kFrame = 0.05f;

    void SetUp() override;
    void TearDown() override;

    // Binds the tests' Data/Maps/<level>.nlv and spawns its entity text; false when the
    // level is missing or spawns nothing.
    bool mfLoad(const char* level);
    void mfFrame();
    // Frames until that much game time has passed.
    void mfRun(float seconds);
    // Frames until the condition holds (true) or the time runs out (false).
    template <class F>
    bool mfRunUntil(F cond, float seconds)
    {
        for (int n = (int)(seconds / kFrame + 0.5f); n > 0; n--) {
            if (cond())
                return true;
            mfFrame();
        }
        return cond();
    }
    float mfNow() const;

    // The nth object of that classname (spawn order), or null.
    CSObject* mfFind(const char* classname, int nth = 0);
    CSObject* mfNamed(const char* targetname);
    template <class T>
    T* mfFindAs(const char* classname, int nth = 0) { return dynamic_cast<T*>(mfFind(classname, nth)); }
    // A live player (client slot c) with a player box, standing with its
    // origin at the point and linked.
    CSObject* mfPlayerAt(int c, float x, float y, float z);
    // Linked world events of that type and subtype.
    int mfEvents(int type, int subtype);
    // Whether the two areas of the door's portal see each other.
    bool mfPortalOpen(CSObject* door);
    // Sound events of that sound still waiting to go out.
    int mfSounds(const char* name);
    // Everything printed since the level was loaded.
    std::string mfLog();
};
