// The recording render object. The device-independent slots come from the
// render interface's base, which reads the services record of a driver.
#include "RecordingRender.h"
#include "Engine/App/EngineServices.h"
#include "Engine/Client/Screen.h"
#include <cstring>

// Defined at namespace scope, so one record serves all render objects in the program, and whatever
// is put in it stays from one test to the next until something changes it.
SEngineServices gServices;

// The mode is fixed here instead of in mfOpen, so code that lays out a screen can read a 640 by
// 480 size without opening the render first. The fields are inherited, which is why they are
// assigned in the body.
CRecordingRender::CRecordingRender()
{
    mnWidth = 640;
    mnHeight = 480;
    mnColorBits = 32;
}

// Returns copies, so the result stays valid and unchanged while further calls are recorded. The
// name must match exactly; an unknown one gives an empty list.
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

// The map is keyed by name, so finding a number means walking it. A number that mfLoadPic never
// handed out gives an empty string, which then shows up as the text of the recorded draw.
std::string CRecordingRender::mfPicName(int pic) const
{
    for (auto& p : mPics)
        if (p.second == pic)
            return p.first;
    return "";
}

// Keeps the furthest pen position over all lines, not the last one: with 8 wide glyphs "abc\nd"
// reaches 24, drops to 0 and ends at 8, so the answer is 24. The text must not be null.
int CRecordingRender::mfWidth(const char* text) const
{
    int pen = 0, widest = 0;
    for (const char* p = text; *p; p++)
    {
        if (*p == '\n')
            pen = 0;
        else if (p[0] == '\\' && (p[1] == 'b' || p[1] == 'c'))
        {
            // A \b or \c code runs up to its bar. Stopping on the bar lets the loop's own p++ step
            // past it; without a bar the rest of the text adds no width.
            const char* bar = strchr(p, '|');
            if (!bar)
                break;
            p = bar;
        }
        else if (p[0] == '\\' && p[1] == 't')
        {
            char* end;
            // The number after \t is an absolute pen position, not a distance: "ab\t100c" goes 16,
            // 100, 108. With no digits the pen returns to 0.
            pen = (int)strtol(p + 2, &end, 10);
            // One before the end of the number, since the loop's p++ follows; otherwise the
            // character after the code would be skipped.
            p = end - 1;
        }
        else
            pen += mnCharWidth;
        // Also tested after a tab code, so a tab to 100 with nothing behind it still makes the
        // text 100 wide.
        if (pen > widest)
            widest = pen;
    }
    return widest;
}

// A newline ends a line and does not open another: "a\nb" is 2 lines, "a\n" is 1 and an empty text
// is 0, so drawing an empty text leaves the cursor where it was.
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
    // The cursor is taken before it moves below, so the record tells where this text began.
    c.x = gnTextX;
    c.y = gnTextY;
    c.mnFlags = flags;
    c.mnFont = mnCurFont;
    mCalls.push_back(c);
    int h = TextLines(text) * mnLineHeight;
    // Flag 2 moves the cursor up instead of down. From 100, two lines of height 10 end at 80 with
    // the flag and at 120 without it.
    if (flags & 2)
        gnTextY -= h;
    else
        gnTextY += h;
    // Runs last, so the callback already finds this draw in mCalls and the cursor past the text. A
    // callback that draws text itself comes back in here and has to end that recursion.
    if (mOnDrawText)
        mOnDrawText();
    return 1;
}

// Only the measurements are real, and either pointer may be null when the caller doesn't want that
// value. The font has no influence, and the call leaves no record.
char** CRecordingRender::mfLayoutTextEx(const char* text, int font, int* widest, int* height)
{
    // Static because the caller receives the array itself. It holds a single null entry and is
    // shared by all calls, so nobody may free it or write to it.
    static char* none[1] = { nullptr };
    if (widest)
        *widest = mfWidth(text);
    if (height)
        *height = TextLines(text) * mnLineHeight;
    return none;
}

// Records the requested font and then lets the base do its own work, whose result is passed on.
// Dropping the base call would cut mfDrawText's mnCurFont off from font changes made here.
int CRecordingRender::mfSetFont(int font)
{
    SRenderCall c;
    c.mName = "mfSetFont";
    c.mnFont = font;
    mCalls.push_back(c);
    return CRender3D::mfSetFont(font);
}

// The same step for any character, and it is the line height, not mnCharWidth.
int CRecordingRender::mfGetCharStep(int) { return mnLineHeight; }

int CRecordingRender::mfOpen(const char*)
{
    mbOpen = 1;
    return 1;
}

int  CRecordingRender::mfActivate(int) { mfNote("mfActivate"); return 1; }
void CRecordingRender::mfClose(int) { mbOpen = 0; }

// The attempt is recorded even when mbLockFails makes it return 0, so a test can count refused
// locks as well.
int CRecordingRender::mfLock(int, float, float, float)
{
    mfNote("mfLock");
    return !mbLockFails;
}

void CRecordingRender::mfUnLock() { mfNote("mfUnLock"); }
int  CRecordingRender::mfSetFogMode(const SFogMode*) { mfNote("mfSetFogMode"); return 0; }
void CRecordingRender::mfRB_Alloc() { mfNote("mfRB_Alloc"); }
void CRecordingRender::mfRenderFrame(SFrameDef*) { mfNote("mfRenderFrame"); }

int CRecordingRender::mfClear(float r, float g, float b, float a, int flags)
{
    SRenderCall c;
    c.mName = "mfClear";
    c.mColor = { r, g, b, a };
    c.mnFlags = flags;
    mCalls.push_back(c);
    return 1;
}

void CRecordingRender::mfDrawPoints(const float*, int, const SRGBA*, int) { mfNote("mfDrawPoints"); }
void CRecordingRender::mfDrawLineStrip(const float*, int, const SRGBA*, int) { mfNote("mfDrawLineStrip"); }

STexPic* CRecordingRender::mfDrawPicForName(const char* name, int x, int y, int w, int h, int flags)
{
    mfNote("mfDrawPicForName");
    return nullptr;
}

// The picture is stored by name, so a test can compare against the name it expects without knowing
// the number mfLoadPic gave out.
int CRecordingRender::mfDrawPicForNum(int pic, int x, int y, int w, int h, int flags)
{
    SRenderCall c;
    c.mName = "mfDrawPicForNum";
    c.mText = mfPicName(pic);
    c.x = x;
    c.y = y;
    c.w = w;
    c.h = h;
    c.mnFlags = flags;
    mCalls.push_back(c);
    return 1;
}

int CRecordingRender::mfDrawPicForTex(STexPic*, int, int, int, int, int) { mfNote("mfDrawPicForTex"); return 1; }
int CRecordingRender::mfDrawPic(int, int, int, int, int) { mfNote("mfDrawPic"); return 1; }

int CRecordingRender::mfDrawPartialPicForTex(STexPic*, SScreenRect*, SScreenRect*, const SRGBA*, int)
{
    mfNote("mfDrawPartialPicForTex");
    return 1;
}

// Both rectangles and the colour are read without a check, so none may be null. They are copied,
// which lets the caller reuse its structs for the next draw.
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

void CRecordingRender::mfRB_End() { mfNote("mfRB_End"); }

// Recorded on each request, including repeats, while the number stays the same per name: loading
// "a", "b", "a" returns 1, 2, 1. The blend is recorded but doesn't tell pictures apart.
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
    // Numbers start at 1, so 0 is not handed out. They stay unique only while nothing is erased
    // from mPics: with "a" as 1 and "b" as 2, removing "a" would give the next name 2 again.
    int n = (int)mPics.size() + 1;
    mPics[name] = n;
    return n;
}

// The output pointers are left untouched; a caller has to go by the returned 0.
int CRecordingRender::mfGetPicForNum(int, unsigned char**, int*, int*, int*) { mfNote("mfGetPicForNum"); return 0; }
int CRecordingRender::mfReadPixels(unsigned char*) { mfNote("mfReadPixels"); return 0; }
STexPic* CRecordingRender::mfLoadTexture(const char*, int, int, int) { mfNote("mfLoadTexture"); return nullptr; }
int CRecordingRender::mfCreateTextureLike(int, int, int, STexPic*, unsigned char*, int)
{
    mfNote("mfCreateTextureLike");
    return 0;
}
STexPic* CRecordingRender::mfLoadTextureEx(const char*, int, int, int, int) { mfNote("mfLoadTextureEx"); return nullptr; }
void CRecordingRender::mfUploadTexture(int, unsigned char*, int, int, int, int) { mfNote("mfUploadTexture"); }
int CRecordingRender::mfUpdateTexture(STexPic*, unsigned char*, int, int, int, int, int)
{
    mfNote("mfUpdateTexture");
    return 0;
}
int CRecordingRender::mfSetTexture(int, int) { mfNote("mfSetTexture"); return 0; }
STexPic* CRecordingRender::mfCreateTexture(const char*, int, int, int, unsigned char*, int)
{
    mfNote("mfCreateTexture");
    return nullptr;
}
int CRecordingRender::mfCreateVideoSurface(int, int, int, int*, int*) { mfNote("mfCreateVideoSurface"); return 0; }
void CRecordingRender::mfFreeVideoSurface(int) { mfNote("mfFreeVideoSurface"); }
void CRecordingRender::mfUpdateVideoSurface(int, int, unsigned char*) { mfNote("mfUpdateVideoSurface"); }
// Both tables come back null, so code under test that indexes them must check first.
unsigned char* CRecordingRender::mfGetGammaTable() { mfNote("mfGetGammaTable"); return nullptr; }
unsigned char* CRecordingRender::mfGetIntensityTable() { mfNote("mfGetIntensityTable"); return nullptr; }
int CRecordingRender::mfPrecacheTextures() { mfNote("mfPrecacheTextures"); return 0; }
DrawRoutineFunc CRecordingRender::mfGetDrawRoutine(int) { mfNote("mfGetDrawRoutine"); return nullptr; }
void CRecordingRender::mfBuildDefault() { mfNote("mfBuildDefault"); }
void CRecordingRender::mfFreeResources(int) { mfNote("mfFreeResources"); }
const char* CRecordingRender::mfGetDeviceName() { mfNote("mfGetDeviceName"); return ""; }
// Reports success but keeps nothing, so mfGetDeviceName still returns an empty string afterwards.
int CRecordingRender::mfSetDeviceName(const char*) { mfNote("mfSetDeviceName"); return 1; }
int CRecordingRender::mfSetDepthRange(int) { mfNote("mfSetDepthRange"); return 0; }
int CRecordingRender::mfRenderWarpZone(SPortalGroup*, SViewDef*) { mfNote("mfRenderWarpZone"); return 0; }
int CRecordingRender::mfDrawParticles(SParticleEmitter*, int) { mfNote("mfDrawParticles"); return 0; }
int CRecordingRender::mfApplyLightMaterial(SLightMaterial*, int) { mfNote("mfApplyLightMaterial"); return 0; }
void CRecordingRender::mfSetupHWLights(int) { mfNote("mfSetupHWLights"); }
int CRecordingRender::mfPrintTextureStats() { mfNote("mfPrintTextureStats"); return 0; }
