// Vertex declarations and the translation of shader tokens into
// ARB_vertex_program and ARB_fragment_program text. Every reader is bounded
// by its token count.
#include "Platform/D3D8/D3D8Internal.h"
#include "Platform/D3D8/D3D8Tokens.h"
#include <cstring>

namespace {

// Checks shader and vertex-declaration tokens, and turns shaders into ARB assembly text. Translate
// makes one pass over the instructions: each is checked against the gOps table, its operands go
// through Source and Register, and the resulting lines collect in an STranslate. The program
// header is built last, because it depends on what that pass recorded: the constants given by def
// and the outputs written. Pixel programs leave here with a marker in place of each texture
// target, so D3D8PixelProgramFor has to run on the text before it is valid ARB code. Declarations
// take a separate path that fills an SD3D8Shader with elements, stride and constants.
struct SOpInfo
{
    const char* mpName;
    int         mnVertex;   // operands in a vertex shader, -1 not there
    int         mnPixel;
};

// Indexed directly by opcode, so the rows must stay in the order of ED3D8Op. The counts include
// the destination: mad has 4, one destination and three sources. def has 5, its register and four
// raw floats.
const SOpInfo gOps[D3DSIO_COUNT_] =
{
    { "nop", 0, 0 },      { "mov", 2, 2 },      { "add", 3, 3 },      { "sub", 3, 3 },
    { "mad", 4, 4 },      { "mul", 3, 3 },      { "rcp", 2, -1 },     { "rsq", 2, -1 },
    { "dp3", 3, 3 },      { "dp4", 3, 3 },      { "min", 3, -1 },     { "max", 3, -1 },
    { "slt", 3, -1 },     { "sge", 3, -1 },     { "exp", 2, -1 },     { "log", 2, -1 },
    { "lit", 2, -1 },     { "dst", 3, -1 },     { "lrp", -1, 4 },     { "frc", 2, -1 },
    { "m4x4", 3, -1 },    { "m4x3", 3, -1 },    { "m3x4", 3, -1 },    { "m3x3", 3, -1 },
    { "m3x2", 3, -1 },    { "expp", 2, -1 },    { "logp", 2, -1 },    { "cnd", -1, 4 },
    { "def", -1, 5 },
    { "texcoord", -1, 1 }, { "texkill", -1, 1 }, { "tex", -1, 1 },     { "texbem", -1, 2 },
    { "texbeml", -1, 2 },  { "texreg2ar", -1, 2 }, { "texreg2gb", -1, 2 }, { "texm3x2pad", -1, 2 },
    { "texm3x2tex", -1, 2 }, { "texm3x3pad", -1, 2 }, { "texm3x3tex", -1, 2 }, { "texm3x3spec", -1, 3 },
    { "texm3x3vspec", -1, 2 },
};

// Returns false so that a caller can report and leave in one statement. error may be null.
bool Fail(std::string* error, const char* text)
{
    if (error)
        *error = text;
    return false;
}

const char* Component(int c)
{
    static const char* names[4] = { "x", "y", "z", "w" };
    return names[c & 3];
}

std::string MaskText(DWORD mask)
{
    // An empty mask is treated like a full one, and both need no suffix. 0x7 gives ".xyz".
    if (mask == 0xF || mask == 0)
        return "";
    std::string s = ".";
    for (int c = 0; c < 4; c++)
        if (mask & (1u << c))
            s += Component(c);
    return s;
}

std::string SwizzleText(DWORD swizzle)
{
    if (swizzle == D3DSP_NOSWIZZLE)
        return "";
    std::string s = ".";
    // Two bits select the source of each result component, x lowest. 0x1B gives ".wzyx". Component
    // masks the index itself, so the higher bits left by the shift do no harm.
    for (int c = 0; c < 4; c++)
        s += Component((int)(swizzle >> (c * 2)));
    return s;
}

// Translation state of one program.
struct STranslate
{
    bool        mbPixel;
    // The instruction lines alone. The header is put in front once all tokens are read.
    std::string mOut;
    std::string mError;
    bool        mbWritten[16] = {};     // outputs written: oPos, oFog, oPts, oD0, oD1, oT0..7
    bool        mbDefined[D3D8_PSCONSTS] = {};
    // Values from def, valid where mbDefined is set. They become PARAM lines in the header, not
    // instructions.
    float       mDef[D3D8_PSCONSTS][4] = {};

    void Line(const std::string& s) { mOut += s; mOut += ";\n"; }
};

// The register of an operand as ARB text, or empty for one that does not
// exist in this kind of program.
std::string Register(STranslate& t, DWORD tok, bool dest)
{
    DWORD n = D3DSP_INDEX(tok);
    char b[64];
    switch (D3DSP_TYPE(tok))
    {
    case D3DSPR_TEMP:
        // ps.1.0 and ps.1.1 have r0 and r1, vertex shaders r0 to r11. The TEMP lines in the
        // headers declare the same ranges, so the two must change together.
        if (n >= (t.mbPixel ? 2u : 12u))
            return "";
        snprintf(b, sizeof b, "r%u", n);
        return b;
    case D3DSPR_INPUT:
        if (t.mbPixel)
        {
            if (n > 1 || dest)
                return "";
            return n ? "fragment.color.secondary" : "fragment.color.primary";
        }
        if (n >= 16 || dest)
            return "";
        snprintf(b, sizeof b, "vertex.attrib[%u]", n);
        return b;
    case D3DSPR_CONST:
        if (dest)
            return "";
        if (t.mbPixel)
        {
            if (n >= D3D8_PSCONSTS)
                return "";
            snprintf(b, sizeof b, "c%u", n);
            return b;
        }
        if (tok & D3DSP_RELATIVE)
        {
            // An ARB address offset ends at 63, so a larger base cannot be written as c[A0.x+n],
            // though c64 to c95 are reachable without an index.
            if (n > 63)
                return "";
            snprintf(b, sizeof b, "c[A0.x+%u]", n);
            return b;
        }
        if (n >= D3D8_VSCONSTS)
            return "";
        snprintf(b, sizeof b, "c[%u]", n);
        return b;
    case D3DSPR_TEXTURE:
        if (!t.mbPixel || n >= D3D8_TEXTURES)
            return "";
        snprintf(b, sizeof b, "t%u", n);
        return b;
    case D3DSPR_RASTOUT:
        if (t.mbPixel || !dest || n > 2)
            return "";
        // Flags 0 to 2 are oPos, oFog and oPts. Colours start at 3 and texture coordinates at 5.
        t.mbWritten[n] = true;
        return n == 0 ? "result.position" : n == 1 ? "result.fogcoord" : "result.pointsize";
    case D3DSPR_ATTROUT:
        if (t.mbPixel || !dest || n > 1)
            return "";
        t.mbWritten[3 + n] = true;
        return n ? "result.color.secondary" : "result.color.primary";
    case D3DSPR_TEXCRDOUT:
        if (t.mbPixel || !dest || n > 7)
            return "";
        t.mbWritten[5 + n] = true;
        snprintf(b, sizeof b, "result.texcoord[%u]", n);
        return b;
    }
    return "";
}

// A source as ARB text; modifiers other than negation are worked out into
// the scratch register scratch first.
bool Source(STranslate& t, DWORD tok, int scratch, std::string* out, bool scalar = false)
{
    if (!(tok & D3DSP_PARAM))
        return Fail(&t.mError, "a source operand was expected");
    std::string reg = Register(t, tok, false);
    if (reg.empty())
        return Fail(&t.mError, "a source register that does not exist here");
    DWORD swizzle = D3DSP_SWIZZLE(tok);
    DWORD mod = D3DSP_MODIFIER(tok);
    // The modifiers from D3DSPSM_BIAS on read the constant k, which is declared in the pixel
    // header alone.
    if (!t.mbPixel && mod > D3DSPSM_NEG)
        return Fail(&t.mError, "a source modifier that vertex shaders do not have");
    // A scalar operand takes the component chosen for w, the top two bits of the swizzle. Without
    // a swizzle (0xE4) that is .w; a replicated .x (0x00) gives .x.
    std::string sw = scalar ? std::string(".") + Component((int)(swizzle >> 6)) : SwizzleText(swizzle);
    char s[8];
    snprintf(s, sizeof s, "s%d", scratch);
    // k holds 0.5, 1, 2 and -1. SIGN is therefore 2x - 1, turning 0.75 into 0.5, and SIGNNEG is 1
    // - 2x, giving -0.5. The whole register is worked out and the swizzle is applied to the
    // scratch copy afterwards.
    switch (mod)
    {
    case D3DSPSM_NONE:    *out = reg + sw; return true;
    case D3DSPSM_NEG:     *out = "-" + reg + sw; return true;
    case D3DSPSM_BIAS:    t.Line(std::string("SUB ") + s + ", " + reg + ", k.x"); break;
    case D3DSPSM_BIASNEG: t.Line(std::string("SUB ") + s + ", k.x, " + reg); break;
    case D3DSPSM_SIGN:    t.Line(std::string("MAD ") + s + ", " + reg + ", k.z, k.w"); break;
    case D3DSPSM_SIGNNEG: t.Line(std::string("MAD ") + s + ", " + reg + ", -k.z, k.y"); break;
    case D3DSPSM_COMP:    t.Line(std::string("SUB ") + s + ", k.y, " + reg); break;
    default:              return Fail(&t.mError, "an unknown source modifier");
    }
    *out = s + sw;
    return true;
}

// Returns false at the first token it cannot accept. Success needs an end token within count and,
// for a vertex shader, a write to oPos. The program text is assigned after the whole token loop,
// so an error inside the loop leaves it as it was.
bool Translate(const DWORD* tok, size_t count, bool pixel, std::string* program, std::string* error)
{
    STranslate t;
    t.mbPixel = pixel;
    if (count < 2)
        return Fail(error, "no shader tokens");
    DWORD version = tok[0];
    DWORD want = pixel ? 0xFFFF0000u : 0xFFFE0000u;
    // The high word tells the kind of shader and the low word its version, 0x100 or 0x101.
    if ((version & 0xFFFF0000u) != want || (version & 0xFFFFu) < 0x100u || (version & 0xFFFFu) > 0x101u)
        return Fail(error, pixel ? "not a ps.1.0 or ps.1.1 shader" : "not a vs.1.0 or vs.1.1 shader");

    std::string body;
    size_t i = 1;
    while (i < count && tok[i] != D3DSIO_END)
    {
        DWORD it = tok[i];
        int op = (int)(it & 0xFF);
        DWORD n = D3DSI_COUNT(it);
        // This test comes before gOps is indexed and before any operand is read. i + 1 + n may
        // equal count, which keeps the operands in bounds; the loop then ends and the lack of an
        // end token is reported.
        if ((it & D3DSP_PARAM) || op >= D3DSIO_COUNT_ || i + 1 + n > count)
            return Fail(error, "a malformed instruction");
        int want = pixel ? gOps[op].mnPixel : gOps[op].mnVertex;
        if (want < 0 || (DWORD)want != n)
            return Fail(error, want < 0 ? "an instruction this kind of shader does not have" : "a wrong operand count");
        const DWORD* a = tok + i + 1;
        // Moved on here, so that each continue below already stands at the next instruction.
        i += 1 + n;
        if (op == D3DSIO_NOP)
            continue;
        if (op >= D3DSIO_TEXBEM)
            return Fail(error, "texture-address instructions beyond tex, texcoord and texkill need bump formats");

        if (op == D3DSIO_DEF)
        {
            DWORD r = D3DSP_INDEX(a[0]);
            if (D3DSP_TYPE(a[0]) != D3DSPR_CONST || r >= D3D8_PSCONSTS)
                return Fail(error, "def names a register outside c0-c7");
            // The operand count of 5 was checked above, so four floats do follow the register. A
            // second def of the same register replaces the first.
            memcpy(t.mDef[r], a + 1, 16);
            t.mbDefined[r] = true;
            continue;
        }
        if (!(a[0] & D3DSP_PARAM))
            return Fail(error, "a destination operand was expected");
        DWORD dtype = D3DSP_TYPE(a[0]);
        DWORD mask = D3DSP_MASK(a[0]);
        std::string m = MaskText(mask);

        // These name their register straight from the operand, skip the clamp at the end of the
        // loop, and read the texture coordinate set with the same number as the register.
        if (op == D3DSIO_TEX || op == D3DSIO_TEXCOORD || op == D3DSIO_TEXKILL)
        {
            DWORD r = D3DSP_INDEX(a[0]);
            if (dtype != D3DSPR_TEXTURE || r >= D3D8_TEXTURES)
                return Fail(error, "a texture instruction needs t0-t3");
            char b[128];
            if (op == D3DSIO_TEX)
                // The target ("2D " or "CUBE") goes in at draw time, from the
                // texture bound to the stage.
                snprintf(b, sizeof b, "TEX t%u, fragment.texcoord[%u], texture[%u], @%u@", r, r, r, r);
            else if (op == D3DSIO_TEXCOORD)
                snprintf(b, sizeof b, "MOV_SAT t%u, fragment.texcoord[%u]", r, r);
            else
                snprintf(b, sizeof b, "KIL fragment.texcoord[%u].xyzz", r);
            t.Line(b);
            continue;
        }

        if (!pixel && dtype == D3DSPR_ADDR)
        {
            // mov a0.x, src: the index register takes the floor.
            std::string s;
            // Handled ahead of Register, which has no text for a0 and would refuse it as a
            // destination. The source is scalar, since ARL loads a single component.
            if (op != D3DSIO_MOV || D3DSP_INDEX(a[0]) != 0 || !Source(t, a[1], 0, &s, true))
                return Fail(error, t.mError.empty() ? "a0 is only written by mov" : t.mError.c_str());
            t.Line("ARL A0.x, " + s);
            continue;
        }
        std::string dest = Register(t, a[0], true);
        if (dest.empty())
            return Fail(error, "a destination register that does not exist here");
        if (pixel && dtype != D3DSPR_TEMP && dtype != D3DSPR_TEXTURE)
            return Fail(error, "pixel shaders write r and t registers only");

        // Matrix forms become one dot product a row.
        if (op >= D3DSIO_M4x4 && op <= D3DSIO_M3x2)
        {
            // Both tables follow the enum order m4x4, m4x3, m3x4, m3x3, m3x2. The first digit
            // picks DP4 or DP3, the second the number of rows.
            static const int rows[] = { 4, 3, 4, 3, 2 };
            static const bool four[] = { true, true, false, false, false };
            int k = op - D3DSIO_M4x4;
            DWORD base = D3DSP_INDEX(a[2]);
            // The last row must still be a vertex constant: m4x4 may start at c92, as 92 + 4 is
            // 96, but not at c93.
            if (D3DSP_TYPE(a[2]) != D3DSPR_CONST || (a[2] & D3DSP_RELATIVE) || base + rows[k] > D3D8_VSCONSTS)
                return Fail(error, "a matrix instruction needs constant rows within c0-c95");
            std::string s;
            if (!Source(t, a[1], 0, &s))
                return Fail(error, t.mError.c_str());
            for (int row = 0; row < rows[k]; row++)
            {
                // Row 0 writes x, row 1 writes y and so on, so the write mask drops whole rows. An
                // empty mask keeps them all, as in MaskText.
                if (mask && !(mask & (1u << row)))
                    continue;
                char b[160];
                snprintf(b, sizeof b, "%s %s.%s, %s, c[%u]", four[k] ? "DP4" : "DP3", dest.c_str(), Component(row),
                         s.c_str(), base + (DWORD)row);
                t.Line(b);
            }
            continue;
        }

        int sources = (int)n - 1;
        bool scalar = op == D3DSIO_RCP || op == D3DSIO_RSQ || op == D3DSIO_EXP || op == D3DSIO_LOG ||
                      op == D3DSIO_EXPP || op == D3DSIO_LOGP;
        std::string src[3];
        for (int s = 0; s < sources; s++)
            if (!Source(t, a[1 + s], s, &src[s], scalar))
                return Fail(error, t.mError.c_str());

        DWORD shift = D3DSI_SHIFT(it);
        bool sat = (it & D3DSI_SAT) != 0;
        if (!pixel && (shift || sat))
            return Fail(error, "vertex shaders have no result modifiers");
        // A shifted result goes to s3 first and is scaled into the real destination below.
        // Saturation has to wait for that step: 0.4 with x4 is 1.6 and then clamps to 1, while
        // clamping first would let 1.6 through.
        std::string target = shift ? std::string("s3") : dest + m;
        std::string suffix = sat && !shift ? "_SAT" : "";
        std::string line;
        switch (op)
        {
        case D3DSIO_MOV:  line = "MOV"; break;
        case D3DSIO_ADD:  line = "ADD"; break;
        case D3DSIO_SUB:  line = "SUB"; break;
        case D3DSIO_MAD:  line = "MAD"; break;
        case D3DSIO_MUL:  line = "MUL"; break;
        case D3DSIO_RCP:  line = "RCP"; break;
        case D3DSIO_RSQ:  line = "RSQ"; break;
        case D3DSIO_DP3:  line = "DP3"; break;
        case D3DSIO_DP4:  line = "DP4"; break;
        case D3DSIO_MIN:  line = "MIN"; break;
        case D3DSIO_MAX:  line = "MAX"; break;
        case D3DSIO_SLT:  line = "SLT"; break;
        case D3DSIO_SGE:  line = "SGE"; break;
        // ARB's EXP and LOG are the approximate forms, so they serve expp and logp. The
        // full-precision exp and log become EX2 and LG2.
        case D3DSIO_EXP:  line = "EX2"; break;
        case D3DSIO_LOG:  line = "LG2"; break;
        case D3DSIO_EXPP: line = "EXP"; break;
        case D3DSIO_LOGP: line = "LOG"; break;
        case D3DSIO_LIT:  line = "LIT"; break;
        case D3DSIO_DST:  line = "DST"; break;
        case D3DSIO_FRC:  line = "FRC"; break;
        case D3DSIO_LRP:  line = "LRP"; break;
        case D3DSIO_CND:
            // r0.a > 0.5 picks the first source.
            t.Line("SUB s3.w, k.x, " + src[0]);
            t.Line("CMP" + suffix + " " + target + ", s3.w, " + src[1] + ", " + src[2]);
            line.clear();
            break;
        default:
            return Fail(error, "an instruction without a translation");
        }
        if (!line.empty())
        {
            line += suffix + " " + target;
            for (int s = 0; s < sources; s++)
                line += ", " + src[s];
            t.Line(line);
        }
        if (shift)
        {
            // Indexed by the shift code: 1 is x2 (k.z), 2 is x4 (k4.x) and 3 is d2 (k.x, 0.5).
            // Entry 0 is not reached.
            static const char* factors[4] = { "", "k.z", "k4.x", "k.x" };
            t.Line("MUL" + std::string(sat ? "_SAT " : " ") + dest + m + ", s3, " + factors[shift]);
        }
        // Pixel shader registers of this level hold -1..1.
        if (pixel && !sat)
        {
            // Saturated results already lie in 0..1 and need no clamp. The write mask is repeated
            // so that components the instruction left alone stay untouched.
            t.Line("MAX " + dest + m + ", " + dest + ", -k.y");
            t.Line("MIN " + dest + m + ", " + dest + ", k.y");
        }
    }
    if (i >= count)
        return Fail(error, "no end token");

    std::string head;
    if (pixel)
    {
        head = "!!ARBfp1.0\nTEMP r0, r1, t0, t1, t2, t3, s0, s1, s2, s3;\n"
               "PARAM k = { 0.5, 1, 2, -1 };\nPARAM k4 = { 4, 4, 4, 4 };\n";
        for (int c = 0; c < D3D8_PSCONSTS; c++)
        {
            char b[160];
            // A def wins over the application's constant; the other registers read program.env,
            // where values can change without a new translation. Nine significant digits are
            // enough to bring a float back exactly.
            if (t.mbDefined[c])
                snprintf(b, sizeof b, "PARAM c%d = { %.9g, %.9g, %.9g, %.9g };\n", c, t.mDef[c][0], t.mDef[c][1],
                         t.mDef[c][2], t.mDef[c][3]);
            else
                snprintf(b, sizeof b, "PARAM c%d = program.env[%d];\n", c, c);
            head += b;
        }
        *program = head + t.mOut + "MOV result.color, r0;\nEND\n";
    }
    else
    {
        head = "!!ARBvp1.0\nTEMP r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, s0, s1, s2, s3;\n"
               "ADDRESS A0;\nPARAM c[96] = { program.env[0..95] };\n";
        // Outputs the program leaves alone keep Direct3D's defaults.
        if (!t.mbWritten[3])
            head += "MOV result.color.primary, {1, 1, 1, 1};\n";
        if (!t.mbWritten[4])
            head += "MOV result.color.secondary, {0, 0, 0, 0};\n";
        *program = head + t.mOut + "END\n";
        if (!t.mbWritten[0])
            return Fail(error, "the shader never writes oPos");
    }
    return true;
}

} // namespace

int D3D8OpOperands(int op, bool pixel)
{
    if (op < 0 || op >= D3DSIO_COUNT_)
        return -1;
    return pixel ? gOps[op].mnPixel : gOps[op].mnVertex;
}

const char* D3D8OpName(int op)
{
    return op >= 0 && op < D3DSIO_COUNT_ ? gOps[op].mpName : nullptr;
}

// Gives the length in tokens with the version and end tokens, or 0 for a null, unterminated or
// inconsistent stream. A version, a mov with two operands and the end token give 5.
size_t D3D8ShaderLength(const DWORD* tok, size_t limit)
{
    // Nothing past the first end token is read, even for a stream whose
    // operand counts would step over it.
    size_t end = 1;
    while (tok && end < limit && tok[end] != D3DSIO_END)
        end++;
    if (!tok || end >= limit)
        return 0;
    size_t i = 1;
    while (i < end)
        i += 1 + D3DSI_COUNT(tok[i]);
    // The operand counts must lead exactly onto the end token. Overshooting it means an
    // instruction claims tokens beyond the end.
    return i == end ? end + 1 : 0;
}

// Bit n of cubes says that stage n samples a cube map. The program is copied, so one translation
// can serve different texture bindings.
std::string D3D8PixelProgramFor(const std::string& program, unsigned cubes)
{
    std::string out = program;
    for (unsigned n = 0; n < D3D8_TEXTURES; n++)
    {
        std::string mark = "@" + std::to_string(n) + "@";
        const char* target = (cubes >> n) & 1 ? "CUBE" : "2D";
        // The replacement holds no "@", so searching again from the same place moves on.
        for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at))
            out.replace(at, mark.size(), target);
    }
    return out;
}

bool D3D8TranslateVertexShader(const DWORD* tokens, size_t count, std::string* program, std::string* error)
{
    return Translate(tokens, count, false, program, error);
}

bool D3D8TranslatePixelShader(const DWORD* tokens, size_t count, std::string* program, std::string* error)
{
    return Translate(tokens, count, true, program, error);
}

// Counts up to and including the first end token; 0 means null or no end within limit.
size_t D3D8DeclarationLength(const DWORD* tok, size_t limit)
{
    for (size_t i = 0; tok && i < limit; i++)
        if (tok[i] == D3DVSD_END())
            return i + 1;
    return 0;
}

// Appends to the shader's elements and constants without clearing them, so it expects them empty.
// The stride is set when the end token is reached, and a failure can leave a partly filled shader
// behind.
bool D3D8ParseDeclaration(const DWORD* tok, size_t count, SD3D8Shader* shader, std::string* error)
{
    // Bytes for each type in D3DVSDT order: FLOAT1 to FLOAT4, then D3DCOLOR and UBYTE4. The type
    // check below keeps the index in this table.
    static const int sizes[6] = { 4, 8, 12, 16, 4, 4 };
    int offset = 0;
    bool stream = false;
    for (size_t i = 0; i < count; i++)
    {
        DWORD t = tok[i];
        if (t == D3DVSD_END())
        {
            shader->mnStride = (UINT)offset;
            return true;
        }
        switch (t >> D3DVSD_TOKENTYPESHIFT)
        {
        case D3DVSD_TOKEN_NOP:
            if (t)
                return Fail(error, "a malformed NOP token");
            break;
        case D3DVSD_TOKEN_STREAM:
            if (t & 0x10000000u)
                return Fail(error, "tessellation streams are not offered");
            if ((t & 0xFFFF) >= D3D8_STREAMS || stream)
                return Fail(error, "only stream 0 is offered");
            stream = true;
            break;
        case D3DVSD_TOKEN_STREAMDATA:
            if (!stream)
                return Fail(error, "stream data before its stream");
            if (t & 0x10000000u)
                offset += 4 * (int)((t >> 16) & 0xF);
            else
            {
                DWORD reg = t & 0x1F, type = (t >> 16) & 0xF;
                if (reg >= 16 || type > D3DVSDT_UBYTE4)
                    return Fail(error, "a register or type outside the declaration's range");
                for (const SD3D8VertexElement& e : shader->mElements)
                    if (e.mnRegister == (int)reg)
                        return Fail(error, "a register declared twice");
                shader->mElements.push_back({ 0, (int)reg, (int)type, offset });
                offset += sizes[type];
            }
            if (offset > 256)
                return Fail(error, "a vertex longer than the stream stride allows");
            break;
        case D3DVSD_TOKEN_CONSTMEM:
        {
            DWORD reg = t & 0x7F, n = (t >> 25) & 0xF;
            if (!n || reg + n > D3D8_VSCONSTS)
                return Fail(error, "constant registers outside c0-c95");
            // i is below count here, so the subtraction cannot wrap.
            if (count - i - 1 < (size_t)n * 4)
                return Fail(error, "constant data past the end of the declaration");
            for (DWORD k = 0; k < n; k++)
            {
                float v[4];
                memcpy(v, tok + i + 1 + k * 4, 16);
                // Each constant is stored as five floats, the register number and then its four
                // values. Two constants from c10 add ten floats, starting with 10 and, five later,
                // 11.
                shader->mConstants.push_back((float)(reg + k));
                shader->mConstants.insert(shader->mConstants.end(), v, v + 4);
            }
            // Skips the raw floats so that they are not read as tokens; the loop's own step passes
            // the token itself.
            i += (size_t)n * 4;
            break;
        }
        default:
            return Fail(error, "a declaration token this layer does not offer");
        }
    }
    return Fail(error, "no end token");
}
