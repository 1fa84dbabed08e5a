// Command buffer, tokenizer, command table, aliases, scripts, the program's
// argument list and the client gate.
#include "Engine/Client/Client.h"
#include "CmdTestSupport.h"
#include <cstring>
#include <vector>
#include "TempDir.h"
#include "TestFile.h"

// Drives the global command object gCmd with small probe handlers that write what they were given
// into the four variables below, which SetUp clears before each test. Text reaches it in two ways:
// Run queues it with mfAddText and executes passes until the buffer is empty, while
// mfExecuteString takes one line at once, with 1 for local text and 0 for a client. Printed
// messages are checked through sys. Commands and aliases stay defined from test to test, so the
// tests use names of their own, and variables are unregistered at the end of the test that adds
// them.
static std::string gRec;     // t_rec: arguments after the first, joined by ',' and ended by '|'
static std::string gArgs;    // t_args: the raw rest of the line
static int gnCount = 0;      // t_count: calls
static int gnSeenSource = -1;

// Starts at argument 1, so a call without arguments still leaves a bare '|', and "t_rec a b" gives
// "a,b|". Calls append, which lets one string show both the arguments and the order of several
// calls.
static void Rec()
{
    for (int i = 1; i < gCmd.mfArgc(); i++)
        gRec += std::string(i > 1 ? "," : "") + gCmd.mfArgv(i);
    gRec += "|";
    gnSeenSource = gCmd.mnSource;
}
static void Args() { gArgs = gCmd.mfArgs(); }
static void Count() { gnCount++; }
// The cast fixes the thrown type as const char*, which the catch in HandlerErrorsCarryTheLine has
// to match.
static void Throw() { throw (const char*)"boom"; }

class Cmd : public CmdFixture
{
protected:
    void SetUp() override
    {
        // Must come first: the base call initialises gCmd once, before commands are added to it.
        CmdFixture::SetUp();
        // A second registration would be refused with a message. Exec calls this same function, so
        // the flag covers both fixtures.
        static bool once = false;
        if (!once)
        {
            once = true;
            gCmd.mfAddCommand("t_rec", Rec);
            gCmd.mfAddCommand("t_args", Args);
            gCmd.mfAddCommand("t_count", Count);
            gCmd.mfAddCommand("t_throw", Throw);
            gCmd.mfAddCommand("t_client", Rec, CMD_CLIENT);
            gCmd.mfAddCommand("t_cheat", Rec, CMD_CLIENT | CMD_CHEAT);
        }
        gRec.clear();
        gArgs.clear();
        gnCount = 0;
        gnSeenSource = -1;
    }
    // Hides how many passes the text took. Tests that care about frames or about a single pass
    // call mfExecute themselves.
    void Run(const char* text)
    {
        gCmd.mfAddText(text);
        RunAll();
    }
};

TEST_F(Cmd, SplitsLinesAndTokens)
{
    // In the line feed case the leftover b" becomes a line of its own, an unknown command that
    // adds nothing to gRec. Quotes and // inside a word are plain characters, while a colon,
    // brace, parenthesis or single quote is a token by itself. The last literal is split in two
    // because \x01b would be read as one hex escape.
    struct { const char* text; const char* rec; } cases[] = {
        { "t_rec a;t_rec b\n", "a|b|" },
        { "t_rec \"a;b\";t_rec c", "a;b|c|" },
        { "t_rec \"a\nb\"", "a|" },                      // a line feed ends the line inside quotes
        { "t_rec x // y z", "x|" },
        { "t_rec 127.0.0.1:29199", "127.0.0.1,:,29199|" },
        { "t_rec {a}(b)'c'", "{,a,},(,b,),',c,'|" },
        { "t_rec a\"b//c d", "a\"b//c,d|" },
        { "t_rec \"\" x", ",x|" },                       // an empty pair of quotes is an argument
        { "t_rec \"open end", "open end|" },
        { "T_REC caps", "caps|" },
        { "   \n\t\n;;", "" },
        { "t_rec\t\ra\x01" "b", "a,b|" },
    };
    for (auto& c : cases)
    {
        gRec.clear();
        Run(c.text);
        EXPECT_EQ(gRec, c.rec) << c.text;
    }
}

TEST_F(Cmd, ArgumentsAndRestOfLine)
{
    // The tokens are t_args, a b, c, : and d, hence five. The raw rest loses its leading blanks
    // but keeps its quotes and trailing blanks.
    gCmd.mfExecuteString("t_args  \"a b\" c:d  ", 1);
    EXPECT_EQ(gArgs, "\"a b\" c:d  ");
    EXPECT_EQ(gCmd.mfArgc(), 5);
    EXPECT_STREQ(gCmd.mfArgv(3), ":");
    // An index past the last argument gives an empty string, not null, so handlers can read a
    // missing argument without checking the count.
    ASSERT_NE(gCmd.mfArgv(85), nullptr);
    EXPECT_STREQ(gCmd.mfArgv(85), "");
    EXPECT_STREQ(gCmd.mfArgv((unsigned)-1), "");

    gCmd.mfExecuteString("t_args", 1);
    EXPECT_EQ(gArgs, "");

    std::string many = "t_rec";
    // Makes 85 words with the command name. Only the first 80 are kept, so the last valid index is
    // 79.
    for (int i = 1; i < 85; i++)
        many += " w" + std::to_string(i);
    gCmd.mfExecuteString(many.c_str(), 1);
    EXPECT_EQ(gCmd.mfArgc(), 80);
    EXPECT_STREQ(gCmd.mfArgv(79), "w79");
}

TEST_F(Cmd, WaitSpreadsOverFrames)
{
    // Each wait ends the pass and leaves the rest queued, whether a semicolon or a line feed
    // follows it, so two waits need three calls.
    gCmd.mfAddText("t_rec 1;wait;t_rec 2\nwait\nt_rec 3\n");
    gCmd.mfExecute();
    EXPECT_EQ(gRec, "1|");
    gCmd.mfExecute();
    EXPECT_EQ(gRec, "1|2|");
    gCmd.mfExecute();
    EXPECT_EQ(gRec, "1|2|3|");
    EXPECT_EQ(gCmd.mText.mnCurSize, 0);
}

TEST_F(Cmd, UnknownCommandAndLookupOrder)
{
    Run("t_nosuchthing 1");
    EXPECT_TRUE(sys.mfSaid("Unknown command \"t_nosuchthing\"\n"));

    static CVariable var = { "t_order", "5", 0 };
    var.mfRegister();
    Run("alias t_order t_rec from_alias");
    Run("t_order");
    EXPECT_EQ(gRec, "from_alias|");   // aliases come before variables
    var.mfUnregister();
}

TEST_F(Cmd, Aliases)
{
    // The second definition replaces the first, so "old" must not show up.
    Run("alias t_al t_rec old;alias t_al \"t_rec new; t_rec two\"");
    Run("t_al;t_rec after");
    EXPECT_EQ(gRec, "new|two|after|");   // the alias runs in front of the pending text, in the same pass

    gRec.clear();
    std::string longAlias = "alias t_long t_rec " + std::string(1500, 'x');
    // Executed directly because the buffer would cut the line to 1023 characters first. The alias
    // text would then be short enough, and its own limit would go untested.
    gCmd.mfExecuteString(longAlias.c_str(), 1);
    EXPECT_TRUE(sys.mfSaid("alias t_long: text too long"));
    Run("t_long");
    EXPECT_EQ(gRec, std::string(1022 - 6, 'x') + "|");   // "t_rec ", the cut word, the line feed
}

TEST_F(Cmd, OverlongLinesAndTokensAreCut)
{
    std::string line = "t_rec " + std::string(1500, 'y') + " z";
    // The cut keeps 1023 characters, 6 of them "t_rec ", which leaves 1017 y. The rest of the
    // line, with its z, is dropped and not run as another command.
    Run(line.c_str());
    EXPECT_TRUE(sys.mfSaid("CCmd::mfExecute: line too long, cut to 1023 characters"));
    EXPECT_EQ(gRec, std::string(1023 - 6, 'y') + "|");

    gRec.clear();
    line = "t_rec " + std::string(2000, 'q') + " z \"" + std::string(1100, 'r') + "\" s";
    // Without the buffer's line limit each token is cut by itself, quoted or not, and parsing
    // resumes after the whole token, so z and s survive.
    gCmd.mfExecuteString(line.c_str(), 1);
    EXPECT_TRUE(sys.mfSaid("ParseToken: token too long, cut to 1023 characters"));
    EXPECT_EQ(gRec, std::string(1023, 'q') + ",z," + std::string(1023, 'r') + ",s|");
}

TEST_F(Cmd, AddAndInsertRefuseTextThatDoesNotFit)
{
    int room = gCmd.mText.mnMaxSize;
    // A text as long as the buffer is refused whole; one character less fits.
    std::string big(room, 'a');
    gCmd.mfAddText(big.c_str());
    EXPECT_TRUE(sys.mfSaid("CCmd::mfAddText: overflow\n"));
    EXPECT_EQ(gCmd.mText.mnCurSize, 0);
    big.pop_back();
    gCmd.mfAddText(big.c_str());
    EXPECT_EQ(gCmd.mText.mnCurSize, room - 1);
    MSG_Clear(&gCmd.mText);

    // An inserted text that fits alone but not with the pending text leaves the pending text whole.
    std::string pending = "t_rec " + std::string(5000, 'p') + "\n";
    gCmd.mfAddText(pending.c_str());
    // The first overflow above printed the same message, so it has to be cleared for the next
    // check to mean anything.
    sys.mfClear();
    std::string insert = "t_rec cut" + std::string(4000, 'i') + "\n";
    gCmd.mfInsertText(insert.c_str());
    EXPECT_TRUE(sys.mfSaid("CCmd::mfAddText: overflow\n"));
    // The pending line is 5007 characters and the insert 4010, together 9017. The refused insert
    // must neither shorten the pending line nor run in part.
    EXPECT_EQ(gCmd.mText.mnCurSize, (int)pending.size());
    RunAll();
    EXPECT_EQ(gRec, std::string(1023 - 6, 'p') + "|");

    gRec.clear();
    gCmd.mfAddText("t_rec b\n");
    gCmd.mfInsertText("t_rec a\n");
    RunAll();
    EXPECT_EQ(gRec, "a|b|");
}

TEST_F(Cmd, SelfCallingAliasIsCapped)
{
    Run("alias t_loop \"t_count;t_loop\"");
    // Every expansion runs t_count once and puts t_loop back in front, so the count equals the
    // cap. At the cap the whole buffer goes, including the line queued behind the loop.
    gCmd.mfAddText("t_loop\nt_rec dropped\n");
    gCmd.mfExecute();
    EXPECT_EQ(gnCount, (int)CCmd::MAX_EXPANSIONS);
    EXPECT_TRUE(sys.mfSaid("the rest of the command text is dropped"));
    EXPECT_EQ(gCmd.mText.mnCurSize, 0);
    EXPECT_EQ(gRec, "");

    // The count starts afresh in the next pass; a loop through wait runs once per frame.
    Run("alias t_tick \"t_count;wait;t_tick\"");
    gnCount = 0;
    gCmd.mfAddText("t_tick\n");
    // RunAll would not do here: the alias queues itself again after each wait, so the buffer
    // doesn't empty until it is cleared below.
    for (int i = 0; i < 3; i++)
        gCmd.mfExecute();
    EXPECT_EQ(gnCount, 3);
    MSG_Clear(&gCmd.mText);
}

TEST_F(Cmd, CommandTable)
{
    gCmd.mfAddCommand("t_rec", Count);
    EXPECT_TRUE(sys.mfSaid("CCmd::mfAddCommand: t_rec already defined\n"));
    // The refused registration leaves the first handler in place, so this records "still" instead
    // of counting.
    Run("t_rec still");
    EXPECT_EQ(gRec, "still|");
    EXPECT_TRUE(gCmd.mfCommandExists("t_rec"));
    // The exact case is needed here, although running a command ignores case, as "T_REC caps"
    // shows above.
    EXPECT_FALSE(gCmd.mfCommandExists("T_REC"));

    static CVariable var = { "t_cmdvar", "on", 0 };
    var.mfRegister();
    gCmd.mfAddCommand("t_cmdvar", Count);
    EXPECT_TRUE(sys.mfSaid("CCmd::mfAddCommand: t_cmdvar already defined as a var\n"));
    EXPECT_FALSE(gCmd.mfCommandExists("t_cmdvar"));
    var.mfUnregister();

    // Completion walks the list newest first and stops at its end.
    gCmd.mfResetCompletion();
    std::vector<std::string> seen;
    while (const char* n = gCmd.mfCompleteCommand("T_C"))
        seen.push_back(n);
    EXPECT_EQ(seen, (std::vector<std::string>{ "t_cheat", "t_client", "t_count" }));
    EXPECT_EQ(gCmd.mfCompleteCommand("T_C"), nullptr);
    EXPECT_EQ(gCmd.mfCompleteCommand(""), nullptr);
    // Completion keeps its place between calls, so a new search has to start with a reset.
    gCmd.mfResetCompletion();
    EXPECT_STREQ(gCmd.mfCompleteCommand("t_ch"), "t_cheat");
}

TEST_F(Cmd, HandlerErrorsCarryTheLine)
{
    // Leaves only the entry added by the call below. The error must arrive unchanged while the
    // history gains the line and the command's name.
    sys.mHistory.clear();
    try
    {
        gCmd.mfExecuteString("t_throw now", 1);
        FAIL();
    }
    catch (const char* text)
    {
        EXPECT_STREQ(text, "boom");
    }
    EXPECT_EQ(sys.mfHistoryText(), "CCmd::mfExecuteString at line 2<-Command: t_throw now; func_name: t_throw");
}

TEST_F(Cmd, ClientsReachOnlyMarkedCommands)
{
    static CVariable dev = { "Developer", "0", 0 };
    dev.mfRegister();

    // A local alias that runs a local command can't be called by a client.
    Run("alias t_greet \"t_rec hi\"");
    gCmd.mfExecuteString("t_greet", 0);
    // An alias expands into the buffer, so running it shows that the refusal came before any text
    // was queued.
    RunAll();
    EXPECT_EQ(gRec, "");
    EXPECT_TRUE(sys.mfSaid("\"t_greet\" can't be run by a client\n"));

    // Nor define one: the built-ins are local.
    const char* builtins[] = { "alias t_evil \"t_rec pwned\"", "exec x.cfg", "echo x", "cmd x", "wait", "ParseCommandLine" };
    for (const char* line : builtins)
    {
        sys.mfClear();
        gCmd.mfExecuteString(line, 0);
        EXPECT_TRUE(sys.mfSaid("can't be run by a client")) << line;
    }
    // Run locally, where the alias would work if the client had managed to define it.
    Run("t_evil");
    EXPECT_TRUE(sys.mfSaid("Unknown command \"t_evil\""));
    EXPECT_EQ(gRec, "");

    // Variables neither: Developer stays as it is.
    gCmd.mfExecuteString("developer 1", 0);
    EXPECT_EQ(DeveloperLevel(), 0);
    gCmd.mfExecuteString("t_rec x", 0);
    EXPECT_EQ(gRec, "");

    gCmd.mfExecuteString("t_client from client", 0);
    EXPECT_EQ(gRec, "from,client|");
    EXPECT_EQ(gnSeenSource, 0);

    // Cheats need Developer, which only local text sets.
    gRec.clear();
    sys.mfClear();
    // The command is marked for clients, so it passes that gate and is stopped by the cheat check
    // alone.
    gCmd.mfExecuteString("t_cheat a", 0);
    EXPECT_TRUE(sys.mfSaid("Cheat codes are disabled\n"));
    EXPECT_FALSE(CheatsAllowed());
    Run("developer 1");
    EXPECT_TRUE(CheatsAllowed());
    gCmd.mfExecuteString("t_cheat b", 0);
    EXPECT_EQ(gRec, "b|");
    dev.mfUnregister();
    EXPECT_FALSE(CheatsAllowed());
}

TEST_F(Cmd, ForwardsTheLineToTheServer)
{
    Run("cmd say hi");
    EXPECT_TRUE(sys.mfSaid("Can't \"cmd\", not connected\n"));

    gClient.mState = 2;
    SSizeBuf& msg = gClient.mMessage;
    MSG_Clear(&msg);
    Run("cmd say  \"hi there\"");
    Run("cmd");
    // Each message is a byte 5, the line as typed with its double blank and quotes, and a zero.
    // That makes 21 and 5 bytes, 26 in all; sizeof counts the literal's own terminator as the last
    // zero.
    const char expect[] = "\5cmd say  \"hi there\"\0\5cmd";
    ASSERT_EQ(msg.mnCurSize, (int)sizeof expect);
    EXPECT_EQ(memcmp(msg.mpData, expect, sizeof expect), 0);

    // With mPlaying set nothing is added, so the size stays at 26.
    gClient.mPlaying = 1;
    Run("cmd more");
    EXPECT_EQ(msg.mnCurSize, (int)sizeof expect);
    // The fixture doesn't reset gClient, so the test has to put it back for those that follow.
    gClient.mPlaying = 0;
    gClient.mState = 0;
    MSG_Clear(&msg);
}

// ---------------------------------------------------------------- scripts

class Exec : public Cmd
{
protected:
    CTempDir    mFolder{ "cmdtest_", "" };  // inside the working directory
    // Initialised from mFolder, so it must stay declared after it.
    std::string mDir = mFolder.mfPath();
    void SetUp() override
    {
        Cmd::SetUp();
        ASSERT_FALSE(mDir.empty());
    }
    // Tests paste the returned path unquoted into exec lines, so it must parse as one token: exec
    // with two arguments only prints its usage.
    std::string Write(const char* name, const std::string& text)
    {
        std::string path = mFolder / name;
        WriteFile(path, text);
        return path;
    }
};

TEST_F(Exec, RunsScriptsBeforeThePendingText)
{
    // Once b.cfg is inserted, the comment line of a.cfg follows it directly. Unless the two are
    // kept apart, "b2//" would become one word, since // inside a word starts no comment.
    std::string b = Write("b.cfg", "t_rec b1\nt_rec b2");   // no line feed at the end
    std::string a = Write("a.cfg", "t_rec a1;exec " + b + "\n// comment\nt_rec a2\n");
    gCmd.mfAddText(("exec " + a + "\nt_rec last\n").c_str());
    gCmd.mfExecute();
    EXPECT_EQ(gRec, "a1|b1|b2|a2|last|");
    EXPECT_TRUE(sys.mfSaid(("execing " + a + "\n").c_str()));
}

TEST_F(Exec, ReportsBadNames)
{
    struct { std::string line; const char* said; } cases[] = {
        { "exec", "exec <filename> : execute a script file\n" },
        { "exec a b", "exec <filename> : execute a script file\n" },
        { "exec " + mDir + "/missing.cfg", "couldn't exec " },
    };
    for (auto& c : cases)
    {
        sys.mfClear();
        gCmd.mfExecuteString(c.line.c_str(), 1);
        EXPECT_TRUE(sys.mfSaid(c.said)) << c.line << " -> " << sys.mText;
        EXPECT_FALSE(sys.mfSaid("execing")) << c.line;
    }
    EXPECT_EQ(gCmd.mText.mnCurSize, 0);
}

TEST_F(Exec, SelfCallingScriptIsCapped)
{
    // Built before the file is written because the script has to name itself. Scripts fall under
    // the same cap as aliases.
    std::string path = mDir + "/self.cfg";
    Write("self.cfg", "t_count\nexec " + path + "\n");
    gCmd.mfAddText(("exec " + path + "\nt_rec dropped\n").c_str());
    gCmd.mfExecute();
    EXPECT_EQ(gnCount, (int)CCmd::MAX_EXPANSIONS);
    EXPECT_EQ(gRec, "");
    EXPECT_EQ(gCmd.mText.mnCurSize, 0);
}

TEST_F(Exec, ScriptTooBigForTheBufferIsRefused)
{
    // The script is 9010 characters. It is refused whole, so its last command doesn't run, while
    // the text queued behind the exec does.
    std::string path = Write("big.cfg", std::string(9000, ' ') + "t_rec big\n");
    gCmd.mfAddText(("exec " + path + "\nt_rec after\n").c_str());
    RunAll();
    EXPECT_TRUE(sys.mfSaid("CCmd::mfAddText: overflow\n"));
    EXPECT_EQ(gRec, "after|");
}

// ---------------------------------------------------------------- program arguments

TEST_F(Cmd, PlusWordsRunWhenParseCommandLineRuns)
{
    // The switch before the first '+' is ignored, the lone "+" yields an empty command and the
    // null entry is skipped. The last t_rec has no arguments and gives the final bare '|'.
    static char* argv[] = { (char*)"", (char*)"-dedicated", (char*)"+t_rec", (char*)"dm-1",
                            (char*)"+t_rec", (char*)"two", (char*)"+", nullptr, (char*)"+t_rec" };
    StoreCommandLine(9, argv);
    EXPECT_EQ(gCmd.mText.mnCurSize, 0);   // nothing runs by itself
    Run("ParseCommandLine");
    // The hyphen ends the first command; the joining blank stays before the next '+'.
    EXPECT_EQ(gRec, "dm|two||");
    Run("ParseCommandLine now");
    EXPECT_TRUE(sys.mfSaid("ParseCommandLine: execute command line parameters\n"));

    static char* none[] = { (char*)"" };
    StoreCommandLine(1, none);
    gRec.clear();
    Run("ParseCommandLine");
    EXPECT_EQ(gRec, "");
}

TEST_F(Cmd, SafeAddsItsSwitches)
{
    static char* argv[] = { (char*)"", (char*)"-nosound", (char*)"-safe" };
    StoreCommandLine(3, argv);
    // Three arguments plus six added switches, at indexes 3 to 8. The search ignores case and
    // returns 0 when nothing matches.
    EXPECT_EQ(CommandLineArgc(), 9);
    EXPECT_EQ(FindCommandLineArg("-nosound"), 1);
    EXPECT_EQ(FindCommandLineArg("-NOMOUSE"), 8);
    EXPECT_EQ(FindCommandLineArg("-stdvid"), 3);
    EXPECT_STREQ(CommandLineArgv(9), " ");
    EXPECT_EQ(FindCommandLineArg("-listen"), 0);

    // Unlike the search, the test for -safe is exact, so the upper case form adds nothing.
    static char* upper[] = { (char*)"", (char*)"-SAFE" };
    StoreCommandLine(2, upper);
    EXPECT_EQ(CommandLineArgc(), 2);

    static char* many[60];
    // Only the first 50 arguments are kept: -safe at index 49 is the last one in and -beyond is
    // lost. The six switches still fit behind them, giving 56.
    for (int i = 0; i < 60; i++)
        many[i] = (char*)(i == 49 ? "-safe" : i == 50 ? "-beyond" : "x");
    StoreCommandLine(60, many);
    EXPECT_EQ(CommandLineArgc(), 56);
    EXPECT_EQ(FindCommandLineArg("-beyond"), 0);
    EXPECT_STREQ(CommandLineArgv(55), "-nomouse");
    EXPECT_STREQ(CommandLineArgv(56), " ");

    // A null entry keeps its index, so -x is still found at 2.
    static char* nulls[] = { (char*)"", nullptr, (char*)"-x" };
    StoreCommandLine(3, nulls);
    EXPECT_EQ(FindCommandLineArg("-x"), 2);
}
