// Option rows and lists.
#include "Engine/Client/Interface/Lists.h"
#include "Engine/Client/Interface/Menu.h"
#include "RenderDll/Common/Render3D.h"
#include "System/Win32/SystemDriver.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>

// Provides the rows of options and the scrolling lists of the menus. An option row lays its items
// out from left to right, wraps them, and uses the same hit rectangles for clicks and hover.
// CRowList holds what the lists share, namely the visible range, selection, hover and scroll bar,
// while CListBox and CMultiColumnList store the rows and draw them through mfDrawRow. Each added
// row runs mfRowsChanged, which has no effect until the list has an owner, so mfPrepare runs it
// again.
char* CopyWndText(const char* text)
{
    if (!text)
        text = "";
    size_t n = strlen(text);
    char* copy = (char*)malloc(n + 1);
    memcpy(copy, text, n + 1);
    return copy;
}

// For texts from CopyWndText, which come from malloc and not from gpMalloc.
void FreeWndText(char* text) { free(text); }

// Glyph height of "0" in the menus' font 2; never 0, rows divide by it.
static int RowHeight(CWindow* owner)
{
    if (!owner)
        return 1;
    if (gpRender)
        gpRender->mfSetFont(2);
    return std::max(1, owner->mfCharHeight("0"));
}

// --- option row ---

COptionRow::COptionRow(int x, int y, int width, int type)
{
    mfSetPos(x, y);
    mfSetSize(width, 0);
    mnHovered = -1;
    if (type == 1)
    {
        // The order gives the values: Yes is item 0 and No is item 1.
        mfAddItem(MenuText("Yes"));
        mfAddItem(MenuText("No"));
    }
}

COptionRow::~COptionRow()
{
    for (int k = 0; k < mnItems; k++)
    {
        FreeWndText(mpItems[k]->mpszText);
        delete mpItems[k];
    }
}

bool COptionRow::mfAddItem(const char* text)
{
    if (mnItems >= OPTION_MAX_ITEMS)
    {
        SystemPrintf(3, "Option row: no room for \"%s\"\n", text ? text : "");
        return false;
    }
    SOptionItem* item = new SOptionItem();
    item->mpszText = CopyWndText(text);
    mpItems[mnItems++] = item;
    // Does nothing while the row has no owner to measure text with; mfPrepare lays out the items
    // added before that.
    mfLayout();
    return true;
}

void COptionRow::mfLayout()
{
    if (!mpOwner)
        return;
    const int box = 13;
    int g = RowHeight(mpOwner);
    int boxOffset, textOffset, rowHeight;
    // Whichever is lower, box or text, is shifted down against the other. A glyph height of 9
    // gives a text offset of 5 in a row of 13; a height of 21 gives a box offset of 4 in a row of
    // 21.
    if (g < box)
    {
        boxOffset = 0;
        textOffset = (box - g) / 2 + 3;
        rowHeight = box;
    }
    else
    {
        boxOffset = (g - box) / 2;
        textOffset = 0;
        rowHeight = g;
    }
    int64_t pen = 0, rowY = 0;
    for (int k = 0; k < mnItems; k++)
    {
        SOptionItem* item = mpItems[k];
        int64_t textWidth = mpOwner->mfTextWidth(item->mpszText);
        // An item at the start of a line stays there even if it is too wide, so no line is left
        // empty. In a width of 200, two items with texts of 80 share a line: the second starts at
        // 105 and ends at exactly 200.
        if (pen > 0 && pen + 15 + textWidth > mnWidth)
        {
            rowY += rowHeight + 2;
            pen = 0;
        }
        item->mnBoxX = (int)pen;
        item->mnBoxY = (int)(rowY + boxOffset);
        item->mnTextX = (int)(pen + 15);
        item->mnTextY = (int)(rowY + textOffset);
        SetWndRect(item->mHit, (int)pen, (int)rowY, (int)std::min<int64_t>(15 + textWidth, INT32_MAX), rowHeight);
        pen += 15 + textWidth + 10;
        // The caps keep the 64-bit sums within int for the casts above, however long the texts
        // are.
        pen = std::min<int64_t>(pen, INT32_MAX / 2);
        rowY = std::min<int64_t>(rowY, INT32_MAX / 2);
    }
    // The height only grows here; it starts at 0 in the constructor and follows the number of
    // lines.
    mnHeight = std::max<int>(mnHeight, (int)(rowY + rowHeight));
}

void COptionRow::mfPrepare()
{
    mUnselectedBox.mfSet("Window", 27, 3, 10, 13, 0, 0, 0, 1);
    mHoveredBox = mUnselectedBox;
    mSelectedBox.mfSet("Window", 38, 3, 10, 13, 0, 0, 0, 1);
    mfResolvePictures();
    CMessageReceiver::mfPrepare();
    mfLayout();
    mnHovered = -1;
}

void COptionRow::mfResolvePictures()
{
    mUnselectedBox.mfResolve();
    mHoveredBox.mfResolve();
    mSelectedBox.mfResolve();
}

void COptionRow::mfDraw()
{
    if (!mpOwner || !mbVisible)
        return;
    mfPulse();
    for (int k = 0; k < mnItems; k++)
    {
        SOptionItem* item = mpItems[k];
        // A copy, so the pulsing alpha is not left behind in the shared picture. Selection is
        // tested first, so a selected item does not pulse.
        SWndPicture box = mUnselectedBox;
        SRGBA color = { 0, 0, 0, 1 };
        if (k == mnSelected)
            box = mSelectedBox;
        else if (k == mnHovered)
        {
            box = mHoveredBox;
            box.mColor.a = color.a = mPulse;
        }
        mpOwner->mfDrawChildPicture(this, item->mnBoxX, item->mnBoxY, &box);
        mpOwner->mfPrintChild(this, item->mnTextX, item->mnTextY, &color, item->mpszText, 2, true, 1, 1);
    }
    CMessageReceiver::mfDraw();
}

void COptionRow::mfMouseDown(int x, int y, int)
{
    for (int k = 0; k < mnItems; k++)
        if (CWindow::mfInRect(mpItems[k]->mHit, x, y))
        {
            // The callback also runs when the item clicked was already selected.
            mnSelected = k;
            if (mpfnOnSelect)
                mpfnOnSelect(this);
        }
}

void COptionRow::mfMouseMove(int x, int y)
{
    // Between items the last one hovered stays marked, until the mouse leaves the row.
    for (int k = 0; k < mnItems; k++)
        if (CWindow::mfInRect(mpItems[k]->mHit, x, y))
            mnHovered = k;
}

void COptionRow::mfMouseEnter() { mbInside = 1; }

void COptionRow::mfMouseLeave()
{
    mbInside = 0;
    mnHovered = -1;
}

bool COptionRow::mfCanFocus() { return true; }

// --- lists ---

CRowList::CRowList(int x, int y, int width, int height, int barInset, bool strip)
{
    mnBarInset = barInset;
    SRGBA black = { 0, 0, 0, 1 };
    mDefSelected = mDefHovered = mDefNormal = black;
    mnRowHeight = 1;
    // The bar reports its position through mfScroll. It has to exist before the size and position
    // are set below, since both calls move it.
    mpBar = new CVScrollBar(this, mfScroll, strip);
    mpBar->mfSetPos(x + width - barInset, y);
    mpBar->mfSetSize(20, height);
    mpBar->mfHide();
    mfSetSize(width, height);
    mfSetPos(x, y);
}

CRowList::~CRowList()
{
    if (!mpBar)
        return;
    // The window owns a bar it holds; a bar never added goes with the list.
    if (mpBar->mpOwner)
        mpBar->mpRowOwner = nullptr;
    else
        delete mpBar;
}

// Moves the range of shown rows, where mnLast is one past the end: first 3 with 12 visible rows
// gives 3 to 14.
void CRowList::mfScroll(CMessageReceiver* owner, int first)
{
    CRowList* list = static_cast<CRowList*>(owner);
    list->mnFirst = first;
    list->mnLast = first + list->mnVisibleRows;
}

// The bar is a child of the window, not of the list, so it does not move along by itself.
void CRowList::mfPlaceBar()
{
    if (mpBar)
        mpBar->mfSetPos(mnX + mnWidth - mnBarInset, mnY);
}

void CRowList::mfSetPos(int x, int y)
{
    CMessageReceiver::mfSetPos(x, y);
    mfPlaceBar();
}

void CRowList::mfSetSize(int w, int h)
{
    CMessageReceiver::mfSetSize(w, h);
    mfPlaceBar();
    if (mpBar)
        mpBar->mfSetSize(20, h);
}

void CRowList::mfSetColours(const SRGBA& normal, const SRGBA& hovered, const SRGBA& selected)
{
    mDefNormal = normal;
    mDefHovered = hovered;
    mDefSelected = selected;
}

// Works out how many rows fit and goes back to the top, so adding a row also resets the scrolling.
void CRowList::mfRowsChanged()
{
    if (!mpOwner)
        return;
    int count = mfRowCount();
    mnVisibleRows = mnHeight / std::max(1, mnRowHeight);
    mnFirst = 0;
    if (mnVisibleRows < count)
    {
        mnLast = mnVisibleRows;
        if (mpBar)
        {
            // The range is that of the first shown row. With a height of 200 and rows of 16, 12
            // fit; 30 rows give 0 to 18, and at 18 the last row is at the bottom.
            mpBar->mfSetRange(0, count - mnVisibleRows);
            mpBar->mfSetPage(1);
            mpBar->mfShow();
        }
    }
    else
        mnLast = count;
}

void CRowList::mfSelect(int i)
{
    // An index out of range leaves the selection as it was.
    if (i < 0 || i >= mfRowCount())
        return;
    mnSelected = i;
    if (!mpBar)
        return;
    // Scrolls no further than needed. With 12 visible rows, selecting row 20 from above asks for
    // 20 - 12 + 1 = 9, which puts it on the last line.
    if (i < mnFirst)
        mpBar->mfSetValue(i);
    else if (i >= mnLast)
        mpBar->mfSetValue(i - mnVisibleRows + 1);
}

void CRowList::mfPrepare()
{
    mnRowHeight = RowHeight(mpOwner);
    mBorder.mfSet("White", 0, 0, 16, 16, 0, 0, 0, 1);
    mField.mfSet("White", 0, 0, 16, 16, 1, 1, 1, 1);
    mSelectionBar.mfSet("White", 0, 0, 16, 16, 0.5f, 0.5f, 0.5f, 1);
    mfResolvePictures();
    CMessageReceiver::mfPrepare();
    // Adds the bar on the first preparation only; preparing again under the same owner skips this.
    if (mpOwner && mpBar && mpBar->mpOwner != mpOwner)
    {
        // The bar's visibility is carried across the add, so a bar that was hidden stays hidden.
        bool shown = mpBar->mbVisible;
        mpOwner->mfAddChild(mpBar);
        mpBar->mbVisible = shown;
    }
    // Comes last, as it needs the row height measured above and may show the bar.
    mfRowsChanged();
}

void CRowList::mfResolvePictures()
{
    mBorder.mfResolve();
    mField.mfResolve();
    mSelectionBar.mfResolve();
}

void CRowList::mfPrintCell(int x, int y, const char* text, const SListColours& colours, bool hovered,
                           bool selectedText)
{
    if (selectedText)
    {
        SRGBA c = colours.mSelected;
        mpOwner->mfPrintChild(this, x, y, &c, text, 2, false, 1, 1);
    }
    // A local copy, so the pulse does not change the colours stored for the cell.
    SRGBA c = hovered ? colours.mHovered : colours.mNormal;
    if (hovered)
        c.a = mPulse;
    mpOwner->mfPrintChild(this, x, y, &c, text, 2, false, 1, 1);
}

void CRowList::mfDraw()
{
    if (!mpOwner || !mbVisible)
        return;
    mfPulse();
    CMessageReceiver::mfDraw();
    int border[4], field[4], bar[4];
    SetWndRect(border, 0, 0, mnWidth, mnHeight);
    // One unit smaller on each side, which leaves the black picture beneath visible as a thin
    // border.
    SetWndRect(field, 1, 1, mnWidth - 2, mnHeight - 2);
    mpOwner->mfDrawChildPictureIn(this, border, &mBorder);
    mpOwner->mfDrawChildPictureIn(this, field, &mField);
    // Scrolling can set mnLast beyond the rows there are, so the end is cut to the count before
    // mfDrawRow indexes them.
    int end = std::min(mnLast, mfRowCount());
    for (int i = std::max(0, mnFirst); i < end; i++)
    {
        int y = (i - mnFirst) * mnRowHeight + 1;
        bool selected = i == mnSelected;
        if (selected)
        {
            SetWndRect(bar, 2, y, mnWidth - 4, mnRowHeight);
            mpOwner->mfDrawChildPictureIn(this, bar, &mSelectionBar);
        }
        // The selected text colour needs mbMark, which is set by a press and cleared on release or
        // when the mouse leaves; the grey bar stays.
        mfDrawRow(i, y, i == mnHovered, selected && mbMark);
    }
}

void CRowList::mfMouseDown(int x, int y, int button)
{
    // With mnFirst at 4 and rows of 16, y = 35 gives row 6. The sum is 64-bit so that it cannot
    // overflow, and a click below the last row keeps the selection.
    int64_t row = (int64_t)mnFirst + y / std::max(1, mnRowHeight);
    if (y >= 0 && row < mfRowCount())
        mnSelected = (int)row;
    mbMark = 1;
    CMessageReceiver::mfMouseDown(x, y, button);
}

void CRowList::mfMouseMove(int, int y)
{
    int64_t row = (int64_t)y / std::max(1, mnRowHeight) + mnFirst;
    // May lie past the last row; mfDraw only compares it with rows it draws, so nothing lights up
    // then.
    mnHovered = row < INT32_MIN ? -1 : row > INT32_MAX ? -1 : (int)row;
}

void CRowList::mfMouseUp(int, int, int) { mbMark = 0; }
void CRowList::mfMouseLeave() { mbMark = 0; }

void CRowList::mfHide()
{
    CMessageReceiver::mfHide();
    // As a separate child of the window, the bar would otherwise stay on screen without its list.
    if (mpBar)
        mpBar->mfHide();
}

void CRowList::mfDetach()
{
    // The bar was added to the window separately, so it has to be taken out separately.
    if (mpBar)
        mpBar->mfRemoveFromOwner();
    CMessageReceiver::mfDetach();
}

// --- list box ---

CListBox::CListBox(int x, int y, int width, int height) : CRowList(x, y, width, height, 1, true) {}

CListBox::~CListBox()
{
    for (int k = 0; k < mTexts.Num(); k++)
        FreeWndText(mTexts[k]);
}

void CListBox::mfAddItem(const char* text) { mfAddItemColoured(text, mDefSelected, mDefHovered, mDefNormal); }

void CListBox::mfAddItemColoured(const char* text, const SRGBA& selected, const SRGBA& hovered, const SRGBA& normal)
{
    mTexts.mfAddElem(CopyWndText(text));
    // Colours are stored as hovered, normal, selected, unlike the parameter order. Both arrays
    // share one index, so each text needs its colour record.
    mColours.mfAddElem({ hovered, normal, selected });
    mfRowsChanged();
}

void CListBox::mfClear()
{
    for (int k = 0; k < mTexts.Num(); k++)
        FreeWndText(mTexts[k]);
    mTexts.mfFree();
    mColours.mfFree();
    mnSelected = 0;
    mnFirst = mnLast = 0;
    // mfRowsChanged is not run here, so the bar is hidden directly.
    if (mpBar)
        mpBar->mfHide();
}

const char* CListBox::mfItem(int i) const { return i >= 0 && i < mTexts.Num() ? mTexts[i] : nullptr; }

void CListBox::mfDrawRow(int row, int y, bool hovered, bool selectedText)
{
    mfPrintCell(2, y, mTexts[row], mColours[row], hovered, selectedText);
}

// --- multi-column list ---

CMultiColumnList::CMultiColumnList(int x, int y, int width, int height) : CRowList(x, y, width, height, 0, false) {}

CMultiColumnList::~CMultiColumnList() { mfClear(); }

// A position of -1 ends the list. Positions are appended, so a second call adds columns instead of
// replacing them.
void CMultiColumnList::mfSetColumns(std::initializer_list<int> positions)
{
    for (int p : positions)
    {
        if (p == -1)
            break;
        mColumns.mfAddElem(p);
    }
}

void CMultiColumnList::mfAddRow(std::initializer_list<const char*> cells)
{
    if (cells.size() == 0 || !*cells.begin())
        return;
    SListRow* row = new SListRow();
    for (const char* text : cells)
    {
        // A null ends the row early: "a", "b", null, "c" gives two cells. A null in first place
        // adds no row at all.
        if (!text)
            break;
        row->mCells.mfAddElem(CopyWndText(text));
        row->mColours.mfAddElem({ mDefHovered, mDefNormal, mDefSelected });
    }
    mRows.mfAddElem(row);
    mfRowsChanged();
}

void CMultiColumnList::mfSetCell(int row, int column, const char* text)
{
    // Empty text is ignored like null, so a cell cannot be blanked this way. Its colours stay as
    // they are.
    if (row < 0 || row >= mRows.Num() || !text || !*text)
        return;
    SListRow* r = mRows[row];
    if (column < 0 || column >= r->mCells.Num())
        return;
    FreeWndText(r->mCells[column]);
    r->mCells[column] = CopyWndText(text);
}

void CMultiColumnList::mfSetRowColours(std::initializer_list<float> values)
{
    if (!mRows.Num())
        return;
    // Applies to the row added last, so it has to follow the mfAddRow call it belongs to.
    SListRow* r = mRows[mRows.Num() - 1];
    const float* v = values.begin();
    size_t n = 0;
    // A value of -1 ends the list. For a row of two cells, 24 values colour both, while 20 colour
    // just the first.
    while (n < values.size() && v[n] != -1)
        n++;
    // Whole records only: twelve floats a cell.
    for (int cell = 0; cell < r->mColours.Num() && (size_t)(cell + 1) * 12 <= n; cell++)
    {
        const float* c = v + cell * 12;
        r->mColours[cell] = { { c[0], c[1], c[2], c[3] }, { c[4], c[5], c[6], c[7] }, { c[8], c[9], c[10], c[11] } };
    }
}

void CMultiColumnList::mfClear()
{
    for (int k = 0; k < mRows.Num(); k++)
    {
        SListRow* r = mRows[k];
        for (int c = 0; c < r->mCells.Num(); c++)
            FreeWndText(r->mCells[c]);
        delete r;
    }
    // The columns are kept, so the list can be filled again without setting them up.
    mRows.mfFree();
    mnFirst = mnLast = 0;
}

const char* CMultiColumnList::mfCell(int row, int column) const
{
    if (row < 0 || row >= mRows.Num())
        return nullptr;
    const SListRow* r = mRows[row];
    return column >= 0 && column < r->mCells.Num() ? r->mCells[column] : nullptr;
}

void CMultiColumnList::mfDrawRow(int row, int y, bool hovered, bool selectedText)
{
    SListRow* r = mRows[row];
    // Cells beyond the last column position have no place and are not drawn; a row with fewer
    // cells leaves its remaining columns empty.
    int cells = std::min(r->mCells.Num(), mColumns.Num());
    for (int c = 0; c < cells; c++)
        mfPrintCell(mColumns[c] + 2, y, r->mCells[c], r->mColours[c], hovered, selectedText);
}
