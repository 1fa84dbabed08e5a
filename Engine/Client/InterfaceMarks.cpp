// HUD indicators: the name of the player under the crosshair, the pickup's
// event icon, the powerup countdowns, the flag carriers, the domination
// points and the player's portrait.
#include "Engine/App/RenderDriver.h"
#include "Engine/Net/Net.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Interface.h"
#include "Engine/Client/InterfaceDraw.h"
#include "Engine/Client/Screen.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/FrameDef.h"
#include "RenderDll/Common/RenderEntity.h"
#include "RenderDll/Common/Models/Model.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/MathLib.h"
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Draws the HUD's indicators and keeps what they must remember between frames. DrawIndicators runs
// the event icon, powerups, flag carriers, points and portrait in turn. DrawTargetNames is a
// separate entry: it traces along the view, stamps the scoreboard entry it hits and leaves the
// result for TargetInSight. LoadMarksMedia must run first, because it loads the portraits and
// upper-cases the model names that mfPortraitForModel searches for. Players are found by going
// from a scoreboard entry to a client object by client number. mfDrawModelInRect stands apart and
// renders one model as a small scene of its own.
struct SCharacter
{
    char picture[64];
    char model[64];
};
SCharacter gaCharacters[10] = {
    { "baster_hi.tga", "baster" },   { "cat_hi.tga", "cat" },         { "fatman_hi.tga", "fatman" },
    { "KC_301F_hi.tga", "kc_301f" }, { "lr300_hi.tga", "lr300" },     { "mario_hi.tga", "baster" },
    { "paul_hi.tga", "paul" },       { "RD_600M_hi.tga", "rd_600m" }, { "Rock_Ray_hi.tga", "rock_ray" },
    { "ron_hi.tga", "ron" },
};
int gaPortraits[10] = {};

int        gbTargetInSight = 0;
SEffector* gpEventIcon = nullptr;
// Nonzero while an icon is showing, which holds back the next one.
int        gnEventIconFrames = 0;

// One powerup: its index in the player state's powerups, the effector drawn for it, last frame's
// value and the client time at which its countdown ends.
struct SPowerup
{
    int         slot;
    const char* effector;
    int         previous;
    float       end;
};
SPowerup gaPowerups[3] = { { 6, "si_fatality", 0, 0 }, { 7, "si_boomerang", 0, 0 }, { 8, "si_protector", 0, 0 } };

void Upper(char* s)
{
    for (; *s; s++)
        *s = (char)toupper((unsigned char)*s);
}

// A listed scoreboard entry: a name and, for the checks that need one, a client object.
const SScoreEntry* Listed(int i)
{
    const SScoreEntry& e = gClient.mClParse.mScores[i];
    return e.name[0] ? &e : nullptr;
}

const CCObject* OwnObject()
{
    if (const CCObject* o = gcCLG.mfHeldObject(gcCLG.mClientNum))
        return o;
    return gcCLG.mPlayerObject;
}

// The model of a client object's state, null when the table has none there.
CModel* ModelOf(const CCObject* o)
{
    if (!o || !gpppModels || !*gpppModels || !gpNumModels)
        return nullptr;
    // Index 0 counts as no model, like an index outside the table.
    int h = o->mCurrent.ModIndex;
    if (h <= 0 || h >= *gpNumModels)
        return nullptr;
    return (*gpppModels)[h];
}

void EventIcon(CInterface& hud, int H)
{
    // A new icon is taken over only when none is showing; until then it waits in hud.mEventIcon.
    // Clearing that field keeps the same icon from starting again.
    if (!gnEventIconFrames && hud.mEventIcon)
    {
        gpEventIcon = hud.mEventIcon;
        gnEventIconFrames = 1;
        hud.mEventIcon = nullptr;
        hud.mEventIconTime = gcCLG.mTime;
    }
    if (!gnEventIconFrames)
        return;
    const float t = gcCLG.mTime - hud.mEventIconTime;
    // An icon lives two seconds. A negative age means the client's clock went back, and the icon
    // is dropped.
    if (t >= 2 || t < 0)
    {
        gnEventIconFrames = 0;
        return;
    }
    // Fades in over the first second and out over the second: the brightness is 0.5 at both 0.5
    // and 1.5 seconds.
    const float v = t < 1 ? t : 2 - t;
    const SRGBA c = { v, v, v, v };
    if (SEffector* ef = gpEventIcon)
    {
        // The effector is borrowed with another draw routine for this one draw, so its own routine
        // must be put back afterwards.
        void* saved = ef->mpDrawRoutine;
        gpRender->mfClearRenderList();
        ef->mpDrawRoutine = reinterpret_cast<void*>(gpRender->mfGetDrawRoutine(4));
        gpRender->mfDrawEf(ef, 160, H - 48, 48, 48, &c);
        gpRender->mfDrawRenderList(0);
        ef->mpDrawRoutine = saved;
        gnEventIconFrames++;
    }
}

void Powerups(CInterface& hud, const PlayerState& ps, int W, int H)
{
    const int tops[3] = { H / 2 + 20, H / 2 + 95, H / 2 + 170 };
    for (int k = 0; k < 3; k++)
    {
        SPowerup& p = gaPowerups[k];
        const int value = NetTruncToInt(ps.powerups[p.slot]);
        if (value)
        {
            // The countdown is the client's own: it starts at 20 seconds when the value goes from
            // zero to nonzero and is not moved while the value stays nonzero. With 4.2 seconds
            // left, 5.2 is printed as 5.
            if (!p.previous)
                p.end = gcCLG.mTime + 20;
            gpRender->mfClearRenderList();
            gpRender->mfDrawEfForName(p.effector, W - 64, tops[k], 64, 64, &hud::kWhite);
            gpRender->mfDrawRenderList(0);
            hud.mfPrintfAt(W - 84, tops[k] + 16, 2, &hud::kWhite, "%3.0f", p.end - gcCLG.mTime + 1);
        }
    }
    // Stored after the drawing, because the test for a fresh powerup above needs last frame's
    // value.
    for (SPowerup& p : gaPowerups)
        p.previous = NetTruncToInt(ps.powerups[p.slot]);
}

void Carriers(CInterface& hud, int W)
{
    int red = -1, blue = -1;
    for (int i = 0; i < hud::ScoreEntries(); i++)
    {
        const SScoreEntry* e = Listed(i);
        const CCObject* o = e ? gcCLG.mfHeldObject(e->clientNum) : nullptr;
        if (!o)
            continue;
        // Bit 8 marks the carrier shown in red, bit 4 the one shown in blue. An object with both
        // counts as red, and a later entry replaces an earlier one.
        if (o->mCurrent.powerupBits & 8)
            red = e->clientNum;
        else if (o->mCurrent.powerupBits & 4)
            blue = e->clientNum;
    }
    const float t = gcCLG.mTime;
    // True in the first half of each second. Another player's mark blinks with it; one's own stays
    // lit.
    const bool blink = t - floorf(t) < 0.5f;
    if (red >= 0 && (red == gcCLG.mClientNum || blink))
        hud::Sheet(hud.mHudPic, W - 128, 48, 7, 94, 29, 28, &hud::kRed, 34);
    if (blue >= 0 && (blue == gcCLG.mClientNum || blink))
        hud::Sheet(hud.mHudPic, W - 40, 48, 7, 94, 29, 28, &hud::kBlue, 34);
}

void DomPoints(CInterface& hud, int W)
{
    if (hud::GameType() != 5)
        return;
    const int points = NetTruncToInt(GetVariableValue("sv_DomPoints"));
    // Sixteen points of two bits fill the 32-bit value; a seventeenth would shift by 32, which is
    // undefined.
    if (points < 1 || points > 16)
        return;
    // Two bits a point: the text keeps all 32 of them exact.
    const char* text = GetVariableString("sv_DomStat");
    const unsigned stat = text ? (unsigned)strtoull(text, nullptr, 10) : 0;
    static const SRGBA kFree = { 252 / 255.0f, 252 / 255.0f, 252 / 255.0f, 1 };
    for (int i = 0; i < points; i++)
    {
        // Point i owns bits 2i and 2i+1, with 1 for blue and 2 for red. A value of 9 (binary 1001)
        // makes point 0 blue and point 1 red; the icons run from right to left.
        const unsigned owner = (stat >> (i * 2)) & 3;
        const SRGBA* c = owner == 1 ? &hud::kBlue : owner == 2 ? &hud::kRed : &kFree;
        hud::Sheet(hud.mHudPic, W - 40 - 30 * i, 48, 37, 94, 29, 28, c, 34);
    }
}

void Portrait(CInterface& hud, const PlayerState& ps, int W, int H)
{
    // Set before the early returns, so the text cursor moves even when no portrait is drawn.
    gnTextX = W / 2 - 98;
    gnTextY = H - 70;
    const CModel* model = ModelOf(OwnObject());
    if (!model)
        return;
    const int pic = hud.mfPortraitForModel(model->mName);
    if (pic == -1)
        return;
    static const SRGBA kFace = { 252 / 255.0f, 252 / 255.0f, 252 / 255.0f, 1 };
    const int x = gnTextX, y = gnTextY;
    hud::Sheet(pic, x, y, 0, 0, 64, 64, &kFace, 18);
    const int type = hud::GameType();
    if (type >= 3 && type <= 6)
    {
        const int team = ps.persistant[2];
        const SRGBA* c = team == 1 ? &hud::kBlue : team == 2 ? &hud::kRed : &kFace;
        // The team frame is 68 pixels wide and starts 2 pixels outside the 64-pixel portrait,
        // which leaves an even border.
        hud::Sheet(hud.mHudPic, x - 2, y - 2, 66, 70, 68, 68, c, 34);
    }
}

} // namespace

void hud::LoadMarksMedia()
{
    static bool upper = false;
    for (int i = 0; i < 10; i++)
    {
        if (!upper)
            Upper(gaCharacters[i].model);
        char name[96];
        snprintf(name, sizeof name, "interface/%s", gaCharacters[i].picture);
        gaPortraits[i] = gpRender->mfLoadPic(name, 0);
    }
    upper = true;
}

int hud::TargetInSight()
{
    return gbTargetInSight;
}

void hud::DrawTargetNames(const PlayerState& ps)
{
    (void)ps;
    // Cleared before the early returns, so TargetInSight does not report an old hit.
    gbTargetInSight = 0;
    if (!cl_IdentityTarget.mValue)
        return;
    const CCObject* own = OwnObject();
    if (!own)
        return;
    const int n = ScoreEntries();
    // The distance to the farthest other player held by the client. The trace runs 50 units past
    // it, so it is long enough to reach any of them; 0 means there is nobody to look for and skips
    // the trace.
    float range = 0;
    for (int i = 0; i < n; i++)
    {
        const SScoreEntry* e = Listed(i);
        if (!e || e->clientNum == gcCLG.mClientNum)
            continue;
        const CCObject* o = gcCLG.mfHeldObject(e->clientNum);
        if (!o)
            continue;
        float d[3] = { o->mLerpOrigin[0] - own->mLerpOrigin[0], o->mLerpOrigin[1] - own->mLerpOrigin[1],
                       o->mLerpOrigin[2] - own->mLerpOrigin[2] };
        float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (len > range)
            range = len;
    }
    const float now = (float)gClient.mRealTime;
    if (range != 0)
    {
        float forward[3], right[3], up[3];
        AnglesToAxes(gcCLG.mViewAngles, forward, right, up);
        const float* from = gcCLG.mViewOrigin;
        float to[3];
        for (int k = 0; k < 3; k++)
            to[k] = from[k] + forward[k] * (range + 50);
        STrace tr = gcCLG.mfTrace(from, nullptr, nullptr, to, gcCLG.mClientNum, 0x2010103);
        if (tr.fraction < 1 && tr.object)
        {
            const int hit = static_cast<const CCObject*>(tr.object)->mCurrent.Id;
            for (int i = 0; i < n; i++)
                if (Listed(i) && gClient.mClParse.mScores[i].clientNum == hit)
                {
                    gClient.mClParse.mScores[i].seenTime = now;
                    gbTargetInSight = 1;
                }
        }
    }
    for (int i = 0; i < n; i++)
    {
        const SScoreEntry* e = Listed(i);
        if (!e || !(fabsf(e->seenTime - now) < 0.1f || now < e->seenTime + 1.0f))
            continue;
        // A name stays for one second after its last hit and fades: 0.25 seconds later a is 0.75
        // and the alpha 191.
        float a = e->seenTime + 1 - now;
        if (a > 1)
            a = 1;
        char line[300];
        snprintf(line, sizeof line, "\\b255/255/255/%i|%s", (int)(a * 255), e->name);
        DrawText(1, 0, -120, 5, line);
    }
}

void hud::DrawIndicators(CInterface& hud, const PlayerState& ps, int W, int H)
{
    EventIcon(hud, H);
    Powerups(hud, ps, W, H);
    Carriers(hud, W);
    DomPoints(hud, W);
    Portrait(hud, ps, W, H);
}

// Returns the picture of the first table entry whose model name occurs in the given name, ignoring
// case, or -1 for a null name or no match. The table is upper-cased by LoadMarksMedia; before
// that, nothing matches.
int CInterface::mfPortraitForModel(const char* name)
{
    if (!name)
        return -1;
    char upper[256];
    snprintf(upper, sizeof upper, "%s", name);
    Upper(upper);
    for (int i = 0; i < 10; i++)
        if (gaCharacters[i].model[0] && strstr(upper, gaCharacters[i].model))
            return gaPortraits[i];
    return -1;
}

void CInterface::mfDrawModelInRect(const int* rect, int model, float scale, const float* angles)
{
    // The call is recorded before the checks, so these fields change even when nothing is drawn.
    mnModelInRectCalls++;
    for (int k = 0; k < 5; k++)
        mLastModelRect[k] = rect[k];
    mnLastModel = model;
    mLastModelScale = scale;
    for (int k = 0; k < 3; k++)
        mLastModelAngles[k] = angles[k];

    // The entity stores its model index in one byte, hence the limit of 255. A zero scale would
    // divide by zero below.
    if (!gpRender || !gpppModels || !*gpppModels || !gpNumModels || model <= 0 || model >= *gpNumModels ||
        model > 255 || !(*gpppModels)[model] || !gcCLG.mbInitialised || scale == 0)
        return;
    const CModel* m = (*gpppModels)[model];
    // The field of view follows the rectangle's share of the screen: 64 of 640 pixels give 6.4 /
    // 64 * 90 = 9 degrees.
    const int W = gpRender->mnWidth;
    // A rectangle narrower than W / 90 gives no field of view: nothing to draw.
    const int fovX = W > 0 ? (int)((float)rect[2] / W * 90) : 0;
    if (fovX <= 0 || rect[2] <= 0 || rect[3] <= 0)
        return;
    const float kPi = 3.14159265358979f;
    SFrameDef view;
    memset(&view, 0, sizeof view);
    view.mnX = rect[0];
    view.mnY = rect[1];
    view.mnWidth = rect[2];
    view.mnHeight = rect[3];
    view.mnFrameNumber = rect[4];
    view.mnFlags = FRF_NOWORLD;
    view.mForward[0] = view.mLeft[1] = view.mUp[2] = 1;
    view.mFovX = (float)fovX;
    // The vertical angle that matches the rectangle's shape; a square one gets fovX again.
    view.mFovY = atan2f((float)rect[3], rect[2] / tanf(fovX / 360.0f * kPi)) * 360 / kPi;

    float mins[3], maxs[3];
    for (int k = 0; k < 3; k++)
    {
        // Dividing the bounds by the scale brings the camera nearer, so a larger scale shows a
        // larger model.
        mins[k] = m->mMins[k] / scale;
        maxs[k] = m->mMaxs[k] / scale;
    }
    // At this distance half the view of a square rectangle spans 0.7 of the model's height, so the
    // model fills about 71 percent of it (0.5 / 0.7).
    const float d = 0.7f * (maxs[2] - mins[2]) / tanf(fovX / 2.0f * kPi / 180);
    // Static because its address stays in gcCLG.mpSceneEntities after the return.
    static SRenderEntity preview;
    memset(&preview, 0, sizeof preview);
    preview.mnModel = (uint8_t)model;
    preview.mOrigin[0] = d;
    preview.mOrigin[1] = -(mins[1] + maxs[1]) / 2;
    preview.mOrigin[2] = -(mins[2] + maxs[2]) / 2;
    float right[3];
    for (int k = 0; k < 3; k++)
        preview.mAngles[k] = angles[k];
    AnglesToAxes(angles, preview.mAxes[0], right, preview.mAxes[2]);
    // AnglesToAxes gives the right vector, but the entity's second axis points left.
    for (int k = 0; k < 3; k++)
        preview.mAxes[1][k] = -right[k];

    // This takes over the client's scene list: its count goes to zero and its first entry is
    // replaced, so entities gathered there earlier are given up.
    gcCLG.mnNumScene = 0;
    gcCLG.mpSceneEntities[0] = &preview;
    view.mpEntities = gcCLG.mpSceneEntities;
    view.mnNumEntities = 1;
    gpRender->mfRenderFrame(&view);
}
