// Creation by classname, by pair and by all three, and the spawn dispatch.
#include <typeinfo>
#include "ServerFixture.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "Engine/Server/Game/GameObjects/Items.h"
#include "Engine/Server/Game/GameObjects/LightObjects.h"
#include "Engine/Server/Game/GameObjects/SpawnTable.h"

namespace {

// The three test classes add no behaviour. They differ only in type, so typeid tells which factory
// made an object.
class CS_JTestA_Object : public CSObject
{
public:
    static CClassInfo msClassInfo;
};
class CS_JTestB_Object : public CSObject
{
public:
    static CClassInfo msClassInfo;
};
class CS_JTestC_Object : public CSObject
{
public:
    static CClassInfo msClassInfo;
};
CClassInfo CS_JTestA_Object::msClassInfo("CS_JTestA_Object", &CSObject::msClassInfo);
CClassInfo CS_JTestB_Object::msClassInfo("CS_JTestB_Object", &CSObject::msClassInfo);
CClassInfo CS_JTestC_Object::msClassInfo("CS_JTestC_Object", &CSObject::msClassInfo);

// In registration order: the newest of a name or a pair answers first.
CFactoryRegistrar gRegA(MakeSObject<CS_JTestA_Object>, GetSObjectRegistry(), "jtest_thing", 90, 1,
                        &CS_JTestA_Object::msClassInfo);
// Shares A's name but not its pair, while C below shares A's pair but not its name. So the name
// alone finds B, the pair 90, 1 finds C, and only all three values together still reach A. The
// order of these definitions is the order of registration, and changing it changes the expected
// winners.
CFactoryRegistrar gRegB(MakeSObject<CS_JTestB_Object>, GetSObjectRegistry(), "jtest_thing", 90, 2,
                        &CS_JTestB_Object::msClassInfo);
CFactoryRegistrar gRegC(MakeSObject<CS_JTestC_Object>, GetSObjectRegistry(), "jtest_other", 90, 1,
                        &CS_JTestC_Object::msClassInfo);

class Spawning : public ServerTest {};

TEST_F(Spawning, NewestRegistrationWinsByNameAndByPair)
{
    // The initializers create every object before the loop checks the first. A lookup by name
    // ignores case and keeps the spelling asked for, while a lookup by pair gives the registered
    // name. A name nobody registered still yields a plain CSObject with type 0, 0.
    struct SCase
    {
        CSObject*   obj;
        const char* cls;
        const char* classname;
        int         type, subtype;
    } cases[] = {
        {gServer.mfSpawnObjectByName("JTEST_thing"), typeid(CS_JTestB_Object).name(), "JTEST_thing", 90, 2},
        {gServer.mfSpawnObject(90, 1, 0), typeid(CS_JTestC_Object).name(), "jtest_other", 90, 1},
        {gServer.mfSpawnObject(90, 2, 0), typeid(CS_JTestB_Object).name(), "jtest_thing", 90, 2},
        {gServer.mfCreateObject2("jtest_thing", 90, 1), typeid(CS_JTestA_Object).name(), "jtest_thing", 90, 1},
        {G_SpawnObject(), typeid(CSObject).name(), "map_effect", 0, 0},
        {gServer.mfSpawnObjectByName("light"), typeid(CS_Light_Object).name(), "light", 4, 0},
        {gServer.mfSpawnObjectByName("jtest_nothing"), typeid(CSObject).name(), "jtest_nothing", 0, 0},
    };
    for (const SCase& c : cases) {
        ASSERT_NE(c.obj, nullptr) << c.classname;
        EXPECT_STREQ(typeid(*c.obj).name(), c.cls) << c.classname;
        EXPECT_STREQ(c.obj->classname, c.classname);
        EXPECT_EQ(c.obj->ObjectType, c.type) << c.classname;
        EXPECT_EQ(c.obj->ObjectSubType, c.subtype) << c.classname;
        EXPECT_TRUE(gServer.mfIsObjectHashed(c.obj)) << c.classname;
    }
    // mfCreateObject2 has no plain fallback: if the name is known but the pair is not registered
    // with it, the result is null.
    EXPECT_EQ(gServer.mfCreateObject2("jtest_thing", 90, 3), nullptr);
    EXPECT_EQ(gServer.mfCreateObject2("jtest_other", 90, 2), nullptr);
    delete cases[3].obj;
}

// The inner block ends the life of the refused registrar. Creating the object once more after it
// shows that its destructor did not take the first registration along.
TEST_F(Spawning, DoubleRegistrationIsRefusedAndTheFirstStays)
{
    {
        CFactoryRegistrar again(MakeSObject<CS_JTestC_Object>, GetSObjectRegistry(), "jtest_thing", 90, 1,
                                &CS_JTestC_Object::msClassInfo);
        EXPECT_TRUE(mSys.mfSaid(3, "Error!!! Double registration!!! classname = jtest_thing\n"));
        CSObject* o = gServer.mfCreateObject2("jtest_thing", 90, 1);
        EXPECT_STREQ(typeid(*o).name(), typeid(CS_JTestA_Object).name());
        delete o;
    }
    CSObject* o = gServer.mfCreateObject2("jtest_thing", 90, 1);
    ASSERT_NE(o, nullptr);
    delete o;
}

TEST_F(Spawning, ItemRowsComeBeforeSpawnFunctions)
{
    // "ammo_health" has a row and no factory: the table drives the plain object.
    CSObject* o = gServer.mfSpawnObjectByName("ammo_health");
    // Creating by name does not run the spawn dispatch; mfSpawn does, and it is what ties the
    // object to its item row and sets its think.
    o->mfSpawn();
    EXPECT_EQ(ItemRowOf(o), FindItemByClassname("ammo_health"));
    EXPECT_NE(o->think, nullptr);
}

TEST_F(Spawning, UnknownClassnamesStayPlainWithOneNotePerLevel)
{
    // The second pass stands for a new level: once the notes are cleared, the same names must be
    // reported again.
    for (int level = 0; level < 2; level++) {
        ClearUnknownClassnameNotes();
        mSys.mfClear();
        // Six names give two notes. JTEST_UNKNOWN is the first name in another case and is not
        // noted again, and the last three are not unknown to the dispatch.
        for (const char* name : {"jtest_unknown", "JTEST_UNKNOWN", "jtest_unknown2", "info_player_start",
                                 "target_portal", "jtest_thing"}) {
            CSObject* o = gServer.mfSpawnObjectByName(name);
            o->spawnflags = 3;
            o->mfSpawn();
            // The spawn must leave such an object alone: its flags stay as set and it is not
            // freed.
            EXPECT_EQ(o->spawnflags, 3);
            EXPECT_FALSE(o->freed);
        }
        EXPECT_EQ(mSys.mfTextOf(3),
                  "Unknown classname jtest_unknown: spawned as a plain object\n"
                  "Unknown classname jtest_unknown2: spawned as a plain object\n");
    }
    CSObject* o = G_SpawnObject();
    // G_SpawnObject names its object map_effect, so the name has to be taken away to reach the
    // null branch.
    o->classname = nullptr;
    o->mfSpawn();
    EXPECT_TRUE(mSys.mfSaid(14, "CSObject::mfCallSpawn: NULL classname\n"));
}

} // namespace
