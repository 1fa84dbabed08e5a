// Framed windows, the desktop, labels, images, buttons and check boxes.
#include "MenuFixture.h"
#include "Engine/Client/Interface.h"
#include "Engine/Client/Interface/Button.h"
#include "Engine/Client/Interface/Desktop.h"
#include "Engine/Client/Interface/FramedWindow.h"
#include "Engine/Client/Interface/Label.h"
#include "RenderDll/Common/Effector.h"

namespace {

// Tests directly on this fixture build their own windows and delete them. Closing a window takes
// it out of the dispatcher but leaves the object alive, so it can be opened again or must be
// deleted.
class ControlTest : public MenuFixture
{
protected:
    CWindowDispatcher& d = gMenu.mMain;
};

TEST_F(ControlTest, FramedWindowSizeAskedForIsItsMinimum)
{
    auto* big = new CFramedWindow(10, 20, 300, 200, "Big", false);
    // The constructor's 300 x 200 is kept as the lower limit, so the smaller size has no effect.
    big->mfSetSize(100, 100);
    EXPECT_EQ(big->mnWidth, 300);
    EXPECT_EQ(big->mnHeight, 200);
    auto* small = new CFramedWindow(0, 0, 100, 100, "Small", false);
    // The constructor widens 100 to 200, but the limit it keeps is the 100 that was asked for.
    // That is why 150 is accepted afterwards, though it is below the width the window started
    // with.
    EXPECT_EQ(small->mnWidth, 200);
    EXPECT_EQ(small->mnHeight, 100);
    small->mfSetSize(150, 100);
    EXPECT_EQ(small->mnWidth, 150);
    // Title bar: both drag rectangles, and the client offset.
    EXPECT_EQ(big->mDragRectA[0], 10);
    EXPECT_EQ(big->mDragRectA[2], 300);
    EXPECT_EQ(big->mDragRectB[3], 20);
    // Children are placed relative to this corner: a child at (0, 0) appears 5 right of and 25
    // below the window's own corner.
    EXPECT_EQ(big->mClientRect[0], 5);
    EXPECT_EQ(big->mClientRect[1], 25);
    delete big;
    delete small;
}

TEST_F(ControlTest, FramedWindowDrawsBackdropBackgroundTitleAndCaption)
{
    auto* w = new CFramedWindow(10, 20, 300, 200, "Hi", false);
    d.mfOpen(w, false);
    // Ten draws finish the fade-in, so the recorded draw shows the window in its settled state.
    for (int k = 0; k < 10; k++)
        w->mfDraw();
    render.mCalls.clear();
    w->mfDraw();
    // The order matters, as later pictures cover earlier ones: black backdrop, light client area,
    // title bar, and then the caption's glyphs.
    auto pics = render.mfCalls("mfDrawPartialEfForNum");
    ASSERT_EQ(pics.size(), 3u);
    EXPECT_EQ(pics[0].mText, "White");
    EXPECT_EQ(pics[0].x, 10);
    EXPECT_EQ(pics[0].w, 300);
    EXPECT_FLOAT_EQ(pics[0].mColor.r, 0);
    EXPECT_EQ(pics[1].mText, "WindowBackground");
    // The client area is inset by 2 at the sides and bottom and starts 21 down: x = 10 + 2, y = 20
    // + 21, width 300 - 4, height 200 - 23, so it ends at 218 of 220.
    EXPECT_EQ(pics[1].x, 12);
    EXPECT_EQ(pics[1].y, 41);
    EXPECT_EQ(pics[1].w, 296);
    EXPECT_EQ(pics[1].h, 177);
    EXPECT_FLOAT_EQ(pics[1].mColor.r, 231 / 255.0f);
    EXPECT_EQ(pics[2].mText, "Window");
    EXPECT_EQ(pics[2].mSrc.x, 40);
    EXPECT_EQ(pics[2].mSrc.y, 126);
    // The title bar is inset by 1 on both sides: x = 10 + 1 and width 300 - 2.
    EXPECT_EQ(pics[2].x, 11);
    EXPECT_EQ(pics[2].w, 298);
    EXPECT_EQ(pics[2].h, 20);
    EXPECT_FLOAT_EQ(pics[2].mColor.g, 159 / 255.0f);
    EXPECT_EQ(render.mfDrawnChars(), "Hi");
    auto glyphs = render.mfCalls("mfDrawChar");
    // The caption starts 5 right of and 5 below the window's corner at (10, 20).
    EXPECT_EQ(glyphs[0].x, 15);
    EXPECT_EQ(glyphs[0].y, 25);
    EXPECT_EQ(glyphs[0].mnFont, 3);
    d.mfClose(w->mnIndex);
    delete w;
}

// Opening resolves a window's pictures before its preparation names them:
// a picture without a name is looked up by no one, so no effector or
// texture of an empty name is made (the driver would report the name).
TEST_F(ControlTest, OpeningLooksUpNoPictureWithoutAName)
{
    auto* w = new CFramedWindow(10, 20, 300, 200, "Hi", false);
    // Cleared after construction, so the lookups examined come from opening and from the first
    // draw.
    render.mCalls.clear();
    d.mfOpen(w, false);
    w->mfDraw();
    auto looks = render.mfCalls("mfEfForName");
    // The loop below would pass on an empty list, so there must be at least one lookup.
    EXPECT_FALSE(looks.empty());
    for (const auto& c : looks)
        EXPECT_NE(c.mText, "") << "a picture without a name was looked up";
    d.mfClose(w->mnIndex);
    delete w;
}

// The title and the light client area fade; the black backdrop under them
// stays opaque all the while, so that no window behind shows through a
// window fading in or one that has lost the focus.
TEST_F(ControlTest, FadesTakeTenDrawnFrames)
{
    auto* w = new CFramedWindow(0, 0, 300, 200, "", false);
    d.mfOpen(w, false);
    // The fade starts at half opacity and gains 0.05 with each draw: 0.55 after the first and 1
    // after the tenth. It counts draws, not time, so the test clock is not involved.
    EXPECT_FLOAT_EQ(w->mTitleStart, 0.5f);
    w->mfDraw();
    EXPECT_FLOAT_EQ(w->mBackground.mColor.a, 0.55f);
    EXPECT_FLOAT_EQ(w->mBackdrop.mColor.a, 1);
    for (int k = 1; k < 10; k++)
        w->mfDraw();
    EXPECT_FLOAT_EQ(w->mTitle.mColor.a, 1);
    EXPECT_FLOAT_EQ(w->mBackdrop.mColor.a, 1);
    EXPECT_FLOAT_EQ(w->mBackground.mColor.a, 1);
    w->mfDeactivate();
    // Losing the focus runs the fade the other way at the same rate: 1 - 5 * 0.05 = 0.75.
    for (int k = 0; k < 5; k++)
        w->mfDraw();
    EXPECT_FLOAT_EQ(w->mTitle.mColor.a, 0.75f);
    EXPECT_FLOAT_EQ(w->mBackground.mColor.a, 0.75f);
    // Twenty more steps would carry 0.75 below zero; the fade has to stop at 0.5 and stay there.
    for (int k = 0; k < 20; k++)
        w->mfDraw();
    EXPECT_FLOAT_EQ(w->mBackground.mColor.a, 0.5f);
    EXPECT_FLOAT_EQ(w->mBackdrop.mColor.a, 1);
    d.mfClose(w->mnIndex);
    delete w;
}

TEST_F(ControlTest, CloseSpotAndResultThreeButtonsCloseTheWindow)
{
    int closes = 0;
    // The callback lambda has no captures and cannot see the local count, so it goes through this
    // static pointer, set anew on each run.
    static int* counter;
    counter = &closes;
    auto* w = new CFramedWindow(100, 100, 300, 200, "", true);
    w->mpfnOnClose = [](CMessageReceiver*) { ++*counter; };
    ASSERT_TRUE(w->mpCloseSpot);
    EXPECT_EQ(w->mpCloseSpot->mnWidth, 0);
    EXPECT_EQ(w->mpCloseSpot->mnHeight, 5);
    // The position is relative to the client area, whose top lies 25 below the window's. A y of
    // -25 therefore lifts the spot to the window's top edge, inside the title bar.
    EXPECT_EQ(w->mpCloseSpot->mnX, 300 - 6);
    EXPECT_EQ(w->mpCloseSpot->mnY, -25);
    d.mfOpen(w, false);
    // The close spot lies in the title bar's drag rectangle; a window that
    // cannot be dragged hands the press on.
    w->mfSetStyle(WND_STYLE_DRAGRECTS);
    // x comes to 100 + 5 + 294 = 399, the left edge of a spot that has no width, just inside the
    // window's right edge at 400; y comes to 102.
    int x = 100 + 5 + w->mpCloseSpot->mnX, y = 100 + 25 - 25 + 2;
    // The move comes first because a press and release count for the control the mouse is over.
    d.mfMouseMove(x, y);
    d.mfMouseDown(x, y, 1);
    d.mfMouseUp(x, y, 1);
    // A closed window no longer has a dispatcher.
    EXPECT_EQ(w->mpDispatcher, nullptr);
    EXPECT_EQ(closes, 1);

    // No click callback is set on this button; the result 3 passed here is what closes the window.
    // The closed window is then opened a second time with the button in it.
    auto* ok = new CPushButton(10, 10, 60, 21, "Ok", 3, 1);
    w->mfAddChild(ok);
    d.mfOpen(w, false);
    // The button's corner is at client (10, 10), so adding 15 puts the mouse 5 inside it both
    // ways.
    int bx = 100 + 5 + 15, by = 100 + 25 + 15;
    d.mfMouseMove(bx, by);
    d.mfMouseDown(bx, by, 1);
    d.mfMouseUp(bx, by, 1);
    EXPECT_EQ(w->mpDispatcher, nullptr);
    // The count carries on from the close spot's 1, so the button too reports the close exactly
    // once.
    EXPECT_EQ(closes, 2);
    delete w;
}

TEST_F(ControlTest, DesktopLaysOutTilesOrOnePicture)
{
    vid_Width.mfSetValue(800);
    vid_Height.mfSetValue(600);
    // The desktop asks the driver's flags when it is opened: without bit 0x40 it uses six tiles,
    // with it one picture. The flags must therefore be set before mfOpen.
    render.mnDeviceFlags = 0;
    auto* desk = new CDesktop();
    EXPECT_EQ(desk->mnStyle, WND_STYLE_BACKGROUND);
    d.mfOpen(desk, false);
    EXPECT_EQ(desk->mbTiled, 1);
    desk->mfSetSize(800, 600);
    // Three columns by two rows in whole pixels: 800 / 3 gives 266, so tile 5 sits at x = 532, y =
    // 300, and the columns together cover 798 of the 800.
    for (int k = 0; k < 6; k++)
    {
        EXPECT_EQ(desk->mTileRects[k][0], 266 * (k % 3));
        EXPECT_EQ(desk->mTileRects[k][1], 300 * (k / 3));
        EXPECT_EQ(desk->mTileRects[k][2], 266);
        EXPECT_EQ(desk->mTileRects[k][3], 300);
    }
    // The logo turns 20 degrees a second, and full turns are taken off the angle.
    gdMenuTestClock = 20;    // 400 degrees: 40
    render.mCalls.clear();
    desk->mfDraw();
    auto pics = render.mfCalls("mfDrawPartialEfForNum");
    ASSERT_EQ(pics.size(), 6u);
    EXPECT_EQ(pics[0].mText, "DesktopTile1");
    EXPECT_FLOAT_EQ(pics[0].mColor.a, 1);
    EXPECT_EQ(pics[5].mText, "DesktopTile6");
    // The sixth tile is fully transparent at this moment but is still drawn, which is why six
    // calls are counted.
    EXPECT_FLOAT_EQ(pics[5].mColor.a, 0);
    EXPECT_EQ(gInterface.mnLastModel, 1);
    ASSERT_EQ(render.mModels.size(), 1u);
    EXPECT_EQ(render.mModels[0], "DeskLogo.nmd");
    EXPECT_FLOAT_EQ(gInterface.mLastModelScale, 0.7f);
    EXPECT_FLOAT_EQ(gInterface.mLastModelAngles[1], 40);
    EXPECT_EQ(gInterface.mLastModelRect[2], 800);

    // A driver with the single-picture bit.
    d.mfClose(desk->mnIndex);
    // Changed while the desktop is closed, so that opening it again makes the choice anew on the
    // same object.
    render.mnDeviceFlags = 0x40;
    d.mfOpen(desk, false);
    desk->mfSetSize(800, 600);
    render.mCalls.clear();
    desk->mfDraw();
    pics = render.mfCalls("mfDrawPartialEfForNum");
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0].mText, "Desktop");
    EXPECT_EQ(pics[0].w, 800);
    // The source is 1024 wide whatever the screen size; the picture is scaled down to the 800
    // drawn.
    EXPECT_EQ(pics[0].mSrc.w, 1024);
    d.mfClose(desk->mnIndex);
    delete desk;
}

// A window that is open, so its children measure and draw.
class OpenWindowTest : public ControlTest
{
protected:
    CWindow* w = nullptr;
    void SetUp() override
    {
        ControlTest::SetUp();
        w = new CWindow();
        // At (0, 0), and with no frame around the client area, a child's own coordinates are also
        // its screen coordinates, which the tests below rely on.
        w->mfSetPos(0, 0);
        w->mfSetSize(640, 480);
        d.mfOpen(w, true);
    }
};

TEST_F(OpenWindowTest, LabelsWrapAndJustifyInsideTheirWidth)
{
    // "aa" is 16 wide, "aaaa" 32; a space is 4; a line steps 15.
    struct Word { int x, y; };
    // Justified lines push their last word to the right edge: in width 40 the second "aa" starts
    // at 40 - 16 = 24. The final line is left alone, so its second word follows at 16 + 4 = 20.
    // "aaaa" stands by itself because 32 + 4 + 16 = 52 does not fit. A first word wider than the
    // label, 64 against 40, moves down a line and leaves the first one empty.
    struct Case { const char* text; int width; int justify; std::vector<Word> words; } cases[] = {
        { "aa aa", 36, 0, { { 0, 0 }, { 20, 0 } } },              // exact fit: one line
        { "aa aa", 35, 0, { { 0, 0 }, { 0, 15 } } },
        { "aa aa aa aa", 40, 1, { { 0, 0 }, { 24, 0 }, { 0, 15 }, { 20, 15 } } },
        { "aa a aaaa aa", 40, 1, { { 0, 0 }, { 32, 0 }, { 0, 15 }, { 0, 30 } } },
        { "aaaaaaaa aa", 40, 1, { { 0, 15 }, { 0, 30 } } },       // first word too wide
        { "aaaaaaaa", 40, 1, { { 0, 15 } } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        auto* l = new CLabel(0, 0, c.text, { 1, 1, 1, 1 }, false);
        // Set before mfSetSize, because that call does the wrapping and placing.
        l->mbJustify = c.justify;
        w->mfAddChild(l);
        l->mfSetSize(c.width, 100);
        // Fatal on a mismatch, since the loop below indexes the expected words by the label's own
        // count.
        ASSERT_EQ(l->mnWords, (int)c.words.size());
        for (int k = 0; k < l->mnWords; k++)
        {
            EXPECT_EQ(l->mpWords[k].mnX, c.words[k].x) << k;
            EXPECT_EQ(l->mpWords[k].mnY, c.words[k].y) << k;
        }
        w->mfDeleteChild(l->mnIndex);
    }
    // One line: width ignored, printed as it stands.
    auto* one = new CLabel(3, 4, "aa aa aa", { 1, 0, 0, 1 }, true);
    w->mfAddChild(one);
    one->mfSetSize(10, 10);
    EXPECT_EQ(one->mnWords, 0);
    render.mCalls.clear();
    one->mfDraw();
    // Spaces move the pen without drawing a glyph, so they are missing from the recorded
    // characters.
    EXPECT_EQ(render.mfDrawnChars(), "aaaaaa");
    // The last glyph has five glyphs of 8 and two spaces of 4 before it: 40 + 8 = 48.
    EXPECT_EQ(render.mfCalls("mfDrawChar").back().x, 3 + 48);
}

TEST_F(OpenWindowTest, ImagesDrawTheirPictureUnlessItStartsAtMinusOne)
{
    static int draws;
    // Reset here because a static keeps its value if the test runs more than once in one process.
    draws = 0;
    SWndPicture p;
    p.mfSet("Mark", 0, 0, 32, 16, 1, 1, 1, 1);
    auto* img = new CImage(7, 8, p);
    img->mpfnOnDraw = [](CMessageReceiver*) { draws++; };
    w->mfAddChild(img);
    render.mCalls.clear();
    img->mfDraw();
    auto pics = render.mfCalls("mfDrawPartialEfForNum");
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0].mText, "Mark");
    EXPECT_EQ(pics[0].x, 7);
    // The image was given no size; the width drawn is the picture's own.
    EXPECT_EQ(pics[0].w, 32);
    EXPECT_EQ(draws, 1);
    // A left edge of -1 switches off the whole draw, the callback included: draws stays at 1.
    p.mnLeft = -1;
    img->mfSetPicture(p);
    render.mCalls.clear();
    img->mfDraw();
    EXPECT_EQ(render.mfCount("mfDrawPartialEfForNum"), 0);
    EXPECT_EQ(draws, 1);
}

TEST_F(OpenWindowTest, ButtonSizesAndLayoutArms)
{
    auto* a = new CPushButton(0, 0, 40, 10, "", 0, 0);
    // Small sizes are raised, 40 to 51 and 10 to 21. The 21 is not a plain lower limit on the
    // height, though, as the second button keeps its 19.
    EXPECT_EQ(a->mnWidth, 51);
    EXPECT_EQ(a->mnHeight, 21);
    auto* b = new CPushButton(0, 0, 60, 19, "", 0, 0);
    EXPECT_EQ(b->mnWidth, 60);
    EXPECT_EQ(b->mnHeight, 19);
    delete a;
    delete b;

    // caption "ab" 16 x 10; picture 10 x 13
    SWndPicture pic;
    pic.mfSet("Window", 0, 0, 10, 13, 1, 1, 1, 1);
    // With BTN_OVERLAY caption and picture are placed independently: centred text at (40 - 16) / 2
    // = 12, the picture's y at (20 - 13) / 2 = 3, rounded down. Without it they sit beside or
    // above each other with a gap of 5: BTN_LEFT puts the text at 10 + 5 = 15 and makes the width
    // 15 + 16 = 31. BTN_RIGHT works back from the width: picture at 50 - 10 = 40, text at 40 - 5 -
    // 16 = 19. A size of 0 grows to fit.
    struct Case { int flags; bool picture; int w, h; int tx, ty, px, py, W, H; } cases[] = {
        { 0, false, 0, 0, 0, 7, 0, 2, 0, 5 },                        // the empty base button
        { BTN_OVERLAY | BTN_HCENTRE | BTN_VCENTRE, true, 40, 20, 12, 5, 15, 3, 40, 20 },
        { BTN_OVERLAY | BTN_LEFT | BTN_TOP, true, 40, 20, 0, 0, 0, 0, 40, 20 },
        { BTN_OVERLAY, true, 40, 20, 24, 10, 30, 7, 40, 20 },       // right and bottom
        { BTN_LEFT, true, 0, 0, 15, 1, 0, 0, 31, 13 },
        { BTN_RIGHT, true, 50, 0, 19, 1, 40, 0, 50, 13 },
        { BTN_BOTTOM, true, 0, 0, 0, 0, 3, 15, 16, 28 },
        { 0, true, 0, 0, 0, 20, 3, 2, 16, 28 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.flags);
        auto* btn = new CButton(0);
        btn->mfSetSize(c.w, c.h);
        w->mfAddChild(btn);
        btn->mnLayout = c.flags;
        if (c.picture)
        {
            btn->mfSetCaption("ab");
            btn->mfSetPictures(&pic, &pic, &pic);
        }
        // mnLayout is a plain field and assigning it moves nothing, so the layout is run by hand
        // once flags, caption and pictures are in place.
        btn->mfLayoutParts();
        EXPECT_EQ(btn->mnWidth, c.W);
        EXPECT_EQ(btn->mnHeight, c.H);
        EXPECT_EQ(btn->mnTextX, c.tx);
        EXPECT_EQ(btn->mnTextY, c.ty);
        EXPECT_EQ(btn->mnPictureX, c.px);
        EXPECT_EQ(btn->mnPictureY, c.py);
        w->mfDeleteChild(btn->mnIndex);
    }
}

TEST_F(OpenWindowTest, ButtonsClickOnReleaseOverThemOrOnEnter)
{
    static int clicks;
    clicks = 0;
    auto* btn = new CPushButton(10, 10, 60, 21, "Go", 0, 0);
    btn->mpfnOnClick = [](CMessageReceiver*) { clicks++; };
    w->mfAddChild(btn);
    // Release away from it: no click.
    d.mfMouseMove(20, 20);
    // The press lands on the button; what decides the click is where the mouse is at the release.
    d.mfMouseDown(20, 20, 1);
    d.mfMouseMove(200, 200);
    d.mfMouseUp(200, 200, 1);
    EXPECT_EQ(clicks, 0);
    d.mfMouseUp(20, 20, 1);         // not pressed again, and not hovered
    EXPECT_EQ(clicks, 0);
    d.mfMouseMove(20, 20);
    d.mfMouseDown(20, 20, 1);
    d.mfMouseUp(20, 20, 1);
    EXPECT_EQ(clicks, 1);
    // Enter down presses, its release (the character) clicks once.
    w->mnFocusedChild = btn->mnIndex;
    // The dispatcher hands keys to the window's focused child, so the index is set first. Key down
    // alone must leave the count unchanged.
    d.mfKey(10, 0);
    EXPECT_EQ(btn->mnState & BTN_PRESSED, BTN_PRESSED);
    EXPECT_EQ(clicks, 1);
    d.mfChar(10);
    EXPECT_EQ(clicks, 2);
    d.mfChar('x');
    EXPECT_EQ(clicks, 2);
}

TEST_F(OpenWindowTest, CheckBoxFlipsOnlyWhenReleasedOverIt)
{
    static int last;
    // Neither 0 nor 1, so a callback that never ran cannot be taken for one that reported a state.
    last = -1;
    auto* box = new CCheckBox(10, 10, 100, 13, "Tick");
    box->mpfnOnToggle = [](CMessageReceiver*, int ticked) { last = ticked; };
    w->mfAddChild(box);
    EXPECT_EQ(box->mnPictureX, 0);
    // The caption starts after the 10 wide box and a gap of 5.
    EXPECT_EQ(box->mnTextX, 15);
    d.mfMouseMove(12, 15);
    d.mfMouseDown(12, 15, 1);
    d.mfMouseMove(300, 300);        // pressed and left
    d.mfMouseUp(300, 300, 1);
    // Leaving with the button held gives the press up: the box keeps its state and no callback
    // runs.
    EXPECT_EQ(box->mbTicked, 0);
    d.mfMouseMove(12, 15);
    d.mfMouseDown(12, 15, 1);
    d.mfMouseUp(12, 15, 1);
    EXPECT_EQ(box->mbTicked, 1);
    EXPECT_EQ(last, 1);
    // Drawn: the ticked picture at its place, then the caption.
    d.mfMouseMove(300, 300);
    // The mouse has just been moved off the box, so it is not hovered in the recorded draw.
    render.mCalls.clear();
    box->mfDraw();
    auto pics = render.mfCalls("mfDrawPartialEfForNum");
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0].mSrc.x, 38);
    EXPECT_EQ(pics[0].x, 10);
    EXPECT_EQ(pics[0].w, 10);
    EXPECT_EQ(render.mfDrawnChars(), "Tick");
    d.mfMouseMove(12, 15);
    d.mfMouseDown(12, 15, 1);
    d.mfMouseUp(12, 15, 1);
    EXPECT_EQ(box->mbTicked, 0);
    EXPECT_EQ(last, 0);
}

TEST_F(OpenWindowTest, PushButtonDrawsItsFrameAndPulsingFocus)
{
    auto* btn = new CPushButton(10, 10, 60, 21, "Go", 0, 0);
    w->mfAddChild(btn);
    w->mnFocusedChild = btn->mnIndex;
    btn->mfSetFocus(true);
    gdMenuTestClock = 1.0;
    // Fixes the elapsed time at exactly 1 second, whatever start time taking the focus recorded.
    // The mark's opacity is the sine of that time.
    btn->mPulseStart = 0;
    render.mCalls.clear();
    btn->mfDraw();
    auto pics = render.mfCalls("mfDrawPartialEfForNum");
    ASSERT_EQ(pics.size(), 4u);
    // The focus mark is drawn first, so the frame and caption lie over it. It is inset by 6 on
    // both sides: x = 10 + 6, width 60 - 12.
    EXPECT_EQ(pics[0].mText, "White");
    EXPECT_FLOAT_EQ(pics[0].mColor.a, sinf(1.0f));
    EXPECT_EQ(pics[0].x, 16);
    EXPECT_EQ(pics[0].w, 48);
    EXPECT_EQ(pics[1].mSrc.x, 6);       // middle
    // The two end caps are 4 wide each, leaving 60 - 8 = 52 for the middle; the right cap starts
    // at 70 - 4 = 66.
    EXPECT_EQ(pics[1].w, 52);
    EXPECT_EQ(pics[2].mSrc.x, 1);       // left cap
    EXPECT_EQ(pics[3].x, 66);           // right cap
    EXPECT_EQ(render.mfDrawnChars(), "Go");
    // Past 3.14 s the pulse starts again.
    gdMenuTestClock = 4.0;
    // The sine would turn negative after half a period, so at 4 seconds the pulse drops to 0 and
    // takes the current time as its new start.
    btn->mfPulse();
    EXPECT_FLOAT_EQ(btn->mPulse, 0);
    EXPECT_FLOAT_EQ(btn->mPulseStart, 4.0f);
}

// The renderer numbers its effectors anew after dropping them: a resolve
// pass gives the frame and the focus mark the numbers of their names.
TEST_F(OpenWindowTest, PushButtonPicturesFollowTheEffectorsNewNumbers)
{
    auto* btn = new CPushButton(10, 10, 60, 21, "Go", 0, 0);
    w->mfAddChild(btn);
    w->mnFocusedChild = btn->mnIndex;
    btn->mfSetFocus(true);
    // Inserting at the front shifts the existing effectors up by one, so a number remembered from
    // before now belongs to a different name. Names and records are kept in step, and the numbers
    // count from 1.
    render.mEffectors.insert(render.mEffectors.begin(), "Other");
    render.mEffectorRecords.insert(render.mEffectorRecords.begin(), new SEffector());
    for (size_t k = 0; k < render.mEffectorRecords.size(); k++)
        render.mEffectorRecords[k]->mnIndex = (int)k + 1;
    // Without this pass the button would still draw by its old numbers, and the names recorded
    // would be wrong.
    d.mfResolvePictures();
    render.mCalls.clear();
    btn->mfDraw();
    auto pics = render.mfCalls("mfDrawPartialEfForNum");
    ASSERT_EQ(pics.size(), 4u);
    // Drawing order: the focus mark, then the middle and two caps of the frame, which share one
    // effector.
    const char* want[] = { "White", "Window", "Window", "Window" };
    for (size_t k = 0; k < pics.size(); k++)
        EXPECT_EQ(pics[k].mText, want[k]) << k;
}

} // namespace
