// The event queue: posting, order, overflow and the dispatch by interface mode.
#include "InputTestSupport.h"
#include "System/Win32/InputKeyboard.h"
#include "System/Win32/InputMouse.h"
#include <vector>

namespace {

// Fixture for the queue between the input devices and their receivers. Tests fill the ring through
// mfPost or the keyboard and mouse classes, then either look at the raw entries with Pending() or
// call mfSend and check who got them. gnInterfaceMode decides whether that is the console, the
// menu, the HUD's key queue or the bindings.
class EventTest : public InputFixture
{
protected:
    // What the values hold depends on the kind: key and modifiers for a key event, movement for a
    // mouse move, position and button for a mouse button.
    struct SEv { int kind, v0, v1, v2, v3; };
    // The queue's pending events, oldest first.
    static std::vector<SEv> Pending()
    {
        std::vector<SEv> out;
        // The mask wraps the index at the end of the ring, which works only for a QUEUE_SIZE that
        // is a power of two. Equal read and write positions mean empty. Reading this way takes
        // nothing out.
        for (int i = gEvent.mnRead; i != gEvent.mnWrite; i = (i + 1) & (CEvent::QUEUE_SIZE - 1))
            out.push_back({ gEvent.mnKinds[i], gEvent.mnValues[i][0], gEvent.mnValues[i][1],
                            gEvent.mnValues[i][2], gEvent.mnValues[i][3] });
        return out;
    }
};

TEST_F(EventTest, KeyboardPostsKeysWithShiftTranslationAndLastKey)
{
    // Creating the keyboard empties the queue, so it has to come before the posts.
    CInputKeyboard kb;
    kb.mfKeyDown('1', 1, 0, 0);
    EXPECT_EQ(gnLastKey, '1');
    kb.mfKeyUp('1');
    EXPECT_EQ(gnLastKey, 0);
    kb.mfKeyDown('a', 0, 1, 1);
    auto ev = Pending();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].kind, EV_KEYDOWN);
    // Shift turns '1' into '!' in the posted event, while gnLastKey keeps the untranslated '1'.
    EXPECT_EQ(ev[0].v0, '!');
    EXPECT_EQ(ev[0].v1, MOD_SHIFT);
    EXPECT_EQ(ev[1].kind, EV_KEYUP);
    // mfKeyUp is given no modifiers, so the release is posted as '1' although the press was posted
    // as '!'. Code that pairs the two must not expect equal codes.
    EXPECT_EQ(ev[1].v0, '1');
    EXPECT_EQ(ev[2].v0, 'a');
    EXPECT_EQ(ev[2].v1, MOD_CTRL | MOD_ALT);
}

TEST_F(EventTest, ShiftTable)
{
    const char* from = "abz1234567890`-=[]\\;',./";
    const char* to   = "ABZ!@#$%^&*()~_+{}|:\"<>?";
    for (int i = 0; from[i]; i++)
        EXPECT_EQ(ShiftKey(from[i]), to[i]) << from[i];
    // Codes without a shifted partner come back unchanged, including 'A' (65), which is already
    // shifted, and values far beyond the table.
    for (int k : { 32, 33, 65, 126, 127, 31, 128, 1000 })
        EXPECT_EQ(ShiftKey(k), k);
}

TEST_F(EventTest, KeyboardResetEmptiesQueueAndReleasesBindings)
{
    gEvent.mfBind('f', 0, "fire", 0, "fire");
    gEvent.mfPost(EV_KEYDOWN, 'f', 0, 0, 0);
    gEvent.mfSend();
    ASSERT_TRUE(gEvent.mfBindings('f')->mbHeld);
    gEvent.mfPost(EV_KEYDOWN, 'x', 0, 0, 0);
    // The constructor alone does the reset: the waiting 'x' is thrown away and the held 'f' is
    // released.
    CInputKeyboard kb;
    EXPECT_EQ(gEvent.mfPending(), 0);
    EXPECT_FALSE(gEvent.mfBindings('f')->mbHeld);
}

TEST_F(EventTest, FullQueueKeepsOldEventsAndDropsTheNewest)
{
    for (int i = 0; i < 300; i++)
        gEvent.mfPost(EV_MOUSEMOVE, i, 0, 0, 0);
    auto ev = Pending();
    // One slot of the ring stays free, since a completely full ring would look like an empty one.
    // Of the 300 posts the last 45 are dropped.
    ASSERT_EQ(ev.size(), 255u);
    for (int i = 0; i < 255; i++)
        EXPECT_EQ(ev[i].v0, i);
    EXPECT_EQ(gEvent.mfPost(EV_KEYDOWN, 'a', 0, 0, 0), 0);
}

TEST_F(EventTest, DroppedReleaseStillReleasesTheBinding)
{
    gEvent.mfBind('w', 0, "moveforward", 0, "moveforward");
    gEvent.mfBind(K_MOUSEBUTL, 0, "fire", 0, "fire");
    gEvent.mfPost(EV_KEYDOWN, 'w', 0, 0, 0);
    CInputMouse::mfPostButtonDown(0, 0, 0, 0, 0, 0);
    gEvent.mfSend();
    ASSERT_EQ(gClient.mInput.mMoveForward.mnState & KB_DOWN, KB_DOWN);
    ASSERT_EQ(gClient.mInput.mFire.mnState & KB_DOWN, KB_DOWN);

    // Fills the ring until mfPost returns 0, so that there is no room for the releases below.
    while (gEvent.mfPost(EV_MOUSEMOVE, 1, 1, 0, 0))
    {
    }
    // The result is 0 because the event did not get into the queue, yet the release is remembered
    // and carried out by the next mfSend. Otherwise the player would keep walking after letting
    // go.
    EXPECT_EQ(gEvent.mfPost(EV_KEYUP, 'w', 0, 0, 0), 0);
    EXPECT_EQ(gEvent.mfPost(EV_KEYUP, 'w', 0, 0, 0), 0);   // kept once
    CInputMouse::mfPostButtonUp(0, 5, 5);
    gEvent.mfSend();
    EXPECT_FALSE(gEvent.mfBindings('w')->mbHeld);
    EXPECT_FALSE(gEvent.mfBindings(K_MOUSEBUTL)->mbHeld);
    // KB_PRESSED is still there from the first mfSend, as nothing has read it. The late release
    // adds KB_RELEASED and removes KB_DOWN.
    EXPECT_EQ(gClient.mInput.mMoveForward.mnState, KB_PRESSED | KB_RELEASED);
    EXPECT_EQ(gClient.mInput.mFire.mnState, KB_PRESSED | KB_RELEASED);
    EXPECT_EQ(gEvent.mfPending(), 0);

    // Nothing is replayed twice.
    gClient.mInput.mMoveForward.mnState = 0;
    gEvent.mfSend();
    EXPECT_EQ(gClient.mInput.mMoveForward.mnState, 0);
}

TEST_F(EventTest, EventsWaitWhileTheClientSignsOn)
{
    gEvent.mfBind('j', 0, "jump", 0, "jump");
    gEvent.mfPost(EV_KEYDOWN, 'j', 0, 0, 0);
    gClient.mState = 2;
    // In state 2 with this sign-on step mfSend leaves the queue alone. The key is delayed and not
    // lost: the same event is delivered once mSignon is 4.
    gClient.mSignon = 2;
    gEvent.mfSend();
    EXPECT_EQ(gEvent.mfPending(), 1);
    EXPECT_EQ(gClient.mInput.mJump.mnState, 0);
    gClient.mSignon = 4;
    gEvent.mfSend();
    EXPECT_EQ(gEvent.mfPending(), 0);
    EXPECT_EQ(gClient.mInput.mJump.mnState, KB_DOWN | KB_PRESSED);
}

TEST_F(EventTest, DedicatedServerPollsTheConsoleWindowInstead)
{
    // On a dedicated server mfSend does not touch the queue, so the key stays pending.
    gnDedicated = 1;
    gEvent.mfPost(EV_KEYDOWN, 'a', 0, 0, 0);
    gEvent.mfSend();
    EXPECT_EQ(gEvent.mfPending(), 1);
}

TEST_F(EventTest, ClearEmptiesTheQueue)
{
    gEvent.mfPost(EV_KEYDOWN, 'a', 0, 0, 0);
    gEvent.mfClear();
    EXPECT_EQ(gEvent.mnRead, 0);
    EXPECT_EQ(gEvent.mnWrite, 0);
}

TEST_F(EventTest, ConsoleModeSendsKeysToTheConsoleEvenWhenBound)
{
    gEvent.mfBind('w', 0, "moveforward", 0, "moveforward");
    gEvent.mfBind('`', 0, "toggleconsole", 0, "toggleconsole");
    gEvent.mfBind(K_ESCAPE, 0, "togglemenu", 0, "togglemenu");
    gnInterfaceMode = IM_CONSOLE;
    gEvent.mfPost(EV_KEYDOWN, 'w', 0, 0, 0);
    gEvent.mfPost(EV_KEYUP, 'w', 0, 0, 0);
    gEvent.mfPost(EV_KEYDOWN, 'h', 0, 0, 0);
    gEvent.mfPost(EV_KEYDOWN, '`', 0, 0, 0);   // no level: stays in the console
    gEvent.mfSend();
    // Four events make three characters: the release of 'w' types nothing. Neither the binding of
    // 'w' nor that of the backquote has run.
    EXPECT_STREQ(gConsole.mpInput, "wh`");
    EXPECT_EQ(gClient.mInput.mMoveForward.mnState, 0);
    EXPECT_EQ(gnInterfaceMode, IM_CONSOLE);

    // Escape is different from the other bound keys: even in the console it reaches the menu.
    gEvent.mfPost(EV_KEYDOWN, K_ESCAPE, 0, 0, 0);
    gEvent.mfSend();
    EXPECT_EQ(gMenu.mnMode, 1);

    // With a level to go back to, the backquote closes the console and is no longer typed.
    SetLevelLoaded(true);
    gEvent.mfPost(EV_KEYDOWN, '`', 0, 0, 0);
    gEvent.mfSend();
    EXPECT_EQ(gnInterfaceMode, IM_GAME);
    EXPECT_STREQ(gConsole.mpInput, "wh`");
}

TEST_F(EventTest, MenuModeHandsEventsToTheMenu)
{
    gnInterfaceMode = IM_MENU;
    gEvent.mfBind(K_PISTOLFIRE, 0, "fire", 0, "fire");
    auto* w = new CNotingWindow();
    w->mfSetPos(0, 0);
    w->mfSetSize(640, 480);
    ASSERT_GE(gMenu.mMain.mfOpen(w, true), 0);
    gMenu.mnCursorX = 5;
    gMenu.mnCursorY = 6;
    vid_Width.mfSetValue(640);
    vid_Height.mfSetValue(480);

    // A key down is a key with its modifiers, its release a character.
    gEvent.mfPost(EV_KEYDOWN, 'q', MOD_SHIFT, 0, 0);
    gEvent.mfPost(EV_KEYUP, 'q', 0, 0, 0);
    gEvent.mfPost(EV_MOUSEMOVE, 3, -4, 0, 0);
    gEvent.mfPost(EV_BUTTONDOWN, 10, 20, 2, 0);
    gEvent.mfPost(EV_BUTTONUP, 10, 20, 2, 0);
    gEvent.mfSend();
    ASSERT_TRUE(w->mfLast("mfKey"));
    EXPECT_EQ(w->mfLast("mfKey")->a, 'q');
    EXPECT_EQ(w->mfLast("mfChar")->a, 'q');
    // The menu adds the movement to its cursor: 5 + 3 = 8 and 6 - 4 = 2.
    EXPECT_EQ(w->mfLast("mfMouseMove")->a, 8);    // the menu's own cursor
    EXPECT_EQ(w->mfLast("mfMouseMove")->b, 2);
    ASSERT_TRUE(w->mfLast("mfMouseDown") && w->mfLast("mfMouseUp"));
    EXPECT_EQ(w->mfLast("mfMouseDown")->c, 2);
    // The event carried 10, 20, but the window gets the cursor's 8. In the menu the position sent
    // with a button is not used.
    EXPECT_EQ(w->mfLast("mfMouseDown")->a, 8);
    EXPECT_EQ(w->mfLast("mfMouseUp")->c, 2);

    // Ctrl held, then Shift: the dispatcher's language chord, nothing for the window.
    int keys = w->mfCount("mfKey");
    gEvent.mfPost(EV_KEYDOWN, K_SHIFT, MOD_CTRL, 0, 0);
    gEvent.mfSend();
    EXPECT_EQ(gMenu.mMain.mbLanguageOn, 1);
    EXPECT_EQ(w->mfCount("mfKey"), keys);

    // Gun 1 is bound (pistolfire): a press at the menu's cursor; gun 2 is not.
    int downs = w->mfCount("mfMouseDown");
    CInputMouse::mfPostGunDown(2, 7, 8, 0, 0, 0);
    gEvent.mfSend();
    EXPECT_EQ(w->mfCount("mfMouseDown"), downs);
    CInputMouse::mfPostGunDown(1, 7, 8, 0, 0, 0);
    gEvent.mfSend();
    ASSERT_EQ(w->mfCount("mfMouseDown"), downs + 1);
    // The window is given the key code as its button and the menu's cursor as the place. The point
    // aimed at, 7, 8, goes to gnShotX and gnShotY. The binding merely lets the press through; fire
    // itself does not run.
    EXPECT_EQ(w->mfLast("mfMouseDown")->c, K_PISTOLFIRE);
    EXPECT_EQ(w->mfLast("mfMouseDown")->a, 8);
    EXPECT_EQ(gnShotX, 7);
    EXPECT_EQ(gnShotY, 8);
    EXPECT_EQ(gClient.mInput.mFire.mnState, 0);
}

TEST_F(EventTest, HudMenuModeHoldsTheKeys)
{
    gEvent.mfBind('2', 0, "weapon2", 0, "weapon2");
    gnInterfaceMode = IM_HUDMENU;
    gEvent.mfPost(EV_KEYDOWN, '2', 0, 0, 0);
    gEvent.mfPost(EV_KEYUP, '3', 0, 0, 0);
    gEvent.mfSend();
    ASSERT_EQ(gInterface.mKeyQueueCount, 2);
    EXPECT_EQ(gInterface.mKeyQueue[0], '2');
    // A release is told from a press by 0x4000 added to its key code. The bound weapon2 does not
    // run in this mode.
    EXPECT_EQ(gInterface.mKeyQueue[1], '3' + 0x4000);
    EXPECT_EQ(Commands(), "");
    gInterface.mKeyQueueCount = 0;
}

TEST_F(EventTest, TauntRequestStopsTheDigitKeys)
{
    gEvent.mfBind('2', 0, "weapon2", 0, "weapon2");
    gEvent.mfBind('0', 0, "weapon0", 0, "weapon0");
    gInterface.mbTauntWanted = 1;
    gEvent.mfPost(EV_KEYDOWN, '2', 0, 0, 0);
    gEvent.mfPost(EV_KEYDOWN, '0', 0, 0, 0);
    gEvent.mfSend();
    gInterface.mbTauntWanted = 0;
    // While a taunt is wanted, '2' is held back from its binding. '0' is not: it runs weapon0 and
    // is the last key recorded.
    EXPECT_EQ(Commands(), "weapon 0\n");
    EXPECT_EQ(gInterface.mLastKey, '0');
}

} // namespace
