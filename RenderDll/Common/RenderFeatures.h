#pragma once
// The device capability bits of the render object (CRender3D::mnDeviceFlags),
// the same in every driver.

// Device capability bits (mnDeviceFlags).
enum
{
    RFT_MULTITEXTURE    = 0x1,
    RFT_BUMP_DOT3       = 0x2,
    RFT_BUMP_EMBM       = 0x4,
    RFT_PALETTED        = 0x8,
    RFT_HWGAMMA         = 0x10,
    RFT_TEXENV_ADD      = 0x20,
    RFT_COMPRESSED      = 0x40,
    RFT_STEREO          = 0x80,
    RFT_ANISOTROPIC     = 0x100,
    RFT_CUBEMAP         = 0x400,
    RFT_SECONDARY_COLOR = 0x800,
    RFT_DETAIL          = 0x1000,
    RFT_TEXGEN_REFLECT  = 0x2000,
    RFT_TEXGEN_EMBOSS   = 0x4000,
    RFT_HW_GF2          = 0x10000,
    RFT_HW_GF3          = 0x20000,
    RFT_NV_VP           = 0x100000,
    RFT_NV_RC           = 0x200000,
    RFT_NV_TS           = 0x800000,
    RFT_NV_TEXRECT      = 0x1000000,
    RFT_DEPTH_READ      = 0x4000000,
};
