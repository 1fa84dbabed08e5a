/*
 * Formats text, looks up values in backslash-separated info strings and writes the local date and
 * time. The first two hand back static storage that later calls reuse, so a caller copies what it
 * must keep.
 */
#include "Shared/Basic/TextUtil.h"
#include "System/Win32/SystemDriver.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

#define INFO_STRING_MAX 8192

char* FormatString(const char* fmt, ...)
{
    static char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    return text;
}

const char* Info_ValueForKey(const char* info, const char* key)
{
    static char value[2][INFO_STRING_MAX];
    static int index;
    char name[INFO_STRING_MAX];

    if (!info || !key)
        return "";
    // Each key or value is shorter than the whole text, so this one test bounds the copies below.
    if (strlen(info) >= INFO_STRING_MAX)
        gpSystem->mfFatal("Info_ValueForKey: oversize infostring");
    // A lookup that finds nothing flips the buffers too.
    index ^= 1;
    const char* s = info;
    if (*s == '\\')
        s++;
    for (;;)
    {
        char* o = name;
        while (*s != '\\')
        {
            // A key without a value ends the search: \name\Bob\team gives Bob for name and nothing
            // for team.
            if (!*s)
                return "";
            *o++ = *s++;
        }
        *o = 0;
        s++;
        o = value[index];
        while (*s != '\\' && *s)
            *o++ = *s++;
        *o = 0;
        if (!strcasecmp(key, name))
            return value[index];
        if (!*s)
            return "";
        s++;
    }
}

void DateAndTime(char* date, char* time_)
{
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    strftime(date, 16, "%m/%d/%y", &t);
    strftime(time_, 16, "%H:%M:%S", &t);
}
