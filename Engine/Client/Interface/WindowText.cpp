// The marked-up text printer: printing, measuring and line breaking in the
// render driver's current font, and the glyph-table writer of font pictures.
#include "Engine/Client/Interface/WindowDispatcher.h"
#include "RenderDll/Common/Render3D.h"
#include "Shared/Basic/NFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Walks marked-up text byte by byte in the render driver's font to draw it, measure it or cut it
// into lines, and turns font pictures into glyph files. ReadInt parses the numbers inside colour
// and tab sequences. Drawing runs from the formatting calls into PrintMarkup, which moves a pen
// and hands single glyphs to the driver. Measuring relies on the font already set, while
// mfBreakLines sets its own and leaves it set. Measured widths are summed through SatAdd, which
// clamps instead of overflowing.
int SatAdd(int a, long long b)
{
    long long s = (long long)a + b;
    return s > INT_MAX ? INT_MAX : s < INT_MIN ? INT_MIN : (int)s;
}

// A number as "%i" reads it (sign, 0x hex, leading-0 octal, decimal),
// saturated to the int range. Null when no digit is there.
const unsigned char* ReadInt(const unsigned char* p, const unsigned char* end, int* out)
{
    while (p < end && isspace(*p))
        p++;
    bool neg = false;
    if (p < end && (*p == '-' || *p == '+'))
        neg = *p++ == '-';
    int base = 10;
    // The 0x prefix counts only when a hex digit follows; otherwise the 0 is read as octal and
    // reading stops at the x. So 0x1F gives 31, 010 gives 8, and 08 gives 0 with the 8 left in the
    // text.
    if (p + 1 < end && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && p + 2 < end && isxdigit(p[2]))
    {
        base = 16;
        p += 2;
    }
    else if (p < end && *p == '0')
        base = 8;
    long long v = 0;
    const unsigned char* start = p;
    for (; p < end; p++)
    {
        int d = isdigit(*p) ? *p - '0' : isxdigit(*p) ? (tolower(*p) - 'a' + 10) : 99;
        if (d >= base)
            break;
        // Past 2^40 further digits are consumed but not added, so v cannot overflow and the clamp
        // below still saturates.
        if (v < (1LL << 40))
            v = v * base + d;
    }
    if (p == start)
        return nullptr;
    if (neg)
        v = -v;
    *out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
    return p;
}

// Tab stop digits after "\t": the number (0 when none) and where the text goes on.
const unsigned char* ReadTab(const unsigned char* p, int* n)
{
    const unsigned char* end = p + strlen((const char*)p);
    *n = 0;
    const unsigned char* q = ReadInt(p, end, n);
    return q ? q : p;
}

// A colour sequence after "\b" or "\c" (p at the letter): the colour taken
// into color; the text after the '|', or null when there is none.
const unsigned char* ReadColour(const unsigned char* p, int values[4], SRGBA* color)
{
    const unsigned char* bar = (const unsigned char*)strchr((const char*)p, '|');
    if (!bar)
        return nullptr;
    float scale = *p == 'b' ? 255.0f : 7.0f;
    const unsigned char* q = p + 1;
    for (int k = 0; k < 4; k++)
    {
        int v;
        const unsigned char* r = ReadInt(q, bar, &v);
        // A sequence may stop early: components not given keep what values held from the one
        // before. After \b255/0/0/255|, a \b255/255| yields 255/255/0/255.
        if (!r)
            break;
        values[k] = v;
        q = r;
        if (k < 3)
        {
            if (q >= bar || *q != '/')
                break;
            q++;
        }
    }
    if (color)
        *color = { values[0] / scale, values[1] / scale, values[2] / scale, values[3] / scale };
    return bar + 1;
}

// The glyph of a code, glyph 0 outside the table; null without glyphs (the
// engine reads the driver's font record and keeps no code of its own for it).
const SGlyph* GlyphOf(const SFontInfo* font, int c)
{
    if (font->mnGlyphs <= 0)
        return nullptr;
    int g = c - FONT_FIRST_CHAR;
    return &font->mGlyphs[g < 0 || g >= font->mnGlyphs || g >= MAX_FONT_GLYPHS ? 0 : g];
}

bool IsColour(const unsigned char* p) { return p[0] == '\\' && (p[1] == 'b' || p[1] == 'c'); }

// Advance of a drawn character; glyph is set only when the code has a glyph
// of its own in the table.
int CharAdvance(const SFontInfo* font, int c, const SGlyph** glyph)
{
    *glyph = nullptr;
    const SGlyph* g = GlyphOf(font, c);
    if (!g)
        return font->mnSpacing;
    // A code past the table still advances by the width of glyph 0, but glyph stays null and
    // PrintMarkup draws nothing for it.
    if (c - FONT_FIRST_CHAR < font->mnGlyphs)
        *glyph = g;
    return SatAdd(g->w, font->mnSpacing);
}

} // namespace

void PrintMarkup(float x, float y, SRGBA* color, const int* clip, float scaleX, float scaleY, const char* text)
{
    if (!gpRender || !text)
        return;
    const SFontInfo* font = gpRender->mfGetFontInfo();
    if (!font)
        return;
    // Colour sequences need a record to write to. One from the caller keeps the last colour set,
    // which carries it into the next call.
    SRGBA own = { 1, 1, 1, 1 };
    if (!color)
        color = &own;
    // The two forms remember their components apart, and both start each call at full value: a
    // first \b255/0| gives 255/0/255/255.
    int bValues[4] = { 255, 255, 255, 255 }, cValues[4] = { 7, 7, 7, 7 };
    float pen = x;
    for (const unsigned char* p = (const unsigned char*)text; *p;)
    {
        if (IsColour(p))
        {
            p = ReadColour(p + 1, p[1] == 'b' ? bValues : cValues, color);
            if (!p)
                return;
            continue;
        }
        if (p[0] == '\\' && p[1] == 't')
        {
            int n;
            p = ReadTab(p + 2, &n);
            // Tab stops count from x, not from the pen, so columns line up whatever was printed
            // before, and a stop can move the pen back. A missing, zero or negative number leaves
            // the pen alone.
            if (n > 0)
                pen = x + n;
            continue;
        }
        int c = *p++;
        if (c == '\r')
            continue;
        if (c <= 32)
        {
            pen += font->mnSpaceWidth;
            continue;
        }
        const SGlyph* g;
        int advance = CharAdvance(font, c, &g);
        if (g)
        {
            // clip holds x, y, width and height. A glyph that does not fit whole across the width
            // is dropped: with x 0, width 100, spacing 2 and glyph width 10, the pen must be below
            // 88. The limits on pen and y that follow keep the casts to int in range.
            bool inside = !clip || (pen >= clip[0] && pen < (float)clip[0] + clip[2] - font->mnSpacing - g->w &&
                                    y >= clip[1] && y < (float)clip[1] + clip[3]);
            // A pen far off any screen draws nothing.
            if (inside && pen > -1e9f && pen < 1e9f && y > -1e9f && y < 1e9f)
                gpRender->mfDrawChar(c, (int)pen, (int)y, color, scaleX, scaleY);
        }
        pen += advance;
    }
}

void CWindowDispatcher::mfPrintfAt(float x, float y, SRGBA* color, const int* clipRect, float scaleX, float scaleY,
                                   const char* format, ...)
{
    char text[PRINT_BUFFER];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PrintMarkup(x, y, color, clipRect, scaleX, scaleY, text);
}

void CWindowDispatcher::mfPrintfAt(float x, float y, SRGBA* color, float scaleX, float scaleY, const char* format,
                                   ...)
{
    char text[PRINT_BUFFER];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PrintMarkup(x, y, color, nullptr, scaleX, scaleY, text);
}

int CWindowDispatcher::mfTextWidth(const char* text)
{
    if (!gpRender || !text)
        return 0;
    const SFontInfo* font = gpRender->mfGetFontInfo();
    if (!font)
        return 0;
    int width = 0;
    int values[4] = { 0, 0, 0, 0 };
    for (const unsigned char* p = (const unsigned char*)text; *p;)
    {
        if (IsColour(p))
        {
            p = ReadColour(p + 1, values, nullptr);
            if (!p)
                break;
            continue;
        }
        if (p[0] == '\\' && p[1] == 't')
        {
            int n;
            p = ReadTab(p + 2, &n);
            if (n > 0)
                width = SatAdd(width, n);
            continue;
        }
        int c = *p++;
        if (c == '\r')
            continue;
        if (c == ' ')
        {
            width = SatAdd(width, font->mnSpaceWidth);
            continue;
        }
        const SGlyph* g;
        width = SatAdd(width, CharAdvance(font, c, &g));
    }
    return width;
}

int CWindowDispatcher::mfCharHeight(const char* text)
{
    if (!gpRender || !text)
        return 0;
    return gpRender->mfGetCharStep((unsigned char)text[0]);
}

char** CWindowDispatcher::mfBreakLines(const char* text, int font, int* widest, int maxWidth)
{
    // The result lives in static storage: callers must not free it, and the next call overwrites
    // it.
    static char* lines[BREAK_MAX_LINES + 1];
    static char buffer[BREAK_BUFFER];
    int count = 0, used = 0;
    lines[0] = nullptr;
    if (widest)
        *widest = 0;
    if (!gpRender || !text)
        return lines;
    gpRender->mfSetFont(font);
    const SFontInfo* info = gpRender->mfGetFontInfo();

    auto emit = [&](const unsigned char* from, const unsigned char* to) -> bool {
        size_t n = (size_t)(to - from);
        // One slot is held back for the closing null, so at most 38 lines fit, and they share 4096
        // bytes with their terminators. On false the caller returns what it has and the rest of
        // the text is dropped.
        if (count >= BREAK_MAX_LINES - 1 || used + (int)n + 1 > BREAK_BUFFER)
            return false;
        lines[count++] = buffer + used;
        memcpy(buffer + used, from, n);
        buffer[used + n] = 0;
        used += (int)n + 1;
        lines[count] = nullptr;
        return true;
    };

    const unsigned char* start = (const unsigned char*)text;
    const unsigned char* space = nullptr;
    int pen = 0;
    const unsigned char* p = start;
    while (*p)
    {
        if (*p == '\n')
        {
            if (!emit(start, p))
                return lines;
            start = ++p;
            space = nullptr;
            pen = 0;
            continue;
        }
        if (p[0] == '\\' && p[1] == 't')
        {
            int n;
            p = ReadTab(p + 2, &n);
            if (n > 0)
                pen = n;
            if (widest && pen > *widest)
                *widest = pen;
            continue;
        }
        if (IsColour(p))
        {
            p += 2;
            // Stopping at a newline or the terminator keeps an unclosed sequence from swallowing
            // the lines after it.
            while (*p > 10 && *p != '|')
                p++;
            if (*p == '|')
                p++;
            continue;
        }
        if (*p == ' ')
        {
            // Remembers the latest place to wrap. A blank adds to the pen but does not itself wrap
            // or raise widest.
            space = p++;
            pen = SatAdd(pen, info->mnSpaceWidth);
            continue;
        }
        if (*p == '\r')
        {
            p++;
            continue;
        }
        const SGlyph* g = GlyphOf(info, *p);
        pen = SatAdd(pen, (long long)(g ? g->w : 0) + info->mnSpacing);
        if (widest && pen > *widest)
            *widest = pen;
        // Wraps at the last blank, dropping it and measuring the word again from its start. With
        // 10 per glyph and per blank and a maxWidth of 50, "abc def" reaches 60 at e, so abc is
        // emitted and p returns to d.
        if (pen > maxWidth)
        {
            if (space)
            {
                if (!emit(start, space))
                    return lines;
                p = start = space + 1;
            }
            else if (p == start)
            {
                if (!emit(start, p + 1))
                    return lines;
                p = start = p + 1;
            }
            else
            {
                if (!emit(start, p))
                    return lines;
                start = p;
            }
            space = nullptr;
            pen = 0;
            continue;
        }
        p++;
    }
    // The last line has no newline to emit it. Text ending in a newline adds no empty line here.
    if (*start)
        emit(start, p);
    return lines;
}

bool CWindowDispatcher::mfBuildFontTable(int font)
{
    // Both tables are indexed by font number and must keep the same order; the picture and file
    // names do not correspond otherwise.
    static const char* const pictures[NUM_FONTS] = { "Interface/font_menu", "Interface/font_large",
                                                     "Interface/STFontT2", "Interface/STFontT1" };
    static const char* const files[NUM_FONTS] = { "font_medium.ofs", "font_large.ofs", "font_menu.ofs",
                                                  "font_boldmenu.ofs" };
    if (!gpRender || font < 0 || font >= NUM_FONTS)
        return false;
    int pic = gpRender->mfLoadPic(pictures[font], 101);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0, extra = 0;
    if (pic <= 0 || !gpRender->mfGetPicForNum(pic, &pixels, &w, &h, &extra) || !pixels)
        return false;
    if (w <= 0 || h <= 0)
    {
        gpMalloc->Free(pixels);
        return false;
    }
    // Pure red, whatever the alpha.
    auto marker = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return false;
        const unsigned char* px = pixels + ((size_t)y * w + x) * 4;
        return px[0] == 255 && px[1] == 0 && px[2] == 0;
    };
    SGlyph glyphs[MAX_FONT_GLYPHS];
    int count = 0;
    // The last row marked in column 1. The first marked row only opens a band, and rows below the
    // last one are ignored.
    int r0 = -1;
    for (int y = 0; y < h && count < MAX_FONT_GLYPHS; y++)
    {
        if (!marker(1, y))
            continue;
        int r1 = y;
        // A band under 6 rows holds no glyph.
        if (r0 >= 0 && r1 - r0 >= 6)
        {
            int f = -1;
            for (int x = 0; x < w && count < MAX_FONT_GLYPHS; x++)
            {
                if (!marker(x, r0 + 2))
                    continue;
                // Markers in row r0 + 2 bound the cells. With r0 0, r1 20, f 4 and x 12 the glyph
                // is x 5, y 3, width 7, height 15, which leaves out three rows at the top of the
                // band and two at the bottom.
                if (f >= 0)
                    glyphs[count++] = { (int16_t)(f + 1), (int16_t)(r0 + 3), (int16_t)(x - f - 1),
                                        (int16_t)(r1 - r0 - 5) };
                f = x;
            }
        }
        r0 = r1;
    }
    gpMalloc->Free(pixels);

    char path[256];
    if (!gpSystem || gpSystem->mfMakePath(files[font], gszCachePath, path, sizeof path) < 0)
        return false;
    FILE* out = fopen(path, "wb");
    if (!out)
        return false;
    // Layout: the low 16 bits of count, two zero bytes, then four 16-bit values per glyph, low
    // byte first throughout. Two glyphs make 20 bytes. Writing single bytes keeps the file
    // independent of the machine's byte order.
    unsigned char head[4] = { (unsigned char)count, (unsigned char)(count >> 8), 0, 0 };
    fwrite(head, 1, 4, out);
    for (int k = 0; k < count; k++)
    {
        int16_t v[4] = { glyphs[k].x, glyphs[k].y, glyphs[k].w, glyphs[k].h };
        for (int16_t s : v)
        {
            unsigned char b[2] = { (unsigned char)(s & 0xff), (unsigned char)((uint16_t)s >> 8) };
            fwrite(b, 1, 2, out);
        }
    }
    fclose(out);
    return true;
}
