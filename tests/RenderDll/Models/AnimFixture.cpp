/*
 * Builds a four-bone skeleton in memory, compiles animation text for it and records the callbacks
 * that playback makes. The callbacks are static and receive only the engine object, so they reach
 * the running test through spCurrent, which is set at the end of SetUp and cleared in TearDown.
 * LinearScript writes text whose root position equals the frame number, and OnEvent relies on this
 * to recover the key.
 */
#include "AnimFixture.h"
#include <cstring>

CAnimTest* CAnimTest::spCurrent = nullptr;

void CAnimTest::SetUp()
{
    const char* names[4] = { "Pelvis", "Chest", "Head+1", "Leg" };
    mModel.mBones.resize(4);
    for (int i = 0; i < 4; i++)
    {
        SMotionBone& b = mModel.mBones[i];
        memset(&b.mName, 0, sizeof(b.mName));
        strcpy(b.mName, names[i]);
        b.mnIndex = i;
        b.mnAlias = b.mnZone = -1;
        memset(b.mTrans, 0, sizeof(b.mTrans));
        memset(b.mAngles, 0, sizeof(b.mAngles));
        memset(b.mRestOrigin, 0, sizeof(b.mRestOrigin));
        memset(b.mRestAngles, 0, sizeof(b.mRestAngles));
        for (int k = 0; k < 3; k++)
        {
            b.mMins[k] = -1;
            b.mMaxs[k] = 1;
        }
        b.mnOptions = BONEOPT_TRANSLATE | 6;
        b.mnFlags = 0;
        b.mnStamp = 0;
        b.mnFirstVertex = 0;
        b.mnNumVertexes = 1;
        b.mnCurEffector = 0;
        b.mpCurEffector = nullptr;
    }
    mModel.mBones[1].mRestOrigin[2] = 10;
    mModel.mBones[2].mRestOrigin[2] = 5;
    mModel.mBones[3].mRestOrigin[2] = -10;
    mModel.mBones[0].mChilds = { 1, 3 };
    mModel.mBones[1].mChilds = { 2 };
    mModel.mnRoot = 0;
    mModel.mbLoaded = 1;
    spCurrent = this;
}

void CAnimTest::TearDown()
{
    delete mpSet;
    // The model is a member and outlives this call, so it must not keep a pointer to the deleted
    // set.
    mModel.mpAnim = nullptr;
    spCurrent = nullptr;
}

void CAnimTest::mfCompile(const std::string& text, float scale)
{
    delete mpSet;
    mpSet = new CMAnimation;
    mpSet->mpOwner = &mModel;
    mpSet->mfScale = scale;
    // The compiler takes a writable, zero-terminated buffer, hence the copy of the text.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    mpSet->mfCompileScript(buf.data());
    mModel.mpAnim = mpSet;
}

void CAnimTest::OnEvent(CModelUser* u)
{
    CAnimTest* t = spCurrent;
    // The key is read back from the root's x, rounded to the nearest whole number: 2.9999 gives 3.
    // A negative x is recorded as -1.
    t->mCalls.push_back({ 'e', t->mModel.mBones[0].mTrans[0] >= 0 ? (int)(t->mModel.mBones[0].mTrans[0] + 0.5f) : -1,
                          static_cast<CTestUser*>(u)->eventTime, {} });
    // The hook runs after the call is recorded, so it can look at mCalls.back().
    if (t->mpfnOnEvent)
        t->mpfnOnEvent(t);
}

void CAnimTest::OnRoot(CModelUser*, float* delta)
{
    CAnimTest* t = spCurrent;
    t->mCalls.push_back({ 'r', 0, 0, { delta[0], delta[1], delta[2] } });
}

void CAnimTest::OnEnd(CModelUser*)
{
    spCurrent->mCalls.push_back({ 'x', 0, 0, {} });
}

std::string LinearScript(const std::vector<std::string>& actions, int last, const char* frameTime)
{
    // All the actions share one script block. With last = 3 each gets root keys 0 to 3, and frame
    // 3 is written as TransZ = -3, which is read as x = 3.
    std::string s = ".StartScript\nVersion = 1.0\n";
    for (const std::string& a : actions)
    {
        s += ".Action '" + a + "' {\n Input { Var 'FrameTime' = " + frameTime + " }\n Bone 'Pelvis' {\n";
        // TransZ = -x in the file's axes.
        for (int f = 0; f <= last; f++)
            s += "  KeyFrame '" + std::to_string(f) + "' { TransZ = " + std::to_string(-f) + " }\n";
        s += " }\n Bone 'Chest' {\n  KeyFrame '0' { RotY = 10 }\n }\n}\n";
    }
    return s + ".EndScript\n";
}
