// World events and their pools: names, handles, taking and cleaning, the
// perceiver bits and the MailBox files.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>
#include "AIFixture.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "TestFile.h"

// Pins how GetWorldEventName builds its text: the type's name, a slash, then the subtype's name.
// Where the subtype has no name the slash stays, as in "Kill/" for 6/2, while 0/5 and 40/0 give a
// bare name without a slash.
TEST(WorldEventNames, TypesAndSubtypes)
{
    struct { int type, sub; const char* name; } rows[] = {
        {255, 0, "Bad!"}, {41, 0, "Unknown/Unknown"}, {19, 15, "Commander_Order/"}, {6, 2, "Kill/"},
        {6, 1, "Kill/Gibs"}, {2, 6, "MGM_Working/Duty_Event"}, {19, 53, "Commander_Order/ASS_Stop"},
        {38, 12, "CombatOrder/DOM_FreeAttack"}, {38, 7, "CombatOrder/"}, {0, 5, "Null"}, {40, 0, "EE_WOMAN_Message"},
        {22, 8, "Fire/ELEKTRA"}, {21, 0, "Commander_Info/I Carri A Flag"},
    };
    for (auto& r : rows) {
        char b[64];
        GetWorldEventName(b, sizeof b, r.type, r.sub);
        EXPECT_STREQ(b, r.name) << r.type << "/" << r.sub;
    }
    // An event straight from its constructor reads "Bad!", the name the table expects for type
    // 255. One that has not been filled in therefore can't be mistaken for type 0, which is named
    // "Null".
    CWorld_Event e;
    char b[64];
    e.mfGetName(b, sizeof b);
    EXPECT_STREQ(b, "Bad!");
}

TEST_F(AIWorldTest, PoolTakesFreesAndCleans)
{
    CWorld_Event_Heap heap;
    heap.mfInit(32);
    std::vector<CWorld_Event*> got;
    for (int i = 0; i < 32; i++) {
        CWorld_Event* e = heap.mfAllocEvent();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Num, i);
        got.push_back(e);
    }
    // All 32 slots are taken, so the pool answers null; it neither grows nor recycles a live
    // event.
    EXPECT_EQ(heap.mfAllocEvent(), nullptr);
    // Slot 7 is now the one free slot, so the next request has to return exactly that event.
    heap.mfFreeEvent(got[7]);
    EXPECT_EQ(heap.mfAllocEvent(), got[7]);
    // The two counters differ. NOfEvents is the highest number of slots ever in use and stays at
    // 32 when slot 7 is reused; EventCounter counts successful allocations, 32 + 1 = 33, without
    // the refused one.
    EXPECT_EQ(heap.NOfEvents, 32);
    EXPECT_EQ(heap.EventCounter, 33);

    // Life 0.2 at 10.0: kept by a clean at 10.2, freed at 10.21.
    heap.mfReset();
    CSObject* o = mfSpawn();
    gPrGlobals.time = 10.0f;
    CWorld_Event* e = o->mfAddWorldEvent(&heap, 22, 1, 0.2f, 1, 0, 0, 1024, 256);
    CWorld_Event* f = o->mfAddWorldEvent(&heap, 22, 1, 100, 1, 0, 0, 1024, 256);
    ASSERT_TRUE(e && f);
    // Exactly at the end of its life, 10.0 + 0.2, the event still counts as alive; the clean frees
    // it only once the clock is past that moment.
    gPrGlobals.time = 10.2f;
    EXPECT_EQ(heap.mfCleanHeap(), 0);
    gPrGlobals.time = 10.21f;
    EXPECT_EQ(heap.mfCleanHeap(), 1);
    EXPECT_EQ(heap.mfFirstUsed(), f);
    // This event has a life of 100 seconds, so only the flag set by hand can make the next clean
    // collect it.
    f->event_free = 1;
    EXPECT_EQ(heap.mfCleanHeap(), 1);
    EXPECT_EQ(heap.mfFirstUsed(), nullptr);
    EXPECT_EQ(heap.n_used_Events, 0);
    // Cleaning empties the used list but leaves the high-water mark at the two slots reached.
    EXPECT_EQ(heap.NOfEvents, 2);
}

TEST_F(AIWorldTest, ActorHandlesAfterSlotReuse)
{
    CSObject* a = mfSpawn();
    a->ObjectType = 12;
    CWorld_Event e;
    e.mfSetActor(a);
    e.mfSetActorOwner(a);
    e.mfCheckActors();
    EXPECT_EQ(e.actor, a);
    int slot = a->s.Id;
    // The slot number was read beforehand because the object must not be touched after this call.
    G_FreeObject(a);
    // Another object of the same type in the same slot is another object.
    CSObject* b = new CSObject();
    b->ObjectType = 12;
    b->s.Id = slot;
    // Slot and type match the old object, so the fresh global_id is the one thing that tells the
    // two apart. The event still remembers the id of the first object.
    b->global_id = ++gServer.global_id_counter;
    gServer.mpObjects[slot] = b;
    e.actor = b;    // even the same address would not pass the id check
    e.mfCheckActors();
    EXPECT_EQ(e.actor, nullptr);
    EXPECT_EQ(e.actor_owner, nullptr);
}

TEST_F(AIWorldTest, PerceiverBitsForFortyEightWorlds)
{
    std::vector<std::unique_ptr<CIdeal_AI_World>> worlds;
    // Collects the bits handed out so far; a world whose bit is already in here would share it
    // with another. With 48 worlds the mask has to be wider than 32 bits.
    uint64_t all = 0;
    for (int i = 0; i < 48; i++) {
        worlds.emplace_back(new CIdeal_AI_World());
        worlds.back()->mfInit();
        uint64_t b = worlds.back()->bot_seek_flag;
        EXPECT_NE(b, 0u) << i;
        EXPECT_EQ(all & b, 0u);
        all |= b;
    }
    // Destroying the worlds must hand their bits back to the global heap, or the bits would run
    // out as worlds come and go.
    worlds.clear();
    // The fixture's own world keeps its bit (none was taken: not initialised).
    EXPECT_EQ(gServerEventHeap.perceiver_bits, 0u);
    // A separate heap has a mask of its own: 64 bits can be taken, and the 65th request gets 0,
    // meaning none is left.
    CWorld_Event_Heap heap;
    for (int i = 0; i < 64; i++)
        EXPECT_NE(heap.mfTakePerceiverBit(), 0u);
    EXPECT_EQ(heap.mfTakePerceiverBit(), 0u);
}

TEST_F(AIWorldTest, MailBoxFilesLoadBackEqual)
{
    CWorld_Event_Heap box;
    box.mfInit(32);
    CSObject* o = mfSpawn();
    gPrGlobals.time = 5;
    std::vector<CWorld_Event*> ev;
    for (int i = 0; i < 32; i++)
        ev.push_back(o->mfAddWorldEvent(&box, 19, i % 14, 30, 1, 2, 0, 1024, 256));
    // Keeps the first slot, one in the middle and the last, so that loading has to cope with gaps.
    for (int i = 0; i < 32; i++)
        if (i != 0 && i != 5 && i != 31)
            box.mfFreeEvent(ev[i]);
    ev[5]->i_command = 77;
    ev[5]->position[1] = 12.5f;
    box.mfSave(mDir.c_str());

    CWorld_Event_Heap back;
    back.mfInit(32);
    back.mfLoad(mDir.c_str());
    EXPECT_EQ(back.n_used_Events, 3);
    EXPECT_EQ(back.NOfEvents, 32);
    EXPECT_EQ(back.EventCounter, box.EventCounter);
    // The index lists the used slots first, 0, 5 and 31, and then the free ones from the lowest
    // up. The entry at position n_used_Events, here 3, is therefore the first free slot.
    EXPECT_EQ(back.mpFreeIndex[0], 0);
    EXPECT_EQ(back.mpFreeIndex[1], 5);
    EXPECT_EQ(back.mpFreeIndex[2], 31);
    EXPECT_EQ(back.mpFreeIndex[3], 1);
    // Walks the list as well as reading the count, since a loaded event must be linked in, not
    // merely marked as used.
    int linked = 0;
    for (CWorld_Event* e = back.mfFirstUsed(); e; e = back.mfNextUsed(e))
        linked++;
    EXPECT_EQ(linked, 3);
    CWorld_Event& five = back.mpEvents[5];
    EXPECT_EQ(five.event_free, 0);
    EXPECT_EQ(five.event_type, 19);
    EXPECT_EQ(five.event_sub_type, 5);
    EXPECT_EQ(five.i_command, 77);
    EXPECT_FLOAT_EQ(five.position[1], 12.5f);
    EXPECT_FLOAT_EQ(five.Life_time, 30);
    EXPECT_EQ(back.mpEvents[0].event_free, 0);
    // Perceived and cleaned like posted ones.
    gPrGlobals.time = 40;
    // Posted at 5 with a life of 30, the three events ended at 35, so a clean at 40 takes them
    // all.
    EXPECT_EQ(back.mfCleanHeap(), 3);
    EXPECT_EQ(back.n_used_Events, 0);
}

// Slots freed above the last used one still count in the high-water mark:
// a loaded heap saves the same files.
TEST_F(AIWorldTest, AHeapLoadedBackSavesTheSameFiles)
{
    CWorld_Event_Heap box;
    box.mfInit(8);
    CSObject* o = mfSpawn();
    gPrGlobals.time = 5;
    std::vector<CWorld_Event*> ev;
    for (int i = 0; i < 5; i++)
        ev.push_back(o->mfAddWorldEvent(&box, 19, i, 30, 1, 2, 0, 1024, 256));
    // The highest used slot is now 2 while the mark stays at 5. A mark worked out from the
    // surviving events would come back as 3.
    box.mfFreeEvent(ev[3]);
    box.mfFreeEvent(ev[4]);
    const std::string first = mDir + "/first", second = mDir + "/second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    ASSERT_TRUE(box.mfSave(first.c_str()));
    CWorld_Event_Heap back;
    back.mfInit(8);
    back.mfLoad(first.c_str());
    EXPECT_EQ(back.NOfEvents, 5);
    ASSERT_TRUE(back.mfSave(second.c_str()));
    for (const char* name : { "/EventHeap.sve", "/Events.map" })
        EXPECT_EQ(ReadFile(second + name), ReadFile(first + name)) << name;
    // With every event freed the mark stays as well.
    for (int i : { 0, 1, 2 })
        box.mfFreeEvent(ev[i]);
    // The heap is loaded a second time without a reset, so the load must replace the three events
    // it held before.
    ASSERT_TRUE(box.mfSave(first.c_str()));
    back.mfLoad(first.c_str());
    EXPECT_EQ(back.NOfEvents, 5);
    EXPECT_EQ(back.n_used_Events, 0);
}

TEST_F(AIWorldTest, MailBoxLoadKeepsToItsStorage)
{
    FILE* f = fopen((mDir + "/EventHeap.sve").c_str(), "w");
    // The first number comes back as EventCounter; the others are far beyond the 32 slots this
    // heap was set up with, and max_events must stay at 32.
    fprintf(f, "9\n2000\n5000\n3000\n");
    fclose(f);
    f = fopen((mDir + "/Events.map").c_str(), "w");
    // Three records: one whose Num lies outside the storage, a good one for slot 3, and one
    // without a Num. Only the good one may be taken in.
    fprintf(f, "{\n \"Num\" \"4000\"\n \"event_free\" \"0\"\n}\n{\n \"Num\" \"3\"\n \"event_free\" \"0\"\n}\n{\n \"event_free\" \"0\"\n}\n");
    fclose(f);
    CWorld_Event_Heap box;
    box.mfInit(32);
    box.mfLoad(mDir.c_str());
    EXPECT_EQ(box.max_events, 32);
    EXPECT_EQ(box.n_used_Events, 1);
    EXPECT_EQ(box.mpEvents[3].event_free, 0);
    EXPECT_EQ(box.EventCounter, 9);
}

TEST(WorldEventFields, OnlyNumAndFreeAreWrittenWhenZero)
{
    CWorld_Event e;
    e.mfClear();
    e.event_free = 0;
    e.event_type = e.event_sub_type = 0;
    e.Num = 0;
    // The buffer starts zeroed, so whatever is written stays a terminated string; closing the
    // stream flushes the text into it.
    char buf[512] = {};
    FILE* f = fmemopen(buf, sizeof buf, "w");
    e.mfWriteFields(f);
    fclose(f);
    EXPECT_STREQ(buf, " \"Num\" \"0\"\n \"event_free\" \"0\"\n");
    CWorld_Event g;
    // Keys match whatever their case. The result is 0 for a known key and -1 for an unknown one.
    EXPECT_EQ(g.mfParseKey("EVENT_TYPE", "19"), 0);
    EXPECT_EQ(g.event_type, 19);
    EXPECT_EQ(g.mfParseKey("nothing", "1"), -1);
    // The key is known, so the result is 0, but an infinite value must not reach the field.
    EXPECT_EQ(g.mfParseKey("Brightness", "inf"), 0);
    EXPECT_EQ(g.Brightness, 0);
}
