// The edit line. Glyphs advance 8 pixels; a margin of 4 each side.
#include "MenuFixture.h"
#include "Engine/Client/Interface/EditLine.h"

namespace {

// Feeds key codes to a CEditLine and checks what they leave in its text, caret, visible slice and
// drawing. The fixture opens one 640 by 480 window and hangs the edit lines in it as children.
// Keys go straight to the control's mfKey, past the window, so focus and dispatch play no part.
// The key callback records codes in a static vector, which a lambda without captures can reach; it
// has to be cleared between uses.
class EditTest : public MenuFixture
{
protected:
    CWindowDispatcher& d = gMenu.mMain;
    CWindow* w = nullptr;
    static std::vector<int> keys;
    void SetUp() override
    {
        MenuFixture::SetUp();
        keys.clear();
        w = new CWindow();
        w->mfSetSize(640, 480);
        d.mfOpen(w, true);
    }
    CEditLine* Edit(int width, const char* text)
    {
        auto* e = new CEditLine(10, 20, width, 20, text);
        w->mfAddChild(e);
        e->mpfnOnKey = [](int code) { keys.push_back(code); };
        return e;
    }
    static void Type(CEditLine* e, std::initializer_list<int> codes)
    {
        for (int c : codes)
            e->mfKey(c, 0);
    }
};
std::vector<int> EditTest::keys;

TEST_F(EditTest, KeysEditOvertypeAndCallOnKey)
{
    // First case, traced: "abc", Backspace leaves "ab", Left puts the caret at 1, and 'x' replaces
    // the 'b' instead of pushing it on, giving "ax" with the caret at 2.
    struct Case { const char* start; std::vector<int> codes; const char* text; int caret; } cases[] = {
        { "", { 'a', 'b', 'c', 8, 1002, 'x' }, "ax", 2 },
        { "abcd", { 1002, 1002, 1002, 'Z' }, "aZcd", 2 },          // overtype
        { "abc", { 1002, 1002, 1002, 1002, 8 }, "abc", 0 },        // Backspace at 0
        { "abc", { 1009, 1003 }, "abc", 3 },                       // Delete and Right at the end
        { "abc", { 1002, 1002, 1009 }, "ac", 1 },
        { "abc", { 7, 1000, 31 }, "abc", 3 },                      // not printable
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.start);
        keys.clear();
        auto* e = Edit(200, c.start);
        for (int k : c.codes)
            e->mfKey(k, 0);
        EXPECT_STREQ(e->mszText, c.text);
        EXPECT_EQ(e->mnLength, (int)strlen(c.text));
        EXPECT_EQ(e->mnCaret, c.caret);
        // The callback sees each code, including those that change nothing, such as 7 or Backspace
        // at the start.
        EXPECT_EQ(keys, c.codes);
        w->mfDeleteChild(e->mnIndex);
    }
}

TEST_F(EditTest, LengthLimits)
{
    std::string long300(300, 'q');
    auto* e = Edit(100, long300.c_str());
    EXPECT_EQ(e->mnLength, 254);
    EXPECT_EQ(e->mnCaret, 254);
    EXPECT_EQ(strlen(e->mszText), 254u);
    std::string s253(253, 'r');
    e->mfSetText(s253.c_str());
    Type(e, { 's', 't' });          // the 254th goes in, the 255th not
    EXPECT_EQ(e->mnLength, 254);
    // Index 253 is the last slot for a character and 254 holds the terminator, so 't' is dropped
    // without disturbing either.
    EXPECT_EQ(e->mszText[253], 's');
    EXPECT_EQ(e->mszText[254], 0);
    EXPECT_EQ(e->mnLast, 254);
    EXPECT_LE(e->mnLast - e->mnFirst, 12);
    e->mfSetText(nullptr);
    EXPECT_EQ(e->mnLength, 0);
}

TEST_F(EditTest, ViewScrollsByFourCharacters)
{
    // 100 wide: room 92, eleven glyphs fit.
    auto* e = Edit(100, "");
    for (int k = 0; k < 11; k++)
        e->mfKey('a' + k, 0);
    EXPECT_EQ(e->mnFirst, 0);
    EXPECT_STREQ(e->mszVisible, "abcdefghijk");
    Type(e, { 'l' });
    EXPECT_EQ(e->mnFirst, 4);
    EXPECT_STREQ(e->mszVisible, "efghijkl");
    // Caret 12 less first visible 4 leaves eight glyphs before the caret, so it stands at 4 + 64 =
    // 68, measured from the control's own left edge.
    EXPECT_EQ(e->mCaretRect[0], 4 + 8 * 8);
    EXPECT_EQ(e->mnTextY, 5);
    EXPECT_EQ(e->mCaretRect[3], 11);
    for (int k = 0; k < 5; k++)
        e->mfKey(1002, 0);
    // Five steps left from 12 give 7, still inside the view that starts at 4, so nothing scrolls;
    // the next four reach 3 and do scroll.
    EXPECT_EQ(e->mnCaret, 7);
    EXPECT_EQ(e->mnFirst, 4);
    for (int k = 0; k < 4; k++)
        e->mfKey(1002, 0);
    EXPECT_EQ(e->mnFirst, 0);       // past the first visible: back four, never below 0
    // Width 0: nothing fits, the first visible index never goes below 0.
    auto* narrow = Edit(0, "");
    Type(narrow, { 'a' });
    EXPECT_EQ(narrow->mnFirst, 0);
    EXPECT_STREQ(narrow->mszVisible, "");
    Type(narrow, { 'b', 'c', 'd' });
    EXPECT_GE(narrow->mnFirst, 0);
    // Ten wide leaves room for 2 pixels, less than a glyph; only the bounds of the view are
    // checked here.
    auto* ten = Edit(10, "abcdef");
    EXPECT_GE(ten->mnFirst, 0);
    EXPECT_LE(ten->mnLast, ten->mnLength);
}

TEST_F(EditTest, DrawsFieldTextSuffixAndCaret)
{
    auto* e = Edit(100, "ab");
    e->mfSetSuffix("cd");
    e->mfSetFocus(true);
    render.mCalls.clear();
    e->mfDraw();
    auto pics = render.mfCalls("mfDrawPartialEfForNum");
    // In order: the outer field in black, the inner one inset by a pixel on each side (x 11, width
    // 98), and the caret, 2 wide.
    ASSERT_EQ(pics.size(), 3u);
    EXPECT_FLOAT_EQ(pics[0].mColor.r, 0);
    EXPECT_EQ(pics[1].x, 11);
    EXPECT_EQ(pics[1].w, 98);
    EXPECT_FLOAT_EQ(pics[1].mColor.r, 1);
    EXPECT_EQ(pics[2].x, 10 + 4 + 16);
    EXPECT_EQ(pics[2].w, 2);
    EXPECT_EQ(render.mfDrawnChars(), "abcd");
    auto glyphs = render.mfCalls("mfDrawChar");
    // glyphs[2] is the 'c' of the suffix: it starts right where the typed text ends, at the
    // caret's x of 30, and is blue to set it apart.
    EXPECT_EQ(glyphs[2].x, 10 + 4 + 16);
    EXPECT_FLOAT_EQ(glyphs[2].mColor.b, 1);
    EXPECT_FLOAT_EQ(glyphs[2].mColor.r, 0);
    e->mfSetFocus(false);
    render.mCalls.clear();
    e->mfDraw();
    // Without the focus the caret is left out, so only the two field pictures remain.
    EXPECT_EQ(render.mfCount("mfDrawPartialEfForNum"), 2);
}

} // namespace
