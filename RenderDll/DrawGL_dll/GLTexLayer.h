#pragma once
// One texture stage of an effector pass, as far as the driver binds it.
// The effector code owns the full record; this holds the fields the driver
// reads, in their order, until that record lands.
#include <cstdint>

struct STexPic;
class CTexProcedure;

struct STexLayer
{
    STexPic*       mpTexPic;        // texture record
    CTexProcedure* mpProcedure;     // procedural texture or null
    uint8_t        mnEnvMode;       // 0 replace, 1-3 modulate, 4 and 5 combiners, 6 add
    uint8_t        mnTexGen;        // 7 and above: GL coordinate generation
    uint8_t        mbLightmap;
    uint8_t        mnTexModifiers;

    // Makes the layer's texture current (unit -1 keeps the current unit);
    // 0 without a texture record.
    int mfBindTexture(unsigned flags, int unit);
    int mfResetTexGen(int unit);
    int mfBindNormalMap(STexLayer* firstLayer, int refresh);
};
