// What the engine asks of a skeletal model: damage zones, bone positions,
// alias frames and traces against the bones' boxes.
#include "AnimFixture.h"
#include "Engine/World/Trace.h"
#include "RenderDll/Common/DriverServices.h"
#include <array>
#include <algorithm>
#include <cmath>

namespace
{
// Stands in for the engine's box hulls: BoxHead stores a box and returns its index, and TraceBox
// looks it up by that index. SetUp empties the list, so an index is good for one test only.
std::vector<std::array<float, 6>> gBoxes;

int BoxHead(const float* mins, const float* maxs)
{
    gBoxes.push_back({ mins[0], mins[1], mins[2], maxs[0], maxs[1], maxs[2] });
    return (int)gBoxes.size() - 1;
}

// A point segment against the box by slabs.
STrace* TraceBox(STrace* out, const float* s, const float* e, const float*, const float*, int head, int)
{
    *out = STrace{};
    // A fraction of 1 means no hit, and each early return below leaves it so.
    out->fraction = 1;
    const auto& b = gBoxes.at(head);
    float enter = -1, leave = 1;
    int axis = -1;
    float sign = 0;
    for (int k = 0; k < 3; k++)
    {
        float d = e[k] - s[k];
        // The segment runs parallel to this pair of faces. Dividing would fail, so the start point
        // alone decides: outside is a miss, inside puts no limit on the other axes.
        if (d == 0)
        {
            if (s[k] < b[k] || s[k] > b[3 + k])
                return out;
            continue;
        }
        float t0 = (b[k] - s[k]) / d, t1 = (b[3 + k] - s[k]) / d;
        // Moving towards larger values meets the low face, whose normal is -1. Moving the other
        // way swaps the two times and meets the high face, normal +1.
        float sg = -1;
        if (t0 > t1)
        {
            std::swap(t0, t1);
            sg = 1;
        }
        // The segment is inside the box only once it has entered all slabs, so the latest entry
        // counts, and with it the face that was hit.
        if (t0 > enter)
        {
            enter = t0;
            axis = k;
            sign = sg;
        }
        leave = std::min(leave, t1);
    }
    // A start inside the box gives a negative entry time and counts as a miss, as does a box that
    // is left on one axis before it is entered on another.
    if (axis >= 0 && enter >= 0 && enter <= leave)
    {
        out->fraction = enter;
        out->plane.normal[axis] = sign;
    }
    return out;
}
} // namespace

class MotionRuntime : public CAnimTest
{
protected:
    SEngineServices mSaved;
    void SetUp() override
    {
        // The base fixture goes first, so mSaved holds the services as it left them; TearDown
        // undoes both in reverse order.
        CAnimTest::SetUp();
        mSaved = gServices;
        gServices.fnBoxHeadnode = BoxHead;
        gServices.fnTraceWorld = TraceBox;
        gBoxes.clear();
        mModel.mBones[2].mRestOrigin[0] = 5;   // Head at (5, 0, 15) in the model
        mModel.mZones.resize(2);
        // Zone 0 covers Head and zone 1 covers bone 1, while bone 0 stays outside any zone. The
        // link is stored both ways, in the zone's bone list and in the bone's mnZone, and both are
        // set here.
        mModel.mZones[0].mBones = { 2 };
        mModel.mZones[0].mfTakeDamage = 2.0f;
        mModel.mZones[0].mnType = 3;
        mModel.mZones[1].mBones = { 1 };
        mModel.mZones[1].mfTakeDamage = 0;
        mModel.mZones[1].mnType = 0;
        mModel.mBones[2].mnZone = 0;
        mModel.mBones[1].mnZone = 1;
        mModel.mAliases.push_back({ "Neck", 2 });
        // Yaw 90 turns Head's (5, 0, 15) into (0, 5, 15), and the origin moves it to (100, 5, 15).
        // The tests below rely on that point.
        mUser.origin[0] = 100;
        mUser.angles[1] = 90;
    }
    void TearDown() override
    {
        gServices = mSaved;
        CAnimTest::TearDown();
    }
};

TEST_F(MotionRuntime, DamageZonesClampAndLevel)
{
    EXPECT_EQ(mModel.mfGetBoneScale(0), 1.0f) << "no zone";
    EXPECT_EQ(mModel.mfGetBoneZone(0), -1);
    EXPECT_EQ(mModel.mfGetZoneType(0), -1);
    EXPECT_EQ(mModel.mfAddBoneDamage(&mUser, 10, 0, 0, 100), -1);
    EXPECT_EQ(mModel.mfGetBoneScale(99), 1.0f);
    EXPECT_EQ(mModel.mfGetBoneScale(2), 2.0f);
    EXPECT_EQ(mModel.mfGetBoneScale(1), 1.0f) << "a factor of 0 counts as 1";
    EXPECT_EQ(mModel.mfGetZoneType(2), 3);

    // Each row starts from 5 points: -10 stops at 0, 40 gives 45, 200 stops at 100. The zone's
    // factor of 2 is not applied. In the last row the damage is at its maximum of 25 and the level
    // is still 0, so the level goes by points, not by the share of the maximum.
    struct { float damage, maximum, value; int level; } rows[] = {
        { -10, 100, 0, 0 }, { 40, 100, 45, 1 }, { 45, 100, 50, 2 }, { 200, 100, 100, 2 }, { 20, 25, 25, 0 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE(r.damage);
        mUser.damage[0] = 5;
        EXPECT_EQ(mModel.mfAddBoneDamage(&mUser, r.damage, 2, 0, r.maximum), mUser.skin);
        EXPECT_FLOAT_EQ(mUser.damage[0], r.value);
        EXPECT_EQ(mUser.levels[0], r.level);
    }
    mUser.damage[0] = mUser.damage[1] = 0;
    // Without a bone, the damage goes to both zones in full.
    EXPECT_EQ(mModel.mfAddDamage(&mUser, 35, 0, 100), 0);
    EXPECT_FLOAT_EQ(mUser.damage[0], 35);
    EXPECT_FLOAT_EQ(mUser.damage[1], 35);
    EXPECT_EQ(mUser.levels[1], 1);
}

TEST_F(MotionRuntime, BonePositionsAndAliasFrames)
{
    float out[3] = { 7, 7, 7 };
    mModel.mfGetBonePos(&mUser, "Nape", out);
    EXPECT_EQ(out[0], 7) << "an unknown alias leaves the output";
    // The alias is stored as Neck, so this also shows that case is ignored.
    mModel.mfGetBonePos(&mUser, "neck", out);
    EXPECT_NEAR(out[0], 100, 1e-4);   // yaw 90 turns +x into +y
    EXPECT_NEAR(out[1], 5, 1e-4);
    EXPECT_NEAR(out[2], 15, 1e-4);

    float frame[12];
    // No user is passed, so the frame is in model space: the origin first, then three axes, here
    // unturned.
    ASSERT_EQ(mModel.mfGetAliasFrame(&mState, "Neck", frame), 1);
    const float expected[12] = { 5, 0, 15, 1, 0, 0, 0, 1, 0, 0, 0, 1 };
    for (int k = 0; k < 12; k++)
        EXPECT_NEAR(frame[k], expected[k], 1e-5) << k;
    EXPECT_EQ(mModel.mfGetAliasFrame(&mState, "Nape", frame), 0);
    EXPECT_EQ(mModel.mfGetBoneByName("NECK"), 2);
}

TEST_F(MotionRuntime, TracesHitTheNearestBoneBox)
{
    STrace tr{};
    // A vertical line straight down through Head's place in the world.
    float start[3] = { 100, 5, 100 }, end[3] = { 100, 5, -100 };
    SBoneTraceRequest req = { start, end, nullptr, nullptr };
    ASSERT_EQ(mModel.mfTraceBones(&mState, &tr, &req, &mUser), 1);
    // The field carries the bone index: Head is bone 2, though its zone is 0.
    EXPECT_EQ(tr.zone, 2);
    // Head's box ends one unit above its origin, at 16. The trace falls 84 of its 200 units to
    // reach it, a fraction of 0.42.
    EXPECT_NEAR(tr.fraction, (100 - 16) / 200.0f, 1e-4);
    EXPECT_NEAR(tr.endpos[2], 16, 1e-3);
    EXPECT_NEAR(tr.plane.normal[2], 1, 1e-5);

    start[1] = end[1] = 2.5f;   // between the body and the head
    tr = STrace{};
    EXPECT_EQ(mModel.mfTraceBones(&mState, &tr, &req, &mUser), 0);
    EXPECT_EQ(tr.zone, -1);

    // Back on the line that hit before, so only the cleared flag can explain the 0.
    mModel.mbLoaded = 0;
    start[1] = end[1] = 5;
    EXPECT_EQ(mModel.mfTraceBones(&mState, &tr, &req, &mUser), 0);
}
