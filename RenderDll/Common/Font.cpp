// The four bitmap fonts and the text slots of the render object: loading,
// layout into lines, and drawing through partial effector quads.
#include "RenderDll/Common/Font.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "RenderDll/Common/DriverServices.h"
#include "RenderDll/Common/Effector.h"
#include "RenderDll/Common/RGBA.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/NFile.h"
#include "System/Win32/SystemDriver.h"

// Loads glyph tables for the four fonts, breaks marked-up text into lines and hands over a
// textured quad for each glyph. mfLoadFonts must run before text can appear; a slot it could not
// fill has no effector and draws nothing. mfDrawText gets its lines from mfLayoutText, then reads
// their markup again while a pen moves along each line, so layout and drawing have to measure text
// alike. The pen starts from a text cursor, the engine's own if gServices supplies it, and is
// written back there. Laid-out lines sit in static storage that the next layout call overwrites.
const char* const gFontNames[NUM_FONTS] = { "Font_medium", "Font_large", "Font_Menu", "Font_BoldMenu" };

// A character outside the table falls back to glyph 0, so callers get null just for a font without
// glyphs.
const SGlyph* SFontInfo::mfGlyph(int c) const
{
    if (mnGlyphs <= 0)
        return nullptr;
    int g = c - FONT_FIRST_CHAR;
    if (g < 0 || g >= mnGlyphs)
        g = 0;
    return &mGlyphs[g];
}

static int32_t ReadLE32(const unsigned char* p)
{
    // Built byte by byte, so the result does not depend on the machine's byte order; the unsigned
    // casts keep the top shift from overflowing.
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

static int16_t ReadLE16(const unsigned char* p) { return (int16_t)((uint16_t)p[0] | ((uint16_t)p[1] << 8)); }

// Reads a little-endian count, then 8 bytes per glyph. Returns 1 on success, 0 if the file cannot
// be opened, -1 for too many glyphs and -2 for a short file or a count of zero or less.
int FontReadGlyphs(const char* path, SFontInfo* font)
{
    font->mnGlyphs = 0;
    font->mnLineHeight = 0;
    FILE* f = NFileOpen(path, "rb");
    if (!f)
        return 0;
    unsigned char head[4];
    int32_t       count = -1;
    if (fread(head, 1, 4, f) == 4)
        count = ReadLE32(head);
    // This bound keeps the read below inside raw and mGlyphs.
    if (count > MAX_FONT_GLYPHS)
    {
        fclose(f);
        // The count is kept for the caller's message; mGlyphs is not filled, so the caller must
        // clear the slot.
        font->mnGlyphs = count;
        return -1;
    }
    int result = -2;
    if (count > 0)
    {
        unsigned char raw[MAX_FONT_GLYPHS * 8];
        if (fread(raw, 8, (size_t)count, f) == (size_t)count)
        {
            for (int i = 0; i < count; i++)
            {
                const unsigned char* g = raw + i * 8;
                font->mGlyphs[i] = { ReadLE16(g), ReadLE16(g + 2), ReadLE16(g + 4), ReadLE16(g + 6) };
            }
            font->mnGlyphs = count;
            // The first glyph's height serves as the line height of the whole font.
            font->mnLineHeight = font->mGlyphs[0].h;
            result = 1;
        }
    }
    fclose(f);
    return result;
}

// The size of the first texture met in the effector's passes and layers.
static void FontTextureSize(const SEffector* ef, int* w, int* h)
{
    *w = *h = 256;
    for (int p = 0; p < ef->mPasses.mnUse; p++)
    {
        const SEfPass& pass = ef->mPasses.mpData[p];
        for (int l = 0; l < pass.mLayers.mnUse; l++)
        {
            const STexLayer* layer = pass.mLayers.mpData[l];
            if (!layer)
                continue;
            const STexPic* tex = layer->mpTexPic;
            if (!tex && layer->mpSequence && layer->mpSequence->mFrames.mnUse > 0)
                tex = layer->mpSequence->mFrames.mpData[0];
            // The first layer with a texture or a sequence decides; if it yields no usable size,
            // 256 by 256 stands.
            if (tex || layer->mpSequence)
            {
                if (tex && gfTexWidth(tex) > 0 && gfTexHeight(tex) > 0)
                {
                    *w = gfTexWidth(tex);
                    *h = gfTexHeight(tex);
                }
                return;
            }
        }
    }
}

int CRender3D::mfLoadFonts()
{
    int loaded = 0;
    for (int i = 0; i < NUM_FONTS; i++)
    {
        SFontInfo* font = &mFonts[i];
        memset(font, 0, sizeof *font);
        font->mnIndex = i;
        snprintf(font->msName, sizeof font->msName, "%s", gFontNames[i]);
        SEffector* ef = CEffector::mfForName(font->msName, -1, 6, 0);
        if (!ef || (ef->mnFlags & EF_NOTFOUND))
            continue;

        char name[80], path[1024];
        snprintf(name, sizeof name, "%s.ofs", font->msName);
        int made = -1;
        if (gServices.pApp)
            made = gServices.pApp->mfMakePath(name, gServices.szSystemPath, path, sizeof path);
        else
        {
            const char* dir = gServices.szSystemPath ? gServices.szSystemPath : "";
            size_t      len = strlen(dir);
            bool        slash = !len || dir[len - 1] == '/' || dir[len - 1] == '\\';
            made = snprintf(path, sizeof path, slash ? "%s%s" : "%s/%s", dir, name) < (int)sizeof path ? 0 : -1;
        }
        // A glyph file that cannot be opened gives 0 without a message, and the font still counts
        // as loaded, with no glyphs.
        int read = made < 0 ? 0 : FontReadGlyphs(path, font);
        if (read == -1)
        {
            gpSystem->mfPrintf(3, "Font '%s' has too many symbols (%d)\n", font->msName, font->mnGlyphs);
            // Clears the oversized count, which would let mfGlyph index past mGlyphs.
            memset(font, 0, sizeof *font);
            font->mnIndex = i;
            continue;
        }
        if (read == -2)
            gpSystem->mfPrintf(3, "Font file '%s' is malformed: the font has no glyphs\n", path);

        int w, h;
        FontTextureSize(ef, &w, &h);
        font->mpEffector = ef;
        font->mnSpacing = FONT_SPACING;
        font->mnSpaceWidth = FONT_SPACE_WIDTH;
        // Inverse sizes turn glyph pixels into texture coordinates: x = 64 on a texture 256 wide
        // is 0.25.
        font->mInvWidth = 1.0f / (float)w;
        font->mInvHeight = 1.0f / (float)h;
        loaded++;
    }
    return loaded > 0;
}

// ---------------------------------------------------------------- markup

static bool IsColorCode(const char* p) { return p[0] == '\\' && (p[1] == 'b' || p[1] == 'c'); }
static bool IsTabCode(const char* p) { return p[0] == '\\' && p[1] == 't'; }

// Past a colour code: up to and including its '|', or up to a control character.
static const char* SkipColorCode(const char* p)
{
    p += 2;
    // Stopping at a control character keeps an unclosed code from swallowing a line break.
    while (*p && *p != '|' && (unsigned char)*p >= ' ')
        p++;
    if (*p == '|')
        p++;
    return p;
}

// Past a tab code and a '|' right after its number; *pen takes a positive number.
static const char* ReadTabCode(const char* p, int* pen)
{
    p += 2;
    int n = 0;
    bool any = false;
    while (*p >= '0' && *p <= '9')
    {
        // Once n reaches 100000 further digits are skipped, so a long number cannot overflow int.
        if (n < 100000)
            n = n * 10 + (*p - '0');
        p++;
        any = true;
    }
    // The number is an absolute pen position, not a step: \t120| puts the pen at 120 even if it
    // was farther right.
    if (any && n > 0)
        *pen = n;
    if (*p == '|')
        p++;
    return p;
}

static int GlyphAdvance(const SFontInfo* font, int c)
{
    const SGlyph* g = font->mfGlyph(c);
    // mfDrawText advances by the same sum; if the two differed, lines would wrap in the wrong
    // place.
    return (g ? g->w : 0) + font->mnSpacing;
}

// Lays text out into list (at most MAX_LAYOUT_LINES, null-terminated) with
// the lines' copies in buf. Every line starts at x0; the wrap limit is limit.
static int LayoutLines(const char* text, const SFontInfo* font, int x0, int limit, char** list, char* buf,
                       int* widest)
{
    int n = 0, used = 0, wide = 0;
    const char* p = text ? text : "";
    while (*p && n < MAX_LAYOUT_LINES)
    {
        const char* start = p;
        const char* end = nullptr;
        const char* resume = nullptr;
        const char* lastBlank = nullptr;
        // Positions count from x0, so the reported widest is the farthest pen position, not a
        // plain width.
        int pen = x0, lineWide = x0, wideAtBlank = x0;
        for (;;)
        {
            char c = *p;
            if (!c || c == '\n')
            {
                end = p;
                resume = c ? p + 1 : p;
                break;
            }
            if (c == '\r')
            {
                p++;
                continue;
            }
            if (IsColorCode(p))
            {
                p = SkipColorCode(p);
                continue;
            }
            if (IsTabCode(p))
            {
                p = ReadTabCode(p, &pen);
                if (pen > lineWide)
                    lineWide = pen;
                continue;
            }
            // Saved ahead of the character, so that a break can leave it out of both the line and
            // its width.
            const char* at = p;
            int before = lineWide;
            if (c == ' ')
            {
                lastBlank = p;
                wideAtBlank = lineWide;
                pen += font->mnSpaceWidth;
            }
            else
                pen += GlyphAdvance(font, (unsigned char)c);
            p++;
            if (pen > limit)
            {
                // Breaking at the blank drops it and scans the unfinished word again on the next
                // line. With steps of 10 and a limit of 100, the sixth b of "aaaa bbbbbbb" reaches
                // 110, so the line is "aaaa", 40 wide.
                if (lastBlank)
                {
                    end = lastBlank;
                    resume = lastBlank + 1;
                    lineWide = wideAtBlank;
                }
                else if (at > start)
                {
                    // The character that passed the limit starts the next line.
                    end = at;
                    resume = at;
                    lineWide = before;
                }
                else
                {
                    // One glyph wider than the room: it stays on its own line.
                    end = resume = p;
                    lineWide = pen;
                }
                // All three cases resume beyond start, so the outer loop makes progress even when
                // the limit is tiny.
                break;
            }
            if (pen > lineWide)
                lineWide = pen;
        }
        int len = (int)(end - start);
        // Room left for characters after setting one byte aside for the terminator; a line that
        // does not fit is cut and ends the layout.
        int room = LAYOUT_BUFFER_SIZE - used - 1;
        if (room < 0)
            break;
        bool cut = len > room;
        if (cut)
            len = room;
        memcpy(buf + used, start, (size_t)len);
        buf[used + len] = 0;
        list[n++] = buf + used;
        used += len + 1;
        if (lineWide > wide)
            wide = lineWide;
        if (cut)
            break;
        p = resume;
    }
    // This terminator is why list needs one entry more than MAX_LAYOUT_LINES.
    list[n] = nullptr;
    if (widest)
        *widest = wide;
    return n;
}

// Stands in for the cursor when gServices has no pointers to it; TextX and TextY return
// references, so they can be assigned either way.
static int gTextCursorFallback[2];
static int& TextX() { return gServices.pTextX ? *gServices.pTextX : gTextCursorFallback[0]; }
static int& TextY() { return gServices.pTextY ? *gServices.pTextY : gTextCursorFallback[1]; }

static int ClampFont(int font) { return font < 0 || font >= NUM_FONTS ? 0 : font; }

char** CRender3D::mfLayoutText(const char* text, int font, int* widest)
{
    static char* list[MAX_LAYOUT_LINES + 1];
    static char  buf[LAYOUT_BUFFER_SIZE];
    LayoutLines(text, &mFonts[ClampFont(font)], TextX(), mnWidth, list, buf, widest);
    return list;
}

char** CRender3D::mfLayoutTextEx(const char* text, int font, int* widest, int* height)
{
    // Kept apart from mfLayoutText's storage, because mfDrawText measures lines of that layout
    // here while still walking them.
    static char* list[MAX_LAYOUT_LINES + 1];
    static char  buf[LAYOUT_BUFFER_SIZE];
    const SFontInfo* f = &mFonts[ClampFont(font)];
    int n = LayoutLines(text, f, 0, mnWidth, list, buf, widest);
    if (height)
        *height = n * f->mnLineHeight;
    return list;
}

// Reads the components of a colour code into comp (missing ones keep their
// value), past its '|'.
static const char* ReadColorCode(const char* p, int comp[4], int maximum)
{
    p += 2;
    int i = 0;
    while (*p && *p != '|' && (unsigned char)*p >= ' ')
    {
        if (*p >= '0' && *p <= '9')
        {
            int v = 0;
            while (*p >= '0' && *p <= '9')
            {
                // Digits past the maximum are read but no longer added, so v cannot overflow
                // before it is capped.
                if (v <= maximum)
                    v = v * 10 + (*p - '0');
                p++;
            }
            if (i < 4)
                comp[i] = v > maximum ? maximum : v;
        }
        else
        {
            // A slash moves to the next component: \b255/128| sets the first two and keeps the
            // others.
            if (*p == '/')
                i++;
            p++;
        }
    }
    if (*p == '|')
        p++;
    return p;
}

// Flag 2 places the text above the cursor, 4 centres the block and 8 centres each line. A positive
// maxX limits drawing to the first line and stops it once the pen gets there. With flush, the
// render list is drawn and emptied before and after, so entries already waiting are drawn ahead of
// the text.
int CRender3D::mfDrawText(const char* text, int flags, int maxX, int flush)
{
    if (flush)
    {
        mfDrawRenderList(0);
        mfClearRenderList();
    }
    SFontInfo* font = &mFonts[mnCurFont];
    int widest = 0;
    char** lines = mfLayoutText(text, mnCurFont, &widest);
    int count = 0;
    while (lines[count])
        count++;
    if (count)
    {
        int y;
        if (flags & 2)
        {
            // Three lines of height 16 with the cursor at 480 start at 432.
            y = TextY() - count * font->mnLineHeight;
            TextY() = y;
        }
        else if (flags & 4)
        {
            // With the cursor at 0, a height of 480 and two lines of 16, y is 240 - 16 = 224.
            y = (mnHeight - TextY()) / 2 - count * font->mnLineHeight / 2;
            TextX() = (mnWidth - TextX()) / 2 - widest / 2;
        }
        else
            y = TextY();

        // Declared outside the line loop, so a colour carries over to the next line; each kind of
        // code keeps its own components.
        int   bComp[4] = { 255, 255, 255, 255 };
        int   cComp[4] = { 7, 7, 7, 7 };
        SRGBA color = { 1, 1, 1, 1 };
        int   pen = TextX();
        for (int l = 0; l < count; l++)
        {
            if (flags & 8)
            {
                int w = 0, h = 0;
                mfLayoutTextEx(lines[l], mnCurFont, &w, &h);
                TextX() = mnWidth / 2 - w / 2;
            }
            pen = TextX();
            bool stopped = false;
            for (const char* p = lines[l]; *p;)
            {
                // Tested before a glyph is drawn, so the last one may reach past maxX.
                if (maxX > 0 && pen >= maxX)
                {
                    stopped = true;
                    break;
                }
                if (p[0] == '\\' && p[1] == 'b')
                {
                    p = ReadColorCode(p, bComp, 255);
                    color = { bComp[0] * 0.003921569f, bComp[1] * 0.003921569f, bComp[2] * 0.003921569f,
                              bComp[3] * 0.003921569f };
                    continue;
                }
                if (p[0] == '\\' && p[1] == 'c')
                {
                    p = ReadColorCode(p, cComp, 7);
                    color = { cComp[0] * 0.14285715f, cComp[1] * 0.14285715f, cComp[2] * 0.14285715f,
                              cComp[3] * 0.14285715f };
                    continue;
                }
                if (IsTabCode(p))
                {
                    p = ReadTabCode(p, &pen);
                    continue;
                }
                // Read as unsigned so that codes above 127 do not turn negative.
                unsigned char c = (unsigned char)*p++;
                if (c == '\r')
                    continue;
                if (c == ' ')
                {
                    pen += font->mnSpaceWidth;
                    continue;
                }
                const SGlyph* g = font->mfGlyph(c);
                // Without an effector nothing is drawn, yet the pen still moves.
                if (g && font->mpEffector)
                {
                    SScreenRect dst = { pen, y, g->w, g->h };
                    SScreenRect src = { g->x, g->y, g->w, g->h };
                    mfDrawPartialEf(font->mpEffector, &dst, &src, &color, font->mInvWidth, font->mInvHeight);
                }
                pen += (g ? g->w : 0) + font->mnSpacing;
            }
            y += font->mnLineHeight;
            if (stopped || maxX > 0)
                break;
        }
        // Text placed above the cursor leaves it at the block's top; otherwise it moves below the
        // last line drawn. The x cursor ends after the last character, so later text can continue
        // the line.
        if (!(flags & 2))
            TextY() = y;
        TextX() = pen;
    }
    if (flush)
    {
        mfDrawRenderList(0);
        mfClearRenderList();
    }
    return 1;
}

int CRender3D::mfDrawChar(int c, int x, int y, const SRGBA* color, float sx, float sy)
{
    SFontInfo* font = &mFonts[mnCurFont];
    const SGlyph* g = font->mfGlyph(c);
    if (!g)
        return 0;
    // Scaled sizes are truncated: a width of 9 at 1.5 becomes 13. The returned width leaves out
    // the spacing, and the text cursor is not moved.
    int w = sx == 1.0f ? g->w : (int)(g->w * sx);
    int h = sy == 1.0f ? g->h : (int)(g->h * sy);
    if (font->mpEffector)
    {
        static const SRGBA white = { 1, 1, 1, 1 };
        SScreenRect dst = { x, y, w, h };
        SScreenRect src = { g->x, g->y, g->w, g->h };
        mfDrawPartialEf(font->mpEffector, &dst, &src, color ? color : &white, font->mInvWidth, font->mInvHeight);
    }
    return w;
}

int CRender3D::mfSetFont(int font)
{
    // An index out of range selects font 0, and the return value tells the caller which font is in
    // force.
    mnCurFont = ClampFont(font);
    return mnCurFont;
}

int        CRender3D::mfGetFont() { return mnCurFont; }
// Points at the live slot, so a caller's changes affect later drawing.
SFontInfo* CRender3D::mfGetFontInfo() { return &mFonts[mnCurFont]; }

void CRender3D::mfGetCharSize(int c, int* width, int* height)
{
    // Sizes come straight from the glyph table, unscaled and without spacing; either pointer may
    // be null.
    const SGlyph* g = mFonts[mnCurFont].mfGlyph(c);
    if (width)
        *width = g ? g->w : 0;
    if (height)
        *height = g ? g->h : 0;
}

int CRender3D::mfGetCharWidth(int c)
{
    const SGlyph* g = mFonts[mnCurFont].mfGlyph(c);
    return g ? g->w : 0;
}

// Gives the glyph's height, the same value mfGetCharSize stores through height.
int CRender3D::mfGetCharStep(int c)
{
    const SGlyph* g = mFonts[mnCurFont].mfGlyph(c);
    return g ? g->h : 0;
}
