// The HUD's chat line and its join, bot-order and taunt menus, driven by
// key events as the input dispatcher hands them over; what they enter runs
// through the command buffer to show it stays one command.
#include "HudFixture.h"
#include <algorithm>

using namespace hudtest;

namespace {

std::vector<std::string> gRan;
void Note()
{
    std::string args = gCmd.mfArgs();
    while (!args.empty() && args.back() == ' ')      // the console's line ends in a blank
        args.pop_back();
    gRan.push_back(std::string(gCmd.mfArgv(0)) + "|" + args);
}

class Menus : public HudTest
{
protected:
    void SetUp() override
    {
        HudTest::SetUp();
        for (const char* name : { "say", "say_team", "color", "x", "unbind" })
            if (!gCmd.mfCommandExists(name))
                gCmd.mfAddCommand(name, Note);
        gRan.clear();
        gClient.mSignon = 4;
        gcCLG.mPS.stats[0] = 100;
    }
    // Runs what the HUD entered; the commands that ran, as "name|arguments".
    std::vector<std::string> Run()
    {
        gRan.clear();
        gCmd.mfExecute();
        return gRan;
    }
    void Type(const std::string& text)
    {
        for (char c : text)
            Key((unsigned char)c);
        Frame();
    }
    std::string ChatShown() const
    {
        for (auto& t : Texts())
            if (t.x == 200 && t.y == 200 && t.mText.rfind("Say", 0) == 0)
            {
                std::string s = t.mText.substr(3);
                if (!s.empty() && s.back() == '_')
                    s.pop_back();
                return s;
            }
        return "<none>";
    }
    // Puts a listed player in the table with a client object.
    void Player(int i, const char* name, int team, int clientNum)
    {
        CClientParse& p = gClient.mClParse;
        p.mnScoreEntries = std::max(p.mnScoreEntries, i + 1);
        snprintf(p.mScores[i].name, sizeof p.mScores[i].name, "%s", name);
        p.mScores[i].team = team;
        p.mScores[i].clientNum = clientNum;
    }
};

TEST_F(Menus, ChatLineTypesInQueueOrderAndSendsOneQuotedSay)
{
    gInterface.mbChatWanted = 1;
    Frame();
    EXPECT_EQ(gnInterfaceMode, IM_HUDMENU);
    EXPECT_EQ(ChatShown(), "<none>");          // nothing the frame it opens
    EXPECT_EQ(gInterface.mbChatWanted, 0);

    gInterface.mfKeyUp('t');                    // the release of the key that opened it
    Type("hi; x");
    EXPECT_EQ(ChatShown(), "hi; x");            // five releases in one frame, in order
    gInterface.mfKeyDown(300, 0);               // codes above 255 add nothing
    gInterface.mfKeyUp(300);
    Key('q', 1);
    Key('z');
    Frame();
    EXPECT_EQ(ChatShown(), "hi; xQz");
    Key(8);
    Key('"');                                   // a typed quote is dropped when sent
    Frame();
    EXPECT_EQ(ChatShown(), "hi; xQ\"");

    gInterface.mbChatWanted = 1;                // asked again while typing: the line stays
    Frame();
    EXPECT_EQ(ChatShown(), "hi; xQ\"");
    Key(10);
    Frame();
    EXPECT_EQ(ChatShown(), "<none>");
    EXPECT_EQ(gnInterfaceMode, IM_GAME);
    EXPECT_EQ(Run(), (std::vector<std::string>{ "say|\"hi; xQ\"" }));   // no "x" ran
}

TEST_F(Menus, ChatLineLimitsAndTheTeamLine)
{
    gInterface.mbChatWanted = 1;
    gInterface.mbChatTeam = 1;
    Frame();
    // The first key pressed after the grab is kept: only an opener's release is dropped.
    Key(8);                                      // backspace on the empty line
    Type(std::string(120, 'a'));
    EXPECT_EQ(ChatShown(), std::string(100, 'a'));
    Key(8);
    Key('b');
    Frame();
    EXPECT_EQ(ChatShown(), std::string(99, 'a') + "b");
    Key(10);
    Frame();
    EXPECT_EQ(Run(), (std::vector<std::string>{ "say_team|\"" + std::string(99, 'a') + "b\"" }));

    // Opened and closed at once: an empty line sends nothing.
    gInterface.mbChatWanted = 1;
    gInterface.mbChatTeam = 0;
    Frame();
    gInterface.mfKeyUp('t');
    Key('z');
    Key(10);
    Frame();
    EXPECT_EQ(Run(), (std::vector<std::string>{ "say|\"z\"" }));
    gInterface.mbChatWanted = 1;
    Frame();
    Key(10);
    Frame();
    EXPECT_TRUE(Run().empty());
    EXPECT_EQ(gnInterfaceMode, IM_GAME);
}

TEST_F(Menus, JoinMenuSendsTheTeamColour)
{
    struct SCase { int key; std::vector<std::string> ran; };
    const SCase cases[] = { { '1', { "color|1" } }, { '2', { "color|2" } }, { '3', {} }, { 10, {} } };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.key);
        gInterface.mbJoinWanted = 1;
        Frame();
        EXPECT_EQ(gnInterfaceMode, IM_HUDMENU);
        EXPECT_TRUE(Drawn("JM_PleaseSelect"));
        EXPECT_TRUE(Drawn("JM_Join1 \\b0/0/255/255|JM_Blue"));
        EXPECT_TRUE(Drawn("JM_Join2 \\b255/0/0/255|JM_Red"));
        Key('5');                                 // not a choice
        Frame();
        EXPECT_TRUE(Drawn("JM_NeverMind"));
        Key(c.key);
        Frame();
        EXPECT_FALSE(Drawn("JM_PleaseSelect"));
        EXPECT_EQ(gnInterfaceMode, IM_GAME);
        EXPECT_EQ(Run(), c.ran);
    }
}

TEST_F(Menus, BotOrdersGoToTheTeamWithTheHiddenOrder)
{
    gClientLink.mnGameType = 3;
    gcCLG.mClientNum = 1;
    Player(0, "Me", 1, 1);
    Player(1, "Red", 2, 2);                      // the other team: not offered
    Player(2, "x;unbind all", 1, 3);
    for (int i = 3; i < 11; i++)
        Player(i, ("Bot" + std::to_string(i)).c_str(), 1, i + 1);
    gInterface.mbCommandWanted = 1;
    Frame();
    EXPECT_EQ(gnInterfaceMode, IM_HUDMENU);
    EXPECT_EQ(gInterface.mbCommandOpen, 1);
    EXPECT_TRUE(Drawn("COM_Select_Bot"));
    EXPECT_TRUE(Drawn("1 : COM_MENU_Everyone"));
    EXPECT_TRUE(Drawn("2 : x;unbind all"));
    EXPECT_TRUE(Drawn("9 : Bot9"));              // nine teammates: eight offered
    EXPECT_FALSE(Drawn("10 : Bot10"));
    EXPECT_FALSE(Drawn("2 : Red"));
    EXPECT_TRUE(Drawn("0 : COM_Cancel"));

    Key('2');
    Frame();                                     // the choice is taken
    Frame();
    EXPECT_TRUE(Drawn("COM_Select_Command"));
    EXPECT_TRUE(Drawn("1 : CTF_COM_DefendFlag"));
    EXPECT_TRUE(Drawn("4 : CTF_COM_DefendCarrier"));
    Key('4');
    Frame();
    EXPECT_EQ(gnInterfaceMode, IM_GAME);
    EXPECT_EQ(gInterface.mbCommandWanted, 0);
    EXPECT_EQ(gInterface.mbCommandOpen, 0);
    // The teammate's name cannot start a command of its own.
    EXPECT_EQ(Run(), (std::vector<std::string>{ "say_team|x unbind all, CTF_COM_DefendCarrier \xfe 38 5 1 3" }));

    // Everyone: the fourth number is 0.
    gInterface.mbCommandWanted = 1;
    Frame();
    Key('1');
    Frame();
    Key('2');
    Frame();
    EXPECT_EQ(Run(), (std::vector<std::string>{ "say_team|COM_Everyone, CTF_COM_GetFlag \xfe 38 2 1 0" }));

    // Cancel on either step.
    gInterface.mbCommandWanted = 1;
    Frame();
    Key('0');
    Frame();
    EXPECT_EQ(gnInterfaceMode, IM_GAME);
    EXPECT_EQ(gInterface.mbCommandWanted, 0);
    EXPECT_TRUE(Run().empty());
}

TEST_F(Menus, BotOrdersNeedATeamGameAndTheAttackingSide)
{
    struct SCase { int type, team; bool menu; bool dropped; };
    const SCase cases[] = {
        { 2, 1, false, true }, { 4, 1, false, true }, { 6, 1, false, true }, { 6, 2, true, false }, { 5, 1, true, false },
    };
    gcCLG.mClientNum = 1;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.type * 10 + c.team);
        Player(0, "Me", c.team, 1);
        gClientLink.mnGameType = c.type;
        gInterface.mbCommandWanted = 1;
        Frame();
        EXPECT_EQ(Drawn("COM_Select_Bot"), c.menu);
        EXPECT_EQ(gInterface.mbCommandWanted, c.dropped ? 0 : 1);
        gInterface.mfCloseCommandMenu();
    }
    // Without an own scoreboard entry the request waits.
    gClient.mClParse.mScores[0].clientNum = 7;
    gClientLink.mnGameType = 3;
    gInterface.mbCommandWanted = 1;
    Frame();
    EXPECT_FALSE(Drawn("COM_Select_Bot"));
    EXPECT_EQ(gInterface.mbCommandWanted, 1);
    gInterface.mbCommandWanted = 0;
}

TEST_F(Menus, TauntSaysTheChosenTextAndWaitsForOne)
{
    gInterface.mbTauntWanted = 1;
    gInterface.mbChatWanted = 0;
    Frame();
    EXPECT_EQ(gnInterfaceMode, IM_HUDMENU);
    EXPECT_EQ(gInterface.mbTauntShown, 1);
    for (int i = 1; i <= 5; i++)
        EXPECT_TRUE(Drawn(std::to_string(i) + " : TAU_STR" + std::to_string(i)));
    Key('0');                                    // no cancel key
    Key('7');
    Frame();
    EXPECT_EQ(gInterface.mbTauntShown, 1);
    Key('3');
    Frame();
    EXPECT_EQ(gInterface.mbTauntWanted, 0);
    EXPECT_EQ(gInterface.mbTauntShown, 0);
    EXPECT_EQ(gnInterfaceMode, IM_GAME);
    EXPECT_EQ(Run(), (std::vector<std::string>{ "say|\"TAU_STR3\"" }));

    // An open command menu holds its request: the taunt waits until it closes.
    gClientLink.mnGameType = 3;
    gcCLG.mClientNum = 1;
    Player(0, "Me", 1, 1);
    gInterface.mbCommandWanted = 1;
    gInterface.mbTauntWanted = 1;
    Frame();
    EXPECT_TRUE(Drawn("COM_Select_Bot"));
    EXPECT_FALSE(Drawn("1 : TAU_STR1"));
    Key('0');
    Frame();
    Frame();
    EXPECT_TRUE(Drawn("1 : TAU_STR1"));
    Key('1');
    Frame();
    EXPECT_EQ(Run(), (std::vector<std::string>{ "say|\"TAU_STR1\"" }));
}

} // namespace
