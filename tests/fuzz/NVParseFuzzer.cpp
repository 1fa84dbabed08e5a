// The combiner and texture-shader grammars on any text: every call they
// make goes to a stub that checks its arguments stay in the GL's ranges.
#include "Platform/NVParse/NVParse.h"
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Aborting turns a broken rule into a crash that libFuzzer reports with its input.
void Check(bool ok)
{
    if (!ok)
        abort();
}

void APIENTRY ActiveTexture(GLenum u) { Check(u >= GL_TEXTURE0_ARB && u <= GL_TEXTURE3_ARB); }
void APIENTRY TexEnvi(GLenum t, GLenum, GLint) { Check(t == GL_TEXTURE_SHADER_NV); }
void APIENTRY Enable(GLenum c) { Check(c == GL_PER_STAGE_CONSTANTS_NV); }
void APIENTRY Input(GLenum s, GLenum p, GLenum v, GLenum, GLenum, GLenum)
{
    // The stage constants are consecutive, so a range test covers all eight general combiners.
    Check(s >= GL_COMBINER0_NV && s <= GL_COMBINER7_NV && (p == GL_RGB || p == GL_ALPHA));
    Check(v >= GL_VARIABLE_A_NV && v <= GL_VARIABLE_D_NV);
}
void APIENTRY Output(GLenum s, GLenum, GLenum, GLenum, GLenum, GLenum, GLenum, GLboolean, GLboolean, GLboolean)
{
    Check(s >= GL_COMBINER0_NV && s <= GL_COMBINER7_NV);
}
void APIENTRY ParamFv(GLenum, const GLfloat* v) { Check(v != nullptr); }
void APIENTRY ParamI(GLenum p, GLint n) { Check(p == GL_NUM_GENERAL_COMBINERS_NV && n >= 1 && n <= 8); }
// The final combiner takes variables A to G, while a general combiner input stops at D.
void APIENTRY Final(GLenum v, GLenum, GLenum, GLenum) { Check(v >= GL_VARIABLE_A_NV && v <= GL_VARIABLE_G_NV); }
void APIENTRY StageFv(GLenum s, GLenum, const GLfloat* v)
{
    Check(s >= GL_COMBINER0_NV && s <= GL_COMBINER7_NV && v != nullptr);
}

// Filled by position, so the order must follow the fields of SNVParseGL.
const SNVParseGL gStubs = { ActiveTexture, TexEnvi, Enable, Input, Output, ParamFv, ParamI, Final, StageFv };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!size)
        return 0;
    // The copy gives the parsers the terminating zero that the raw input lacks. The first byte is
    // left out because it picks the grammar, and a zero byte inside the text ends it early.
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Starts the count afresh, so the check at the end concerns this input alone.
    nvClearErrors();
    // An odd first byte picks the texture shaders, an even one the combiners.
    if (data[0] & 1)
        nvParseTS(text.c_str(), gStubs);
    else
        nvParseRC(text.c_str(), gStubs);
    // However many mistakes the text holds, the error count must stay within its limit.
    Check(nvErrorCount() <= NVPARSE_MAX_ERRORS);
    return 0;
}
