// Key names, bindings from [Input], and what bound actions do.
#include "InputTestSupport.h"
#include "System/Win32/InputMouse.h"
#include "Shared/Basic/IniFile.h"
#include "TempDir.h"
#include "TestFile.h"
#include <set>
#include <string>

namespace {

// Fixture for tests that work on the global gEvent. A binding is loaded from text, a key event is
// posted and sent, and the result is read from the key's binding chain, from the button states in
// gClient.mInput or from the text that Commands() returns. The loops that try many actions on one
// key call Reset() before each case, because this state outlives a single press.
class BindingTest : public InputFixture
{
protected:
    // mfPost just queues the event; mfSend dispatches it at once, so a test can check the outcome
    // on its next line. The modifiers travel with the event and decide which of the key's bindings
    // match.
    void Press(int key, int mods = 0) { gEvent.mfPost(EV_KEYDOWN, key, mods, 0, 0); gEvent.mfSend(); }
    // A release is posted without modifiers, even for bindings made with a prefix such as
    // "shift_". Letting go has to work from what is held, not from the modifiers of the moment.
    void Release(int key) { gEvent.mfPost(EV_KEYUP, key, 0, 0, 0); gEvent.mfSend(); }
    // Walks the mpNext chain. A key without bindings gives a null head and so a count of 0.
    static int Count(const SKeyBinding* b)
    {
        int n = 0;
        for (; b; b = b->mpNext)
            n++;
        return n;
    }
};

// A sample of names is compared with fixed codes first, so that a renumbered key is noticed. The
// walk over the whole table then shows that the name and code lookups agree with each other.
TEST_F(BindingTest, KeyNameTableHasTheFiftySixNamesBothWays)
{
    struct { const char* name; int code; } expect[] = {
        { "esc", 27 }, { "leftarrow", 1002 }, { "rightarrow", 1003 }, { "uparrow", 1000 }, { "downarrow", 1001 },
        { "space", 32 }, { "tab", 9 }, { "enter", 10 }, { "backspace", 8 }, { "pgup", 1004 }, { "pgdn", 1005 },
        { "home", 1006 }, { "end", 1007 }, { "ins", 1008 }, { "del", 1009 }, { "alt", 1011 }, { "ctrl", 1010 },
        { "shift", 1012 }, { "f1", 1013 }, { "f12", 1024 }, { "mousex", 1025 }, { "mousey", 1026 },
        { "mousebutl", 1027 }, { "mousebutm", 1028 }, { "mousebutr", 1029 }, { "mousewheelup", 1033 },
        { "mousewheeldown", 1034 }, { "pistolfire", 1031 }, { "pistolselect", 1032 }, { "pause", 1030 },
        { "joybut0", 1040 }, { "joybut15", 1055 },
    };
    for (auto& e : expect)
    {
        EXPECT_EQ(KeyForName(e.name), e.code) << e.name;
        EXPECT_STREQ(NameForKey(e.code), e.name);
    }

    // Sets drop duplicates, so a size of 56 in both proves that no code and no name stands in the
    // table twice.
    std::set<int> codes;
    std::set<std::string> names;
    int code;
    for (int i = 0; i < KEY_NAME_COUNT; i++)
    {
        const char* name = KeyNameAt(i, &code);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(KeyForName(name), code) << name;
        EXPECT_STREQ(NameForKey(code), name);
        codes.insert(code);
        names.insert(name);
    }
    EXPECT_EQ(codes.size(), 56u);
    EXPECT_EQ(names.size(), 56u);
    // Index 56 is one past the last entry and gives null rather than a stale name.
    EXPECT_EQ(KeyNameAt(56, &code), nullptr);
    // The function keys lie in one run: F1 is 1012 + 1 = 1013 and F12 is 1012 + 12 = 1024. The
    // capital F also shows that table names are found in either case.
    for (int f = 1; f <= 12; f++)
        EXPECT_EQ(KeyForName(("F" + std::to_string(f)).c_str()), 1012 + f);
}

// A single character outside the table is its own key code with its case kept, so "a" and "A"
// differ, while longer names ignore case. Unknown, empty and null names give -1. "escape" is an
// action name; the key is called "esc".
TEST_F(BindingTest, KeyNamesWithoutTheTable)
{
    EXPECT_EQ(KeyForName("a"), 'a');
    EXPECT_EQ(KeyForName("A"), 'A');
    // The byte must be read as unsigned. Where char is signed it would otherwise come out as -23
    // instead of 233.
    EXPECT_EQ(KeyForName("\xe9"), 0xe9);
    EXPECT_EQ(KeyForName("MouseButL"), 1027);
    EXPECT_EQ(KeyForName("escape"), -1);
    EXPECT_EQ(KeyForName(""), -1);
    EXPECT_EQ(KeyForName(nullptr), -1);
    // The way back covers the table alone: a plain character has a code but no name, so callers
    // must expect null here.
    EXPECT_EQ(NameForKey('a'), nullptr);
}

// Matching ignores case but needs the whole name, so "fir" does not find fire. An unknown name
// gives 0; the next test shows such text being bound as a console command.
TEST_F(BindingTest, ActionNames)
{
    // The weapon numbers are not one run. weapon0 to weapon7 are 32 to 39, but 32 + 8 = 40 is
    // weapon_best, and weapon8 is 45. Code that computes the action from the digit has to treat 8
    // apart.
    struct { const char* name; int action; } cases[] = {
        { "escape", 1 }, { "TurnLeft", 4 }, { "turnup", 6 }, { "moveforward", 10 }, { "movebackward", 11 },
        { "moveup", 12 }, { "jump", 14 }, { "fire", 15 }, { "use", 18 }, { "quit", 2 }, { "showscores", 3 },
        { "toggleconsole", 19 }, { "togglemenu", 20 }, { "screenshot", 23 }, { "switch7", 31 },
        { "weapon0", 32 }, { "weapon7", 39 }, { "weapon_best", 40 }, { "WEAPON_NEXT", 42 },
        { "switch_zoom", 43 }, { "pause", 44 }, { "weapon8", 45 },
        { "say", 0 }, { "fir", 0 }, { "", 0 },
    };
    for (auto& c : cases)
        EXPECT_EQ(CEvent::mfActionForName(c.name), c.action) << c.name;
}

TEST_F(BindingTest, InputEntriesBindActionsAndCommands)
{
    gEvent.mfLoadBinding("a", "moveforward");
    SKeyBinding* b = gEvent.mfBindings('a');
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mnAction, ACT_MOVEFORWARD);
    EXPECT_EQ(b->mnFlags, 0);
    EXPECT_STREQ(b->mpText, "moveforward");

    // The modifiers differ from those of the first entry, so this adds a second binding instead of
    // replacing it. It goes to the front of the chain, which is why the head now has MOD_CTRL. The
    // text is stored in lower case.
    gEvent.mfLoadBinding("Ctrl_A", "Say Hello there");
    b = gEvent.mfBindings('a');
    ASSERT_EQ(Count(b), 2);
    EXPECT_EQ(b->mnFlags, MOD_CTRL);
    EXPECT_EQ(b->mnAction, ACT_COMMAND);
    EXPECT_STREQ(b->mpText, "say hello there");

    // Prefixes can be stacked, and their bits are combined in mnFlags.
    gEvent.mfLoadBinding("shift_alt_F1", "quit");
    b = gEvent.mfBindings(K_F1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mnFlags, MOD_SHIFT | MOD_ALT);
    EXPECT_EQ(b->mnAction, ACT_QUIT);

    // An unknown key and a prefix with no key behind it are dropped without a message. The look at
    // 'j' makes sure that the value "jump" was not taken for a key name.
    gEvent.mfLoadBinding("nosuchkey", "jump");
    gEvent.mfLoadBinding("ctrl_", "jump");
    EXPECT_EQ(gEvent.mfBindings(KeyForName("j")), nullptr);
    EXPECT_EQ(sys.mText, "");
}

// Options follow the action in brackets as lists with a heading, divided by ";". Their words set
// bits in the same mnFlags that hold the modifiers, and the bracket part is left out of the stored
// text.
TEST_F(BindingTest, OptionsInBrackets)
{
    gEvent.mfLoadBinding("mousex", "TurnRight(Control: AnalogDevice, Scale=0.25; Context: Game)");
    SKeyBinding* b = gEvent.mfBindings(K_MOUSEX);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mnAction, ACT_TURNRIGHT);
    EXPECT_EQ(b->mnFlags, KBF_ANALOGDEVICE | KBF_GAME);
    EXPECT_FLOAT_EQ(b->mScale, 0.25f);
    EXPECT_STREQ(b->mpText, "turnright");

    // Shortened words ("con" is control, tried first), each list up to ";".
    gEvent.mfLoadBinding("f", "fire (con: an dig au; conte: me cons)");
    b = gEvent.mfBindings('f');
    ASSERT_NE(b, nullptr);
    // Traced: "con" opens the control list, where "an", "dig" and "au" give analog, digital and
    // auto. After the ";", "conte" opens the context list, where "me" and "cons" give menu and
    // console. "an" sets the analog bit and not the analog-device bit.
    EXPECT_EQ(b->mnFlags, KBF_ANALOG | KBF_DIGITAL | KBF_AUTO | KBF_MENU | KBF_CONSOLE);
    // 0 means that no scale was given. The mouse axis test below shows it working as a factor of
    // 1.
    EXPECT_FLOAT_EQ(b->mScale, 0.0f);

    // Scale needs the analog-device bit first.
    gEvent.mfLoadBinding("mousey", "turnup(control: scale=3, analogdevice)");
    b = gEvent.mfBindings(K_MOUSEY);
    ASSERT_NE(b, nullptr);
    // The words are taken from left to right. At "scale=3" the analog-device bit is not set yet,
    // so the 3 is dropped; the word after it still sets the bit. In the mousex entry above the
    // order is the other way round and 0.25 is kept.
    EXPECT_FLOAT_EQ(b->mScale, 0.0f);
    EXPECT_EQ(b->mnFlags, KBF_ANALOGDEVICE);
}

// An option list without its end is ignored as a whole: the flags stay 0 although "analog" was
// readable. The action itself is still bound, so a typing error in the options does not cost the
// player the key.
TEST_F(BindingTest, MissingCloseBracketWarnsAndBindsTheAction)
{
    gEvent.mfLoadBinding("j", "jump(control: analog");
    EXPECT_TRUE(sys.mfSaid("Can't find close bracket in <jump(control: analog> (ignoring)\n"));
    SKeyBinding* b = gEvent.mfBindings('j');
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mnAction, ACT_JUMP);
    EXPECT_EQ(b->mnFlags, 0);
}

TEST_F(BindingTest, OverlongEntriesAreCut)
{
    // Names and values past 127 characters are cut; nothing runs over.
    gEvent.mfLoadBinding("c", ("say " + std::string(300, 'z')).c_str());
    SKeyBinding* b = gEvent.mfBindings('c');
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mnAction, ACT_COMMAND);
    // The cut counts the whole value: "say " takes 4 of the 127 characters, which leaves 123 of
    // the 300 z's.
    EXPECT_EQ(std::string(b->mpText), "say " + std::string(123, 'z'));

    // The value is cut before the brackets are looked at. The ")" lies beyond character 127 and is
    // lost, so this complete entry ends like one with a missing bracket: a warning, and plain
    // fire.
    gEvent.mfLoadBinding("f", ("fire(control: " + std::string(300, 'a') + ")").c_str());
    EXPECT_TRUE(sys.mfSaid("Can't find close bracket in <fire(control: "));
    b = gEvent.mfBindings('f');
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mnAction, ACT_FIRE);

    gEvent.mfLoadBinding("g", std::string(300, 'g').c_str());
    b = gEvent.mfBindings('g');
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(b->mpText), std::string(127, 'g'));

    // The key name is cut as well, to "ctrl_" and 122 k's. That is still no known key, and it must
    // not shrink to the single key 'k'.
    gEvent.mfLoadBinding(("ctrl_" + std::string(300, 'k')).c_str(), "jump");
    EXPECT_EQ(gEvent.mfBindings('k'), nullptr);
}

// A new entry with the same key and modifiers takes the place of the old one, so the chain keeps
// its length of 1. Loading the same action again is silent; a different one is reported.
TEST_F(BindingTest, RebindingReplacesTheFirstBindingOnce)
{
    gEvent.mfLoadBinding("k", "jump");
    gEvent.mfLoadBinding("k", "jump");
    EXPECT_EQ(sys.mText, "");
    gEvent.mfLoadBinding("k", "fire");
    // The message names the key by its code, 107 for 'k'. Comparing the whole log, not a part of
    // it, also proves that the repeated "jump" before it printed nothing.
    EXPECT_EQ(sys.mText, "Rebinding key 107 from 'jump' to 'fire'...\n");
    gEvent.mfLoadBinding("k", "FIRE");
    SKeyBinding* b = gEvent.mfBindings('k');
    EXPECT_EQ(Count(b), 1);
    EXPECT_EQ(b->mnAction, ACT_FIRE);

    // A command keeps its whole text when it replaces an action.
    gEvent.mfLoadBinding("k", "echo two words");
    b = gEvent.mfBindings('k');
    EXPECT_EQ(Count(b), 1);
    EXPECT_EQ(b->mnAction, ACT_COMMAND);
    EXPECT_STREQ(b->mpText, "echo two words");
    Press('k');
    EXPECT_EQ(Commands(), "echo two words\n");
}

// Unbinding goes by key alone and takes the bindings for every modifier with it.
TEST_F(BindingTest, UnbindRemovesEveryBindingOfTheKey)
{
    gEvent.mfLoadBinding("q", "jump");
    gEvent.mfLoadBinding("shift_q", "fire");
    ASSERT_EQ(Count(gEvent.mfBindings('q')), 2);
    gEvent.mfUnBind('q');
    EXPECT_EQ(gEvent.mfBindings('q'), nullptr);
    // Codes outside the key range must do nothing. -1 is a likely one, being what KeyForName gives
    // for an unknown name.
    gEvent.mfUnBind(5000);
    gEvent.mfUnBind(-1);
    Press('q');
    EXPECT_EQ(gClient.mInput.mJump.mnState, 0);
}

TEST_F(BindingTest, ButtonActionsPressAndRelease)
{
    // Pointers to members let one loop check that each action name reaches its own button in
    // CClientInput.
    struct { const char* action; SKeyButton CClientInput::*button; } cases[] = {
        { "turnleft", &CClientInput::mTurnLeft }, { "turnright", &CClientInput::mTurnRight },
        { "turnup", &CClientInput::mTurnUp }, { "turndown", &CClientInput::mTurnDown },
        { "moveleft", &CClientInput::mMoveLeft }, { "moveright", &CClientInput::mMoveRight },
        { "moveforward", &CClientInput::mMoveForward }, { "movebackward", &CClientInput::mMoveBackward },
        { "moveup", &CClientInput::mMoveUp }, { "movedown", &CClientInput::mMoveDown },
        { "jump", &CClientInput::mJump }, { "fire", &CClientInput::mFire },
        { "strafe", &CClientInput::mStrafe }, { "speed", &CClientInput::mSpeed },
    };
    for (auto& c : cases)
    {
        Reset();
        gEvent.mfLoadBinding("x", c.action);
        // The states run like this: a press sets KB_DOWN and KB_PRESSED. Once the reader has
        // cleared KB_PRESSED, auto-repeat does not set it again. The release takes KB_DOWN away
        // and sets KB_RELEASED, and a second release changes nothing.
        SKeyButton& b = gClient.mInput.*c.button;
        Press('x');
        EXPECT_EQ(b.mnState, KB_DOWN | KB_PRESSED) << c.action;
        b.mnState &= KB_DOWN;   // the command took the event bits
        Press('x');             // auto-repeat
        EXPECT_EQ(b.mnState, KB_DOWN) << c.action;
        Release('x');
        EXPECT_EQ(b.mnState, KB_RELEASED) << c.action;
        Release('x');
        EXPECT_EQ(b.mnState, KB_RELEASED) << c.action;
    }
}

TEST_F(BindingTest, ModifiersChooseTheBinding)
{
    gEvent.mfLoadBinding("e", "jump");           // flag word 0: any modifiers
    gEvent.mfLoadBinding("shift_e", "fire");
    gEvent.mfLoadBinding("ctrl_e", "speed");
    // One press can run several bindings. Shift matches "shift_e" and also the entry with flag
    // word 0, so fire and jump both go down; "ctrl_e" stays untouched.
    Press('e', MOD_SHIFT);
    EXPECT_EQ(gClient.mInput.mJump.mnState & KB_DOWN, KB_DOWN);
    EXPECT_EQ(gClient.mInput.mFire.mnState & KB_DOWN, KB_DOWN);
    EXPECT_EQ(gClient.mInput.mSpeed.mnState, 0);
    // This release carries no modifiers and still frees both buttons. If it were matched like a
    // press, letting go of Shift first would leave fire held down.
    Release('e');
    EXPECT_EQ(gClient.mInput.mJump.mnState & KB_DOWN, 0);
    EXPECT_EQ(gClient.mInput.mFire.mnState & KB_DOWN, 0);
}

TEST_F(BindingTest, CommandBindingsRunOncePerPressAndEachOnItsOwnLine)
{
    gEvent.mfLoadBinding("t", "say hi");
    gEvent.mfLoadBinding("y", "weapon_next");
    Press('t');
    Press('t');    // auto-repeat of a held command: nothing
    Press('y');
    Press('y');    // an action fires again
    // The repeated 't' adds nothing, while the repeated 'y' queues weapnext twice. The line end
    // after each command keeps it from running into the next one.
    EXPECT_EQ(Commands(), "say hi\nweapnext\nweapnext\n");
    // The release clears the binding's held mark, and so the next press counts as a new one.
    Release('t');
    Press('t');
    EXPECT_EQ(Commands(), "say hi\nweapnext\nweapnext\nsay hi\n");
}

TEST_F(BindingTest, ActionsThatQueueCommands)
{
    // The text expected after the press and after the release; an empty string means that nothing
    // may be queued. quit queues its command both times, and switch_zoom has a different command
    // for each. weapon_best and weapon8 both end in "weapon 8".
    struct { const char* action; const char* press; const char* release; } cases[] = {
        { "quit", "quit\n", "quit\n" },
        { "use", "usemedipack\n", "" },
        { "sizeup", "sizeup\n", "" },
        { "sizedown", "sizedown\n", "" },
        { "screenshot", "screenshot\n", "" },
        { "weapon3", "weapon 3\n", "" },
        { "weapon_best", "weapon 8\n", "" },
        { "weapon8", "weapon 8\n", "" },
        { "weapon_prev", "weapprev\n", "" },
        { "switch_zoom", "zoomon\n", "zoomoff\n" },
        { "pause", "pause\n", "" },
        { "switch2", "", "" },
        { "escape", "", "" },
    };
    for (auto& c : cases)
    {
        Reset();
        gEvent.mfLoadBinding("z", c.action);
        Press('z');
        EXPECT_EQ(Commands(), c.press) << c.action;
        // Commands() leaves the queued text in place. Without clearing it, the release check for
        // quit would see "quit" twice.
        MSG_Clear(&gCmd.mText);
        Release('z');
        EXPECT_EQ(Commands(), c.release) << c.action;
    }
}

// The commands follow changes of the held state, not events: two presses and two releases give one
// zoomon and one zoomoff.
TEST_F(BindingTest, ZoomFollowsTheHeldState)
{
    gEvent.mfLoadBinding("z", "switch_zoom");
    Press('z');
    Press('z');
    Release('z');
    Release('z');
    EXPECT_EQ(Commands(), "zoomon\nzoomoff\n");
}

TEST_F(BindingTest, ScoresConsoleAndMenuActions)
{
    gEvent.mfLoadBinding("tab", "showscores");
    Press(K_TAB);
    EXPECT_EQ(gInterface.mbShowScores, 1);
    Release(K_TAB);
    EXPECT_EQ(gInterface.mbShowScores, 0);

    gEvent.mfLoadBinding("`", "toggleconsole");
    // The console is opened first, so that the first press closes it. The second press finds it
    // closed and sets the menu mode to 3. No release is needed in between, since actions, unlike
    // commands, also run on a repeated press.
    gConsole.mfOpen();
    Press('`');
    EXPECT_FALSE(gConsole.mfIsOpen());
    Press('`');
    EXPECT_EQ(gMenu.mnMode, 3);

    gEvent.mfLoadBinding("esc", "togglemenu");
    Press(K_ESCAPE);
    EXPECT_EQ(gMenu.mnMode, 1);
    // With these values the client counts as signed on, and the same key now leads to menu mode 2
    // instead of 1.
    gClient.mState = 2;
    gClient.mSignon = 4;
    Press(K_ESCAPE);
    EXPECT_EQ(gMenu.mnMode, 2);
}

TEST_F(BindingTest, MouseAxesAddScaledMovementToTheAnalogAmount)
{
    gEvent.mfLoadBinding("mousex", "turnleft(control: analogdevice, scale = 0.5)");
    gEvent.mfLoadBinding("mousey", "turnup(control: analogdevice)");
    CInputMouse::mfPostMove(10, 4);
    gEvent.mfSend();
    // The movement is multiplied by the scale: 10 * 0.5 = 5. On the other axis a positive movement
    // counts against turnup, so 4 becomes -4. An axis adds to mAnalog and leaves the button state
    // alone.
    EXPECT_FLOAT_EQ(gClient.mInput.mTurnLeft.mAnalog, 5.0f);
    EXPECT_FLOAT_EQ(gClient.mInput.mTurnUp.mAnalog, -4.0f);   // scale 0 counts as 1
    EXPECT_EQ(gClient.mInput.mTurnLeft.mnState, 0);

    // Without the analog-device bit the axis moves nothing.
    gEvent.mfUnBind(K_MOUSEX);
    gEvent.mfLoadBinding("mousex", "turnright");
    CInputMouse::mfPostMove(10, 0);
    gEvent.mfSend();
    EXPECT_FLOAT_EQ(gClient.mInput.mTurnRight.mAnalog, 0.0f);
}

// Down and up are both queued before a single mfSend. The button must end with both event bits and
// without KB_DOWN; otherwise a click shorter than a frame would go unseen.
TEST_F(BindingTest, MouseButtonPressedAndReleasedInOneFrame)
{
    gEvent.mfLoadBinding("mousebutl", "fire");
    gEvent.mfLoadBinding("mousebutr", "jump");
    gEvent.mfLoadBinding("shift_mousebutr", "speed");
    CInputMouse::mfPostButtonDown(0, 1, 1, 0, 0, 0);
    CInputMouse::mfPostButtonUp(0, 1, 1);
    CInputMouse::mfPostButtonDown(2, 1, 1, 1, 0, 0);
    CInputMouse::mfPostButtonUp(2, 1, 1);
    gEvent.mfSend();
    EXPECT_EQ(gClient.mInput.mFire.mnState, KB_PRESSED | KB_RELEASED);
    EXPECT_EQ(gClient.mInput.mJump.mnState, KB_PRESSED | KB_RELEASED);
    // The right button went down with Shift, the fourth argument, and so ran the plain and the
    // Shift binding. Its release has no modifiers and must still reach both.
    EXPECT_EQ(gClient.mInput.mSpeed.mnState, KB_PRESSED | KB_RELEASED);
    // Each binding keeps its own held mark, so both links of the chain are checked. A mark left
    // set would make the next press of a command look like auto-repeat.
    EXPECT_FALSE(gEvent.mfBindings(K_MOUSEBUTR)->mbHeld);
    EXPECT_FALSE(gEvent.mfBindings(K_MOUSEBUTR)->mpNext->mbHeld);
}

// Gun button 1 arrives as the key pistolfire and button 2 as pistolselect. They run through the
// binding chains like keys, and fire stays down until the matching mfPostGunUp.
TEST_F(BindingTest, GunButtonsFireTheirBinding)
{
    gEvent.mfLoadBinding("pistolfire", "fire");
    gEvent.mfLoadBinding("pistolselect", "weapon_next");
    CInputMouse::mfPostGunDown(1, 100, 200, 0, 0, 0);
    CInputMouse::mfPostGunDown(2, 100, 200, 0, 0, 0);
    gEvent.mfSend();
    EXPECT_EQ(gClient.mInput.mFire.mnState, KB_DOWN | KB_PRESSED);
    EXPECT_EQ(Commands(), "weapnext\n");
    CInputMouse::mfPostGunUp(1, 100, 200);
    gEvent.mfSend();
    EXPECT_EQ(gClient.mInput.mFire.mnState & KB_DOWN, 0);
}

TEST_F(BindingTest, SettingsSectionBindsInFileOrder)
{
    CTempDir dir("norva-input-");
    std::string path = dir / "Input.ini";
    WriteFile(path, "[Input]\n"
                    "MouseButL=Fire\n"
                    "w=MoveForward\n"
                    "ctrl_w=echo run\n"
                    "MouseX=TurnRight(Control: AnalogDevice, Scale=2.00; Context: Game)\n"
                    "[Other]\n"
                    "x=jump\n");
    CIniFile ini(path.c_str(), ';');
    gEvent.mfLoadBindings(&ini);

    ASSERT_NE(gEvent.mfBindings(K_MOUSEBUTL), nullptr);
    EXPECT_EQ(gEvent.mfBindings(K_MOUSEBUTL)->mnAction, ACT_FIRE);
    SKeyBinding* w = gEvent.mfBindings('w');
    ASSERT_EQ(Count(w), 2);
    // The entries are loaded from top to bottom and each goes to the front, so the later "ctrl_w"
    // line heads the chain.
    EXPECT_STREQ(w->mpText, "echo run");            // newest first
    EXPECT_EQ(w->mpNext->mnAction, ACT_MOVEFORWARD);
    // This value has a ";" inside its brackets. A scale of 2 can come out only if the value was
    // read as far as its close bracket, because a missing one drops all options.
    EXPECT_FLOAT_EQ(gEvent.mfBindings(K_MOUSEX)->mScale, 2.0f);
    EXPECT_EQ(gEvent.mfBindings('x'), nullptr);
    // A null settings file has to be accepted; getting past this call is the check.
    gEvent.mfLoadBindings(nullptr);
}

} // namespace
