// The HUD frame: intermission text, status panel, body figure, crosshair,
// weapon icon, demo status and the connection warning; the digit printers
// and the key queue.
#include "Engine/Client/Interface.h"
#include "Engine/Net/Net.h"
#include "Engine/Client/InterfaceDraw.h"
#include "Engine/App/RenderDriver.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Screen.h"
#include "Engine/Server/Game/GameObjects/ItemTable.h"
#include "RenderDll/Common/RGBA.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/LocalizedStrings.h"
#include "System/Win32/Event.h"
#include "System/Win32/InputKeyboard.h"
#include "System/Win32/SystemDriver.h"
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

// Paints the player's HUD from the client game's player state, server variables and the parsed
// scoreboard, and turns key presses and releases into input for the HUD menus. mfInit has to load
// the pictures first; mfDraw then builds one frame back to front, with low values and marked body
// parts sharing one blink phase. mfKeyDown and mfKeyUp append to a queue, which mfDraw empties
// through mfApplyKeyEvents while the interface is in IM_HUDMENU mode. mfGrabKeys enters that mode
// with a clean key state and mfReleaseKeys leaves it. The resulting hits and releases are read
// through mfTakeKey and the small accessors in namespace hud.
CInterface gInterface;
static double ProcessorSeconds()
{
    using namespace std::chrono;
    // The steady clock never steps back when the system time is changed, but its zero point is
    // arbitrary, so only differences between two readings mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
// Both the blink and the frame rate counter read time through this pointer; a replacement must
// also return seconds.
double (*gpfnHudClock)() = ProcessorSeconds;
static int gnHudKeyShift = 0;   // the shift state of the last key-down

namespace hud {

const SRGBA kWhite      = { 1, 1, 1, 1 };
const SRGBA kNormal     = { 205 / 255.0f, 50 / 255.0f, 0, 0.85f };
const SRGBA kGreen      = { 0, 1, 0, 1 };
const SRGBA kBlue       = { 0, 0, 1, 1 };
const SRGBA kRed        = { 1, 0, 0, 1 };

void Sheet(int pic, int dx, int dy, int sx, int sy, int w, int h, const SRGBA* c, int flags)
{
    // Source and destination share w and h, so a piece of the sheet is drawn at its own size.
    SScreenRect dst = { dx, dy, w, h }, src = { sx, sy, w, h };
    gpRender->mfDrawPartialPicForNum(pic, &dst, &src, c, flags);
}

void DrawText(int font, int x, int y, int flags, const char* text, int maxX)
{
    gpRender->mfSetFont(font);
    // mfDrawText takes no position argument: it is handed over in these two globals, which must be
    // set before the call.
    gnTextX = x;
    gnTextY = y;
    gpRender->mfDrawText(text, flags, maxX, 1);
}

const char* Text(const char* key)
{
    return LocalizedText(CName(key, NAME_ADD));
}

int GameType()
{
    // Bit 7 is masked off before the type is compared, so 0x82 counts as type 2.
    return gClientLink.mnGameType & 0x7f;
}

int ScoreEntries()
{
    // The count is clamped to the size of mScores, so loops that use this function stay inside the
    // table whatever the field holds.
    int n = gClient.mClParse.mnScoreEntries;
    return n < 0 ? 0 : n > CL_SCORE_MAX ? CL_SCORE_MAX : n;
}

} // namespace hud

using namespace hud;

namespace {

const SRGBA kHigh       = { 1.0f, 82 / 255.0f, 27 / 255.0f, 0.85f };
const SRGBA kLowHealth  = { 1.0f, 12 / 255.0f, 0, 1.0f };
const SRGBA kLow        = { 1.0f, 12 / 255.0f, 0, 0.85f };
const SRGBA kNotOwned   = { 50 / 255.0f, 13 / 255.0f, 0, 0.2f };
const SRGBA kRing       = { 0, 1, 0, 0.75f };
const SRGBA kIconTint   = { 192 / 255.0f, 192 / 255.0f, 192 / 255.0f, 1 };
const SRGBA kOrganColours[3] = {
    { 0.3f, 0.3f, 0, 0.4f }, { 0.3f, 0, 0, 0.4f }, { 0.3f, 0.3f, 0.3f, 0.4f } };

// Indexed by the weapon number in stats[2], 0 to 8; the order has to match that numbering.
const char* const kWeaponIcons[9] = {
    "pistol.tga", "machineGun.tga", "shotgun.tga", "glauncher.tga", "rifle.tga",
    "rlauncher.tga", "hyperblaster.tga", "elektra.tga", "sonic.tga" };

int    gnRingPic = 0, gnCrossPic = 0;
int    gaWeaponPics[9] = {};
int    gabWeaponLoaded[9] = {};
int    gbBlink = 0;
double gBlinkTime = 0;
int    gnFpsFrames = 0;
double gFpsTime = 0;
int    gbFpsStarted = 0;
float  gFps = 0;

struct SGlyphs
{
    int x[10];      // x of digits 1..9 at [1..9], "0" at [0]
    int minusX, y, w, h;
};
const SGlyphs kLarge = { { 172, 1, 20, 39, 58, 77, 96, 115, 134, 153 }, 194, 30, 19, 16 };
const SGlyphs kSmall = { { 127, 1, 15, 29, 43, 57, 71, 85, 99, 113 }, 141, 46, 14, 12 };

// Formats the text, then walks it one fixed-width cell at a time. A character other than a digit
// or minus draws nothing but still takes its cell, which keeps padded numbers aligned: 7 under
// "%3.0f" becomes two blanks and a 7, drawn 42 pixels right of x in the large set.
void PrintDigits(const SGlyphs& g, int pic, int x, int y, int mode, const SRGBA* colour,
                 const char* format, va_list args)
{
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    int width = 0;
    for (const char* p = text; *p; p++)
        width += g.w + 2;       // every glyph and every gap is as wide as "0"
    // Mode 2 makes x the right edge. In the large set a cell is 19 + 2 = 21 pixels, so "25" starts
    // 42 pixels left of x, and its last glyph ends 2 pixels short of x because the trailing gap is
    // counted.
    if (mode == 2)
        x -= width;
    for (const char* p = text; *p; p++)
    {
        if (*p >= '0' && *p <= '9')
            Sheet(pic, x, y, g.x[*p - '0'], g.y, g.w, g.h, colour);
        else if (*p == '-')
            Sheet(pic, x, y, g.minusX, g.y, g.w, g.h, colour);
        x += g.w + 2;
    }
}

void StepBlink()
{
    double now = gpfnHudClock();
    // One call flips the phase at most once, so a long frame does not catch up on missed flips.
    // mfDraw steps it before drawing, which gives everything that blinks in a frame the same
    // phase.
    if (now - gBlinkTime > 0.3)
    {
        gbBlink = !gbBlink;
        gBlinkTime = now;
    }
}

// Everything but team 1 comes out red, so callers check for team 1 or 2 first.
const SRGBA* TeamColour(int team) { return team == 1 ? &kBlue : &kRed; }

// The current weapon's row, or null when the stat names none of the nine.
const SGameItem* WeaponRow(int weapon)
{
    if (weapon < 0 || weapon > 8)
        return nullptr;
    return ItemByIndex(weapon);
}

// Goes from the weapon's row to the ammo item it names, whose tag is the index into ps.ammo. A
// result of 0 is ambiguous on its own: has is 1 for an empty weapon and 0 for one without a usable
// ammo row.
int AmmoOf(const PlayerState& ps, int weapon, int* has)
{
    *has = 0;
    const SGameItem* row = WeaponRow(weapon);
    if (!row || !row->ammo)
        return 0;
    const SGameItem* ammo = FindItemByClassname(row->ammo);
    if (!ammo || ammo->tag < 0 || ammo->tag >= 16)
        return 0;
    *has = 1;
    return ps.ammo[ammo->tag];
}

// Puts the player's own team at x and the other team 88 pixels to the left. A column of 88 holds
// four large digits, 4 * 21 = 84.
void DrawTeamScores(CInterface& hud, int x, int team)
{
    int blue = NetTruncToInt(GetVariableValue("sv_ScoreBlue")), red = NetTruncToInt(GetVariableValue("sv_ScoreRed"));
    if (team == 1)
    {
        hud.mfPrintfAt(x, 7, 2, &kBlue, "%i", blue);
        hud.mfPrintfAt(x - 88, 7, 2, &kRed, "%i", red);
    }
    else
    {
        hud.mfPrintfAt(x, 7, 2, &kRed, "%i", red);
        hud.mfPrintfAt(x - 88, 7, 2, &kBlue, "%i", blue);
    }
}

// The best listed score of another player, or none.
int BestOtherScore(int own, int* found)
{
    *found = 0;
    // This 0 is not a floor: the first entry that counts replaces it through the found test, so
    // rivals at -5 and -3 give -3.
    int best = 0;
    CClientParse& p = gClient.mClParse;
    for (int i = 0; i < ScoreEntries(); i++)
    {
        const SScoreEntry& e = p.mScores[i];
        // Rows without a name are skipped, and the player's own row is recognised by client
        // number, not by name.
        if (!e.name[0] || e.clientNum == own)
            continue;
        if (!*found || e.score > best)
            best = e.score;
        *found = 1;
    }
    return best;
}

// Fills columns from the right edge leftwards, 88 pixels apart. Types outside 2 to 6 show no
// scores, and a limit of 0 is left out.
void DrawScores(CInterface& hud, const PlayerState& ps, int W)
{
    int type = GameType();
    int team = ps.persistant[2];
    int x = W - 12;
    switch (type)
    {
    case 2:
    {
        hud.mfPrintfAt(x, 7, 2, &kNormal, "%i", (int)ps.persistant[4]);
        int found = 0, best = BestOtherScore(gcCLG.mClientNum, &found);
        if (found)
            hud.mfPrintfAt(x - 88, 7, 2, &kNormal, "%i", best);
        int limit = NetTruncToInt(GetVariableValue("FragLimit"));
        if (limit)
            hud.mfPrintfAt(x - 176, 7, 2, &kGreen, "%i", limit);
        break;
    }
    case 4:
    {
        // A player on neither team gets the neutral colour here and no team columns below.
        const SRGBA* own = team == 1 || team == 2 ? TeamColour(team) : &kNormal;
        hud.mfPrintfAt(x, 7, 2, own, "%i", (int)ps.persistant[4]);
        x -= 88;
        if (team == 1 || team == 2)
        {
            DrawTeamScores(hud, x, team);
            // Steps over the two columns DrawTeamScores used. With a team the limit lands at W -
            // 276; without one it moves up to W - 100 and leaves no hole.
            x -= 176;
        }
        int limit = NetTruncToInt(GetVariableValue("FragLimit"));
        if (limit)
            hud.mfPrintfAt(x, 7, 2, &kGreen, "%i", limit);
        break;
    }
    case 3: case 5: case 6:
    {
        if (team == 1 || team == 2)
        {
            DrawTeamScores(hud, x, team);
            x -= 176;
        }
        int limit = NetTruncToInt(GetVariableValue(type == 3 ? "CaptureLimit" : "PointsOfVictory"));
        if (limit)
            hud.mfPrintfAt(x, 7, 2, &kGreen, "%i", limit);
        break;
    }
    default:
        break;
    }
}

// Unpacks three bits per body region from organ: torso and hips share bits 0 to 2, the arms 3 to
// 5, the legs 6 to 8, the head 9 to 11. In each group bit 2 makes the part blink and the lower two
// choose its colour. With organ 0x28 the arms get 5, so they blink in the first colour, while the
// other parts stay steady in the third.
void DrawBody(int organ, int W, int H)
{
    struct SPiece { int shift, dx, dy, sx, sy, w, h; };
    static const SPiece kPieces[] = {
        { 9, 19, 0, 194, 63, 19, 22 },   // head
        { 0, 5, 20, 180, 85, 47, 39 },   // torso
        { 0, 14, 59, 189, 125, 29, 19 }, // hips
        { 3, 0, 34, 158, 102, 12, 57 },  // left arm
        { 3, 43, 34, 243, 102, 12, 57 }, // right arm
        { 6, 8, 66, 170, 134, 19, 87 },  // left leg
        { 6, 29, 66, 220, 134, 23, 87 }, // right leg
    };
    const int ox = W - 60, oy = 100;
    for (const SPiece& p : kPieces)
    {
        int bits = (organ >> p.shift) & 7;
        if ((bits & 4) && !gbBlink)
            continue;
        // Bit 0 wins over bit 1 when both are set; with neither, the part is still drawn, in the
        // third colour.
        const SRGBA* c = (bits & 1) ? &kOrganColours[0] : (bits & 2) ? &kOrganColours[1] : &kOrganColours[2];
        Sheet(gInterface.mHudPic, ox + p.dx, oy + p.dy, p.sx, p.sy, p.w, p.h, c);
    }
    // Bit 14 belongs to no body part: it shows a separate icon at the left, above the panel, and
    // does not blink.
    if (organ & (1 << 14))
        Sheet(gInterface.mHudPic, 21, H - 130, 21, 125, 18, 18, &kNormal);
}

void DrawPanel(CInterface& hud, const PlayerState& ps, int W, int H)
{
    // The panel background goes first, because the numbers that follow are drawn on top of it.
    Sheet(hud.mHudPic, 0, H - 110, 1, 144, 155, 110, &kWhite);
    int weapon = ps.stats[2];
    // Bit n of stats[7] lights number n + 1, so a value of 5 lights 1 and 3. A negative current
    // weapon hides the whole row.
    if (weapon >= 0)
        for (int n = 0; n < 9; n++)
            hud.mfPrintfAt(10 + 16 * n, H - 22, 0, (ps.stats[7] >> n) & 1 ? &kNormal : &kNotOwned, 1,
                           "%1.0f", (float)(n + 1));

    // Above 100 is highlighted, 25 to 100 is normal, and anything below 25 blinks, zero and
    // negative values included.
    float health = ps.stats[0];
    if (health > 100)
        hud.mfPrintfAt(7, H - 95, 0, &kHigh, "%3.0f", health);
    else if (health >= 25)
        hud.mfPrintfAt(7, H - 95, 0, &kNormal, "%3.0f", health);
    else if (gbBlink)
        hud.mfPrintfAt(7, H - 95, 0, &kLowHealth, "%3.0f", health);

    // From 10 rounds up the count is steady, below that it blinks, down to and including 0. A
    // weapon without ammo shows no count at all.
    int has = 0, ammo = AmmoOf(ps, weapon, &has);
    if (has)
    {
        if (ammo >= 10)
            hud.mfPrintfAt(20, H - 57, 0, &kNormal, 1, "%3.0f", (float)ammo);
        else if (gbBlink)
            hud.mfPrintfAt(20, H - 57, 0, &kLow, 1, "%3.0f", (float)ammo);
    }

    // Uses the same bands as health, except that armour of 0 or less is not shown.
    float armour = ps.stats[4];
    if (armour > 100)
        hud.mfPrintfAt(83, H - 60, 0, &kHigh, "%3.0f", armour);
    else if (armour >= 25)
        hud.mfPrintfAt(83, H - 60, 0, &kNormal, "%3.0f", armour);
    else if (armour > 0 && gbBlink)
        hud.mfPrintfAt(83, H - 60, 0, &kLow, "%3.0f", armour);

    // The limit and the clock are the server's: any float.
    int limit = NetTruncToInt(GetVariableValue("TimeLimit"));
    if (limit)
    {
        // The limit is in minutes and the game time in seconds. A limit of 20 at time 754.6 leaves
        // 1200 - 754 = 446 seconds, shown as 7:26; once nothing is left the clock disappears.
        int left = NetTruncToInt(limit * 60.0f - (float)NetTruncToInt(gcCLG.mTime));
        if (left > 0)
        {
            char text[64];
            snprintf(text, sizeof text, "\\b0/255/0|%i:%s%i", left / 60, left % 60 < 10 ? "0" : "", left % 60);
            DrawText(1, W / 2, 23, 9, text);
        }
    }

    DrawScores(hud, ps, W);

    if (scr_drawfps.mValue != 0)
    {
        // The rate is averaged over ten frames and kept until the next ten are done: ten frames in
        // 0.2 seconds give 50. The first group only sets the starting time, so no number appears
        // before the second one ends.
        if (++gnFpsFrames >= 10)
        {
            double now = gpfnHudClock();
            if (gbFpsStarted && now > gFpsTime)
                gFps = (float)(10.0 / (now - gFpsTime));
            gbFpsStarted = 1;
            gFpsTime = now;
            gnFpsFrames = 0;
        }
        if ((int)gFps)
            hud.mfPrintfAt(2, 2, 0, &kNormal, 1, gFps > 100 ? "%3.0f" : "%2.0f", gFps);
    }

    if (gClientLink.mnGameMode != 1)
        DrawBody(ps.organ_state, W, H);
}

// Tells whether the last recorded shot came from this weapon and is younger than the weapon's
// delay. A fire time of 0 means no shot, and weapons not listed in the switch never count as just
// fired.
int JustFired(int weapon)
{
    // The client game's record of the local player's last shot.
    if (!gcCLG.mFireTime || gcCLG.mnFireWeapon != weapon)
        return 0;
    float delay;
    switch (weapon)
    {
    case 2: delay = 1.5f; break;
    case 3: delay = 0.8f; break;
    case 4: delay = GetVariableValue("w_rifle_delay"); break;
    case 5: delay = 0.5f; break;
    case 8: delay = 2.8f; break;
    default: return 0;
    }
    return gcCLG.mTime - gcCLG.mFireTime < delay;
}

void DrawCrosshair(CInterface& hud, const PlayerState& ps, int W, int H, int onTarget)
{
    int s = (int)cl_CrosshaireSize.mValue;
    if (s <= 0)
        s = 32;
    int weapon = ps.stats[2];
    int fired = JustFired(weapon);
    // The ring belongs to weapon 4 and vanishes during its delay. It is drawn before the type
    // check, so it stays even when the crosshair type selects none.
    if (weapon == 4 && !fired)
    {
        SScreenRect dst = { W / 2 - s / 2, H / 2 - s / 2, s, s }, src = { 0, 0, 32, 32 };
        gpRender->mfDrawPartialPicForNum(gnRingPic, &dst, &src, &kRing, DRAW_FLAGS);
    }
    int type = (int)cl_CrosshaireType.mValue;
    if (type < 1 || type > 12)
        return;
    // The scale moves by 6 per second whatever the frame rate, so the full way between 0.5 and 1.0
    // takes about 0.08 seconds. It grows on a target and shrinks off it; at size 32 that is 16 to
    // 32 pixels.
    float step = 6.0f * (float)gClient.mFrameTime;
    hud.mCrossScale += onTarget ? step : -step;
    if (hud.mCrossScale < 0.5f) hud.mCrossScale = 0.5f;
    if (hud.mCrossScale > 1.0f) hud.mCrossScale = 1.0f;
    int size = (int)(s * hud.mCrossScale);
    // The crosshair sheet is a row of 32-pixel cells numbered from 1: type 3 starts at 64. The
    // range check above keeps the cell within the twelve.
    SScreenRect dst = { W / 2 - size / 2, H / 2 - size / 2, size, size }, src = { 32 * (type - 1), 0, 32, 32 };
    gpRender->mfDrawPartialPicForNum(gnCrossPic, &dst, &src, fired ? &kRed : &kWhite, DRAW_FLAGS);
}

void DrawWeaponIcon(const PlayerState& ps, int W, int H)
{
    // The icon stands in for the gun model, so it appears only while v_DrawGun is 0.
    if (v_DrawGun.mValue != 0)
        return;
    int weapon = ps.stats[2];
    if (weapon < 0 || weapon > 8)
        return;
    // mfLoadMedia normally has every icon loaded; this covers a run of it without a renderer. The
    // flag is set whatever handle comes back, so a picture is requested once, not every frame.
    if (!gabWeaponLoaded[weapon])
    {
        char name[64];
        snprintf(name, sizeof name, "iweapon\\%s", kWeaponIcons[weapon]);
        gaWeaponPics[weapon] = gpRender->mfLoadPic(name, 0);
        gabWeaponLoaded[weapon] = 1;
    }
    SScreenRect dst = { W - 85, H - 64, 85, 64 }, src = { 0, 0, 85, 64 };
    gpRender->mfDrawPartialPicForNum(gaWeaponPics[weapon], &dst, &src, &kIconTint, 3);
}

void DrawDemoStatus(int W)
{
    char line[256];
    // Recording takes precedence over a timed demo, and ordinary playback shows no status.
    if (gClient.mRecording)
    {
        snprintf(line, sizeof line, "Recording demo file \"%s\"...", gszDemoName);
        DrawText(2, W / 2, 20, 3, line);
        // gnDemoBytes includes the 4-byte length word of each record; the division rounds down, so
        // 1023 bytes still read 0 kb.
        snprintf(line, sizeof line, "File size: %d kb", gnDemoBytes / 1024);
        DrawText(2, W / 2, 30, 3, line);
    }
    else if (gClient.mTimeDemo && gClient.mPlaying)
    {
        snprintf(line, sizeof line, "Playback demo file \"%s\"...", gszDemoName);
        DrawText(2, W / 2, 20, 3, line);
        double span = gClient.mRealTime - gClient.mTimeDemoStart;
        snprintf(line, sizeof line, "Current frame: %d, Avg. FPS: %.2f", gClient.mTimeDemoFrames,
                 span > 0 ? gClient.mTimeDemoFrames / span : 0.0);
        DrawText(2, W / 2, 30, 3, line);
    }
}

void DrawConnectionWarning()
{
    if (!gcCLG.mSnap)
        return;
    const CClientInput& in = gClient.mInput;
    // Looks 63 commands back in the ring. If the newest snapshot's commandTime is still older than
    // that command, the server has fallen that far behind in answering. A slot stamped at or after
    // the current client time does not count.
    const SUCmd& oldest = in.mCmds[(in.mNumUCmd - 63) & CMD_MASK];
    if (oldest.time > gcCLG.mSnap->ps.commandTime && oldest.time < gcCLG.mTime)
        DrawText(1, 4, 50, 3, "Connection interrupted");
}

} // namespace

// Large digits. In mode 2 x is the right edge of the number, otherwise the left.
void CInterface::mfPrintfAt(int x, int y, int mode, const SRGBA* colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintDigits(kLarge, mHudPic, x, y, mode, colour, format, args);
    va_end(args);
}

// The unnamed int is never read: passing one before the format only selects this overload, which
// prints with the small digits.
void CInterface::mfPrintfAt(int x, int y, int mode, const SRGBA* colour, int, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintDigits(kSmall, mHudPic, x, y, mode, colour, format, args);
    va_end(args);
}

void CInterface::mfInit()
{
    // mbReady stays 0 until the media calls have returned, so whoever tests it does not see a
    // half-loaded interface.
    mbReady = 0;
    ResetKeyMenus();
    mfLoadMedia();
    mbReady = 1;
}

void CInterface::mfLoadMedia()
{
    // Without a renderer the pictures are skipped, but the state below is still reset.
    if (gpRender)
    {
        mHudPic = gpRender->mfLoadPic("Interface/iface", 101);
        gnRingPic = gpRender->mfLoadPic("crosshairs/outer_ring32_1.tga", 0);
        gnCrossPic = gpRender->mfLoadPic("crosshairs/cross.tga", 0);
        for (int n = 0; n < 9; n++)
        {
            char name[64];
            snprintf(name, sizeof name, "iweapon\\%s", kWeaponIcons[n]);
            gaWeaponPics[n] = gpRender->mfLoadPic(name, 0);
            gabWeaponLoaded[n] = 1;
        }
        LoadBoardMedia();
        LoadMarksMedia();
        LoadMenuMedia();
        LoadGraphMedia();
    }
    mbShowScores = 0;
    mLastKey = 0;
    mbReserved = 0;
    mbCommandWanted = 0;
    mbCommandOpen = 0;
    mEventIconTime = 0;
    mEventIcon = nullptr;
    mCrossScale = 1.0f;
}

void CInterface::mfDraw()
{
    if (!gpRender)
        return;
    TRACE_TRY
    const int W = gpRender->mnWidth, H = gpRender->mnHeight;
    const PlayerState& ps = gcCLG.mPS;
    // Events are applied before anything is drawn, so the menus below work with this frame's keys.
    // In other modes the queue is left alone until mfGrabKeys empties it.
    if (gnInterfaceMode == IM_HUDMENU)
        mfApplyKeyEvents();
    StepBlink();
    const int pm = ps.ePM;
    if ((pm == 2 || pm == 5) && gClientLink.mpIntermission && (gClientLink.mnIntermissionFlags & 2))
        DrawText(1, 0, 0, 13, gClientLink.mpIntermission);
    DrawScoreboard(*this, ps, W, H);
    // In state 5 with flag 4 set only the intermission text and the scoreboard remain.
    if (!(pm == 5 && (gClientLink.mnIntermissionFlags & 4)))
    {
        DrawPanel(*this, ps, W, H);
        DrawTargetNames(ps);
        DrawCrosshair(*this, ps, W, H, TargetInSight());
        DrawGraphs(*this, W, H);
        DrawKeyMenus(*this, W, H);
        DrawIndicators(*this, ps, W, H);
        DrawWeaponIcon(ps, W, H);
        DrawDemoStatus(W);
        DrawConnectionWarning();
    }
    // Cleared after the drawing, so a key stored here is there for one frame only.
    mLastKey = 0;
    TRACE_CATCH("CInterface::mfDraw")
}

// The releases of this frame in queue order, and the keys pressed since
// the keys were grabbed.
static int           gaReleased[256];
static int           gnReleased = 0;
static unsigned char gabPressedSinceGrab[256];
static unsigned char gabShiftAt[256];        // the shift state of each key's last press

// Returns the character a key types, or 0 for none. Shift changes letters only: 'a' becomes 'A',
// while '1' stays '1'. Key 8, backspace, passes through as itself.
static int CharOf(int key, int shift)
{
    if (key == 8)
        return 8;
    if (key >= 'a' && key <= 'z' && shift)
        return key - 'a' + 'A';
    if (key >= 32 && key <= 255)
        return key;
    return 0;
}

// Uses the shift state saved at this key's own press, so releasing shift before the letter still
// gives a capital; mfKeyChar goes by the latest key-down of any key.
int hud::KeyChar(int key) { return key >= 0 && key < 256 ? CharOf(key, gabShiftAt[key]) : 0; }

// Gives the n-th release of the frame, or -1 past the end, so a caller can loop until it sees -1.
int hud::Released(int n) { return n >= 0 && n < gnReleased ? gaReleased[n] : -1; }
int hud::ReleasedCount() { return gnReleased; }
// Lets a menu tell a fresh key from one already held when the keys were grabbed, whose release
// still arrives afterwards.
int hud::PressedSinceGrab(int key) { return key >= 0 && key < 256 && gabPressedSinceGrab[key]; }

void CInterface::mfKeyDown(int key, int shift)
{
    gnHudKeyShift = shift;
    if (key < 0 || key > 255)
        return;
    mKeyDown[key] = 1;
    // A shifted letter comes down as its capital and goes up as itself.
    const int base = key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key;
    // Both codes are marked, so the release, which arrives as 'a', still matches a press that came
    // as 'A'.
    gabPressedSinceGrab[key] = gabPressedSinceGrab[base] = 1;
    gabShiftAt[base] = (shift & MOD_SHIFT) != 0;
    // A full queue drops further events, while mKeyDown above has already been updated.
    if (mKeyQueueCount < 256)
        mKeyQueue[mKeyQueueCount++] = key;
}

void CInterface::mfKeyUp(int key, int)
{
    if (key < 0 || key > 255)
        return;
    mKeyDown[key] = 0;
    // The added 0x4000 marks a release and leaves the key in the low byte: key 0x41 is queued as
    // 0x4041.
    if (mKeyQueueCount < 256)
        mKeyQueue[mKeyQueueCount++] = key + 0x4000;
}

void CInterface::mfGrabKeys()
{
    memset(mKeyDown, 0, sizeof mKeyDown);
    memset(mKeyHit, 0, sizeof mKeyHit);
    memset(gabPressedSinceGrab, 0, sizeof gabPressedSinceGrab);
    // Events queued before the grab are thrown away, so keys typed during the game do not reach
    // the menu.
    mKeyQueueCount = 0;
    gnReleased = 0;
    gnInterfaceMode = IM_HUDMENU;
}

void CInterface::mfReleaseKeys()
{
    // From here mfDraw stops emptying the queue; what it still holds is dropped at the next grab.
    gnInterfaceMode = IM_GAME;
    if (gpSystem && gpSystem->mpKeyboard)
        gpSystem->mpKeyboard->mfReset();
}

int CInterface::mfTakeKey(int key)
{
    if (key < 0 || key > 255)
        return 0;
    // Reading a hit also clears it, so one release serves one caller. Hits are set on release, not
    // on press.
    int hit = mKeyHit[key];
    mKeyHit[key] = 0;
    return hit;
}

int CInterface::mfKeyChar(int key) const
{
    return CharOf(key, gnHudKeyShift);
}

void CInterface::mfApplyKeyEvents()
{
    // Hits and releases last for one frame: what nobody took since the previous call is forgotten
    // here.
    memset(mKeyHit, 0, sizeof mKeyHit);
    gnReleased = 0;
    for (int i = 0; i < mKeyQueueCount; i++)
    {
        int e = mKeyQueue[i];
        int key = e & 0xff;
        if (e & 0x4000)
        {
            mKeyHit[key] = 1;
            mKeyDown[key] = 0;
            // Cannot run past the 256 slots, since the queue holds at most 256 events. A key
            // released twice in a frame is listed twice here but gives a single hit.
            gaReleased[gnReleased++] = key;
        }
        else
            mKeyDown[key] = 1;
    }
    mKeyQueueCount = 0;
}
