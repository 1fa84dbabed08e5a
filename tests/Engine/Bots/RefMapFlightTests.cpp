// Flights over a built map: the flight table against the real player move,
// the jump pad's links, drop links of teleport exits, the landing search,
// and the relinking when the gravity changes.
#include <cmath>
#include <cstring>
#include <string>
#include "LevelFixture.h"
#include "Engine/App/Variable.h"
#include "Engine/Server/Game/GameObjects/PlayerMove.h"
#include "Engine/Server/Game/GameObjects/Triggers.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMap.h"
#include "Engine/Server/Server.h"
#include "Engine/World/World.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Shared/Basic/MathLib.h"

namespace
{
int ServerContents(const float* p) { return gServer.mWorld.mfPointContents(p); }

class RefMapFlight : public LevelTest
{
public:
    void SetUp() override
    {
        LevelTest::SetUp();
        static bool tables = false;
        if (!tables)
            InitSqrtTables(), tables = true;
        gPlayerMove.mfRegisterVariables();   // the air control the flights use
        gReferenceMap.mfReset();
    }
    void TearDown() override
    {
        gReferenceMap.mfReset();
        LevelTest::TearDown();
    }
    bool Build(const char* name)
    {
        if (!mfLoadLevel(name) || !gWorld.mcpModel || !gServer.mpObjects[0])
            return false;
        for (int i = 0; i < 3; i++) {
            gServer.mpObjects[0]->mins[i] = gWorld.mcpModel->mMins[i];
            gServer.mpObjects[0]->maxs[i] = gWorld.mcpModel->mMaxs[i];
        }
        gReferenceMap.mfBuildMap();
        return gReferenceMap.mnPoints > 0;
    }
    CS_JumpPad_Trigger_Object* Pad() { return dynamic_cast<CS_JumpPad_Trigger_Object*>(mfFind("trigger_jumppad")); }
    // The points standing in the pad.
    std::vector<CReferenceMapPoint*> PadPoints()
    {
        std::vector<CReferenceMapPoint*> out;
        for (int i = 0; i < gReferenceMap.mnPoints; i++) {
            CReferenceMapPoint* p = gReferenceMap.mpPoints[i];
            if (p->ntriggers && p->Triggers[0].mfGet() == Pad())
                out.push_back(p);
        }
        return out;
    }
    // Where the player move puts a body launched from the point's place
    // with that velocity, once it stands again.
    bool Land(const float* from, const float* velocity, float* at)
    {
        PlayerState* ps = mfSpawnPlayer(0)->ps;
        *ps = PlayerState();
        ps->numObj = 1;
        ps->stats[0] = 100;
        ps->gravity = (int)GetVariableValue("sv_gravity");
        ps->speed = 320;
        ps->groundObjectNum = 1023;   // in the air
        float now = 1.0f;
        ps->commandTime = now;
        for (int k = 0; k < 3; k++)
            ps->origin[k] = from[k], ps->velocity[k] = velocity[k];
        ps->origin[2] -= 30;   // the point stands 30 above the feet
        for (int i = 0; i < 60 * 20; i++) {
            now += 1.0f / 60;
            SPlayerMove pm = {};
            pm.ps = ps;
            pm.cmd.time = now;
            pm.tracemask = MASK_PLAYERSOLID;
            pm.caller = 1;
            pm.trace = PlayerMoveTrace;
            pm.pointcontents = ServerContents;
            gPlayerMove.mfPlayerMove(&pm);
            if (i > 6 && ps->groundObjectNum != 1023) {
                for (int k = 0; k < 3; k++)
                    at[k] = ps->origin[k];
                at[2] += 30;
                return true;
            }
        }
        return false;
    }
};
}   // namespace

// The flight the pad's links are made from is the flight a player makes:
// every pad point links away from the pad, with links back, and the first
// one's links hold where a launched player stands again.
void CheckPadLinks(RefMapFlight& t)
{
    CS_JumpPad_Trigger_Object* pad = t.Pad();
    ASSERT_NE(pad, nullptr);
    std::vector<CReferenceMapPoint*> points = t.PadPoints();
    ASSERT_FALSE(points.empty());
    for (CReferenceMapPoint* p : points) {
        SCOPED_TRACE(testing::Message() << "pad point " << p->num);
        ASSERT_GT(p->nofneis, 0);
        for (int k = 0; k < p->nofneis; k++) {
            CReferenceMapPoint* q = p->referenceneis[k];
            // Nothing near the pad itself, and a link back for the searches.
            float dx = q->origin[0] - p->origin[0], dy = q->origin[1] - p->origin[1];
            EXPECT_GT(dx * dx + dy * dy + 16 * (q->origin[2] - p->origin[2]) * (q->origin[2] - p->origin[2]), 65536);
            bool back = false;
            for (int b = 0; b < q->NumBackLinks; b++)
                back = back || q->BackLinks[b] == p;
            EXPECT_TRUE(back) << q->num;
        }
    }
    CReferenceMapPoint* p = points[0];
    float at[3];
    ASSERT_TRUE(t.Land(p->origin, pad->mangle, at));
    bool inside = false;
    for (int k = 0; k < p->nofneis; k++)
        inside = inside || p->referenceneis[k]->mfContainsPosition(at, nullptr);
    EXPECT_TRUE(inside) << "landed at " << at[0] << " " << at[1] << " " << at[2];
}

TEST_F(RefMapFlight, PadLinksAreWhereThePlayerLands)
{
    ASSERT_TRUE(Build("arena_dm"));
    CheckPadLinks(*this);
}

// The gym's pad throws onto the 192 ledge: its arc stays clear of the
// ceiling and the far wall, which the flight table does not know.
TEST_F(RefMapFlight, TheGymPadLinksOntoItsLedge)
{
    ASSERT_TRUE(Build("gym"));
    CheckPadLinks(*this);
    for (CReferenceMapPoint* p : PadPoints())
        for (int k = 0; k < p->nofneis; k++)
            EXPECT_GT(p->referenceneis[k]->origin[2], 192) << "pad point " << p->num << " links to " << p->referenceneis[k]->num;
}

// The table's rows: vertical mode keeps the plumb over the start; the top
// is marked; no gravity makes no flight; a flight that never comes down
// ends with the table.
TEST_F(RefMapFlight, FlightTableRows)
{
    ASSERT_TRUE(Build("arena_dm"));
    CReferenceMap& m = gReferenceMap;
    CSObject* world = gServer.mpObjects[0];
    const float S[3] = { 300, 300, 31 };
    const float up[3] = { 8, -8, 400 };
    m.mfSimulateFlight(S, up, world);
    ASSERT_GT(m.mnFlightSteps, 5);
    ASSERT_LT(m.mnFlightSteps, RMAP_FLIGHT_STEPS);
    float top = 0;
    for (int k = 0; k < m.mnFlightSteps; k++) {
        EXPECT_EQ(m.mFlight[k].plumb[0], S[0]) << k;
        EXPECT_EQ(m.mFlight[k].plumb[1], S[1]) << k;
        top = std::max(top, m.mFlight[k].position[2]);
    }
    EXPECT_NEAR(m.FlightApex[2], top, 25);
    EXPECT_NEAR(top, S[2] + 400 * 400 / (2 * 800.0f), 25);
    // Coming down on the hall floor: the point standing there is listed.
    bool listed = false;
    for (int k = 0; k < m.mnFlightSteps; k++)
        for (int j = 0; j < m.mFlight[k].count; j++)
            listed = listed || m.mFlight[k].points[j]->mfContainsPosition(S, nullptr);
    EXPECT_TRUE(listed);
    // The last row lies below the world's bottom: the flight fell through.
    EXPECT_LT(m.mFlight[m.mnFlightSteps - 1].position[2], world->mins[2]);

    struct { const char* gravity; int rows; } cases[] = { { "0", 0 }, { "-800", 0 }, { "0.01", RMAP_FLIGHT_STEPS } };
    for (auto& c : cases) {
        CLevelVar g("sv_gravity", c.gravity);
        m.mnFlightSteps = 77;
        m.mfSimulateFlight(S, up, world);
        EXPECT_EQ(m.mnFlightSteps, c.rows) << c.gravity;
    }
    // Without a world object the table stays.
    m.mnFlightSteps = 5;
    m.mfSimulateFlight(S, up, nullptr);
    EXPECT_EQ(m.mnFlightSteps, 5);
}

// A flight under the balcony: its top is held at the ceiling.
TEST_F(RefMapFlight, CeilingStopsTheClimb)
{
    ASSERT_TRUE(Build("arena_dm"));
    CReferenceMap& m = gReferenceMap;
    // The balcony's underside is at 176, 400 above the floor of the hall it hangs over.
    const float S[3] = { 0, 448, 31 };
    const float up[3] = { 100, 0, 700 };
    m.mfSimulateFlight(S, up, gServer.mpObjects[0]);
    ASSERT_GT(m.mnFlightSteps, 0);
    // The top is held where the body meets the ceiling, and the rows go on
    // from there; the hull test from it can see the floor below.
    EXPECT_LE(m.FlightApex[2], 176 - 30 + 0.5f);
    int k = 0;
    while (k < m.mnFlightSteps && fabsf(m.mFlight[k].position[2] - m.FlightApex[2]) > 0.01f)
        k++;
    ASSERT_LT(k, m.mnFlightSteps);
    for (; k < m.mnFlightSteps; k++)
        EXPECT_LE(m.mFlight[k].position[2], m.FlightApex[2] + 0.01f) << k;
    const float below[3] = { m.FlightApex[0], m.FlightApex[1], 31 };
    EXPECT_TRUE(m.mfHullTraceTo(below, nullptr, nullptr));
}

// An exit in the air links to the points it falls onto, best first; the
// landing search finds the point under a jump and prefers stamped points.
TEST_F(RefMapFlight, DropLinksAndLandingSearch)
{
    ASSERT_TRUE(Build("arena_dm"));
    CReferenceMap& m = gReferenceMap;
    const float air[3] = { 300, 300, 300 };
    ASSERT_EQ(m.mfAddPoint(air, nullptr, nullptr, RMP_TELEPORT_EXIT, nullptr), 0);
    CReferenceMapPoint* exit = m.mpPoints[m.mnPoints - 1];
    m.mfMakeDropLinks(exit);
    ASSERT_EQ(exit->nofenvpoi, 1);
    ASSERT_GT(exit->nofneis, 0);
    const float floor[3] = { 300, 300, 31 };
    // Ranked best first; the floor under the exit is among them.
    bool under = false;
    for (int k = 0; k < exit->nofneis; k++) {
        CReferenceMapPoint* q = exit->referenceneis[k];
        EXPECT_NE(q, exit);
        EXPECT_LT(q->origin[2], air[2]);
        if (k)
            EXPECT_GE(exit->referenceneis[k - 1]->PointCost, q->PointCost) << k;
        under = under || q->mfContainsPosition(floor, nullptr);
    }
    EXPECT_TRUE(under);

    m.mfBuildGrid();
    float S[3] = { 300, 300, 31 };
    const float jump[3] = { 0, 0, 270 };
    CReferenceMapPoint* landing = m.mfFindLandingPoint(S, jump, gServer.mpObjects[0], 0xFFFFFFF0u, 0xFFFFFFF1u);
    EXPECT_EQ(S[2], 31 + 18);
    ASSERT_NE(landing, nullptr);
    EXPECT_TRUE(landing->mfContainsPosition(floor, nullptr));
    // A stamped point the fall passes wins over the nearest one: some
    // neighbour of the landing point is taken once it carries stamp A.
    int won = 0;
    for (int k = 0; k < landing->nofneis; k++) {
        CReferenceMapPoint* n = landing->referenceneis[k];
        unsigned old = n->MapOperationCounter;
        n->MapOperationCounter = 0xFFFFFFF0u;
        float S2[3] = { 300, 300, 31 };
        CReferenceMapPoint* got = m.mfFindLandingPoint(S2, jump, gServer.mpObjects[0], 0xFFFFFFF0u, 0xFFFFFFF1u);
        n->MapOperationCounter = old;
        EXPECT_TRUE(got == n || got == landing) << k;
        won += got == n;
    }
    EXPECT_GT(won, 0);
    EXPECT_EQ(m.mfFindLandingPoint(S, jump, nullptr, 1, 2), nullptr);
}

// Changing the gravity relinks the pads and exits once, with the new flights.
TEST_F(RefMapFlight, GravityChangeRelinksPadsOnce)
{
    ASSERT_TRUE(Build("arena_dm"));
    std::vector<CReferenceMapPoint*> points = PadPoints();
    ASSERT_FALSE(points.empty());
    CReferenceMapPoint* p = points[0];
    std::vector<CReferenceMapPoint*> before(p->referenceneis, p->referenceneis + p->nofneis);
    mSys.mfClear();
    gReferenceMap.mfCheckBuildVars();
    EXPECT_FALSE(mSys.mfSaid("-vars changed-"));
    {
        CLevelVar g("sv_gravity", "400");
        gReferenceMap.mfCheckBuildVars();
        gReferenceMap.mfCheckBuildVars();
        EXPECT_EQ(mSys.mfTextOf(5), "  -vars changed-\npartial recalculation Reference Map\n");
        std::vector<CReferenceMapPoint*> after(p->referenceneis, p->referenceneis + p->nofneis);
        EXPECT_NE(after, before);
        // The lighter flight still lands where its links say.
        float at[3];
        ASSERT_TRUE(Land(p->origin, Pad()->mangle, at));
        bool inside = false;
        for (int k = 0; k < p->nofneis; k++)
            inside = inside || p->referenceneis[k]->mfContainsPosition(at, nullptr);
        EXPECT_TRUE(inside) << "landed at " << at[0] << " " << at[1] << " " << at[2];
    }
}
