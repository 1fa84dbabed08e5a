/*
 * Turns descriptor tables into field access for the server objects: a table entry names a field,
 * its type, its block and its offset, and one pair of switches converts that field from and to
 * quoted text. Reading goes from mfSetFieldByName through mfFieldBlock to mfParseFieldValue;
 * writing goes from mfWriteFields through mfFieldBlock to mfPrintFieldValue. The two switches must
 * agree on each type's text form, since saved text is read back through them. Zero and empty
 * values are mostly left out when writing, so a reader relies on fields starting at zero. The
 * remaining virtuals are do-nothing defaults for derived classes.
 */
#include "Engine/App/NorvaObject.h"
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "Engine/Server/StringPool.h"
#include "Engine/Server/Game/GameObjects/EntityDictionary.h"
#include "Engine/Server/Game/GameObjects/Support_classes/ReferenceMapPoint.h"
#include "System/Win32/SystemDriver.h"

CClassInfo CNorvaObject::msClassInfo("CNorvaObject", &CNorvaObject::msClassInfo);

CNorvaObject::~CNorvaObject() {}

void  CNorvaObject::mfWriteMapKeys(FILE*) {}
// This size and the one from mfGetSize cover the root class alone; a derived class with fields of
// its own has to override them to report more.
int   CNorvaObject::mfGetBaseSize() { return (int)sizeof(CNorvaObject); }
void  CNorvaObject::mfDump(FILE*) {}
int   CNorvaObject::mfReserved3() { return 0; }
int   CNorvaObject::mfGetSize() { return (int)sizeof(CNorvaObject); }
void  CNorvaObject::mfLoad(const char*) {}
// The root takes no key: -1 is also what mfSetFieldByName returns for a name it does not find.
int   CNorvaObject::mfParseSaveField(const char*, const char*) { return -1; }
bool  CNorvaObject::mfSave(const char*) { return true; }
void  CNorvaObject::mfBeginIO() {}
int   CNorvaObject::mfEndIO() { return 0; }
void* CNorvaObject::mfGetIORecord() { return nullptr; }
int   CNorvaObject::mfFillIORecord() { return 0; }
void  CNorvaObject::mfWriteSaveFields(FILE*) {}
int   CNorvaObject::mfParseMapKey(const char*, const char*) { return -1; }
CClassInfo* CNorvaObject::mfGetType() { return &msClassInfo; }

void CNorvaObject::mfPrintTree(FILE* f)
{
    if (CClassInfo* t = mfGetType())
        t->mfPrintTree(f, "");
}

// Feeds each dictionary pair to the virtual mfParseSaveField between mfBeginIO and mfEndIO, so a
// derived class can prepare before the first field and finish after the last. Results of single
// fields are ignored: an unknown key does not stop the rest.
void CNorvaObject::mfApplyFields(CEntityDictionary* dict)
{
    if (!dict)
        return;
    mfBeginIO();
    int n = dict->mnCount;
    // Entries past the capacity do not exist, so a larger count is cut to it.
    if (n > dict->mnCapacity)
        n = dict->mnCapacity;
    for (int i = 0; i < n; i++)
        mfParseSaveField(dict->mEntries[i].mszKey, dict->mEntries[i].mszValue);
    mfEndIO();
}

// Gives the base address that a descriptor's offset counts from. Null means the block is not
// available, and both callers then pass over the entry.
void* CNorvaObject::mfFieldBlock(const SFieldDesc* d, void* extra)
{
    if (!d)
        return nullptr;
    if (d->mnBlock == FB_OBJECT)
        return this;
    if (d->mnBlock == FB_EXTRA)
        return extra;
    return nullptr;
}

// Returns 0 when a matching entry was handed to the parser, -1 when none was found and -2 for a
// missing or empty name. Names match without regard to case, and a null name ends the table. The 0
// does not vouch for the text: a bad number still returns 0.
int CNorvaObject::mfSetFieldByName(const char* name, const char* text, const SFieldDesc* table, void* extra)
{
    if (!name || !*name)
        return -2;
    if (!table)
        return -1;
    for (const SFieldDesc* d = table; d->mpName; d++) {
        if (strcasecmp(d->mpName, name))
            continue;
        void* block = mfFieldBlock(d, extra);
        // The search goes on here, so a later entry of the same name in an available block can
        // still match.
        if (!block)
            continue;
        mfParseFieldValue(block, d, text);
        return 0;
    }
    return -1;
}

void CNorvaObject::mfWriteFields(FILE* f, const SFieldDesc* table, void* extra)
{
    if (!f || !table)
        return;
    for (const SFieldDesc* d = table; d->mpName; d++) {
        if (void* block = mfFieldBlock(d, extra))
            mfPrintFieldValue(f, block, d);
    }
}

// ---------------------------------------------------------------- parsing

namespace {

bool IsListBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Next word of a list text, or null at its end; *len gets the word's length.
const char* NextWord(const char*& s, int* len)
{
    while (*s && IsListBlank(*s))
        s++;
    if (!*s)
        return nullptr;
    const char* w = s;
    while (*s && !IsListBlank(*s))
        s++;
    *len = (int)(s - w);
    // The word is not terminated; callers must use the length. For "  12 7" the first call returns
    // "12" with length 2 and leaves s on the blank before the 7.
    return w;
}

// One word of a list as text, cut to 63 characters.
struct SWord
{
    char text[64];
    SWord(const char* w, int len)
    {
        if (len >= (int)sizeof text)
            len = sizeof text - 1;
        memcpy(text, w, len);
        text[len] = 0;
    }
};

// One word of a list as a number in the list's format; 0 when it is none.
int WordInt(const char* w, int len)
{
    // The list's number format: decimal, or hexadecimal and octal by prefix.
    SWord word(w, len);
    char* e = nullptr;
    errno = 0;
    // Base 0 lets the prefix choose: "0x1F" gives 31, "010" gives 8 and "12" gives 12.
    long long v = strtoll(word.text, &e, 0);
    if (e == word.text)
        return 0;
    if (errno == ERANGE || v > 2147483647LL || v < -2147483648LL) {
        gpSystem->mfPrintf(3, "Number %.32s out of range, read as 0\n", word.text);
        return 0;
    }
    return (int)v;
}

// A number of a float field: "nan", "inf" and values beyond a float's
// range read as 0 with a warning.
float TextFloat(const char* text, const char** end = nullptr)
{
    char* e = nullptr;
    double v = strtod(text, &e);
    if (end)
        *end = e;
    if (e == text)
        return 0;
    // The range is tested before the cast: 1e39 fits a double, but converting it to a float that
    // cannot hold it is undefined.
    if (!std::isfinite(v) || fabs(v) > 3.4028234e38) {
        gpSystem->mfPrintf(3, "Number %.32s out of range, read as 0\n", text);
        return 0;
    }
    return (float)v;
}

float WordFloat(const char* w, int len)
{
    // The temporary SWord lives until the full expression ends, so its text stays valid during the
    // call.
    return TextFloat(SWord(w, len).text);
}

// Single integers are decimal only, unlike list elements: "010" gives 10 here, and "0x1F" gives 0.
int TextInt(const char* text) { return (int)strtol(text, nullptr, 10); }

} // namespace

// Writes the text into the field at block plus offset, in the form mnType selects. Null text
// leaves the field as it was. The descriptor must match the real member, since nothing here checks
// the offset or the element count against the block.
void CNorvaObject::mfParseFieldValue(void* block, const SFieldDesc* d, const char* text)
{
    if (!block || !d || !text)
        return;
    char* p = (char*)block + d->mnOffset;
    // A negative count becomes 0, so the list loops below write nothing.
    int count = d->mnCount > 0 ? d->mnCount : 0;
    const char* s = text;
    const char* w;
    int len;

    switch (d->mnType) {
    case F_INT:
        *(int*)p = TextInt(text);
        break;
    // Values are narrowed without a range check: "200" is stored as -56 here but as 200 in
    // F_UCHAR, where "300" becomes 44.
    case F_BYTE:
    case F_CHAR:
        *(signed char*)p = (signed char)TextInt(text);
        break;
    case F_UCHAR:
        *(unsigned char*)p = (unsigned char)TextInt(text);
        break;
    case F_SHORT_INT:
        *(short*)p = (short)TextInt(text);
        break;
    case F_FLOAT:
        *(float*)p = TextFloat(text);
        break;
    case F_LSTRING:
        *(const char**)p = CopyString(text);
        break;
    case F_VECTOR: {
        // Missing components become 0: "1 2" stores 1, 2, 0.
        float v[3] = {0, 0, 0};
        for (int i = 0; i < 3 && (w = NextWord(s, &len)); i++)
            v[i] = WordFloat(w, len);
        memcpy(p, v, sizeof v);
        break;
    }
    case F_ANGLEHACK: {
        // The single number is the middle component: "90" stores 0, 90, 0.
        float v[3] = {0, TextFloat(text), 0};
        memcpy(p, v, sizeof v);
        break;
    }
    // In the number and string lists, elements past the last word keep their old value: "7 8" into
    // a list of four changes the first two alone. Words past the count are dropped.
    case F_INT_LIST:
        for (int i = 0; i < count && (w = NextWord(s, &len)); i++)
            ((int*)p)[i] = WordInt(w, len);
        break;
    case F_FLOAT_LIST:
        for (int i = 0; i < count && (w = NextWord(s, &len)); i++)
            ((float*)p)[i] = WordFloat(w, len);
        break;
    case F_UCHAR_LIST:
        for (int i = 0; i < count && (w = NextWord(s, &len)); i++)
            ((unsigned char*)p)[i] = (unsigned char)WordInt(w, len);
        break;
    case F_SHORT_LIST:
        for (int i = 0; i < count && (w = NextWord(s, &len)); i++)
            ((short*)p)[i] = (short)WordInt(w, len);
        break;
    case F_LSTRING_LIST:
        for (int i = 0; i < count && (w = NextWord(s, &len)); i++) {
            char word[256];
            if (len > 255)
                len = 255;
            memcpy(word, w, len);
            word[len] = 0;
            ((const char**)p)[i] = CopyString(word);
        }
        break;
    case F_VECTOR_LIST:
        // Three numbers per element; a short last group gets zeros.
        for (int i = 0; i < count; i++) {
            float v[3] = {0, 0, 0};
            int k = 0;
            for (; k < 3 && (w = NextWord(s, &len)); k++)
                v[k] = WordFloat(w, len);
            // No word at all ends the list before anything is written. "1 2 3 4" gives (1,2,3) and
            // (4,0,0), and later elements stay unchanged.
            if (!k)
                break;
            memcpy(p + i * sizeof v, v, sizeof v);
        }
        break;
    case F_REFERENCE_POINT_NUM:
        // The point's number until the reference map resolves it.
        *(intptr_t*)p = (intptr_t)TextInt(text);
        break;
    case F_OSTRING:
        // The count is the buffer's size: the copy is cut to fit and ended.
        if (count <= 0) {
            gpSystem->mfPrintf(3, "OSTRING field '%s' has no size\n", d->mpName);
            break;
        }
        // strncpy fills the rest of the buffer with zeros but does not end a text that is too
        // long; the next line does that.
        strncpy(p, text, count - 1);
        p[count - 1] = 0;
        break;
    case F_IGNORE:
        break;
    default:
        gpSystem->mfPrintf(3, "%i is not correct DATA TYPE\n", d->mnType);
        break;
    }
}

// ---------------------------------------------------------------- printing

namespace {

// Looks at raw bytes, so it serves any integer size. For the ints 5, 0, 7, 0 it returns 2; when
// all are zero or the count is 0 it returns -1, and nothing is printed.
int LastNonZero(const char* p, int count, int size)
{
    for (int i = count - 1; i >= 0; i--) {
        for (int b = 0; b < size; b++)
            if (p[i * size + b])
                return i;
    }
    return -1;
}

// An integer list up to its last non-zero element; elements of size 4
// (int), 2 (short) or 1 (unsigned char).
void PrintIntList(FILE* f, const char* name, const char* p, int count, int size)
{
    int last = LastNonZero(p, count, size);
    if (last < 0)
        return;
    fprintf(f, " \"%s\" \"", name);
    for (int i = 0; i <= last; i++) {
        const char* e = p + i * size;
        int v = size == 4 ? *(const int*)e : size == 2 ? *(const short*)e : *(const unsigned char*)e;
        fprintf(f, "%i ", v);
    }
    fprintf(f, "\"\n");
}

} // namespace

// A text inside a quoted value: a quote becomes an apostrophe and a line
// end a blank, so that no text read from a player ends the value or the
// line. Pooled texts (pooled) are read back through the string pool, which
// reads a backslash pair: backslashes and line feeds are written as pairs.
static void PutSavedText(FILE* f, const char* s, int n, bool pooled)
{
    // A pooled a"b\c is written as a'b\\c, an unpooled one as a'b\c.
    for (int i = 0; i < n && s[i]; i++) {
        char c = s[i];
        if (pooled && c == '\\')
            fputs("\\\\", f);
        else if (pooled && c == '\n')
            fputs("\\n", f);
        else
            fputc(c == '"' ? '\'' : (c == '\r' || c == '\n') ? ' ' : c, f);
    }
}

// Writes one line with the quoted name and value, or nothing for a value that counts as zero. A
// type added here needs its counterpart in mfParseFieldValue.
void CNorvaObject::mfPrintFieldValue(FILE* f, void* block, const SFieldDesc* d)
{
    if (!f || !block || !d)
        return;
    const char* p = (const char*)block + d->mnOffset;
    const char* name = d->mpName ? d->mpName : "";
    int count = d->mnCount > 0 ? d->mnCount : 0;
    int last;

    switch (d->mnType) {
    case F_INT:
        if (int v = *(const int*)p)
            fprintf(f, " \"%s\" \"%i\"\n", name, v);
        break;
    case F_BYTE:
    case F_CHAR:
        if (int v = *(const signed char*)p)
            fprintf(f, " \"%s\" \"%i\"\n", name, v);
        break;
    case F_UCHAR:
        if (int v = *(const unsigned char*)p)
            fprintf(f, " \"%s\" \"%i\"\n", name, v);
        break;
    case F_SHORT_INT:
        if (int v = *(const short*)p)
            fprintf(f, " \"%s\" \"%i\"\n", name, v);
        break;
    case F_FLOAT: {
        // A value too small to show in four places is left out like a zero:
        // written as "0.0000" it would load as 0 and the next save would
        // leave it out, so a save of a loaded game would differ from its slot.
        char text[64];
        snprintf(text, sizeof text, "%.4f", *(const float*)p);
        if (strcmp(text, "0.0000") && strcmp(text, "-0.0000"))
            fprintf(f, " \"%s\" \"%s\"\n", name, text);
        break;
    }
    case F_LSTRING:
        if (const char* s = *(const char* const*)p) {
            fprintf(f, " \"%s\" \"", name);
            PutSavedText(f, s, (int)strlen(s), true);
            fputs("\"\n", f);
        }
        break;
    case F_VECTOR: {
        const float* v = (const float*)p;
        // One component beyond 0.031 is enough to write all three: (0.02, 5, 0) is written in
        // full, while (0.02, 0, 0) is left out as zero.
        if (fabsf(v[0]) > 0.031f || fabsf(v[1]) > 0.031f || fabsf(v[2]) > 0.031f)
            fprintf(f, " \"%s\" \"%.3f %.3f %.3f\"\n", name, v[0], v[1], v[2]);
        break;
    }
    case F_ANGLEHACK: {
        const float* v = (const float*)p;
        if (v[1] != 0)
            fprintf(f, " \"%s\" \"0 %.3f 0\"\n", name, v[1]);
        break;
    }
    case F_INT_LIST:
        PrintIntList(f, name, p, count, sizeof(int));
        break;
    case F_FLOAT_LIST: {
        const float* v = (const float*)p;
        last = -1;
        for (int i = count - 1; i >= 0 && last < 0; i--)
            if (v[i] != 0)
                last = i;
        if (last >= 0) {
            fprintf(f, " \"%s\" \"", name);
            for (int i = 0; i <= last; i++)
                fprintf(f, "%f ", v[i]);
            fprintf(f, "\"\n");
        }
        break;
    }
    case F_UCHAR_LIST:
        PrintIntList(f, name, p, count, 1);
        break;
    case F_SHORT_LIST:
        PrintIntList(f, name, p, count, sizeof(short));
        break;
    case F_LSTRING_LIST: {
        const char* const* v = (const char* const*)p;
        last = -1;
        for (int i = count - 1; i >= 0 && last < 0; i--)
            if (v[i])
                last = i;
        if (last >= 0) {
            fprintf(f, " \"%s\" \"", name);
            for (int i = 0; i <= last; i++) {
                // The word holds the place of a null entry, so the entries after it keep their
                // index when the list is split at blanks.
                const char* t = v[i] ? v[i] : "NULL";
                PutSavedText(f, t, (int)strlen(t), true);
                fputc(' ', f);
            }
            fprintf(f, "\"\n");
        }
        break;
    }
    case F_VECTOR_LIST: {
        const float* v = (const float*)p;
        last = -1;
        for (int i = count - 1; i >= 0 && last < 0; i--)
            if (v[i * 3] != 0 || v[i * 3 + 1] != 0 || v[i * 3 + 2] != 0)
                last = i;
        if (last >= 0) {
            fprintf(f, " \"%s\" \"", name);
            // The extra blanks do no harm on reading, because NextWord skips any run of them.
            for (int i = 0; i <= last; i++)
                fprintf(f, "   %f %f %f", v[i * 3], v[i * 3 + 1], v[i * 3 + 2]);
            fprintf(f, "\"\n");
        }
        break;
    }
    case F_REFERENCE_POINT_NUM:
        // The slot must hold a resolved pointer by now. mfParseFieldValue leaves a bare number in
        // it, which would be followed as an address here.
        if (const CReferenceMapPoint* pt = *(const CReferenceMapPoint* const*)p)
            fprintf(f, " \"%s\" \"%i\"\n", name, (int)pt->num);
        break;
    case F_OSTRING: {
        // With a size, the scan stops at the buffer's end even if no terminator is there. The text
        // is written unpooled because F_OSTRING is read back by a plain copy, which would keep
        // doubled backslashes.
        int n = count ? (int)strnlen(p, count) : (int)strlen(p);
        if (n) {
            fprintf(f, " \"%s\" \"", name);
            PutSavedText(f, p, n, false);
            fputs("\"\n", f);
        }
        break;
    }
    case F_IGNORE:
        break;
    default:
        gpSystem->mfPrintf(3, "%i is not correct DATA TYPE\n", d->mnType);
        break;
    }
}
