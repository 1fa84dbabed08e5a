/*
 * Turns a colour written as text into four floats: red, green, blue and alpha. Text that starts
 * with a letter is looked up in the name table and may carry a factor; other text, and a name the
 * table lacks, is read as plain numbers. The two routes end differently: numbers are clamped to
 * 0..1, while a named colour returns at once with its table values, scaled but not clamped. No
 * failure is reported, so the caller cannot tell a misspelt name from a wish for (1, 1, 1, 1).
 */
#include "Shared/Basic/NamedColor.h"
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

// The lookup walks from the top and stops at the null name, so that entry has to stay last. Gray
// and Grey spellings are separate entries, and a change to one must be repeated in the other.
const SNamedColor gNamedColors[] =
{
    { "Aquamarine", 0.439216f, 0.858824f, 0.576471f, 1 },
    { "Black", 0, 0, 0, 1 },
    { "Blue", 0, 0, 1, 1 },
    { "BlueViolet", 0.623529f, 0.372549f, 0.623529f, 1 },
    { "Brown", 0.647059f, 0.164706f, 0.164706f, 1 },
    { "CadetBlue", 0.372549f, 0.623529f, 0.623529f, 1 },
    { "Coral", 1, 0.498039f, 0, 1 },
    { "CornflowerBlue", 0.258824f, 0.258824f, 0.435294f, 1 },
    { "Cyan", 0, 1, 1, 1 },
    { "DarkGreen", 0.184314f, 0.309804f, 0.184314f, 1 },
    { "DarkOliveGreen", 0.309804f, 0.309804f, 0.184314f, 1 },
    { "DarkOrchild", 0.6f, 0.196078f, 0.8f, 1 },
    { "DarkSlateBlue", 0.419608f, 0.137255f, 0.556863f, 1 },
    { "DarkSlateGray", 0.184314f, 0.309804f, 0.309804f, 1 },
    { "DarkSlateGrey", 0.184314f, 0.309804f, 0.309804f, 1 },
    { "DarkTurquoise", 0.439216f, 0.576471f, 0.858824f, 1 },
    { "DarkWood", 0.05f, 0.01f, 0.005f, 1 },
    { "DimGray", 0.329412f, 0.329412f, 0.329412f, 1 },
    { "DimGrey", 0.329412f, 0.329412f, 0.329412f, 1 },
    { "FireBrick", 0.9f, 0.4f, 0.3f, 1 },
    { "ForestGreen", 0.137255f, 0.556863f, 0.137255f, 1 },
    { "Gold", 0.8f, 0.498039f, 0.196078f, 1 },
    { "Goldenrod", 0.858824f, 0.858824f, 0.439216f, 1 },
    { "Gray", 0.752941f, 0.752941f, 0.752941f, 1 },
    { "Green", 0, 1, 0, 1 },
    { "GreenYellow", 0.576471f, 0.858824f, 0.439216f, 1 },
    { "Grey", 0.752941f, 0.752941f, 0.752941f, 1 },
    { "IndianRed", 0.309804f, 0.184314f, 0.184314f, 1 },
    { "Khaki", 0.623529f, 0.623529f, 0.372549f, 1 },
    { "LightBlue", 0.74902f, 0.847059f, 0.847059f, 1 },
    { "LightGray", 0.658824f, 0.658824f, 0.658824f, 1 },
    { "LightGrey", 0.658824f, 0.658824f, 0.658824f, 1 },
    { "LightSteelBlue", 0.560784f, 0.560784f, 0.737255f, 1 },
    { "LightWood", 0.6f, 0.24f, 0.1f, 1 },
    { "LimeGreen", 0.196078f, 0.8f, 0.196078f, 1 },
    { "Magenta", 1, 0, 1, 1 },
    { "Maroon", 0.556863f, 0.137255f, 0.419608f, 1 },
    { "MedianWood", 0.3f, 0.12f, 0.03f, 1 },
    { "MediumAquamarine", 0.196078f, 0.8f, 0.6f, 1 },
    { "MediumBlue", 0.196078f, 0.196078f, 0.8f, 1 },
    { "MediumForestGreen", 0.419608f, 0.556863f, 0.137255f, 1 },
    { "MediumGoldenrod", 0.917647f, 0.917647f, 0.678431f, 1 },
    { "MediumOrchid", 0.576471f, 0.439216f, 0.858824f, 1 },
    { "MediumSeaGreen", 0.258824f, 0.435294f, 0.258824f, 1 },
    { "MediumSlateBlue", 0.498039f, 0, 1, 1 },
    { "MediumSpringGreen", 0.498039f, 1, 0, 1 },
    { "MediumTurquoise", 0.439216f, 0.858824f, 0.858824f, 1 },
    { "MediumVioletRed", 0.858824f, 0.439216f, 0.576471f, 1 },
    { "MidnightBlue", 0.184314f, 0.184314f, 0.309804f, 1 },
    { "Navy", 0.137255f, 0.137255f, 0.556863f, 1 },
    { "Orange", 0.8f, 0.196078f, 0.196078f, 1 },
    { "OrangeRed", 0, 0, 0.498039f, 1 },
    { "Orchid", 0.858824f, 0.439216f, 0.858824f, 1 },
    { "PaleGreen", 0.560784f, 0.737255f, 0.560784f, 1 },
    { "Pink", 0.737255f, 0.560784f, 0.560784f, 1 },
    { "Plum", 0.917647f, 0.678431f, 0.917647f, 1 },
    { "Red", 1, 0, 0, 1 },
    { "Salmon", 0.435294f, 0.258824f, 0.258824f, 1 },
    { "SeaGreen", 0.137255f, 0.556863f, 0.419608f, 1 },
    { "Sienna", 0.556863f, 0.419608f, 0.137255f, 1 },
    { "SkyBlue", 0.196078f, 0.6f, 0.8f, 1 },
    { "SlateBlue", 0, 0.498039f, 1, 1 },
    { "SpringGreen", 0, 1, 0.498039f, 1 },
    { "SteelBlue", 0.137255f, 0.419608f, 0.556863f, 1 },
    { "Tan", 0.858824f, 0.576471f, 0.439216f, 1 },
    { "Thistle", 0.847059f, 0.74902f, 0.847059f, 1 },
    { "Turquoise", 0.678431f, 0.917647f, 0.917647f, 1 },
    { "Violet", 0.309804f, 0.184314f, 0.309804f, 1 },
    { "VioletRed", 0.8f, 0.196078f, 0.6f, 1 },
    { "Wheat", 0.847059f, 0.847059f, 0.74902f, 1 },
    { "White", 0.988235f, 0.988235f, 0.988235f, 1 },
    { "Yellow", 1, 1, 0, 1 },
    { "YellowGreen", 0.6f, 0.8f, 0.196078f, 1 },
    { nullptr, 1, 1, 1, 1 },
};

static float Clamp01(float v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

void ParseColor(const char* text, float* rgba)
{
    if (!text)
    {
        // These are the numbers of the table's White entry, which is slightly below 1; change both
        // together.
        rgba[0] = rgba[1] = rgba[2] = 0.988235f;
        rgba[3] = 1;
        return;
    }
    if (isalpha((unsigned char)text[0]))
    {
        float factor = 1;
        size_t len = strlen(text);
        if (const char* star = strchr(text, '*'))
        {
            // With a star the name ends at the first space or star: "Red * 0.5" gives len 3 and
            // factor 0.5, hence (0.5, 0, 0, 1). Without a star the whole text must match, trailing
            // spaces included.
            len = strcspn(text, "* ");
            // A star with no number behind it leaves factor at 1.
            sscanf(star + 1, "%f", &factor);
        }
        char name[64];
        if (len < sizeof name)
        {
            memcpy(name, text, len);
            name[len] = 0;
            for (const SNamedColor* c = gNamedColors; c->name; c++)
            {
                if (strcasecmp(c->name, name))
                    continue;
                rgba[0] = c->r;
                rgba[1] = c->g;
                rgba[2] = c->b;
                rgba[3] = c->a;
                if (factor != 1)
                {
                    // Alpha is not scaled, and the products may pass 1: "Red * 2" returns a red of
                    // 2.
                    rgba[0] *= factor;
                    rgba[1] *= factor;
                    rgba[2] *= factor;
                }
                return;
            }
        }
    }
    // For "0.5 2" n is 2, the loop fills the last two with 1, and the clamp lowers the 2 to give
    // (0.5, 1, 1, 1). An empty text makes sscanf return a negative EOF, so the loop does not run.
    int n = sscanf(text, "%f %f %f %f", &rgba[0], &rgba[1], &rgba[2], &rgba[3]);
    // Nothing to read at all leaves the record as it was.
    for (int i = n; n >= 0 && i < 4; i++)
        rgba[i] = 1;
    // This also runs when nothing was read, so the caller's old values come back clamped.
    for (int i = 0; i < 4; i++)
        rgba[i] = Clamp01(rgba[i]);
}
