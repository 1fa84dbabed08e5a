// Players and weapons in a listen server on the duel level: the actions the
// local player's body plays, the view weapon, the footsteps and the damage
// kick, each waited for frame by frame with a generous bound.
#include "ListenFixture.h"
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <map>
#include <memory>
#include <vector>
#include "DuelLevel.h"
#include "EffectorTable.h"
#include "TempDir.h"
#include "Engine/Client/Material.h"
#include "Engine/Sound/Sound.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/ModelBsp.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "RenderDll/Common/Models/MAnimation.h"
#include "RenderDll/Common/Models/ModelMotion.h"
#include "Engine/Server/Game/GameObjects/PlayerAnim.h"

extern CVariable cv_Developer;
int ViewWeaponModelIndex(int row);

namespace {

struct SPlayedSound { int index, flags, volume; };
// Sound names by the index handed out for them (from 2000 up).
std::vector<std::string> gSoundNames;
int IndexSound(const char* name, int)
{
    gSoundNames.push_back(name);
    return 1999 + (int)gSoundNames.size();
}
std::string SoundName(int index)
{
    return index >= 2000 && index < 2000 + (int)gSoundNames.size() ? gSoundNames[index - 2000] : "";
}
std::vector<SPlayedSound> gHeard;
void Hear(int index, int, int, int flags, const float*, const float*, const float*, int, int volume)
{
    gHeard.push_back({ index, flags, volume });
}

// The recording render with a table of effectors by name, so that the
// effects of the media rows tell apart, and own instances that end with
// their records' lives.
class CNamedEffectorRender : public CRecordingRender, public CEffectorTable
{
public:
    SEffector* mfEfForName(const char* name, int, int, int) override { return mfForName(name); }
    SEffector* mfCloneEf(SEffector* ef) override { return mfClone(ef); }
    void mfFreeEf(SEffector* ef) override { mfFree(ef); }
};

class ListenPlayers : public ListenServer
{
protected:
    CTempDir mMaps{ "norva-duel-" };

    void SetUp() override
    {
        ListenServer::SetUp();
        std::string error;
        const std::string level = DuelLevelFile(error);
        ASSERT_FALSE(level.empty()) << error;
        std::ofstream(mMaps / "duel.nlv", std::ios::binary) << level;
        static char maps[512];
        snprintf(maps, sizeof maps, "%s/", mMaps.mfPath().c_str());
        gServices.szMapsPath = maps;
        if (!cv_Developer.mfIsRegistered())
            cv_Developer.mfRegister();
        cv_Developer.mfSet("1");
        gHeard.clear();
        gClientLink.mpfnSoundPlay = Hear;
        gCmd.mfExecuteString("lev duel", CMD_SOURCE_LOCAL);
        ASSERT_TRUE(gServer.mbActive) << mSys.mText;
        ASSERT_TRUE(Until([] { return gcCLG.mFrameValid && gcCLG.mPlayerObject; }, 300)) << mSys.mText;
    }
    void TearDown() override
    {
        if (gpRender == &mNamed)
        {
            gcCLG.mfNewGame();      // the objects let their effectors go while the render object lives
            gpRender = &mRender;
            gpppEffectors = nullptr;
        }
        v_ThirdPerson.mfSet("0");
        cv_Developer.mfSet("0");
        gClient.mInput.mMoveForward.mnState = 0;
        gClient.mInput.mViewAngles[0] = 0;
        ListenServer::TearDown();
    }
    // The media rows load their effectors on first use from a render object
    // that names them, so that the rows' local effects tell apart.
    CNamedEffectorRender mNamed;
    void UseNamedEffectors()
    {
        gpRender = &mNamed;
        gpppEffectors = &mNamed.mpTable;
    }
    // The record of a row's first effector, loaded now.
    STimedEf* RowEffector(int row)
    {
        const int handle = gcCLG.mfMedia(row, 0, 0, 1)->handle;
        return handle > 0 ? static_cast<STimedEf*>(mNamed.mTable[handle]) : nullptr;
    }
    // The stub renderer compiles no effectors: every surface takes marks.
    static void MarkableWorld()
    {
        static SEffector wall;
        for (int i = 0; i < gWorld.mcpModel->mSurfaces.mnUse; i++)
            gWorld.mcpModel->mSurfaces.mpData[i].effector = &wall;
    }
    // The corners of a row's mark polygons on the far wall (x 512 or -512,
    // by the spawn).
    static int MarkCornersOnTheFarWall(int row)
    {
        const int handle = gcCLG.mfMedia(row, 0, 0, 1)->handle;
        int n = 0;
        for (SMarkObj* m = gcCLG.mActiveMarks.next; m && m != &gcCLG.mActiveMarks; m = m->next)
            for (int v = 0; v < m->count && v < CG_MARK_VERTS; v++)
                n += m->effector == handle && std::fabs(std::fabs(m->verts[v].x) - 512) <= 1;
        return n;
    }
    // The local effects (not pieces) of a row's effector.
    static int LocalEffects(int row)
    {
        const int handle = gcCLG.mfMedia(row, 0, 0, 1)->handle;
        int n = 0;
        for (CCObject* o : gcCLG.mpLocal)
            n += o && o->mCurrent.eCLOBType != CLOB_DEBRIS && o->mCurrent.clefindex == handle;
        return n;
    }
    // How often any sound of a row was heard.
    static int Heard(int row)
    {
        std::vector<int> handles;
        for (int v = 0; v < gcCLG.mpMedia[row][0].count; v++)
            handles.push_back(gcCLG.mfMedia(row, v, 0, 1)->handle);
        int n = 0;
        for (const SPlayedSound& h : gHeard)
            n += std::find(handles.begin(), handles.end(), h.index) != handles.end();
        return n;
    }
    // Runs frames until the condition holds; false after the bound.
    bool Until(const std::function<bool()>& done, int frames = 1500)
    {
        for (int i = 0; i < frames; i++)
        {
            if (done())
                return true;
            Frame();
        }
        return done();
    }
    // The action a channel (1-4) of the local player's body plays, "" none.
    static std::string Playing(int channel)
    {
        CCObject* o = gcCLG.mPlayerObject;
        const int action = o ? o->mModelInfo.channels[channel - 1].action : 0;
        CModel* m = ModelAt((unsigned char)(o ? o->mCurrent.ModIndex : 0));
        CMAnimation* set = m && m->mType == eMOD_motion ? static_cast<CRModelMotion*>(m)->mfActiveAnim() : nullptr;
        if (!set || action <= 0 || action > (int)set->mActions.size())
            return "";
        return set->mActions[action - 1]->mName;
    }
    static bool Legs(const char* name) { return Playing(1) == name || Playing(3) == name; }
};

TEST_F(ListenPlayers, TheBodyRunsSwitchesAndAimsInThirdPerson)
{
    v_ThirdPerson.mfSet("1");
    ASSERT_TRUE(Until([] { return Legs("staying_legs"); })) << "legs " << Playing(1) << " / " << Playing(3);
    gClient.mInput.mMoveForward.mnState = KB_DOWN;
    ASSERT_TRUE(Until([] { return Legs("running_legs"); }, 300)) << Playing(1);
    gClient.mInput.mMoveForward.mnState = 0;
    ASSERT_TRUE(Until([] { return Legs("staying_legs"); }, 600)) << Playing(1);

    gCmd.mfExecuteString("give all", CMD_SOURCE_LOCAL);
    ASSERT_TRUE(Until([] { return (gcCLG.mPredicted.stats[7] & (1 << 5)) != 0; })) << mSys.mText;
    gCmd.mfExecuteString("weapon 5", CMD_SOURCE_LOCAL);
    ASSERT_TRUE(Until([] { return Playing(2) == "switching_pistol"; })) << Playing(2);
    ASSERT_TRUE(Until([] { return Playing(2) == "switching_rlauncher"; })) << Playing(2);
    const SAnimChannel& torso = gcCLG.mPlayerObject->mModelInfo.channels[1];
    EXPECT_EQ(torso.first, 20);
    EXPECT_EQ(torso.last, 40);
    ASSERT_TRUE(Until([] { return Playing(2) == "staying_rlauncher"; })) << Playing(2);
    gcCLG.mfResolveItem(5);
    EXPECT_EQ(gcCLG.mPlayerObject->mWeaponAttached, (unsigned char)gcCLG.maItems[5].mnHandsModel);
    EXPECT_NE(gcCLG.mPlayerObject->mWeaponAttached, 0);

    // the waist and neck follow the pitch
    gClient.mInput.mViewAngles[0] = 20;
    ASSERT_TRUE(Until([] { return fabsf(gcCLG.mPredicted.viewangles[0] - 20) < 0.5f; }, 100));
    Frame();
    CCObject* me = gcCLG.mPlayerObject;
    CModel* m = ModelAt((unsigned char)me->mCurrent.ModIndex);
    ASSERT_NE(m, nullptr);
    const float pitch = gcCLG.mPredicted.viewangles[0];
    const SBoneController& waist = me->mModelInfo.bones[m->mfGetBoneZone(m->mfGetBoneByName("Waist"))];
    const SBoneController& neck = me->mModelInfo.bones[m->mfGetBoneZone(m->mfGetBoneByName("Neck"))];
    EXPECT_NEAR(waist.angles[1], -0.75f * pitch, 0.5f);
    EXPECT_NEAR(neck.angles[2], -0.75f * pitch, 0.5f);
}

TEST_F(ListenPlayers, TheViewWeaponFootstepsAndTheLavaKickInFirstPerson)
{
    ASSERT_TRUE(Until([] { return gcCLG.mpViewWeapon->mCurrent.ModIndex == ViewWeaponModelIndex(0); }))
        << gcCLG.mpViewWeapon->mCurrent.ModIndex;
    EXPECT_NE(ViewWeaponModelIndex(0), 0);
    EXPECT_EQ(gcCLG.mpViewWeapon->mCurrent.renderfx, 0x4000800);
    UseNamedEffectors();
    bool inScene = false;
    for (int i = 1; i < gcCLG.mnNumScene; i++)
        inScene |= gcCLG.mpScene[i] == gcCLG.mpViewWeapon;
    EXPECT_TRUE(inScene);
    gCmd.mfExecuteString("give all", CMD_SOURCE_LOCAL);
    ASSERT_TRUE(Until([] { return (gcCLG.mPredicted.stats[7] & (1 << 5)) != 0; }));
    gCmd.mfExecuteString("weapon 5", CMD_SOURCE_LOCAL);
    ASSERT_TRUE(Until([] { return gcCLG.mpViewWeapon->mCurrent.ModIndex == ViewWeaponModelIndex(5); }))
        << gcCLG.mpViewWeapon->mCurrent.ModIndex;

    // standing: one step, then none
    gHeard.clear();
    Until([] { return false; }, 100);
    auto Steps = [] {
        int n = 0;
        for (const SPlayedSound& s : gHeard)
            n += s.flags == 0x23;
        return n;
    };
    EXPECT_LE(Steps(), 1);
    gHeard.clear();
    Until([] { return false; }, 50);
    EXPECT_EQ(Steps(), 0);

    // The stub renderer compiles no effectors: the level's surfaces get one
    // of Stone with its two steps, as the system script declares them.
    CMaterial* stone = CMaterial::mfForName("Stone", 0);
    stone->mFootSound = 501;
    stone->mRFootSound = 502;
    static SEffector stoneEf;
    stoneEf.mpMaterial = stone;
    for (int i = 0; i < gWorld.mcpModel->mTexInfo.mnUse; i++)
        gWorld.mcpModel->mTexInfo.mpData[i].effector = &stoneEf;

    // running on stone: steps at 204 or 163 by speed, the feet alternating;
    // the lane ahead runs into the lava, whose damage kicks the view
    // Spawns are random: the run goes away from the pit in the middle first,
    // then turns round into it.
    auto Face = [](bool centre) {
        const float* o = gcCLG.mPredicted.origin;
        const float yaw = atan2f(-o[1], -o[0]) * 180 / (float)M_PI + (centre ? 0 : 180);
        // The command's angles are the view less the spawn's turn.
        gClient.mInput.mViewAngles[1] += std::remainder(yaw - gcCLG.mPredicted.viewangles[1], 360.0f);
    };
    Face(false);
    gSoundNames.clear();
    gClientLink.mpfnSoundIndex = IndexSound;
    gClient.mInput.mMoveForward.mnState = KB_DOWN;
    ASSERT_TRUE(Until([&] { return Steps() >= 3; }, 400)) << "no steps: " << gHeard.size();
    Until([] { return false; }, 25);
    std::vector<SPlayedSound> steps;
    for (const SPlayedSound& s : gHeard)
        if (s.flags == 0x23)
            steps.push_back(s);
    // The foot turns at every step test, also one that finds the body
    // between two drawn places (no speed): both feet are heard, not always
    // in turn.
    int feet[2] = {};
    for (const SPlayedSound& st : steps)
    {
        EXPECT_TRUE(st.volume == 204 || st.volume == 163) << st.volume;
        EXPECT_TRUE(st.index == 501 || st.index == 502) << st.index;
        feet[st.index == 502]++;
    }
    EXPECT_GT(feet[0], 0);
    EXPECT_GT(feet[1], 0);
    ASSERT_TRUE(Until([&] {
        Face(true);
        return gcCLG.mDamageKick > 0;
    }, 1500)) << "at " << gcCLG.mPredicted.origin[0] << " " << gcCLG.mPredicted.origin[1] << " "
              << gcCLG.mPredicted.origin[2] << " yaw " << gcCLG.mPredicted.viewangles[1] << " health "
              << gcCLG.mPredicted.stats[0] << " damage " << gcCLG.mPredicted.damageEvent << "no damage in the lava";
    EXPECT_GE(gcCLG.mDamageKick, 5);
    EXPECT_LE(gcCLG.mDamageKick, 10);
    EXPECT_FLOAT_EQ(gcCLG.mDamageEnd, gcCLG.mDamageClock + 0.5f);

    // The screen's blood (row 22) in every frame of the half second after
    // the damage, 8 units before the eye in the middle of the view (the
    // lava hurts from no side), then none until the next damage.
    gClient.mInput.mMoveForward.mnState = 0;
    std::vector<int> blood;
    for (int v = 0; v < gcCLG.mpMedia[22][0].count; v++)
        blood.push_back(gcCLG.mfMedia(22, v, 0, 1)->handle);
    const float damaged = gcCLG.mDamageTime;
    Frame();    // the frame that took the damage drew its sprites before
    int shown = 0, late = 0, frames = 0;
    Until([&] {
        if (gcCLG.mDamageTime != damaged)
            return true;    // the lava's next damage
        const float t = gcCLG.mTime - damaged;
        const SSpriteRecord* r = nullptr;
        for (int i = 0; i < gcCLG.mnNumSprites && !r; i++)
            if (std::find(blood.begin(), blood.end(), gcCLG.mSprites[i].mnEffector) != blood.end())
                r = &gcCLG.mSprites[i];
        if (t < 0.48f)
        {
            frames++;
            if (r)
            {
                shown++;
                for (int k = 0; k < 3; k++)
                    EXPECT_NEAR(r->mOrigin[k], gcCLG.mViewOrigin[k] + 8 * gcCLG.mViewAxis[0][k], 0.01f) << k;
            }
        }
        else if (t > 0.52f)
            late += r != nullptr;
        return t > 0.7f;
    }, 100);
    EXPECT_GT(frames, 0);
    EXPECT_EQ(shown, frames) << "the screen's blood in each frame of its half second";
    EXPECT_EQ(late, 0) << "the screen's blood after its half second";

    // The pain sound of the health left, from the body's voice folder,
    // once the health has dropped.
    auto pains = [] {
        std::vector<std::string> out;
        for (const SPlayedSound& h : gHeard)
        {
            const std::string name = SoundName(h.index);
            if (name.rfind("player/", 0) == 0 && name.find("/pain") != std::string::npos)
                out.push_back(name.substr(name.rfind('/')));
        }
        return out;
    };
    ASSERT_TRUE(Until([&] { return !pains().empty(); }, 100)) << "no pain sound";
    const int health = gcCLG.mPredicted.stats[0];
    const char* pain = health < 25 ? "/pain25.wav" : health < 50 ? "/pain50.wav" : health < 75 ? "/pain75.wav"
                                                                                    : "/pain100.wav";
    EXPECT_EQ(pains(), std::vector<std::string>{ pain }) << "health " << health;
}

TEST_F(ListenPlayers, ARocketFiresFliesWithItsLightAndSoundAndBurstsIntoDebris)
{
    cg_ShowEvents.mfSet("1");
    gCmd.mfExecuteString("give all", CMD_SOURCE_LOCAL);
    ASSERT_TRUE(Until([] { return (gcCLG.mPredicted.stats[7] & (1 << 5)) != 0; }));
    gCmd.mfExecuteString("weapon 5", CMD_SOURCE_LOCAL);
    ASSERT_TRUE(Until([] { return gcCLG.mpViewWeapon->mCurrent.ModIndex == ViewWeaponModelIndex(5); }, 600));
    Until([] { return false; }, 50);
    const SWeaponInfo* rocket = gcCLG.mfWeaponInfo(5);
    ASSERT_GT(rocket->mnFlightSound, 0);
    UseNamedEffectors();
    MarkableWorld();
    // The blast's two effects play 0.3 s and 0.5 s.
    for (int row : { 8, 9 })
    {
        STimedEf* e = RowEffector(row);
        ASSERT_NE(e, nullptr) << row;
        e->mLife = row == 8 ? 0.3f : 0.5f;
    }
    mSys.mfClear();
    gHeard.clear();
    gClient.mInput.mFire.mnState = 1;
    bool missile = false, light = false, fly = false;
    auto kind = [](int k) {
        int n = 0;
        for (CCObject* o : gcCLG.mpLocal)
            n += o && o->mCurrent.eCLOBType == k;
        return n;
    };
    int debris = 0;
    std::set<float> puffs;
    std::string firing;
    // The frames whose body carries the muzzle flash, and the shot's frame.
    std::vector<int> flashFrames;
    int frame = 0, shotFrame = -1;
    const bool burst = Until([&] {
        frame++;
        if (mSys.mfSaid(5, "Event: 72 (WeaponFire)"))
        {
            gClient.mInput.mFire.mnState = 0;
            if (firing.empty())
                firing = Playing(4);
            if (shotFrame < 0)
                shotFrame = frame;
        }
        if (gcCLG.mPlayerObject && (gcCLG.mPlayerObject->mCurrent.renderfx & RFX_MUZZLEFLASH))
            flashFrames.push_back(frame);
        for (int i = 1; i < gcCLG.mnNumScene; i++)
            if (gcCLG.mpScene[i] && gcCLG.mpScene[i]->mCurrent.eCLOBType == CLOB_MISSILE)
                missile |= gcCLG.mpScene[i]->mCurrent.ModIndex == rocket->mnMissileModel;
        for (int i = 0; i < gcCLG.mnNumDLights; i++)
        {
            const SDLight& l = gcCLG.mDLights[i];
            light |= l.mRadius == 200 && l.mColor[0] == 1 && l.mColor[1] == 0.75f && l.mColor[2] == 0;
        }
        for (const SPlayedSound& h : gHeard)
            fly |= h.index == rocket->mnFlightSound && h.flags == 147;
        debris = kind(CLOB_DEBRIS);
        // The trail's smoke: sprites of row 1 with their own start times.
        const int smoke = gcCLG.mfMedia(1, 0, 0, 1)->handle;
        for (SCGSprite* sp = gcCLG.mActiveSprites.next; sp && sp != &gcCLG.mActiveSprites; sp = sp->next)
            if (sp->mNumFrames > 0 && sp->mFrames[0] == smoke)
                puffs.insert(sp->mStart);
        return mSys.mfSaid(5, "Event: 35 (RocketMark)");
    }, 1500);
    gClient.mInput.mFire.mnState = 0;
    cg_ShowEvents.mfSet("0");
    ASSERT_TRUE(burst) << mSys.mfTextOf(5);
    const std::string said = mSys.mfTextOf(5);
    EXPECT_LT(said.find("Event: 72 (WeaponFire)"), said.find("Event: 35 (RocketMark)"));
    EXPECT_EQ(firing, "firing_rlauncher") << "channel 4 in the frame of the shot";
    EXPECT_EQ(flashFrames, std::vector<int>{ shotFrame }) << "the muzzle flash in the shot's frame only";
    EXPECT_TRUE(missile) << "the rocket's model in flight";
    EXPECT_TRUE(light) << "a light of 200 in (1, 0.75, 0)";
    EXPECT_TRUE(fly) << "the flight sound looped on it";
    EXPECT_EQ(debris, 8);
    // A puff every 0.05 s of the flight.
    EXPECT_GE(puffs.size(), 5u);
    for (auto a = puffs.begin(), b = std::next(a); a != puffs.end() && b != puffs.end(); ++a, ++b)
        EXPECT_NEAR(*b - *a, 0.05f, 0.001f);
    EXPECT_EQ(LocalEffects(8), 1);
    EXPECT_EQ(LocalEffects(9), 1);
    EXPECT_EQ(Heard(60), 1);
    EXPECT_GE(MarkCornersOnTheFarWall(21), 3) << "the blast's mark on the far wall";
    // Each has an own instance, freed when its sequence ends; the objects go.
    std::vector<CCObject*> blast;
    for (CCObject* o : gcCLG.mpLocal)
        if (o && o->mCurrent.eCLOBType == CLOB_EFFECT && o->mEffectorInst &&
            o->mEffectorInst->mnIndex >= FIRST_CLONE_EFFECTOR)
            blast.push_back(o);
    EXPECT_EQ(blast.size(), 2u);
    const float burstTime = gcCLG.mTime;
    const size_t freedBefore = mNamed.mFreed.size();
    EXPECT_TRUE(Until([&] { return mNamed.mFreed.size() >= freedBefore + 2; }, 100)) << "own instances not freed";
    EXPECT_GE(gcCLG.mTime - burstTime, 0.5f - 0.05f);
    for (CCObject* o : blast)
        EXPECT_EQ(o->mCurrent.eCLOBType, CLOB_FREE);
    for (size_t i = freedBefore; i < mNamed.mFreed.size(); i++)
        EXPECT_GE(mNamed.mFreed[i], FIRST_CLONE_EFFECTOR);
    // The pieces are row 32's models; they fall, come to rest, sink 16 units
    // in their last second and are gone within 8 s of the burst.
    std::vector<int> models;
    for (int v = 0; v < gcCLG.mpMedia[32][0].count; v++)
        models.push_back(gcCLG.mfMedia(32, v, 0, 1)->handle);
    struct SPiece { int model; bool rested; float rest, lowest, gone; };
    std::map<CCObject*, SPiece> pieces;
    for (CCObject* o : gcCLG.mpLocal)
        if (o && o->mCurrent.eCLOBType == CLOB_DEBRIS)
            pieces[o] = { o->mCurrent.ModIndex, false, 0, 0, -1 };
    EXPECT_EQ(pieces.size(), 8u);
    EXPECT_TRUE(Until([&] {
        for (auto& [o, p] : pieces)
        {
            if (p.gone >= 0)
                continue;
            if (o->mCurrent.eCLOBType != CLOB_DEBRIS)
                p.gone = gcCLG.mTime;
            else if (o->mCurrent.tPos.trType == 1)
            {
                p.rest = p.rested ? p.rest : o->mCurrent.tPos.trBase[2];
                p.lowest = p.rested ? std::min(p.lowest, o->mLerpOrigin[2]) : o->mLerpOrigin[2];
                p.rested = true;
            }
        }
        return kind(CLOB_DEBRIS) == 0;
    }, 450)) << kind(CLOB_DEBRIS);
    for (const auto& [o, p] : pieces)
    {
        EXPECT_NE(std::find(models.begin(), models.end(), p.model), models.end()) << p.model;
        EXPECT_TRUE(p.rested);
        EXPECT_NEAR(p.rest - p.lowest, 16, 1) << "sunk in the last second";
        EXPECT_GE(p.gone, 0);
        EXPECT_LE(p.gone - burstTime, 8 + 0.05f);
    }
}

// The pistol, the weapon of the spawn, fired once at the far wall: the
// muzzle light (its flash colour, 200 to 249 units) shines in the frames
// within 0.02 s of the shot and not after; a case flies out, clinks once at
// a bounce and is gone within its time and a quarter (4.375 s); the bullet's
// mark (row 20) lies on the far wall.
TEST_F(ListenPlayers, APistolShotLightsTheMuzzleAndItsCaseClinksOnceAndGoes)
{
    cg_ShowEvents.mfSet("1");
    UseNamedEffectors();
    MarkableWorld();
    ASSERT_TRUE(Until([] { return gcCLG.mpViewWeapon->mCurrent.ModIndex == ViewWeaponModelIndex(0); }, 600));
    Until([] { return false; }, 50);
    const SWeaponInfo* pistol = gcCLG.mfWeaponInfo(0);
    ASSERT_NE(pistol, nullptr);
    ASSERT_EQ(pistol->mnBrass, 1);
    ASSERT_TRUE(pistol->mFlash[0] > 0 || pistol->mFlash[1] > 0 || pistol->mFlash[2] > 0);
    ASSERT_TRUE(gcCLG.mfHasMedia(67));
    const int clink = gcCLG.mfMedia(67, -1, 0, 1)->handle;
    mSys.mfClear();
    gHeard.clear();
    gClient.mInput.mFire.mnState = 1;
    float shot = -1;
    bool lightSoon = false, lightLate = false;
    CCObject* brass = nullptr;
    float brassFrom = 0, brassGone = -1;
    const bool done = Until([&] {
        if (shot < 0 && mSys.mfSaid(5, "Event: 72 (WeaponFire)"))
        {
            gClient.mInput.mFire.mnState = 0;
            shot = gcCLG.mTime;
        }
        if (shot >= 0)
        {
            for (int i = 0; i < gcCLG.mnNumDLights; i++)
            {
                const SDLight& l = gcCLG.mDLights[i];
                if (l.mRadius >= 200 && l.mRadius <= 249 && l.mColor[0] == pistol->mFlash[0] &&
                    l.mColor[1] == pistol->mFlash[1] && l.mColor[2] == pistol->mFlash[2])
                    (gcCLG.mTime - shot <= 0.02f ? lightSoon : lightLate) = true;
            }
            if (!brass)
                for (CCObject* o : gcCLG.mpLocal)
                    if (o && o->mCurrent.eCLOBType == CLOB_DEBRIS && o->mBounceSound == 67)
                    {
                        brass = o;
                        brassFrom = gcCLG.mTime;
                    }
            if (brass && brassGone < 0 && brass->mCurrent.eCLOBType != CLOB_DEBRIS)
                brassGone = gcCLG.mTime;
        }
        return brassGone >= 0;
    }, 1500);
    gClient.mInput.mFire.mnState = 0;
    cg_ShowEvents.mfSet("0");
    ASSERT_GE(shot, 0) << mSys.mfTextOf(5);
    EXPECT_TRUE(lightSoon) << "the muzzle light within 0.02 s";
    EXPECT_FALSE(lightLate) << "the muzzle light after 0.02 s";
    ASSERT_NE(brass, nullptr) << "no case";
    ASSERT_TRUE(done) << "the case is still there";
    EXPECT_LE(brassGone - brassFrom, 4.375f + 0.05f);
    int clinks = 0;
    for (const SPlayedSound& h : gHeard)
        clinks += h.index == clink;
    EXPECT_EQ(clinks, 1);
    // The mark's polygons on the far wall (x 512 or -512 by the spawn), of
    // the row's effector.
    EXPECT_GE(MarkCornersOnTheFarWall(20), 3) << "the bullet's mark on the far wall";
}

// A grenade fired across the pit bursts with its three effects (rows 4, 5
// and 12 as local effects of their effectors), five pieces and its blast
// sound (row 62) in the frame of its event.
TEST_F(ListenPlayers, AGrenadeBurstsWithItsEffectsFivePiecesAndItsSound)
{
    cg_ShowEvents.mfSet("1");
    gCmd.mfExecuteString("give all", CMD_SOURCE_LOCAL);
    ASSERT_TRUE(Until([] { return (gcCLG.mPredicted.stats[7] & (1 << 3)) != 0; }));
    gCmd.mfExecuteString("weapon 3", CMD_SOURCE_LOCAL);
    ASSERT_TRUE(Until([] { return gcCLG.mpViewWeapon->mCurrent.ModIndex == ViewWeaponModelIndex(3); }, 600));
    Until([] { return false; }, 50);
    UseNamedEffectors();
    for (int row : { 4, 5, 12, 62 })
        ASSERT_TRUE(gcCLG.mfHasMedia(row)) << row;
    auto pieces = [] {
        int n = 0;
        for (CCObject* o : gcCLG.mpLocal)
            n += o && o->mCurrent.eCLOBType == CLOB_DEBRIS;
        return n;
    };
    mSys.mfClear();
    gHeard.clear();
    gClient.mInput.mFire.mnState = 1;
    const bool burst = Until([&] {
        if (mSys.mfSaid(5, "Event: 72 (WeaponFire)"))
            gClient.mInput.mFire.mnState = 0;
        return mSys.mfSaid(5, "Event: 34 (GrenadeMark)");
    }, 1500);
    gClient.mInput.mFire.mnState = 0;
    cg_ShowEvents.mfSet("0");
    ASSERT_TRUE(burst) << mSys.mfTextOf(5);
    for (int row : { 4, 5, 12 })
        EXPECT_EQ(LocalEffects(row), 1) << "row " << row;
    EXPECT_EQ(pieces(), 5);
    EXPECT_EQ(Heard(62), 1);
}

} // namespace
