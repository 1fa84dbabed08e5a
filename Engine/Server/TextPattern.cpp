// Message patterns from the localisation file.
#include "Engine/Server/TextPattern.h"
#include "Shared/Basic/LocalizedStrings.h"

// Fills a caller's buffer from a pattern, cutting the text at size - 1 characters to leave room
// for the terminator, and turns a key into its localised text.
void FillPattern(char* out, size_t size, const char* pattern, const char* const* args, int count)
{
    if (!size)
        return;
    size_t n = 0;
    int used = 0;
    for (const char* p = pattern ? pattern : ""; *p && n + 1 < size; p++)
    {
        // Once the arguments run out, a further "%s" is copied literally.
        if (p[0] == '%' && p[1] == 's' && used < count)
        {
            for (const char* a = args[used++]; a && *a && n + 1 < size; a++)
                out[n++] = *a;
            p++;
            continue;
        }
        out[n++] = *p;
    }
    out[n] = 0;
}

const char* LocalizedKeyText(const char* key)
{
    CName name(key, NAME_FIND);
    return name.mnIndex ? LocalizedText(name) : key;
}
