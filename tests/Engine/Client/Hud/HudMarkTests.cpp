// The HUD's indicators (event icon, powerup countdowns, flag carriers,
// domination points, portrait, target name fading) and its debug graphs.
#include "HudFixture.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/ServerClient.h"
#include "RenderDll/Common/Models/Model.h"

using namespace hudtest;

namespace {

// Fixture for the indicator tests. It starts each test at time 100 with a fully signed-on client,
// and remembers every object it puts into the snapshot, because the client game's objects are
// global and would carry over into the next test.
class Marks : public HudTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first: it clears the player state, sets the time to 5 and the
        // signon to 0, so it would undo the values set below.
        HudTest::SetUp();
        gClient.mSignon = 4;
        gcCLG.mPS.stats[0] = 100;
        gcCLG.mTime = 100;
        for (const char* n : { "sv_DomPoints", "sv_DomStat" })
            Need(n, "0");
    }
    // Fills score row i and the object of that client together. Row and client number are
    // independent: Listed(1, "Bob", 2, 8) writes row 1 and object 2. The entry count only grows,
    // so rows can be entered in any order; a skipped row stays zeroed from the base set-up.
    void Listed(int i, const char* name, int clientNum, int bits)
    {
        CClientParse& p = gClient.mClParse;
        p.mnScoreEntries = std::max(p.mnScoreEntries, i + 1);
        snprintf(p.mScores[i].name, sizeof p.mScores[i].name, "%s", name);
        p.mScores[i].clientNum = clientNum;
        CCObject* o = gcCLG.mfObjectNum(clientNum);
        o->mbInSnapshot = 1;
        o->mCurrent.Id = clientNum;
        o->mCurrent.powerupBits = bits;
        mObjects.push_back(clientNum);
    }
    // The score table is cleared by the base set-up, but the objects are not, so each listed one
    // is taken out of the snapshot and emptied here.
    void TearDown() override
    {
        for (int n : mObjects)
        {
            gcCLG.mfObjectNum(n)->mbInSnapshot = 0;
            gcCLG.mfObjectNum(n)->mCurrent = {};
        }
        HudTest::TearDown();
    }
    // Finds an icon by the corner of its source rectangle on the interface sheet, wherever on
    // screen it was drawn. Draw order is kept, and the tests rely on it when they index the
    // result.
    std::vector<SRenderCall> Cells(int sx, int sy) const
    {
        std::vector<SRenderCall> out;
        for (auto& c : PicCalls("Interface/iface"))
            if (c.mSrc.x == sx && c.mSrc.y == sy)
                out.push_back(c);
        return out;
    }
    std::vector<int> mObjects;
};

TEST_F(Marks, EventIconFadesInAndOutOverTwoSeconds)
{
    SEffector* icon = mRender->mfEfForName("pickup_icon", -1, 6, 0);
    gInterface.mEventIcon = icon;
    struct SStep { float t; bool drawn; float level; };
    // Opacity follows the age t at the start and 2 - t at the end, so 1.5 gives 0.5 and 1.9 gives
    // 0.1. At exactly 2.0 nothing is drawn any more. Age 0 must come first, since the period
    // starts with the first frame that sees the icon.
    const SStep steps[] = { { 0, true, 0 }, { 0.5f, true, 0.5f }, { 1.5f, true, 0.5f }, { 1.9f, true, 0.1f },
                            { 2.0f, false, 0 }, { 2.5f, false, 0 } };
    const float start = gcCLG.mTime;
    for (const SStep& s : steps)
    {
        SCOPED_TRACE(s.t);
        gcCLG.mTime = start + s.t;
        Frame();
        auto efs = mRender->mfCalls("mfDrawEf");
        // An assertion rather than an expectation, because the first call is indexed right below.
        ASSERT_EQ(efs.size(), s.drawn ? 1u : 0u);
        if (s.drawn)
        {
            EXPECT_EQ(efs[0].x, 160);
            EXPECT_EQ(efs[0].y, H - 48);
            EXPECT_EQ(efs[0].w, 48);
            EXPECT_NEAR(efs[0].mColor.a, s.level, 1e-4);
            EXPECT_EQ(mRender->mfCount("mfDrawRenderList"), 1);
        }
    }
    // The HUD drops the icon itself once the period is over, which is what lets a later one start
    // afresh.
    EXPECT_EQ(gInterface.mEventIcon, nullptr);
    // The next pickup starts a new period.
    gInterface.mEventIcon = icon;
    Frame();
    EXPECT_EQ(gInterface.mEventIconTime, gcCLG.mTime);
}

TEST_F(Marks, PowerupsCountDownTwentySecondsAndKeepTheirIcon)
{
    gcCLG.mPS.powerups[7] = 1;
    Frame();
    auto efs = mRender->mfCalls("mfDrawEfForName");
    ASSERT_EQ(efs.size(), 1u);
    EXPECT_EQ(efs[0].mText, "si_boomerang");
    EXPECT_EQ(efs[0].x, W - 64);
    EXPECT_EQ(efs[0].y, H / 2 + 95);
    // The number shown is 21 minus the seconds elapsed: 21 at once, and 21 - 25 = -4 after
    // twenty-five seconds. It runs below zero instead of stopping, and the icon stays for as long
    // as the powerup slot is nonzero.
    EXPECT_EQ(At(H / 2 + 95 + 16).mText, "21");
    gcCLG.mTime += 25;
    Frame();
    EXPECT_EQ(At(H / 2 + 95 + 16).mText, "-4");
    EXPECT_EQ(mRender->mfCount("mfDrawEfForName"), 1);
    // Off and on again: a new twenty seconds.
    gcCLG.mPS.powerups[7] = 0;
    // This frame is needed between off and on: the HUD can notice the empty slot only while
    // drawing, and without it the old countdown would go on.
    Frame();
    EXPECT_EQ(mRender->mfCount("mfDrawEfForName"), 0);
    gcCLG.mPS.powerups[7] = 1;
    gcCLG.mPS.powerups[6] = 2;
    Frame();
    EXPECT_EQ(At(H / 2 + 95 + 16).mText, "21");
    // Slot 6 has its own row, 75 pixels above that of slot 7, and its own start time.
    EXPECT_EQ(At(H / 2 + 20 + 16).mText, "21");
}

TEST_F(Marks, FlagCarriersBlinkUnlessItIsTheOwnPlayer)
{
    gClientLink.mnGameType = 3;
    gcCLG.mClientNum = 1;
    Listed(0, "Me", 1, 4);       // carries the blue flag
    Listed(1, "Bob", 2, 8);      // carries the red flag
    struct SCase { float fraction; bool red, blue; };
    // The fraction of the second decides the blink: at 0.25 both flags are lit, at 0.75 Bob's red
    // one is dark. The blue one stays lit because client 1, its carrier, is the own player.
    const SCase cases[] = { { 0.25f, true, true }, { 0.75f, false, true } };
    for (const SCase& c : cases)
    {
        gcCLG.mTime = 100 + c.fraction;
        Frame();
        // Both flags use the same sheet cell, so position and colour together tell them apart.
        bool red = false, blue = false;
        for (auto& f : Cells(7, 94))
        {
            if (f.y != 48)
                continue;
            red |= f.x == W - 128 && Same(f.mColor, kRed);
            blue |= f.x == W - 40 && Same(f.mColor, kBlue);
            EXPECT_EQ(f.mnFlags, 34);
        }
        EXPECT_EQ(red, c.red) << c.fraction;
        EXPECT_EQ(blue, c.blue) << c.fraction;
    }
}

TEST_F(Marks, DominationPointsTakeTheirOwnersColour)
{
    gClientLink.mnGameType = 5;
    // Two bits per point, lowest first: 1 is blue, 2 is red, 0 is the neutral near-white. The sum
    // is 1073741833, which must be read back as an integer; a float of that size moves in steps of
    // 128 and would lose the first two points.
    SetVariable("sv_DomStat", std::to_string(1 | (2 << 2) | (1u << 30)).c_str());
    struct SCase { const char* points; int drawn; };
    // Sixteen points use up all 32 bits. Seventeen draws none at all, not the first sixteen.
    for (SCase c : { SCase{ "3", 3 }, SCase{ "16", 16 }, SCase{ "17", 0 }, SCase{ "0", 0 } })
    {
        SetVariable("sv_DomPoints", c.points);
        Frame();
        auto cells = Cells(37, 94);
        ASSERT_EQ((int)cells.size(), c.drawn) << c.points;
        if (c.drawn >= 3)
        {
            // Points run from right to left, 30 pixels apart: the third is 60 to the left of the
            // first.
            EXPECT_EQ(cells[0].x, W - 40);
            EXPECT_EQ(cells[2].x, W - 100);
            EXPECT_TRUE(Same(cells[0].mColor, kBlue));
            EXPECT_TRUE(Same(cells[1].mColor, kRed));
            EXPECT_TRUE(Same(cells[2].mColor, SColour{ 252 / 255.0f, 252 / 255.0f, 252 / 255.0f, 1 }));
        }
        if (c.drawn == 16)
            EXPECT_TRUE(Same(cells[15].mColor, kBlue));     // bits 30 and 31: the sixteenth point
    }
    gClientLink.mnGameType = 3;
    SetVariable("sv_DomPoints", "3");
    Frame();
    EXPECT_TRUE(Cells(37, 94).empty());
}

TEST_F(Marks, PortraitByBodyModelInATeamFrame)
{
    struct SCase { const char* model; const char* portrait; };
    // The portrait is found by a name inside the model string, ignoring case, so a full path, a
    // bare name and a name with a team suffix all match. A model without a portrait gives -1,
    // whose picture name is empty.
    const SCase cases[] = {
        { "models/players/Baster/body.nmf", "interface/baster_hi.tga" },
        { "ROCK_RAY", "interface/Rock_Ray_hi.tga" },
        { "rd_600m_red", "interface/RD_600M_hi.tga" },
        { "robot", "" },
    };
    for (const SCase& c : cases)
        EXPECT_EQ(mRender->mfPicName(gInterface.mfPortraitForModel(c.model)), c.portrait) << c.model;
    EXPECT_EQ(gInterface.mfPortraitForModel("robot"), -1);
    // "mario" shares the first record's model: its picture is never chosen.
    EXPECT_NE(mRender->mfPicName(gInterface.mfPortraitForModel("baster")), "interface/mario_hi.tga");

    // The own object's model from the render driver's table.
    CModel cat;
    snprintf(cat.mName, sizeof cat.mName, "players/cat/cat.nmf");
    // The driver's table is reached through a pointer to a pointer variable, so the array needs a
    // named row pointer whose address can be taken. Index 2 is the only filled entry.
    CModel* table[3] = { nullptr, nullptr, &cat };
    CModel** rows = table;
    int count = 3;
    CModel*** savedModels = gpppModels;
    int* savedCount = gpNumModels;
    gpppModels = &rows;
    gpNumModels = &count;
    gcCLG.mClientNum = 1;
    Listed(0, "Me", 1, 0);
    gcCLG.mfObjectNum(1)->mCurrent.ModIndex = 2;
    // Team value 2 gives the red frame checked below.
    gcCLG.mPS.persistant[2] = 2;
    gClientLink.mnGameType = 4;
    Frame();
    auto face = PicCalls("interface/cat_hi.tga");
    ASSERT_EQ(face.size(), 1u);
    // The face sits two pixels inside the left edge of its frame, 414 against 412 on a 1024 wide
    // screen.
    EXPECT_EQ(face[0].x, W / 2 - 98);
    EXPECT_EQ(face[0].y, H - 70);
    EXPECT_EQ(face[0].mnFlags, 18);
    auto frame = Cells(66, 70);
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0].x, W / 2 - 100);
    EXPECT_TRUE(Same(frame[0].mColor, kRed));
    // A model index past the table: none.
    gcCLG.mfObjectNum(1)->mCurrent.ModIndex = 200;
    Frame();
    EXPECT_TRUE(PicCalls("interface/cat_hi.tga").empty());
    // Until here the globals point at locals of this test, so they have to be put back before it
    // returns.
    gpppModels = savedModels;
    gpNumModels = savedCount;
}

TEST_F(Marks, TargetNamesFadeOverASecond)
{
    gcCLG.mClientNum = 1;
    Listed(0, "Me", 1, 0);
    Listed(1, "Bob", 2, 0);
    SetVariable("cl_IdentityTarget", "1");
    for (int n : { 1, 2 })                         // the range is 0: no trace
        for (float& v : gcCLG.mfObjectNum(n)->mLerpOrigin)
            v = 0;
    gClient.mRealTime = 50;
    // Seen half a second ago: 255 * 0.5 is 127.5, cut to the 127 in the colour code of the
    // expected text. At 50.6 the age is 1.1 seconds, past the full second, and the name is gone.
    gClient.mClParse.mScores[1].seenTime = 49.5f;
    gClient.mFrameTime = 0.05;
    Frame();
    EXPECT_TRUE(Drawn("\\b255/255/255/127|Bob"));
    EXPECT_LT(gInterface.mCrossScale, 1.0f);      // no target in sight: the pulse shrinks
    gClient.mRealTime = 50.6;
    Frame();
    EXPECT_FALSE(Drawn("\\b255/255/255/127|Bob"));
    // The check above rules out only one opacity; this one rules out the name at any opacity.
    for (auto& t : mRender->mfTexts())
        EXPECT_EQ(t.find("Bob"), std::string::npos);
    SetVariable("cl_IdentityTarget", "0");
    // Just seen, so only the switched-off variable can keep the name away.
    gClient.mClParse.mScores[1].seenTime = 50.6f;
    Frame();
    for (auto& t : mRender->mfTexts())
        EXPECT_EQ(t.find("Bob"), std::string::npos);
    // The base set-up registers this variable but does not reset its value, so the test leaves it
    // on for the next one.
    SetVariable("cl_IdentityTarget", "1");
}

TEST_F(Marks, ModelInARectangleFillsItsViewAndPlacesTheModel)
{
    CModel logo;
    for (int k = 0; k < 3; k++)
    {
        logo.mMins[k] = -10;
        logo.mMaxs[k] = 10;
    }
    // Feet at 0 and head at 70: the height is 70 and the middle lies at 35, the two numbers behind
    // the expected origin.
    logo.mMins[2] = 0;
    logo.mMaxs[2] = 70;
    CModel* table[4] = { nullptr, nullptr, nullptr, &logo };
    CModel** rows = table;
    int count = 4;
    CModel*** savedModels = gpppModels;
    int* savedCount = gpNumModels;
    gpppModels = &rows;
    gpNumModels = &count;
    const int saved = gcCLG.mbInitialised;
    gcCLG.mbInitialised = 1;
    const float angles[3] = { 0, 90, 0 };
    struct SCase { int model, w; bool drawn; };
    // Model 2 is an empty table entry and 9 is past its end. The last width is 10 pixels, whose
    // field of view 10 / 1024 * 90 truncates to 0 degrees, so nothing can be drawn.
    const SCase cases[] = { { 3, W, true }, { 3, W / 2, true }, { 2, W, false }, { 9, W, false }, { 3, W / 90 - 1, false } };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.model * 10000 + c.w);
        // Frame() empties only the call list; the recorded views pile up until cleared here.
        mRender->mViews.clear();
        mRender->mViewEntities.clear();
        const int rect[5] = { 5, 6, c.w, 300, 77 };
        gInterface.mfDrawModelInRect(rect, c.model, 0.7f, angles);
        ASSERT_EQ(mRender->mViews.size(), c.drawn ? 1u : 0u);
        if (!c.drawn)
            continue;
        const SFrameDef& v = mRender->mViews[0];
        EXPECT_EQ(v.mnX, 5);
        EXPECT_EQ(v.mnHeight, 300);
        EXPECT_EQ(v.mnFrameNumber, 77);
        EXPECT_EQ(v.mnFlags, 2);
        EXPECT_EQ(v.mForward[0], 1);
        EXPECT_EQ(v.mUp[2], 1);
        // The field of view shrinks with the rectangle: 90 degrees at full width, 45 at half,
        // truncated to whole degrees.
        const float fov = (float)(int)((float)c.w / W * 90);
        EXPECT_EQ(v.mFovX, fov);
        // The vertical angle comes from the same eye distance as the horizontal one. At full width
        // that distance is 1024, so the angle is twice the arctangent of 300 / 1024, about 32.7
        // degrees.
        EXPECT_NEAR(v.mFovY, atan2f(300, c.w / tanf(fov / 360 * 3.14159265f)) * 360 / 3.14159265f, 1e-3);
        ASSERT_EQ(v.mnNumEntities, 1);
        const SRenderEntity& e = mRender->mViewEntities[0];
        EXPECT_EQ(e.mnModel, 3);
        // The model is pushed away until its height fits: 70 units at 90 degrees, about 169 at 45.
        // The next check lowers it by 35 / 0.7 = 50 to centre it on the line of sight.
        EXPECT_NEAR(e.mOrigin[0], 0.7f * (70 / 0.7f) / tanf(fov / 2 * 3.14159265f / 180), 1e-2);
        EXPECT_NEAR(e.mOrigin[2], -35 / 0.7f, 1e-3);
        EXPECT_NEAR(e.mAxes[0][1], 1, 1e-5);       // yaw 90: facing +y
    }
    // Model 3 was drawable above, so only the flag can stop it now. The view list is still empty
    // from the last case of the loop.
    gcCLG.mbInitialised = 0;
    const int rect[5] = { 0, 0, W, H, 0 };
    gInterface.mfDrawModelInRect(rect, 3, 0.7f, angles);
    EXPECT_EQ(mRender->mViews.size(), 0u);           // no scene list yet
    gcCLG.mbInitialised = saved;
    gpppModels = savedModels;
    gpNumModels = savedCount;
}

// Fixture for the debug graphs. It owns the client slots that the global server points to, so the
// server is detached in TearDown, before the vector goes away.
class Graphs : public HudTest
{
protected:
    std::vector<SServerClient> mSlots;
    void SetUp() override
    {
        HudTest::SetUp();
        gClient.mSignon = 4;
        gcCLG.mPS.stats[0] = 100;
        // Variables stay registered across tests, hence the check first.
        for (CVariable* v : { &scr_GraphVelocity, &scr_GraphFrameTime, &scr_GraphNet, &scr_GraphNetScale })
            if (!v->mfIsRegistered())
                v->mfRegister();
        SetVariable("scr_GraphNetScale", "1000");
        gClient.mFrameTime = 0.01;
    }
    void TearDown() override
    {
        for (const char* n : { "scr_GraphVelocity", "scr_GraphFrameTime", "scr_GraphNet" })
            SetVariable(n, "0");
        gServer.mbActive = 0;
        gServer.mpClients = nullptr;
        gServer.mnMaxClients = 0;
        gcCLG.mPS.velocity[0] = 0;
        HudTest::TearDown();
    }
    // A local server with count active slots, each its own player.
    void Server(int count)
    {
        mSlots.assign(6, SServerClient{});
        // Static because the slots keep pointers to these players after the call returns; each
        // call empties them again.
        static PlayerState players[6];
        static char names[6][16];
        for (int i = 0; i < 6; i++)
        {
            players[i] = {};
            snprintf(names[i], sizeof names[i], "P%d", i);
            snprintf(players[i].mName, sizeof players[i].mName, "%s", names[i]);
            mSlots[i].mpPlayer = &players[i];
            // All six slots carry the same sizes, so an inactive slot that was charted by mistake
            // would show up.
            mSlots[i].mbInUse = mSlots[i].mbActive = i < count;
            mSlots[i].mnLastReliableSize = 500;
            mSlots[i].mnLastDatagramSize = 2000;
            mSlots[i].mnObjectsSize = 250;
        }
        gServer.mpClients = mSlots.data();
        gServer.mnMaxClients = 6;
        gServer.mbActive = 1;
    }
    // Chart captions are told from other HUD text by their left margin of 4 and their flags.
    std::vector<SRenderCall> Labels() const
    {
        std::vector<SRenderCall> out;
        for (auto& t : Texts())
            if (t.x == 4 && t.mnFlags == 3)
                out.push_back(t);
        return out;
    }
};

TEST_F(Graphs, VelocityChartsByteZeroAtTheTopFromFiveHundredTen)
{
    Server(1);
    // Client number 1 belongs to slot 0, whose player gets the speed of 510 below.
    gcCLG.mClientNum = 1;
    gServer.mpClients[0].mpPlayer->velocity[0] = 510;
    gcCLG.mPS.velocity[0] = 100;
    SetVariable("scr_GraphVelocity", "1");
    Frame();
    auto labels = Labels();
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].mText, "Server Velocity");
    EXPECT_EQ(labels[0].y, H - 132 + 20);
    EXPECT_EQ(labels[1].mText, "Client Velocity");
    EXPECT_EQ(labels[1].y, H - 270 + 20);
    // The frame drew at position 0, then moved on: the second frame splits at 1.
    Frame();
    auto points = mRender->mfCalls("mfDrawPoints");
    // Two charts in two parts each. The recorder stores the point count as x and the first point's
    // position as w and y, so 1 and 1023 points together span the screen width.
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].x, 1);                     // the samples before the write position
    EXPECT_EQ(points[0].y, H - 132);               // speed 510: the top line
    EXPECT_TRUE(Same(points[0].mColor, kRed));
    EXPECT_EQ(points[1].x, W - 1);                 // from the new sample on, inverted
    EXPECT_EQ(points[1].w, 1);
    EXPECT_EQ(points[1].y, H - 132);
    EXPECT_TRUE(Same(points[1].mColor, SColour{ 0, 1, 1, 1 }));
    // The byte is 255 minus half the speed, and the chart draws it at half height: 100 gives 205,
    // then 102 pixels below the top.
    EXPECT_EQ(points[3].y, H - 270 + (205 / 2));   // 100 units/s: byte 205
    // The box: four blue lines of the white picture.
    auto box = PicCalls("T00/white");
    ASSERT_EQ(box.size(), 8u);
    EXPECT_EQ(box[1].y, H - 132 + 128);
    EXPECT_EQ(box[3].x, W - 2);
    EXPECT_TRUE(Same(box[0].mColor, kBlue));

    // Style 2 draws line strips; no local server: the client's chart only.
    gServer.mbActive = 0;
    SetVariable("scr_GraphVelocity", "2");
    Frame();
    EXPECT_EQ(mRender->mfCount("mfDrawPoints"), 0);
    EXPECT_GT(mRender->mfCount("mfDrawLineStrip"), 0);
    labels = Labels();
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].mText, "Client Velocity");
}

TEST_F(Graphs, FrameTimeFromTheBottomAtTenMillisecondsToTheTopAtHundredTen)
{
    SetVariable("scr_GraphFrameTime", "1");
    struct SCase { double frame; int y; };
    // The range from 10 to 110 milliseconds is spread over 128 rows. 60 is halfway and lands on
    // row 63; 5 and 500 are clamped to the ends.
    const SCase cases[] = { { 0.005, 127 }, { 0.01, 127 }, { 0.06, 63 }, { 0.11, 0 }, { 0.5, 0 } };
    for (const SCase& c : cases)
    {
        gClient.mFrameTime = c.frame;
        Frame();
        // The sample just written starts the inverted part.
        auto points = mRender->mfCalls("mfDrawPoints");
        ASSERT_FALSE(points.empty());
        EXPECT_EQ(points.back().y, H - 402 + c.y) << c.frame;
        EXPECT_TRUE(Same(points.back().mColor, SColour{ 1, 0, 1, 1 }));
        EXPECT_EQ(Labels().at(0).mText, "Frame Time");
    }
}

TEST_F(Graphs, NetGraphTurnsTheOthersOffAndChartsFourSlots)
{
    SetVariable("scr_GraphVelocity", "1");
    SetVariable("scr_GraphFrameTime", "1");
    SetVariable("scr_GraphNet", "1");
    Frame();                                          // no local server: no net chart
    for (auto& l : Labels())
        EXPECT_EQ(l.mText.find("Msg"), std::string::npos);
    // Without a server the net graph is not drawn, so it leaves the other graphs' variables alone.
    EXPECT_EQ(scr_GraphVelocity.mnValue, 1);

    Server(5);
    SetVariable("scr_GraphVelocity", "1");
    SetVariable("scr_GraphFrameTime", "1");
    SetVariable("scr_GraphNet", "1");
    SetVariable("scr_GraphNetScale", "-3");          // at or below 0: 1000
    Frame();
    // The net graph writes 0 into the variables themselves, so the others stay off until someone
    // sets them again.
    EXPECT_EQ(scr_GraphVelocity.mnValue, 0);
    EXPECT_EQ(scr_GraphFrameTime.mnValue, 0);
    auto labels = Labels();
    ASSERT_EQ(labels.size(), 8u);                     // four slots, two charts each
    for (int k = 0; k < 4; k++)
    {
        EXPECT_EQ(labels[k * 2].mText, "Reliable/Unreliable Msg (Client: P" + std::to_string(k) + ")");
        EXPECT_EQ(labels[k * 2].y, H - 132 - 132 * k + 20);
        // Both charts of a slot share one box, so the second one has an empty caption.
        EXPECT_EQ(labels[k * 2 + 1].mText, "");
    }
    // A second frame, so that each chart has samples on both sides of the write position: four
    // slots, two charts, two parts make the sixteen strips.
    Frame();
    auto strips = mRender->mfCalls("mfDrawLineStrip");
    ASSERT_EQ(strips.size(), 16u);
    // Every chart adds two strips, so index 0 is the reliable size and index 2 the unreliable one,
    // both in their plain colour.
    EXPECT_EQ(strips[0].y, H - 132 + (255 - 127) / 2);   // 500 of 1000: byte 128
    EXPECT_EQ(strips[2].y, H - 132);                      // 2000 bytes: clamped at the top
    EXPECT_TRUE(Same(strips[0].mColor, kGreen));
    EXPECT_TRUE(Same(strips[2].mColor, kRed));

    SetVariable("scr_GraphNet", "2");
    Frame();
    labels = Labels();
    // Style 2 charts the objects size alone, so each slot has one caption.
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_EQ(labels[0].mText, "Objects Msg (Client: P0)");
}

} // namespace
