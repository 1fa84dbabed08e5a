// The AI frame: pass counts, think phases, perception and the treatment of
// events, protection.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "AIFixture.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Shared/Basic/MathLib.h"

namespace {

// Think functions are plain functions reached by name, so a test talks to them through these
// globals; AIFrame::SetUp puts them back before each test.
int gnThinks = 0;
bool gbSwapMain = false;
bool gbFreeSelf = false;
CIdealObject* gpFreed = nullptr;

// Thinks once per pass: asks to be woken at once again.
void PassCounter(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    gnThinks++;
    // A wake time of now keeps the owner due within the same frame, so the number of thinks in a
    // frame is the number of passes.
    owner->nextthink = gPrGlobals.time;
    CIdeal_AI_World* w = owner->world;
    if (gbSwapMain) {
        // A new main objective every pass.
        SListLink* head = &w->LiveLists[E_IO_Objective];
        // Takes the first live objective that is not the main one; with the two that ThinkFile
        // makes, O1 and O2 take turns.
        for (SListLink* l = head->mpNext; l != head; l = l->mpNext) {
            auto* o = static_cast<CIdeal_Objective_Object*>(LINK_OWNER(CIdealObject, kindLink, l));
            if (o != w->main_objective) {
                w->main_objective = o;
                break;
            }
        }
    }
    if (gbFreeSelf) {
        owner->mfFree();
        gpFreed = owner;
        // Still valid until the think returns.
        EXPECT_EQ(owner->mfObjFree(), 1);
    }
}
// The name given here is what an AI file writes as think_procedure; it must match the text the
// tests hand to ThinkFile.
CAIFunction gPassCounter(PassCounter, GetAIFunctionRegistry(), "TEST_PassCounter", -1, 0);

// Thinks every 0.1 s.
void Tenth(CIdealObject* owner, CWorld_Event*, CIdeal_Procedure_Object*)
{
    gnThinks++;
    // Counted from the current time, with the same 0.1 s that the tests add per frame, so the
    // owner is due about once a frame.
    owner->nextthink = gPrGlobals.time + 0.1f;
}
CAIFunction gTenth(Tenth, GetAIFunctionRegistry(), "TEST_Tenth", -1, 0);

// Builds the text of an AI file: two objectives, for tests that change the main one, then a
// Sentence template with the think procedure and as many live copies as asked for. Each template
// stands before its live blocks, and those give only class and name, so the procedure and think
// time reach them from the template.
std::string ThinkFile(const char* proc, int objects, const char* thinktime = "0")
{
    std::string t = "{\n \"classname\" \"Objective\" \"name\" \"O1\" \"template\" \"1\"\n}\n"
                    "{\n \"classname\" \"Objective\" \"name\" \"O2\" \"template\" \"1\"\n}\n"
                    "{\n \"classname\" \"Objective\" \"name\" \"O1\" \"template\" \"0\"\n}\n"
                    "{\n \"classname\" \"Objective\" \"name\" \"O2\" \"template\" \"0\"\n}\n";
    t += std::string("{\n \"classname\" \"Sentence\" \"name\" \"T\" \"template\" \"1\" \"think_procedure\" \"") + proc +
         "\" \"thinktime\" \"" + thinktime + "\"\n}\n";
    for (int i = 0; i < objects; i++)
        t += "{\n \"classname\" \"Sentence\" \"name\" \"T\" \"template\" \"0\"\n}\n";
    return t;
}

class AIFrame : public AIWorldTest
{
protected:
    void SetUp() override
    {
        AIWorldTest::SetUp();
        gnThinks = 0;
        gbSwapMain = gbFreeSelf = false;
        gpFreed = nullptr;
    }
    // A posted event of the server's pool.
    CWorld_Event* mfPost(CWorld_Event_Heap& heap, const float* at, float brightness, float maxR, float minR,
                         int type = 22, int sub = 1)
    {
        // The event must be linked into the heap that handed it out, since mfLinkEvent knows it
        // only by its number there; the fields are filled in before that.
        CWorld_Event* e = heap.mfAllocEvent();
        e->event_free = 0;
        e->event_type = (unsigned char)type;
        e->event_sub_type = (unsigned char)sub;
        e->Event_time = gPrGlobals.time;
        e->Life_time = 1;
        e->Brightness = brightness;
        e->max_radius = maxR;
        e->min_radius = minR;
        memcpy(e->position, at, sizeof e->position);
        heap.mfLinkEvent(e->Num);
        return e;
    }
};

} // namespace

// One thinker that is always due makes gnThinks equal to the passes of the frame. A main objective
// that changes in every pass doubles them: 3 become 6 with skill "0007", 4 become 8 with "99999".
TEST_F(AIFrame, PassCountsFollowMaxPassAndTheMainObjective)
{
    struct { const char* skill; bool main; bool swap; int passes; } rows[] = {
        {"0001", false, false, 1}, {"0007", true, false, 3}, {"0007", true, true, 6}, {"99999", true, false, 4},
        {"99999", true, true, 8},
    };
    mfWriteAI("think", ThinkFile("TEST_PassCounter", 1));
    for (auto& r : rows) {
        mfSpawnAI("think", r.skill);
        // Looked up again for each row, because mfSpawnAI sets the world up afresh. Two are
        // needed, or the swap in PassCounter would find no other objective.
        auto obj = mfLive(E_IO_Objective);
        ASSERT_EQ(obj.size(), 2u);
        mpWorld->main_objective = r.main ? static_cast<CIdeal_Objective_Object*>(obj[0]) : nullptr;
        gbSwapMain = r.swap;
        gnThinks = 0;
        gPrGlobals.time += 1;
        mpWorld->mfMainProcedure();
        EXPECT_EQ(gnThinks, r.passes) << r.skill << " swap " << r.swap;
    }
}

TEST_F(AIFrame, ThinkersRunOnTimeAndPhaseOneIsNeverRun)
{
    mfWriteAI("tenth", ThinkFile("TEST_Tenth", 3));
    mfSpawnAI("tenth", "0001");
    for (int i = 0; i < 300; i++) {
        gPrGlobals.time += 0.1f;
        mpWorld->mfMainProcedure();
    }
    EXPECT_EQ(mpWorld->AI_Frame, 300);
    // Three thinkers in 300 frames of 0.1 s make 900 thinks; the margin of 3 allows each of them
    // to be one frame off, as sums of 0.1f are not exact.
    EXPECT_NEAR(gnThinks, 3 * 300, 3);

    gnThinks = 0;
    // The same procedure, now with thinktime "1": the frames go by and neither of the two objects
    // thinks.
    mfWriteAI("phase1", ThinkFile("TEST_Tenth", 2, "1"));
    mfSpawnAI("phase1", "0001");
    for (int i = 0; i < 5; i++) {
        gPrGlobals.time += 0.1f;
        mpWorld->mfMainProcedure();
    }
    EXPECT_EQ(gnThinks, 0);
}

TEST_F(AIFrame, AnObjectFreedInItsThinkGoesAfterTheThink)
{
    mfWriteAI("free", ThinkFile("TEST_PassCounter", 1));
    mfSpawnAI("free", "0001");
    gbFreeSelf = true;
    // Taken after the spawn, so that the difference below counts only what the frame itself gives
    // back.
    int used = mpWorld->n_used_pointers;
    gPrGlobals.time += 1;
    mpWorld->mfMainProcedure();
    EXPECT_EQ(gnThinks, 1);
    EXPECT_EQ(mpWorld->n_used_pointers, used - 2);   // and its procedure, held by it alone
    // PassCounter set a new wake time before it freed its owner; the empty list shows that this
    // did not put the freed object back.
    EXPECT_TRUE(mpWorld->WakeList.mfIsEmpty());
    gPrGlobals.time += 1;
    mpWorld->mfMainProcedure();
    EXPECT_EQ(gnThinks, 1);
}

TEST_F(AIFrame, ThirtyOneProtectionsAreFatal)
{
    mpWorld->mfInit();
    CIdealObject* o = mpWorld->mfNewObject(E_IO_Objective);
    for (int i = 0; i < 30; i++)
        o->mfProtect();
    EXPECT_EQ(o->mfCallCounter(), 30);
    // The call that would bring the counter to 31 throws, and the text of the fatal error is left
    // in mSys.mFatal.
    EXPECT_THROW(o->mfProtect(), const char*);
    EXPECT_EQ(mSys.mFatal, "CIdealObject CallCounter overflow!");
}

TEST_F(AIFrame, PerceptionByAxisAndBand)
{
    mpWorld->mfInit();
    snprintf(mpBot->skill_string, sizeof mpBot->skill_string, "00040");   // r = 1
    memset(mpBot->origin, 0, sizeof mpBot->origin);
    // The bot stands at the origin and the outer radius is 1000. 100 lies within the inner 500,
    // 1001 is just too far on one axis, and the corner is about 1131 away though each axis says
    // only 800. The two that must be refused get brightness 1000, so strength cannot let them in.
    const float inside[3] = {100, 0, 0}, offAxis[3] = {0, 0, 1001}, corner[3] = {800, 800, 0};
    mfPost(gServerEventHeap, inside, 1, 1000, 500);
    mfPost(gServerEventHeap, offAxis, 1000, 1000, 500);
    mfPost(gServerEventHeap, corner, 1000, 1000, 500);   // within each axis, outside the sphere
    mpWorld->mfPerceiveEvents();
    int held = 0;
    for (SListLink* l = mpWorld->PerceptionList.mpNext; l != &mpWorld->PerceptionList; l = l->mpNext)
        held++;
    EXPECT_EQ(held, 1);
    EXPECT_EQ(mpWorld->NOfPerceived, 2);   // entry 0 is never handed out

    // The band between A and R: perceived when the table's fraction reaches
    // (d - A) / (R - A). R = 1000, A = 500, d = 750: a half.
    gServerEventHeap.mfReset();
    const float band[3] = {750, 0, 0};
    mfPost(gServerEventHeap, band, 1, 1000, 500);
    int seen = 0;
    for (int i = 0; i < 256; i++) {
        // Read before the call, which moves the index on, to know the fraction that this round
        // compares with (750 - 500) / (1000 - 500) = 0.5.
        unsigned char at = gRandomFractionIndex;
        mpWorld->mfPerceiveEvents();
        bool expect = RandomFractions[at] >= 0.5f;
        EXPECT_EQ(mpWorld->NOfPerceived > 0, expect) << i;
        seen += mpWorld->NOfPerceived > 0;
    }
    // Half of the 256 rounds perceive the event. An index that stood still would give 0 or 256.
    EXPECT_EQ(seen, 128);
    // No range: never perceived, no division.
    gServerEventHeap.mfReset();
    mfPost(gServerEventHeap, inside, 1, 0, 0);
    mpWorld->mfPerceiveEvents();
    // With nothing perceived the count is 0, not 1: the reserved entry 0 is counted only once an
    // event is held, which is why one event gave 2 above.
    EXPECT_EQ(mpWorld->NOfPerceived, 0);
}

TEST_F(AIFrame, TheSixtyFourthCandidateReplacesOnlyAWeakerOne)
{
    mpWorld->mfInit();
    memset(mpBot->origin, 0, sizeof mpBot->origin);
    const float at[3] = {0, 0, 0};
    // Strengths 10 to 72 fill the 63 usable slots, so the next event, of strength 5, finds none
    // free and is weaker than all of them.
    for (int i = 0; i < 63; i++)
        mfPost(gServerEventHeap, at, 10.0f + i, 100, 100);
    CWorld_Event* weak = mfPost(gServerEventHeap, at, 5, 100, 100);
    mpWorld->mfPerceiveEvents();
    auto held = [&](CWorld_Event* e) {
        for (int i = 0; i < IDEAL_MAX_PERCEPTION; i++)
            if (mpWorld->Perception[i].event == e)
                return true;
        return false;
    };
    EXPECT_FALSE(held(weak));
    EXPECT_EQ(mpWorld->NOfPerceived, 64);   // entry 0 is never handed out
    EXPECT_EQ(mpWorld->Perception[0].event, nullptr);
    // Strongest first.
    SIdealPerception* first = LINK_OWNER(SIdealPerception, link, mpWorld->PerceptionList.mpNext);
    // The strongest is the last one posted by the loop, 10 + 62 = 72.
    EXPECT_FLOAT_EQ(first->strength, 72);
    // The earlier events are still in the heap, so all of them compete again in the next frame
    // together with this one.
    CWorld_Event* strong = mfPost(gServerEventHeap, at, 10, 100, 100);   // as strong as the weakest
    mpWorld->mfPerceiveEvents();
    EXPECT_TRUE(held(strong));
    // The first event posted, also of strength 10, has given up its slot: a later candidate need
    // only equal the weakest to replace it.
    EXPECT_FALSE(held(&gServerEventHeap.mpEvents[0]));
}

// The frame's perception leaves the pool as adding its events one by one
// to an emptied pool does: the same slots, list order, free list, cursor
// and count, whatever the order of strengths and however many compete,
// after a frame that held more.
TEST_F(AIFrame, PerceptionMatchesAddingTheEventsOneByOne)
{
    // Each row gives the number of events in the mailbox and in the server's heap, and a strength
    // for each index. Mailbox events are numbered from 1000, so a row can treat them apart, as the
    // last one does. Many rows are full of ties, where the order of arrival decides; the NaN
    // compares false with everything, itself included.
    struct { const char* name; int mail, pool; float (*strength)(int); } cases[] = {
        { "all equal", 2, 300, [](int) { return 1.0f; } },
        { "rising", 0, 150, [](int i) { return (float)i; } },
        { "falling", 3, 150, [](int i) { return 500.0f - i; } },
        { "few values", 5, 260, [](int i) { return (float)((i * 7) % 5); } },
        { "fewer than the slots", 4, 40, [](int i) { return (float)((i * 13) % 9); } },
        { "equal, then mixed", 0, 200, [](int i) { return i < 100 ? 3.0f : (float)((i * 7) % 5); } },
        { "equal, weaker past the first run", 1, 300, [](int i) { return i < 280 ? 2.0f : 1.0f; } },
        { "equal, then stronger", 0, 90, [](int i) { return i < 70 ? 2.0f : 4.0f; } },
        { "equal with a NaN", 0, 120, [](int i) { return i == 70 ? NAN : 1.0f; } },
        { "mailbox stronger than the pool", 3, 100, [](int i) { return i >= 1000 ? 5.0f : 1.0f; } },
    };
    const float at[3] = {0, 0, 0};
    for (auto& c : cases) {
        mpWorld->mfInit();
        memset(mpBot->origin, 0, sizeof mpBot->origin);
        // A frame before that holds every slot.
        gServerEventHeap.mfReset();
        // 80 candidates for 63 slots leave every slot used, so anything the next frame fails to
        // give back shows up.
        for (int i = 0; i < 80; i++)
            mfPost(gServerEventHeap, at, 1, 100, 100);
        mpWorld->mfPerceiveEvents();
        ASSERT_EQ(mpWorld->NOfPerceived, 64);
        gServerEventHeap.mfReset();
        std::vector<CWorld_Event*> order;
        // Mailbox first, then the heap: the replay below adds the events in this order, and with
        // equal strengths another order would leave other events in the slots.
        for (int i = 0; i < c.mail; i++)
            order.push_back(mfPost(mpWorld->MailBox, at, c.strength(1000 + i), 100, 100));
        for (int i = 0; i < c.pool; i++)
            order.push_back(mfPost(gServerEventHeap, at, c.strength(i), 100, 100));
        mpWorld->mfPerceiveEvents();
        // Writes the pool down as text: count and cursor, the free list, event number and index of
        // each slot, and last the slots in list order. Two pools in the same state give the same
        // text, and a failure shows both.
        auto state = [&]() {
            std::string t = std::to_string(mpWorld->NOfPerceived) + " " + std::to_string(mpWorld->PerceptionCursor) + ":";
            for (int i = 0; i < IDEAL_MAX_PERCEPTION; i++)
                t += " " + std::to_string(mpWorld->PerceptionFree[i]);
            t += " |";
            for (int i = 0; i < IDEAL_MAX_PERCEPTION; i++) {
                const SIdealPerception& p = mpWorld->Perception[i];
                t += " " + std::to_string(p.event ? p.event->Num : -1) + "/" + std::to_string(p.index);
                // A slot at or past the count must hold no event, and its link must point at
                // itself, as that of an unlinked one does. It matters most in the row with 44
                // events, fewer than the frame before held.
                if (i >= mpWorld->NOfPerceived && (p.event || p.link.mpNext != &p.link))
                    t += " left over";
            }
            t += " |";
            for (SListLink* l = mpWorld->PerceptionList.mpNext; l != &mpWorld->PerceptionList; l = l->mpNext)
                t += " " + std::to_string(LINK_OWNER(SIdealPerception, link, l)->index);
            return t;
        };
        std::string framed = state();
        // What the frame before held is gone.
        EXPECT_EQ(framed.find("left over"), std::string::npos) << c.name;
        // Only after the frame's state is written down, as this empties the same pool for the
        // replay.
        mpWorld->mfResetPerceptionSlots();
        for (CWorld_Event* e : order)
            mpWorld->mfAddPerception(e, mpWorld->mfGetPerceivedStrength(e));
        EXPECT_EQ(framed, state()) << c.name;
        // The server's heap is emptied at the top of the loop, the mailbox here; mail left over
        // would compete in the next row.
        mpWorld->MailBox.mfReset();
    }
    gServerEventHeap.mfReset();
}

TEST_F(AIFrame, StrengthFadesWithAgeAndDistance)
{
    mpWorld->mfInit();
    memset(mpBot->origin, 0, sizeof mpBot->origin);
    CWorld_Event e;
    e.Brightness = 2;
    e.law_type = 1;
    // An age of 0.5 in a life of 2 takes a quarter off: 2 * (1 - 0.5 / 2) = 1.5.
    e.Event_time = gPrGlobals.time - 0.5f;
    e.Life_time = 2;
    EXPECT_FLOAT_EQ(mpWorld->mfGetPerceivedStrength(&e), 1.5f);
    e.Life_time = 0;   // no life time: no fading, no division
    EXPECT_FLOAT_EQ(mpWorld->mfGetPerceivedStrength(&e), 2);
    e.law_type = 0;
    e.Brightness_flags = 8;
    e.size = 10;
    // The bot is at the origin, so the distance is 20. With flag 8 and size 10 a quarter of the
    // brightness is left, (10 / 20) squared: 2 becomes 0.5.
    e.position[0] = 20;
    EXPECT_FLOAT_EQ(mpWorld->mfGetPerceivedStrength(&e), 0.5f);
    EXPECT_EQ(mpWorld->mfGetPerceivedStrength(nullptr), 0);
}

namespace {

// Stands in for a real instruction and counts the events it is handed. With freeSelf it frees
// itself in the middle of being handed one, while the world is still going through its
// instructions.
struct CountingInstruction : CIdeal_Instruction_Object
{
    int handled = 0;
    bool freeSelf = false;
    void mfHandleEvent(CWorld_Event*) override
    {
        handled++;
        if (freeSelf)
            mfFree();
    }
};

} // namespace

TEST_F(AIFrame, EachEventReachesTheInstructionsOnce)
{
    mpWorld->mfInit();
    memset(mpBot->origin, 0, sizeof mpBot->origin);
    CountingInstruction* in[2];
    for (auto*& p : in) {
        // mfNewObject takes only a kind and cannot make this subclass, so the object is entered by
        // hand: a number from the world, the same number as its place in Objects, and mfSetup
        // last, when the event types are filled in.
        p = new CountingInstruction;
        int num = mpWorld->mfTakeObjectNum();
        p->world = mpWorld;
        p->mfSetClassTag(E_IO_Instruction);
        p->mfSetNum(num);
        p->global_id = ++mpWorld->global_id_counter;
        mpWorld->Objects[num] = p;
        // Type 22 with subtype 1 is what mfPost gives an event by default.
        p->eventtypes[0] = 22;
        p->eventsubtypes[0][0] = 1;
        p->mfSetup();
    }
    in[1]->freeSelf = true;
    const float at[3] = {0, 0, 0};
    mfPost(gServerEventHeap, at, 1, 100, 100);
    mfPost(mpWorld->MailBox, at, 1, 100, 100);
    mfPost(gServerEventHeap, at, 1, 100, 100, 23, 0);   // no instruction for it
    for (int frame = 0; frame < 3; frame++) {
        mpWorld->mfPerceiveEvents();
        mpWorld->mfTreatEvents();
    }
    // One event from each heap makes 2. Both stay posted over the three frames, so without a mark
    // on events already perceived this would be 6.
    EXPECT_EQ(in[0]->handled, 2);
    // The second instruction freed itself in its first turn, after it.
    EXPECT_EQ(mpWorld->n_used_pointers, 1);
    // The event remains in the server's heap; this world's bit in its mask records that it was
    // perceived here.
    EXPECT_TRUE(gServerEventHeap.mpEvents[0].perceived_mask & mpWorld->bot_seek_flag);
}

TEST_F(AIFrame, KnockFlagsAtTheFrameStart)
{
    mpWorld->mfInit();
    // A new world has bits 1 to 4 and bit 9 set.
    EXPECT_EQ(CIdeal_AI_World().knock_info.KnockFlags, 0x21Eu);
    mpWorld->knock_info.KnockFlags = 0xFF000001u | (1u << 20) | (1u << 5);
    mpWorld->knock_info.Direct_latched_buttons = 5;
    mpWorld->mfClearFlags();
    mpWorld->mfResetKnockFlags();
    // Together the two calls keep bit 0 and the top eight bits, drop bit 5 and turn bit 20 into
    // bit 21, so a flag raised in one frame can still be read in the next as the older one.
    EXPECT_EQ(mpWorld->knock_info.KnockFlags, 0xFF000001u | (1u << 21));
    EXPECT_EQ(mpWorld->knock_info.Direct_latched_buttons, 0u);
    EXPECT_EQ(mpWorld->knock_info.Direct_prohibited_buttons, 0xFFFFFFFFu);
}

// The wake list is read from its head in time order, so every insertion must
// land before the first thinker not due earlier, whether the place is nearer
// the head (due thinkers of phase 1 wait there) or the end (thinkers of
// seconds), and a new thinker goes before others of the same time.
TEST_F(AIFrame, ScheduledThinkersKeepTheWakeListInTimeOrder)
{
    mpWorld->mfInit();
    // Rows are scheduled from first to last. The text tells them apart later, as the times 1, 5
    // and 9 each occur twice.
    struct SRow
    {
        float       time;
        const char* what;
    } rows[] = {
        {1.0f, "first"},  {9.0f, "last"},   {1.0f, "equal to the head"}, {9.0f, "equal to the end"},
        {0.5f, "before all"}, {9.5f, "after all"}, {1.2f, "near the head"}, {8.5f, "near the end"},
        {5.0f, "middle"}, {5.0f, "middle again"}, {1.1f, "second of the head"}, {8.9f, "second of the end"},
    };
    std::vector<std::pair<CIdealObject*, const char*>> made;
    for (const SRow& r : rows) {
        CIdealObject* o = mpWorld->mfNewObject(E_IO_Objective);
        ASSERT_NE(o, nullptr);
        o->nextthink = r.time;
        mpWorld->mfScheduleThink(o);
        made.push_back({o, r.what});
    }
    // Read from the head, the times should come out as 0.5, 1, 1, 1.1, 1.2, 5, 5, 8.5, 8.9, 9, 9,
    // 9.5.
    std::vector<CIdealObject*> order;
    for (SListLink* l = mpWorld->WakeList.mpNext; l != &mpWorld->WakeList; l = l->mpNext)
        order.push_back(LINK_OWNER(CIdealObject, thinkLink, l));
    // A bad insertion can also cut thinkers out of the ring, which the comparison of neighbours
    // alone would not notice.
    ASSERT_EQ(order.size(), made.size());
    for (size_t i = 1; i < order.size(); i++)
        EXPECT_LE(order[i - 1]->nextthink, order[i]->nextthink) << "at " << i;
    // Gives a row's place in the wake list, found through the object that was made for it.
    auto at = [&](const char* what) {
        for (size_t i = 0; i < order.size(); i++)
            for (auto& m : made)
                if (m.first == order[i] && !strcmp(m.second, what))
                    return (int)i;
        return -1;
    };
    // Among equal times the one scheduled later comes first.
    EXPECT_LT(at("equal to the head"), at("first"));
    EXPECT_LT(at("equal to the end"), at("last"));
    EXPECT_LT(at("middle again"), at("middle"));
    EXPECT_EQ(at("before all"), 0);
    EXPECT_EQ(at("after all"), (int)order.size() - 1);
}
