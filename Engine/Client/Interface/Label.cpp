// Labels and images.
#include "Engine/Client/Interface/Label.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cstring>

// Shows text and pictures that take no input. A label keeps its own copy of the text and, unless
// it is a single line, splits it into words that mfLayout measures and places; drawing then prints
// them at the stored positions. New text, a new size and preparing all run the layout again. An
// image holds one picture and draws it at its own position.
static char* CopyText(const char* text, size_t n)
{
    char* copy = (char*)gpMalloc->Malloc(n + 1, "CLabel");
    if (copy)
    {
        memcpy(copy, text, n);
        copy[n] = 0;
    }
    return copy;
}

static void FreeBlock(void* block)
{
    if (block)
        gpMalloc->Free(block);
}

CLabel::CLabel(int x, int y, const char* text, const SRGBA& color, bool oneLine)
{
    mnFont = 2;
    mbOneLine = oneLine;
    mfSetPos(x, y);
    mfSetText(text);
    mfSetColour(color);
}

CLabel::~CLabel()
{
    mfClearWords();
    FreeBlock(mpWords);
    FreeBlock(mpText);
}

void CLabel::mfClearWords()
{
    // Only the word texts are freed; the array and its capacity stay for the next layout.
    for (int k = 0; k < mnWords; k++)
        FreeBlock(mpWords[k].mpText);
    mnWords = 0;
}

void CLabel::mfSetText(const char* text)
{
    if (!text)
        text = "";
    // Copied before the old text is freed, so the caller may pass the label's own text.
    char* copy = CopyText(text, strlen(text));
    FreeBlock(mpText);
    mpText = copy;
    if (!copy && gpSystem)
        gpSystem->mfPrintf(4, "  Error '%s' in label\n", text);
    mfLayout();
}

void CLabel::mfSetColour(const SRGBA& color)
{
    // Kept as well as given to the present words, because the next layout builds new words from
    // it.
    mColor = color;
    for (int k = 0; k < mnWords; k++)
        mpWords[k].mColor = color;
}

void CLabel::mfSetSize(int w, int h)
{
    CMessageReceiver::mfSetSize(w, h);
    mfLayout();
}

void CLabel::mfPrepare()
{
    CMessageReceiver::mfPrepare();
    mfLayout();
}

void CLabel::mfLayout()
{
    if (mbOneLine)
        return;
    mfClearWords();
    if (!mpText)
        return;
    for (const unsigned char* p = (const unsigned char*)mpText; *p;)
    {
        // Everything up to 32 separates words, so a line break in the text counts as a space. The
        // unsigned pointer keeps characters above 127 from reading as negative.
        if (*p <= 32)
        {
            p++;
            continue;
        }
        const unsigned char* start = p;
        while (*p > 32)
            p++;
        if (mnWords == mnWordMax)
        {
            // Capacity goes 16, 32, 64. If growing fails, the old array stays valid and the words
            // found so far are kept.
            int max = mnWordMax ? mnWordMax * 2 : 16;
            void* grown = mpWords ? gpMalloc->Realloc(mpWords, sizeof(SLabelWord) * max, "CLabel")
                                  : gpMalloc->Malloc(sizeof(SLabelWord) * max, "CLabel");
            if (!grown)
                break;
            mpWords = (SLabelWord*)grown;
            mnWordMax = max;
        }
        SLabelWord& w = mpWords[mnWords];
        memset(&w, 0, sizeof w);
        w.mpText = CopyText((const char*)start, (size_t)(p - start));
        if (!w.mpText)
            break;
        w.mColor = mColor;
        w.mnFont = 2;
        // Counted only once its text exists, so mfClearWords and the drawing never meet a
        // half-built word.
        mnWords++;
    }
    // The words are ready but cannot be measured yet; mfPrepare or a later mfSetSize runs the
    // layout again.
    if (!mpOwner || !mnWidth || !gpRender)
        return;
    gpRender->mfSetFont(2);
    if (!mpOwner->mfTextWidth("Test"))
        return;
    for (int k = 0; k < mnWords; k++)
        mpWords[k].mnWidth = mpOwner->mfTextWidth(mpWords[k].mpText);
    int space = mpOwner->mfTextWidth(" ");
    int h = mpOwner->mfCharHeight("A");
    int step = h + h / 2;

    // Places words [first, end) on one line at y.
    auto place = [&](int first, int end, int y, bool justify) {
        int count = end - first;
        int gap = space;
        if (justify && count >= 2)
        {
            int sum = 0;
            for (int k = first; k < end; k++)
                sum += mpWords[k].mnWidth;
            // In a width of 200, three words totalling 150 with a space of 5 get 5 + (200 - 150 -
            // 15) / 2 = 22.
            gap = space + (mnWidth - sum - count * space) / (count - 1);
        }
        int x = 0;
        for (int k = first; k < end; k++)
        {
            mpWords[k].mnX = x;
            mpWords[k].mnY = y;
            x += mpWords[k].mnWidth + gap;
        }
        // That gap would end the line at 194, so the last word is moved to touch the right edge.
        if (justify && count >= 2)
            mpWords[end - 1].mnX = mnWidth - mpWords[end - 1].mnWidth;
    };

    int y = 0, first = 0;
    long long pen = 0;
    for (int k = 0; k < mnWords; k++)
    {
        pen += mpWords[k].mnWidth + space;
        // The space after the last word does not count: words of 60 and 35 with a space of 5 just
        // fit a width of 100.
        if (pen - space > mnWidth)
        {
            place(first, k, y, mbJustify != 0);
            y += step;
            first = k;
            pen = mpWords[k].mnWidth + space;
        }
    }
    // The last line keeps normal spacing even in a justified label.
    place(first, mnWords, y, false);
}

void CLabel::mfDraw()
{
    if (!mpText || !mpOwner || !mbVisible)
        return;
    if (mbOneLine)
        mpOwner->mfPrintChild(this, 0, 0, &mColor, mpText, mnFont, true, 1, 1);
    else
        for (int k = 0; k < mnWords; k++)
        {
            SLabelWord& w = mpWords[k];
            mpOwner->mfPrintChild(this, w.mnX, w.mnY, &w.mColor, w.mpText, w.mnFont, true, 1, 1);
        }
    CMessageReceiver::mfDraw();
}

CImage::CImage(int x, int y, const SWndPicture& picture)
{
    mfSetPos(x, y);
    mfSetPicture(picture);
}

void CImage::mfSetPicture(const SWndPicture& picture)
{
    mPicture.mnLeft = picture.mnLeft;
    mPicture.mnTop = picture.mnTop;
    mPicture.mnWidth = picture.mnWidth;
    mPicture.mnHeight = picture.mnHeight;
    mPicture.mfSetName(picture.mszName);
    mPicture.mColor = picture.mColor;
    mPicture.mfResolve();
}

void CImage::mfResolvePictures() { mPicture.mfResolve(); }

void CImage::mfDraw()
{
    if (mPicture.mnLeft == -1 || !mpOwner || !mbVisible)
        return;
    CMessageReceiver::mfDraw();
    mpOwner->mfDrawChildPicture(this, 0, 0, &mPicture);
}
