#pragma once
// Our parser of the NV combiner scripts: "!!RC1.0" register-combiner
// programs and "!!TS1.0" texture-shader programs. Each grammar turns the
// script after its seven-character header into GL calls through the entry
// points it is handed, and keeps its messages in an error list.
//
// RC1.0:
//   const0 = (r, g, b, a);            a constant colour (global, or inside
//                                     a stage for that stage alone)
//   { rgb { ... } alpha { ... } }     up to 8 general stages; each portion
//                                     holds statements:
//     reg = A * B;   reg = A . B;     the first product is AB, the second CD
//     reg = A * B + C * D;            both products and their sum
//     reg = sum();   reg = mux();     the sum (or mux) of the two products
//     scale_by_two(); scale_by_four(); scale_by_one_half();
//     bias_by_negative_one_half();
//   final_product = E * F;
//   out.rgb = lerp(A, B, C) + D;      (+ D may be left out)
//   out.a = G;
// Registers tex0-3, col0, col1, fog, spare0, spare1, const0, const1, zero,
// final_product, color_sum, discard (output only), with .rgb, .a or .b;
// inputs may be mapped: expand(r), half_bias(r), unsigned(r),
// unsigned_invert(r), -r, -expand(r), -half_bias(r).
//
// TS1.0: one statement per texture unit, from unit 0: nop(), texture_1d(),
// texture_2d(), texture_rectangle(), texture_cube_map(), pass_through(),
// dot_product_2d_1of2(texN), dot_product_2d_2of2(texN),
// dot_product_3d_1of3(texN) .. _3of3(texN),
// dot_product_cube_map_1of3(texN) .. _3of3(texN), dependent_ar(texN),
// dependent_gb(texN).
//
// "//" and "#" start a comment to the end of the line.
#include <GL/gl.h>
#include <GL/glext.h>

// The entry points the grammars call.
struct SNVParseGL
{
    PFNGLACTIVETEXTUREARBPROC           ActiveTextureARB;
    void (APIENTRY* TexEnvi)(GLenum target, GLenum pname, GLint param);
    void (APIENTRY* Enable)(GLenum cap);
    PFNGLCOMBINERINPUTNVPROC            CombinerInputNV;
    PFNGLCOMBINEROUTPUTNVPROC           CombinerOutputNV;
    PFNGLCOMBINERPARAMETERFVNVPROC      CombinerParameterfvNV;
    PFNGLCOMBINERPARAMETERINVPROC       CombinerParameteriNV;
    PFNGLFINALCOMBINERINPUTNVPROC       FinalCombinerInputNV;
    PFNGLCOMBINERSTAGEPARAMETERFVNVPROC CombinerStageParameterfvNV;
};

enum { NVPARSE_MAX_ERRORS = 32 };

// The script text starts after the header. A grammar stops at its first
// error; calls made before it stand.
void nvParseRC(const char* text, const SNVParseGL& gl);
void nvParseTS(const char* text, const SNVParseGL& gl);

// The error list: "error on line %d: %s" texts and any other message added.
void        nvClearErrors();
void        nvAddError(const char* text);
int         nvErrorCount();
const char* nvError(int i);
