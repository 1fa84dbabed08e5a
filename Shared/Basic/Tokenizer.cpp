/*
 * Cuts keyword scripts into tokens inside the caller's own buffer. GetListToken skips blanks and
 * comments, matches a keyword of the table, then takes an optional quoted name and a value after =
 * or in brackets. The cutters write a terminator over the closing character and move the cursor
 * past it, so the text is consumed as it is read. The Parse readers turn value texts into numbers
 * and flags, and take null for a missing value.
 */
#include "Shared/Basic/Tokenizer.h"
#include "System/Win32/SystemDriver.h"
#include <cstdio>
#include <cstring>
#include <strings.h>

const char* gpTokenItemName = nullptr;
static int gnCommentDepth;

void SkipChars(char** cursor, const char* set)
{
    char* p = *cursor;
    // Control characters, line ends included, are skipped whatever the set holds.
    while (*p && ((signed char)*p < 0x20 || strchr(set, *p)))
        p++;
    *cursor = p;
}

void SkipComments(char** cursor)
{
    for (;;)
    {
        char* p = *cursor;
        if (p[0] == ';' || (p[0] == '/' && p[1] == '/'))
        {
            // The line end itself is left for SkipChars below.
            char* eol = strchr(p, '\n');
            *cursor = eol ? eol : p + strlen(p);
        }
        else if (p[0] == '/' && p[1] == '*')
        {
            gnCommentDepth = 0;
            do
            {
                char* star = strchr(p, '*');
                if (!star)
                {
                    // An unclosed comment runs to the end of the text.
                    p += strlen(p);
                    break;
                }
                if (star[-1] == '/')
                {
                    gnCommentDepth++;
                    p = star + 1;
                }
                else if (star[1] == '/')
                {
                    gnCommentDepth--;
                    p = star + 2;
                }
                else
                    p = star + 1;
            } while (gnCommentDepth);
            *cursor = p;
        }
        else
            return;
        SkipChars(cursor, " ");
    }
}

char* GetBracketed(char** cursor, char open, char close)
{
    char* p = *cursor;
    if (!*p || *p != open)
        return nullptr;
    char* res = ++p;
    int depth = 1;
    for (; *p; p++)
    {
        // With equal marks, such as quotes, the first close ends the text. With different ones the
        // depth counts: (a(b)c) gives a(b)c.
        if (open != close && *p == open)
            depth++;
        else if (*p == close && !--depth)
        {
            *p = 0;
            *cursor = p + 1;
            return res;
        }
    }
    *cursor = p;
    // Without a closing mark the rest of the text is the result, and the cursor stands at its end.
    return res;
}

char* GetAssignedValue(char** cursor)
{
    (*cursor)++;
    SkipChars(cursor, " ");
    char* p = *cursor;
    char* res;
    if (*p == '"')
    {
        res = ++p;
        while (*p && *p != '"' && *p != '\n')
            p++;
    }
    else
    {
        res = p;
        while (*p && (signed char)*p > 0x20)
            p++;
    }
    if (*p)
    {
        *p = 0;
        *cursor = p + 1;
    }
    else
        *cursor = p;
    return res;
}

int GetListToken(char** cursor, const STokenDesc* table, char** name, char** value)
{
    char* dummyName;
    char* dummyValue;
    if (!name)
        name = &dummyName;
    if (!value)
        value = &dummyValue;
    *name = nullptr;
    *value = nullptr;

    SkipChars(cursor, " ");
    SkipComments(cursor);
    if (!**cursor)
        return -2;

    // The first match wins, so a name that begins another must come after the longer one.
    for (const STokenDesc* t = table; t->id; t++)
    {
        size_t len = strlen(t->name);
        if (strncasecmp(*cursor, t->name, len))
            continue;
        *cursor += len;
        SkipChars(cursor, " ");
        *name = GetBracketed(cursor, '\'', '\'');
        SkipChars(cursor, " ");
        if (**cursor == '=')
            *value = GetAssignedValue(cursor);
        else if (!(*value = GetBracketed(cursor, '(', ')')))
            *value = GetBracketed(cursor, '{', '}');
        return t->id;
    }

    // Not a keyword of this table: report the line and skip it.
    char* p = *cursor;
    char* eol = strchr(p, '\n');
    // The cursor stops at the line end, which the next call skips; the message shows at most 67
    // characters.
    size_t len = eol ? (size_t)(eol - p) : strlen(p);
    char bad[68];
    size_t n = len < sizeof bad - 1 ? len : sizeof bad - 1;
    memcpy(bad, p, n);
    bad[n] = 0;
    *cursor = p + len;
    if (gpTokenItemName)
        gpSystem->mfPrintf(17, "%s:\n", gpTokenItemName);
    gpSystem->mfPrintf(3, "Found token '%s' which was not one of the list (Skipping).\n", bad);
    for (const STokenDesc* t = table; t->id; t++)
        gpSystem->mfPrintf(16, "    %s\n", t->name);
    return 0;
}

float ParseFloat(const char* text)
{
    float f = 0;
    if (text)
        sscanf(text, "%f", &f);
    return f;
}

int ParseBool(const char* text)
{
    if (!text)
        return 0;
    return !strcasecmp(text, "yes") || !strcasecmp(text, "true") || !strcasecmp(text, "on") || !strcmp(text, "1");
}

int ParseInt(const char* text)
{
    int i = 0;
    // %i follows the prefix: 0x10 gives 16 and 010 gives 8.
    if (text)
        sscanf(text, "%i", &i);
    return i;
}

int ParseVector(const char* text, float* v)
{
    int n = text ? sscanf(text, "%f %f %f", &v[0], &v[1], &v[2]) : 0;
    // An empty text makes sscanf return -1, reported as 0. Components that were not read keep the
    // caller's values.
    return n < 0 ? 0 : n;
}
