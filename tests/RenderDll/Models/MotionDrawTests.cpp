// Drawing skeletal models: level of detail, culling, the bone entity pool,
// the carried weapon, skinning and the bone element fills, on the render
// core's list and buffer.
#include "MotionDrawFixture.h"

// Draws the two-bone arm three times: with open planes, with one plane that cuts Lower off, and
// with the no-cull view flag. Each draw appends to the render list, so the test sets gnRenderItems
// to 0 before drawing again.
TEST_F(MotionDraw, ListsEachBoneAsAnEntityAfterTheFramesAndCullsWholeBones)
{
    CRModelMotion* m = Load("arm.nmd", BentArm());
    ASSERT_NE(m, nullptr);
    m->mfOcclude();
    std::vector<SRenderItem> items = Items();
    ASSERT_EQ(items.size(), 2u);
    // TestEffector looks up by name and ignores the other arguments, so this is the same object
    // the loader got for the default skin, and its mnDrawKey can be compared directly.
    SEffector* ef = TestEffector("Models/<Default>", -1, 4, 0);
    for (int b = 0; b < 2; b++)
    {
        // Numbered down from the highest entity number; the default skin's key.
        EXPECT_EQ(items[b].mnKey, ef->mnDrawKey | (uint32_t)(MAX_RENDER_ENTITY - b) << RI_ENTITY_SHIFT);
        EXPECT_EQ(items[b].mpElement, m->mBones[b].mpElements[0]);
        SRenderEntity* be = gfRenderEntity(MAX_RENDER_ENTITY - b);
        ASSERT_NE(be, nullptr);
        EXPECT_EQ(be->mnModel, m->mnIndex);
    }
    // Two bones took two numbers, so the next one down is still free. The frame's own list has two
    // slots, 0 and 1, so number 2 lies past its end and before the bone entities.
    EXPECT_EQ(gfRenderEntity(MAX_RENDER_ENTITY - 2), nullptr);
    EXPECT_EQ(gfRenderEntity(2), nullptr);
    EXPECT_EQ(gfRenderEntity(MAX_RENDER_ENTITY)->mOrigin[0], 0.0f);
    EXPECT_EQ(gfRenderEntity(MAX_RENDER_ENTITY - 1)->mOrigin[0], -10.0f);   // Lower's object-space origin
    EXPECT_EQ(gMotionDrawStats.mnOccluded, 1);
    EXPECT_EQ(gMotionDrawStats.mnModels, 1);

    // Lower's box (x -11..-9) lies wholly behind x = -5; Upper's does not.
    gnRenderItems = 0;
    // SetUp already points this normal along x, so the distance alone decides. A bone is dropped
    // when it lies wholly on the x < -5 side; Upper has a vertex at x = 0 and stays.
    gView.mFrustum[2].normal[0] = 1;
    gView.mFrustum[2].dist = -5;
    m->mfOcclude();
    items = Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].mpElement, m->mBones[0].mpElements[0]);
    EXPECT_EQ(m->mBones[1].mnVisible, 0);

    // The view's no-cull flag shows every bone that is not hidden.
    gnRenderItems = 0;
    // The plane at x = -5 is still set, so Lower being listed shows that the flag skips the plane
    // test. BONE_HIDDEN on Upper still wins over the flag.
    gView.mnFlags = 2;
    m->mBones[0].mnFlags |= BONE_HIDDEN;
    m->mfOcclude();
    items = Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].mpElement, m->mBones[1].mpElements[0]);
}

// Checks which level of detail is drawn for a distance and bias, then the conditions under which a
// view model, or any skeletal model, is not drawn. The level is the distance divided by the bias,
// rounded down and held to the last level that was loaded.
TEST_F(MotionDraw, SkipsViewModelsWithoutHandsAndChoosesTheLevelByDistance)
{
    CRModelMotion* m = Load("lod.nmd", Prop(2));
    ASSERT_NE(m, nullptr);
    mfWrite("lod_1.nmd", Prop(2).mfPack());
    mfWrite("far.nmd", Prop(2).mfPack());
    mfWrite("far_1.nmd", Prop(2).mfPack());
    mfWrite("far_2.nmd", Prop(2).mfPack());
    // The first load of lod.nmd ran before lod_1.nmd existed. Clearing the models makes the loads
    // below start afresh and link the levels now on disk through mpNextLod.
    CModel::mfClearAll();
    CRModelMotion* one = mfLoad("lod.nmd");
    CRModelMotion* three = mfLoad("far.nmd");
    ASSERT_TRUE(one && three && one->mpNextLod && three->mpNextLod && three->mpNextLod->mpNextLod);

    // 600 / 250 = 2.4 gives level 2, which far.nmd has; lod.nmd stops at level 1. 249 / 250 stays
    // below 1 and gives level 0. A bias of 0 must not be divided by, and 1e7 / 1 must be held to
    // the last level.
    struct
    {
        CRModelMotion* model;
        float          distance, bias;
        CRModelMotion* drawn;
    } cases[] = {
        { three, 600, 250, three->mpNextLod->mpNextLod },   // level 2
        { one, 600, 250, one->mpNextLod },                  // the last there is
        { three, 249, 250, three },
        { three, 600, 0, three },                           // no bias: level 0
        { three, 1e7f, 1, three->mpNextLod->mpNextLod },
    };
    for (const auto& c : cases)
    {
        gnRenderItems = 0;
        // The entity sits at the origin, so the view's x is the distance itself.
        gView.mOrigin[0] = c.distance;
        CV_r_MotModelLodBias.mValue = c.bias;
        c.model->mfOcclude();
        std::vector<SRenderItem> items = Items();
        ASSERT_EQ(items.size(), 2u) << c.distance << " " << c.bias;
        EXPECT_EQ(static_cast<CREMotionSurface*>(items[0].mpElement)->mpModel, c.drawn) << c.distance;
        // gnRenderFrame does not advance between cases, so the pool keeps growing. The two bones
        // of this draw are the newest two, and the first of them had gnBoneEntities - 2 entities
        // before it.
        EXPECT_EQ(gfRenderEntity(MAX_RENDER_ENTITY - (int)(gnBoneEntities - 2))->mnModel, c.drawn->mnIndex);
    }

    gView.mOrigin[0] = 0;
    mEnt.mnFlags = RF_VIEWMODEL;
    // A view model needs r_Hand on and view flag 1 clear. The last row has both and lists the two
    // bones.
    struct { int hand, viewFlags; size_t items; } hands[] = { { 0, 0, 0 }, { 1, 1, 0 }, { 1, 0, 2 } };
    for (const auto& h : hands)
    {
        gnRenderItems = 0;
        CV_r_Hand.mnValue = h.hand;
        gView.mnFlags = h.viewFlags;
        one->mfOcclude();
        EXPECT_EQ(Items().size(), h.items) << h.hand << " " << h.viewFlags;
    }
    gView.mnFlags = 0;
    CV_r_NoMotModel.mnValue = 1;
    gnRenderItems = 0;
    one->mfOcclude();
    EXPECT_EQ(gnRenderItems, 0);
}

// Fills the bone entity pool almost to its end. A model is taken whole or not at all: 510 + 5 is
// more than 512, so neither the list nor the pool count moves, while a one-bone model after it
// still gets entity 511.
TEST_F(MotionDraw, AModelTheBoneEntityPoolCannotTakeIsNotDrawnThatFrame)
{
    CRModelMotion* m = Load("many.nmd", Prop(5));
    ASSERT_NE(m, nullptr);
    // 102 draws of 5 bones fill 510 of the 512 entities.
    for (int i = 0; i < 102; i++)
        m->mfOcclude();
    EXPECT_EQ(gnBoneEntities, 510);
    EXPECT_EQ(gnRenderItems, 510);
    m->mfOcclude();
    EXPECT_EQ(gnRenderItems, 510);
    EXPECT_EQ(gnBoneEntities, 510);
    CRModelMotion* two = Load("two.nmd", Prop(1));
    two->mfOcclude();
    EXPECT_EQ(gnRenderItems, 511) << "one bone still fits";
    // A new render frame starts the pool again.
    gnRenderFrame++;
    // gnRenderItems is left alone here; the new frame number resets the pool, not the list. The
    // count is back to 5 and numbering starts at MAX_RENDER_ENTITY again.
    m->mfOcclude();
    EXPECT_EQ(gnBoneEntities, 5);
    EXPECT_EQ(gfRenderEntity(MAX_RENDER_ENTITY)->mnModel, m->mnIndex);
}

// Draws a body that carries a gun through the entity's weapon fields. Drawing the gun borrows the
// entity's zone bytes and base, so the test also checks that both come back unchanged.
TEST_F(MotionDraw, TheCarriedWeaponShowsItsFlashZoneOnlyWithTheFlashFlag)
{
    CRModelMotion* body = Load("body.nmd", Prop(2));
    CRModelMotion* gun = Load("gun.nmd", Prop(2));
    ASSERT_TRUE(body && gun);
    // The gun's bone 1 is "WeapFlash", alone in zone 0, hidden by default.
    SBoneAlias alias = {};
    strcpy(alias.mName, "WeapFlash");
    alias.mnBone = 1;
    // The alias, the zone and the bone's mnZone have to agree: the alias names bone 1, zone 0
    // lists bone 1, and bone 1 points back at zone 0.
    gun->mAliases.push_back(alias);
    SDamageZone zone;
    strcpy(zone.mName, "Flash");
    zone.mBones = { 1 };
    zone.mfTakeDamage = 1;
    zone.mnType = -1;
    gun->mZones.push_back(zone);
    gun->mBones[1].mnZone = 0;

    mEnt.mnWeaponBone = 1;
    // The entity keeps the weapon's model index in one byte, so the gun's index has to fit in 0 to
    // 255.
    mEnt.mnWeaponModel = (uint8_t)gun->mnIndex;
    // Values other than zero, so that a draw which clears these fields instead of restoring them
    // is noticed.
    mEnt.mZones[0] = 0x80;
    mEnt.mnBase = 3;
    // Both flags show the gun's two bones, RF_WEAPON alone leaves out the flash bone, and without
    // RF_WEAPON the gun is not drawn.
    struct { uint32_t flags; size_t gunBones; } cases[] = {
        { RF_WEAPON | RF_WEAPONFLASH, 2 }, { RF_WEAPON, 1 }, { 0, 0 },
    };
    for (const auto& c : cases)
    {
        gnRenderItems = 0;
        mEnt.mnFlags = c.flags;
        body->mfOcclude();
        size_t gunItems = 0;
        for (const SRenderItem& it : Items())
            gunItems += static_cast<CREMotionSurface*>(it.mpElement)->mpModel == gun;
        EXPECT_EQ(gunItems, c.gunBones) << c.flags;
        EXPECT_EQ(mEnt.mZones[0], 0x80) << "the entity's bytes are restored";
        EXPECT_EQ(mEnt.mnBase, 3);
    }
    // The gun follows the carrying bone: its entities take the bone's matrix.
    gnRenderItems = 0;
    mEnt.mnFlags = RF_WEAPON | RF_WEAPONFLASH;
    // The body's bones rest at its origin, so bone 1 stands at y = 7 in the world and the gun's
    // first bone must stand there too. The body's two entries come first in the list, which makes
    // items[2] the gun's first.
    mEnt.mOrigin[1] = 7;
    body->mfOcclude();
    std::vector<SRenderItem> items = Items();
    ASSERT_EQ(items.size(), 4u);
    ASSERT_EQ(static_cast<CREMotionSurface*>(items[2].mpElement)->mpModel, gun);
    EXPECT_EQ(gfRenderEntity((int)(items[2].mnKey >> RI_ENTITY_SHIFT) & 0x3FF)->mOrigin[1], 7.0f);

    // An out-of-range carrying bone draws no weapon.
    gnRenderItems = 0;
    // The body has bones 0 and 1. The weapon flags are still set, so the bad bone number is what
    // stops the gun, and the body's own two entries remain.
    mEnt.mnWeaponBone = 9;
    body->mfOcclude();
    EXPECT_EQ(Items().size(), 2u);
}

// Upper stays, Lower turns 90 degrees about z. By hand: Lower's weighted
// vertex at (-5, 0, 0) goes to (-10, -5, 0) by Lower, (-15, 0, 0) by Upper
// at rest, half way (-12.5, -2.5, 0), in Lower's frame (-2.5, 2.5, 0).
// Upper's weighted vertex (-8, 0, 0) moved with Lower: (-10, 2, 0), half
// way (-9, 1, 0). The shared vertex: Upper's copy (-10, 1, 0), Lower's
// (-11, 0, 0), averaged (-10.5, 0.5, 0): in Lower's frame (0.5, 0.5, 0).
TEST_F(MotionDraw, SkinsJointedBonesToHandValuesAndFillsASecondBoneAfterTheFirst)
{
    CRModelMotion* m = Load("arm.nmd", BentArm());
    ASSERT_NE(m, nullptr);
    ASSERT_FALSE(m->mbRigid);
    // Turned after loading and before mfOcclude, which works out the pose that the fills use.
    // Lower's origin stays at (-10, 0, 0).
    m->mBones[1].mAngles[1] = 90;
    m->mfOcclude();
    std::vector<SRenderItem> items = Items();
    ASSERT_EQ(items.size(), 2u);
    UseBuffer(64, 64, 1 | 2 | 32);
    // Counts above zero show that a fill appends: Upper's vertices go to slots 5 to 7, Lower's to
    // 8 to 10, and the indices go in from position 6.
    gRenderBuf.nVerts = 5;                 // something in the batch already
    gRenderBuf.nIndices = 6;
    Fill(items[0]);
    Fill(items[1]);
    // Rows 0 to 2 are Upper's vertices in Upper's frame, rows 3 to 5 Lower's in Lower's frame. For
    // row 3, (-12.5, -2.5, 0) less Lower's origin is (-2.5, -2.5, 0), and turning it back by 90
    // degrees gives (-2.5, 2.5, 0).
    const float want[6][3] = { { -9, 1, 0 }, { -10.5f, 0.5f, 0 }, { 0, 0, 0 },
                               { -2.5f, 2.5f, 0 }, { 0.5f, 0.5f, 0 }, { 0, 0, 1 } };
    for (int v = 0; v < 6; v++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(Vert(5 + v)[k], want[v][k], 1e-4f) << "vertex " << v << " axis " << k;
    // Each bone's indices start at the vertices before it.
    std::vector<RBIndex> idx(mIndices.begin() + 6, mIndices.begin() + 12);
    EXPECT_EQ(idx, (std::vector<RBIndex>{ 5, 6, 7, 8, 9, 10 }));
    EXPECT_EQ(gRenderBuf.nVerts, 11);
    EXPECT_EQ(gRenderBuf.nIndices, 12);
    EXPECT_EQ(gMotionDrawStats.mnBones, 2);
    EXPECT_EQ(gMotionDrawStats.mnVerts, 6);
    EXPECT_EQ(gMotionDrawStats.mnIndices, 6);
    // The deform centre is the bone's box centre.
    EXPECT_EQ(mObject.mCenter[0], m->mBones[1].mCenter[0]);

    // Without skinning the vertices are drawn as loaded.
    CV_r_MotModelNoDeform.mnValue = 1;
    // Starts an empty buffer, so Lower's first vertex lands in slot 0. Lower is still turned, yet
    // x stays at the stored -5 instead of the skinned -2.5.
    UseBuffer(64, 64, 1);
    Fill(items[1]);
    EXPECT_NEAR(Vert(0)[0], -5, 1e-5f);
    EXPECT_NEAR(Vert(0)[1], 0, 1e-5f);
}

// Fills Lower under several vertex formats and checks which parts get written, then fills a batch
// that has no room left. In the formats used, 1 puts the texture pair in the vertex, 2 adds the
// colour, 8 uses the texture array and 32 the normal array.
TEST_F(MotionDraw, BoneFillWritesWhatTheVertexFormatHas)
{
    CRModelMotion* m = Load("arm.nmd", BentArm());
    ASSERT_NE(m, nullptr);
    m->mfOcclude();
    std::vector<SRenderItem> items = Items();
    ASSERT_EQ(items.size(), 2u);
    SEffector flagged{};
    flagged.mnFlags = EF_NODEFORMEDGES;
    struct
    {
        int  format;
        bool flag;
        bool color, texInVertex, texArray, normal;
    } cases[] = {
        { 0, false, false, false, false, false },
        { 1, false, false, true, false, false },
        { 3, false, true, true, false, false },
        { 8, false, false, false, true, false },
        { 10, false, true, false, true, false },
        { 33, false, false, true, false, true },
        { 1, true, false, true, false, true },    // the flag brings the normal array
    };
    for (const auto& c : cases)
    {
        // Each case gets fresh buffers: the vertices are zeros, the texture and normal arrays -1.
        // An untouched slot therefore cannot pass for the written values tested below.
        UseBuffer(16, 16, c.format);
        gRenderBuf.pCurEffector = c.flag ? &flagged : nullptr;
        int n = (int)((items[1].mnKey >> RI_ENTITY_SHIFT) & 0x3FF);
        gpCurEntity = gfRenderEntity(n);
        items[1].mpElement->mfFill();
        gpCurEntity = &mEnt;
        // Lower's vertex 0 is the flagged one, texture pair 0 (0, 1 after the flip).
        EXPECT_EQ(Color(0) == 0xFFFFFFFFu, c.color) << c.format;
        EXPECT_EQ(Vert(0)[5] == 1.0f, c.texInVertex) << c.format;
        EXPECT_EQ(mTexCoords[1] == 1.0f, c.texArray) << c.format;
        EXPECT_EQ(mNormals[2] != -1.0f, c.normal) << c.format;
        // The marker is an integer stored in the normal's fourth float. Read as a float, 0x20
        // would be a tiny value near zero, so its bits are copied out and compared as an integer.
        int32_t marker;
        memcpy(&marker, &mNormals[3], 4);
        if (c.flag)
            EXPECT_EQ(marker, 0x20) << "the deforms' edge marker";
        else
            EXPECT_EQ(mNormals[3], -1.0f) << c.format;
        EXPECT_EQ(gRenderBuf.nIndices, 3);
    }

    // A full batch is drawn and started again before the bone goes in.
    UseBuffer(16, 16, 1);
    // 14 vertices plus the bone's 3 make 17, one more than the 16 the buffer holds.
    gRenderBuf.nVerts = 14;
    gRenderBuf.nIndices = 3;
    int flushes = 0;
    struct CCount : CTexStubRender
    {
        int* n;
        // Counts the flush and does nothing else, so the counts found at 3 afterwards were reset
        // by the code that starts the batch again, not by this call.
        void mfRB_End() override { (*n)++; }
    } counting;
    counting.n = &flushes;
    gpRenderer = &counting;
    Fill(items[0]);
    gpRenderer = &mRender;
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(gRenderBuf.nVerts, 3);
    // An index of 0 and not 14 shows that the base was taken after the restart.
    EXPECT_EQ(mIndices[0], 0u);
}

// Runs the arm under the other two render types. The type decides at load which of a bone's two
// element slots is built, and the other slot stays null.
TEST_F(MotionDraw, OtherDrawingPathsCountOrDrawNothing)
{
    struct { int type; int element; int verts, indices; } cases[] = {
        { 0, 1, 3, 3 },   // commands: counted, the driver writes them
        { 2, 0, 0, 0 },   // no index list: nothing
    };
    for (const auto& c : cases)
    {
        // Must be set before Load, because the elements are made there. The type in the file name
        // gives each case a model of its own.
        CV_r_MotModelRenderType.mnValue = c.type;
        std::string name = "path" + std::to_string(c.type) + ".nmd";
        CRModelMotion* m = Load(name.c_str(), BentArm());
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->mBones[1].mpElements[c.element], nullptr);
        EXPECT_EQ(m->mBones[1].mpElements[1 - c.element], nullptr);
        gnRenderItems = 0;
        m->mfOcclude();
        std::vector<SRenderItem> items = Items();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[1].mpElement, m->mBones[1].mpElements[c.element]);
        UseBuffer(16, 16, 1);
        Fill(items[1]);
        EXPECT_EQ(gRenderBuf.nVerts, c.verts) << c.type;
        EXPECT_EQ(gRenderBuf.nIndices, c.indices) << c.type;
        EXPECT_EQ(gRenderBuf.pRendCmds, nullptr);
    }
    // The stream keeps the signed counts over output vertices.
    CREMotionCmds* cmds = static_cast<CREMotionCmds*>(mfLoad("path0.nmd")->mBones[1].mpElements[1]);
    // Lower's strip is -3 followed by the pairs (0, 3), (1, 4), (2, 5) and an ending 0. The stream
    // keeps the -3 and the 0, and each pair becomes the number of its output vertex: 0, 1, 2.
    EXPECT_EQ(cmds->mCmds, (std::vector<uint16_t>{ (uint16_t)-3, 0, 1, 2, 0 }));
}

// Goes through what a draw adds besides the bones' own entries: the fog number in the key, flares
// on bones without geometry, stencil shadow entries, and the counters behind the status lines. The
// parts share the arm model and mEnt, so each one puts back what it changed.
TEST_F(MotionDraw, FogVolumesFlareBonesShadowsAndTheStatusLines)
{
    CRModelMotion* m = Load("arm.nmd", BentArm());
    ASSERT_NE(m, nullptr);
    // Fog records: 0 empty, 1 far away, 2 round Lower only (x -12..-8), 3 round both.
    CModelBsp world;
    SFogVolume none = {}, far = {}, lower = {}, both = {};
    for (int k = 0; k < 3; k++)
    {
        far.mins[k] = 500, far.maxs[k] = 600;
        lower.mins[k] = -2, lower.maxs[k] = 2;
        both.mins[k] = -20, both.maxs[k] = 20;
    }
    lower.mins[0] = -12, lower.maxs[0] = -8;
    for (const SFogVolume& f : { none, far, lower, both })
        world.mFogs.mfAddElem(f);
    // The number of records is a field of its own beside the array, so it is set to match the four
    // added above.
    world.mNumFogs = 4;
    CModelBsp* saved = gpCurWorld;
    // The world is a local of this test, so the global points at it for this one draw and is put
    // back before the world goes out of scope.
    gpCurWorld = &world;
    m->mfOcclude();
    gpCurWorld = saved;
    std::vector<SRenderItem> items = Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ((items[0].mnKey >> RI_FOG_SHIFT) & 0x3F, 3u) << "Upper: the first record it overlaps";
    // Lower lies inside records 2 and 3, and the lower number wins.
    EXPECT_EQ((items[1].mnKey >> RI_FOG_SHIFT) & 0x3F, 2u);
    // Without the level's fog: none.
    gnRenderItems = 0;
    m->mfOcclude();
    EXPECT_EQ((Items()[1].mnKey >> RI_FOG_SHIFT) & 0x3F, 0u);

    // A bone without geometry whose skin has a flare: the flare's own test
    // runs at the bone and its element is listed.
    struct CFlare : CRendElement
    {
        float at[3] = {};
        int   answer = 0;
        // Stands in for the flare's cull test: 0 keeps the flare, 1 culls it. The origin is copied
        // during the call because the entity's own origin is put back once the draw is done.
        int   mfCullObject(void* object) override
        {
            memcpy(at, static_cast<SRenderEntity*>(object)->mOrigin, sizeof at);
            return answer;
        }
    };
    CRModelMotion* tagged = Load("tagged.nmd", TwoBoneModel());
    ASSERT_NE(tagged, nullptr);
    SMotionBone& tag = tagged->mBones[2];
    ASSERT_EQ(tag.mnNumVertexes, 0);
    SEffector flareSkin{};
    CFlare* flare = new CFlare;
    flareSkin.mpClientEffect = flare;
    flareSkin.mnDrawKey = 77u << RI_EF_SHIFT;
    mEnt.mOrigin[1] = 40;
    for (int answer : { 0, 1 })
    {
        flare->answer = answer;
        tag.mEffectors.assign(1, &flareSkin);
        gnRenderItems = 0;
        tagged->mfOcclude();
        int listed = 0;
        for (const SRenderItem& it : Items())
            listed += it.mpElement == flare;
        EXPECT_EQ(listed, answer ? 0 : 1) << answer;
        EXPECT_FLOAT_EQ(flare->at[1], 40) << "tested at the bone";
        EXPECT_FLOAT_EQ(mEnt.mOrigin[1], 40) << "the entity's origin is put back";
    }
    // The skin and the flare belong to this test, while the model outlives this block. The bone
    // must let go of the skin before the later draws and the teardown.
    flareSkin.mpClientEffect = nullptr;
    delete flare;
    tag.mEffectors.clear();
    mEnt.mOrigin[1] = 0;

    // Stencil shadows: an extra entry for sort class 3 on a device with
    // stencil bits, not for view models or with the no-cull view flag.
    SEffector* shadow = TestEffector("shadow", -1, 4, 0);
    SEffector* savedShadow = CEffector::mpStencilShadow;
    // The shadow effector is owned by the fixture, which frees it in TearDown, so the static
    // pointer has to be restored before the test ends.
    CEffector::mpStencilShadow = shadow;
    CV_r_Shadows.mnValue = 1;
    // The first row meets the conditions and gives 2 bones times 2 entries. Each other row breaks
    // one of them: 4 stencil bits are too few, then a view model, the no-cull view flag, and sort
    // class 2.
    struct { int stencil; uint32_t flags; int viewFlags; int sort; size_t items; } shadows[] = {
        { 8, 0, 0, 3, 4 }, { 4, 0, 0, 3, 2 }, { 8, RF_VIEWMODEL, 0, 3, 2 }, { 8, 0, 2, 3, 2 }, { 8, 0, 0, 2, 2 },
    };
    SEffector* skin = TestEffector("Models/<Default>", -1, 4, 0);
    for (const auto& c : shadows)
    {
        mRender.mnStencilBits = c.stencil;
        mEnt.mnFlags = c.flags;
        gView.mnFlags = c.viewFlags;
        skin->meSort = c.sort;
        gnRenderItems = 0;
        m->mfOcclude();
        std::vector<SRenderItem> got = Items();
        EXPECT_EQ(got.size(), c.items) << c.stencil << " " << c.flags << " " << c.viewFlags << " " << c.sort;
        // The shadow entry directly follows its bone's entry. With the entity number masked out,
        // its key is the shadow effector's own.
        if (got.size() == 4) {
            EXPECT_EQ(got[1].mnKey & ~(0x3FFu << RI_ENTITY_SHIFT), shadow->mnDrawKey);
        }
    }
    // The arm still uses this effector as its skin, so its sort class goes back to 3 for the draw
    // below.
    skin->meSort = 3;
    CV_r_Shadows.mnValue = 0;
    CEffector::mpStencilShadow = savedShadow;
    mEnt.mnFlags = 0;
    gView.mnFlags = 0;

    // The status lines count what the draws and fills did.
    memset(&gMotionDrawStats, 0, sizeof gMotionDrawStats);
    // One draw and two fills of 3 vertices and 3 indices each give the 6, 6, 2 and 1 expected
    // below.
    gnRenderItems = 0;
    m->mfOcclude();
    UseBuffer(64, 64, 1);
    for (const SRenderItem& it : Items())
        Fill(it);
    std::vector<std::string> lines;
    // The lambda captures nothing, so that it can be passed as a plain function pointer; the
    // vector reaches it through the void pointer.
    CRModelMotion::mfPrintStatus([](void* out, const char* text) { static_cast<std::vector<std::string>*>(out)->push_back(text); },
                                 &lines);
    EXPECT_EQ(lines, (std::vector<std::string>{ "\nModel status info:\n", "Num Indices: 6\n", "Num Verts: 6\n",
                                                "Num Rend. Bones: 2\n", "Num Rend. Models: 1\n",
                                                "Num BSP Occluded Models: 1\n" }));
}

// A set of one action that holds the root at (-1, -2, 3).
const char kStill[] = ".StartScript\n.Action 'still' {\n Input { Var 'FrameTime' = 0.1 }\n"
                      " Bone 'Upper' {\n  KeyFrame '0' { Trans = \"2 3 1\" }\n  KeyFrame '4' { Trans = \"2 3 1\" }\n }\n}\n"
                      ".EndScript\n";

// Plays kStill on the arm and checks the root's position, the bone controllers and the view model
// offset keys. The script's "2 3 1" goes through the loader's turn of (x, y, z) into (-z, -x, y),
// which gives (-1, -2, 3).
TEST_F(MotionDraw, ControllersTurnBonesOnTheAnimationAndTheRootStaysOnTheOrigin)
{
    mfWrite("arm.txt", Bytes{ 'F', 'i', 'l', 'e', 'A', 'n', 'i', 'm', ' ', '=', ' ', 'a', 'r', 'm', '.', 'n', 'm', 's', '\n' });
    // The -1 leaves the string's closing zero byte out of the file.
    mfWrite("arm.nms", Bytes(kStill, kStill + sizeof kStill - 1));
    CRModelMotion* m = Load("arm.nmd", BentArm());
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->mfActiveAnim(), nullptr) << mSys.mText;
    ASSERT_GE(m->mfStartAnimation(&mEnt.mModelInfo, "still", 0, 0, 0, -1, -1, nullptr, nullptr, 0.0f, 0), 1);
    // Both keyframes hold the same translation, so the root's expected place does not depend on
    // the exact time.
    gRenderBuf.fTime = 0.15f;
    // The first value names the bone; the slot number, 3 or 4, does not. The second controller
    // aims 45 degrees at bone 0, which would bring its first axis down to about 0.71 if it were
    // applied.
    mEnt.mModelInfo.bones[3] = { 1, { 0, 30, 0 } };   // Lower, 30 degrees yaw
    mEnt.mModelInfo.bones[4] = { 0, { 0, 45, 0 } };   // bone 0: not turned
    struct { uint32_t flags; float root[3]; } cases[] = {
        { 0, { 0, 0, 3 } },                 // height motion kept
        { RF_VIEWMODEL, { -1, -2, 3 } },    // a view model keeps it all
    };
    for (const auto& c : cases)
    {
        gnRenderItems = 0;
        mEnt.mnFlags = c.flags;
        m->mfOcclude();
        std::vector<SRenderItem> items = Items();
        ASSERT_EQ(items.size(), 2u);
        // The pool is not restarted between the two draws, so the root's number is read from its
        // key. Numbers run down, which puts Lower at first - 1.
        int first = (int)((items[0].mnKey >> RI_ENTITY_SHIFT) & 0x3FF);
        SRenderEntity* root = gfRenderEntity(first);
        SRenderEntity* lower = gfRenderEntity(first - 1);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(root->mOrigin[k], c.root[k], 1e-4f) << c.flags << " axis " << k;
        EXPECT_NEAR(root->mAxes[0][0], 1, 1e-5f) << "bone 0 takes no controller";
        EXPECT_NEAR(lower->mAxes[0][0], cosf(30 * 3.1415927f / 180), 1e-4f);
        EXPECT_NEAR(lower->mAxes[0][1], sinf(30 * 3.1415927f / 180), 1e-4f);
        EXPECT_EQ(lower->mnFlags, c.flags) << "bone entities carry the entity's flags";
    }

    // The developer offset of view models: keys 1-5, '5' consumed.
    CV_r_Custom_Offs_Viewmodel.mnValue = 1;
    int key = 0;
    // The last case left RF_VIEWMODEL in mEnt.mnFlags, which the offset needs. The service points
    // at a local variable from here on, so it must be set back to null before the test returns.
    gServices.pLastKey = &key;
    float before[3];
    gnRenderItems = 0;
    m->mfOcclude();
    memcpy(before, gfRenderEntity((int)((Items()[0].mnKey >> RI_ENTITY_SHIFT) & 0x3FF))->mOrigin, sizeof before);
    // Each delta is measured from the draw before, because the offset adds up: '1' moves x by +1
    // and '2' then takes that 1 away again. The key stays set after '1', '2' and '4', while '5' is
    // cleared to 0.
    struct { int key; float delta[3]; int left; } keys[] = {
        { '1', { 1, 0, 0 }, '1' }, { '2', { -1, 0, 0 }, '2' }, { '4', { 0, -1, 0 }, '4' }, { '5', { 0, 0, 1 }, 0 },
    };
    for (const auto& k : keys)
    {
        key = k.key;
        gnRenderItems = 0;
        m->mfOcclude();
        const float* now = gfRenderEntity((int)((Items()[0].mnKey >> RI_ENTITY_SHIFT) & 0x3FF))->mOrigin;
        for (int a = 0; a < 3; a++)
            EXPECT_NEAR(now[a] - before[a], k.delta[a], 1e-4f) << (char)k.key << " axis " << a;
        memcpy(before, now, sizeof before);
        EXPECT_EQ(key, k.left);
    }
    CV_r_Custom_Offs_Viewmodel.mnValue = 0;
    gServices.pLastKey = nullptr;
}

// ---------------------------------------------------------------- mesh models

namespace {

// A cube of 8 corners (bytes 0 and 255 on each axis, scale and translate
// per level), 12 triangles over 4 texture pairs, one skin; corner k has
// normal index k.
Bytes Cube(float scale, float translate)
{
    Bytes h(68, 0);
    Put32(h, 4, 8);
    // The size of one frame: 40 bytes ahead of the corners and 4 bytes for each of the 8, 72 in
    // total. It has to match the frame built below.
    Put32(h, 16, 40 + 8 * 4);
    Put32(h, 24, 8);
    Put32(h, 28, 4);
    Put32(h, 32, 12);
    Put32(h, 40, 1);
    Bytes st;
    Add16(st, { 0, 0, 1, 0, 1, 1, 0, 1 });
    // Corner numbers, where bit 0 is x, bit 1 is y and bit 2 is z. Each face is split along the
    // diagonal from its first to its third corner, which makes 6 times 2 = 12 triangles.
    static const int quads[6][4] = { { 0, 1, 3, 2 }, { 4, 6, 7, 5 }, { 0, 4, 5, 1 },
                                     { 2, 3, 7, 6 }, { 0, 2, 6, 4 }, { 1, 5, 7, 3 } };
    Bytes tris;
    for (const auto& q : quads)
    {
        Add16(tris, { q[0], q[1], q[2], 0, 1, 2 });
        Add16(tris, { q[0], q[2], q[3], 0, 2, 3 });
    }
    Bytes frame(40 + 8 * 4, 0);
    for (int k = 0; k < 3; k++)
    {
        // A stored byte decodes as byte * scale + translate. With 0.1 and -12.75, byte 0 gives
        // -12.75 and byte 255 gives 12.75.
        PutF(frame, 4 * k, scale);
        PutF(frame, 12 + 4 * k, translate);
    }
    for (int c = 0; c < 8; c++)
    {
        // Corner 5 is binary 101, so it gets the bytes 255, 0, 255.
        for (int k = 0; k < 3; k++)
            frame[40 + 4 * c + k] = (c >> k) & 1 ? 255 : 0;
        frame[40 + 4 * c + 3] = (unsigned char)c;
    }
    Bytes skins(64, 0);
    strcpy((char*)&skins[0], "crate");
    CPackWriter w;
    w.mfAdd("SMMHeader", h.data(), h.size(), PACK_PLAIN);
    w.mfAdd("SMMSt", st.data(), st.size(), PACK_PLAIN);
    w.mfAdd("SMMTris", tris.data(), tris.size(), PACK_PLAIN);
    w.mfAdd("SMMFrames", frame.data(), frame.size(), PACK_PLAIN);
    w.mfAdd("SMMSkins", skins.data(), skins.size(), PACK_PLAIN);
    return w.mfBuild();
}

} // namespace

// Adds a cube with three levels of detail to the skeletal fixture, whose view, entity and buffer
// it reuses. The mesh kind is registered for the length of one test; TearDown replaces it with an
// empty one.
class MeshDraw : public MotionDraw
{
protected:
    CRModelMesh* mpCube = nullptr;

    void SetUp() override
    {
        MotionDraw::SetUp();
        CRModelMesh::mfRegister();
        CV_r_MeshModelLodBias.mValue = 250;
        // The three files are written before the load, which looks for the _1 and _2 levels. Each
        // level is twice the size of the one before.
        mfWrite("cube.nmm", Cube(0.1f, -12.75f));   // -12.75 .. 12.75
        mfWrite("cube_1.nmm", Cube(0.2f, -25.5f));
        mfWrite("cube_2.nmm", Cube(0.4f, -51));
        CModel* m = CModel::mfForName("cube.nmm", 1);
        ASSERT_TRUE(m && m->mType == eMOD_mesh && m->mbLoaded);
        mpCube = static_cast<CRModelMesh*>(m);
        ASSERT_TRUE(mpCube->mpNextLod && mpCube->mpNextLod->mpNextLod);
    }
    void TearDown() override
    {
        MotionDraw::TearDown();
        RegisterModelKind(eMOD_mesh, SModelKind());
    }
};

// Draws the cube from several distances and checks which level is listed and under which key. With
// a bias of 250, distance 100 gives level 0, 300 gives level 1 and 600 gives level 2.
TEST_F(MeshDraw, ListsTheLevelOfItsDistanceWithTheEntityFogAndSkinKey)
{
    SEffector* skin = TestEffector("crate", -1, 4, 0);
    ASSERT_EQ(mpCube->mpCurSkin, skin);
    CRModelMesh* l1 = mpCube->mpNextLod;
    CRModelMesh* l2 = l1->mpNextLod;
    struct
    {
        float        distance;
        uint32_t     flags;
        int          hand, viewFlags;
        float        plane;           // x of a plane the cube must lie in front of
        CRModelMesh* drawn;
    } cases[] = {
        { 100, 0, 1, 0, -1e9f, mpCube },
        { 600, 0, 1, 0, -1e9f, l2 },
        { 300, 0, 1, 0, -1e9f, l1 },
        { 100, 0, 1, 0, 13, nullptr },        // wholly behind x = 13
        { 100, 0, 1, 0, 12, mpCube },         // crossing it
        { 100, RF_VIEWMODEL, 0, 0, -1e9f, nullptr },
        { 100, RF_VIEWMODEL, 1, 1, -1e9f, nullptr },
        { 100, RF_VIEWMODEL, 1, 0, -1e9f, mpCube },
    };
    for (const auto& c : cases)
    {
        gnRenderItems = 0;
        gView.mOrigin[0] = -c.distance;
        // SetUp points this plane's normal along x, so setting the distance is enough to move it.
        gView.mFrustum[1].dist = c.plane;
        mEnt.mnFlags = c.flags;
        CV_r_Hand.mnValue = c.hand;
        gView.mnFlags = c.viewFlags;
        mpCube->mfOcclude();
        if (!c.drawn)
        {
            EXPECT_EQ(gnRenderItems, 0) << c.distance << " " << c.plane << " " << c.flags;
            continue;
        }
        ASSERT_EQ(gnRenderItems, 1) << c.distance << " " << c.plane << " " << c.flags;
        EXPECT_EQ(gRenderItems[0].mpElement, (CRendElement*)c.drawn->mpElement);
        EXPECT_EQ(gRenderItems[0].mnKey, (1u << 18) | skin->mnDrawKey);
    }
    CV_r_NoMeshModel.mnValue = 1;
    gnRenderItems = 0;
    mpCube->mfOcclude();
    EXPECT_EQ(gnRenderItems, 0);
    // Neither fixture's SetUp or TearDown touches this variable, so leaving it on would stop the
    // mesh draws of later tests.
    CV_r_NoMeshModel.mnValue = 0;
}

// Fills the cube under twelve format codes and looks at one vertex each time. The batch already
// holds 2 vertices, so render vertex 7 ends up in slot 9.
TEST_F(MeshDraw, FillWritesFrameZeroByTheVertexFormatCode)
{
    CREMeshSurface* el = mpCube->mpElement;
    ASSERT_NE(el, nullptr);
    // Corners with texture pair 0..3: welding adds render vertices past 8.
    int nv = (int)el->mRenderVerts.size();
    ASSERT_GT(nv, 8);
    // The codes 0, 2, 32 and 5 write no vertex data, yet the checks at the end of the loop expect
    // the vertex and index counts to advance for them too.
    struct { int code; bool writes, texInVertex, texArray, color, normal; } cases[] = {
        { 1, true, true, false, false, false },   { 3, true, true, false, true, false },
        { 8, true, false, true, false, false },   { 10, true, false, true, true, false },
        { 33, true, true, false, false, true },   { 35, true, true, false, true, true },
        { 40, true, false, true, false, true },   { 42, true, false, true, true, true },
        { 0, false, false, false, false, false }, { 2, false, false, false, false, false },
        { 32, false, false, false, false, false }, { 5, false, false, false, false, false },
    };
    for (const auto& c : cases)
    {
        UseBuffer(64, 64, c.code);
        gRenderBuf.nVerts = 2;
        el->mfFill();
        // Render vertex 7 is corner 7: (12.75, 12.75, 12.75), normal index 7.
        unsigned rv = el->mRenderVerts[7];
        ASSERT_EQ(rv & 0xFFFF, 7u);
        int   t = (int)(rv >> 16);
        float s = mpCube->mTexCoords[2 * t], tt = mpCube->mTexCoords[2 * t + 1];
        const float* v = Vert(2 + 7);
        EXPECT_EQ(v[0] == 12.75f && v[1] == 12.75f && v[2] == 12.75f, c.writes) << c.code;
        // The vertex buffer starts as zeros, so a texture pair of (0, 0) would look written when
        // it was not; the last condition rules that out.
        EXPECT_EQ(c.texInVertex, v[4] == s && v[5] == tt && (s != 0 || tt != 0)) << c.code;
        EXPECT_EQ(c.texArray, mTexCoords[2 * 9] == s && mTexCoords[2 * 9 + 1] == tt) << c.code;
        EXPECT_EQ(Color(9) == 0xFFFFFFFFu, c.color) << c.code;
        const SVec3& n = NormalTable.mNormals[7];
        EXPECT_EQ(mNormals[4 * 9] == n.x && mNormals[4 * 9 + 1] == n.y && mNormals[4 * 9 + 2] == n.z, c.normal)
            << c.code;
        // The indices carry the vertices already in the batch.
        EXPECT_EQ(gRenderBuf.nVerts, 2 + nv);
        EXPECT_EQ(gRenderBuf.nIndices, 36);
        // Both ends of the 36 indices are checked for the offset of 2 that the vertices already in
        // the batch call for.
        EXPECT_EQ(mIndices[0], el->mIndexes[0] + 2);
        EXPECT_EQ(mIndices[35], el->mIndexes[35] + 2);
    }
}
