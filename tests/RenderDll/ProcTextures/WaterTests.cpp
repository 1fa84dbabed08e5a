// The water kinds: the lattice loop against a plain transcription, the
// drops, the displacement and the phong upload.
#include "ProcTestSupport.h"
#include "RenderDll/Common/Render3D.h"
#include "RenderDll/Common/RenderFeatures.h"
#include <random>

namespace
{
// The same seed gives the same bytes, so a failing comparison can be repeated.
std::vector<uint8_t> RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = (uint8_t)rng();
    return v;
}
}

TEST_F(Procs, WaterLoopMatchesItsTranscription)
{
    // Loaded for its colour and step tables only; the lattices and sizes below are the test's own.
    CWaterProcedure* p = (CWaterProcedure*)Load("Water", "Tab", "USize = 16 VSize = 16 WaveAmplitude = 200");
    for (auto [w, h] : { std::pair{ 16, 8 }, std::pair{ 64, 64 }, std::pair{ 8, 256 } })
    {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        // The lattice has half as many columns as the picture, hence w * h / 2 cells.
        std::vector<uint8_t> lat = RandomBytes((size_t)w * h / 2, (unsigned)(w * h)), refLat = lat;
        std::vector<uint8_t> out((size_t)w * h, 0), refOut = out;
        // Frames count from 1, so the odd rows move first. Five in a row cover both kinds of rows,
        // each starting from the other's result.
        for (int frame = 1; frame <= 5; frame++)
        {
            ProcWaterFilter(out.data(), lat.data(), p->mColorTab, p->mStepTab, w, h, frame);
            RefWaterStep(refOut, refLat, p->mColorTab, w, h, frame);
            ASSERT_EQ(lat, refLat) << "frame " << frame;
            ASSERT_EQ(out, refOut) << "frame " << frame;
        }
    }
}

TEST_F(Procs, WaterLatticeEdgeCases)
{
    CWaterProcedure* p = (CWaterProcedure*)Load("Water", "Edge", "USize = 16 VSize = 16 WaveAmplitude = 255");
    const int w = 16, h = 16, hw = 8;
    // A constant lattice stays, and its slopes are all 0.
    std::vector<uint8_t> lat((size_t)hw * h, 77), out((size_t)w * h, 1);
    // Two frames, since one moves only half of the rows. With all cells at 77 a cell becomes (4 *
    // 77 - 2 * 77) / 2 = 77, and slopes of 0 read entry 512 throughout.
    ProcWaterFilter(out.data(), lat.data(), p->mColorTab, p->mStepTab, w, h, 1);
    ProcWaterFilter(out.data(), lat.data(), p->mColorTab, p->mStepTab, w, h, 2);
    EXPECT_EQ(lat, std::vector<uint8_t>((size_t)hw * h, 77));
    EXPECT_EQ(out, std::vector<uint8_t>((size_t)w * h, p->mColorTab[512]));

    // One raised cell of an even row moves four cells of the odd rows.
    std::vector<uint8_t> one((size_t)hw * h, 100);
    one[4 * hw + 3] = 140;
    ProcWaterFilter(out.data(), one.data(), p->mColorTab, p->mStepTab, w, h, 1);
    for (int r = 0; r < h; r++)
        for (int j = 0; j < hw; j++)
        {
            // Frame 1 moves the odd rows, whose cell j reads columns j and j + 1 of the rows above
            // and below. Column 3 of row 4 is therefore seen by cells 2 and 3 of rows 3 and 5,
            // which become (140 + 300 - 200) / 2 = 120.
            bool hit = (r == 3 || r == 5) && (j == 3 || j == 2);
            if (r % 2)
                EXPECT_EQ(one[r * hw + j], hit ? 120 : 100) << r << "," << j;
        }

    // The colour table and the step table.
    EXPECT_EQ((int8_t)p->mColorTab[1023], 127);
    EXPECT_EQ((int8_t)p->mColorTab[0], -128);
    EXPECT_EQ((int8_t)p->mColorTab[511], 0);
    EXPECT_EQ((int8_t)p->mColorTab[511 + 100], 49);
    // The step table halves and clamps: its index is 512 plus the neighbour sum less twice the old
    // value. A sum of 154 gives 77, anything negative gives 0, and the last entry, 1023 halved, is
    // held to 255.
    EXPECT_EQ(p->mStepTab[512 + 2 * 77], 77);
    EXPECT_EQ(p->mStepTab[512 - 3], 0);
    EXPECT_EQ(p->mStepTab[1535], 255);
}

// Seeded lattices through the whole bind: frame n at t, frame n + 1 at
// t + 1/15 s, each the displaced source through its palette.
TEST_F(Procs, WaterFramesThroughTheBind)
{
    for (auto [w, h] : { std::pair{ 16, 8 }, std::pair{ 64, 64 } })
    {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        // Each size needs a new procedure, and an empty update list because the loop counts
        // updates from 1.
        CTexProcedure::mfClearAll();
        mRender.mUpdates.clear();
        std::string script = "USize = " + std::to_string(w) + " VSize = " + std::to_string(h) + " WaveAmplitude = 90";
        CWaterProcedure* p = (CWaterProcedure*)Load("Water", "Seeded", script);
        std::vector<uint8_t> lat = RandomBytes((size_t)w * h / 2, 9);
        // Gives the procedure the same start as lat. mfSetTexel takes the column first, while lat
        // is stored row by row.
        for (int r = 0; r < h; r++)
            for (int j = 0; j < w / 2; j++)
                p->mfSetTexel(j, r, lat[r * (w / 2) + j]);
        STestTexture src(w, h, 3);
        std::vector<uint8_t> out((size_t)w * h, 0);
        for (int n = 1; n <= 6; n++)
        {
            Bind(p, src, n * 0.07);
            // The model goes on from its own lattice and shares only the colour table, so an error
            // in the procedure's lattice shows up in the later frames too.
            RefWaterStep(out, lat, p->mColorTab, w, h, n);
            ASSERT_EQ(mRender.mUpdates.size(), (size_t)n);
            const std::vector<uint8_t>& got = mRender.mUpdates.back().pixels;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                {
                    // The slope byte moves the column only, and the byte sum makes it act as
                    // signed: x = 3 with 250, which is -6, gives 253, and 253 & 15 is 13, three
                    // columns left of the edge.
                    uint8_t idx = src.mPixels[y * w + ((uint8_t)(x + out[y * w + x]) & (w - 1))];
                    uint32_t c;
                    memcpy(&c, &got[(y * w + x) * 4], 4);
                    ASSERT_EQ(c, src.Color(idx)) << "frame " << n << " at " << x << "," << y;
                }
        }
        // The picture moves: two frames differ.
        EXPECT_NE(mRender.mUpdates[4].pixels, mRender.mUpdates[5].pixels);
    }
}

// Each drop kind's cells after one run of the drops, on a 16 x 16 lattice
// (8 columns): the even and odd rows of the pair the drop addresses.
TEST_F(Procs, WaterDrops)
{
    // Positions in the lattice, not in the picture.
    struct SCell { int row, col, value; };
    struct SCase
    {
        // X and Y are picture positions: X is halved to a column and Y is taken down to an even
        // row, and both wrap. X = 6, Y = 4 is column 3 of rows 4 and 5; 255 for both is column 7
        // of rows 14 and 15. RandomMover and LeakyTap give the odd row the opposite depth, 256 -
        // 50 = 206 and 256 - 60 = 196.
        const char* drop;
        std::vector<SCell> cells;   // -1: any value but the rest value
    } cases[] = {
        { "Drop 'FixedDepth' { X = 6 Y = 4 Depth = 200 }", { { 4, 3, 200 }, { 5, 3, 200 } } },
        // Past the lattice: the writes wrap into it.
        { "Drop 'FixedDepth' { X = 255 Y = 255 Depth = 9 }", { { 14, 7, 9 }, { 15, 7, 9 } } },
        { "Drop 'PhaseSpot' { X = 0 Y = 0 Speed = 64 }", { { 0, 0, PROC_SIN[64] }, { 1, 0, PROC_SIN[64] } } },
        { "Drop 'ShallowSpot' { X = 0 Y = 0 Speed = 64 }", { { 0, 0, PROC_SIN[64] / 2 + 64 } } },
        { "Drop 'HalfAmpl' { X = 0 Y = 0 Speed = 64 }", { { 0, 0, PROC_SIN[64] }, { 1, 0, PROC_SIN[64] } } },
        { "Drop 'RandomMover' { X = 2 Y = 2 Depth = 50 }", { { 2, 1, 50 }, { 3, 1, 206 } } },
        { "Drop 'Whirly' { X = 0 Y = 0 Speed = 64 Depth = 33 SizeX = 255 SizeY = 255 }",
          { { 2 * (PROC_SIN[64] & 7), PROC_COS[64] & 7, 33 } } },
        { "Drop 'HorizontalLine' { X = 14 Y = 0 Size = 4 Depth = 7 }", { { 0, 7, 7 }, { 0, 0, 7 }, { 1, 1, 7 } } },
        { "Drop 'VerticalLine' { X = 0 Y = 14 Size = 2 Depth = 7 }", { { 14, 0, 7 }, { 0, 0, 7 }, { 1, 0, 7 } } },
        { "Drop 'DiagonalLine1' { X = 0 Y = 0 Size = 2 Depth = 7 }", { { 0, 0, 7 }, { 2, 7, 7 } } },
        { "Drop 'DiagonalLine2' { X = 0 Y = 0 Size = 2 Depth = 7 }", { { 0, 0, 7 }, { 2, 1, 7 } } },
        { "Drop 'HorizontalOsc' { X = 0 Y = 0 Size = 2 Speed = 64 }", { { 0, 1, PROC_SIN[64] } } },
        { "Drop 'VerticalOsc' { X = 0 Y = 0 Size = 2 Speed = 64 }", { { 2, 0, PROC_SIN[64] } } },
        // One cell more than the plain diagonal.
        { "Drop 'DiagonalOsc1' { X = 0 Y = 0 Size = 2 Speed = 64 }", { { 4, 6, PROC_SIN[64] } } },
        { "Drop 'DiagonalOsc2' { X = 0 Y = 0 Size = 2 Speed = 64 }", { { 3, 1, PROC_SIN[64] } } },
        { "Drop 'AreaClamp' { X = 14 Y = 14 SizeX = 6 SizeY = 6 Depth = 5 }",
          { { 14, 7, 5 }, { 15, 0, 5 }, { 0, 1, 5 }, { 1, 7, 5 }, { 3, 0, 5 }, { 4, 0, 128 }, { 0, 2, 128 } } },
        // Sizes below 2 clamp one pair.
        { "Drop 'AreaClamp' { X = 0 Y = 0 Size = 0 Depth = 5 }", { { 0, 0, 5 }, { 1, 0, 5 } } },
        { "Drop 'LeakyTap' { X = 0 Y = 0 Depth = 60 }", { { 0, 0, 60 }, { 1, 0, 196 } } },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.drop);
        CTexProcedure::mfClearAll();
        CWaterProcedure* p = (CWaterProcedure*)Load("Water", "Drops", std::string("USize = 16 VSize = 16 ") + c.drop);
        ASSERT_EQ(p->mnDrops, 1);
        // Run without the water filter, so the cells still hold exactly what the drop wrote.
        p->mfRunDrops();
        int changed = 0;
        // 128 is the value of a cell at rest, so this counts the cells that the drop touched.
        for (int i = 0; i < 8 * 16; i++)
            changed += p->mpWave[i] != 128;
        for (const SCell& cell : c.cells)
            EXPECT_EQ(p->Cell(cell.row, cell.col), cell.value) << cell.row << "," << cell.col;
        // Only a lower bound, because a case lists samples of a line or an area and not all of its
        // cells.
        EXPECT_GE(changed, (int)c.cells.size());
    }
}

TEST_F(Procs, WaterTapsAndRain)
{
    // A tap without speed drips every frame from phase 0, never from another.
    CWaterProcedure* p = (CWaterProcedure*)Load("Water", "Taps", "USize = 16 VSize = 16 "
        "Drop 'LeakyTap' { X = 0 Y = 0 Depth = 60 } Drop 'LeakyTap' { X = 8 Y = 8 Depth = 60 Phase = 1 }");
    for (int f = 0; f < 3; f++)
    {
        // Puts the lattice back to rest, so a cell found wet was written in this round and not in
        // an earlier one.
        p->mfReset(2);
        p->mfRunDrops();
        EXPECT_EQ(p->Cell(0, 0), 60);
        // The second tap sits at column 4 of row 8 and differs from the first in place and phase;
        // with a phase of 1 its cell stays at rest.
        EXPECT_EQ(p->Cell(8, 4), 128);
    }
    // Rain falls on the frames whose draw has its low four bits clear.
    CWaterProcedure* r = (CWaterProcedure*)Load("Water", "Rain", "USize = 16 VSize = 16 "
        "Drop 'RainDrops' { X = 0 Y = 0 Size = 8 Depth = 70 }");
    int fell = 0;
    for (int f = 0; f < 200; f++)
    {
        // Looks one draw ahead: the random table and its index are saved, one number is drawn, and
        // both are put back so that the drop draws the same number. Without the restore, the
        // forecast would use up the draw it is meant to predict.
        uint8_t keep[512];
        memcpy(keep, gProcRand, 512);
        int k = gnProcRandIndex;
        bool due = (CAnimProcedure::mfRandom() & 15) == 0;
        memcpy(gProcRand, keep, 512);
        gnProcRandIndex = k;
        r->mfReset(2);
        r->mfRunDrops();
        int wet = 0;
        for (int i = 0; i < 128; i++)
            wet += r->mpWave[i] != 128;
        // A falling drop wets one pair of cells, and its depth of 70 cannot be mistaken for the
        // rest value.
        EXPECT_EQ(wet, due ? 2 : 0) << "frame " << f;
        fell += due;
    }
    // About one draw in sixteen is due, some 12 of 200, so this makes sure that the rainy case was
    // tested at all.
    EXPECT_GT(fell, 3);
}

TEST_F(Procs, WaterScriptsWarnAndSkip)
{
    // A key without a value is reported and the rest of the script is still read, so one load
    // yields all four messages.
    CTexProcedure* p = Load("Water", "Bad", "USize = 16 VSize = 16\nFrameRate\nDrop 'Puddle' { X = 1 }\n"
                                             "Drop 'FixedDepth' { X\n Depth = 3 }\nWaveAmplitude\n");
    EXPECT_TRUE(mSys.mfSaid("missing FrameRate argument for Procedure 'Water' for Effector 'Bad'\n"));
    EXPECT_TRUE(mSys.mfSaid("unknown Drop type (Puddle) in Procedure 'Water' for Effector 'Bad'\n"));
    EXPECT_TRUE(mSys.mfSaid("missing X Drop argument in Procedure 'Water' for Effector 'Bad'\n"));
    EXPECT_TRUE(mSys.mfSaid("missing WaveAmplitude argument for Procedure 'Water' for Effector 'Bad'\n"));
    // The unknown Puddle is skipped, while the FixedDepth drop with its missing X is kept.
    EXPECT_EQ(((CWaterProcedure*)p)->mnDrops, 1);
    // Too small to draw: the lattice never runs.
    CTexProcedure* tiny = Load("Water", "Tiny", "USize = 4 VSize = 4 Drop 'FixedDepth' { Depth = 3 }");
    STestTexture t(4, 4, 1);
    Bind(tiny, t, 1.0);
    // The frame counter shows that the bind did not run the simulation for a size of 4 x 4.
    EXPECT_EQ(((CWaterProcedure*)tiny)->mnFrameCount, 0);
}

// The phong highlight adds the slope value to the palette colour, with
// saturation; with Refraction it displaces and stays 8-bit.
TEST_F(Procs, WaterPhong)
{
    // The bare word switches refraction on just as = 1 does; leaving it out or giving = 0 leaves
    // it off.
    struct SCase { const char* refraction; int on; } cases[] = {
        { "", 0 }, { "Refraction", 1 }, { "Refraction = 1", 1 }, { "Refraction = 0", 0 } };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.refraction);
        CTexProcedure::mfClearAll();
        mRender.mUpdates.clear();
        auto* p = (CWaterPhongProcedure*)Load("WaterPhong", "Shine",
            std::string("USize = 16 VSize = 16 WaveAmplitude = 255 BumpMapLight = 30 PhongRange = 200 PhongSize = 90 ") +
            c.refraction);
        EXPECT_EQ(p->mbRefraction, c.on);
        // The flag is clear in both modes, so the upload carries four bytes a texel even when
        // mpData holds palette indices.
        EXPECT_EQ(p->mFlags & TPF_8BIT, 0u);
        // An uneven start, so that the single frame drawn below has slopes to show.
        for (int r = 0; r < 16; r++)
            for (int j = 0; j < 8; j++)
                p->mfSetTexel(j, r, (float)((r * 37 + j * 11) & 255));
        STestTexture src(16, 16, 4);
        // 0.1 s is more than one period, so the first bind draws a frame.
        Bind(p, src, 0.1);
        ASSERT_EQ(mRender.mUpdates.size(), 1u);
        const auto& got = mRender.mUpdates[0].pixels;
        for (int i = 0; i < 256; i++)
        {
            uint32_t expect;
            // With refraction on, mpData already holds the displaced palette indices and only the
            // lookup is left to do.
            if (c.on)
                expect = src.Color(p->mpData[i]);
            else
            {
                uint8_t col[4];
                memcpy(col, &src.mPalette[src.mPixels[i] * 4], 4);
                // Without refraction mpData is an amount of light, added to red, green and blue
                // and held at 255: 200 plus 100 gives 255, not 44. Alpha is left as it was.
                for (int k = 0; k < 3; k++)
                    col[k] = (uint8_t)std::min(255, col[k] + p->mpData[i]);
                memcpy(&expect, col, 4);
            }
            uint32_t c32;
            memcpy(&c32, &got[i * 4], 4);
            ASSERT_EQ(c32, expect) << i;
        }
    }
    // The table: the highlight's centre reaches above the base, the ends clamp.
    auto* p = (CWaterPhongProcedure*)CTexProcedure::mfForName("Shine", 0);
    int top = 0;
    // The last case loaded is still in the registry. Its entries are read as unsigned amounts
    // here, not as the signed displacements of the plain water table.
    for (int i = 0; i < 1024; i++)
        top = std::max(top, (int)p->mColorTab[i]);
    EXPECT_GT(top, 100);
}
