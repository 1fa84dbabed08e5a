// Route searches over graphs built point by point: the wavefront search with
// its costs, limits, avoid set, hurting areas, lift doors and shut doors, the
// neighbourhood collections, and writing the found route.
#include <cstring>
#include <memory>
#include <vector>
#include "ServerFixture.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/Bots/Bot_AI_Objects/BotTrace.h"
#include "Engine/Server/Game/GameObjects/MovedGeomModel.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/ServerPhysic.h"
#include "Shared/Basic/MathLib.h"

class RouteSearch : public ServerTest
{
protected:
    std::vector<std::unique_ptr<CReferenceMapPoint>> mPoints;
    std::string mBest;

    void SetUp() override
    {
        ServerTest::SetUp();
        static bool tables = false;
        if (!tables)
            InitSqrtTables(), tables = true;
        mBest = GetVariableString("ai_besttrace");
    }
    void TearDown() override
    {
        SetVariable("ai_besttrace", mBest.c_str());
        GlobalAvoidStamp = 0;
        mPoints.clear();
        ServerTest::TearDown();
    }
    CReferenceMapPoint* P(float x = 0)
    {
        mPoints.push_back(std::make_unique<CReferenceMapPoint>());
        CReferenceMapPoint* p = mPoints.back().get();
        p->num = (unsigned short)(mPoints.size() - 1);
        p->origin[0] = x;
        return p;
    }
    static void Link(CReferenceMapPoint* a, CReferenceMapPoint* b)
    {
        a->referenceneis[a->nofneis++] = b;
        b->referenceneis[b->nofneis++] = a;
    }
    // A chain of n points, each linked to the next.
    std::vector<CReferenceMapPoint*> Chain(int n)
    {
        std::vector<CReferenceMapPoint*> c;
        for (int i = 0; i < n; i++) {
            c.push_back(P((float)i));
            if (i)
                Link(c[i - 1], c[i]);
        }
        return c;
    }
    static std::vector<CReferenceMapPoint*> Route(CReferenceMapPoint* target)
    {
        CBot_Trace t;
        EXPECT_TRUE(target->mfWriteRoute(&t));
        std::vector<CReferenceMapPoint*> r;
        for (int i = 0; i < t.TraceLength; i++)
            r.push_back(t.points[i].RPoint);
        return r;
    }
    // Makes the next neighbour walk start at the first neighbour of two.
    static void StartWalksAtFirst()
    {
        for (int i = 0; i < 256; i++)
            if (RandomFractions[i] < 0.5f) {
                gRandomFractionIndex = (unsigned char)i;
                return;
            }
    }
};

TEST_F(RouteSearch, CheapestRouteOrFirstFound)
{
    // S reaches X through A (in deep water) or B (dry); X leads to T.
    CReferenceMapPoint* S = P();
    CReferenceMapPoint* A = P(1);
    CReferenceMapPoint* B = P(2);
    CReferenceMapPoint* X = P(3);
    CReferenceMapPoint* T = P(4);
    A->hasawater = 1;
    A->waterlevel = 100;
    Link(S, A);
    Link(S, B);
    Link(A, X);
    Link(B, X);
    Link(X, T);
    struct { const char* best; CReferenceMapPoint* via; } cases[] = { { "1", B }, { "0", A } };
    for (auto& c : cases) {
        SCOPED_TRACE(c.best);
        SetVariable("ai_besttrace", c.best);
        StartWalksAtFirst();
        unsigned char before = gRandomFractionIndex;
        ASSERT_EQ(S->mfFindRoute(64, &T, 1), 1);
        // One draw per expanded point: X, relaxed in the first slot of its
        // frontier, stays there and is appended again, so it is expanded
        // twice (S, A, B, X, X, then T's level).
        if (c.via == B)
            EXPECT_EQ((unsigned char)(gRandomFractionIndex - before), 6);
        EXPECT_EQ(Route(T), (std::vector<CReferenceMapPoint*>{ S, c.via, X, T }));
    }
    EXPECT_FLOAT_EQ(A->mfGetPointCost(), 5 + 0.5f);
}

TEST_F(RouteSearch, LevelLimits)
{
    struct { int targetLevel, limit, result; } cases[] = {
        { 0, 1, 1 }, { 1, 2, -1 }, { 1, 3, 1 }, { 4, 6, 1 }, { 5, 6, -1 }, { 40, 64, 1 }, { 62, 64, 1 }, { 63, 64, -1 },
    };
    auto c = Chain(64);
    for (auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.targetLevel << " within " << k.limit);
        CReferenceMapPoint* target = c[k.targetLevel];
        EXPECT_EQ(c[0]->mfFindRoute(k.limit, &target, 1), k.result);
        if (k.result == 1)
            EXPECT_EQ(Route(target).size(), (size_t)k.targetLevel + 1);
    }
}

TEST_F(RouteSearch, BestSearchFinishesTheNextLevelOrStopsAtASecondTarget)
{
    SetVariable("ai_besttrace", "1");
    auto c = Chain(10);
    CReferenceMapPoint* targets[2] = { c[3], c[4] };
    EXPECT_EQ(c[0]->mfFindRoute(64, targets, 2), 1);
    // Both carry the search's stamp: the first ended at level 3, the second one later.
    EXPECT_EQ(targets[0]->MapOperationCounter, targets[1]->MapOperationCounter);
    EXPECT_NE(c[6]->MapOperationCounter, targets[0]->MapOperationCounter);
}

TEST_F(RouteSearch, AvoidSetIsGoneAroundUnlessTheStartIsInIt)
{
    CReferenceMapPoint* S = P();
    CReferenceMapPoint* A = P(1);
    CReferenceMapPoint* B = P(2);
    CReferenceMapPoint* C = P(3);
    CReferenceMapPoint* T = P(4);
    Link(S, A);
    Link(A, T);
    Link(S, B);
    Link(B, C);
    Link(C, T);
    GlobalAvoidStamp = 77;
    A->AvoidStamp = 77;
    ASSERT_EQ(S->mfFindRoute(64, &T, 1), 1);
    EXPECT_EQ(Route(T), (std::vector<CReferenceMapPoint*>{ S, B, C, T }));
    S->AvoidStamp = 77;
    ASSERT_EQ(S->mfFindRoute(64, &T, 1), 1);
    EXPECT_EQ(Route(T), (std::vector<CReferenceMapPoint*>{ S, A, T }));
}

TEST_F(RouteSearch, HurtingAreas)
{
    // Out of hurt mode a hurting point is never entered from another one.
    {
        CReferenceMapPoint* S = P();
        CReferenceMapPoint* H1 = P(1);
        CReferenceMapPoint* H2 = P(2);
        CReferenceMapPoint* T = P(3);
        auto n = Chain(3);
        H1->cont_flags = H2->cont_flags = RMP_HURT;
        Link(S, H1);
        Link(H1, H2);
        Link(H2, T);
        Link(S, n[0]);
        Link(n[2], T);
        ASSERT_EQ(S->mfFindRoute(64, &T, 1), 1);
        EXPECT_EQ(Route(T), (std::vector<CReferenceMapPoint*>{ S, n[0], n[1], n[2], T }));
    }
    // Starting in one, hurting points are free until a level reaches a dry one.
    CReferenceMapPoint* S = P();
    CReferenceMapPoint* H1 = P(1);
    CReferenceMapPoint* H2 = P(2);
    CReferenceMapPoint* T = P(3);
    S->cont_flags = H1->cont_flags = H2->cont_flags = RMP_HURT;
    Link(S, H1);
    Link(H1, H2);
    Link(H2, T);
    EXPECT_EQ(S->mfFindRoute(64, &T, 1), 1);
    Link(S, P(9));   // a dry neighbour at the first level ends hurt mode there
    EXPECT_EQ(S->mfFindRoute(64, &T, 1), -1);
}

TEST_F(RouteSearch, LiftDoorLinks)
{
    CSObject* o = gServer.mfSpawnObjectByName("func_door");
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->ObjectType, OT_DOOR);
    auto* door = static_cast<CS_MovedGeomModel_Object*>(o);
    door->movedir[2] = 1;
    door->moveinfo.end_origin[2] = 100;
    door->moveinfo.speed = 100;   // one second each way
    door->wait = 2;
    gServer.mTime = 10;

    CReferenceMapPoint* S = P();
    CReferenceMapPoint* L = P(1);   // rides on the door
    L->GroundObject.mfSet(door);
    SMGMFrame frame = {};
    frame.state = 1;
    L->mgmframes.mfAddElem(frame);
    L->nmgmframes = 1;
    SMGMLink link = { L, (short)L->num, 0 };
    S->mgmlinks.mfAddElem(link);
    S->nmgmlinks = 1;

    struct { int state; float wait, z, speed; bool passable; int found; } cases[] = {
        { 0, 2, 0, 100, false, -1 },   // back down and up again takes 3 s: not by the arrival
        { 0, 0.5f, 0, 100, true, -1 }, // fits, but a door at rest is not crossed by the search
        { 1, 2, 0, 100, true, 1 },
        { 2, 2, 50, 100, false, -1 },
        { 3, 2, 50, 100, true, 1 },    // half a second back to its start
        { 3, 2, 50, 0, false, -1 },    // a door of speed 0 never arrives
        { 0, 2, 0, 0, false, -1 },
        { 1, 2, 0, 0, true, 1 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " speed " << c.speed << " wait " << c.wait);
        door->moveinfo.state = c.state;
        door->moveinfo.speed = c.speed;
        door->wait = c.wait;
        door->origin[2] = c.z;
        EXPECT_EQ(S->mfIsLinkPassableAt(S->nofneis, gServer.mTime + 3), c.passable);
        EXPECT_EQ(S->mfFindRoute(64, &L, 1), c.found);
    }
    // A link naming a frame the point does not have is never used.
    door->moveinfo.state = 1;
    door->moveinfo.speed = 100;
    S->mgmlinks.mpData[0].frame = 5;
    EXPECT_FALSE(S->mfIsLinkPassableAt(S->nofneis, gServer.mTime + 3));
    EXPECT_EQ(S->mfFindRoute(64, &L, 1), -1);
    CReferenceMapPoint* out[4];
    EXPECT_EQ(S->mfGetNeighbourhood(out, 4, 2), 1);
    EXPECT_EQ(S->mfCountLinks(), 0);
    G_FreeObject(door);
}

TEST_F(RouteSearch, WideFrontiersLoseNothing)
{
    // A centre, 30 spokes, 30 leaves on each: 900 points wait in one frontier.
    CReferenceMapPoint* centre = P();
    CReferenceMapPoint* last = nullptr;
    for (int i = 0; i < 30; i++) {
        CReferenceMapPoint* spoke = P(1);
        Link(centre, spoke);
        for (int j = 0; j < 29; j++) {
            last = P(2);
            Link(spoke, last);
        }
    }
    std::vector<CReferenceMapPoint*> out(2000);
    EXPECT_EQ(centre->mfGetNeighbourhood(out.data(), 2000, 3), 1 + 30 + 30 * 29);
    EXPECT_EQ(centre->mfGetNeighbourhood(out.data(), 1, 3), 1);
    EXPECT_EQ(centre->mfGetNeighbourhood(nullptr, 5, 3), -1);
    EXPECT_EQ(centre->mfGetNeighbourhood(out.data(), 0, 3), -1);
    ASSERT_EQ(centre->mfFindRoute(64, &last, 1), 1);
    EXPECT_EQ(Route(last).size(), 3u);
}

TEST_F(RouteSearch, FlightNeighbourhoodFollowsSpecialLinksAndBackLinks)
{
    CReferenceMapPoint* a = P();
    CReferenceMapPoint* pad = P(1);
    CReferenceMapPoint* land = P(2);
    CReferenceMapPoint* beyond = P(3);
    pad->cont_flags = RMP_JUMPPAD;
    Link(a, pad);
    pad->referenceneis[pad->nofneis++] = land;   // the pad's jump
    Link(land, beyond);
    for (auto& p : mPoints)
        p->mfAddBackLinks();
    EXPECT_EQ(land->BackLinks[0], pad);
    CReferenceMapPoint* out[8];
    // From the landing only the back link to the pad leads on, then the pad's links.
    EXPECT_EQ(land->mfGetFlightNeighbourhood(out, 8, 4), 3);
    EXPECT_EQ(out[1], pad);
}

TEST_F(RouteSearch, StartIsTarget)
{
    CReferenceMapPoint* S = P();
    float e[3] = {};
    for (int i = 0; i < 5; i++)
        S->mfAddEnvPoint(e, 0);
    EXPECT_EQ(S->mfFindRoute(64, &S, 1), 1);
    CBot_Trace t;
    ASSERT_TRUE(S->mfWriteRoute(&t));
    EXPECT_EQ(t.TraceLength, 1);
    for (auto& p : t.points) {
        EXPECT_EQ(p.RPoint, S);
        EXPECT_LT(p.EnvPoi, 5);
    }
}

TEST_F(RouteSearch, WritingFailsOnABrokenChainOrPastTheLastSlot)
{
    auto c = Chain(70);
    CReferenceMapPoint* target = c[62];
    ASSERT_EQ(c[0]->mfFindRoute(80, &target, 1), 1);
    CBot_Trace t;
    EXPECT_TRUE(c[61]->mfWriteRoute(&t));
    EXPECT_EQ(t.TraceLength, 62);
    EXPECT_TRUE(c[62]->mfWriteRoute(&t));
    EXPECT_EQ(t.TraceLength, 63);
    target = c[68];
    ASSERT_EQ(c[0]->mfFindRoute(80, &target, 1), 1);
    EXPECT_FALSE(target->mfWriteRoute(&t));   // 69 points
    c[5]->PrevPoint = nullptr;
    EXPECT_FALSE(c[8]->mfWriteRoute(&t));
    c[5]->PrevPoint = c[7];                   // levels must fall along the chain
    EXPECT_FALSE(c[8]->mfWriteRoute(&t));
    EXPECT_FALSE(c[8]->mfWriteRoute(nullptr));
    // The depth-first writer refuses slots past the last one too.
    c[1]->DepthMark = 1;
    c[1]->DepthIndex = 64;
    EXPECT_FALSE(c[1]->mfWriteDepthRoute(&t));
    // Its route ends at the point it is written for, as the wavefront's does.
    c[5]->PrevPoint = c[4];
    for (int i = 0; i <= 3; i++) {
        c[i]->DepthMark = (unsigned char)i;
        c[i]->DepthIndex = (unsigned char)i;
        c[i]->PrevPoint = i ? c[i - 1] : nullptr;
    }
    ASSERT_TRUE(c[3]->mfWriteDepthRoute(&t));
    EXPECT_EQ(t.TraceLength, 4);
    for (int i = 0; i <= 3; i++)
        EXPECT_EQ(t.points[i].RPoint, c[i]) << i;
}

// A point expanded at one level and then reached more cheaply from another
// point of that level: the points it reached first come back a level later,
// behind it, and every route through it can be written.
TEST_F(RouteSearch, ACheaperWayLaterKeepsTheRoutesBehindItWritable)
{
    // S - E - X - Y - Z and S - C1 - C2 - X, with E dear to enter.
    CReferenceMapPoint* S = P(0);
    CReferenceMapPoint* E = P(1);
    CReferenceMapPoint* C1 = P(1);
    CReferenceMapPoint* C2 = P(2);
    CReferenceMapPoint* X = P(3);
    CReferenceMapPoint* Y = P(4);
    CReferenceMapPoint* Z = P(5);
    E->radius = 3840;
    Link(S, E);
    Link(S, C1);
    Link(E, X);
    Link(C1, C2);
    Link(X, Y);
    Link(C2, X);
    Link(Y, Z);
    SetVariable("ai_besttrace", "1");
    StartWalksAtFirst();
    ASSERT_EQ(S->mfFindRoute(64, &Z, 1), 1);
    std::vector<CReferenceMapPoint*> want = { S, C1, C2, X, Y, Z };
    EXPECT_EQ(Route(Z), want);
}

TEST_F(RouteSearch, PointCosts)
{
    struct { int type, flags; float water, radius, cost; } cases[] = {
        { RMP_GROUND, 0, -1, 96, 0.75f },
        { RMP_GROUND, RMP_TELEPORT, -1, 96, 0.075f },
        { RMP_GROUND, RMP_JUMPPAD, -1, 96, 0.15f },
        { RMP_GROUND, RMP_HURT, -1, 0, 3.0f },
        { RMP_LADDER, 0, 2, 0, 4.5f + 3.0f },   // 2 under water: (2 + 30) / 16 + 1
        { RMP_ITEM, 0, 40, 0, 5.2f },
        { RMP_TELEPORT_EXIT, 0, -1, 0, 1 },
    };
    for (auto& c : cases) {
        CReferenceMapPoint* p = P();
        p->poitype = (unsigned char)c.type;
        p->cont_flags = c.flags;
        p->radius = c.radius;
        if (c.water >= 0) {
            p->hasawater = 1;
            p->waterlevel = c.water;
        }
        EXPECT_FLOAT_EQ(p->mfGetPointCost(), c.cost) << c.type << " " << c.flags;
    }
}

TEST_F(RouteSearch, OperationCounterWrapClearsEveryStamp)
{
    CReferenceMapPoint* p = new CReferenceMapPoint();
    gReferenceMap.mpPoints[0] = p;
    gReferenceMap.mnPoints = 1;
    MapOperationCounter = 0xFFFFFFFFu;
    p->MapOperationCounter = 1;
    EXPECT_EQ(NextMapOperation(), 1u);
    EXPECT_EQ(p->MapOperationCounter, 0u);
    gReferenceMap.mfReset();
}

// A door that stands shut and opens to no one walking up closes the way
// through its box; a door with a trigger field, or one under way, does not.
TEST_F(RouteSearch, ShutDoorsCloseTheWayThroughThem)
{
    auto spawn = [](const char* name, float health) {
        auto* d = static_cast<CS_MovedGeomModel_Object*>(gServer.mfSpawnObjectByName("func_door"));
        d->targetname = name;
        d->health = health;
        d->solid = 3;
        d->moveinfo.state = 1;
        const float mn[3] = { -8, -64, -64 }, mx[3] = { 8, 64, 64 };
        for (int i = 0; i < 3; i++)
            d->absmin[i] = mn[i], d->absmax[i] = mx[i];
        d->mfJoinMoverList();
        return d;
    };
    CS_MovedGeomModel_Object* door = spawn(nullptr, 0);
    CS_MovedGeomModel_Object* master = spawn(nullptr, 0);
    ASSERT_NE(door, nullptr);
    ASSERT_NE(master, nullptr);
    master->absmin[0] = master->absmax[0] = 1000;   // elsewhere

    // S - M - T on a line through the door's box at x 0; B beside it.
    CReferenceMapPoint* S = P(-100);
    CReferenceMapPoint* M = P(0);
    CReferenceMapPoint* T = P(100);
    CReferenceMapPoint* B = P(-100);
    B->origin[1] = 200;
    Link(S, M);
    Link(M, T);
    Link(S, T);   // straight through the doorway as well
    Link(S, B);

    struct { const char* name; float health; int state; bool slave; const char* masterName; int found; } cases[] = {
        { nullptr, 0, 1, false, nullptr, 1 },   // its trigger field opens it
        { "ndoor", 0, 1, false, nullptr, -1 },  // only its button opens it
        { nullptr, 30, 1, false, nullptr, -1 }, // only a shot opens it
        { "ndoor", 0, 2, false, nullptr, 1 },   // opening
        { "ndoor", 0, 0, false, nullptr, 1 },   // open
        { "ndoor", 0, 3, false, nullptr, 1 },   // closing
        { nullptr, 0, 1, true, "ndoor", -1 },   // its team's master opens by a button
        { nullptr, 0, 1, true, nullptr, 1 },    // its team's master has a trigger field
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.name ? c.name : "-") << " health " << c.health << " state " << c.state
                                        << (c.slave ? " slave" : ""));
        door->targetname = c.name;
        door->health = c.health;
        door->moveinfo.state = c.state;
        door->flags = c.slave ? FL_TEAMSLAVE : 0;
        master->teamchain = c.slave ? door : nullptr;
        master->targetname = c.masterName;
        EXPECT_EQ(S->mfFindRoute(64, &T, 1), c.found);
        EXPECT_EQ(S->mfFindRoute(64, &B, 1), 1) << "the way beside the door";
    }
    master->teamchain = nullptr;
    G_FreeObject(door);
    G_FreeObject(master);
}

// Of several shut doors each closes the way through its own box, the last
// collected as well as the first; a way between them or past them all stays
// open, and a door that opens again no longer counts.
TEST_F(RouteSearch, EveryShutDoorClosesItsOwnWayOnly)
{
    std::vector<CS_MovedGeomModel_Object*> doors;
    for (float x : { 0.0f, 1000.0f, 500.0f }) {
        auto* d = static_cast<CS_MovedGeomModel_Object*>(gServer.mfSpawnObjectByName("func_door"));
        ASSERT_NE(d, nullptr);
        d->targetname = "ndoor";
        d->solid = 3;
        d->moveinfo.state = 1;
        const float mn[3] = { x - 8, -64, -64 }, mx[3] = { x + 8, 64, 64 };
        for (int i = 0; i < 3; i++)
            d->absmin[i] = mn[i], d->absmax[i] = mx[i];
        d->mfJoinMoverList();
        doors.push_back(d);
    }
    doors[2]->absmin[2] = 200, doors[2]->absmax[2] = 300;   // high up, over the middle
    struct { float a[3], b[3]; bool shut; } cases[] = {
        { { -100, 0, 0 }, { 100, 0, 0 }, true },      // through the first
        { { 900, 0, 0 }, { 1100, 0, 0 }, true },      // through the second
        { { 400, 0, 250 }, { 600, 0, 250 }, true },   // through the third, high up
        { { 300, 0, 0 }, { 700, 0, 0 }, false },      // between them, under the third
        { { 100, 0, 0 }, { 900, 40, 0 }, false },     // from one to the other
        { { -100, 100, 0 }, { 1100, 100, 0 }, false },// beside them all
        { { 1100, 0, 0 }, { 1200, 0, 0 }, false },    // beyond the second
    };
    for (int open = 0; open < 2; open++) {
        doors[1]->moveinfo.state = open ? 2 : 1;
        RefMapCollectShutDoors();
        for (auto& c : cases) {
            CReferenceMapPoint* a = P(), *b = P();
            memcpy(a->origin, c.a, sizeof c.a);
            memcpy(b->origin, c.b, sizeof c.b);
            const bool shut = c.shut && !(open && c.a[0] == 900);
            EXPECT_EQ(a->mfIsShutByDoorTo(b), shut) << c.a[0] << " to " << c.b[0] << (open ? ", second open" : "");
            EXPECT_EQ(b->mfIsShutByDoorTo(a), shut) << c.b[0] << " to " << c.a[0] << (open ? ", second open" : "");
        }
    }
    for (auto* d : doors)
        G_FreeObject(d);
    RefMapCollectShutDoors();
}
