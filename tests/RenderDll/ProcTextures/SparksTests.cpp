// The sparks kind: the diffusion against a plain transcription, the heat
// table, the record limit and every emitter and particle kind.
#include "ProcTestSupport.h"
#include <random>

TEST_F(Procs, SparksLoopMatchesItsTranscription)
{
    // Only the heat table of this procedure is used; the filter takes buffer and size as arguments
    // and runs on sizes other than the loaded 16 x 16.
    auto* p = (CSparksProcedure*)Load("Sparks", "Tab", "USize = 16 VSize = 16 Heat = 230");
    for (bool rising : { false, true })
        for (auto [w, h] : { std::pair{ 16, 8 }, std::pair{ 64, 64 }, std::pair{ 256, 8 } })
        {
            SCOPED_TRACE(testing::Message() << w << "x" << h << (rising ? " rising" : ""));
            // The seed depends on the size alone, so both directions start from the same bytes.
            std::mt19937 rng((unsigned)(w + h));
            std::vector<uint8_t> data((size_t)w * h);
            for (auto& b : data)
                b = (uint8_t)rng();
            std::vector<uint8_t> ref = data;
            // Both buffers carry on from their own last result, and the assert stops at the first
            // frame that differs.
            for (int f = 0; f < 3; f++)
            {
                ProcSparksFilter(data.data(), p->mHeatTab, w, h, rising);
                RefSparksStep(ref, p->mHeatTab, w, h, rising);
                ASSERT_EQ(data, ref) << "frame " << f;
            }
        }
    // Rising: one hot texel climbs a row before it spreads.
    std::vector<uint8_t> one(16 * 8, 0);
    // Row r reads rows r + 1 and r + 2, so the texel in row 5 reaches rows 4 and 3, each with a
    // sum of 200. Row 5 itself reads rows 6 and 7, which are cold.
    one[5 * 16 + 4] = 200;
    ProcSparksFilter(one.data(), p->mHeatTab, 16, 8, 1);
    EXPECT_EQ(one[4 * 16 + 4], p->mHeatTab[200]);
    EXPECT_EQ(one[3 * 16 + 4], p->mHeatTab[200]);
    EXPECT_EQ(one[5 * 16 + 4], 0);
}

TEST_F(Procs, SparksHeatTable)
{
    // At heat 255 an entry is a quarter of its index plus one, capped at 255: 400 gives 101. At
    // heat 0 it is 15 below the quarter and not under 0: 200 gives 35 and 64 gives 1. A heat of
    // 300 gives the entry of 255, where 8 gives 3.
    struct SCase { int heat; int index; int value; } cases[] = {
        { 255, 0, 1 }, { 255, 400, 101 }, { 255, 1023, 255 }, { 0, 0, 0 }, { 0, 64, 1 },
        { 0, 200, 35 }, { 300, 8, 3 }, { -5, 0, 0 } };
    for (const SCase& c : cases)
    {
        CTexProcedure::mfClearAll();
        auto* p = (CSparksProcedure*)Load("Sparks", "Heat", "USize = 16 VSize = 16 Heat = " + std::to_string(c.heat));
        EXPECT_EQ(p->mHeatTab[c.index], c.value) << "heat " << c.heat << " index " << c.index;
    }
    // Heat 255: four equal texels v give v + 1, so a full buffer never cools.
    auto* p = (CSparksProcedure*)CTexProcedure::mfForName("Heat", 0);
    p->mnHeat = 255;
    // The table is built in mfPostLoad, so changing mnHeat alone would leave the entries of the
    // last case in place.
    p->mfPostLoad();
    // Stops before 255, where v + 1 would no longer fit in a byte.
    for (int v = 0; v < 255; v++)
        ASSERT_EQ(p->mHeatTab[4 * v], v + 1);
    // A zero buffer stays zero while entry 0 is 0, and rises evenly otherwise.
    std::vector<uint8_t> zero(64, 0);
    ProcSparksFilter(zero.data(), p->mHeatTab, 8, 8, 0);
    // Entry 0 is 1 at this heat, so sums of zero lift all 64 texels to 1 in one pass.
    EXPECT_EQ(zero, std::vector<uint8_t>(64, 1));
}

TEST_F(Procs, SparksRecordLimit)
{
    struct SCase
    {
        const char* limit;
        // The sparks written in the script, the records then in use, and the size of the list.
        // Sparks beyond the size are dropped, as the fifth is with the default of 4. Without a
        // spark the size stays 0. A limit of 3 becomes 4 while 10 stays, -1 falls back to 4 and
        // 5000 is held to 2048.
        int sparks, inUse, size;
    } cases[] = {
        { "", 5, 4, 4 },            // the default: 4 records, emitters included
        { "", 0, 0, 0 },
        { "LimitSparks = 2", 2, 2, 2 },
        { "LimitSparks = 3", 2, 2, 4 },
        { "LimitSparks = 10", 2, 2, 10 },
        { "LimitSparks = -1", 1, 1, 4 },
        { "LimitSparks = 5000", 1, 1, 2048 },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.limit << " with " << c.sparks);
        CTexProcedure::mfClearAll();
        std::string script = std::string("USize = 16 VSize = 16 ") + c.limit + "\n";
        // Each spark gets its own X so that the records differ.
        for (int i = 0; i < c.sparks; i++)
            script += "Spark 'Pulse' { X = " + std::to_string(i) + " Heat = 100 }\n";
        auto* p = (CSparksProcedure*)Load("Sparks", "Lim", script);
        EXPECT_EQ(p->mnSparks, c.inUse);
        EXPECT_EQ(p->mSparks.Num(), c.size);
        EXPECT_EQ(p->mnSparkLimit, c.size);
        // A reload starts from an empty list.
        std::vector<char> again(script.begin(), script.end());
        again.push_back(0);
        // Loading into the same procedure must give the same counts again; records kept from the
        // first load would add to them or fill the list.
        p->mfLoad(again.data());
        EXPECT_EQ(p->mnSparks, c.inUse);
        EXPECT_EQ(p->mSparks.Num(), c.size);
    }
    // Checked before the load, so that the message found afterwards must come from it.
    EXPECT_TRUE(mSys.mfSaid("Unknown Spark name 'Fizz' (Ignoring)\n") == false);
    Load("Sparks", "Fizz", "USize = 16 VSize = 16 Spark 'Fizz' { } Spark 'Burn' { X }");
    EXPECT_TRUE(mSys.mfSaid(3, "Unknown Spark name 'Fizz' (Ignoring)\n"));
    EXPECT_TRUE(mSys.mfSaid(3, "missing X Spark argument in Procedure 'Sparks' for Effector 'Fizz'\n"));
}

// Every emitter draws into the buffer; the spawning ones release particles
// that move and end.
TEST_F(Procs, SparksEveryKindDraws)
{
    struct SCase
    {
        // Written as a name with optional keys in braces, which the loop takes apart and puts back
        // behind a common position and heat.
        const char* spark;
        bool spawns;
    } cases[] = {
        { "Burn", false }, { "Sparkle { A = 40 B = 40 }", false }, { "Pulse { D = 3 }", false },
        { "Signal { D = 9 }", false }, { "Blaze", true }, { "OzHasSpoken", true }, { "Cone", true },
        { "BlazeRight { C = 30 }", true }, { "BlazeLeft { C = 30 }", true }, { "Cylinder { B = 60 D = 5 }", false },
        { "Cylinder3D { B = 60 D = 5 }", false }, { "Lissajous { C = 3 D = 5 }", false },
        { "Jugglers { B = 60 D = 9 }", false }, { "Emit { A = 20 B = 20 D = 4 }", true },
        { "Fountain { A = 10 B = 200 D = 2 }", true }, { "Flocks { A = 3 B = 1 C = 1 D = 2 }", true },
        { "Eels { C = 20 }", true }, { "Organic { C = 30 }", true }, { "WanderOrganic", true },
        { "RandomCloud", true }, { "CustomCloud { A = 10 B = 10 D = 100 }", true },
        { "LocalCloud { A = 10 B = 10 C = 20 D = 100 }", true }, { "Stars { A = 200 }", false },
        { "LineLightning { A = 20 B = 9 D = 0 }", false }, { "RampLightning { A = 21 B = 30 D = 0 }", false },
        { "SphereLightning { C = 40 D = 0 }", false }, { "Wheel { A = 0 B = 8 C = 12 D = 3 }", true },
        { "Gametes { C = 30 }", true }, { "Sprinkler { A = 0 B = 1 C = 20 D = 7 }", true },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.spark);
        CTexProcedure::mfClearAll();
        std::string s = c.spark;
        size_t brace = s.find(' ');
        // Skips the space, the brace and the next space; the closing brace is dropped below. For
        // Sparkle the name ends at 7 and the keys become A = 40 B = 40. A name without a space has
        // no keys.
        std::string name = s.substr(0, brace), keys = brace == std::string::npos ? "" : s.substr(brace + 3);
        if (!keys.empty())
            keys.pop_back();
        auto* p = (CSparksProcedure*)Load("Sparks", "Kind", "USize = 64 VSize = 64 Heat = 200 LimitSparks = 64\n"
                                          "Spark '" + name + "' { X = 30 Y = 40 Heat = 250 " + keys + " }");
        ASSERT_EQ(p->mnSparks, 1);
        STestTexture t(64, 64, 1);
        // Sparks draw into the texture's own pixels, so the random bytes it was made with have to
        // go first, or they would count as lit.
        std::fill(t.mPixels.begin(), t.mPixels.end(), 0);
        int most = 0, lit = 0;
        for (int f = 1; f <= 100; f++)
        {
            Bind(p, t, f * 0.07);
            // The emitter holds a record itself, so a peak of 1 means that nothing was released.
            // The peak is taken over all frames because particles may have ended by the last one.
            most = std::max(most, p->mnSparks);
            for (uint8_t b : t.mPixels)
                lit += b != 0;
        }
        EXPECT_GT(lit, 0);
        if (c.spawns)
            EXPECT_GT(most, 1);
        else
            EXPECT_EQ(most, 1);
        // The script's limit of 64 counts emitters and particles together.
        EXPECT_LE(most, 64);
    }
}

// The particles that only painting makes, and a star that keeps its texel.
TEST_F(Procs, SparksPaintedParticlesAndStars)
{
    // The limit of 8 leaves room for the three painted records beside the star.
    auto* p = (CSparksProcedure*)Load("Sparks", "Paint", "USize = 32 VSize = 32 Heat = 100 LimitSparks = 8\n"
                                      "Spark 'Stars' { X = 5 Y = 6 A = 90 }");
    STestTexture t(32, 32, 1);
    std::fill(t.mPixels.begin(), t.mPixels.end(), 0);
    // The first number of a record is its kind, the second its heat, followed by the position.
    SSpark painted[] = { { 29, 100, 10, 10, 0, 0, 5, 0 }, { 30, 100, 20, 10, 0, 0, 0, 5 },
                         { 41, 200, 10, 20, 3, 3, 10, 20 } };
    for (const SSpark& s : painted)
        ASSERT_TRUE(p->mfSpawn(s));
    int lived41 = 0;
    for (int f = 1; f <= 30; f++)
    {
        Bind(p, t, f * 0.07);
        // The texel at X = 5, Y = 6 is checked after each bind, since the diffusion would spread
        // and cool it if the star did not set it again.
        EXPECT_GE(t.mPixels[6 * 32 + 5], 38) << "frame " << f;
        for (int i = 0; i < p->mnSparks; i++)
            lived41 += p->mSparks[i].mnKind == 41;
    }
    // Kind 41 cools by 10 a frame until it is no longer above 20.
    EXPECT_EQ(lived41, 18);
    // The star and the painted kinds 29 and 30 are left.
    EXPECT_EQ(p->mnSparks, 3);
}
