#pragma once
// A render object that records the slot calls it gets. Text drawing moves the
// engine's text cursor as a driver would: every text line is mnLineHeight
// high and every glyph mnCharWidth wide.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "RenderDll/Common/RGBA.h"
#include "StubRender.h"

struct SEffector;
class CModel;

struct SRenderCall
{
    std::string mName;          // slot name
    std::string mText;          // text drawn, or the picture's name
    int         x = 0, y = 0;   // text cursor at the call, or destination
    int         w = 0, h = 0;
    int         mnFlags = 0;
    int         mnFont = 0;
    SScreenRect mSrc = {};
    SRGBA       mColor = {};
};

class CRecordingRender : public CStubRender
{
public:
    std::vector<SRenderCall>   mCalls;
    std::map<std::string, int> mPics;
    int mnLineHeight = 10;
    int mnCharWidth = 8;
    int mbLockFails = 0;
    std::function<void()> mOnDrawText;  // runs inside every text draw
    // Effectors handed out by name, index = position + 1.
    std::vector<std::string> mEffectors;
    std::deque<SEffector*>   mEffectorRecords;
    // Models handed out by name, index = position + 1.
    std::vector<std::string> mModels;
    std::deque<std::unique_ptr<CModel>> mModelRecords;
    // 32-bit pixels (red first) a picture hands out, by picture id.
    struct SPixels
    {
        int w = 0, h = 0;
        std::vector<unsigned char> mData;
    };
    std::map<int, SPixels> mPixels;

    CRecordingRender();
    ~CRecordingRender() override;

    // Every font gets count glyphs of w x h, the glyph of code c at (c, 0);
    // spacing and space width as given.
    void mfSetFontRecord(int count, int w, int h, int spacing, int spaceWidth);
    std::string mfEffectorName(int index) const;
    // The characters drawn, in order.
    std::string mfDrawnChars() const;

    // Calls of one slot, in order.
    std::vector<SRenderCall> mfCalls(const char* name) const;
    int         mfCount(const char* name) const { return (int)mfCalls(name).size(); }
    std::vector<std::string> mfTexts() const;
    std::string mfPicName(int pic) const;
    // Width of a text as laid out: markup takes no room, a tab code moves the pen.
    int         mfWidth(const char* text) const;

    // Text.
    int    mfDrawText(const char* text, int flags, int maxX, int flush) override;
    char** mfLayoutTextEx(const char* text, int font, int* widest, int* height) override;
    int    mfSetFont(int font) override;
    int    mfGetCharStep(int c) override;

    int      mfLock(int unused, float eyeOffset, float time, float gameTime) override;
    int      mfClear(float r, float g, float b, float a, int flags) override;
    int      mfDrawPicForNum(int pic, int x, int y, int w, int h, int flags) override;
    int      mfDrawPartialPicForNum(int pic, SScreenRect* dst, SScreenRect* src,
                                    const SRGBA* color, int blend) override;
    int      mfLoadPic(const char* name, int blend) override;
    int      mfGetPicForNum(int pic, unsigned char** pixels, int* width, int* height, int* texId) override;

    int        mfDrawChar(int c, int x, int y, const SRGBA* color, float sx, float sy) override;
    SEffector* mfEfForName(const char* name, int lightmap, int type, int flags) override;
    int        mfDrawPartialEfForNum(int ef, SScreenRect* dst, SScreenRect* src, const SRGBA* color) override;
    int        mfClearRenderList() override;
    void       mfDrawRenderList(int sort) override;
    CModel*    mfLoadModel(const char* name, int flags) override;

    // The other slots are noted by name only.
    void mfNote(const char* name) override { SRenderCall c; c.mName = name; mCalls.push_back(c); }
};
