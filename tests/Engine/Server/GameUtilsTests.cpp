/*
 * Exercises object lookup, target firing, trigger touching and small vector and light style
 * helpers on objects placed in the server's table. Callbacks set on those objects append short
 * marks to two global strings, and a test clears its string, fires once and compares the text,
 * which shows who was called and how often. Some callbacks free an object while the walk that
 * called them is still running, to pin down that the walk then stops. Expected messages are read
 * from the captured output by level.
 */
#include <memory>
#include "Engine/Net/Net.h"
// Finding objects, firing targets, touching triggers and the vector tools.
#include <cmath>
#include <algorithm>
#include <set>
#include <vector>
#include <string>
#include "ServerFixture.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/Net/SizeBuf.h"
#include "Shared/Malloc/MallocWindows.h"
#include "Shared/Basic/Random.h"

namespace {

std::string gUses;

// Logs the used object's name and the class of its user: a button using t1 gives
// "t1<func_button;". A missing name or user is written as "?".
void RecordUse(CSObject* self, CSObject* other, CSObject* activator)
{
    gUses += self->targetname ? self->targetname : "?";
    gUses += "<";
    gUses += other && other->classname ? other->classname : "?";
    gUses += ";";
}

// A relay: fires its own targets when used.
void RelayUse(CSObject* self, CSObject* other, CSObject* activator)
{
    gUses += "r";
    // The relay becomes the caller of the next firing, so relays that target each other nest one
    // level deeper with each use.
    G_UseTargets(self, activator);
}

// Frees the object that used it.
void FreeCallerUse(CSObject* self, CSObject* other, CSObject* activator)
{
    gUses += "f";
    // other is the object whose G_UseTargets call is still on the stack, so that function gets
    // control back with its caller gone.
    G_FreeObject(other);
}

std::string gTouches;

// The touches in name order: the server world lists its objects in an order of its own.
std::string SortedTouches()
{
    // Splits the log at the semicolons and joins the sorted names again: "right;mid;" becomes
    // "mid;right;". Tests with more than one expected touch compare this form.
    std::vector<std::string> names;
    size_t at = 0;
    for (size_t semi; (semi = gTouches.find(';', at)) != std::string::npos; at = semi + 1)
        names.push_back(gTouches.substr(at, semi - at));
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names)
        out += n + ";";
    return out;
}

void RecordTouch(CSObject* self, CSObject* other, SPlane* plane, SSurface* surface)
{
    // The trigger must have a name here, since appending a null pointer to a string is undefined;
    // mfTrigger gives each one a name.
    gTouches += self->targetname;
    gTouches += ";";
}

void FreeOtherTouch(CSObject* self, CSObject* other, SPlane*, SSurface*)
{
    gTouches += "free;";
    G_FreeObject(other);
}

class GameUtils : public ServerTest
{
protected:
    CSObject* mfNamed(const char* targetname, const char* classname = "jtest_marker")
    {
        CSObject* o = gServer.mfSpawnObjectByName(classname);
        o->targetname = targetname;
        return o;
    }
    // A trigger volume with its box linked.
    CSObject* mfTrigger(const char* name, float x0, float x1)
    {
        CSObject* t = mfNamed(name, "trigger_multiple");
        t->solid = 1;
        t->touch = RecordTouch;
        // The box has the same span in y and z for each trigger, so for an object near the origin
        // only x0 and x1 decide whether it is met.
        float mn[3] = {x0, -32, -32}, mx[3] = {x1, 32, 32};
        t->mfSetMinMax(mn, mx);
        return t;
    }
};

TEST_F(GameUtils, FindWalksLiveObjectsInTableOrderWithoutCase)
{
    CSObject* a = mfNamed("door");
    CSObject* b = mfNamed("DOOR");
    CSObject* c = mfNamed("door");
    EXPECT_EQ(G_Find(nullptr, FOFS(targetname), "Door"), a);
    EXPECT_EQ(G_Find(a, FOFS(targetname), "door"), b);
    // The object stays in the table with only its mark set, so the null below shows that the
    // search skips marked objects as well as empty slots.
    c->freed = 1;
    EXPECT_EQ(G_Find(b, FOFS(targetname), "door"), nullptr);
    EXPECT_EQ(G_Find(nullptr, FOFS(classname), "worldspawn"), gServer.mpObjects[0]);
    EXPECT_EQ(G_Find(nullptr, FOFS(target), "door"), nullptr);
}

TEST_F(GameUtils, PickTargetChoosesAmongTheFirstEight)
{
    std::vector<CSObject*> marks;
    for (int i = 0; i < 9; i++)
        marks.push_back(mfNamed("spot"));
    // The fixed seed makes the draws repeatable. With 2000 draws among eight marks, the chance of
    // missing one is negligible, so the set must hold exactly the first eight and not the ninth.
    NSRand(7);
    std::set<CSObject*> seen;
    for (int i = 0; i < 2000; i++)
        seen.insert(G_PickTarget("spot"));
    EXPECT_EQ(seen, std::set<CSObject*>(marks.begin(), marks.begin() + 8));

    EXPECT_EQ(G_PickTarget("nowhere"), nullptr);
    EXPECT_TRUE(mSys.mfSaid(5, "G_PickTarget: target nowhere not found\n"));
    EXPECT_EQ(G_PickTarget(nullptr), nullptr);
    EXPECT_TRUE(mSys.mfSaid(5, "G_PickTarget called with NULL targetname\n"));

    // Unlike the random pick, this has no limit of eight: all nine are linked through pickChain in
    // table order.
    CSObject* first = G_PickAllTarget("spot");
    int n = 0;
    for (CSObject* o = first; o; o = o->pickChain)
        EXPECT_EQ(o, marks[n++]);
    EXPECT_EQ(n, 9);
    EXPECT_EQ(G_PickAllTarget(nullptr), nullptr);
    EXPECT_TRUE(mSys.mfSaid(5, "G_PickAllTarget called with NULL targetname\n"));
}

TEST_F(GameUtils, UseTargetsSkipsItselfAndUsesTheOthers)
{
    gUses.clear();
    // The button carries the name it targets, so it finds itself too. That match is skipped with a
    // note, and the two others, one in capitals, are still used.
    CSObject* button = mfNamed("t1", "func_button");
    button->target = "t1";
    CSObject* a = mfNamed("t1");
    a->use = RecordUse;
    CSObject* b = mfNamed("T1");
    b->use = RecordUse;
    G_UseTargets(button, nullptr);
    EXPECT_EQ(gUses, "t1<func_button;T1<func_button;");
    EXPECT_TRUE(mSys.mfSaid(5, "WARNING: Object used itself.\n"));
}

TEST_F(GameUtils, RelaysTargetingEachOtherStopAtTheDepthLimit)
{
    gUses.clear();
    CSObject* r1 = mfNamed("ra", "trigger_relay");
    CSObject* r2 = mfNamed("rb", "trigger_relay");
    r1->target = "rb";
    r2->target = "ra";
    r1->use = r2->use = RelayUse;
    G_UseTargets(r1, nullptr);
    // The first call comes from the test and logs nothing; then rb, ra, rb and so on are used, 32
    // in all. The last use is of ra, whose own target is rb, which is why the message names rb.
    EXPECT_EQ(gUses, std::string(32, 'r'));
    EXPECT_EQ(mSys.mfTextOf(3), "G_UseTargets: targets of rb use each other, stopped\n");
}

TEST_F(GameUtils, RelaysThatFanOutStopAtAUseBudget)
{
    gUses.clear();
    CSObject* first = nullptr;
    for (int i = 0; i < 4; i++) {
        CSObject* r = mfNamed("fan", "trigger_relay");
        r->target = "fan";
        r->use = RelayUse;
        first = first ? first : r;
    }
    G_UseTargets(first, nullptr);   // three uses per level: without a budget 3^32
    // Each use logs one character, so the length of the text is the number of uses.
    EXPECT_LE(gUses.size(), 4096u);
    EXPECT_EQ(mSys.mfTextOf(3), "G_UseTargets: targets of fan use each other, stopped\n");
    // The next firing has its budget again.
    mSys.mfClear();
    gUses.clear();
    // This name matches no object, so any warning here could only come from a count left over from
    // the last firing.
    first->target = "nothing_here";
    G_UseTargets(first, nullptr);
    EXPECT_EQ(mSys.mfTextOf(3), "");
}

// Under the address sanitizer this also proves that nothing reads the freed caller.
TEST_F(GameUtils, AUseThatFreesTheCallerEndsTheLoop)
{
    gUses.clear();
    CSObject* caller = mfNamed("c", "trigger_once");
    caller->target = "x";
    CSObject* killer = mfNamed("x");
    killer->use = FreeCallerUse;
    CSObject* later = mfNamed("x");
    // If the loop went on after the caller was freed, this object would add its own mark to the
    // log.
    later->use = RecordUse;
    // The number is kept because the caller can't be read after the call.
    int num = caller->s.Id;
    G_UseTargets(caller, nullptr);
    EXPECT_EQ(gUses, "f");
    EXPECT_EQ(gServer.mpObjects[num], nullptr);
    EXPECT_TRUE(mSys.mfSaid(5, "Object was removed while using targets\n"));
}

// The lift spans -16 to 16 in x: "left" ends at -100 and is missed, "mid" and "right" overlap, and
// "gone" overlaps too but is marked freed.
TEST_F(GameUtils, TouchTriggersMeetsTheBoxButNotAMoversOwnTrigger)
{
    gTouches.clear();
    mfTrigger("left", -200, -100);
    CSObject* mid = mfTrigger("mid", -10, 10);
    mid->target = "lift";
    mfTrigger("right", 0, 100);
    CSObject* gone = mfTrigger("gone", 0, 50);
    gone->freed = 1;

    CSObject* o = mfNamed("lift");
    o->solid = 2;
    float mn[3] = {-16, -16, -16}, mx[3] = {16, 16, 16};
    o->mfSetMinMax(mn, mx);
    G_TouchTriggers(o);
    EXPECT_EQ(SortedTouches(), "mid;right;");

    // A pusher flagged 0x20000 does not touch the trigger that targets it.
    gTouches.clear();
    o->spawnflags = 0x20000;
    o->movetype = 7;
    G_TouchTriggers(o);
    EXPECT_EQ(gTouches, "right;");
    // The flag alone changes nothing: with movetype 0 the lift meets its own trigger again, so the
    // exception needs both the flag and movetype 7.
    o->movetype = 0;
    gTouches.clear();
    G_TouchTriggers(o);
    EXPECT_EQ(SortedTouches(), "mid;right;");
}

TEST_F(GameUtils, ATouchThatFreesTheToucherEndsTheWalk)
{
    gTouches.clear();
    CSObject* first = mfTrigger("a", -10, 10);
    first->touch = FreeOtherTouch;
    CSObject* second = mfTrigger("b", -10, 10);
    second->touch = FreeOtherTouch;
    CSObject* o = mfNamed("x");
    o->solid = 2;
    float mn[3] = {-1, -1, -1}, mx[3] = {1, 1, 1};
    o->mfSetMinMax(mn, mx);
    G_TouchTriggers(o);
    // Either trigger may come first, so both free the toucher. A second "free;" would mean that
    // the walk handed on an object that no longer exists.
    EXPECT_EQ(gTouches, "free;");
}

TEST_F(GameUtils, DirectionsToAnglesAndMoveDirections)
{
    // Pitch is negative for the full turn from 0 to 360, not wrapped around zero: straight down is
    // -270 and not 90, and 45 degrees down is -315.
    struct SCase
    {
        float dir[3];
        float angles[3];
    } cases[] = {
        {{0, 0, 1}, {-90, 0, 0}},   {{0, 0, -1}, {-270, 0, 0}}, {{1, 1, 0}, {0, 45, 0}},
        {{-1, 0, 0}, {0, 180, 0}},  {{0, -1, 0}, {0, 270, 0}},  {{1, 0, 1}, {-45, 0, 0}},
        {{1, 0, -1}, {-315, 0, 0}},
    };
    for (const SCase& c : cases) {
        float a[3];
        VectorToAngles(c.dir, a);
        EXPECT_FLOAT_EQ(a[0], c.angles[0]) << c.dir[0] << " " << c.dir[1] << " " << c.dir[2];
        EXPECT_FLOAT_EQ(a[1], c.angles[1]);
        EXPECT_FLOAT_EQ(a[2], 0);
    }

    // A yaw of -1 stands for straight up and -2 for straight down, with a little tolerance, as
    // -1.02 still counts as up. Other angles give their forward vector. The angles are zeroed
    // afterwards, so a caller must read them before.
    struct SMove
    {
        float angles[3];
        float dir[3];
    } moves[] = {
        {{0, -1, 0}, {0, 0, 1}}, {{0.02f, -1.02f, 0}, {0, 0, 1}}, {{0, -2, 0}, {0, 0, -1}},
        {{0, 90, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}},
    };
    for (SMove& m : moves) {
        float dir[3];
        G_SetMoveDir(m.angles, dir);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(dir[i], m.dir[i], 1e-5);
            EXPECT_EQ(m.angles[i], 0);
        }
    }
}

TEST_F(GameUtils, LightStylesGoToActiveClientsWhileRunning)
{
    std::unique_ptr<SSocket> socks[2] = { std::make_unique<SSocket>(), std::make_unique<SSocket>() };
    for (int i = 0; i < 2; i++) {
        socks[i]->mReliable = {};
        socks[i]->mReliable.mpData = socks[i]->mabReliable;
        socks[i]->mReliable.mnMaxSize = 64;
        mClients[i].mpSocket = socks[i].get();
        // Both clients are in use but only the first is made active, so only its buffer may grow.
        mClients[i].mbInUse = 1;
    }
    mClients[0].mbActive = 1;
    G_SetLightStyle(3, "abz");
    EXPECT_STREQ(G_LightStyle(3), "abz");
    int sent = socks[0]->mReliable.mnCurSize;
    EXPECT_GE(sent, 6);   // message, index, text and its end
    EXPECT_EQ(socks[0]->mReliable.mpData[0], 7);
    EXPECT_EQ(socks[1]->mReliable.mnCurSize, 0);
    // Outside the running state the style is still stored and can be read back, but nothing is
    // sent.
    gServer.mnState = 1;
    G_SetLightStyle(4, "m");
    EXPECT_EQ(socks[0]->mReliable.mnCurSize, sent);
    EXPECT_STREQ(G_LightStyle(4), "m");
    // The slots point at sockets owned by this function, so they are cleared before those are
    // destroyed on return.
    for (SServerClient& c : mClients)
        c = {};
}

TEST_F(GameUtils, VectorTextsRotateThroughEightBuffers)
{
    // The numbers are cut toward zero, not rounded: 1.9 prints as 1 and -2.9 as -2.
    float v[3] = {1.9f, -2.9f, 100000000.0f};
    const char* first = G_VectorText(v);
    EXPECT_STREQ(first, "(1 -2 100000000)");
    for (int i = 0; i < 7; i++)
        EXPECT_NE(G_VectorText(gZeroVector), first);
    // The ninth call gets the first buffer back, so a returned text holds only until eight more
    // calls have been made.
    EXPECT_EQ(G_VectorText(gZeroVector), first);
    float* t = G_TempVector(1, 2, 3);
    EXPECT_EQ(t[2], 3);
}

} // namespace
