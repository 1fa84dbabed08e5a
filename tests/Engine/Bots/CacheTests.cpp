// The per-object caches of AI objects, over the nine sizes.
#include <cstring>
#include <string>
#include <vector>
#include "AIFixture.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/IdealObjectCache.h"

// Fills caches of AI objects and looks the objects up again by name, entity, kind and hash. New
// entries go in at a head that wraps round, so a full cache loses its oldest entry, while buckets
// chain the units by small numbers with 127 as the end mark. The first test repeats this for every
// size code; the second looks at single units and their links, then lets an object make its own
// cache. The world must be initialised before objects are made.
TEST_F(AIWorldTest, CachesOfEverySize)
{
    mpWorld->mfInit();
    CIdealObject* owner = mpWorld->mfNewObject(E_IO_Objective);
    // Code 9 lies past the nine sizes and gets the same 32 units and 288 bytes as code 5.
    struct { int code, units, size; } rows[] = {
        {0, 4, 44}, {1, 8, 76}, {2, 12, 112}, {3, 16, 148}, {4, 24, 220},
        {5, 32, 288}, {6, 41, 380}, {7, 48, 444}, {8, 56, 516}, {9, 32, 288},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.code);
        CIdealObjectCache* c = CIdealObjectCache::mfCreate(r.code);
        c->mpOwner = owner;
        auto* u = static_cast<CIdealObjectCacheUnits*>(c);
        EXPECT_EQ(c->mfGetUnitCount(), r.units);
        EXPECT_EQ(c->mfGetSize(), r.size);
        // Every bucket 256 / N times, rounded down or up.
        std::vector<int> count(r.units);
        for (int k = 0; k < 256; k++)
            count[u->mfTable(k)]++;
        // For 41 units, 256 / 41 is 6 with 10 left over, so ten buckets are hit 7 times and the
        // other 31 are hit 6 times.
        for (int b = 0; b < r.units; b++)
            EXPECT_TRUE(count[b] == 256 / r.units || count[b] == 256 / r.units + 1);
        // An unused word holds three seven-bit fields, each at the end mark 127, which no unit
        // index reaches as the largest cache has 56.
        EXPECT_EQ(u->mfWord(0), 127u | (127u << 7) | (127u << 14));
        EXPECT_EQ(c->mfGetUnit(r.units), nullptr);

        // N + 1 objects: the first is replaced, the newest found.
        std::vector<CIdealObject*> objs;
        for (int i = 0; i <= r.units; i++) {
            CIdealObject* o = mpWorld->mfNewObject(E_IO_Circumstance);
            o->name = mpWorld->mfStoreString(("Name" + std::to_string(i)).c_str());
            o->hash = (unsigned char)IdealNameHash(o->name);
            c->mfInsert(o, o->hash);
            objs.push_back(o);
        }
        EXPECT_EQ(c->mfFind("name0", nullptr, E_IO_Circumstance, IdealNameHash("name0")), nullptr);
        CIdealObject* last = objs.back();
        std::string upper = "NAME" + std::to_string(r.units);
        EXPECT_EQ(c->mfFind(upper.c_str(), nullptr, E_IO_Circumstance, last->hash), last);
        // Name and hash match here, so only the differing kind makes the lookup miss.
        EXPECT_EQ(c->mfFind(last->name, nullptr, E_IO_Objective, last->hash), nullptr);
        // N + 1 inserts wrap the head once: with 4 units, the fifth object lands in unit 0 and the
        // head stands at 1. Unit 1 is untouched, so objs[1] is still cached below.
        EXPECT_EQ(u->mfCacheHead(), 1 % r.units);
        // A freed object is reported invalid, then dropped by the next find.
        CIdealObject* one = objs[1];
        // Name and hash are copied first, as the object's fields must not be read once it is
        // freed.
        std::string name = one->name;
        int h = one->hash;
        one->mfFree();
        char buf[8192] = {};
        FILE* f = fmemopen(buf, sizeof buf, "w");
        c->mfDump(f);
        fclose(f);
        EXPECT_NE(std::string(buf).find("INVALID"), std::string::npos);
        EXPECT_NE(std::string(buf).find("1 invalid units"), std::string::npos);
        EXPECT_EQ(c->mfFind(name.c_str(), nullptr, E_IO_Circumstance, h), nullptr);
        for (CIdealObject* o : objs)
            if (o != one)
                o->mfFree();
        delete c;
    }
}

TEST_F(AIWorldTest, CacheUnitWordsAndEntities)
{
    mpWorld->mfInit();
    CIdealObject* owner = mpWorld->mfNewObject(E_IO_Objective);
    CSObject* e1 = mfSpawn();
    CSObject* e2 = mfSpawn();
    CIdealObjectCache4Knuth c;
    c.mpOwner = owner;
    CIdealObject* o = mpWorld->mfNewObject(E_IO_Circumstance);
    o->name = mpWorld->mfStoreString("Near");
    o->hash = (unsigned char)IdealNameHash("Near");
    o->mfAttachEntity(e1);
    c.mfInsert(o, o->hash);
    EXPECT_EQ(c.mfObjNum(0), o->mfNum());
    int b = c.mfBucketOf(0);
    EXPECT_EQ(c.mfHead(b), 0);
    EXPECT_EQ(c.mfNext(0), 127);
    EXPECT_EQ(c.mfPrev(0), 127);
    EXPECT_EQ(c.mfFind("NEAR", e1, E_IO_Circumstance, o->hash), o);
    EXPECT_EQ(c.mfFind("near", e2, E_IO_Circumstance, o->hash), nullptr);
    // No entity given: any attached object matches (in the bucket of no entity).
    c.mfSetUnit(1, o, false);
    EXPECT_EQ(c.mfFind("near", nullptr, E_IO_Circumstance, o->hash), o);
    // Only the one mfInsert has moved the head; setting unit 1 by hand does not advance it.
    EXPECT_EQ(c.mfCacheHead(), 1);
    c.mfSetUnit(9, o, false);
    c.mfSetUnit(2, nullptr, false);
    // Unit 1 keeps its object through both calls above, and a null object leaves unit 2 empty.
    EXPECT_EQ(c.mfGetUnit(1), o);
    EXPECT_EQ(c.mfGetUnit(2), nullptr);
    // Found through the object: the cache is made and filled.
    CIdealObject* asker = mpWorld->mfNewObject(E_IO_Objective);
    // The list head is set up before the object is linked to it, and the link must be in place
    // before the search by kind below.
    mpWorld->LiveLists[E_IO_Circumstance].mfSetUp();
    o->kindLink.mfLinkBack(&mpWorld->LiveLists[E_IO_Circumstance]);
    EXPECT_EQ(asker->mfFindObject("Near", e1, E_IO_Circumstance, true), o);
    ASSERT_NE(asker->cache, nullptr);
    EXPECT_EQ(asker->cache->mfGetUnitCount(), 32);   // objectives' CacheSize 5
}
