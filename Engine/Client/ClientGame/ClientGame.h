#pragma once
// The client game. STAND-IN until the client game lands: what the sound
// devices read of it (the local player, the view, the client frame and the
// client objects' places), set by tests.

enum { MAX_CLIENT_OBJECTS = 1024 };

class CCObject
{
public:
    int   mnNumber = 0;
    float mOrigin[3] = {};      // current (interpolated) origin
    float mAngles[3] = {};
    int   mbInSnapshot = 0;     // the client holds it in its current snapshot
};

class CClientGame
{
public:
    int       mnPlayerNum = 0;          // the local player's object number
    float     mViewOrigin[3] = {};
    int       mFrameCount = 0;          // client frame number
    CCObject* mpObjects[MAX_CLIENT_OBJECTS] = {};
    int       mnNumObjects = 0;
    // The view in the level, set by the scene-node set-up.
    void*     mpViewLeaf = nullptr;     // the level leaf of the view point
    int       mnViewContents = 0;       // contents flags of the view point (0x38 liquids)
    int       mnViewEnvironment = 0;    // sound environment of the view's leaf, 0 none
    int       mnVisFrame = 0;           // visibility frame number of the view, 0 none yet
    int       mnSceneNodeFrame = -1;    // engine frame of the last scene-node set-up

    // The client object of a number, made on first use; null outside the table.
    CCObject* mfObjectNum(int n);
    // The object of a number when the client holds it, else null.
    const CCObject* mfHeldObject(int n) const;
    // Forgets every object and the view.
    void      mfReset();
};

extern CClientGame gcCLG;
