// Touching triggers in the arena's trigger volumes, the brush models of the
// level bound to the world.
#include <cstring>
#include <string>
#include "ServerFixture.h"
#include "SampleLevel.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include "Engine/Server/Game/GameObjects/GameUtils.h"
#include "Engine/World/World.h"

namespace {

std::string gTouched;

void NoteTouch(CSObject* self, CSObject* other, SPlane*, SSurface*)
{
    gTouched += self->classname;
    gTouched += " ";
    gTouched += self->modelinfo.ModelName ? self->modelinfo.ModelName : "?";
    gTouched += ";";
}

class ArenaTriggers : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        ASSERT_NE(BindSampleLevel("arena_dm"), nullptr);
        gServer.mWorld.mfClearWorld();
        gTouched.clear();
    }
    void TearDown() override
    {
        ServerTest::TearDown();
        gfnModelIndexForName = nullptr;
    }

    // A trigger of the level's brush model: solid 1, its box from the model.
    CSObject* mfTrigger(const char* classname, const char* model, const char* target)
    {
        // A plain object in the volume: the trigger classes' own touches stay out.
        CSObject* t = G_SpawnObject();
        t->classname = classname;
        t->target = target;
        t->touch = NoteTouch;
        t->solid = 1;
        EXPECT_EQ(t->mfSetModel(model), 1) << model;
        return t;
    }
    // A player-sized box at the centre of another object's box.
    CSObject* mfBoxIn(CSObject* where)
    {
        CSObject* o = G_SpawnObject();
        o->solid = 2;
        for (int i = 0; i < 3; i++)
            o->origin[i] = (where->absmin[i] + where->absmax[i]) * 0.5f;
        float mn[3] = {-16, -16, -24}, mx[3] = {16, 16, 32};
        o->mfSetMinMax(mn, mx);
        return o;
    }
};

TEST_F(ArenaTriggers, AnObjectInsideATriggerVolumeTouchesOnlyThatOne)
{
    CSObject* hurt = mfTrigger("trigger_hurt", "*10", nullptr);
    CSObject* pad = mfTrigger("trigger_jumppad", "*7", nullptr);
    CSObject* tele = mfTrigger("misc_teleporter", "*8", "tele_b");
    EXPECT_LT(hurt->mins[0], hurt->maxs[0]);

    G_TouchTriggers(mfBoxIn(hurt));
    EXPECT_EQ(gTouched, "trigger_hurt *10;");
    gTouched.clear();
    G_TouchTriggers(mfBoxIn(pad));
    EXPECT_EQ(gTouched, "trigger_jumppad *7;");
    gTouched.clear();
    CSObject* inTele = mfBoxIn(tele);
    G_TouchTriggers(inTele);
    EXPECT_EQ(gTouched, "misc_teleporter *8;");

    // A pusher flagged 0x20000 passes the trigger that targets it.
    gTouched.clear();
    inTele->targetname = "TELE_B";
    inTele->spawnflags = 0x20000;
    inTele->movetype = 12;
    G_TouchTriggers(inTele);
    EXPECT_EQ(gTouched, "");
    inTele->spawnflags = 0;
    G_TouchTriggers(inTele);
    EXPECT_EQ(gTouched, "misc_teleporter *8;");

    // Far from every volume nothing is touched.
    gTouched.clear();
    CSObject* away = G_SpawnObject();
    away->solid = 2;
    float far[3] = {-1280, 128, 40};
    away->mfSetOrigin(far);
    float mn[3] = {-16, -16, -24}, mx[3] = {16, 16, 32};
    away->mfSetMinMax(mn, mx);
    G_TouchTriggers(away);
    EXPECT_EQ(gTouched, "");
}

} // namespace
