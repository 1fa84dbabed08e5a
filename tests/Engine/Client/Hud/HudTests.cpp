// The HUD frame on a recording render object: the panel's numbers read back
// from the glyph cells drawn, their colours, the scores of each game type,
// the crosshair, the intermission stops and the key queue.
#include "HudFixture.h"
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include "CaptureSystem.h"

using namespace hudtest;

namespace {

// mfLoadMedia is called a second time on a cleared record, so the indices below count only its own
// loads. The order is fixed: the panel sheet, the ring, the crosshair sheet, then the weapon icons
// at 3 to 11, of which the first and the last are checked.
TEST_F(HudTest, LoadsItsPictures)
{
    mRender->mCalls.clear();
    gInterface.mfLoadMedia();
    auto loads = mRender->mfCalls("mfLoadPic");
    // An assertion that stops the test, because the lines below index up to loads[11].
    ASSERT_GE(loads.size(), 12u);
    EXPECT_EQ(loads[0].mText, "Interface/iface");
    EXPECT_EQ(loads[0].mnFlags, 101);
    EXPECT_EQ(loads[1].mText, "crosshairs/outer_ring32_1.tga");
    EXPECT_EQ(loads[2].mText, "crosshairs/cross.tga");
    EXPECT_EQ(loads[3].mText, "iweapon\\pistol.tga");
    EXPECT_EQ(loads[11].mText, "iweapon\\sonic.tga");
    EXPECT_EQ(gInterface.mEventIcon, nullptr);
    EXPECT_EQ(gInterface.mCrossScale, 1.0f);
}

// The weapon row is read back as glyphs at H - 22. stats[7] is a bit mask of owned weapons: 0x3
// sets bits 0 and 1, so the digits 1 and 2 take the normal colour and the other seven the
// not-owned one.
TEST_F(HudTest, PanelBackgroundAndOwnedWeapons)
{
    gcCLG.mPS.stats[0] = 100;
    gcCLG.mPS.stats[2] = 1;
    gcCLG.mPS.stats[7] = 0x3;
    Frame();
    auto bg = PicCalls("Interface/iface");
    ASSERT_FALSE(bg.empty());
    EXPECT_EQ(bg[0].x, 0);
    EXPECT_EQ(bg[0].y, H - 110);
    EXPECT_EQ(bg[0].mSrc.x, 1);
    EXPECT_EQ(bg[0].mSrc.y, 144);
    EXPECT_EQ(bg[0].mnFlags, 0x10022);

    int owned = 0, missing = 0;
    std::string digits;
    for (auto& c : bg)
        if (c.y == H - 22)
        {
            digits += Glyph(c.mSrc);
            // The digit has already been appended, so size() - 1 is its place in the row: the
            // third digit must stand at 10 + 16 * 2 = 42.
            EXPECT_EQ(c.x, 10 + 16 * (int)(digits.size() - 1));
            (Same(c.mColor, kNormal) ? owned : missing)++;
            EXPECT_TRUE(Same(c.mColor, digits.size() <= 2 ? kNormal : kNotOwned)) << digits;
        }
    EXPECT_EQ(digits, "123456789");
    EXPECT_EQ(owned, 2);
    EXPECT_EQ(missing, 7);
    EXPECT_EQ(At(H - 95).mText, "100");

    // No current weapon: no weapon row and no ammunition.
    gcCLG.mPS.stats[2] = -1;
    Frame();
    EXPECT_EQ(At(H - 22).mText, "");
    EXPECT_EQ(At(H - 57).mText, "");
}

// Each row sits on one side of a threshold. Health and armour turn high above 100 and low below
// 25, ammunition turns low below 10, and only the low colours blink. Armour 0 prints nothing at
// all.
TEST_F(HudTest, NumbersTakeTheirColoursAndBlink)
{
    // y selects which of the three numbers the row checks. text keeps the leading blanks of the
    // three-wide field, since they decide where the first visible glyph lands.
    struct SCase { int health, armour, ammo; int y; const char* text; SColour colour; bool blinks; };
    const SCase cases[] = {
        { 101, 0, 50, H - 95, "101", kHigh, false },
        { 100, 0, 50, H - 95, "100", kNormal, false },
        { 25, 0, 50, H - 95, " 25", kNormal, false },
        { 24, 0, 50, H - 95, " 24", kLowHP, true },
        { 100, 101, 50, H - 60, "101", kHigh, false },
        { 100, 25, 50, H - 60, " 25", kNormal, false },
        { 100, 1, 50, H - 60, "  1", kLow, true },
        { 100, 0, 50, H - 60, "", kNormal, false },
        { 100, 0, 10, H - 57, " 10", kNormal, false },
        { 100, 0, 9, H - 57, "  9", kLow, true },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.health) + "/" + std::to_string(c.armour) + "/" + std::to_string(c.ammo));
        // Starts each row from an empty player state, so that armour or ammunition from the row
        // before cannot show up in this one.
        gcCLG.mPS = {};
        // 24 is the highest health that blinks, so whether it is drawn tells which phase the frame
        // is in. The row's own health, which may not blink, goes in only after the phase is found.
        gcCLG.mPS.stats[0] = 24;      // the blink phase is read off the health
        gcCLG.mPS.stats[2] = ITEM_MACHINEGUN;
        // Ammunition is stored by the tag of the ammo item and not by weapon number, hence the way
        // through the item table.
        gcCLG.mPS.ammo[FindItemByClassname(gItemTable[ITEM_MACHINEGUN].ammo)->tag] = (short)c.ammo;
        FrameWithBlink(true);
        gcCLG.mPS.stats[0] = (short)c.health;
        gcCLG.mPS.stats[4] = (short)c.armour;
        Frame();      // same clock: the phase stays set
        // The blanks leave no glyph to read back, so they are cut from the expected text and
        // checked through the x position instead.
        std::string want = c.text;
        while (!want.empty() && want[0] == ' ')
            want.erase(0, 1);
        hudtest::SPrinted p = At(c.y);
        EXPECT_EQ(p.mText, want);
        if (!want.empty())
        {
            EXPECT_TRUE(Same(p.mColour, c.colour));
            // Leading blanks advance by the width of "0".
            int large = c.y != H - 57;
            int origin = c.y == H - 95 ? 7 : c.y == H - 60 ? 83 : 20;
            // Health " 25" has one blank and starts at 7 + 21 = 28; armour "  1" has two and
            // starts at 83 + 42 = 125; ammunition " 10" uses the small digits and starts at 20 +
            // 16 = 36.
            EXPECT_EQ(p.x, origin + (int)(strlen(c.text) - want.size()) * (large ? 21 : 16));
        }
        // Off phase: a blinking number vanishes, the others stay.
        gnClock += 0.5;
        // Half a second later the phase is the opposite one. The blinking health is drawn first
        // again, then the row's own value on the same clock, as above.
        gcCLG.mPS.stats[0] = 24;
        Frame();
        gcCLG.mPS.stats[0] = (short)c.health;
        Frame();
        EXPECT_EQ(At(c.y).mText, c.blinks ? "" : want);
    }
}

// Calls the printer directly, without a frame. Alignment 2 ends the text at x, so the two large
// glyphs of "-5" start at 300 - 42 = 258. Alignment 0 starts at x, and the two blanks of "%3i"
// push the small 7 to 300 + 32 = 332.
TEST_F(HudTest, PrinterAlignsAndShowsTheMinus)
{
    SRGBA c = { 1, 1, 1, 1 };
    gInterface.mfPrintfAt(300, 10, 2, &c, "%i", -5);
    gInterface.mfPrintfAt(300, 40, 0, &c, 1, "%3i", 7);
    hudtest::SPrinted big = At(10), small = At(40);
    EXPECT_EQ(big.mText, "-5");
    EXPECT_EQ(big.x, 300 - 2 * 21);
    EXPECT_EQ(small.mText, "7");
    EXPECT_EQ(small.x, 300 + 2 * 16);
}

// Type 2 shows the own score, the best score of the others and the limit. Type 4 shows the own
// score in the team's colour, then both teams. Types 3, 5 and 6 leave the own score out. The
// player's team comes before the other one, and without a team both team scores are missing.
TEST_F(HudTest, ScoresByGameType)
{
    struct SCase
    {
        int type, team;
        const char* limitVar;
        std::vector<std::pair<std::string, SColour>> want;   // from the right
    };
    const SCase cases[] = {
        { 2, 0, "FragLimit", { { "7", kNormal }, { "9", kNormal }, { "20", kGreen } } },
        { 4, 1, "FragLimit", { { "7", kBlue }, { "3", kBlue }, { "4", kRed }, { "20", kGreen } } },
        { 4, 2, "FragLimit", { { "7", kRed }, { "4", kRed }, { "3", kBlue }, { "20", kGreen } } },
        { 4, 0, "FragLimit", { { "7", kNormal }, { "20", kGreen } } },
        { 3, 2, "CaptureLimit", { { "4", kRed }, { "3", kBlue }, { "20", kGreen } } },
        { 3, 0, "CaptureLimit", { { "20", kGreen } } },
        { 5, 1, "PointsOfVictory", { { "3", kBlue }, { "4", kRed }, { "20", kGreen } } },
        { 6, 1, "PointsOfVictory", { { "3", kBlue }, { "4", kRed }, { "20", kGreen } } },
    };
    CClientParse& p = gClient.mClParse;
    p.mnScoreEntries = 3;
    strcpy(p.mScores[0].name, "Me");
    p.mScores[0].clientNum = 0;
    // Differs on purpose from the 7 in persistant[4]: the own number must come from the player
    // state, and the 70 must not be taken for the best of the others, which is 9.
    p.mScores[0].score = 70;
    strcpy(p.mScores[1].name, "Other");
    p.mScores[1].clientNum = 1;
    p.mScores[1].score = 9;
    strcpy(p.mScores[2].name, "Third");
    p.mScores[2].clientNum = 2;
    p.mScores[2].score = 2;
    SetVariable("sv_ScoreBlue", "3");
    SetVariable("sv_ScoreRed", "4");
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.type * 10 + c.team);
        // Clears all three limits before setting one, so a type that read the wrong variable would
        // not find the 20.
        for (const char* n : { "FragLimit", "CaptureLimit", "PointsOfVictory" })
            SetVariable(n, "0");
        SetVariable(c.limitVar, "20");
        gClientLink.mnGameType = c.type | 0x80;   // flags above the low 7 bits
        gcCLG.mPS.persistant[2] = (short)c.team;
        gcCLG.mPS.persistant[4] = 7;
        Frame();
        std::vector<SRenderCall> top;
        for (auto& call : PicCalls("Interface/iface"))
            if (call.y == 7)
                top.push_back(call);
        // Group the glyphs into numbers, right-aligned every 88 px from W - 12.
        size_t k = 0;
        for (size_t n = 0; n < c.want.size(); n++)
        {
            // Number 0 ends at W - 12, number 1 at W - 100, number 2 at W - 188. A glyph belongs
            // to a number when it starts within the 76 px left of that edge.
            int right = W - 12 - 88 * (int)n;
            std::string text;
            SRGBA colour = {};
            for (auto& call : top)
                if (call.x < right && call.x >= right - 88 + 12)
                {
                    text += Glyph(call.mSrc);
                    colour = call.mColor;
                    k++;
                }
            EXPECT_EQ(text, c.want[n].first) << "number " << n;
            EXPECT_TRUE(Same(colour, c.want[n].second)) << "number " << n;
        }
        // Every glyph in the top row must have been claimed by an expected number, so an extra
        // score fails here.
        EXPECT_EQ(k, top.size());
    }
    p.mnScoreEntries = 0;
}

// TimeLimit is in minutes while mTime is in seconds. Once the limit has passed, at 121 of 120 s,
// no text is drawn instead of a negative time.
TEST_F(HudTest, TimeLimitClock)
{
    SetVariable("TimeLimit", "2");
    gcCLG.mTime = 55.5f;      // 120 - 55 = 65 s left
    Frame();
    auto texts = mRender->mfCalls("mfDrawText");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].mText, "\\b0/255/0|1:05");   // the markup: a backslash and b
    EXPECT_EQ(texts[0].x, W / 2);
    EXPECT_EQ(texts[0].y, 23);
    EXPECT_EQ(texts[0].mnFlags, 9);
    gcCLG.mTime = 121;
    Frame();
    EXPECT_EQ(mRender->mfCount("mfDrawText"), 0);
}

// Types 1 to 12 pick a 32 px cell of the sheet, so type 12 reads from x = 352; 0 and 13 draw no
// cross. A size of 0 or less falls back to 32. The ring depends on the weapon and its delay, not
// on the cross.
TEST_F(HudTest, Crosshair)
{
    // cross is the expected source x, or -1 for no cross; ring is the number of rings drawn. A
    // shotAgo of 0 stands for no shot and leaves mFireTime at 0.
    struct SCase { int type, size, weapon; float shotAgo; int cross; int ring; SColour colour; int px; };
    const SCase cases[] = {
        { 1, 0, 1, 0, 0, 0, kWhite, 32 },
        { 12, 0, 1, 0, 32 * 11, 0, kWhite, 32 },
        { 0, 0, 1, 0, -1, 0, kWhite, 32 },
        { 13, 0, 1, 0, -1, 0, kWhite, 32 },
        { 1, -5, 1, 0, 0, 0, kWhite, 32 },
        { 1, 48, 1, 0, 0, 0, kWhite, 48 },
        { 13, 0, 4, 0, -1, 1, kWhite, 32 },         // the rifle's ring
        { 1, 0, 4, 1.0f, 0, 0, kRed, 32 },          // just fired: no ring, red cross
        { 1, 0, 4, 3.0f, 0, 1, kWhite, 32 },        // past the rifle's delay
        { 1, 0, 2, 1.0f, 0, 0, kRed, 32 },          // shotgun 1.5 s
        { 1, 0, 1, 0.1f, 0, 0, kWhite, 32 },        // the machine gun never counts
    };
    gcCLG.mTime = 50;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.size) + " " + std::to_string(c.weapon));
        SetVariable("cl_CrosshaireType", std::to_string(c.type).c_str());
        SetVariable("cl_CrosshaireSize", std::to_string(c.size).c_str());
        gcCLG.mPS.stats[2] = (short)c.weapon;
        gcCLG.mnFireWeapon = c.weapon;
        gcCLG.mFireTime = c.shotAgo ? gcCLG.mTime - c.shotAgo : 0;
        // Full scale and a frame time of 0 keep the pulse from shrinking the cross, so the widths
        // below are the plain sizes.
        gInterface.mCrossScale = 1.0f;
        gClient.mFrameTime = 0;
        Frame();
        auto cross = PicCalls("crosshairs/cross.tga");
        auto ring = PicCalls("crosshairs/outer_ring32_1.tga");
        ASSERT_EQ((int)cross.size(), c.cross >= 0 ? 1 : 0);
        if (c.cross >= 0)
        {
            EXPECT_EQ(cross[0].mSrc.x, c.cross);
            EXPECT_EQ(cross[0].w, c.px);
            EXPECT_EQ(cross[0].x, W / 2 - c.px / 2);
            EXPECT_TRUE(Same(cross[0].mColor, c.colour));
        }
        ASSERT_EQ((int)ring.size(), c.ring);
        if (c.ring)
        {
            EXPECT_EQ(ring[0].w, c.px);
            EXPECT_TRUE(Same(ring[0].mColor, SColour{ 0, 1, 0, 0.75f }));
        }
    }
}

// One frame of 0.05 s brings the scale to 0.7. Ten more run it into its floor of 0.5, where the 32
// px cross is drawn 16 px wide.
TEST_F(HudTest, CrosshairPulseShrinksToHalfWithoutTarget)
{
    gClient.mFrameTime = 0.05;
    Frame();
    EXPECT_NEAR(gInterface.mCrossScale, 0.7f, 1e-5);
    for (int i = 0; i < 10; i++)
        Frame();
    EXPECT_EQ(gInterface.mCrossScale, 0.5f);
    EXPECT_EQ(PicCalls("crosshairs/cross.tga")[0].w, 16);
    gClient.mFrameTime = 0;
}

// Flag 2 shows the text when ePM is 5 or 2. Flag 4 stops the panel, but only when ePM is 5. With
// both flags (6) the text is still drawn although the panel is not.
TEST_F(HudTest, IntermissionTextAndStop)
{
    char text[] = "Blue wins";
    gClientLink.mpIntermission = text;
    struct SCase { int pm, flags; bool text, panel; };
    const SCase cases[] = {
        { 5, 2, true, true }, { 2, 2, true, true }, { 0, 2, false, true },
        { 5, 0, false, true }, { 5, 4, false, false }, { 2, 4, false, true }, { 5, 6, true, false },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pm * 10 + c.flags);
        gcCLG.mPS.ePM = c.pm;
        gClientLink.mnIntermissionFlags = c.flags;
        Frame();
        auto texts = mRender->mfTexts();
        bool shown = std::find(texts.begin(), texts.end(), "Blue wins") != texts.end();
        EXPECT_EQ(shown, c.text);
        EXPECT_EQ(!PicCalls("Interface/iface").empty(), c.panel);
    }
    // The pointer refers to a local array, so it has to be cleared before the test returns.
    gClientLink.mpIntermission = nullptr;
}

// Each body part has three bits in organ_state: the torso from bit 0, the legs from bit 6, the
// head from bit 9. The arm has none set here and is drawn grey. The figure appears in game mode 2
// and not in mode 1.
TEST_F(HudTest, BodyFigureOutsideArcade)
{
    gClientLink.mnGameMode = 2;
    // head: low bit (yellow); torso: middle bit (red); legs: high bit (blinks, grey); bit 14 marker.
    gcCLG.mPS.organ_state = (1 << 9) | (2 << 0) | (4 << 6) | (1 << 14);
    gcCLG.mPS.stats[0] = 24;
    FrameWithBlink(false);
    // Finds the panel piece drawn at exactly this place. It returns a copy, so the result stays
    // readable after later frames, and null when nothing was drawn there.
    auto at = [&](int x, int y) {
        for (auto& c : PicCalls("Interface/iface"))
            if (c.x == x && c.y == y)
                return std::make_unique<SRenderCall>(c);
        return std::unique_ptr<SRenderCall>();
    };
    const int ox = W - 60, oy = 100;
    auto head = at(ox + 19, oy), torso = at(ox + 5, oy + 20), leg = at(ox + 8, oy + 66), arm = at(ox, oy + 34);
    // The leg is left out of this assertion because it must be absent in the off phase.
    ASSERT_TRUE(head && torso && arm);
    EXPECT_TRUE(Same(head->mColor, SColour{ 0.3f, 0.3f, 0, 0.4f }));
    EXPECT_TRUE(Same(torso->mColor, SColour{ 0.3f, 0, 0, 0.4f }));
    EXPECT_TRUE(Same(arm->mColor, SColour{ 0.3f, 0.3f, 0.3f, 0.4f }));
    EXPECT_EQ(arm->mSrc.x, 158);
    EXPECT_FALSE(leg);
    auto marker = at(21, H - 130);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->mSrc.x, 21);
    EXPECT_EQ(marker->mSrc.y, 125);
    FrameWithBlink(true);
    EXPECT_TRUE(at(ox + 8, oy + 66));

    gClientLink.mnGameMode = 1;
    Frame();
    EXPECT_FALSE(at(ox + 19, oy));
}

// The icon replaces the gun model, so it appears only once v_DrawGun is 0. That setting stays for
// the last part, so there only the weapon number 50 can be what keeps the icon away.
TEST_F(HudTest, WeaponIconOnlyWithoutTheGunModel)
{
    gcCLG.mPS.stats[2] = 5;
    Frame();
    EXPECT_TRUE(PicCalls("iweapon\\rlauncher.tga").empty());
    SetVariable("v_DrawGun", "0");
    Frame();
    auto icon = PicCalls("iweapon\\rlauncher.tga");
    ASSERT_EQ(icon.size(), 1u);
    EXPECT_EQ(icon[0].x, W - 85);
    EXPECT_EQ(icon[0].y, H - 64);
    EXPECT_EQ(icon[0].mnFlags, 3);
    // A weapon number outside the nine draws no icon and no ammunition.
    gcCLG.mPS.stats[2] = 50;
    Frame();
    for (auto& c : mRender->mfCalls("mfDrawPartialPicForNum"))
        EXPECT_EQ(c.mText.find("iweapon"), std::string::npos);
    EXPECT_EQ(At(H - 57).mText, "");
}

// The file size is shown in whole kilobytes: 5220 bytes read as 5 kb.
TEST_F(HudTest, DemoStatusAndConnectionWarning)
{
    gClient.mRecording = 1;
    strcpy(gszDemoName, "duel");
    gnDemoBytes = 5 * 1024 + 100;
    Frame();
    auto texts = mRender->mfTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Recording demo file \"duel\"..."), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "File size: 5 kb"), texts.end());
    gClient.mRecording = 0;

    // The oldest command the ring holds is newer than the snapshot's command time.
    SClientFrame snap = {};
    snap.ps.commandTime = 10;
    gcCLG.mSnap = &snap;
    gcCLG.mTime = 20;
    gClient.mInput.mNumUCmd = 100;
    // With 100 commands issued, the oldest one looked at is number 37. Its time of 15 lies after
    // the snapshot's 10, so the warning shows; at 5 it does not.
    gClient.mInput.mCmds[(100 - 63) & CMD_MASK].time = 15;
    Frame();
    texts = mRender->mfTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Connection interrupted"), texts.end());
    gClient.mInput.mCmds[(100 - 63) & CMD_MASK].time = 5;
    Frame();
    texts = mRender->mfTexts();
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Connection interrupted"), texts.end());
    // The snapshot is a local, so the global must not keep pointing at it.
    gcCLG.mSnap = nullptr;
}

// The queue holds presses and releases in order, a release being the key plus 0x4000. A frame in
// the menu mode empties it into the key state, from which mfTakeKey reports a completed press
// once.
TEST_F(HudTest, KeyQueueKeepsOrderAndBounds)
{
    CInterface& hud = gInterface;
    hud.mfKeyDown(300, 0);        // arrows and other codes above 255 are not queued
    hud.mfKeyUp(300);
    EXPECT_EQ(hud.mKeyQueueCount, 0);
    hud.mfKeyDown('a', 0);
    hud.mfKeyUp('a');
    hud.mfKeyDown('b', 0);
    EXPECT_EQ(hud.mKeyQueue[1], 'a' + 0x4000);
    // Three entries are already queued, so 253 of these fit and the remaining 47 are dropped.
    for (int i = 0; i < 300; i++)
        hud.mfKeyDown('c', 0);
    EXPECT_EQ(hud.mKeyQueueCount, 256);
    gnInterfaceMode = IM_HUDMENU;
    Frame();
    gnInterfaceMode = IM_GAME;
    EXPECT_EQ(hud.mKeyQueueCount, 0);
    EXPECT_EQ(hud.mfTakeKey('a'), 1);
    EXPECT_EQ(hud.mfTakeKey('a'), 0);
    EXPECT_EQ(hud.mfTakeKey('b'), 0);   // held, not released
    EXPECT_EQ(hud.mKeyDown['b'], 1);

    // mfKeyChar receives no shift, so it has to come from the mfKeyDown before it. Shift changes
    // the letter but not the digit. Backspace (8) passes through, while 10 and 31 give 0.
    struct SChar { int key, shift, want; };
    const SChar chars[] = { { 'q', 0, 'q' }, { 'q', 1, 'Q' }, { '1', 1, '1' }, { 8, 0, 8 }, { 10, 0, 0 },
                            { 255, 0, 255 }, { 31, 0, 0 } };
    for (const SChar& c : chars)
    {
        hud.mfKeyDown(c.key, c.shift);
        EXPECT_EQ(hud.mfKeyChar(c.key), c.want) << c.key;
    }
}

// A fault while the HUD draws leaves its name in the call history on its
// way out.
TEST_F(HudTest, AFaultWhileDrawingIsNamedInTheCallHistory)
{
    // Stands in for the recording renderer and throws from its text call. The time limit set below
    // makes the HUD draw a clock, which is what reaches that call.
    struct CFailingRender : CHudRender
    {
        int mfDrawText(const char*, int, int, int) override { throw std::runtime_error("draw"); }
    };
    CCaptureSystem sys;
    CFailingRender failing;
    failing.mnWidth = W;
    failing.mnHeight = H;
    gpRender = &failing;
    SetVariable("TimeLimit", "2");
    gcCLG.mTime = 55.5f;
    EXPECT_THROW(gInterface.mfDraw(), std::runtime_error);
    EXPECT_EQ(sys.mHistory, std::vector<std::string>{ "CInterface::mfDraw" });
    // Puts the fixture's renderer back before the local one is destroyed.
    gpRender = mRender.get();
}

} // namespace
