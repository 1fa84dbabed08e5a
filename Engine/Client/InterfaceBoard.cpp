// The scoreboard: every listed player with score, ping, time and status,
// sorted by score, the intermission's winner lines and the team line; it
// asks the server for fresh scores while it is shown.
#include "Engine/App/RenderDriver.h"
#include "Engine/Net/Net.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Client.h"
#include "Engine/Client/ClientGame/ClientGame.h"
#include "Engine/Client/ClientLink.h"
#include "Engine/Client/Interface.h"
#include "Engine/Client/InterfaceDraw.h"
#include "RenderDll/Common/Render3D.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Draws the scoreboard for one frame and keeps its entries fresh. DrawScoreboard filters and sorts
// the client parser's score entries into a list of indexes, asks for stale scores through
// AskScore, and prints a heading and rows as marked-up lines whose tab stops form the columns. The
// received flags, cleared while the board is hidden, tie the requests and the heading's pulse to
// one showing. LoadBoardMedia has to run before the first draw, as the row backing uses its
// picture.
int   gnWhitePic = 0;
// Opacity of the heading: it swings between about 0.2 and 1 in steps of 0.005 per draw, not per
// second, so one way takes about 160 draws.
float gSbPulse = 1.0f;
int   gbSbPulseDown = 1;

struct SListed
{
    int index, score;
};

void AskScore(SScoreEntry& e, int index)
{
    char line[32];
    snprintf(line, sizeof line, "getscore %i\n", index);
    // A request that does not fit keeps its ask time and goes out later.
    if (gClient.mfAddCommand(line))
        e.scoreAskTime = gcCLG.mTime;
}

void Intermission(const SListed* list, int count)
{
    const int flags = gClientLink.mnIntermissionFlags;
    char line[512];
    if (flags & 0x40)
    {
        snprintf(line, sizeof line, "\\b255/0/0/255| %s", hud::Text("TimeLimitHit"));
        hud::DrawText(1, 0, 1, 9, line);
    }
    if (flags & 0x80)
    {
        snprintf(line, sizeof line, "\\b255/0/0/255| %s", hud::Text("FragLimitHit"));
        hud::DrawText(1, 0, 1, 9, line);
    }
    if (!count)
        return;
    const int type = hud::GameType();
    // Types 1 and 2 name the top entry, which is list[0] because the caller has sorted; from 3 up
    // the two team scores decide, and a tie prints no winner.
    if (type == 1 || type == 2)
    {
        const SScoreEntry& e = gClient.mClParse.mScores[list[0].index];
        snprintf(line, sizeof line, "'%s' %s \\b0/255/255/255|%d!", e.name, hud::Text("HeWins"), e.score);
        hud::DrawText(1, 0, 20, 9, line);
    }
    else if (type >= 3)
    {
        int blue = NetTruncToInt(GetVariableValue("sv_ScoreBlue")), red = NetTruncToInt(GetVariableValue("sv_ScoreRed"));
        if (red == blue)
            return;
        snprintf(line, sizeof line, "%s \\b0/255/255/255|%d!", hud::Text(red < blue ? "BlueTeamWins" : "RedTeamWins"),
                 red < blue ? blue : red);
        hud::DrawText(1, 0, 22, 9, line);
    }
}

// Blue's number comes first whoever leads. The short \b255/255| keeps the third and fourth
// components of the sequence before it, so after 255/0/0/255 it gives 255/255/0/255.
void TeamLine()
{
    int blue = NetTruncToInt(GetVariableValue("sv_ScoreBlue")), red = NetTruncToInt(GetVariableValue("sv_ScoreRed"));
    char line[512];
    if (blue > red)
        snprintf(line, sizeof line,
                 "\\b0/0/255/255| %s \\b255/255/0/0| %s \\b0/0/255/255|%d \\b255/255/255/255|: \\b255/0/0/255|%d",
                 hud::Text("SB_Blue"), hud::Text("SB_Lead"), blue, red);
    else if (red > blue)
        snprintf(line, sizeof line,
                 "\\b255/0/0/255| %s \\b255/255| %s \\b0/0/255/255|%d \\b255/255/255/255|: \\b255/0/0/255|%d",
                 hud::Text("SB_Red"), hud::Text("SB_Lead"), blue, red);
    else
        snprintf(line, sizeof line, " %s \\b0/0/255/255|%d \\b255/255/255/255|: \\b255/0/0/255|%d",
                 hud::Text("SB_Deuce"), blue, red);
    hud::DrawText(1, 0, 1, 9, line);
}

// Ready bit k of the player state; the word holds sixteen.
int Ready(const PlayerState& ps, int k)
{
    // The range check comes first because shifting by a negative or too large count is undefined;
    // an index of 16 or more reads as not ready.
    return k >= 0 && k < 16 && ((unsigned)(unsigned short)ps.stats[9] >> k) & 1;
}

} // namespace

void hud::LoadBoardMedia()
{
    gnWhitePic = gpRender->mfLoadPic("T00/white", 101);
}

void hud::DrawScoreboard(CInterface& hud, const PlayerState& ps, int W, int H)
{
    (void)H;
    if (gClient.mSignon != 4)
        return;
    CClientParse& parse = gClient.mClParse;
    const int pm = ps.ePM;
    const int iflags = gClientLink.mnIntermissionFlags;
    const bool intermission = pm == 5;
    if (!((intermission && (iflags & 1)) || hud.mbShowScores || ps.stats[0] <= 0))
    {
        // Forgetting the replies while hidden makes the next showing ask again and restart the
        // pulse.
        memset(parse.mabScoreReceived, 0, sizeof parse.mabScoreReceived);
        return;
    }

    if (!parse.mabScoreReceived[0])
    {
        gSbPulse = 1.0f;
        gbSbPulseDown = 1;
    }
    else if (gbSbPulseDown)
    {
        gSbPulse -= 0.005f;
        if (gSbPulse <= 0.2f)
            gbSbPulseDown = 0;
    }
    else
    {
        gSbPulse += 0.005f;
        if (gSbPulse >= 1.0f)
            gbSbPulseDown = 1;
    }
    const int alpha = (int)(gSbPulse * 255);
    // Column starts as shares of the width, cut to whole pixels: a W of 640 gives 64 and 172 for
    // the first two.
    const int stops[5] = { (int)(0.1 * W), (int)(0.27 * W), (int)(0.4 * W), (int)(0.55 * W), (int)(0.7 * W) };

    char line[1024];
    snprintf(line, sizeof line, "\\b%i/%i/%i/%i|\\t%i%s\\t%i%s\\t%i%s\\t%i%s\\t%i%s", 255, 255, 0, alpha, stops[0],
             Text("SB_Score"), stops[1], Text("SB_Ping"), stops[2], Text("SB_Time"), stops[3], Text("SB_Name"),
             stops[4], Text(intermission ? "SB_Status" : "SB_AI"));
    DrawText(1, 10, 40, 0, line);

    const float now = gcCLG.mTime;
    const int n = ScoreEntries();
    SListed list[CL_SCORE_MAX];
    int count = 0;
    for (int i = 0; i < n; i++)
    {
        SScoreEntry& e = parse.mScores[i];
        if (!e.name[0])
            continue;
        // An ask time ahead of the clock would make the age negative and hold back requests until
        // the clock caught up.
        if (e.scoreAskTime > now)
            e.scoreAskTime = now;
        if (!gClient.mPlaying)
        {
            // An entry without a reply is asked for again after 0.4 seconds and left out of this
            // draw; asked more recently, it is listed with the score it has. Received entries stay
            // listed and are refreshed after 1 second.
            if (!parse.mabScoreReceived[i] && now - e.scoreAskTime > 0.4f)
            {
                AskScore(e, i);
                continue;
            }
            if (now - e.scoreAskTime > 1.0f)
                AskScore(e, i);
        }
        list[count++] = { i, e.score };
    }
    // Stable, so players with equal scores keep their entry order and rows do not swap between
    // draws.
    std::stable_sort(list, list + count, [](const SListed& a, const SListed& b) { return a.score > b.score; });

    const int type = GameType();
    if (intermission)
    {
        Intermission(list, count);
        if (!count)
            return;
    }
    else if (type >= 3)
        TeamLine();

    int y = 80;
    for (int r = 0; r < count; r++)
    {
        const int index = list[r].index;
        const SScoreEntry& e = parse.mScores[index];
        if (!strcasecmp(e.name, "unconnected"))
            continue;
        const bool own = e.clientNum == gcCLG.mClientNum;
        SRGBA colour;
        if (type < 3)
            colour = own ? SRGBA{ 0.66f, 0.66f, 0.66f, 0.66f } : SRGBA{ 0.3f, 0.3f, 0.3f, 0.3f };
        else
            colour = e.team == 1 ? SRGBA{ 0, 0, 1, own ? 0.5f : 0.25f } : SRGBA{ 1, 0, 0, own ? 0.5f : 0.25f };
        // The backing goes down before the text. A cell ends 8 short of the next stop, so at W 640
        // the first is 172 - 8 - 64 = 100 wide; the last has no next stop and takes a fixed 100.
        for (int c = 0; c < 5; c++)
        {
            SScreenRect dst = { stops[c], y, c < 4 ? stops[c + 1] - 8 - stops[c] : 100, 22 }, src = { 0, 0, 64, 64 };
            gpRender->mfDrawPartialPicForNum(gnWhitePic, &dst, &src, &colour, 3);
        }
        if (const CCObject* o = gcCLG.mfHeldObject(e.clientNum))
        {
            if (o->mCurrent.powerupBits & 8)
                Sheet(hud.mHudPic, stops[0] - 32, y, 7, 94, 29, 28, &kRed, 34);
            if (o->mCurrent.powerupBits & 4)
                Sheet(hud.mHudPic, stops[0] - 32, y, 7, 94, 29, 28, &kBlue, 34);
        }
        // The entry time is the server's: any float.
        const int m = NetTruncToInt((now - e.enterTime) / 60);
        // Seconds left over after whole minutes, printed as two digits: 125.7 seconds give m 2 and
        // s 5, shown as 2:05.
        const int s = NetTruncToInt(now - e.enterTime - 60.0f * m);
        const bool bot = e.clientNum > gClientLink.mnMaxClients;
        const char* status;
        if (intermission && (iflags & 0x100))
            status = Text("ServLoad");
        else if (intermission)
            status = bot ? Text("IAmBot") : Text(Ready(ps, index) ? "Ready" : "NotReady");
        else
            status = Text(bot ? "IAmBot" : "IAmHuman");
        // The blank after a stop number ends it; without one, stop 64 and score 12 would read as
        // 6412.
        if (intermission && bot && !(iflags & 0x100))
            snprintf(line, sizeof line, "\\c%i/%i/%i/%i|\\t%i %i\\t%i %i\\t%i %3i:%i%i\\t%i%s", 7, 7, 7, 7, stops[0],
                     e.score, stops[1], e.ping, stops[2], m, s / 10, s % 10, stops[4], status);
        else
            snprintf(line, sizeof line, "\\t%i %i\\t%i %i\\t%i %3i:%i%i\\t%i%s", stops[0], e.score, stops[1], e.ping,
                     stops[2], m, s / 10, s % 10, stops[4], status);
        DrawText(1, 0, y, 1, line);
        // Printed apart from the other columns because this call also passes the name cell's right
        // end, the fifth stop less the gap of 8.
        snprintf(line, sizeof line, "\\t%i%s", stops[3], e.name);
        DrawText(1, 0, y, 1, line, (int)(0.7 * W) - 8);
        y += 40;
    }
}
