#pragma once
// Choice controls: the option row of radio choices that wraps onto further
// rows, and the lists of one column or of cells at column positions, with a
// selection bar, a pulsing hovered row and a vertical bar when rows overflow.
#include <initializer_list>
#include "Engine/Client/Interface/ScrollBar.h"
#include "Shared/TArray.h"

enum
{
    OPTION_MAX_ITEMS = 255,
};

struct SOptionItem
{
    int   mHit[4];
    char* mpszText;
    int   mnBoxX, mnBoxY;
    int   mnTextX, mnTextY;
};

class COptionRow : public CControl
{
public:
    int          mnItems;
    SOptionItem* mpItems[OPTION_MAX_ITEMS];
    int          mnSelected;
    SWndPicture  mUnselectedBox, mHoveredBox, mSelectedBox;
    int          mnHovered;
    uint8_t      mbInside;
    WndFunc      mpfnOnSelect;

    // Type 1 starts with the localised "Yes" and "No".
    COptionRow(int x, int y, int width, int type);
    ~COptionRow() override;

    // False, with a warning, past the last item the row holds.
    bool mfAddItem(const char* text);
    void mfLayout();

    void mfPrepare() override;
    void mfResolvePictures() override;
    void mfDraw() override;
    void mfMouseDown(int x, int y, int button) override;
    void mfMouseMove(int x, int y) override;
    void mfMouseEnter() override;
    void mfMouseLeave() override;
    bool mfCanFocus() override;
};

// Hovered, normal and selected colours of a row or cell.
struct SListColours
{
    SRGBA mHovered, mNormal, mSelected;
};

// What the list box and the multi-column list share: rows shown from
// `first` up to before `last`, the selection, the pictures and the bar.
class CRowList : public CControl
{
public:
    int     mnSelected, mnHovered, mnFirst, mnLast;
    uint8_t mbMark;
    SWndPicture mBorder, mSelectionBar, mField;
    int     mnRowHeight, mnVisibleRows;
    SRGBA   mDefSelected, mDefHovered, mDefNormal;
    CVScrollBar* mpBar;

    ~CRowList() override;

    void mfSetColours(const SRGBA& normal, const SRGBA& hovered, const SRGBA& selected);
    void mfSelect(int i);
    void mfPrepare() override;
    void mfResolvePictures() override;
    void mfDraw() override;
    void mfMouseDown(int x, int y, int button) override;
    void mfMouseMove(int x, int y) override;
    void mfMouseUp(int x, int y, int button) override;
    void mfMouseLeave() override;
    void mfHide() override;
    void mfDetach() override;
    void mfSetPos(int x, int y) override;
    void mfSetSize(int w, int h) override;

    virtual int mfRowCount() const = 0;

protected:
    CRowList(int x, int y, int width, int height, int barInset, bool strip);
    // Visible rows, first, last and the bar after the rows changed.
    void mfRowsChanged();
    void mfPlaceBar();
    // The texts of one row at y, in the colours of its state.
    virtual void mfDrawRow(int row, int y, bool hovered, bool selectedText) = 0;
    void mfPrintCell(int x, int y, const char* text, const SListColours& colours, bool hovered, bool selectedText);

private:
    int mnBarInset;     // the bar sits at x + width - inset
    static void mfScroll(CMessageReceiver* owner, int first);
};

class CListBox : public CRowList
{
public:
    TArray<char*>        mTexts;
    TArray<SListColours> mColours;

    CListBox(int x, int y, int width, int height);
    ~CListBox() override;

    void mfAddItem(const char* text);
    void mfAddItemColoured(const char* text, const SRGBA& selected, const SRGBA& hovered, const SRGBA& normal);
    void mfClear();
    const char* mfItem(int i) const;
    int  mfRowCount() const override { return mTexts.Num(); }

protected:
    void mfDrawRow(int row, int y, bool hovered, bool selectedText) override;
};

struct SListRow
{
    TArray<char*>        mCells;
    TArray<SListColours> mColours;
};

class CMultiColumnList : public CRowList
{
public:
    TArray<int>       mColumns;
    TArray<SListRow*> mRows;

    CMultiColumnList(int x, int y, int width, int height);
    ~CMultiColumnList() override;

    // Column positions up to a -1.
    void mfSetColumns(std::initializer_list<int> positions);
    // A row of cells up to a null text.
    void mfAddRow(std::initializer_list<const char*> cells);
    void mfSetCell(int row, int column, const char* text);
    // The last row's colours, cell by cell (hovered, normal, selected; four
    // floats each), up to a -1.
    void mfSetRowColours(std::initializer_list<float> values);
    void mfClear();
    const char* mfCell(int row, int column) const;
    int  mfRowCount() const override { return mRows.Num(); }

protected:
    void mfDrawRow(int row, int y, bool hovered, bool selectedText) override;
};

// An owned copy of a text (an empty one for null).
char* CopyWndText(const char* text);
void  FreeWndText(char* text);
