// The rules frame: a task's introduction, the limits of the game type with
// their announcements, the end of a game, the intermission and the exit.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "Engine/App/Cmd.h"
#include "Engine/App/Variable.h"
#include "Engine/Net/Net.h"
#include "Engine/Server/PrGlobals.h"
#include "Engine/Server/Server.h"
#include "Engine/Server/Game/GameObjects/BotObject.h"
#include "Engine/Server/ServerRules.h"
#include "Engine/Server/TextPattern.h"
#include "Engine/Server/Game/GameObjects/PlayerLife.h"
#include "Engine/Server/Game/GameObjects/SObject.h"
#include "Shared/Basic/LocalizedStrings.h"
#include "Shared/Basic/Random.h"
#include "System/Win32/SystemDriver.h"

// The ANN bits are kept in mnAnnounced and the TIMER values index mAnnounceTimers. Deathmatch has
// no teams and borrows TIMER_BLUE for its one-frag announcement.
enum
{
    END_TEXT = 2048,
    // Announcement bits.
    ANN_BLUE_FRAG = 0x2, ANN_RED_FRAG = 0x4, ANN_BLUE_FLAG = 0x8, ANN_RED_FLAG = 0x10,
    ANN_PLAYER_FRAG = 0x20, ANN_BOT_FRAG = 0x40, ANN_BLUE_LEADS = 0x100, ANN_RED_LEADS = 0x200,
    // Timers.
    TIMER_BLUE = 0, TIMER_RED, TIMER_BLUE_LEADS, TIMER_RED_LEADS, TIMER_TIE,
};

namespace {

// A player as the limit checks see it. The pointers are borrowed for one call, and cl is null for
// a bot.
struct SPlayerRef
{
    SServerClient* cl;
    PlayerState*   ps;
    CSObject*      obj;
};

// mfCheckLimits counts 1 as blue and 2 as red; other values score for neither side.
int Team(const PlayerState* ps) { return ps->persistant[2]; }

} // namespace

// Clears what the rules frame carries from one call to the next. The end text is owned here, so
// its pointer must become null after the free, as mfEndGame frees it again. gnTaskIntroState is
// not touched.
void CServer::mfResetRulesFrame()
{
    mIntermissionQueued = 0;
    mIntermissionTime = 0;
    mbReadyToExit = 0;
    mExitTime = 0;
    mnWin = 0;
    free(mpEndText);
    mpEndText = nullptr;
    mbLimitHit = mbTimeLimitHit = 0;
    mnAnnounced = 0;
    memset(mAnnounceTimers, 0, sizeof mAnnounceTimers);
}

void CServer::mfSendIntermission(SServerClient* cl, const char* text, int value)
{
    if (!cl || !cl->mpSocket)
        return;
    // The text goes as a string of the message: below the string limit.
    char cut[END_TEXT];
    // Cuts the text to 2047 characters plus the terminator; a null text goes out as an empty
    // string.
    snprintf(cut, sizeof cut, "%s", text ? text : "");
    SSizeBuf* r = &cl->mpSocket->mReliable;
    gNet.mfMSG_WriteByte(r, 22);
    gNet.mfMSG_WriteString(r, cut);
    gNet.mfMSG_WriteShort(r, value);
}

void CServer::mfEndGame(int win, const char* fmt, ...)
{
    // The first end wins. mfCheckLimits may report several in one pass, such as two players at the
    // limit or a time limit on top, and the later calls stop here.
    if (mIntermissionQueued)
        return;
    mnWin = win;
    mIntermissionQueued = 1;
    mIntermissionTime = 0;
    gpSystem->mfPrintf(6, "Game ends at %.2f\n", (double)mTime);
    // Formatted into a local buffer before the old text is freed, so an argument may point into
    // mpEndText.
    char text[END_TEXT];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    free(mpEndText);
    mpEndText = strdup(text);
    mEndQueuedAt = mTime;
    // Passed through %s because the text can hold player names, whose percent signs must not be
    // read as formats.
    mfBroadcastPrintf(1, 5, "%s", text);
}

void CServer::mfBeginIntermission()
{
    // A nonzero time is the mark of a running intermission, so a second call leaves its start
    // alone.
    if (mIntermissionTime != 0)
        return;
    mIntermissionTime = mTime;
    // The point has to be chosen before the clients are moved to it. Client slot i owns object i +
    // 1, here and in the rest of the rules code.
    FindIntermissionPoint();
    for (int i = 0; i < mnMaxClients; i++)
        if (mpClients[i].mbActive && mpObjects[i + 1])
            MoveClientToIntermission(mpObjects[i + 1]);
}

void CServer::mfExitLevel()
{
    mIntermissionTime = 0;
    // The time limit is measured from startTime, so it begins anew here, which matters when a task
    // stays on the same level.
    gPrGlobals.startTime = mTime;
    CServerRules* rules = mpRules;
    const bool task = rules && rules->mpTask;
    for (int i = 0; i < mnMaxClients; i++)
    {
        SServerClient* cl = &mpClients[i];
        if (!cl->mbActive || !cl->mpPlayer)
            continue;
        cl->mpPlayer->readyToExit = 0;
        // The value tells the cases apart: 257 without a task, 16 for a task won and 32 for one
        // lost.
        mfSendIntermission(cl, "", !task ? 257 : (mnWin ? 16 : 32));
    }
    if (!task)
        gCmd.mfAddText("nextmap\n");
    else
    {
        // The task goes on: its announcements may come again.
        mnAnnounced = 0;
        memset(mAnnounceTimers, 0, sizeof mAnnounceTimers);
    }
}

// Decides when the intermission is over. Outside single player nothing ends before 7 seconds
// unless no client is left; then all being ready ends it at once, and otherwise the first ready
// client starts a 10 second countdown. With a start at 100 and one of two clients ready, the level
// exits at 117, or at 110 if the other gets ready then.
void CServer::mfCheckExitIntermission()
{
    if (!mpRules)
        return;
    int active = 0, ready = 0, bits = 0;
    for (int i = 0; i < mnMaxClients; i++)
    {
        SServerClient* cl = &mpClients[i];
        if (!cl->mbActive || !cl->mpPlayer)
            continue;
        active++;
        if (cl->mpPlayer->readyToExit)
        {
            ready++;
            // The set travels in a 16-bit stat, so only the first 16 slots are shown; slots 0 and
            // 3 ready give 1 + 8 = 9. Later slots still count in ready.
            if (i < 16)
                bits |= 1 << i;
        }
    }
    if (mpRules->mnType == GT_SINGLE)
    {
        // In single player the countdown starts with the first check, and one ready client is
        // enough to leave early.
        if (mExitTime == 0)
            mExitTime = mTime;
        if (ready || !active || mTime > mExitTime + 10)
            mfExitLevel();
        return;
    }
    for (int i = 0; i < mnMaxClients; i++)
        if (mpClients[i].mbActive && mpClients[i].mpPlayer)
        {
            mpClients[i].mpPlayer->readyBits = bits;
            // The snapshot carries the stats: the scoreboard reads the bits there.
            mpClients[i].mpPlayer->stats[9] = (short)(unsigned short)bits;
        }
    if (!active)
    {
        mfExitLevel();
        return;
    }
    if (mTime < mIntermissionTime + 7)
        return;
    if (ready == active)
    {
        mfExitLevel();
        return;
    }
    if (!ready)
    {
        // With nobody ready the countdown is dropped, so the next ready client starts a full 10
        // seconds.
        mbReadyToExit = 0;
        return;
    }
    if (!mbReadyToExit)
    {
        mbReadyToExit = 1;
        mExitTime = mTime;
    }
    if (mTime >= mExitTime + 10)
        mfExitLevel();
}

// Runs the stages in order: task introduction, running intermission, the pause after an end, then
// the limits. The later stages return early so that limits are not checked once a game has ended.
// An introduction that is being shown falls through to them.
void CServer::mfRulesFrame()
{
    // 1. A task's introduction.
    if (gnTaskIntroState == 1)
    {
        if (!mpRules)
            return;
        CRuleTask* task = mpRules->mpTask;
        if (!task || !task->mpDescription)
        {
            // A task without a description has nothing to show, so the introduction is over at
            // once.
            gnTaskIntroState = 0;
            return;
        }
        bool any = false;
        for (int i = 0; i < mnMaxClients; i++)
        {
            SServerClient* cl = &mpClients[i];
            if (!cl->mbActive || !cl->mpPlayer)
                continue;
            any = true;
            cl->mpPlayer->ePM = 2;
            mfSendIntermission(cl, task->mpDescription, 14);
        }
        // With no client in the game the state stays 1, and the description goes out once somebody
        // is there to read it.
        if (any)
            gnTaskIntroState = 2;
    }
    else if (gnTaskIntroState == 2)
    {
        bool ready = false;
        for (int i = 0; i < mnMaxClients; i++)
            if (mpClients[i].mbActive && mpClients[i].mpPlayer && mpClients[i].mpPlayer->readyToExit)
                ready = true;
        // One ready client starts the task for everybody: the flags are cleared, the introduction
        // is taken off the screen and the players are respawned.
        if (ready)
        {
            for (int i = 0; i < mnMaxClients; i++)
            {
                SServerClient* cl = &mpClients[i];
                if (!cl->mbActive || !cl->mpPlayer)
                    continue;
                cl->mpPlayer->readyToExit = 0;
                cl->mpPlayer->ePM = 0;
                mfSendIntermission(cl, "", 0);
                if (CSObject* obj = mpObjects[i + 1])
                {
                    obj->s.ModIndex = 0;
                    RespawnPlayer(obj);
                }
            }
            gnTaskIntroState = 0;
            static const char* const kStart[3] = { "coment/fight.wav", "coment/gamebegin.wav", "coment/start.wav" };
            G_GlobalSound(0, kStart[NRand() % 3], 1.0f);
        }
    }

    // 2, 3. The intermission, and the second between the end and it.
    if (mIntermissionTime != 0)
    {
        mfCheckExitIntermission();
        return;
    }
    if (mIntermissionQueued)
    {
        // For a game ended at 60.0 the intermission starts on the first frame at 61.0 or later.
        // Clearing the queued mark hands over to mIntermissionTime, which the test above sees from
        // the next frame on.
        if (mTime - mEndQueuedAt >= 1)
        {
            mIntermissionQueued = 0;
            mfBeginIntermission();
        }
        return;
    }
    if (!mpRules)
        return;
    mfCheckLimits();
}

// The one-frag or one-flag announcement: six line feeds, then the key.
void CServer::mfAnnounceLeft(const char* sound, const char* key)
{
    G_GlobalSound(0, sound, 1.0f);
    // After the six line feeds and the terminator, 73 characters are left for the text; a longer
    // one is cut.
    char text[80];
    snprintf(text, sizeof text, "\n\n\n\n\n\n%s", LocalizedToken(key));
    // Centre-printed on every client's screen (a dedicated server has none).
    for (int i = 0; i < mnMaxClients; i++)
        if (mpClients[i].mbActive)
            mfCenterPrintf(&mpClients[i], "%s", text);
}

// A timer armed while cond holds and its bit is clear: it fires 2 s later.
bool CServer::mfArmed(int timer, bool cond, int bit)
{
    float& t = mAnnounceTimers[timer];
    // A condition that fails during the wait clears the timer, so the 2 seconds start over. A bit
    // of 0 means there is no announcement to check against.
    if (!cond || (bit && (mnAnnounced & bit)))
    {
        t = 0;
        return false;
    }
    if (t == 0)
    {
        // Armed at 50, it answers true on the first call at 52 or later, provided the condition
        // held on the calls between.
        t = mTime + 2;
        return false;
    }
    if (mTime < t)
        return false;
    // Back to unarmed. The caller has to record the announcement, or the same condition would arm
    // the timer again.
    t = 0;
    return true;
}

// The two lead bits remember which side was last announced, so a sound plays only on a change. At
// 3:2 blue is announced and its bit set, at 3:3 the tie clears both bits, and at 3:4 red is
// announced.
void CServer::mfLeadAnnouncements(int blue, int red, bool delayed)
{
    // Called for the three cases even when cond is false, because mfArmed needs that call to clear
    // its timer.
    auto fire = [&](int timer, bool cond) { return delayed ? mfArmed(timer, cond, 0) : cond; };
    const bool blueAhead = blue > red && !(mnAnnounced & ANN_BLUE_LEADS);
    const bool redAhead = red > blue && !(mnAnnounced & ANN_RED_LEADS);
    // A tie is news only after a lead has been announced, so the opening 0:0 stays silent.
    const bool tie = blue == red && (mnAnnounced & (ANN_BLUE_LEADS | ANN_RED_LEADS));
    if (fire(TIMER_BLUE_LEADS, blueAhead))
    {
        mnAnnounced = (mnAnnounced | ANN_BLUE_LEADS) & ~ANN_RED_LEADS;
        G_GlobalSound(0, "coment/blueleads.wav", 1.0f);
    }
    if (fire(TIMER_RED_LEADS, redAhead))
    {
        mnAnnounced = (mnAnnounced | ANN_RED_LEADS) & ~ANN_BLUE_LEADS;
        G_GlobalSound(0, "coment/redleads.wav", 1.0f);
    }
    if (fire(TIMER_TIE, tie))
    {
        mnAnnounced &= ~(ANN_BLUE_LEADS | ANN_RED_LEADS);
        G_GlobalSound(0, "coment/nowin.wav", 1.0f);
    }
}

// Needs mpRules to be set, which mfRulesFrame checks. It gathers the players, applies the limit of
// the game type, then the time limit; the two hit flags describe this call only.
void CServer::mfCheckLimits()
{
    mbLimitHit = mbTimeLimitHit = 0;
    int type = mpRules->mnType;
    if (mpRules->mpTask)
    {
        // The task's type replaces that of the rules and is compared with the GT_ cases below, so
        // the two numberings must agree.
        type = mpRules->mpTask->mnType;
        if (type < TASK_DEATHMATCH || type > TASK_ASSAULT)
            return;
    }

    // Players: the active clients, then the bots (objects of the bot type
    // with a player state and no client).
    std::vector<SPlayerRef> clients, bots;
    for (int i = 0; i < mnMaxClients; i++)
        if (mpClients[i].mbActive && mpClients[i].mpPlayer)
            clients.push_back({ &mpClients[i], mpClients[i].mpPlayer, mpObjects[i + 1] });
    // The AI list holds every AI bot; level bodies (no list) are found by type.
    SListLink* list = BotList();
    for (SListLink* l = list->mpNext; l != list; l = l->mpNext)
    {
        CS_Bot_Object* o = BotOfLink(l);
        if (!o->freed && o->ps && !o->client)
            bots.push_back({ nullptr, o->ps, o });
    }
    // Objects up to mnMaxClients belong to the client slots, so the scan starts behind them.
    for (int i = mnMaxClients + 1; i < num_objects; i++)
    {
        // The class is asked last: most objects are no player body.
        CSObject* o = mpObjects[i];
        if (!o || o->freed || !o->ps || o->client || o->ObjectType != 41)
            continue;
        CS_Bot_Object* b = AsBotObject(o);
        // A link pointing to itself is in no list. Bots in the AI list were added above and would
        // otherwise count twice.
        if (!(b && b->botLink.mpNext != &b->botLink))
            bots.push_back({ nullptr, o->ps, o });
    }
    // Team wins and losses are judged from the side of the first active client. Without a client
    // this is 0, and a team limit then ends with win 0.
    const int firstTeam = clients.empty() ? 0 : Team(clients[0].ps);
    const int fragLimit = (int)GetVariableValue("FragLimit");
    const char* fragHit = LocalizedKeyText("FragHit");
    // Building the text also sets mbLimitHit, so call it only for a player who has reached the
    // limit.
    auto fragText = [&](const char* who) {
        char out[END_TEXT];
        const char* args[1] = { who };
        FillPattern(out, sizeof out, fragHit, args, 1);
        mbLimitHit = 1;
        return std::string(out);
    };

    int blue = 0, red = 0;
    switch (type)
    {
    case GT_DEATHMATCH:
    {
        int best = -99999;
        for (const SPlayerRef& p : clients)
            best = p.ps->frags > best ? p.ps->frags : best;
        for (const SPlayerRef& p : bots)
            best = p.ps->frags > best ? p.ps->frags : best;
        if ((int)GetVariableValue("sv_DomPoints") != best)
            SetVariableValue("sv_DomPoints", (float)best);
        if (fragLimit)
        {
            bool close = false;
            for (const SPlayerRef& p : clients)
            {
                // With a limit of 20, a player at 20 ends the game and one at 19 asks for the
                // announcement.
                if (p.ps->frags >= fragLimit)
                    mfEndGame(1, "%s", fragText(p.ps->mName).c_str());
                else if (p.ps->frags == fragLimit - 1)
                    close = true;
            }
            if (mfArmed(TIMER_BLUE, close, ANN_PLAYER_FRAG))
            {
                mnAnnounced |= ANN_PLAYER_FRAG;
                mfAnnounceLeft("coment/1frag.wav", "1frag");
            }
            // Clients were checked first and mfEndGame keeps the first result, so a client and a
            // bot reaching the limit in the same frame count as a win. The bot's announcement
            // comes without the 2 second wait.
            for (const SPlayerRef& p : bots)
            {
                if (p.ps->frags >= fragLimit)
                    mfEndGame(0, "%s", fragText(p.ps->mName).c_str());
                else if (p.ps->frags == fragLimit - 1 && !(mnAnnounced & ANN_BOT_FRAG))
                {
                    mnAnnounced |= ANN_BOT_FRAG;
                    mfAnnounceLeft("coment/1frag.wav", "1frag");
                }
            }
        }
        break;
    }
    case GT_TEAM:
    {
        for (const std::vector<SPlayerRef>* list : { &clients, &bots })
            for (const SPlayerRef& p : *list)
            {
                if (Team(p.ps) == 1)
                    blue += p.ps->frags;
                else if (Team(p.ps) == 2)
                    red += p.ps->frags;
            }
        // Written only when the sum differs, so the variable is not set again on each frame.
        if ((int)GetVariableValue("sv_ScoreBlue") != blue)
            SetVariableValue("sv_ScoreBlue", (float)blue);
        if ((int)GetVariableValue("sv_ScoreRed") != red)
            SetVariableValue("sv_ScoreRed", (float)red);
        mfLeadAnnouncements(blue, red, false);
        if (fragLimit)
            mfTeamLimit(blue, red, fragLimit, "BlueHit", "RedHit", firstTeam, ANN_BLUE_FRAG, ANN_RED_FRAG,
                        "coment/1frag.wav", "1frag");
        break;
    }
    case GT_CTF:
    case GT_DOMINATION:
    case GT_ASSAULT:
    {
        // Here the score variables are the source and are only read, whereas team play computes
        // them from frags.
        blue = (int)GetVariableValue("sv_ScoreBlue");
        red = (int)GetVariableValue("sv_ScoreRed");
        mfLeadAnnouncements(blue, red, true);
        const int limit = (int)GetVariableValue(type == GT_CTF ? "CaptureLimit" : "PointsOfVictory");
        if (limit)
        {
            // Only capture the flag passes a sound; the null sound of the other two makes
            // mfTeamLimit stop after the limit itself.
            if (type == GT_CTF)
                mfTeamLimit(blue, red, limit, "BlueCaptureHit", "RedCaptureHit", firstTeam, ANN_BLUE_FLAG,
                            ANN_RED_FLAG, "coment/1flag.wav", "1flag");
            else
                mfTeamLimit(blue, red, limit, "BlueCaptureHit", "RedCaptureHit", firstTeam, 0, 0, nullptr,
                            nullptr);
        }
        break;
    }
    default:
        break;
    }

    // 9. The time limit (not in single player).
    const float timeLimit = GetVariableValue("TimeLimit");
    // TimeLimit is in minutes: 10 means 600 seconds since startTime, and 0 means no limit. This is
    // also reached after a score limit was hit, but mfEndGame then keeps the earlier result.
    if (type == GT_SINGLE || timeLimit == 0 || timeLimit * 60 > mTime - gPrGlobals.startTime)
        return;
    mbTimeLimitHit = 1;
    int win;
    if (type == GT_DEATHMATCH)
    {
        const int mine = clients.empty() ? 0 : clients[0].ps->frags;
        win = 1;
        // A bot needs more frags than the first client to turn this into a loss; equal frags still
        // win.
        for (const SPlayerRef& p : bots)
            if (p.ps->frags > mine)
                win = 0;
    }
    else
    {
        // A first team other than 1 is taken as red. Unlike in deathmatch, equal scores do not
        // count as a win.
        const int mine = firstTeam == 1 ? blue : red, theirs = firstTeam == 1 ? red : blue;
        win = mine > theirs;
    }
    mfEndGame(win, "%s\n", LocalizedToken("TimeLimitHit"));
}

void CServer::mfTeamLimit(int blue, int red, int limit, const char* blueKey, const char* redKey, int firstTeam,
                          int blueBit, int redBit, const char* sound, const char* key)
{
    // Blue is tested first, so if both sides stand at the limit blue takes the game.
    if (blue >= limit)
    {
        mbLimitHit = 1;
        mfEndGame(firstTeam == 1, "%s\n", LocalizedToken(blueKey));
        return;
    }
    if (red >= limit)
    {
        mbLimitHit = 1;
        mfEndGame(firstTeam == 2, "%s\n", LocalizedToken(redKey));
        return;
    }
    if (!sound)
        return;
    // With a limit of 5, blue at 4 arms the timer and is announced 2 seconds later if it still has
    // 4. The bit then keeps it from being announced again.
    if (mfArmed(TIMER_BLUE, blue == limit - 1, blueBit))
    {
        mnAnnounced |= blueBit;
        mfAnnounceLeft(sound, key);
    }
    if (mfArmed(TIMER_RED, red == limit - 1, redBit))
    {
        mnAnnounced |= redBit;
        mfAnnounceLeft(sound, key);
    }
}
