#pragma once
// Text helpers: a formatter with a static buffer, the info-string lookup and
// the date and time texts of the logs.
#include "Shared/Export.h"

// Formats into one static buffer of 1024 characters; the next call overwrites it.
char* FormatString(const char* fmt, ...) NORVA_PRINTF(1, 2);
// The value of key in a text of backslash-separated keys and values (key
// compared without case); an empty text when absent. Two results may be held.
const char* Info_ValueForKey(const char* info, const char* key);
// The local date as MM/DD/YY and time as HH:MM:SS, each into 16 characters.
void DateAndTime(char* date, char* time);

// Whether two names may be equal without case, from their first letters
// alone (as strcasecmp compares them): a cheap test before the whole
// comparison in scans that mostly meet other names.
inline bool SameFirstLetterNoCase(const char* a, const char* b)
{
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : (int)c; };
    return lower((unsigned char)*a) == lower((unsigned char)*b);
}
