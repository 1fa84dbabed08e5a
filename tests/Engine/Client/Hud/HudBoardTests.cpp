// The scoreboard on a recording render object: when it shows, the score
// requests it sends, its order and rows, the intermission and team lines.
#include "HudFixture.h"
#include <algorithm>

using namespace hudtest;

namespace {

// Each test starts signed on, with health 100, the clock at 100 and the scores key down, so the
// board shows unless a test changes one of these.
class Board : public HudTest
{
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        gClient.mSignon = 4;
        gcCLG.mPS.stats[0] = 100;
        gcCLG.mTime = 100;
        gInterface.mbShowScores = 1;
    }
    // Entry i with a name, score, team and client number; its score counts as received.
    void Entry(int i, const char* name, int score, int team = 0, int clientNum = -1)
    {
        CClientParse& p = gClient.mClParse;
        // The count only grows: Entry(20, ...) alone makes it 21, and the slots below keep
        // whatever they held.
        if (p.mnScoreEntries <= i)
            p.mnScoreEntries = i + 1;
        SScoreEntry& e = p.mScores[i];
        snprintf(e.name, sizeof e.name, "%s", name);
        e.score = score;
        e.team = team;
        // Client numbers start at 1, so entry 0 defaults to client 1. A test passes its own number
        // to place an entry beyond the human slots.
        e.clientNum = clientNum < 0 ? i + 1 : clientNum;
        // An ask time of now means no request is due until a test moves the clock.
        e.scoreAskTime = gcCLG.mTime;
        e.enterTime = gcCLG.mTime - 75;     // 1:15 in the game
        p.mabScoreReceived[i] = 1;
    }
    // The rows' texts (flags 1 at y 80, 120, ...), name texts left out.
    std::vector<SRenderCall> Rows() const
    {
        std::vector<SRenderCall> out;
        // A row is recognised by holding both a space, from the padded numbers, and a colon, from
        // the time. A test name with both would be counted as a row too.
        for (auto& t : Texts())
            if (t.mnFlags == 1 && t.y >= 80 && t.mText.find(" ") != std::string::npos && t.mText.find(":") != std::string::npos)
                out.push_back(t);
        return out;
    }
    std::string NameAt(int y) const
    {
        // The tab stop prefix is five characters, since the backslash and the t are separate, and
        // what follows it is the name. No text at that height gives an empty string.
        for (auto& t : Texts())
            if (t.y == y && t.mText.rfind("\\t563", 0) == 0)
                return t.mText.substr(5);
        return "";
    }
};

TEST_F(Board, ShowsForTheKeyDeathOrIntermissionAndForgetsReceivedScoresWhenHidden)
{
    struct SCase { int key, health, pm, flags; bool shown; };
    // The key alone is enough, and so is health of 0 or below. Intermission needs both player mode
    // 5 and flag bit 1: mode 5 with flags 2 stays hidden, as does flag 1 with mode 0.
    const SCase cases[] = {
        { 1, 100, 0, 0, true }, { 0, 0, 0, 0, true }, { 0, -5, 0, 0, true }, { 0, 100, 5, 1, true },
        { 0, 100, 5, 2, false }, { 0, 100, 0, 1, false }, { 0, 100, 0, 0, false },
    };
    Entry(0, "Ann", 3);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.health << " " << c.pm << " " << c.flags);
        gInterface.mbShowScores = c.key;
        gcCLG.mPS.stats[0] = (short)c.health;
        gcCLG.mPS.ePM = c.pm;
        gClientLink.mnIntermissionFlags = c.flags;
        // Set again for every case, because a hidden frame clears it and the check below would
        // otherwise see the previous case's result.
        gClient.mClParse.mabScoreReceived[0] = 1;
        Frame();
        bool header = false;
        for (auto& t : Texts())
            header |= t.x == 10 && t.y == 40 && t.mText.find("SB_Score") != std::string::npos;
        EXPECT_EQ(header, c.shown);
        EXPECT_EQ(gClient.mClParse.mabScoreReceived[0], c.shown ? 1 : 0);
    }
    // No game: nothing at all.
    gClient.mSignon = 3;
    // The key is down again here, so only the signon stage can keep the board away.
    gInterface.mbShowScores = 1;
    Frame();
    for (auto& t : Texts())
        EXPECT_EQ(t.mText.find("SB_Score"), std::string::npos);
}

TEST_F(Board, HeaderColumnsAndPulse)
{
    Entry(0, "Ann", 3);
    // With no score received the header does not fade, so this frame shows it at full alpha.
    gClient.mClParse.mabScoreReceived[0] = 0;
    Frame();
    const std::string want = "\\b255/255/0/255|\\t102SB_Score\\t276SB_Ping\\t409SB_Time\\t563SB_Name\\t716SB_AI";
    EXPECT_TRUE(Drawn(want));
    // Once the first score is in, the header fades by 0.005 a frame down to 0.2, then back.
    gClient.mClParse.mabScoreReceived[0] = 1;
    // Ten steps of 0.005 bring the alpha from 1 to 0.95, and 0.95 * 255 is 242 once cut to a whole
    // number.
    for (int i = 0; i < 10; i++)
    {
        Frame();
        gClient.mClParse.mabScoreReceived[0] = 1;
    }
    EXPECT_TRUE(Drawn("\\b255/255/0/242|\\t102SB_Score\\t276SB_Ping\\t409SB_Time\\t563SB_Name\\t716SB_AI"));
    // Down to 0.2 (alpha 51), then back up.
    std::vector<int> alphas;
    // From 0.95 it takes 150 frames to reach 0.2. The other 50 climb back to about 0.45, near
    // alpha 115, well over 40 above the low point.
    for (int i = 0; i < 200; i++)
    {
        Frame();
        // The alpha is the number after "/0/" in the colour prefix, and stoi stops at the bar
        // behind it. The size check below proves that each frame drew exactly one header.
        for (auto& t : Texts())
            if (t.y == 40)
                alphas.push_back(std::stoi(t.mText.substr(t.mText.find("/0/") + 3)));
    }
    ASSERT_EQ(alphas.size(), 200u);
    auto low = std::min_element(alphas.begin(), alphas.end());
    // One step past 0.2 is 0.195, which gives 49, so the range leaves room for a single overshoot
    // from rounding.
    EXPECT_GE(*low, 49);
    EXPECT_LE(*low, 51);
    EXPECT_GT(alphas.back(), *low + 40);
    // In intermission the last column changes its heading from SB_AI to SB_Status.
    gcCLG.mPS.ePM = 5;
    gClientLink.mnIntermissionFlags = 1;
    Frame();
    for (auto& t : Texts())
        if (t.y == 40)
            EXPECT_NE(t.mText.find("\\t716SB_Status"), std::string::npos);
}

TEST_F(Board, AsksForScoresAfterFourTenthsUnansweredAndEverySecondAnswered)
{
    Entry(0, "Ann", 3);
    Entry(1, "Bob", 5);
    CClientParse& p = gClient.mClParse;
    // Entry 0 stays answered and entry 1 does not, so each case tests both waiting times at once.
    p.mabScoreReceived[1] = 0;
    struct SCase { float later; bool playing; std::vector<std::string> asked; int rows; };
    const SCase cases[] = {
        { 0.3f, false, {}, 2 },
        { 0.5f, false, { "getscore 1\n" }, 1 },            // unanswered: asked, left out this frame
        { 1.1f, false, { "getscore 0\n", "getscore 1\n" }, 1 },
        { 5.0f, true, {}, 2 },                              // a demo plays: never asked
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.later);
        // Both requests are dated to the current clock before it moves, so `later` is their exact
        // age. At 0.5 only the unanswered entry is due, at 1.1 both are.
        p.mScores[0].scoreAskTime = p.mScores[1].scoreAskTime = gcCLG.mTime;
        gcCLG.mTime += c.later;
        gClient.mPlaying = c.playing;
        Frame();
        EXPECT_EQ(Requests(), c.asked);
        EXPECT_EQ((int)Rows().size(), c.rows);
        for (int i = 0; i < 2; i++)
        {
            // An entry that was asked for is stamped with the new time, while the others keep
            // their old one. The stamp is what spaces out the requests.
            bool asked = std::find(c.asked.begin(), c.asked.end(), "getscore " + std::to_string(i) + "\n") != c.asked.end();
            EXPECT_EQ(p.mScores[i].scoreAskTime, asked ? gcCLG.mTime : gcCLG.mTime - c.later) << i;
        }
    }
    gClient.mPlaying = 0;

    // An ask time ahead of the clock is pulled back to it.
    p.mScores[0].scoreAskTime = gcCLG.mTime + 50;
    Frame();
    EXPECT_EQ(p.mScores[0].scoreAskTime, gcCLG.mTime);

    // A request that does not fit keeps the entry's ask time, and goes out once there is room.
    Requests();
    gcCLG.mTime += 2;
    const float asked = p.mScores[0].scoreAskTime;
    std::string filler(200, 'x');
    // Long commands fill most of the buffer and single characters then close the gap, so not even
    // a short getscore fits.
    while (gClient.mfAddCommand(filler.c_str()))
        ;
    while (gClient.mfAddCommand("x"))
        ;
    int before = gClient.mMessage.mnCurSize;
    Frame();
    EXPECT_EQ(p.mScores[0].scoreAskTime, asked);
    // An unchanged size shows that the refused request left no partial bytes behind.
    EXPECT_EQ(gClient.mMessage.mnCurSize, before);
    // Emptying the buffer makes room. The entry is still due, because the failed attempt did not
    // move its ask time.
    gClient.mMessage.mnCurSize = 0;
    Frame();
    EXPECT_EQ(p.mScores[0].scoreAskTime, gcCLG.mTime);
    auto sent = Requests();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "getscore 0\n"), sent.end());
}

TEST_F(Board, RowsBySortedScoreSkipUnconnectedAndShowTheirColumns)
{
    // Makes Bob's row the own row, since entry 1 has client number 2 by default.
    gcCLG.mClientNum = 2;
    Entry(0, "Ann", 3);
    Entry(1, "Bob", 9);                 // the own row: client 2
    Entry(2, "UnConnected", 50);
    Entry(3, "Cid", 5);
    Entry(4, "", 70);                    // a free entry
    Frame();
    // The free and the unconnected entry have the highest scores, so they sort first yet must take
    // no row. The remaining 9, 5 and 3 fill y 80, 120 and 160 without a gap.
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(NameAt(80), "Bob");
    EXPECT_EQ(NameAt(120), "Cid");
    EXPECT_EQ(NameAt(160), "Ann");
    // The entry time lies 75 seconds back, hence 1:15. Scores and pings are padded to two
    // characters and minutes to three.
    EXPECT_EQ(rows[0].mText, "\\t102 9\\t276 0\\t409   1:15\\t716IAmHuman");
    // Five boxes a row from each stop to 8 before the next, the last 100 wide; own row lighter.
    auto boxes = PicCalls("T00/white");
    ASSERT_EQ(boxes.size(), 15u);
    const int stops[] = { 102, 276, 409, 563, 716 };
    for (int c = 0; c < 5; c++)
    {
        EXPECT_EQ(boxes[c].x, stops[c]);
        EXPECT_EQ(boxes[c].y, 80);
        EXPECT_EQ(boxes[c].h, 22);
        // The first box runs from 102 to 268, eight short of the stop at 276, so it is 166 wide.
        EXPECT_EQ(boxes[c].w, c < 4 ? stops[c + 1] - 8 - stops[c] : 100);
        EXPECT_EQ(boxes[c].mnFlags, 3);
    }
    // Boxes come row by row, so 0 belongs to Bob's own row and 5 opens Cid's.
    EXPECT_TRUE(Same(boxes[0].mColor, SColour{ 0.66f, 0.66f, 0.66f, 0.66f }));
    EXPECT_TRUE(Same(boxes[5].mColor, SColour{ 0.3f, 0.3f, 0.3f, 0.3f }));

    // Team games: the team's colour, half for the own row, a quarter for the others.
    gClientLink.mnGameType = 3;
    // Team 1 draws blue and team 2 red. Bob's own row gets alpha 0.5 and Cid's 0.25.
    gClient.mClParse.mScores[1].team = 1;
    gClient.mClParse.mScores[3].team = 2;
    Frame();
    boxes = PicCalls("T00/white");
    ASSERT_EQ(boxes.size(), 15u);
    EXPECT_TRUE(Same(boxes[0].mColor, SColour{ 0, 0, 1, 0.5f }));
    EXPECT_TRUE(Same(boxes[5].mColor, SColour{ 1, 0, 0, 0.25f }));
}

TEST_F(Board, FlagCarriersAreMarkedInTheirRow)
{
    Entry(0, "Ann", 3, 1, 1);
    Entry(1, "Bob", 1, 2, 2);
    // Carriers are found through the object whose number is the entry's client number. Bit 8 marks
    // the red flag and bit 4 the blue one, so each player here carries the other team's flag.
    gcCLG.mfObjectNum(1)->mbInSnapshot = 1;
    gcCLG.mfObjectNum(1)->mCurrent.powerupBits = 8;
    gcCLG.mfObjectNum(2)->mbInSnapshot = 1;
    gcCLG.mfObjectNum(2)->mCurrent.powerupBits = 4;
    Frame();
    std::vector<SRenderCall> flags;
    // The marker is picked out by its source position in the picture and by standing 32 left of
    // the score column, at x 70.
    for (auto& c : PicCalls("Interface/iface"))
        if (c.mSrc.x == 7 && c.mSrc.y == 94 && c.x == 102 - 32)
            flags.push_back(c);
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0].y, 80);
    EXPECT_TRUE(Same(flags[0].mColor, kRed));
    EXPECT_EQ(flags[1].y, 120);
    EXPECT_TRUE(Same(flags[1].mColor, kBlue));
    EXPECT_EQ(flags[0].mnFlags, 34);
    // The objects belong to global client state, so the marks are taken back for the tests that
    // follow.
    gcCLG.mfObjectNum(1)->mbInSnapshot = gcCLG.mfObjectNum(2)->mbInSnapshot = 0;
}

TEST_F(Board, IntermissionLinesAndStatus)
{
    // Two human slots make client 3 a bot, whatever its ready bit says.
    gClientLink.mnMaxClients = 2;
    gcCLG.mPS.ePM = 5;
    Entry(0, "Ann", 7);
    Entry(1, "Bob", 9);
    Entry(2, "Bot", 1, 0, 3);            // a client number past the human slots
    // Client n uses bit n - 1, so 0x2 is client 2, Bob, and Ann as client 1 is not ready.
    gcCLG.mPS.stats[9] = 0x2;            // Bob ready
    SetVariable("sv_ScoreBlue", "4");
    SetVariable("sv_ScoreRed", "6");
    struct SCase { int type, flags; std::vector<std::string> lines; std::vector<std::string> status; };
    // Type 2 names the player with the top score, while types 3 and 4 compare the two team
    // variables, so red wins with 6 against 4. Flags 0x40 and 0x80 each add a limit line, and
    // 0x100 replaces every row's status with ServLoad.
    const SCase cases[] = {
        { 2, 1 | 0x40 | 0x80, { "\\b255/0/0/255| TimeLimitHit", "\\b255/0/0/255| FragLimitHit", "'Bob' HeWins \\b0/255/255/255|9!" },
          { "Ready", "NotReady", "IAmBot" } },
        { 3, 1, { "RedTeamWins \\b0/255/255/255|6!" }, { "Ready", "NotReady", "IAmBot" } },
        { 4, 1 | 0x100, { "RedTeamWins \\b0/255/255/255|6!" }, { "ServLoad", "ServLoad", "ServLoad" } },
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.type);
        gClientLink.mnGameType = c.type;
        gClientLink.mnIntermissionFlags = c.flags;
        Frame();
        std::vector<std::string> lines;
        for (auto& t : Texts())
            if (t.mnFlags == 9)
            {
                lines.push_back(t.mText);
                // The winner line sits at 20 for type 2 and at 22 for team games, and limit lines
                // stay at 1.
                EXPECT_EQ(t.y, t.mText.find("Wins") != std::string::npos ? (c.type < 3 ? 20 : 22) : 1);
            }
        EXPECT_EQ(lines, c.lines);
        auto rows = Rows();
        ASSERT_EQ(rows.size(), 3u);
        for (size_t r = 0; r < 3; r++)
        {
            const std::string& s = c.status[r];
            // The status is the last column, so it is compared with the end of the row's text.
            // Rows come in score order: Bob, Ann, Bot.
            EXPECT_EQ(rows[r].mText.substr(rows[r].mText.size() - s.size()), s) << r;
        }
        // A bot's row in intermission, outside the loading state, is greyed by the 0-7 colour.
        EXPECT_EQ(rows[2].mText.rfind("\\c7/7/7/7|", 0) == 0, !(c.flags & 0x100));
    }
    // Equal team scores: no winner; an empty list: only the limit lines.
    SetVariable("sv_ScoreRed", "4");
    gClientLink.mnGameType = 3;
    gClientLink.mnIntermissionFlags = 1 | 0x40;
    Frame();
    for (auto& t : Texts())
        EXPECT_EQ(t.mText.find("Wins"), std::string::npos);
    gClient.mClParse.mnScoreEntries = 0;
    Frame();
    EXPECT_TRUE(Drawn("\\b255/0/0/255| TimeLimitHit"));
    // Ready bits stop at the sixteenth.
    gClientLink.mnMaxClients = 40;
    gClientLink.mnGameType = 2;
    gClientLink.mnIntermissionFlags = 1;
    // Sets every bit, so a NotReady can only come from the client number.
    gcCLG.mPS.stats[9] = -1;
    // Clears the names of the earlier entries. Nameless slots below entry 20 take no row, which
    // leaves just the two added here.
    memset(gClient.mClParse.mScores, 0, sizeof gClient.mClParse.mScores);
    Entry(20, "Far", 1, 0, 21);
    Entry(15, "Last", 2, 0, 16);
    Frame();
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].mText.find("Ready"), std::string::npos);
    EXPECT_EQ(rows[0].mText.find("NotReady"), std::string::npos);
    EXPECT_NE(rows[1].mText.find("NotReady"), std::string::npos);
    // ResetClient does not restore these variables, so they are put back by hand.
    SetVariable("sv_ScoreBlue", "0");
    SetVariable("sv_ScoreRed", "0");
}

TEST_F(Board, TeamLineOutsideIntermission)
{
    Entry(0, "Ann", 1);
    struct SCase { int type, blue, red; std::string line; };
    // Blue's score is printed first whichever side leads; only the leading words change. An equal
    // score gives the deuce text, and type 2 has no team line at all.
    const SCase cases[] = {
        { 3, 5, 2, "\\b0/0/255/255| SB_Blue \\b255/255/0/0| SB_Lead \\b0/0/255/255|5 \\b255/255/255/255|: \\b255/0/0/255|2" },
        { 5, 1, 2, "\\b255/0/0/255| SB_Red \\b255/255| SB_Lead \\b0/0/255/255|1 \\b255/255/255/255|: \\b255/0/0/255|2" },
        { 6, 3, 3, " SB_Deuce \\b0/0/255/255|3 \\b255/255/255/255|: \\b255/0/0/255|3" },
        { 2, 3, 1, "" },
    };
    for (const SCase& c : cases)
    {
        SetVariable("sv_ScoreBlue", std::to_string(c.blue).c_str());
        SetVariable("sv_ScoreRed", std::to_string(c.red).c_str());
        gClientLink.mnGameType = c.type;
        Frame();
        // Starts empty, so a frame that draws no team line matches the empty text expected for
        // type 2.
        std::string line;
        for (auto& t : Texts())
            if (t.mnFlags == 9 && t.y == 1)
                line = t.mText;
        EXPECT_EQ(line, c.line) << c.type;
    }
    SetVariable("sv_ScoreBlue", "0");
    SetVariable("sv_ScoreRed", "0");
}

} // namespace
