#pragma once
// The game-globals record shared by the server and the game code.
class CSObject;

typedef void (*GameHook)();
typedef void (*GameObjectHook)(CSObject* obj);

struct SPrGlobals
{
    float          time;          // level time
    float          prevtime;
    float          frametime;     // seconds
    int            framenum;
    float          startTime;     // the level's start time
    GameHook       StartFrame;
    GameHook       EndFrame;
    GameObjectHook PreMove;       // before a client object's think
    GameObjectHook PostMove;
    GameObjectHook ClientDisconnect;
    GameObjectHook ClientSpawn;
    GameObjectHook Suicide;
    GameObjectHook ClientLevelChange;
    int            relinkCount;   // decremented once per object frame
    int            levelFrame;
    int            numItems;      // rows of the item table
    CSObject*      self;          // the object being moved
    // Places a client object in the level (the player spawn); 0 when no
    // place was found. The AI bots spawn through it.
    int          (*PutClientObjInServer)(CSObject* obj, int skipFirstMove);
};

extern SPrGlobals gPrGlobals;
