/*
 * Makes, spawns and saves level objects for the tests. Keys are parsed before the spawn functions
 * run and targets are looked up last, so an object may name a target made after it.
 */
#include "ObjectFixture.h"
#include <cstdio>
#include <string>

CSObject* ObjectTest::mfMake(const char* classname, KeyList keys)
{
    CSObject* o = gServer.mfSpawnObjectByName(classname);
    if (!o)
        return nullptr;
    for (const auto& k : keys)
        o->mfParseMapKey(k.first, k.second);
    mMade.push_back(o->s.Id);
    return o;
}

void ObjectTest::mfSpawnAll()
{
    // Spawn functions run while the level loads: precaches are allowed.
    int state = gServer.mnState;
    gServer.mnState = 1;
    // mnSpawned outlives the call, so a later call spawns just what was made since.
    for (; mnSpawned < mMade.size(); mnSpawned++)
        if (CSObject* o = mfObject(mMade[mnSpawned]))
            o->mfSpawn();
    gServer.mnState = state;
    for (int i = 0; i < gServer.num_objects; i++)
        if (CSObject* o = gServer.mpObjects[i])
            if (!o->freed)
                o->mfFindTarget();
}

std::string ObjectTest::mfSaveText(CSObject* obj)
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    obj->mfWriteSaveFields(f);
    // Closing the stream completes buf and len.
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}
