#pragma once
// The passive controls: a label (one line, or words wrapped and optionally
// justified inside its width) and an image (one picture).
#include "Engine/Client/Interface/Window.h"

struct SLabelWord
{
    char* mpText;       // own copy
    int   mnX, mnY, mnWidth;
    int   mnUnused;
    SRGBA mColor;
    int   mnFont;       // always 2
};

class CLabel : public CControl
{
public:
    SLabelWord* mpWords;
    int         mnWords;
    int         mnWordMax;
    char*       mpText;
    int         mnFont;
    int         mbJustify;
    uint8_t     mbOneLine;
    SRGBA       mColor;

    CLabel(int x, int y, const char* text, const SRGBA& color, bool oneLine);
    ~CLabel() override;

    void mfSetText(const char* text);
    void mfSetColour(const SRGBA& color);
    void mfSetSize(int w, int h) override;
    void mfPrepare() override;
    void mfDraw() override;
    void mfLayout();

private:
    void mfClearWords();
};

class CImage : public CControl
{
public:
    SWndPicture mPicture;   // left -1: nothing drawn

    CImage(int x, int y, const SWndPicture& picture);
    void mfSetPicture(const SWndPicture& picture);
    void mfResolvePictures() override;
    void mfDraw() override;
};
