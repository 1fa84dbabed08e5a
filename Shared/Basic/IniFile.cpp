// Settings text file: a tree of sections, keys and comment lines that is
// read, changed and written back with its comments and order kept.
#include "Shared/Basic/IniFile.h"
#include <cstdlib>
#include <cerrno>
#include "Shared/Basic/NFile.h"
#include "Shared/Malloc/MallocWindows.h"
#include "System/Win32/SystemDriver.h"
#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>

// Longest line the reader takes in one piece.
static const int INI_LINE = 1023;
// Characters per line of a base64 value.
static const int INI_B64_LINE = 76;

// Indexed by a six-bit value; the order must match Base64Value, which maps each character back to
// its index.
static const char gszBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// ------------------------------------------------------------------ items

static char* IniDup(const char* text, size_t len)
{
    char* s = (char*)gpMalloc->Malloc(len + 1, "malloc");
    memcpy(s, text, len);
    s[len] = 0;
    return s;
}

// A section gets its key list at once, even if it stays empty, so code that holds a section uses
// mpKeys without a null test. Null text leaves mpText null, which for a comment item stands for a
// blank line.
static SIniItem* IniNewItem(int kind, const char* text, size_t len)
{
    SIniItem* item = new SIniItem();
    item->mnKind = (unsigned char)kind;
    if (text)
        item->mpText = IniDup(text, len);
    if (kind == INI_SECTION)
        item->mpKeys = new CIniItemList(64, 64);
    return item;
}

static SIniItem* IniNewItem(int kind, const char* text)
{
    return IniNewItem(kind, text, text ? strlen(text) : 0);
}

static void IniAddComment(SIniItem* owner, const char* text)
{
    if (!owner->mpComments)
        owner->mpComments = new CIniItemList(8, 8);
    owner->mpComments->mfAppend(IniNewItem(INI_COMMENT, text));
}

// The items are released here because a virtual call made from a base class destructor would no
// longer reach this class's mfReleaseItem.
CIniItemList::~CIniItemList()
{
    mfClear();
}

// Frees an item with all it owns. Deleting the comment and key lists runs their destructors, which
// come back here for each entry, so releasing a section takes its keys and their comments along.
void CIniItemList::mfReleaseItem(void* p)
{
    SIniItem* item = (SIniItem*)p;
    if (!item)
        return;
    delete item->mpComments;
    delete item->mpKeys;
    if (item->mpText)
        gpMalloc->Free(item->mpText);
    if (item->mpValue)
        gpMalloc->Free(item->mpValue);
    delete item;
}

void CIniItemList::mfAppend(SIniItem* item)
{
    (*this)[mnCount] = item;
}

// ------------------------------------------------------------------ reading

static bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Gives 0 to 63, or -1 for a character outside the alphabet: 'a' is 26 and '0' is 52. '=' also
// gives -1, so padding has to be cut off before decoding.
static int Base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// What IniReadLine must remember from one call to the next.
struct SIniReader
{
    FILE* mpFile;
    int   mnCarry; // byte held over to the next line, or -1
};

// Reads one line of at most INI_LINE characters, without its line break and
// with zero bytes left out. Returns the length, or -1 at the end of the file.
static int IniReadLine(SIniReader& r, char* buf)
{
    int n = 0;
    bool any = false;
    if (r.mnCarry >= 0)
    {
        buf[n++] = (char)r.mnCarry;
        r.mnCarry = -1;
        any = true;
    }
    for (;;)
    {
        // Kept as an int so that EOF stays distinct from a byte of 0xFF.
        int c = getc(r.mpFile);
        if (c == EOF)
            break;
        any = true;
        if (c == '\n')
            break;
        // With zero bytes dropped, strlen of the line equals the returned length, and the string
        // functions used in mfParse see the whole line.
        if (c == 0)
            continue;
        buf[n++] = (char)c;
        if (n < INI_LINE)
            continue;
        // A full line: a line break right after it still belongs to it.
        c = getc(r.mpFile);
        // Deciding whether a carriage return belongs to a line break takes a second byte of
        // look-ahead, but only one ungetc is guaranteed. The second byte is pushed back and the
        // carriage return waits in mnCarry, to become the first character of the next line.
        if (c == '\r')
        {
            int c2 = getc(r.mpFile);
            if (c2 != '\n')
            {
                if (c2 != EOF)
                    ungetc(c2, r.mpFile);
                r.mnCarry = '\r';
            }
        }
        else if (c != '\n' && c != EOF)
            ungetc(c, r.mpFile);
        // The rest of an overlong line is returned by the next calls as lines of their own.
        break;
    }
    buf[n] = 0;
    return any ? n : -1;
}

// State that mfParse carries from line to line. A base64 value can run over several lines, and
// bits left over at the end of one line are completed by the next.
struct SIniParse
{
    SIniItem*     mpSection;  // current section
    CIniItemList* mpPending;  // comments waiting for their section or key
    bool          mbContinue; // base64 lines may follow
    bool          mbEmptyKey; // the last line read outside base64 data was a key with an empty value
    int           mnBits;     // decoder: bits held in the carry
    unsigned      mnCarry;
};

static void IniResetDecoder(SIniParse& st)
{
    st.mnBits = 0;
    st.mnCarry = 0;
}

// The last key of the current section, or null.
static SIniItem* IniLastKey(const SIniParse& st)
{
    if (!st.mpSection || !st.mpSection->mpKeys->mnCount)
        return nullptr;
    return st.mpSection->mpKeys->mfItem(st.mpSection->mpKeys->mnCount - 1);
}

// Lengthens the value of a key and keeps it zero-terminated, so that it can also be handed out as
// text. mnLength leaves out that zero and may count zero bytes within the data.
static void IniAppendValue(SIniItem* key, const unsigned char* bytes, int n)
{
    // Keeps the new length plus its terminator within an int; a piece that would go past that is
    // dropped and the value stays as it was.
    if (n <= 0 || key->mnLength > INT_MAX - 1 - n)
        return;
    int len = key->mnLength + n;
    char* v = key->mpValue ? (char*)gpMalloc->Realloc(key->mpValue, (size_t)len + 1, "realloc")
                           : (char*)gpMalloc->Malloc((size_t)len + 1, "malloc");
    memcpy(v + key->mnLength, bytes, n);
    v[len] = 0;
    key->mpValue = v;
    key->mnLength = len;
}

// Whether a line is base64 data: alphabet characters (none at all will do)
// followed by any number of '='. Gives the count of data characters and
// whether padding closed the line.
static bool IniIsBase64Line(const char* p, int& len, bool& padded)
{
    len = (int)strlen(p);
    padded = false;
    // "QUI=" gives a length of 3 and padded set, "QUJD" a length of 4 and padded clear.
    while (len > 0 && p[len - 1] == '=')
        len--, padded = true;
    for (int i = 0; i < len; i++)
        if (Base64Value((unsigned char)p[i]) < 0)
            return false;
    return true;
}

// Decodes len characters of a base64 line onto the value of key, going on
// from the bits the previous line left.
static void IniDecodeInto(SIniParse& st, SIniItem* key, const char* p, int len)
{
    // Four characters make three bytes, so a full line of 1023 characters gives at most 768 bytes
    // and fits.
    unsigned char out[INI_LINE];
    int n = 0;
    for (int i = 0; i < len; i++)
    {
        // Each character adds six bits, and a byte leaves from the top once eight are held. "TWFu"
        // has the values 19, 22, 5 and 46: after two characters the carry is 1238 with 12 bits,
        // 1238 >> 4 gives 77 ('M') and 6 stays in the low four bits; the other two give 97 ('a')
        // and 110 ('n').
        st.mnCarry = (st.mnCarry << 6) | (unsigned)Base64Value((unsigned char)p[i]);
        st.mnBits += 6;
        if (st.mnBits >= 8)
        {
            st.mnBits -= 8;
            out[n++] = (unsigned char)(st.mnCarry >> st.mnBits);
        }
        // Clears the bits already written out, or they would turn up again in later bytes.
        st.mnCarry &= (1u << st.mnBits) - 1;
    }
    IniAppendValue(key, out, n);
}

// Moves end back over blanks but not past start, so text of blanks alone becomes empty.
static void IniTrimEnd(const char* start, const char*& end)
{
    while (end > start && IsBlank(end[-1]))
        end--;
}

// Builds the tree in one pass. Comments and blank lines gather in mpPending until a section or key
// follows and takes them over, which is how they keep their place when saved. A line that cannot
// be read is reported and skipped.
void CIniFile::mfParse(void* file)
{
    SIniReader reader = {(FILE*)file, -1};
    SIniParse st = {};
    char line[INI_LINE + 1];
    int lineNo = 0;

    for (;;)
    {
        int n = IniReadLine(reader, line);
        if (n < 0)
            break;
        lineNo++;
        // Also removes the carriage return of a line that ended in CR LF. Spaces stay, as they are
        // not below 0x20.
        while (n > 0 && (unsigned char)line[n - 1] < 0x20)
            line[--n] = 0;
        const char* p = line;
        while (IsBlank(*p))
            p++;

        int pos = (int)(p - line);
        int dataLen;
        bool padded;
        // While a value may go on, a base64 line extends the last key; any
        // other line is read as usual and the value may still go on after it.
        if (st.mbContinue && IniIsBase64Line(p, dataLen, padded))
        {
            if (!st.mpSection)
            {
                if (mfReportError(lineNo, line, pos))
                    break;
                continue;
            }
            if (SIniItem* key = IniLastKey(st))
            {
                IniDecodeInto(st, key, p, dataLen);
                // Padding ends the value. Bits still held are only filler from the last character
                // and must not leak into the next value.
                if (padded)
                {
                    st.mbContinue = false;
                    IniResetDecoder(st);
                }
                continue;
            }
            // A section without keys has no value to extend.
        }

        if (!*p || *p == mcComment)
        {
            // Stored without the comment character, which IniWriteComment puts back. A blank line
            // has null text, unlike a lone comment character, whose text is empty.
            const char* text = *p ? p + 1 : nullptr;
            // The writer's end marker after a base64 value names its key.
            SIniItem* last = IniLastKey(st);
            if (!(st.mbEmptyKey && last && last->mpText && strstr(p, last->mpText)))
            {
                if (!st.mpPending)
                    st.mpPending = new CIniItemList(8, 8);
                st.mpPending->mfAppend(IniNewItem(INI_COMMENT, text));
            }
            // Only the first comment after the data is tested as an end marker; a later one is
            // kept even if it names the key.
            st.mbEmptyKey = false;
            continue;
        }
        st.mbEmptyKey = false;

        if (*p == '[')
        {
            const char* name = p + 1;
            while (IsBlank(*name))
                name++;
            const char* end = strchr(name, ']');
            if (!end)
            {
                if (mfReportError(lineNo, line, (int)(name - line)))
                    break;
                continue;
            }
            // "[ Video ] x" gives the name "Video": blanks inside the brackets are trimmed and
            // what follows the bracket is ignored.
            IniTrimEnd(name, end);
            SIniItem* sec = IniNewItem(INI_SECTION, name, (size_t)(end - name));
            // The section now owns the waiting comments. Clearing mpPending makes the next comment
            // start a list of its own instead of joining this one.
            sec->mpComments = st.mpPending;
            st.mpPending = nullptr;
            mpItems->mfAppend(sec);
            st.mpSection = sec;
            continue;
        }

        // The first '=' splits the line, so a value may contain more of them: "a = b=c" gives the
        // key "a" with the value "b=c". A key line before the first section has nowhere to go and
        // counts as an error.
        const char* eq = strchr(p, '=');
        if (!eq || !st.mpSection)
        {
            if (mfReportError(lineNo, line, pos))
                break;
            continue;
        }
        const char* nameEnd = eq;
        IniTrimEnd(p, nameEnd);
        const char* value = eq + 1;
        while (IsBlank(*value))
            value++;
        const char* valueEnd = value + strlen(value);
        IniTrimEnd(value, valueEnd);

        SIniItem* key = IniNewItem(INI_KEY, p, (size_t)(nameEnd - p));
        key->mpComments = st.mpPending;
        st.mpPending = nullptr;
        // An empty value leaves mpValue null, and base64 lines below may then fill it through
        // IniAppendValue.
        key->mnLength = (int)(valueEnd - value);
        if (key->mnLength)
            key->mpValue = IniDup(value, (size_t)key->mnLength);
        else
        {
            st.mbContinue = true;
            st.mbEmptyKey = true;
        }
        st.mpSection->mpKeys->mfAppend(key);
    }

    // Comments after the last key stay at the end of the file.
    if (st.mpPending)
    {
        for (int i = 0; i < st.mpPending->mnCount; i++)
            mpItems->mfAppend(st.mpPending->mfItem(i));
        // The comments belong to mpItems now. Without setting the count to zero, deleting this
        // list would release them a second time.
        st.mpPending->mfSetCount(0);
        delete st.mpPending;
    }
}

// ------------------------------------------------------------------ file

CIniFile::CIniFile(const char* path, char comment) : mcComment(comment)
{
    mpItems = new CIniItemList(64, 64);
    if (path)
        mfLoad(path);
}

// Deleting mpItems frees the whole tree. Changes that mfSave has not written are lost with it.
CIniFile::~CIniFile()
{
    delete mpItems;
    if (mpPath)
        gpMalloc->Free(mpPath);
}

// The result tells mfParse whether to stop; zero lets it go on with the next line. Without a
// system object the error passes silently.
int CIniFile::mfReportError(int line, const char* text, int pos)
{
    if (gpSystem)
        gpSystem->mfPrintf(3, "Error in INI file '%s': Line: %d, Pos: %d (%s)\n", mfGetPath(), line, pos, text);
    return 0;
}

// Sections read are added to those already in the tree, since nothing is cleared first. The path
// is remembered even if the file cannot be opened. The result is 0 for a failed open or a stream
// error; malformed lines do not affect it.
int CIniFile::mfLoad(const char* path)
{
    if (!path)
        return 0;
    // The whole path, however long: the settings are saved back to it.
    char* copy = IniDup(path, strlen(path));
    if (mpPath)
        gpMalloc->Free(mpPath);
    mpPath = copy;
    FILE* f = NFileOpen(path, "rb");
    if (!f)
        return 0;
    mfParse(f);
    int ok = !ferror(f);
    fclose(f);
    return ok;
}

// ------------------------------------------------------------------ writing

// A comment line; no text is a blank line.
static void IniWriteComment(FILE* f, const char* text, char comment)
{
    if (text)
        fprintf(f, "%c%s\n", comment, text);
    else
        fputc('\n', f);
}

static void IniWriteComments(FILE* f, CIniItemList* list, char comment)
{
    if (!list)
        return;
    for (int i = 0; i < list->mnCount; i++)
        IniWriteComment(f, list->mfItem(i)->mpText, comment);
}

// A value that reads back from a plain key line.
static bool IniIsPlain(const SIniItem* key)
{
    const unsigned char* v = (const unsigned char*)key->mpValue;
    int n = key->mnLength;
    // The reader trims both ends of a value, so one that starts or ends with a blank or control
    // character would come back changed.
    if (v[0] <= 0x20 || v[n - 1] <= 0x20)
        return false;
    for (int i = 0; i < n; i++)
        if (v[i] < 0x20 || v[i] > 0x7F)
            return false;
    // The 3 is for " = ". With a name of 10 characters, a value of up to 1010 still fits in one
    // line of the reader.
    return strlen(key->mpText) + 3 + (size_t)n <= (size_t)INI_LINE;
}

// Writes the value in lines below its key line. A single byte 65 gives 65 >> 2 = 16 ('Q') with the
// bit 1 left, and 1 << 4 = 16 gives another 'Q', hence "QQ==".
static void IniWriteBase64(FILE* f, const unsigned char* v, int n)
{
    int chars = 0;
    unsigned carry = 0;
    int bits = 0;
    auto put = [&](unsigned x) {
        // The break comes before a character, not after: the first one ends the key line, leaving
        // the empty value after which mfParse looks for base64 data. No break follows the last
        // character.
        if (chars % INI_B64_LINE == 0)
            fputc('\n', f);
        fputc(gszBase64[x & 63], f);
        chars++;
    };
    for (int i = 0; i < n; i++)
    {
        carry = (carry << 8) | v[i];
        bits += 8;
        while (bits >= 6)
        {
            bits -= 6;
            put(carry >> bits);
        }
        carry &= (1u << bits) - 1;
    }
    // Fills the last two or four bits up with zeros on the right to make a whole character.
    if (bits)
        put(carry << (6 - bits));
    // One byte over a multiple of three leaves two characters in the last group, two bytes leave
    // three. As 76 is a multiple of 4, the padding stays within the line length.
    if (chars % 4 == 2)
        fputs("==", f);
    else if (chars % 4 == 3)
        fputc('=', f);
}

// Writes to the path given here, which need not be the one that mfLoad remembered.
int CIniFile::mfSave(const char* path)
{
    if (!path)
        return 0;
    FILE* f = NFileOpen(path, "wb");
    if (!f)
        return 0;
    for (int i = 0; i < mpItems->mnCount; i++)
    {
        // Comments that stood at the end of the file are kept in memory only.
        SIniItem* item = mpItems->mfItem(i);
        if (item->mnKind != INI_SECTION)
            continue;
        IniWriteComments(f, item->mpComments, mcComment);
        fprintf(f, "[%s]\n", item->mpText);
        CIniItemList* keys = item->mpKeys;
        for (int k = 0; k < keys->mnCount; k++)
        {
            SIniItem* key = keys->mfItem(k);
            IniWriteComments(f, key->mpComments, mcComment);
            // Names of up to 1020 characters get the full " = ", one of 1021 gets " =", and longer
            // ones only "=".
            int name = (int)strlen(key->mpText);
            // A very long name drops the blanks so that the line still reads whole.
            fprintf(f, "%s%s", key->mpText, name + 3 <= INI_LINE ? " = " : name + 2 <= INI_LINE ? " =" : "=");
            if (key->mpValue && key->mnLength > 0)
            {
                if (IniIsPlain(key))
                    fwrite(key->mpValue, 1, (size_t)key->mnLength, f);
                else
                {
                    IniWriteBase64(f, (const unsigned char*)key->mpValue, key->mnLength);
                    // Marks the end of the data with a comment naming the key. mfParse recognises
                    // it by that name and drops it, so loading and saving again does not pile up
                    // markers. It is left out if it would not fit in one line of the reader.
                    if (name + 2 <= INI_LINE)
                        fprintf(f, "\n%c/%s", mcComment, key->mpText);
                }
            }
            fputc('\n', f);
        }
    }
    // The error flag has to be read while the stream is open. Closing writes out what is still
    // buffered and can fail as well, so its result counts too.
    int ok = !ferror(f);
    if (fclose(f))
        ok = 0;
    return ok;
}

// ------------------------------------------------------------------ lookups

SIniItem* CIniFile::mfSectionItem(const char* name)
{
    if (!name)
        return nullptr;
    for (int i = 0; i < mpItems->mnCount; i++)
    {
        SIniItem* item = mpItems->mfItem(i);
        // The kind is tested first because a blank line at this level has null text.
        if (item->mnKind == INI_SECTION && !strcasecmp(item->mpText, name))
            return item;
    }
    return nullptr;
}

// Writes index only when the key is found.
SIniItem* CIniFile::mfKeyItem(const char* section, const char* key, int* index)
{
    SIniItem* sec = mfSectionItem(section);
    if (!sec || !key)
        return nullptr;
    CIniItemList* keys = sec->mpKeys;
    for (int i = 0; i < keys->mnCount; i++)
    {
        SIniItem* item = keys->mfItem(i);
        if (item->mnKind == INI_KEY && !strcasecmp(item->mpText, key))
        {
            if (index)
                *index = i;
            return item;
        }
    }
    return nullptr;
}

// A null name gives the top-level list. The list still belongs to the tree, so the caller must not
// delete it.
CItemArray* CIniFile::mfFindSection(const char* name)
{
    if (!name)
        return mpItems;
    SIniItem* sec = mfSectionItem(name);
    return sec ? sec->mpKeys : nullptr;
}

// The return value tells whether the key exists; a key read with an empty value exists but gives a
// null value and length 0. The value pointer is good only until that key is changed or removed.
int CIniFile::mfFindKey(const char* section, const char* key, const char** value, int* length)
{
    SIniItem* item = mfKeyItem(section, key, nullptr);
    if (value)
        *value = item ? item->mpValue : nullptr;
    if (length)
        *length = item ? item->mnLength : 0;
    return item != nullptr;
}

const char* CIniFile::mfGetString(const char* section, const char* key, const char* def)
{
    SIniItem* item = mfKeyItem(section, key, nullptr);
    // A key read with an empty value has no text and so gives def, just like a missing one.
    return item && item->mpValue ? item->mpValue : def;
}

float CIniFile::mfGetFloat(const char* section, const char* key, float def)
{
    const char* v = mfGetString(section, key, nullptr);
    float f;
    // Only the start has to be a number: "1.5x" gives 1.5.
    return v && sscanf(v, "%f", &f) == 1 ? f : def;
}

int CIniFile::mfGetInt(const char* section, const char* key, int def)
{
    const char* v = mfGetString(section, key, nullptr);
    if (!v)
        return def;
    // As "%d" reads, but a number out of range saturates.
    char* end = nullptr;
    // strtol leaves errno alone when it succeeds, so an old ERANGE would be taken for an overflow
    // here.
    errno = 0;
    long n = strtol(v, &end, 10);
    if (end == v)
        return def;
    // Where long is as wide as int, only errno shows an overflow; where it is wider, the
    // comparison catches it. "3000000000" gives INT_MAX either way.
    if (n > INT_MAX || (errno == ERANGE && n > 0))
        return INT_MAX;
    if (n < INT_MIN || (errno == ERANGE && n < 0))
        return INT_MIN;
    return (int)n;
}

int CIniFile::mfGetBool(const char* section, const char* key, int def)
{
    const char* v = mfGetString(section, key, nullptr);
    if (!v || !*v)
        return def;
    char buf[32];
    int n = 0;
    // Lowers A to Z and looks at no more than 31 characters, which is ample for the words compared
    // below.
    for (; n < 31 && v[n]; n++)
        buf[n] = (v[n] >= 'A' && v[n] <= 'Z') ? (char)(v[n] + 32) : v[n];
    buf[n] = 0;
    // Anything starting with '1' counts as true, "10" included. Other text is false and does not
    // fall back to def.
    return !strcmp(buf, "yes") || !strcmp(buf, "true") || !strcmp(buf, "on") || buf[0] == '1';
}

// ------------------------------------------------------------------ changes

int CIniFile::mfSetData(const char* section, const char* key, const void* data, int length)
{
    if (!section || !key)
        return 0;
    if (!data || length < 0)
        length = 0;
    SIniItem* sec = mfSectionItem(section);
    if (!sec)
    {
        sec = IniNewItem(INI_SECTION, section);
        // A blank line parts it from what stands before it.
        if (mpItems->mnCount)
            IniAddComment(sec, nullptr);
        mpItems->mfAppend(sec);
    }
    int index = 0;
    // Looks the section up again and finds the same one as sec, because both searches take the
    // first match; index is therefore valid in its key list.
    SIniItem* item = mfKeyItem(section, key, &index);
    if (item && !length)
    {
        sec->mpKeys->mfRemoveAt(index);
        return 1;
    }
    if (!item)
    {
        item = IniNewItem(INI_KEY, key);
        sec->mpKeys->mfAppend(item);
    }
    // Copied before the old value goes: the data may be that value.
    char* v = (char*)gpMalloc->Malloc((size_t)length + 1, "malloc");
    if (length)
        memcpy(v, data, (size_t)length);
    // Lets mfGetString and the number readers treat the value as text.
    v[length] = 0;
    if (item->mpValue)
        gpMalloc->Free(item->mpValue);
    item->mpValue = v;
    item->mnLength = length;
    return 1;
}

// Null and empty text both come to a length of 0, which removes an existing key.
int CIniFile::mfSetString(const char* section, const char* key, const char* text)
{
    return mfSetData(section, key, text, text ? (int)strlen(text) : 0);
}

int CIniFile::mfRemoveKey(const char* section, const char* key)
{
    return mfSetData(section, key, nullptr, 0);
}

// A null key puts the comment on the section itself. Null text adds a blank line. Comments go
// above their target in the order added, and a missing target is not created.
int CIniFile::mfAddComment(const char* section, const char* key, const char* text)
{
    SIniItem* target = key ? mfKeyItem(section, key, nullptr) : mfSectionItem(section);
    if (!target)
        return 0;
    IniAddComment(target, text);
    return 1;
}

// ------------------------------------------------------------------ enumeration

int CIniFile::mfEnumSections(const char* section, SectionProc proc, void* user)
{
    // The cast holds because mfFindSection returns only mpItems or a section's key list, both
    // created as CIniItemList.
    CIniItemList* list = (CIniItemList*)mfFindSection(section);
    if (!list)
        return 0;
    for (int i = 0; i < list->mnCount; i++)
    {
        SIniItem* item = list->mfItem(i);
        // A nonzero result from the callback ends the walk, yet the method still returns 1; 0
        // means only that the list was not found.
        if (item->mnKind == INI_SECTION && proc(user, item->mpText))
            break;
    }
    return 1;
}

int CIniFile::mfEnumKeys(const char* section, KeyProc proc, void* user)
{
    CIniItemList* list = (CIniItemList*)mfFindSection(section);
    if (!list)
        return 0;
    for (int i = 0; i < list->mnCount; i++)
    {
        SIniItem* item = list->mfItem(i);
        // The value is null for a key read with an empty value, so the callback has to allow for
        // that.
        if (item->mnKind == INI_KEY && proc(user, item->mpText, item->mnLength, item->mpValue))
            break;
    }
    return 1;
}

int CIniFile::mfEnumComments(const char* section, const char* key, CommentProc proc, void* user)
{
    SIniItem* target = key ? mfKeyItem(section, key, nullptr) : mfSectionItem(section);
    // Unlike the other two walks, this one also returns 0 when there is nothing to list.
    if (!target || !target->mpComments || !target->mpComments->mnCount)
        return 0;
    CIniItemList* list = target->mpComments;
    for (int i = 0; i < list->mnCount; i++)
        if (proc(user, list->mfItem(i)->mpText))
            break;
    return 1;
}
