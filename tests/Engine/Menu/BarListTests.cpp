// Scroll bars, the slider, option rows, list boxes and multi-column lists.
#include "MenuFixture.h"
#include "Engine/Client/Interface/ScrollBar.h"
#include <memory>

namespace {

class BarTest : public MenuFixture
{
protected:
    CWindowDispatcher& d = gMenu.mMain;
    CWindow* w = nullptr;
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
    EXPECT_EQ(s->mThumb[0], 43);
    EXPECT_EQ(changes, 1);
    // Same value, or outside the range: no change called.
    for (int v : { 5, -1, 11 })
        s->mfSetValue(v);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(s->mfGetValue(), 5);
    s->mfSetValue(10);
    EXPECT_EQ(s->mThumb[0], 14 + 58);
    s->mfSetRange(3, 3);
    EXPECT_EQ(s->mThumb[0], 14);
}

TEST_F(BarTest, PressesBesideTheThumbStepByOneOrThePage)
{
    auto* s = Slider(10, 100);
    s->mfSetPage(3);
    s->mfSetValue(5);           // thumb at 43..54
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
    std::unique_ptr<CScrollBar> owned(new CScrollBar(BAR_HORIZONTAL));
    CScrollBar& bar = *owned;
    bar.mfSetRange(0, 100);
    bar.mfSetPage(5);
    bar.mfSetProportional(true);
    EXPECT_EQ(bar.mThumb[2], 0);
    bar.mfSetSize(50, 10);
    bar.mfSetProportional(true);
    EXPECT_EQ(bar.mThumb[2], 10);
    // Products in 64 bits.
    bar.mfSetProportional(false);
    bar.mfSetRange(0, 2000000000);
    bar.mfSetValue(1999999999);
    EXPECT_EQ(bar.mThumb[0], 39);
}

TEST_F(BarTest, VerticalBarMovesItsOwnersRowsBeforeOnChange)
{
    static int first;
    static std::vector<int> order;
    order.clear();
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
    EXPECT_EQ(pics[3].x, 10 + 45);
    EXPECT_EQ(pics[3].y, 22);
    EXPECT_FLOAT_EQ(pics[3].mColor.a, 1);
}

} // namespace
