#pragma once
// Level objects made by classname from key pairs, spawned, then given their
// targets, as a level spawn does.
#include <initializer_list>
#include <utility>
#include <vector>
#include "ServerFixture.h"

typedef std::initializer_list<std::pair<const char*, const char*>> KeyList;

class ObjectTest : public ServerTest
{
protected:
    std::vector<int> mMade;   // object numbers, in spawn order

    // Made and keyed; not spawned yet.
    CSObject* mfMake(const char* classname, KeyList keys);
    // Spawns everything made so far (once), then runs every find target.
    void      mfSpawnAll();
    // The object of that number while it lives.
    CSObject* mfObject(int num) { return num >= 0 && num < MAX_OBJECTS ? gServer.mpObjects[num] : nullptr; }
    // A save block of the object as text.
    std::string mfSaveText(CSObject* obj);

private:
    size_t mnSpawned = 0;
};
