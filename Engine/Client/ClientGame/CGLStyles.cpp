// Light styles: animated colours stepped ten times a second. The level's
// styles come from the render driver while it loads a level; a new game
// copies them into the game's table, where the server may replace any; each
// frame the current colour of every style goes into the table the renderer
// reads, dimmed while a broken lamp of the style is out.
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Net/Net.h"
#include "System/Win32/SystemDriver.h"
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The level's styles: built before the engine starts, emptied at exit.
SClientLightStyle gLevelStyles[CG_LIGHTSTYLES];

bool StyleNumber(int n, const char* what)
{
    if (n >= 0 && n < CG_LIGHTSTYLES)
        return true;
    gpSystem->mfPrintf(3, "%s: light style %d out of range\n", what, n);
    return false;
}

} // namespace

SClientLightStyle* LevelLightStyle(int n) { return n >= 0 && n < CG_LIGHTSTYLES ? &gLevelStyles[n] : nullptr; }

void EngineSetLightStyle(int style, const char* text)
{
    if (StyleNumber(style, "SetLightStyle"))
        CClientGame::mfSetLightStyle(&gLevelStyles[style], text ? text : "");
}

void EngineCopyLightStyle(int source, int destination)
{
    if (StyleNumber(source, "CopyLightStyle") && StyleNumber(destination, "CopyLightStyle"))
        CClientGame::mfCopyLightStyle(&gLevelStyles[source], &gLevelStyles[destination]);
}

// Unlike the Engine functions, which report a bad number and go on, this one treats it as fatal.
// Without a game table the text is dropped.
void GameSetLightStyle(int style, const char* text)
{
    if (style < 0 || style >= CG_LIGHTSTYLES)
        gpSystem->mfFatal("CClientGame::mfSetLightStyle: bad light style %d", style);
    if (gcCLG.mpGameStyles)
        CClientGame::mfSetLightStyle(&gcCLG.mpGameStyles[style], text ? text : "");
}

// Parses the groups between bars and returns how many were kept: "|1|0.5 0.2|" gives white, then
// 0.5, 0.2, 1. The old colours go first, so a text without a complete group empties the style.
int CClientGame::mfSetLightStyle(SClientLightStyle* ls, const char* text)
{
    ls->map.mfFree();
    int n = 0;
    const char* p = text;
    for (;;)
    {
        const char* open = strchr(p, '|');
        if (!open)
            break;
        const char* close = strchr(open + 1, '|');
        if (!close)
            break;
        char group[64];
        size_t len = (size_t)(close - open - 1);
        if (len > sizeof group - 1)
            len = sizeof group - 1;
        memcpy(group, open + 1, len);
        group[len] = 0;
        float v[4];
        const int k = sscanf(group, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]);
        bool finite = true;
        // sscanf also accepts inf and nan, so these are refused here. Just the first k values are
        // tested, because the rest were never written.
        for (int i = 0; i < k && i < 4; i++)
            finite = finite && std::isfinite(v[i]);
        SRGBA c = { 0, 0, 0, 1 };
        bool add = finite;
        // One value is a grey, two leave blue at 1, three are a full colour, and alpha is 1 in
        // each case. An empty or unreadable group, or one of four values, adds nothing.
        if (k == 1)
            c.r = c.g = c.b = v[0];
        else if (k == 2)
            c = { v[0], v[1], 1, 1 };
        else if (k == 3)
            c = { v[0], v[1], v[2], 1 };
        else
            add = false;
        if (add)
        {
            ls->map.mfAddElem(c);
            n++;
        }
        // The closing bar also serves as the next group's opening bar, so the search resumes on
        // it, not after it.
        p = close;
    }
    if (ls->map.mnUse)
    {
        NASSERT(ls->map.mnMax >= ls->map.mnUse);
        ls->map.mfRealloc(ls->map.mnUse);
    }
    if (ls->map.Num() != n)
        gpSystem->mfFatal("Assert: Norva fatal error <ls->map.Num() == n>. Module: <CGLStyles>");
    return n;
}

void CClientGame::mfCopyLightStyle(const SClientLightStyle* from, SClientLightStyle* to)
{
    // The colour is cleared except for alpha, and not copied; mfResetLightStyles assigns it after
    // this call.
    to->color.r = to->color.g = to->color.b = 0;
    to->map.mfFree();
    if (from->map.mnUse)
    {
        to->map.mfRealloc(from->map.mnUse);
        memcpy(to->map.mpData, from->map.mpData, sizeof(SRGBA) * from->map.mnUse);
        to->map.mnUse = from->map.mnUse;
    }
    to->fixture = nullptr;
}

void CClientGame::mfResetLightStyles()
{
    if (!mpGameStyles)
        return;
    for (int i = 0; i < CG_LIGHTSTYLES; i++)
    {
        mfCopyLightStyle(&gLevelStyles[i], &mpGameStyles[i]);
        mpGameStyles[i].color = gLevelStyles[i].color;
        mpGameStyles[i].fixture = nullptr;
    }
    // No step of a non-negative clock is -1, so the next mfAddLightStyles runs even if the step
    // number is unchanged.
    mnLastStyleStep = -1;
}

void CClientGame::mfSetStyleFixture(int style, SLightFixture* fixture)
{
    if (mpGameStyles && style >= 0 && style < CG_LIGHTSTYLES)
        mpGameStyles[style].fixture = fixture;
}

void CClientGame::mfAddLightStyles()
{
    if (!mpGameStyles)
        return;
    // At 1.27 s the step is 12. A second call within that tenth returns early, so the colours and
    // the dimming below both move in tenths.
    const int step = NetTruncToInt(mTime * 10);
    if (step == mnLastStyleStep)
        return;
    mnLastStyleStep = step;
    const float t = mTime;
    for (int i = 0; i < CG_LIGHTSTYLES; i++)
    {
        SClientLightStyle& ls = mpGameStyles[i];
        const int count = ls.map.mnUse;
        if (!count)
            continue;
        // Adding count keeps the index in range for a negative step: with 3 colours, step 12 gives
        // 0 and step -1 gives 2. The colour is fetched afresh from the map, so dimming does not
        // accumulate.
        ls.color = ls.map.mpData[count == 1 ? 0 : ((step % count) + count) % count];
        if (SLightFixture* f = ls.fixture)
        {
            const float from = f->mBrokenFrom, until = f->mBrokenUntil;
            // The lamp is forgotten when it is not broken, when its break lies more than 0.01
            // ahead of the clock, or when its time is up.
            if (from == 0 || from > t + 0.01f || !(until > t))
                ls.fixture = nullptr;
            else
            {
                // A lamp broken from 10 to 30 gives 0.6 at 10.1, 0 from 10.25 to 29, and 0.5 at
                // 29.5.
                float k = 0;
                if (t - from < 0.25f)
                    k = 1 - 4 * (t - from);
                else if (until - t < 1)
                    k = 1 - (until - t);
                ls.color.r *= k;
                ls.color.g *= k;
                ls.color.b *= k;
            }
        }
        mLightStyles[i][0] = ls.color.r;
        mLightStyles[i][1] = ls.color.g;
        mLightStyles[i][2] = ls.color.b;
        mLightStyles[i][3] = ls.color.a;
    }
}
