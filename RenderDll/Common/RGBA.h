#pragma once
// Four-float colour of the render code.

struct SRGBA
{
    float r, g, b, a;
};

static_assert(sizeof(SRGBA) == 16);
