// The recording render object. The device-independent slots come from the
// render interface's base, which reads the services record of a driver; the
// device slots not written here are the stub's, noted by name.
#include "RecordingRender.h"
#include "Engine/App/EngineServices.h"
#include "Engine/Client/Screen.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/Models/Model.h"
#include "Shared/Malloc/MallocWindows.h"
#include <cstring>

SEngineServices gServices;

CRecordingRender::CRecordingRender()
{
    mnWidth = 640;
    mnHeight = 480;
    mnColorBits = 32;
}

// Gives copies in call order, so the result does not change when more calls are recorded.
std::vector<SRenderCall> CRecordingRender::mfCalls(const char* name) const
{
    std::vector<SRenderCall> out;
    for (auto& c : mCalls)
        if (c.mName == name)
            out.push_back(c);
    return out;
}

std::vector<std::string> CRecordingRender::mfTexts() const
{
    std::vector<std::string> out;
    for (auto& c : mfCalls("mfDrawText"))
        out.push_back(c.mText);
    return out;
}

std::string CRecordingRender::mfPicName(int pic) const
{
    // The map leads from name to number, so the search goes by value; a number it does not hold
    // gives "".
    for (auto& p : mPics)
        if (p.second == pic)
            return p.first;
    return "";
}

// Follows a pen through the text: each plain character adds mnCharWidth, a newline puts the pen
// back to 0, and the furthest position reached is the result. With a character width of 8,
// "ab\ncde" gives 24.
int CRecordingRender::mfWidth(const char* text) const
{
    int pen = 0, widest = 0;
    for (const char* p = text; *p; p++)
    {
        if (*p == '\n')
            pen = 0;
        else if (p[0] == '\\' && (p[1] == 'b' || p[1] == 'c'))
        {
            // A \b or \c code takes no width up to and including its closing bar. Without a bar
            // the rest of the text is not measured.
            const char* bar = strchr(p, '|');
            if (!bar)
                break;
            p = bar;
        }
        else if (p[0] == '\\' && p[1] == 't')
        {
            char* end;
            // The number after \t is a pen position, not a distance: with a character width of 8,
            // "\t40x" sets the pen to 40 and the x takes it to 48.
            pen = (int)strtol(p + 2, &end, 10);
            // The loop's own step follows, so p stops one short of end. Without digits strtol
            // gives 0 and leaves end right after the t.
            p = end - 1;
        }
        else
            pen += mnCharWidth;
        if (pen > widest)
            widest = pen;
    }
    return widest;
}

// Counts lines with a trailing newline ending the last one rather than opening another: "" is 0,
// "a" and "a\n" are 1, "a\n\nb" is 3.
static int TextLines(const char* text)
{
    int lines = 0;
    for (const char* p = text; *p;)
    {
        const char* nl = strchr(p, '\n');
        lines++;
        if (!nl)
            break;
        p = nl + 1;
    }
    return lines;
}

int CRecordingRender::mfDrawText(const char* text, int flags, int maxX, int flush)
{
    SRenderCall c;
    c.mName = "mfDrawText";
    c.mText = text;
    // The position is noted before the text cursor moves, so it is where this text starts.
    c.x = gnTextX;
    c.y = gnTextY;
    c.mnFlags = flags;
    c.mnFont = mnCurFont;
    mCalls.push_back(c);
    int h = TextLines(text) * mnLineHeight;
    // Flag 2 moves the cursor up instead of down. Two lines of height 16 take gnTextY from 100 to
    // 68 with it and to 132 without.
    if (flags & 2)
        gnTextY -= h;
    else
        gnTextY += h;
    // Called last, so the callback finds this call recorded and the cursor already moved.
    if (mOnDrawText)
        mOnDrawText();
    return 1;
}

char** CRecordingRender::mfLayoutTextEx(const char* text, int font, int* widest, int* height)
{
    // Only the measures are worked out; the list of lines is always empty. It is static, so the
    // pointer stays valid and is not the caller's to free.
    static char* none[1] = { nullptr };
    if (widest)
        *widest = mfWidth(text);
    if (height)
        *height = TextLines(text) * mnLineHeight;
    return none;
}

int CRecordingRender::mfSetFont(int font)
{
    SRenderCall c;
    c.mName = "mfSetFont";
    c.mnFont = font;
    mCalls.push_back(c);
    return CRender3D::mfSetFont(font);
}

int CRecordingRender::mfGetCharStep(int) { return mnLineHeight; }

int CRecordingRender::mfLock(int, float, float, float)
{
    mfNote("mfLock");
    // The attempt is noted even when mbLockFails makes it return 0, so a test can count failed
    // locks too.
    return !mbLockFails;
}

int CRecordingRender::mfClear(float r, float g, float b, float a, int flags)
{
    SRenderCall c;
    c.mName = "mfClear";
    c.mColor = { r, g, b, a };
    c.mnFlags = flags;
    mCalls.push_back(c);
    return 1;
}

int CRecordingRender::mfDrawPicForNum(int pic, int x, int y, int w, int h, int flags)
{
    SRenderCall c;
    c.mName = "mfDrawPicForNum";
    // Kept by name, so a test need not know the order of loading; a number not in mPics leaves the
    // text empty.
    c.mText = mfPicName(pic);
    c.x = x;
    c.y = y;
    c.w = w;
    c.h = h;
    c.mnFlags = flags;
    mCalls.push_back(c);
    return 1;
}

// Reads dst, src and color without a check, so none of them may be null. The blend value is kept
// in mnFlags.
int CRecordingRender::mfDrawPartialPicForNum(int pic, SScreenRect* dst, SScreenRect* src, const SRGBA* color,
                                             int blend)
{
    SRenderCall c;
    c.mName = "mfDrawPartialPicForNum";
    c.mText = mfPicName(pic);
    c.x = dst->x;
    c.y = dst->y;
    c.w = dst->w;
    c.h = dst->h;
    c.mSrc = *src;
    c.mColor = *color;
    c.mnFlags = blend;
    mCalls.push_back(c);
    return 1;
}

int CRecordingRender::mfLoadPic(const char* name, int blend)
{
    SRenderCall c;
    c.mName = "mfLoadPic";
    c.mText = name;
    c.mnFlags = blend;
    mCalls.push_back(c);
    auto it = mPics.find(name);
    if (it != mPics.end())
        return it->second;
    // Numbers follow the order of first loading and start at 1, which leaves 0 free to mean no
    // picture. Loading a name again is recorded as a call but gives the old number.
    int n = (int)mPics.size() + 1;
    mPics[name] = n;
    return n;
}

CRecordingRender::~CRecordingRender()
{
    // The effector records are made with new in mfEfForName and belong to this object, so pointers
    // to them end with it.
    for (SEffector* e : mEffectorRecords)
        delete e;
}

void CRecordingRender::mfSetFontRecord(int count, int w, int h, int spacing, int spaceWidth)
{
    // All fonts get the same measures, so a test sees the same layout whichever font is set.
    for (SFontInfo& f : mFonts)
    {
        f.mnGlyphs = count;
        f.mnSpacing = spacing;
        f.mnSpaceWidth = spaceWidth;
        f.mnLineHeight = h;
        // The loop stops at the size of the glyph table even for a larger count. The first field
        // differs from glyph to glyph, so a test can tell by it which one was used.
        for (int k = 0; k < count && k < MAX_FONT_GLYPHS; k++)
            f.mGlyphs[k] = { (int16_t)(k + FONT_FIRST_CHAR), 0, (int16_t)w, (int16_t)h };
    }
}

std::string CRecordingRender::mfEffectorName(int index) const
{
    // Effector numbers count from 1 and the vector from 0: number 1 is mEffectors[0]. Numbers
    // outside the range give "".
    return index >= 1 && index <= (int)mEffectors.size() ? mEffectors[index - 1] : "";
}

std::string CRecordingRender::mfDrawnChars() const
{
    std::string out;
    // The character code is in mnFlags, where mfDrawChar puts it.
    for (auto& c : mCalls)
        if (c.mName == "mfDrawChar")
            out += (char)c.mnFlags;
    return out;
}

int CRecordingRender::mfGetPicForNum(int pic, unsigned char** pixels, int* width, int* height, int* texId)
{
    auto it = mPixels.find(pic);
    // Only pictures with an entry in mPixels are served; for others the outputs stay untouched.
    if (it == mPixels.end())
        return 0;
    // Each output pointer may be null. The pixels are a new copy from gpMalloc on each call, and
    // the extra byte keeps the request above zero when the picture has no data.
    if (pixels)
    {
        *pixels = (unsigned char*)gpMalloc->Malloc(it->second.mData.size() + 1, "malloc");
        memcpy(*pixels, it->second.mData.data(), it->second.mData.size());
    }
    if (width)
        *width = it->second.w;
    if (height)
        *height = it->second.h;
    if (texId)
        *texId = pic;
    return 1;
}

int CRecordingRender::mfDrawChar(int ch, int x, int y, const SRGBA* color, float sx, float sy)
{
    SRenderCall c;
    c.mName = "mfDrawChar";
    // The record has no field of its own for the character, so mnFlags carries it; the two scales
    // are not recorded.
    c.mnFlags = ch;
    c.x = x;
    c.y = y;
    c.mnFont = mnCurFont;
    c.mColor = *color;
    mCalls.push_back(c);
    return 1;
}

SEffector* CRecordingRender::mfEfForName(const char* name, int lightmap, int type, int flags)
{
    SRenderCall c;
    c.mName = "mfEfForName";
    c.mText = name;
    // The position fields are reused here: x holds the lightmap and y the type.
    c.x = lightmap;
    c.y = type;
    c.mnFlags = flags;
    mCalls.push_back(c);
    // A known name gives the same record whatever lightmap, type or flags are asked for. Names and
    // records are added together, so index k means the same effector in both vectors.
    for (size_t k = 0; k < mEffectors.size(); k++)
        if (mEffectors[k] == name)
            return mEffectorRecords[k];
    mEffectors.push_back(name);
    SEffector* e = new SEffector();
    // Taken after the name was added, so the first effector gets 1, the number mfEffectorName
    // expects.
    e->mnIndex = (int)mEffectors.size();
    mEffectorRecords.push_back(e);
    return e;
}

int CRecordingRender::mfDrawPartialEfForNum(int ef, SScreenRect* dst, SScreenRect* src, const SRGBA* color)
{
    SRenderCall c;
    c.mName = "mfDrawPartialEfForNum";
    // Turns the number back into the name given to mfEfForName; dst, src and color must not be
    // null.
    c.mText = mfEffectorName(ef);
    c.x = dst->x;
    c.y = dst->y;
    c.w = dst->w;
    c.h = dst->h;
    c.mSrc = *src;
    c.mColor = *color;
    mCalls.push_back(c);
    return 1;
}

int CRecordingRender::mfClearRenderList()
{
    mfNote("mfClearRenderList");
    return 1;
}

void CRecordingRender::mfDrawRenderList(int) { mfNote("mfDrawRenderList"); }

CModel* CRecordingRender::mfLoadModel(const char* name, int flags)
{
    SRenderCall c;
    c.mName = "mfLoadModel";
    c.mText = name;
    c.mnFlags = flags;
    mCalls.push_back(c);
    // Models are matched by name alone; other flags still give the same record.
    for (size_t k = 0; k < mModels.size(); k++)
        if (mModels[k] == name)
            return mModelRecords[k].get();
    mModels.push_back(name);
    // Each model is allocated on its own, so pointers handed out stay good when the vector grows.
    mModelRecords.push_back(std::make_unique<CModel>());
    mModelRecords.back()->mnIndex = (int)mModels.size();
    return mModelRecords.back().get();
}
