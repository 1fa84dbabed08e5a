// The registry: scanning, lookup, substitutes, template copies, the table
// limits, clones and rescans.
#include "EffectorTestSupport.h"
#include "MallocTestSupport.h"
#include <cstring>
#include <unistd.h>

namespace {

// Writes scripts into the test's folder, runs Init to scan them and checks what
// CEffector::mfForName then returns. The scan collects names and counts files; apart from system
// effectors, a body is compiled when a lookup asks for it, so its warnings appear there, and tests
// clear mSys first to see only those. An unknown name gives a substitute marked EF_NOTFOUND and a
// full table gives mpDefault, while mfClone gives null once its own slots run out. FirstMap tells
// which body was compiled by the texture name of the first stage, or gives an empty string when
// there is no stage.
const char* FirstMap(SEffector* ef)
{
    if (!ef || !ef->mPasses.mnUse || !ef->mPasses.mpData[0].mLayers.mnUse)
        return "";
    return gfTexName(ef->mPasses.mpData[0].mLayers.mpData[0]->mpTexPic);
}

TEST_F(Effectors, ScanLogsTheFolderAndCountsFiles)
{
    Write("a.nes", Script(Ef("A", "Layer { Map = a }")));
    Write("sub/b.NES", Script(Ef("B", "Layer { Map = b }")));
    Write("notes.txt", "not a script");
    Write(".hidden/c.nes", Script(Ef("C", "Layer { Map = c }")));
    WriteFile(mDir.mfPath() + "/Elsewhere/d.nes", Script(Ef("D", "Layer { Map = d }")));
    ASSERT_EQ(symlink((mDir.mfPath() + "/Elsewhere").c_str(), (std::string(mEfPath) + "/linked").c_str()), 0);
    Init();
    EXPECT_TRUE(mSys.mfSaid(4, "\n  Load all common effectors (scanning directory '"));
    // Two of the five files count, a.nes and sub/b.NES: the scan enters subfolders and ignores the
    // case of the extension, but passes over other extensions and folders starting with a dot.
    EXPECT_TRUE(mSys.mfSaid(4, "  2 Effector files found.\n\n"));
    EXPECT_STREQ(FirstMap(CEffector::mfForName("B", -1, 3, 0)), "b");
    EXPECT_TRUE(CEffector::mfForName("C", -1, 3, 0)->mnFlags & EF_NOTFOUND);
    EXPECT_TRUE(CEffector::mfForName("D", -1, 3, 0)->mnFlags & EF_NOTFOUND);    // links to folders stay out
}

TEST_F(Effectors, NoFolderAssumesDefaults)
{
    Init();
    EXPECT_TRUE(mSys.mfSaid(4, "Effectors couldn't be found (assume defaults)\n\n"));
    EXPECT_NE(mSys.mText.find("Compile System Effector 'Materials'...Fail.\n"), std::string::npos);
    ASSERT_NE(CEffector::mpDefault, nullptr);
    EXPECT_STREQ(CEffector::mpDefault->msName, "<default>");
    EXPECT_EQ(CEffector::mpStencilShadow->meSort, ES_StencilShadow);
    EXPECT_TRUE(CEffector::mpStencilShadow->mnFlags & EF_LIGHTING);
}

TEST_F(Effectors, SystemEffectorsAnnounceOkAndFailOnlyTheFirstTime)
{
    Write("System.nes", Script(Ef("Materials", "") + Ef("Orients", "Orient '3' { X = \"1 0 0\" Y = \"0 1 0\" }") +
                               Ef("Procedures", "") + Ef("Procedures1", "") + Ef("Procedures2", "")));
    Init();
    const std::string& t = mSys.mText;
    EXPECT_NE(t.find("Construct Effector '<Default>'...Ok.\n"), std::string::npos);
    EXPECT_NE(t.find("Compile System Effector 'Orients'...Ok.\n"), std::string::npos);
    EXPECT_NE(t.find("Compile System Effector 'LightStyles'...Fail.\n"), std::string::npos);
    // Procedures, Procedures1 and Procedures2 are reported together as one system effector, hence
    // 3 files.
    EXPECT_NE(t.find("Compile System Effector 'Procedures'...Ok (3 Files).\n"), std::string::npos);
    EXPECT_NE(t.find("Compile System HW Effector 'PShaders'...Fail.\n"), std::string::npos);
    EXPECT_NE(t.find("Compile Default Model Effector (\"Models/<Default>\")..."), std::string::npos);
    // The count is one past the number in the script: a single Orient '3' gives 4.
    EXPECT_EQ(gnOrients, 4);
    mSys.mfClear();
    Init();
    EXPECT_EQ(mSys.mText.find("Compile System Effector"), std::string::npos);
}

// A level after the resources were released between levels: the effectors
// are gone and the system uninitialised, but the scripts stay and compile
// again, with the defaults rebuilt as the renderer's release does.
TEST_F(Effectors, AfterAReleaseTheScriptsCompileAgain)
{
    Write("a.nes", Script(Ef("Wall", "Layer { Map = bricks }")));
    Init();
    ASSERT_STREQ(FirstMap(CEffector::mfForName("Wall", -1, 3, 0)), "bricks");
    CEffector::mfClearAll();
    CEffector::mfBuildSystemEffectors();
    ASSERT_NE(CEffector::mpDefault, nullptr);
    SEffector* ef = CEffector::mfForName("Wall", -1, 3, 0);
    ASSERT_NE(ef, CEffector::mpDefault);
    EXPECT_FALSE(ef->mnFlags & EF_NOTFOUND);
    EXPECT_STREQ(FirstMap(ef), "bricks");
}

TEST_F(Effectors, DuplicatesAcrossFilesFirstScannedWins)
{
    Write("a.nes", Script(Ef("Dup", "Layer { Map = first }")));
    Write("B.nes", Script("\n\n" + Ef("Dup", "Layer { Map = second }")));
    Init();
    EXPECT_EQ(Warnings(mSys), "Effector 'Dup' is duplicated\n  (B.nes, line 5)\n");
    EXPECT_STREQ(FirstMap(CEffector::mfForName("Dup", -1, 3, 0)), "first");
}

TEST_F(Effectors, HardwareFolderFirstBumpBodiesOnBumpDevices)
{
    Write("c.nes", Script(Ef("Both", "Layer { Map = common }") + Ef("Rock", "Layer { Map = rock }") +
                          Ef("Rock_bump", "Layer { Map = rockbump }")));
    WriteHW("OpenGL/GF2/h.nes", Script(Ef("Both", "Layer { Map = hardware }")));

    // The hardware folder counts only with the setting on and 0x10000 in the device flags. Either
    // 0x2 or 0x4 makes a lookup of 'Rock' take the body of 'Rock_bump'; 0x10004 brings both
    // effects together.
    struct { int hw, dev; const char* both; const char* rock; } rows[] = {
        { 0, 0, "common", "rock" },
        { 1, 0, "common", "rock" },                     // no hardware class: folder not scanned
        { 1, 0x10000, "hardware", "rock" },
        { 0, 0x2, "common", "rockbump" },
        { 1, 0x10004, "hardware", "rockbump" },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.dev);
        CV_r_UseHWEffectors.mnValue = r.hw;
        mRender.mnDeviceFlags = r.dev;
        Init();
        EXPECT_STREQ(FirstMap(CEffector::mfForName("Both", -1, 3, 0)), r.both);
        EXPECT_STREQ(FirstMap(CEffector::mfForName("Rock", -1, 3, 0)), r.rock);
    }
    EXPECT_TRUE(mSys.mfSaid(4, "/HWEffectors/OpenGL/GF2/')...\n"));
}

TEST_F(Effectors, HardwareSectionsOnlyFromTheHardwareFolder)
{
    Write("c.nes", Script(Ef("Shader", "HW { Layer { Map = a } }\nLayer { Map = a }")));
    Init();
    mSys.mfClear();
    CEffector::mfForName("Shader", -1, 3, 0);
    EXPECT_EQ(Warnings(mSys), "Hardware section not allowed for Effector 'Shader'\n  (c.nes, line 5)\n");
}

TEST_F(Effectors, SubstitutesByTypeAndCallerFlags)
{
    Init();
    // Type 1 keeps colours as given, type 4 is lit, and caller flag 0x10 brings alpha blending
    // without depth write and a fixed colour with alpha 127, about half of 255.
    struct { int type, lightmap, flags; int rgbGen; uint32_t blend; uint32_t efFlags; int texFlags; } rows[] = {
        { 3, -1, 0, ECG_Identity, BS_DEPTHWRITE, 0, 3 },
        { 1, -1, 0, ECG_PassThrough, BS_DEPTHWRITE, 0, 0 },      // colours used as given
        { 4, -1, 0, ECG_LightingDiffuse, BS_DEPTHWRITE, EF_LIGHTING, 3 },
        { 3, -1, 0x10, ECG_Fixed, BS_SRC_SRC_ALPHA | BS_DST_ONE_MINUS_SRC_ALPHA, 0, 3 },
    };
    int n = 0;
    for (const auto& r : rows)
    {
        SCOPED_TRACE(n);
        // Each row needs a fresh name, since a substitute is kept and found again, as the last
        // check of the loop shows.
        std::string name = "missing/tex" + std::to_string(n++);
        SEffector* ef = CEffector::mfForName(name.c_str(), r.lightmap, r.type, r.flags);
        ASSERT_TRUE(ef->mnFlags & EF_NOTFOUND);
        EXPECT_EQ(ef->mnFlags & EF_LIGHTING, r.efFlags);
        ASSERT_EQ(ef->mPasses.mnUse, 1);
        SEfPass& p = ef->mPasses.mpData[0];
        EXPECT_EQ(p.mnRGBGen, r.rgbGen);
        EXPECT_EQ(p.mnBlend & 0x1FF, r.blend);
        const STexPic* tex = p.mLayers.mpData[0]->mpTexPic;
        EXPECT_STREQ(tex->msName, name.c_str());
        EXPECT_EQ(tex->mnLoadFlags, r.texFlags);
        if (r.rgbGen == ECG_Fixed)
        {
            EXPECT_EQ(p.mFixedColor[3], 127);
        }
        EXPECT_EQ(CEffector::mfForName(name.c_str(), r.lightmap, r.type, r.flags), ef);
    }
}

TEST_F(Effectors, LightmappedSubstituteGetsALightmapPassInFront)
{
    UseLightmaps(1);
    Init();
    SEffector* ef = CEffector::mfForName("level/surface", 0, 1, 0);
    ASSERT_EQ(ef->mPasses.mnUse, 2);
    // The lightmap is drawn first, then the texture with DST_COLOR ZERO multiplies what is there:
    // texture 0.5 over lightmap 0.4 leaves 0.2.
    EXPECT_EQ(ef->mPasses.mpData[0].mLayers.mpData[0]->mpTexPic, &mLightmaps[0]);
    EXPECT_EQ(ef->mPasses.mpData[1].mnBlend & 0x1FF, (uint32_t)(BS_SRC_DST_COLOR | BS_DST_ZERO));
    EXPECT_TRUE(ef->mnFlags & EF_USELIGHTMAP);
}

TEST_F(Effectors, TemplateCopiesForOtherLightmaps)
{
    UseLightmaps(2);
    Write("l.nes", Script(Ef("lit", "Layer { Map = base }\nLayer { Map = $Lightmap Blend = \"DST_COLOR ZERO\" }")));
    Init();
    SEffector* a = CEffector::mfForName("lit", 0, 1, 0);
    // The same name with another lightmap gives a second effector with its own stages, whose
    // lightmap stage points to the other texture.
    SEffector* b = CEffector::mfForName("lit", 1, 1, 0);
    ASSERT_NE(a, b);
    EXPECT_EQ(a->mnLightmap, 0);
    EXPECT_EQ(b->mnLightmap, 1);
    EXPECT_EQ(a->mPasses.mpData[1].mLayers.mpData[0]->mpTexPic, &mLightmaps[0]);
    EXPECT_EQ(b->mPasses.mpData[1].mLayers.mpData[0]->mpTexPic, &mLightmaps[1]);
    // The copy's key carries its own index, unlike a clone's, which keeps that of its source.
    EXPECT_EQ(b->mnDrawKey, ((uint32_t)b->mnIndex << 7) | (3u << 28));
    EXPECT_NE(a->mPasses.mpData[0].mLayers.mpData[0], b->mPasses.mpData[0].mLayers.mpData[0]);
    EXPECT_EQ(CEffector::mfForName("lit", 1, 1, 0), b);
    // A lightmap index past the level's becomes -1; below -3 too.
    EXPECT_EQ(CEffector::mfForName("lit", 5, 1, 0)->mnLightmap, -1);
    EXPECT_EQ(CEffector::mfForName("lit", -9, 1, 0)->mnLightmap, -1);
}

TEST_F(Effectors, TableFullReturnsDefault)
{
    Init();
    int before = CEffector::mnNormalCount;
    SEffector* last = nullptr;
    // Each unknown name takes the next free index, so starting from mnNormalCount fills the table
    // exactly up to MAX_EFFECTORS - 1. With 20 entries in use, 'gen/20' would take index 20.
    for (int i = before; i < MAX_EFFECTORS; i++)
        last = CEffector::mfForName(("gen/" + std::to_string(i)).c_str(), -1, 3, 0);
    ASSERT_NE(last, CEffector::mpDefault);
    EXPECT_EQ(last->mnIndex, MAX_EFFECTORS - 1);
    mSys.mfClear();
    EXPECT_EQ(CEffector::mfForName("gen/one-more", -1, 3, 0), CEffector::mpDefault);
    EXPECT_EQ(Warnings(mSys), "MAX_EFFECTORS hit\n");
}

TEST_F(Effectors, ClonesKeepKeyAndFreeOnlyTheirSlot)
{
    Write("c.nes", Script(Ef("src", "Layer { Map = a tcMod { Scale { UScale = 2 VScale = 2 } } }")));
    Init();
    SEffector* src = CEffector::mfForName("src", -1, 3, 0);
    SEffector* c = CEffector::mfClone(src);
    ASSERT_NE(c, nullptr);
    EXPECT_GE(c->mnIndex, FIRST_CLONE_EFFECTOR);
    // The clone's key still holds the source's index, so mfFree has to go by mnIndex. Going by the
    // key would empty the source's slot, which the checks after mfFree rule out.
    EXPECT_EQ(c->mnDrawKey, src->mnDrawKey);
    EXPECT_EQ(c->mnType, 3);
    EXPECT_NE(c->mPasses.mpData[0].mLayers.mpData[0]->mMods.mpData[0],
              src->mPasses.mpData[0].mLayers.mpData[0]->mMods.mpData[0]);
    int slot = c->mnIndex;
    CEffector::mfFree(c);
    EXPECT_EQ(gpEffectorTable[slot], nullptr);
    EXPECT_EQ(gpEffectorTable[src->mnIndex], src);

    // The clone range fills up.
    for (int i = FIRST_CLONE_EFFECTOR; i < MAX_EF_SLOTS; i++)
        ASSERT_NE(CEffector::mfClone(src), nullptr);
    mSys.mfClear();
    EXPECT_EQ(CEffector::mfClone(src), nullptr);
    EXPECT_EQ(Warnings(mSys), "MAX_COPY_EFFECTORS hit\n");
    // A rescan gives up the clone slots without freeing the clones, so they are freed here.
    for (int i = FIRST_CLONE_EFFECTOR; i < MAX_EF_SLOTS; i++)
        CEffector::mfFree(gpEffectorTable[i]);
}

// A hardware section's owned object as a driver makes it: a reference to a
// program its table owns. Copies share the reference; each object is deleted
// once, by the effector that holds it.
struct SRefOwned : SHWOwned
{
    int* mpProgram;
    int* mpDeletes;
    bool mbCopies;
    SRefOwned(int* program, int* deletes, bool copies) : mpProgram(program), mpDeletes(deletes), mbCopies(copies) {}
    ~SRefOwned() override { ++*mpDeletes; }
    // Null says that the object can't be copied, and the clone goes without one. A copy can itself
    // be copied again.
    SHWOwned* mfCopy() const override { return mbCopies ? new SRefOwned(mpProgram, mpDeletes, true) : nullptr; }
};

TEST_F(Effectors, ClonedHardwareSectionsKeepTheirProgramReferences)
{
    Write("c.nes", Script(Ef("src", "Layer { Map = a }")));
    Init();
    SEffector* src = CEffector::mfForName("src", -1, 3, 0);
    int program = 0, deletes = 0;
    SHWSection* hw = new SHWSection();
    hw->mpOwned = new SRefOwned(&program, &deletes, true);
    SShadeLayer* layer = new SShadeLayer();
    memset(&layer->mPass, 0, sizeof(layer->mPass));
    layer->mpOwned = new SRefOwned(&program, &deletes, false);
    hw->mPasses.mfAddElem(layer);
    // The effector now owns the section, and through it the layer and both owned objects; the test
    // itself deletes none of them.
    src->mHWSections.mfAddElem(hw);

    SEffector* c = CEffector::mfClone(src);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->mHWSections.mnUse, 1);
    const SHWSection* ch = c->mHWSections.mpData[0];
    ASSERT_NE(ch->mpOwned, nullptr);
    EXPECT_NE(ch->mpOwned, hw->mpOwned);
    EXPECT_EQ(static_cast<const SRefOwned*>(ch->mpOwned)->mpProgram, &program);
    ASSERT_EQ(ch->mPasses.mnUse, 1);
    EXPECT_EQ(ch->mPasses.mpData[0]->mpOwned, nullptr); // not copyable: left out

    CEffector::mfFree(c);
    // Three objects exist: the section's, the layer's and the clone's copy of the first. Freeing
    // the clone deletes one, the rescan the other two.
    EXPECT_EQ(deletes, 1);
    // This has to run before the test returns, as the destructors write to the local deletes.
    Init(); // the rescan frees the source's section and layer
    EXPECT_EQ(deletes, 3);
}

TEST_F(Effectors, CloneOutlivingARescanFreesOnlyItself)
{
    Write("c.nes", Script(Ef("src", "Layer { Map = a }")));
    Init();
    SEffector* c = CEffector::mfClone(CEffector::mfForName("src", -1, 3, 0));
    int slot = c->mnIndex;
    // The rescan empties the slot but leaves c alive, so the next clone lands on the same index.
    // Freeing c may then clear the slot only if it still holds c.
    Init();
    SEffector* d = CEffector::mfClone(CEffector::mfForName("src", -1, 3, 0));
    ASSERT_EQ(d->mnIndex, slot);
    CEffector::mfFree(c);
    EXPECT_EQ(gpEffectorTable[slot], d);
    CEffector::mfFree(d);
}

TEST_F(Effectors, VersionOtherThanOneStopsTheFile)
{
    Write("v.nes", Script(Ef("before", "Layer { Map = a }") + "Version = 2.0\n" + Ef("after", "Layer { Map = b }")));
    Init();
    EXPECT_NE(Warnings(mSys).find("Effector Script version (2.000000) must be 1.000000\n  (v.nes, line 7)\n"),
              std::string::npos);
    EXPECT_FALSE(CEffector::mfForName("before", -1, 3, 0)->mnFlags & EF_NOTFOUND);
    EXPECT_TRUE(CEffector::mfForName("after", -1, 3, 0)->mnFlags & EF_NOTFOUND);
}

TEST_F(Effectors, BrokenScriptNamesFileAndLineAndGoesOn)
{
    Write("Bad.nes", ".StartScript\nVersion = 1.0\n.Effector 'x'\n(\n  Layer\n  {\n    rgbGen = Bogus\n    Map = a\n  }\n)\n"
                     ".Effector 'y'\n(\n  Layer { Map = b }\n  Frobnicate = 1\n)\n.EndScript\n");
    Init();
    mSys.mfClear();
    SEffector* x = CEffector::mfForName("x", -1, 3, 0);
    EXPECT_EQ(Warnings(mSys), "unknown rgbGen parameter 'Bogus' in Effector 'x'\n  (Bad.nes, line 7)\n");
    EXPECT_EQ(x->mPasses.mnUse, 1);
    mSys.mfClear();
    SEffector* y = CEffector::mfForName("y", -1, 3, 0);
    EXPECT_NE(Warnings(mSys).find("Found token 'Frobnicate = 1' which was not one of the list (Skipping).\n"
                                  "  (Bad.nes, line 14)\n"), std::string::npos);
    EXPECT_EQ(y->mPasses.mnUse, 1);
}

TEST_F(Effectors, OversizedFilesAreSkipped)
{
    std::string big = Script(Ef("big", "Layer { Map = a }"));
    // One byte over the limit, padded with spaces so that the script itself stays valid and only
    // its size can keep it out.
    big.resize(MAX_EF_FILE_SIZE + 1, ' ');
    Write("big.nes", big);
    Write("small.nes", Script(Ef("small", "Layer { Map = a }")));
    Init();
    EXPECT_TRUE(mSys.mfSaid(3, "Effector file 'big.nes' is larger than 16777216 bytes (skipping)\n"));
    EXPECT_TRUE(mSys.mfSaid(4, "  1 Effector files found.\n\n"));
    EXPECT_TRUE(CEffector::mfForName("big", -1, 3, 0)->mnFlags & EF_NOTFOUND);
}

TEST_F(Effectors, LongNamesAreCutAlikeWhenScannedAndAskedFor)
{
    std::string name(80, 'n');
    Write("n.nes", Script(Ef(name, "Layer { Map = a }")));
    Init();
    SEffector* ef = CEffector::mfForName(name.c_str(), -1, 3, 0);
    EXPECT_FALSE(ef->mnFlags & EF_NOTFOUND);
    // 63 characters and the terminator make 64. The name asked for is cut as well; with all its 80
    // characters it would not match the stored one.
    EXPECT_EQ(strlen(ef->msName), 63u);
}

TEST_F(Effectors, RescanDoesNotGrowTheAllocator)
{
    Write("a.nes", Script(Ef("A", "Layer { Map = a }") + Ef("Materials", "")));
    size_t allocs = 0, used = 0;
    // The capture system keeps what was said: cleared before each round, its
    // storage stays as large as one round needs.
    for (int round = 0; round < 3; round++)
    {
        // Rounds 0 and 1 take in what is allocated once and the first rescan. The figures are read
        // before round 2 starts, so a single block leaked by its rescan would make the final count
        // one higher.
        if (round == 2)
        {
            allocs = CMallocWindowsTest::Allocs(*gpMalloc);
            used = CMallocWindowsTest::Used(*gpMalloc);
        }
        mSys.mfClear();
        Init();
        CEffector::mfForName("A", -1, 3, 0);
    }
    EXPECT_EQ(CMallocWindowsTest::Allocs(*gpMalloc), allocs);
    EXPECT_EQ(CMallocWindowsTest::Used(*gpMalloc), used);
}

TEST_F(Effectors, ListInScriptNamesTheEffectors)
{
    char** names = CEffector::mfListInScript(Script(Ef("one", "") + Ef("two", "")).c_str());
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[0], "one");
    EXPECT_STREQ(names[1], "two");
    // The array ends with a null entry; a script that yields no names gives no array at all.
    EXPECT_EQ(names[2], nullptr);
    EXPECT_EQ(CEffector::mfListInScript(".StartScript\nVersion = 3\n"), nullptr);
}

TEST_F(Effectors, IsPlayingEndsWithANonLoopingSequence)
{
    mRender.mTextures["f01"] = {};
    mRender.mTextures["f02"] = {};
    // Only f01 and f02 exist now, so the sequence has two frames of 0.5 seconds: started at 10 it
    // ends at 11.0, with 10.9 still inside.
    mRender.mbMissingByDefault = true;
    SEffector* ef = Compile("Layer { Sequence { Maps = f##1-2 Time = 0.5 } }");
    ASSERT_EQ(ef->mPasses.mpData[0].mLayers.mpData[0]->mpSequence->mnFrames, 2);
    SEfOwnerTime owner = { 10, 0 };
    EXPECT_EQ(ef->mfIsPlaying(&owner, 10.9f), 1);
    EXPECT_EQ(ef->mfIsPlaying(&owner, 11.0f), 0);
    // A time before the start begins the sequence anew and moves mStartTime to 9, so the call
    // changes the owner it is given.
    EXPECT_EQ(ef->mfIsPlaying(&owner, 9.0f), 1);
    EXPECT_EQ(owner.mStartTime, 9.0f);
}

} // namespace
