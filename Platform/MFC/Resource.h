#pragma once
// A program's resources as code tables: dialog templates, strings and
// icons. The program defines the three finders below.

enum EDialogItem
{
    DI_GROUP,    // a frame holding the items up to its DI_END
    DI_END,
    DI_COLUMN,   // the following groups stand in a new column
    DI_TEXT,     // static text
    DI_ICON,     // the icon whose id is the item's id
    DI_BUTTON,   // push button; id 1 is the default one
    DI_CHECK,    // check box right of its label
    DI_RADIO,    // automatic radio button; neighbours form one group
    DI_COMBO,    // drop-down list
    DI_EDIT,     // edit box, scrolls horizontally
    DI_TRACKBAR, // horizontal trackbar
};

struct SDialogItem
{
    int                mnId;
    EDialogItem        meKind;
    const char*        mpLabel;  // '&' marks the mnemonic
    const char* const* mppItems; // the list's items, null-ended
    bool               mbDigits; // edit box takes typed digits only
};

struct SDialogTemplate
{
    int                mnId;
    const char*        mpCaption;
    const SDialogItem* mpItems;
    int                mnItems;
};

// An icon drawn from a palette and rows of palette letters.
struct SIconResource
{
    int                  mnId;
    int                  mnSize;     // width and height
    const char*          mpLetters;  // palette letters, ' ' is transparent
    const unsigned*      mpColours;  // 0xRRGGBB per letter
    const char* const*   mppRows;
};

const SDialogTemplate* AfxFindDialog(int id);
const char*            AfxFindString(int id);
const SIconResource*   AfxFindIcon(int id);
