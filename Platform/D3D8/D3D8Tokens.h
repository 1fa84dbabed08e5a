#pragma once
// The layer's shader token encoding, written by the assembler and read by
// the program translation.
//
// A shader is its version token (D3DVS_VERSION / D3DPS_VERSION), then
// instructions, then D3DSIO_END. An instruction token holds the opcode
// (bits 0-7), the count of tokens that follow it (bits 8-11), the result
// shift (bits 12-13: none, x2, x4, d2), saturation (bit 14) and the
// co-issue mark (bit 15). Its operands follow: the destination first, then
// the sources; def is followed by its destination and four raw floats.
// An operand token has bit 31 set, the register number in bits 0-10 and the
// register type in bits 11-14; a destination has its write mask in bits
// 16-19 (x, y, z, w); a source its swizzle in bits 16-23 (two bits for each
// result component, x first), its modifier in bits 24-27 and bit 28 for an
// index by a0.x.
#include "Platform/D3D8/D3D8.h"

#define D3DSIO_END 0x0000FFFFu

enum ED3D8Op
{
    D3DSIO_NOP = 0,
    D3DSIO_MOV, D3DSIO_ADD, D3DSIO_SUB, D3DSIO_MAD, D3DSIO_MUL, D3DSIO_RCP, D3DSIO_RSQ, D3DSIO_DP3,
    D3DSIO_DP4, D3DSIO_MIN, D3DSIO_MAX, D3DSIO_SLT, D3DSIO_SGE, D3DSIO_EXP, D3DSIO_LOG, D3DSIO_LIT,
    D3DSIO_DST, D3DSIO_LRP, D3DSIO_FRC, D3DSIO_M4x4, D3DSIO_M4x3, D3DSIO_M3x4, D3DSIO_M3x3, D3DSIO_M3x2,
    D3DSIO_EXPP, D3DSIO_LOGP, D3DSIO_CND, D3DSIO_DEF,
    D3DSIO_TEXCOORD, D3DSIO_TEXKILL, D3DSIO_TEX, D3DSIO_TEXBEM, D3DSIO_TEXBEML, D3DSIO_TEXREG2AR,
    D3DSIO_TEXREG2GB, D3DSIO_TEXM3x2PAD, D3DSIO_TEXM3x2TEX, D3DSIO_TEXM3x3PAD, D3DSIO_TEXM3x3TEX,
    D3DSIO_TEXM3x3SPEC, D3DSIO_TEXM3x3VSPEC,
    D3DSIO_COUNT_
};

enum ED3D8Register
{
    D3DSPR_TEMP = 0,        // r
    D3DSPR_INPUT,           // v
    D3DSPR_CONST,           // c
    D3DSPR_ADDR,            // a0 (vertex)
    D3DSPR_TEXTURE,         // t (pixel)
    D3DSPR_RASTOUT,         // oPos 0, oFog 1, oPts 2
    D3DSPR_ATTROUT,         // oD0, oD1
    D3DSPR_TEXCRDOUT,       // oT0..oT7
};

enum ED3D8SourceModifier
{
    D3DSPSM_NONE = 0,
    D3DSPSM_NEG,
    D3DSPSM_BIAS,
    D3DSPSM_BIASNEG,
    D3DSPSM_SIGN,           // _bx2
    D3DSPSM_SIGNNEG,
    D3DSPSM_COMP,           // 1 - x
};

#define D3DSI_COUNT(t)      (((t) >> 8) & 0xFu)
#define D3DSI_SHIFT(t)      (((t) >> 12) & 0x3u)
#define D3DSI_SAT           0x4000u
#define D3DSI_COISSUE       0x8000u
#define D3DSP_PARAM         0x80000000u
#define D3DSP_INDEX(t)      ((t) & 0x7FFu)
#define D3DSP_TYPE(t)       (((t) >> 11) & 0xFu)
#define D3DSP_MASK(t)       (((t) >> 16) & 0xFu)
#define D3DSP_SWIZZLE(t)    (((t) >> 16) & 0xFFu)
#define D3DSP_MODIFIER(t)   (((t) >> 24) & 0xFu)
#define D3DSP_RELATIVE      0x10000000u
#define D3DSP_NOSWIZZLE     0xE4u           // x, y, z, w

// The operand tokens each opcode takes (destination and sources), -1 for
// none of this shader kind.
int D3D8OpOperands(int op, bool pixel);
const char* D3D8OpName(int op);
