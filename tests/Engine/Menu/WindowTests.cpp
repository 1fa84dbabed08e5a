// Windows and their children, and the dispatcher that shows them.
#include "MenuFixture.h"
#include "Engine/Client/Interface/Button.h"
#include "Engine/Net/SizeBuf.h"
#include "TempDir.h"
#include <fstream>

namespace {

// A control that notes what reaches it; focusable when asked.
class CNotingControl : public CControl
{
public:
    bool mbFocusable = false;
    std::vector<SWndNote> mNotes;
    // A borrowed counter that the destructor raises when it is set, so a test can see how many
    // children a window deleted. It must outlive the control.
    int* mpDeleted = nullptr;

    CNotingControl(int x = 0, int y = 0, int w = 10, int h = 10, bool focusable = false) : mbFocusable(focusable)
    {
        mfSetPos(x, y);
        mfSetSize(w, h);
    }
    ~CNotingControl() override
    {
        if (mpDeleted)
            ++*mpDeleted;
    }
    // Adds up the matches over the whole life of the control, because the notes are not cleared in
    // between. Tests therefore compare running totals, or the difference between two counts.
    int mfCount(const char* name) const
    {
        int n = 0;
        for (auto& e : mNotes)
            n += e.mName == name;
        return n;
    }
    bool mfCanFocus() override { return mbFocusable; }
    // The coordinates are kept just as they arrive, so a test can check the offset the window has
    // taken off before passing the press on.
    void mfMouseDown(int x, int y, int b) override { mNotes.push_back({ "down", x, y, b }); }
    void mfMouseUp(int x, int y, int b) override { mNotes.push_back({ "up", x, y, b }); }
    void mfMouseMove(int x, int y) override { mNotes.push_back({ "move", x, y }); }
    void mfMouseEnter() override { mNotes.push_back({ "enter" }); }
    void mfMouseLeave() override { mNotes.push_back({ "leave" }); }
    void mfKey(int code, int param) override { mNotes.push_back({ "key", code, param }); }
    void mfChar(int code) override { mNotes.push_back({ "char", code }); }
};

class WindowTest : public MenuFixture
{
};

TEST_F(WindowTest, HitTestsCountBothFarEdges)
{
    struct Case { int x, y; bool receiver, plainWindow, dragWindow; } cases[] = {
        { 10, 20, true, true, true },    // top left corner
        { 40, 60, true, true, true },    // bottom right corner (x + width, y + height)
        { 41, 60, false, false, false },
        { 40, 61, false, false, false },
        { 9, 20, false, false, false },
        { 20, 15, false, false, true },  // in the drag rectangle above the window
    };
    CMessageReceiver* r = new CMessageReceiver();
    r->mfSetPos(10, 20);
    r->mfSetSize(30, 40);
    CWindow* w = new CWindow();
    // A new window has a minimum size of 200 by 100, which would stretch this one. With the
    // minimum at zero the 30 by 40 stays, and (40, 60) really is the far corner.
    w->mnMinWidth = w->mnMinHeight = 0;
    w->mfSetPos(10, 20);
    w->mfSetSize(30, 40);
    // Left, top, width and height in the same coordinates as the window: rows 10 to 19, just above
    // the window's top at 20. The point (20, 15) therefore hits only through this rectangle.
    int drag[4] = { 10, 10, 30, 9 };
    memcpy(w->mDragRectA, drag, sizeof drag);
    for (auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(r->mfHitTest(c.x, c.y), c.receiver);
        w->mfSetStyle(0);
        EXPECT_EQ(w->mfHitTest(c.x, c.y), c.plainWindow);
        w->mfSetStyle(WND_STYLE_DRAGRECTS);
        EXPECT_EQ(w->mfHitTest(c.x, c.y), c.dragWindow);
    }
    delete r;
    delete w;
}

TEST_F(WindowTest, NewObjectsAreZeroFilledAndWindowsStartWithTheirDefaults)
{
    CWindow* w = new CWindow();
    EXPECT_EQ(w->mnStyle, 7);
    EXPECT_EQ(w->mbVisible, 1);
    EXPECT_EQ(w->mnHoveredChild, -1);
    EXPECT_EQ(w->mnFocusedChild, -1);
    EXPECT_EQ(w->mnChildCount, 0);
    EXPECT_EQ(w->mpDispatcher, nullptr);
    w->mfSetPos(100, 50);
    // The size is below the minimum, so it is raised to 200 by 100. The grip lies 10 in from the
    // far corner: 100 + 200 - 10 = 290 across and 50 + 100 - 10 = 140 down. The pictures take the
    // raised size as well.
    w->mfSetSize(10, 10);
    EXPECT_EQ(w->mnWidth, 200);
    EXPECT_EQ(w->mnHeight, 100);
    EXPECT_EQ(w->mGripRect[0], 290);
    EXPECT_EQ(w->mGripRect[1], 140);
    EXPECT_EQ(w->mPictureA.mnWidth, 200);
    EXPECT_EQ(w->mPictureB.mnHeight, 100);
    delete w;
}

// Tab moves the focus to the next focusable child after the focused one,
// trying one slot fewer than the children, over holes left by removals.
TEST_F(WindowTest, TabOrderFollowsSlotsFocusAndHoles)
{
    struct Case { const char* pattern; int focus; int hole; int expect; } cases[] = {
        // pattern: f focusable, n not; focus: slot focused before Tab (-1 none)
        { "ffff", -1, -1, 0 },
        { "nnnf", -1, -1, -1 },  // the last slot is reached only from a focused child
        { "nnff", -1, -1, 2 },
        { "fnnf", 0, -1, 3 },
        { "fnnf", 3, -1, 0 },    // wraps
        { "f", -1, -1, -1 },     // one child: nothing
        { "nfnf", 1, 2, 3 },     // a hole is skipped
        { "ffnf", 0, 1, 3 },
        { "fnff", 3, 0, 2 },     // the focused one's neighbour was removed
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.pattern << " focus " << c.focus << " hole " << c.hole);
        CWindow* w = new CWindow();
        std::vector<CNotingControl*> kids;
        for (const char* p = c.pattern; *p; p++)
        {
            kids.push_back(new CNotingControl(0, 0, 10, 10, *p == 'f'));
            w->mfAddChild(kids.back());
        }
        if (c.hole >= 0)
        {
            // Removing hands the child back to the caller, so it has to be deleted here; the
            // window will not do it. The later children keep their slot numbers, which leaves the
            // hole the case asks for.
            w->mfRemoveChild(c.hole);
            delete kids[c.hole];
        }
        // Adding children has already focused the first focusable one. That flag is cleared before
        // the case's own start is set, and the index and the child's flag are then set together,
        // since the window keeps the focus in both.
        if (w->mfChild(w->mnFocusedChild))
            w->mfChild(w->mnFocusedChild)->mfSetFocus(false);
        w->mnFocusedChild = c.focus;
        if (c.focus >= 0)
            w->mfChild(c.focus)->mfSetFocus(true);
        // Key 9 is Tab. With "nnnf" and no focus the three tries go to slots 0, 1 and 2, so slot 3
        // is missed and the focus stays at -1. With "fnnf" focused at 0 they go to 1, 2 and 3, and
        // slot 3 gets it. A single child leaves no tries at all.
        w->mfKey(9, 0);
        EXPECT_EQ(w->mnFocusedChild, c.expect);
        // Runs to the end of the used slots and not to the child count, which is smaller when
        // there is a hole. When -1 is expected, no slot equals it, so every remaining child must
        // be unfocused.
        for (int k = 0; k < w->mnChildEnd; k++)
            if (CMessageReceiver* r = w->mfChild(k))
                EXPECT_EQ(r->mbFocused, k == c.expect) << "slot " << k;
        delete w;
    }
}

TEST_F(WindowTest, ChildTableHoldsTwoHundredNinetyNine)
{
    CWindow* w = new CWindow();
    for (int k = 0; k < 299; k++)
        ASSERT_EQ(w->mfAddChild(new CNotingControl()), k);
    CNotingControl* extra = new CNotingControl();
    // A refused child gets no owner and stays with the caller, which is why the same object can be
    // added again further down once a slot is free.
    EXPECT_EQ(w->mfAddChild(extra), -1);
    EXPECT_EQ(extra->mpOwner, nullptr);
    EXPECT_EQ(w->mnChildCount, 299);
    // Already a child: its index, nothing changes.
    EXPECT_EQ(w->mfAddChild(w->mfChild(17)), 17);
    EXPECT_EQ(w->mnChildCount, 299);
    // A freed slot is taken again; the others keep theirs.
    w->mfDeleteChild(5);
    EXPECT_EQ(w->mfAddChild(extra), 5);
    // The counters are attached only after slot 5 was deleted and refilled, so the total covers
    // just the 299 children in the table at the end, the once refused one among them.
    int deleted = 0;
    for (int k = 0; k < 299; k++)
        ((CNotingControl*)w->mfChild(k))->mpDeleted = &deleted;
    delete w;
    EXPECT_EQ(deleted, 299);
}

TEST_F(WindowTest, RemovingTheHoveredOrFocusedChildForgetsIt)
{
    CWindow* w = new CWindow();
    auto* a = new CNotingControl(0, 0, 10, 10, true);
    auto* b = new CNotingControl(20, 0, 10, 10, true);
    w->mfAddChild(a);
    w->mfAddChild(b);
    // Without this the move below would not reach the children, and there would be no hovered
    // child for the removal to forget.
    w->mfActivate();
    w->mfMouseMove(25, 5);
    EXPECT_EQ(w->mnHoveredChild, 1);
    // The first child got the focus when it was added. Setting the index by hand makes the second
    // one both hovered and focused, so one removal has to clear both.
    w->mnFocusedChild = 1;
    w->mfRemoveChild(1);
    EXPECT_EQ(w->mnHoveredChild, -1);
    EXPECT_EQ(w->mnFocusedChild, -1);
    EXPECT_EQ(b->mpOwner, nullptr);
    // Moves, presses and keys go on without the removed child.
    w->mfMouseMove(25, 5);
    w->mfMouseDown(25, 5, 1);
    w->mfKey('x', 0);
    EXPECT_EQ(b->mfCount("down"), 0);
    // After its removal the child belongs to the test again. The window deletes only the one it
    // still holds.
    delete b;
    delete w;
}

TEST_F(WindowTest, PressesReachEveryChildUnderThePointReleasesTheFirst)
{
    CWindow* w = new CWindow();
    // Children are placed relative to the client area, here 5 right of and 25 below the window's
    // corner. The press at (25, 55) is (20, 30) in the client area, so the first child sees (20,
    // 30) and the second, placed at (10, 10), sees (10, 20).
    int client[4] = { 5, 25, 0, 0 };
    w->mfSetClientOffset(client);
    auto* a = new CNotingControl(0, 0, 50, 50);
    auto* b = new CNotingControl(10, 10, 50, 50, true);
    w->mfAddChild(a);
    w->mfAddChild(b);
    w->mfMouseDown(5 + 20, 25 + 30, 1);
    ASSERT_EQ(a->mfCount("down"), 1);
    ASSERT_EQ(b->mfCount("down"), 1);
    EXPECT_EQ(a->mNotes[0].a, 20);
    EXPECT_EQ(b->mNotes[0].a, 10);
    EXPECT_EQ(b->mNotes[0].b, 20);
    EXPECT_EQ(w->mnFocusedChild, 1);
    w->mfMouseUp(25, 55, 1);
    EXPECT_EQ(a->mfCount("up"), 1);
    EXPECT_EQ(b->mfCount("up"), 0);
    // Moves reach children only while the window is active.
    w->mfMouseMove(25, 55);
    EXPECT_EQ(a->mfCount("enter"), 0);
    w->mfActivate();
    // Both children are entered, but the window has room for one hovered index and keeps the later
    // slot, 1.
    w->mfMouseMove(25, 55);
    EXPECT_EQ(a->mfCount("enter"), 1);
    EXPECT_EQ(b->mfCount("enter"), 1);
    EXPECT_EQ(w->mnHoveredChild, 1);
    // Two moves over an active window give one "move" note: the arrival was noted as "enter" and
    // only the next step counts as a move.
    w->mfMouseMove(26, 55);
    EXPECT_EQ(b->mfCount("move"), 1);
    // This is (55, 5) in the client area: right of the first child, which ends at 50, and above
    // the second, which starts at 10.
    w->mfMouseMove(5 + 55, 25 + 5);   // off both
    EXPECT_EQ(b->mfCount("leave"), 1);
    delete w;
}

TEST_F(WindowTest, EscapeClosesAnAutoClosedWindowUnlessTheFocusedChildKeepsKeys)
{
    struct Case { bool autoClose, keeps; bool closed; } cases[] = {
        { true, false, true }, { true, true, false }, { false, false, false } };
    for (auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.autoClose << c.keeps);
        CWindow* w = new CWindow();
        auto* a = new CNotingControl(0, 0, 10, 10, true);
        auto* b = new CNotingControl(0, 0, 10, 10, true);
        w->mfAddChild(a);
        w->mfAddChild(b);
        ASSERT_EQ(w->mnFocusedChild, 0);
        a->mbKeepsKeys = c.keeps;
        w->mbAutoClose = c.autoClose;
        // Opened without handing over ownership, so the window outlives its own closing and can be
        // looked at, sent another key and deleted by the test.
        ASSERT_GE(gMenu.mMain.mfOpen(w, false), 0);
        w->mfKey(27, 5);
        EXPECT_EQ(w->mpDispatcher == nullptr, c.closed);
        ASSERT_EQ(a->mfCount("key"), 1);   // the key goes on to the child, with param 0
        EXPECT_EQ(a->mNotes.back().b, 0);
        // When the child does not keep keys, the window uses Tab itself to move the focus to the
        // other child, and the count stays at 1. When it does, Tab arrives as its second key.
        w->mfKey(9, 0);                    // a child that keeps keys gets Tab too
        EXPECT_EQ(a->mfCount("key"), c.keeps ? 2 : 1);
        gMenu.mMain.mfClose(w->mnIndex);
        delete w;
    }
}

class DispatcherTest : public MenuFixture
{
protected:
    // This is the global dispatcher, not one made for the test. A window opened with false has to
    // be closed before the test deletes it, or the dispatcher would be left holding a dead
    // pointer.
    CWindowDispatcher& d = gMenu.mMain;
    // The caller owns the window until it is opened with true. The default size equals the
    // minimum, so it is not stretched.
    CNotingWindow* Window(int x, int y, int w = 200, int h = 100)
    {
        auto* win = new CNotingWindow();
        win->mfSetPos(x, y);
        win->mfSetSize(w, h);
        return win;
    }
    // A copy of the used part of the stack, bottom first. Its values are entry indices, not window
    // pointers.
    std::vector<int> Stack() const { return std::vector<int>(d.mStack, d.mStack + d.mnOpenCount); }
};

TEST_F(DispatcherTest, TwentyNineWindowsOpenAtOnce)
{
    // These are opened with true, so they belong to the dispatcher and the test does not delete
    // them. The refused extra one never changed hands and must be deleted here.
    for (int k = 0; k < 29; k++)
        ASSERT_EQ(d.mfOpen(Window(0, 0), true), k);
    CNotingWindow* extra = Window(0, 0);
    EXPECT_EQ(d.mfOpen(extra, true), -1);
    EXPECT_EQ(extra->mpDispatcher, nullptr);
    EXPECT_EQ(d.mnOpenCount, 29);
    delete extra;
}

TEST_F(DispatcherTest, OpeningActivatesPreparesAndStacksOnTop)
{
    auto* a = Window(0, 0);
    auto* b = Window(50, 50);
    EXPECT_EQ(d.mfOpen(a, false), 0);
    EXPECT_EQ(d.mfOpen(b, false), 1);
    EXPECT_EQ(a->mfCount("mfDeactivate"), 1);
    EXPECT_EQ(b->mfCount("mfActivate"), 1);
    EXPECT_EQ(b->mfCount("mfPrepare"), 1);
    EXPECT_EQ(b->mpDispatcher, &d);
    EXPECT_EQ(d.mnActive, 1);
    EXPECT_EQ(Stack(), (std::vector<int>{ 0, 1 }));
    // Reopening the open window closes and reopens it on top with a new number.
    d.mfOpen(a, false);
    EXPECT_EQ(d.mnOpenCount, 2);
    // The index is read from the window again, because reopening goes through a close and need not
    // be assumed to give the same entry.
    EXPECT_EQ(d.mEntries[a->mnIndex].mnOpenNumber, 1);
    EXPECT_EQ(d.mStack[1], a->mnIndex);
    EXPECT_EQ(d.mfActiveWindow(), a);
    // Activating a lower window brings it up; the desktop's style keeps its place.
    d.mfActivate(b->mnIndex);
    EXPECT_EQ(d.mStack[1], b->mnIndex);
    // With the background style the active window and the top of the stack differ: this one
    // becomes active while the other stays at the top. Code that needs the active window must not
    // take the last stack entry for it.
    a->mfSetStyle(WND_STYLE_BACKGROUND);
    d.mfActivate(a->mnIndex);
    EXPECT_EQ(d.mfActiveWindow(), a);
    EXPECT_EQ(d.mStack[1], b->mnIndex);
    d.mfClose(a->mnIndex);
    d.mfClose(b->mnIndex);
    delete a;
    delete b;
}

TEST_F(DispatcherTest, ClosingKeepsOrHandsOnTheActiveWindow)
{
    auto* a = Window(0, 0);
    auto* b = Window(0, 0);
    auto* c = Window(0, 0);
    d.mfOpen(a, false);
    d.mfOpen(b, false);
    d.mfOpen(c, false);
    // Opening the third window already deactivated this one, so the count is taken first and only
    // a change caused by the close would show.
    int deactivations = b->mfCount("mfDeactivate");
    d.mfClose(b->mnIndex);              // not the top
    EXPECT_EQ(d.mfActiveWindow(), c);
    EXPECT_EQ(b->mfCount("mfDeactivate"), deactivations);   // a closed window is not deactivated
    EXPECT_EQ(b->mpDispatcher, nullptr);
    int activations = a->mfCount("mfActivate");
    d.mfClose(c->mnIndex);              // the top: the one below takes over
    EXPECT_EQ(d.mfActiveWindow(), a);
    EXPECT_EQ(a->mfCount("mfActivate"), activations + 1);
    d.mfClose(a->mnIndex);
    EXPECT_EQ(d.mnActive, -1);
    EXPECT_EQ(d.mnOpenCount, 0);
    EXPECT_TRUE(d.mfClose(7));          // a free entry is ignored
    delete a;
    delete b;
    delete c;
}

TEST_F(DispatcherTest, AModalWindowTakesEveryPress)
{
    auto* a = Window(0, 0, 300, 300);
    // Placed clear of the first window, which ends at 300. The press at (10, 10) can then only be
    // meant for the window behind, and the one at (410, 10) only for the modal one.
    auto* m = Window(400, 0);
    auto* late = Window(0, 0);
    d.mfOpen(a, false);
    EXPECT_TRUE(d.mfOpenModal(m, false));
    EXPECT_EQ(d.mfOpen(late, false), -1);
    // Asking for another window by its index must not get round the modal one either; the call
    // leaves the active window as it was.
    d.mfActivate(a->mnIndex);
    EXPECT_EQ(d.mfActiveWindow(), m);
    d.mfMouseDown(10, 10, 1);           // over a only
    EXPECT_EQ(a->mfCount("mfMouseDown"), 0);
    d.mfMouseDown(410, 10, 1);
    EXPECT_EQ(m->mfCount("mfMouseDown"), 1);
    // A second modal open fails and leaves none marked modal; the first stays open.
    EXPECT_FALSE(d.mfOpenModal(late, false));
    EXPECT_EQ(d.mnModal, -1);
    EXPECT_EQ(m->mpDispatcher, &d);
    EXPECT_GE(d.mfOpen(late, false), 0);
    d.mfClose(late->mnIndex);
    d.mfClose(m->mnIndex);
    d.mfClose(a->mnIndex);
    delete a;
    delete m;
    delete late;
}

TEST_F(DispatcherTest, ClosingAModalWindowEndsTheModalState)
{
    auto* m = Window(0, 0);
    auto* b = Window(0, 0);
    EXPECT_TRUE(d.mfOpenModal(m, false));
    d.mfClose(m->mnIndex);
    EXPECT_EQ(d.mnModal, -1);
    EXPECT_GE(d.mfOpen(b, false), 0);
    d.mfClose(b->mnIndex);
    delete m;
    delete b;
}

// A window that closes itself on a key.
class CClosingWindow : public CWindow
{
public:
    int* mpDeleted = nullptr;
    int  mnSeen = 0;
    // Counts without testing the pointer, so the counter must be set before the window can be
    // deleted.
    ~CClosingWindow() override { ++*mpDeleted; }
    void mfKey(int, int) override
    {
        // For an owned window the close inside its own handler may not free the object yet, as the
        // next line still writes a member. The dispatcher deletes it after the handler has
        // returned but before its own key call ends.
        mfClose();
        mnSeen = 1;     // still alive here
    }
};

TEST_F(DispatcherTest, OwnedWindowsAreDeletedOnCloseButNotOnReopen)
{
    int deleted = 0;
    auto* w = new CClosingWindow();
    w->mpDeleted = &deleted;
    d.mfOpen(w, true);
    d.mfOpen(w, true);                  // reopened: kept
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(d.mnOpenCount, 1);
    d.mfKey('a', 0);                    // closes itself inside its own call
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(d.mnOpenCount, 0);

    auto* v = new CClosingWindow();
    v->mpDeleted = &deleted;
    d.mfOpen(v, true);
    // No call into the window is running here, so the deletion happens within the close itself.
    // The pointer must not be used afterwards.
    d.mfClose(v->mnIndex);
    EXPECT_EQ(deleted, 2);
}

TEST_F(DispatcherTest, AnOwnedWindowClosedFromOutsideSeesItsCloseCallbackFirst)
{
    // The callback is a plain function pointer, so its lambda cannot capture locals and has to
    // reach static ones. They are reset by hand because statics keep their values if the test is
    // repeated in one process.
    static int deleted, seen;
    deleted = seen = 0;
    auto* w = new CClosingWindow();
    w->mpDeleted = &deleted;
    // Reading the width shows that the object is still whole: 200 is the minimum that the
    // requested 10 was raised to.
    w->mpfnOnClose = [](CMessageReceiver* self) { seen = deleted == 0 && self->mnWidth == 200; };
    w->mfSetSize(10, 10);
    d.mfOpen(w, true);
    w->mfClose();
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(deleted, 1);
}

TEST_F(DispatcherTest, TitleDragsMoveOnlyWithTheMoveStyle)
{
    struct Case { int style; bool moves; } cases[] = {
        { WND_STYLE_DRAGRECTS | WND_STYLE_MOVE, true },
        { WND_STYLE_DRAGRECTS, false },
        { WND_STYLE_MOVE, false },       // the drag rectangles do not count
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.style);
        auto* w = Window(100, 100);
        // The rectangle is in screen coordinates and covers the top 20 rows of the window, so the
        // press at (150, 110) falls inside it.
        int title[4] = { 100, 100, 200, 20 };
        memcpy(w->mDragRectA, title, sizeof title);
        w->mfSetStyle(c.style);
        d.mfOpen(w, false);
        d.mfMouseDown(150, 110, 1);
        EXPECT_EQ(w->mbMoving, c.moves);
        // A press that starts a drag is used up by the dispatcher. Otherwise the window gets it as
        // an ordinary press.
        EXPECT_EQ(w->mfCount("mfMouseDown"), c.moves ? 0 : 1);
        d.mfMouseMove(170, 140);
        // The pointer went from (150, 110) to (170, 140), so a moving window shifts by the same 20
        // and 30.
        EXPECT_EQ(w->mnX, c.moves ? 120 : 100);
        EXPECT_EQ(w->mnY, c.moves ? 130 : 100);
        d.mfMouseUp(170, 140, 1);
        EXPECT_EQ(w->mbMoving, 0);
        d.mfClose(w->mnIndex);
        delete w;
    }
}

TEST_F(DispatcherTest, GripDragsResizeWithTheResizeStyle)
{
    auto* w = Window(100, 100, 300, 200);
    w->mfSetStyle(WND_STYLE_DRAGRECTS | WND_STYLE_RESIZE);
    d.mfOpen(w, false);
    // The far corner is at (400, 300) and the grip starts 10 before it, so this press is in the
    // grip. The move by 50 and 30 then turns 300 by 200 into 350 by 230.
    d.mfMouseDown(395, 295, 1);
    EXPECT_EQ(w->mbResizing, 1);
    d.mfMouseMove(445, 325);
    EXPECT_EQ(w->mnWidth, 350);
    EXPECT_EQ(w->mnHeight, 230);
    d.mfMouseUp(445, 325, 1);
    EXPECT_EQ(w->mbResizing, 0);
    d.mfClose(w->mnIndex);
    delete w;
}

TEST_F(DispatcherTest, MovesEnterTheTopWindowUnderThePointer)
{
    auto* a = Window(0, 0, 300, 300);
    auto* b = Window(100, 100);
    d.mfOpen(a, false);
    d.mfOpen(b, false);
    d.mfMouseMove(150, 150);
    EXPECT_EQ(b->mfCount("mfMouseEnter"), 1);
    EXPECT_EQ(a->mfCount("mfMouseEnter"), 0);
    ASSERT_TRUE(b->mfLast("mfMouseMove"));
    // Windows get coordinates relative to their own corner: 150 - 100 = 50.
    EXPECT_EQ(b->mfLast("mfMouseMove")->a, 50);
    d.mfMouseMove(151, 150);
    EXPECT_EQ(b->mfCount("mfMouseEnter"), 1);   // already hovered
    d.mfMouseMove(10, 10);
    EXPECT_EQ(b->mfCount("mfMouseLeave"), 1);
    EXPECT_EQ(a->mfCount("mfMouseEnter"), 1);
    EXPECT_EQ(d.mpCursor, nullptr);
    d.mfClose(b->mnIndex);
    d.mfClose(a->mnIndex);
    delete a;
    delete b;
}

// A press on a button of a window behind activates that window; a release
// with the pointer kept still clicks the button (no move between them).
TEST_F(DispatcherTest, AStillClickOnAButtonOfAWindowBehindClicksIt)
{
    CWindow* back = new CWindow();
    back->mfSetPos(0, 0);
    back->mfSetSize(400, 400);
    static int clicks;
    clicks = 0;
    auto* button = new CPushButton(20, 300, 100, 21, "Console", 0, 0);
    button->mpfnOnClick = [](CMessageReceiver*) { clicks++; };
    back->mfAddChild(button);
    auto* front = Window(100, 50);
    d.mfOpen(back, false);
    d.mfOpen(front, false);
    d.mfMouseMove(50, 310);                // the back window is not active: nothing hovers
    // The button covers 20 to 120 across and 300 to 321 down, outside the front window. As no move
    // has entered it, the press itself must make it ready for the release, or the click would be
    // lost.
    d.mfMouseDown(50, 310, 0);
    EXPECT_EQ(d.mfActiveWindow(), back);
    d.mfMouseUp(50, 310, 0);
    EXPECT_EQ(clicks, 1);
    d.mfClose(front->mnIndex);
    d.mfClose(back->mnIndex);
    delete front;
    delete back;
}

TEST_F(DispatcherTest, LanguageTableTranslatesTypedCharactersWhenOn)
{
    CTempDir dir;
    std::string old = gszSystemPath;
    snprintf(gszSystemPath, sizeof gszSystemPath, "%s", dir.mfPath().c_str());
    {
        // A short file: 'A' (65) becomes 0xC0, 'B' has 0 and stays.
        std::ofstream f(dir / "lang.dat", std::ios::binary);
        // The table is indexed by the character less 32, so 40 bytes reach from 32 to 71. 'Z' has
        // index 58, past the end of the file, and shows that a short file leaves the rest of the
        // table alone.
        std::string table(40, '\0');
        table[65 - 32] = (char)0xC0;
        table[1] = '?';                  // '!' (33)
        f << table;
    }
    CWindowDispatcher::msLanguage[90 - 32] = 'z';    // beyond the file: kept
    d.mfInitLanguage();
    snprintf(gszSystemPath, sizeof gszSystemPath, "%s", old.c_str());
    EXPECT_STREQ(d.mfLanguageName(), "EN");
    EXPECT_EQ(d.mfTranslateChar('A'), 'A');
    // The language switches when one of Shift and Ctrl is pressed while the other is held, in
    // either order. Shift with only Shift held does nothing.
    d.mfKey(K_SHIFT, MOD_CTRL);
    EXPECT_STREQ(d.mfLanguageName(), "RUS");
    struct Case { int in, out; } cases[] = { { 'A', 0xC0 }, { 'B', 'B' }, { '!', '?' }, { 'Z', 'z' },
                                              { 32, 32 }, { 128, 128 }, { 200, 200 } };
    for (auto& c : cases)
        EXPECT_EQ(d.mfTranslateChar(c.in), c.out) << c.in;
    d.mfKey(K_CTRL, MOD_SHIFT);
    EXPECT_STREQ(d.mfLanguageName(), "EN");
    d.mfKey(K_SHIFT, MOD_SHIFT);        // not the chord
    EXPECT_STREQ(d.mfLanguageName(), "EN");
    // The table is static and would otherwise carry these translations into later tests.
    memset(CWindowDispatcher::msLanguage, 0, sizeof CWindowDispatcher::msLanguage);
}

TEST_F(DispatcherTest, LanguageCodeKeepsThreeCharactersTerminated)
{
    CIniFile ini("", ';');
    ini.mfSetString("Engine", "Language", "UKRAINIAN");
    CIniFile* old = gpProfile;
    gpProfile = &ini;
    d.mfInitLanguage();
    // The profile is a local object, so the global pointer has to be put back before the test
    // ends.
    gpProfile = old;
    d.mfToggleLanguage();
    EXPECT_STREQ(d.mfLanguageName(), "UKR");
}

TEST_F(DispatcherTest, DrawsWindowsBottomUpThenTheCursorInsideOneRenderList)
{
    auto* a = Window(0, 0);
    auto* b = Window(0, 0);
    d.mfCreateCursor();
    d.mfOpen(a, false);
    d.mfOpen(b, false);
    d.mfMouseMove(33, 44);
    // Opening and moving may already have made render calls. Clearing them lets the first and last
    // recorded call be those of this one draw.
    render.mCalls.clear();
    d.mfDraw();
    ASSERT_FALSE(render.mCalls.empty());
    EXPECT_EQ(render.mCalls.front().mName, "mfClearRenderList");
    EXPECT_EQ(render.mCalls.back().mName, "mfDrawRenderList");
    auto cursor = render.mfCalls("mfDrawPartialEfForNum");
    ASSERT_EQ(cursor.size(), 1u);
    EXPECT_EQ(cursor[0].mText, "Cursor");
    EXPECT_EQ(cursor[0].x, 33);
    EXPECT_EQ(cursor[0].y, 44);
    EXPECT_EQ(cursor[0].w, 12);
    EXPECT_EQ(cursor[0].h, 18);
    EXPECT_EQ(cursor[0].mSrc.x, 73);
    EXPECT_LT(a->mfCount("mfDraw") - 1, b->mfCount("mfDraw"));
    d.mfClose(a->mnIndex);
    d.mfClose(b->mnIndex);
    delete a;
    delete b;
}

} // namespace
