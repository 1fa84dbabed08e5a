// The pose evaluation of the skeletal model: the rotation orders against
// hand-turned points, and the translation of a child under its parent.
#include "MotionFixture.h"
#include <array>
#include <string>
#include <cstring>
#include "RenderDll/Common/RenderMath.h"

typedef std::array<float, 3> P3;

// A point (row vector) times a quarter turn: roll +90 about X, pitch +90
// about Y, yaw -90 about Z.
static P3 Roll90(P3 p) { return { p[0], -p[2], p[1] }; }
static P3 Pitch90(P3 p) { return { p[2], p[1], -p[0] }; }
static P3 YawM90(P3 p) { return { p[1], -p[0], p[2] }; }

class RestPose : public CMotionTest
{
};

TEST_F(RestPose, RotationOrdersAgainstHandTurnedPoints)
{
    // The order the rotations are multiplied in; a vertex meets them in
    // reverse, then the translation.
    const char* orders[8] = { "", "PYR", "RPY", "YRP", "RYP", "PRY", "YPR", "" };
    for (int order = 0; order < 8; order++)
    {
        SCOPED_TRACE(order);
        CRModelMotion m;
        m.mBones.resize(1);
        SMotionBone& b = m.mBones[0];
        memset(b.mTrans, 0, sizeof(b.mTrans));
        memset(b.mAngles, 0, sizeof(b.mAngles));
        const float origin[3] = { 10, 20, 30 }, angles[3] = { 90, -90, 90 };
        memcpy(b.mRestOrigin, origin, sizeof(origin));
        memcpy(b.mRestAngles, angles, sizeof(angles));
        b.mnOptions = order | BONEOPT_TRANSLATE;
        b.mnFlags = 0;
        m.mnRoot = 0;
        m.mfTransformBones(nullptr, false);

        P3 p = { 1, 2, 3 };
        std::string seq = orders[order];
        for (auto it = seq.rbegin(); it != seq.rend(); ++it)
            p = *it == 'P' ? Pitch90(p) : *it == 'Y' ? YawM90(p) : Roll90(p);
        for (int k = 0; k < 3; k++)
        {
            float got = 1 * b.mMatrix[k] + 2 * b.mMatrix[4 + k] + 3 * b.mMatrix[8 + k] + b.mMatrix[12 + k];
            EXPECT_NEAR(got, p[k] + origin[k], 1e-4f) << "axis " << k;
        }
    }
}

TEST_F(RestPose, ChildFollowsItsParentAndAnimatedOffsets)
{
    CRModelMotion m;
    m.mBones.resize(2);
    for (SMotionBone& b : m.mBones)
    {
        memset(b.mTrans, 0, sizeof(b.mTrans));
        memset(b.mAngles, 0, sizeof(b.mAngles));
        memset(b.mRestAngles, 0, sizeof(b.mRestAngles));
        memset(b.mRestOrigin, 0, sizeof(b.mRestOrigin));
        b.mnOptions = 2 | BONEOPT_TRANSLATE;
        b.mnFlags = 0;
    }
    m.mBones[0].mChilds = { 1 };
    m.mBones[0].mAngles[1] = -90;      // animated yaw of the parent
    m.mBones[1].mRestOrigin[0] = 5;    // the child sits 5 along x
    m.mBones[1].mTrans[0] = 1;         // and is pushed one further
    m.mnRoot = 0;
    m.mbRigid = 0;
    m.mfTransformBones(nullptr, true);
    // (6, 0, 0) turned by the parent's yaw of -90 about Z.
    const float* t = &m.mBones[1].mMatrix[12];
    P3 want = YawM90({ 6, 0, 0 });
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(t[k], want[k], 1e-4f);
    // The skinning inverse undoes the world matrix.
    float out[16];
    MatrixMultiply4(m.mBones[1].mMatrix, m.mBones[1].mInvMatrix, out);
    for (int k = 0; k < 16; k++)
        EXPECT_NEAR(out[k], k % 5 == 0 ? 1.0f : 0.0f, 1e-4f) << k;
}
