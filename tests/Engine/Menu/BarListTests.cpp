// Scroll bars, the slider, option rows, list boxes and multi-column lists.
#include "MenuFixture.h"
#include "Engine/Client/Interface/ConsoleText.h"
#include "Engine/Client/Interface/Lists.h"
#include "Engine/Client/Interface/ScrollBar.h"
#include <memory>

namespace {

// Exercises the menu's bars, option rows and lists on a 640 by 480 window that SetUp opens. Input
// goes in through direct mouse and value calls; results are read from the widgets' fields and from
// the draw calls that render records, which tests clear just before drawing. A list and its scroll
// bar are separate children of the window: the bar's value sets the list's first row, and the list
// sets the bar's range.
class BarTest : public MenuFixture
{
protected:
    CWindowDispatcher& d = gMenu.mMain;
    CWindow* w = nullptr;
    // Static because the callback has no captures to reach the test through; SetUp therefore has
    // to reset it for each test.
    static int changes;
    void SetUp() override
    {
        MenuFixture::SetUp();
        changes = 0;
        w = new CWindow();
        w->mfSetPos(0, 0);
        w->mfSetSize(640, 480);
        d.mfOpen(w, true);
    }
    // Starts at value 0 with the range 0 to range. Once added, the slider belongs to the window,
    // so no test deletes it.
    CSlider* Slider(int range, int width)
    {
        auto* s = new CSlider(10, 20, width, range);
        w->mfAddChild(s);
        s->mpfnOnChange = [](CMessageReceiver*) { changes++; };
        return s;
    }
};
int BarTest::changes;

TEST_F(BarTest, SliderPlacesItsThumbAlongTheTrack)
{
    auto* s = Slider(10, 100);
    EXPECT_EQ(s->mnWidth, 100);
    EXPECT_EQ(s->mnHeight, 14);
    EXPECT_EQ(s->mThumb[2], 12);
    s->mfSetValue(5);
    // The thumb moves over 58 pixels after a 14-pixel cap: 100 - 2 x 14 - 2 leaves 70, less its
    // own 12. Value 5 of 10 gives 14 + 29 = 43.
    EXPECT_EQ(s->mThumb[0], 43);
    EXPECT_EQ(changes, 1);
    // Same value, or outside the range: no change called.
    for (int v : { 5, -1, 11 })
        s->mfSetValue(v);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(s->mfGetValue(), 5);
    s->mfSetValue(10);
    EXPECT_EQ(s->mThumb[0], 14 + 58);
    // A range of one value has no span to divide by; the thumb goes to the start.
    s->mfSetRange(3, 3);
    EXPECT_EQ(s->mThumb[0], 14);
}

TEST_F(BarTest, PressesBesideTheThumbStepByOneOrThePage)
{
    auto* s = Slider(10, 100);
    s->mfSetPage(3);
    s->mfSetValue(5);           // thumb at 43..54
    // The rows run in order on one slider. Button 1 moves by 1, button 0 by the page of 3, and a
    // step past the end stops there: 5, 6, 9, then 12 becomes 10. At 10 the thumb covers 72..83,
    // so the press at 80 lands on it and changes nothing.
    struct Case { int x, button, value; } cases[] = {
        { 80, 1, 6 }, { 80, 0, 9 }, { 80, 0, 10 }, { 80, 1, 10 }, { 2, 0, 7 }, { 2, 1, 6 },
    };
    for (auto& c : cases)
    {
        s->mfMouseDown(c.x, 5, c.button);
        EXPECT_EQ(s->mfGetValue(), c.value) << c.x << " " << c.button;
    }
    s->mfSetValue(1);
    s->mfMouseDown(0, 5, 0);
    EXPECT_EQ(s->mfGetValue(), 0);
}

TEST_F(BarTest, DraggingTheThumbStopsAtTheEnd)
{
    auto* s = Slider(10, 100);
    // Grabs the thumb 3 pixels in; 39 moves of 4 pixels make 156, well past the 58 it can travel.
    int x = s->mThumb[0] + 3;
    s->mfMouseDown(x, 5, 0);
    ASSERT_TRUE(s->mbDragging);
    int last = 0;
    for (int k = 1; k < 40; k++)
    {
        s->mfMouseMove(x + 4 * k, 5);
        EXPECT_GE(s->mfGetValue(), last);
        last = s->mfGetValue();
    }
    EXPECT_EQ(s->mfGetValue(), 10);
    int at = s->mThumb[0];
    s->mfMouseMove(x + 400, 5);     // past the end: asks for more than max
    EXPECT_EQ(s->mThumb[0], at);
    EXPECT_TRUE(s->mbHovered);
    s->mfMouseUp(0, 0, 0);
    // The button is up, so moving back to the start must no longer drag.
    s->mfMouseMove(x, 5);
    EXPECT_EQ(s->mfGetValue(), 10);
}

TEST_F(BarTest, BarsWithoutRoomKeepValueAndThumb)
{
    // A 28-pixel slider has no travel for the drag; a 0-wide proportional bar
    // no length for the thumb.
    auto* s = Slider(10, 28);
    s->mfMouseDown(s->mThumb[0], 5, 0);
    s->mfMouseMove(20, 5);
    s->mfMouseMove(-20, 5);
    EXPECT_EQ(s->mfGetValue(), 0);
    // This bar is not added to a window, so the test owns it.
    std::unique_ptr<CScrollBar> owned(new CScrollBar(BAR_HORIZONTAL));
    CScrollBar& bar = *owned;
    bar.mfSetRange(0, 100);
    bar.mfSetPage(5);
    bar.mfSetProportional(true);
    EXPECT_EQ(bar.mThumb[2], 0);
    bar.mfSetSize(50, 10);
    bar.mfSetProportional(true);
    // 5 of 100 on 50 pixels would be at most 2.5, so the thumb has a smallest width.
    EXPECT_EQ(bar.mThumb[2], 10);
    // Products in 64 bits.
    bar.mfSetProportional(false);
    bar.mfSetRange(0, 2000000000);
    // Twice this value already exceeds the 32-bit limit of 2147483647, so multiplying by pixels in
    // 32 bits would misplace the thumb.
    bar.mfSetValue(1999999999);
    EXPECT_EQ(bar.mThumb[0], 39);
}

TEST_F(BarTest, VerticalBarMovesItsOwnersRowsBeforeOnChange)
{
    static int first;
    static std::vector<int> order;
    order.clear();
    // Each callback logs its number, so order shows that the rows moved before mpfnOnChange ran: a
    // handler there can rely on the new first row.
    auto* bar = new CVScrollBar(w, [](CMessageReceiver*, int f) { first = f; order.push_back(1); }, true);
    w->mfAddChild(bar);
    bar->mpfnOnChange = [](CMessageReceiver*) { order.push_back(2); };
    bar->mfSetSize(99, 100);
    EXPECT_EQ(bar->mnWidth, 14);
    EXPECT_EQ(bar->mnTrackLengthY, 70);
    EXPECT_EQ(bar->mnTrackStartY, 14);
    bar->mfSetRange(0, 6);
    bar->mfSetValue(6);
    EXPECT_EQ(first, 6);
    EXPECT_EQ(order, (std::vector<int>{ 1, 2 }));
    EXPECT_EQ(bar->mThumb[0], 0);
    EXPECT_EQ(bar->mThumb[1], 14 + 58);
    bar->mfMouseDown(5, 2, 1);      // above the thumb
    EXPECT_EQ(first, 5);
    render.mCalls.clear();
    bar->mfDraw();
    auto pics = render.mfCalls("mfDrawPartialEfForNum");
    ASSERT_EQ(pics.size(), 5u);
    EXPECT_EQ(pics[0].mText, "White");
    EXPECT_EQ(pics[0].h, 100);
    EXPECT_EQ(pics[3].y, 100 - 14);
    EXPECT_EQ(pics[4].mSrc.w, 10);
    bar->mbDisabled = 1;
    render.mCalls.clear();
    bar->mfDraw();
    pics = render.mfCalls("mfDrawPartialEfForNum");
    // A disabled bar leaves out the thumb and draws the rest at alpha 0.4.
    ASSERT_EQ(pics.size(), 4u);
    EXPECT_FLOAT_EQ(pics[1].mColor.a, 0.4f);
}

TEST_F(BarTest, SliderDrawsTrackCapsAndThumb)
{
    auto* s = Slider(10, 100);
    s->mfPrepare();
    s->mfSetValue(5);
    render.mCalls.clear();
    s->mfDraw();
    auto pics = render.mfCalls("mfDrawPartialEfForNum");
    ASSERT_EQ(pics.size(), 4u);
    EXPECT_EQ(pics[0].x, 10 + 14);
    EXPECT_EQ(pics[0].w, 72);
    EXPECT_EQ(pics[2].x, 10 + 86);
    // The slider's x of 10, the thumb's 43 and a 2-pixel inset of the picture.
    EXPECT_EQ(pics[3].x, 10 + 45);
    EXPECT_EQ(pics[3].y, 22);
    EXPECT_FLOAT_EQ(pics[3].mColor.a, 1);
}


// Option rows: "Yes" is 24 wide, "No" 16; boxes 10 wide plus a 5-pixel gap.
TEST_F(BarTest, OptionRowLaysOutWrapsAndSelects)
{
    // For "Yes" the box and gap take 15 and the text 24, and 10 more separate the items, so the
    // box of "No" is at 49 and its text ends at 80. That fits in 100 but not in 60, where it
    // starts a second line. A line is as high as the glyph, at least 13, with 2 between lines: 13
    // + 2 + 13 = 28.
    struct Case { int glyph, width; int noBox[2], noText[2], yesText[2], hitHeight, height; } cases[] = {
        { 10, 100, { 49, 0 }, { 64, 4 }, { 15, 4 }, 13, 13 },
        { 16, 100, { 49, 1 }, { 64, 0 }, { 15, 0 }, 16, 16 },
        { 10, 60, { 0, 15 }, { 15, 19 }, { 15, 4 }, 13, 28 },
        { 16, 60, { 0, 19 }, { 15, 18 }, { 15, 0 }, 16, 34 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.glyph << " " << c.width);
        // Set before the row is made and added, since its layout depends on the font.
        render.mfSetFontRecord(95, 6, c.glyph, 2, 4);
        render.mnLineHeight = c.glyph;
        auto* row = new COptionRow(5, 6, c.width, 1);
        w->mfAddChild(row);
        ASSERT_EQ(row->mnItems, 2);
        EXPECT_STREQ(row->mpItems[0]->mpszText, "Yes");
        EXPECT_EQ(row->mnSelected, 0);
        EXPECT_EQ(row->mnHovered, -1);
        SOptionItem* no = row->mpItems[1];
        EXPECT_EQ(no->mnBoxX, c.noBox[0]);
        EXPECT_EQ(no->mnBoxY, c.noBox[1]);
        EXPECT_EQ(no->mnTextX, c.noText[0]);
        EXPECT_EQ(no->mnTextY, c.noText[1]);
        EXPECT_EQ(row->mpItems[0]->mnTextX, c.yesText[0]);
        EXPECT_EQ(row->mpItems[0]->mnTextY, c.yesText[1]);
        EXPECT_EQ(no->mHit[2], 15 + 16);
        EXPECT_EQ(no->mHit[3], c.hitHeight);
        EXPECT_EQ(row->mnHeight, c.height);
        w->mfDeleteChild(row->mnIndex);
    }
}

TEST_F(BarTest, OptionRowHoversSelectsAndDraws)
{
    static int selects;
    selects = 0;
    auto* row = new COptionRow(5, 6, 100, 1);
    row->mfAddItem("Hard");
    w->mfAddChild(row);
    row->mpfnOnSelect = [](CMessageReceiver*) { selects++; };
    row->mfMouseMove(55, 3);
    EXPECT_EQ(row->mnHovered, 1);
    row->mfMouseMove(45, 3);        // between items: stays
    EXPECT_EQ(row->mnHovered, 1);
    // The press is tested against the items themselves, not against the one still hovered: 45 lies
    // in the gap from 39 to 49.
    row->mfMouseDown(45, 3, 0);
    EXPECT_EQ(selects, 0);
    row->mfMouseDown(55, 3, 0);
    EXPECT_EQ(row->mnSelected, 1);
    EXPECT_EQ(selects, 1);
    gdMenuTestClock = 1;
    // "Hard" wraps: the pen at 90, 90 + 15 + 32 > 100.
    EXPECT_EQ(row->mpItems[2]->mnBoxY, 15);
    row->mfMouseMove(20, 18);
    EXPECT_EQ(row->mnHovered, 2);
    render.mCalls.clear();
    row->mfDraw();
    auto pics = render.mfCalls("mfDrawPartialEfForNum");
    ASSERT_EQ(pics.size(), 3u);
    // Source x 38 is the picture of a selected box, 27 that of an empty one.
    EXPECT_EQ(pics[0].mSrc.x, 27);
    EXPECT_EQ(pics[1].mSrc.x, 38);
    EXPECT_EQ(pics[2].mSrc.x, 27);
    EXPECT_NEAR(pics[2].mColor.a, sinf(1), 1e-4);
    EXPECT_EQ(render.mfDrawnChars(), "YesNoHard");
    row->mfMouseLeave();
    EXPECT_EQ(row->mnHovered, -1);
    // The 256th item is refused.
    while (row->mnItems < OPTION_MAX_ITEMS)
        ASSERT_TRUE(row->mfAddItem("x"));
    EXPECT_FALSE(row->mfAddItem("y"));
    EXPECT_EQ(row->mnItems, 255);
}

TEST_F(BarTest, ListBoxScrollsWithItsBar)
{
    auto* list = new CListBox(10, 20, 200, 40);    // rows of 10: room for 4
    w->mfAddChild(list);
    ASSERT_EQ(list->mpBar->mpOwner, w);
    EXPECT_EQ(list->mpBar->mnX, 10 + 200 - 1);
    EXPECT_FALSE(list->mpBar->mbVisible);
    for (int k = 0; k < 10; k++)
        list->mfAddItem(std::to_string(k).c_str());
    EXPECT_EQ(list->mnVisibleRows, 4);
    EXPECT_TRUE(list->mpBar->mbVisible);
    // 10 rows less the 4 that fit: the highest first row is 6, not 9.
    EXPECT_EQ(list->mpBar->mnMax, 6);
    list->mpBar->mfSetValue(6);
    EXPECT_EQ(list->mnFirst, 6);
    EXPECT_EQ(list->mnLast, 10);
    render.mCalls.clear();
    list->mfDraw();
    EXPECT_EQ(render.mfDrawnChars(), "6789");
    list->mfMouseDown(5, 15, 0);       // second row
    EXPECT_EQ(list->mnSelected, 7);
    list->mfSelect(1);                 // above: scrolls to it
    EXPECT_EQ(list->mnFirst, 1);
    list->mfSelect(9);                 // below: to the bottom row
    EXPECT_EQ(list->mnFirst, 6);
    list->mfSelect(10);
    EXPECT_EQ(list->mnSelected, 9);
    list->mfClear();
    EXPECT_FALSE(list->mpBar->mbVisible);
    EXPECT_EQ(list->mfRowCount(), 0);
    // Below the last row of a short list: nothing selected.
    for (const char* t : { "a", "b", "c" })
        list->mfAddItem(t);
    list->mfSelect(1);
    // The fourth row is empty, so row 1 stays selected, but the mark is set until the button is
    // let go.
    list->mfMouseDown(5, 35, 0);
    EXPECT_EQ(list->mnSelected, 1);
    EXPECT_TRUE(list->mbMark);
    list->mfMouseUp(5, 35, 0);
    EXPECT_FALSE(list->mbMark);
    // The window deletes the bar; a bar of a list deleted first forgets it.
    CVScrollBar* bar = list->mpBar;
    // The bar outlives the list because it is the window's child. Its link back is cleared, so the
    // calls below cannot reach the deleted list.
    w->mfDeleteChild(list->mnIndex);
    EXPECT_EQ(bar->mpRowOwner, nullptr);
    bar->mfSetRange(0, 3);
    bar->mfSetValue(2);
}

TEST_F(BarTest, ListRowsDrawInTheColoursOfTheirState)
{
    auto* list = new CListBox(0, 0, 100, 40);
    w->mfAddChild(list);
    // In the order normal, hovered, selected.
    list->mfSetColours({ 0, 0, 1, 1 }, { 0, 1, 0, 1 }, { 1, 0, 0, 1 });
    list->mfAddItem("a");
    list->mfAddItemColoured("b", { 1, 1, 0, 1 }, { 1, 0, 1, 1 }, { 0, 1, 1, 1 });
    list->mfMouseMove(5, 12);
    // The pointer was last moved to "b", and a press does not change that, so one drawing shows
    // both a hovered and a selected row.
    list->mfMouseDown(5, 2, 0);        // "a" selected, button held
    gdMenuTestClock = 0.5;
    render.mCalls.clear();
    list->mfDraw();
    auto pics = render.mfCalls("mfDrawPartialEfForNum");
    ASSERT_EQ(pics.size(), 3u);
    EXPECT_FLOAT_EQ(pics[0].mColor.r, 0);      // border
    EXPECT_FLOAT_EQ(pics[1].mColor.r, 1);      // field
    EXPECT_FLOAT_EQ(pics[2].mColor.r, 0.5f);   // selection bar
    EXPECT_EQ(pics[2].x, 2);
    EXPECT_EQ(pics[2].w, 96);
    EXPECT_EQ(pics[2].h, 10);
    auto glyphs = render.mfCalls("mfDrawChar");
    // Two rows but three glyphs: the selected "a" is drawn twice while the button is held.
    ASSERT_EQ(glyphs.size(), 3u);
    EXPECT_FLOAT_EQ(glyphs[0].mColor.r, 1);    // selected colour while held
    EXPECT_FLOAT_EQ(glyphs[1].mColor.b, 1);    // then normal
    EXPECT_EQ(render.mfDrawnChars(), "aab");
    EXPECT_EQ(glyphs[2].y, 11);
    EXPECT_FLOAT_EQ(glyphs[2].mColor.b, 1);    // its own hovered colour, alpha the pulse
    EXPECT_NEAR(glyphs[2].mColor.a, sinf(0.5f), 1e-4);
}

TEST_F(BarTest, MultiColumnListPlacesCellsAtItsColumns)
{
    auto* list = new CMultiColumnList(10, 20, 300, 20);
    w->mfAddChild(list);
    EXPECT_EQ(list->mpBar->mnX, 10 + 300);
    list->mfSetColumns({ -1 });
    EXPECT_EQ(list->mColumns.Num(), 0);
    list->mfSetColumns({});
    // A -1 ends the columns, so 400 is not read.
    list->mfSetColumns({ 0, 180, 260, -1, 400 });
    ASSERT_EQ(list->mColumns.Num(), 3);
    list->mfAddRow({});
    // A row without a first cell is refused.
    list->mfAddRow({ nullptr, "x" });
    EXPECT_EQ(list->mfRowCount(), 0);
    list->mfSetRowColours({ 1, 0, 0, 1, -1 });      // no row: nothing
    // The null ends the row: "never" is not stored, and cell 2 does not exist later for mfSetCell
    // to fill.
    list->mfAddRow({ "one", "two", nullptr, "never" });
    list->mfAddRow({ "a", "b", "c", "d" });
    list->mfAddRow({ "p" });
    EXPECT_EQ(list->mnVisibleRows, 2);
    EXPECT_EQ(list->mpBar->mnMax, 1);
    EXPECT_EQ(list->mfCell(0, 2), nullptr);
    list->mfSetCell(0, 1, "");
    list->mfSetCell(0, 1, "TWO");
    list->mfSetCell(0, 2, "nope");
    list->mfSetCell(5, 0, "nope");
    EXPECT_STREQ(list->mfCell(0, 1), "TWO");
    // Applies to the row added last and ends at -1. The fifth number, 0.25, is the normal red of
    // its first column.
    list->mfSetRowColours({ 0, 0, 0, 1, 0.25f, 0, 0, 1, 0, 0, 0, 1, -1 });
    EXPECT_FLOAT_EQ(list->mRows[2]->mColours[0].mNormal.r, 0.25f);
    render.mCalls.clear();
    list->mfDraw();
    auto glyphs = render.mfCalls("mfDrawChar");
    EXPECT_EQ(render.mfDrawnChars(), "oneTWOabc");
    EXPECT_EQ(glyphs[3].x, 10 + 180 + 2);
    EXPECT_EQ(glyphs[8].x, 10 + 260 + 2);
    list->mfMouseDown(5, 15, 0);
    EXPECT_EQ(list->mnSelected, 1);
    list->mfSelect(2);
    EXPECT_EQ(list->mnFirst, 1);
    list->mfClear();
    EXPECT_EQ(list->mfRowCount(), 0);
    EXPECT_EQ(list->mnLast, 0);
}


// Console text: rows of 10, lines broken at width - 18.
TEST_F(BarTest, ConsoleTextWrapsScrollsToTheNewestAndDropsTheOldest)
{
    // The line needs 68 + 18 = 86, so it breaks at 85 and not at 86.
    struct Case { int width; int lines; } cases[] = { { 60, 2 }, { 85, 2 }, { 86, 1 } };
    for (auto& c : cases)
    {
        auto* area = new CConsoleTextArea(10, 20, c.width, 40);
        w->mfAddChild(area);
        area->mfAddLine("aaaa aaaa");     // 68 wide
        EXPECT_EQ(area->mDisplay.Num(), c.lines) << c.width;
        w->mfDeleteChild(area->mnIndex);
    }
    auto* area = new CConsoleTextArea(10, 20, 200, 40);
    w->mfAddChild(area);
    EXPECT_EQ(area->mpBar->mpOwner, w);
    EXPECT_EQ(area->mpBar->mnX, 10 + 199);
    EXPECT_EQ(area->mpBar->mnY, 20);
    area->mfAddLine("one");
    area->mfAddLine("two");
    EXPECT_TRUE(area->mpBar->mbDisabled);
    render.mCalls.clear();
    area->mfDraw();
    area->mpBar->mfDraw();
    auto pics = render.mfCalls("mfDrawPartialEfForNum");
    ASSERT_EQ(pics.size(), 5u);     // border, background, the dimmed bar without its thumb
    EXPECT_EQ(pics[1].mText, "ConsoleBackground");
    EXPECT_EQ(pics[1].w, 198);
    EXPECT_FLOAT_EQ(pics[3].mColor.a, 0.4f);
    EXPECT_EQ(render.mfDrawnChars(), "onetwo");
    for (const char* t : { "3", "4", "5", "6" })
        area->mfAddLine(t);
    EXPECT_FALSE(area->mpBar->mbDisabled);
    EXPECT_EQ(area->mpBar->mnMax, 2);
    EXPECT_EQ(area->mnFirst, 2);     // the newest lines show
    render.mCalls.clear();
    area->mfDraw();
    EXPECT_EQ(render.mfDrawnChars(), "3456");
    EXPECT_EQ(render.mfCalls("mfDrawChar")[0].x, 10 + 4);
    area->mpBar->mfMouseDown(5, 2, 1);
    EXPECT_EQ(area->mnFirst, 1);
    for (int k = 6; k < CONSOLE_TEXT_MAX_LINES; k++)
        area->mfAddLine("x");
    EXPECT_EQ(area->mSource.Num(), CONSOLE_TEXT_MAX_LINES);
    area->mfAddLine("last");
    // Going over the limit drops a block of the oldest lines, not just one: 1001 remain, and the
    // six added first are all gone.
    EXPECT_EQ(area->mSource.Num(), 1001);
    EXPECT_STREQ(area->mSource[0], "x");
    EXPECT_EQ(area->mDisplay.Num(), 1001);
    EXPECT_EQ(area->mnLast, 1001);
    area->mfClearAll();
    EXPECT_EQ(area->mSource.Num(), 0);
}

TEST_F(BarTest, ConsoleLinesAddedWhileClosedShowWhenItPrepares)
{
    auto* closed = new CWindow();
    closed->mfSetSize(300, 300);
    auto* area = new CConsoleTextArea(0, 0, 200, 40);
    closed->mfAddChild(area);
    area->mfAddLine("aaaa aaaa aaaa aaaa aaaa aaaa");
    EXPECT_EQ(area->mDisplay.Num(), 0);     // kept until the window opens
    d.mfOpen(closed, false);
    closed->mfPrepare();
    // Six words of 32 with spaces of 4 take 212, more than the 182 available; five fit with 176.
    EXPECT_EQ(area->mDisplay.Num(), 2);
    EXPECT_EQ(area->mSource.Num(), 1);
    area->mfDetach();
    EXPECT_FALSE(area->mbVisible);
    EXPECT_EQ(area->mpBar->mpOwner, nullptr);
    // Closed before it is deleted, so that the dispatcher no longer holds a window that is gone.
    d.mfClose(closed->mnIndex);
    delete closed;
}

} // namespace
