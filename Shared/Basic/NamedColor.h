#pragma once
// Colours that scripts may name instead of giving numbers.

struct SNamedColor
{
    const char* name;
    float r, g, b, a;
};

// 73 named colours, then an end entry with no name and the colour (1, 1, 1, 1).
extern const SNamedColor gNamedColors[];

// Fills rgba (four floats) from a colour name, "name * factor" or up to four
// numbers; a null text gives White.
void ParseColor(const char* text, float* rgba);
