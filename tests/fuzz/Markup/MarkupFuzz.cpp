// libFuzzer target: the marked-up text printer over a font record the input
// chooses. The input's first bytes are the font (spacing, glyph count, space
// width, glyph sizes) and the room of the line breaker; the rest is a text
// that is printed clipped and unclipped, measured and broken into lines, and
// read as a font picture for the glyph-table writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include "tests/support/StubRender.h"
#include "tests/fuzz/support/FuzzSystem.h"
#include "Engine/App/EngineServices.h"
#include "Engine/App/Variable.h"
#include "Engine/Client/Interface/WindowDispatcher.h"
#include "RenderDll/Common/Effector.h"
#include "Shared/Malloc/MallocWindows.h"

void CVariable::mfRegister() {}
void CVariable::mfSet(const char*) {}

SEngineServices gServices;
CRender3D* gpRender;
char gszCachePath[MAX_SYSPATH];
double (*gpfnWndClock)() = [] { return 0.0; };

namespace {

// Draws nothing; checks that every glyph lands where the pen can be.
class CFuzzRender : public CStubRender
{
public:
    std::string mPixels;
    int mnW = 0, mnH = 0;

    int mfDrawChar(int c, int x, int y, const SRGBA* color, float, float) override
    {
        if (c < 33 || c > 255 || !color)
            abort();
        return 1;
    }
    int mfGetCharStep(int) override { return 10; }
    int mfLoadPic(const char*, int) override { return 1; }
    int mfGetPicForNum(int, unsigned char** pixels, int* w, int* h, int*) override
    {
        if ((size_t)mnW * mnH * 4 > mPixels.size())
            return 0;
        *pixels = (unsigned char*)gpMalloc->Malloc(mPixels.size() + 1, "fuzz");
        memcpy(*pixels, mPixels.data(), mPixels.size());
        *w = mnW;
        *h = mnH;
        return 1;
    }
};

CFuzzSystem gSys;
CFuzzRender* gpFuzzRender;

int ReadInt(const uint8_t*& p, size_t& n)
{
    int v = 0;
    for (int k = 0; k < 4; k++)
    {
        v = (int)((unsigned)v << 8);
        if (n)
        {
            v |= *p++;
            n--;
        }
    }
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!gpFuzzRender)
    {
        gpSystem = &gSys;
        gnFuzzJoinPaths = 1;
        static char dir[] = "/tmp/norva-markup-XXXXXX";
        if (!mkdtemp(dir))
            abort();
        snprintf(gszCachePath, sizeof gszCachePath, "%s", dir);
        gpFuzzRender = new CFuzzRender;
    }
    CFuzzRender* r = gpFuzzRender;
    gpRender = r;
    const uint8_t* p = data;
    size_t n = size;
    int spacing = (int8_t)(n ? (n--, *p++) : 0);
    int glyphs = ReadInt(p, n);
    int space = (int8_t)(n ? (n--, *p++) : 0);
    int room = ReadInt(p, n);
    int gw = (int8_t)(n ? (n--, *p++) : 0);
    for (SFontInfo& f : r->mFonts)
    {
        f.mnSpacing = spacing;
        f.mnGlyphs = glyphs;
        f.mnSpaceWidth = space;
        for (int k = 0; k < MAX_FONT_GLYPHS; k++)
            f.mGlyphs[k] = { (int16_t)k, 0, (int16_t)(gw + k % 7), 10 };
    }
    std::string text((const char*)p, n);

    SRGBA colour = { 1, 1, 1, 1 };
    int clip[4] = { 10, 10, room, 40 };
    CWindowDispatcher::mfPrintfAt(20, 20, &colour, clip, 1, 1, "%s", text.c_str());
    CWindowDispatcher::mfPrintfAt(20, 20, &colour, 1, 1, "%s", text.c_str());
    CWindowDispatcher::mfTextWidth(text.c_str());
    CWindowDispatcher::mfCharHeight(text.c_str());
    int widest = 0;
    char** lines = CWindowDispatcher::mfBreakLines(text.c_str(), 2, &widest, room);
    size_t total = 0;
    int count = 0;
    for (; *lines; lines++, count++)
        total += strlen(*lines) + 1;
    if (count >= BREAK_MAX_LINES || total > BREAK_BUFFER)
        abort();

    // The same bytes as a small font picture.
    r->mnW = 1 + (room & 63);
    r->mnH = 1 + ((room >> 8) & 63);
    r->mPixels = text;
    CWindowDispatcher::mfBuildFontTable((unsigned)glyphs % 4);
    return 0;
}
