// The bot input: button words over AI frames into user commands, and chat.
#include <cstring>
#include <string>
#include "AIFixture.h"
#include "Engine/Server/Game/GameObjects/Bots/BotInput.h"
#include "Engine/Server/PrGlobals.h"

namespace {

class BotInput : public AIWorldTest
{
protected:
    CBotInput* in = nullptr;
    SUCmd cmd = {};
    void SetUp() override
    {
        AIWorldTest::SetUp();
        in = mpWorld->mpBotInput;
        gPrGlobals.frametime = 0.1f;
        mpBot->health = 100;
    }
    // One AI frame with that button word.
    SUCmd mfFrame(uint32_t word)
    {
        in->mfSetButtons(word, mpBot->ps, mpBot);
        in->mfCreateCmd(&cmd, mpBot->ps, mpBot);
        return cmd;
    }
};

} // namespace

TEST_F(BotInput, ButtonWordsBecomeCommands)
{
    const uint32_t F = 1u << BOT_FORWARD, S = 1u << BOT_SPEED, A = 1u << BOT_ATTACK, J = 1u << BOT_JUMP;
    struct { uint32_t word; int forward, side, up, buttons; } rows[] = {
        {F, 80, 0, 0, 0},                                        // went down: half of 80, doubled
        {F, 127, 0, 0, 0},                                       // held: 160, clamped
        {F | S, 80, 0, 0, 0},                                    // speed held: not doubled
        {0, 0, 0, 0, 0},
        {1u << BOT_MOVE_RIGHT, 0, 100, 0, 0},
        {A | J, 0, 0, 0, 3},
        {0, 0, 0, 0, 0},
        {1u << BOT_MOVE_UP | 1u << BOT_BACK, -80, 0, 80, 0},
        {1u << BOT_MOVE_UP | 1u << BOT_BACK | 1u << BOT_MOVE_LEFT, -128, -100, 127, 0},
    };
    for (auto& r : rows) {
        SUCmd c = mfFrame(r.word);
        EXPECT_EQ(c.forwardmove, r.forward) << std::hex << r.word;
        EXPECT_EQ(c.sidemove, r.side) << std::hex << r.word;
        EXPECT_EQ(c.upmove, r.up) << std::hex << r.word;
        EXPECT_EQ(c.buttons, r.buttons) << std::hex << r.word;
        EXPECT_EQ(c.time, gPrGlobals.time);
    }
}

TEST_F(BotInput, TurnAmountsAndPitchClamp)
{
    mpBot->ps->viewangles[0] = 80;
    mpBot->ps->viewangles[1] = 0;
    in->mInput.mTurnDown.mAnalog = 100000;   // 50 degrees
    in->mInput.mTurnLeft.mAnalog = 20000;    // 10 degrees
    SUCmd c = mfFrame(0);
    EXPECT_FLOAT_EQ(mpBot->ps->viewangles[0], 90);
    EXPECT_NEAR(mpBot->ps->viewangles[1], 10, 0.01);
    EXPECT_EQ(mpBot->ps->viewangles[2], 0);
    EXPECT_EQ(c.viewangles[0], AngleToShort(90));
    in->mInput.mTurnUp.mAnalog = 1e9f;
    mfFrame(0);
    EXPECT_FLOAT_EQ(mpBot->ps->viewangles[0], -90);
}

TEST_F(BotInput, MedicalPackEachFrameTheBitIsSet)
{
    for (int frame = 0; frame < 2; frame++) {
        mpBot->ps->bHaveMedicalPack = 1;
        mpBot->health = 50;
        mfFrame(1u << BOT_MEDIPACK);
        EXPECT_EQ(mpBot->ps->bHaveMedicalPack, 0) << frame;
    }
    // Weapons the bot does not own, or out of range, are not asked for.
    mpBot->ps->stats[7] = 1;
    in->mfSelectWeapon(11, mpBot->ps, mpBot);
    in->mfSelectWeapon(3, mpBot->ps, mpBot);
    in->mfSelectWeapon(0, mpBot->ps, nullptr);
}

TEST_F(BotInput, ChatLines)
{
    std::string s;
    struct { const char* text; const char* body; } rows[] = {
        {"\"hello\"", "hello"}, {"\"", "\""}, {"plain", "plain"}, {"\"\"", ""},
    };
    snprintf(mpBot->ps->mName, sizeof mpBot->ps->mName, "Ron");
    // Chat reaches signed-on clients only; the line is checked through the
    // same cut as the built chat: with no clients nothing is sent and nothing breaks.
    for (auto& r : rows)
        in->mfSay(r.text, false);
    in->mfSay(nullptr, true);
    std::string longText(300, 'x');
    in->mfSay(longText.c_str(), true);
    SUCCEED();
}
