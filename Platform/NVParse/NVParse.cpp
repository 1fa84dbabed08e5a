// The RC1.0 and TS1.0 grammars over a small scanner.
#include "Platform/NVParse/NVParse.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// ---------------------------------------------------------------- error list

static char gErrors[NVPARSE_MAX_ERRORS][160];
// Slots 0 to gnErrors - 1 hold messages. Clearing resets only this count, so old text stays in the
// buffer until it is overwritten.
static int  gnErrors = 0;

void nvClearErrors()
{
    gnErrors = 0;
}

// Keeps the earliest messages: once the list is full, later ones are dropped. Text beyond 159
// characters is cut off.
void nvAddError(const char* text)
{
    if (gnErrors >= NVPARSE_MAX_ERRORS)
        return;
    snprintf(gErrors[gnErrors++], sizeof gErrors[0], "%s", text);
}

int nvErrorCount()
{
    return gnErrors;
}

// The pointer leads into the static list, so its text may change after nvClearErrors and a new
// error. An index out of range gives null.
const char* nvError(int i)
{
    return i >= 0 && i < gnErrors ? gErrors[i] : nullptr;
}

namespace {

// ---------------------------------------------------------------- scanner

enum ETok
{
    T_END,
    T_NAME,
    T_NUMBER,
    T_PUNCT,
};

struct SToken
{
    ETok        mnKind;
    std::string mText;
    float       mfValue;
    int         mnLine;
};

// Thrown by the scanner and the parsers at the first error, and caught in nvParseRC and nvParseTS.
// A script therefore adds at most one message per parse.
struct SFail
{
    int         mnLine;
    std::string mText;
};

// Splits the whole script into tokens before any parsing, so a bad character anywhere stops the
// script before its first GL call. The list always ends with a T_END token, on which Peek and Next
// rely.
std::vector<SToken> Scan(const char* text)
{
    std::vector<SToken> out;
    int line = 1;
    const char* p = text;
    while (*p)
    {
        if (*p == '\n')
        {
            line++;
            p++;
            continue;
        }
        if (isspace((unsigned char)*p))
        {
            p++;
            continue;
        }
        // The newline is left for the next round, which counts it. A single '/' is no comment and
        // falls through to the error below.
        if (*p == '#' || (p[0] == '/' && p[1] == '/'))
        {
            while (*p && *p != '\n')
                p++;
            continue;
        }
        if (isalpha((unsigned char)*p) || *p == '_')
        {
            const char* s = p;
            while (isalnum((unsigned char)*p) || *p == '_')
                p++;
            out.push_back({ T_NAME, std::string(s, p), 0, line });
            continue;
        }
        // A point starts a number only before a digit: ".5" is one number, while "tex0.a" becomes
        // a name, a point and a name. A minus sign is never part of the number; Number() and
        // Input() handle it.
        if (isdigit((unsigned char)*p) || (*p == '.' && isdigit((unsigned char)p[1])))
        {
            char* end;
            float v = strtof(p, &end);
            out.push_back({ T_NUMBER, std::string(p, (const char*)end), v, line });
            p = end;
            continue;
        }
        if (strchr("=;{}(),.*+-", *p))
        {
            out.push_back({ T_PUNCT, std::string(1, *p), 0, line });
            p++;
            continue;
        }
        throw SFail{ line, std::string("unexpected character '") + *p + "'" };
    }
    out.push_back({ T_END, "", 0, line });
    return out;
}

// The token cursor shared by both grammars. Is() looks without moving, Accept() moves only on a
// match, and Expect() fails the script when there is none.
class CParser
{
public:
    explicit CParser(const char* text) : mTokens(Scan(text)) {}

protected:
    std::vector<SToken> mTokens;
    size_t              mnAt = 0;

    const SToken& Peek(size_t ahead = 0) const
    {
        // Looking past the end gives T_END again, so lookahead needs no bounds check.
        size_t i = mnAt + ahead;
        return mTokens[i < mTokens.size() ? i : mTokens.size() - 1];
    }
    const SToken& Next()
    {
        const SToken& t = Peek();
        // The cursor stops on T_END and never leaves the list. The returned reference stays valid
        // because mTokens does not change after construction.
        if (mnAt < mTokens.size() - 1)
            mnAt++;
        return t;
    }
    bool Is(const char* text, size_t ahead = 0) const
    {
        const SToken& t = Peek(ahead);
        return t.mnKind != T_END && t.mText == text;
    }
    bool Accept(const char* text)
    {
        if (!Is(text))
            return false;
        Next();
        return true;
    }
    // Reports the line of the token at the cursor. After a token has been consumed, that is the
    // line of the one following it.
    [[noreturn]] void Fail(const std::string& why) const
    {
        throw SFail{ Peek().mnLine, why };
    }
    void Expect(const char* text)
    {
        if (!Accept(text))
            Fail(std::string("expected '") + text + "'" + Found());
    }
    std::string Found() const
    {
        if (Peek().mnKind == T_END)
            return " at the end of the script";
        return " before '" + Peek().mText + "'";
    }
    float Number()
    {
        bool negative = Accept("-");
        if (Peek().mnKind != T_NUMBER)
            Fail("expected a number" + Found());
        float v = Next().mfValue;
        return negative ? -v : v;
    }
};

// ---------------------------------------------------------------- RC1.0

struct SInput
{
    // The defaults equal a plain "zero" input; only variables with mbSet are sent to GL.
    GLenum mnReg = GL_ZERO;
    GLenum mnMapping = GL_UNSIGNED_IDENTITY_NV;
    GLenum mnUsage = 0;         // 0: the portion's own
    bool   mbSet = false;
};

// One rgb or alpha half of a combiner stage, gathered by Portion() and sent by Stage(). An output
// left at discard is not written to a register.
struct SPortion
{
    SInput mVars[4];            // A, B, C, D
    GLenum mnAB = GL_DISCARD_NV, mnCD = GL_DISCARD_NV, mnSum = GL_DISCARD_NV;
    bool   mbABDot = false, mbCDDot = false, mbMux = false;
    GLenum mnScale = GL_NONE, mnBias = GL_NONE;
    // Products stored so far, 0 to 2: the first fills A and B, the second C and D.
    int    mnProducts = 0;
};

const struct
{
    const char* mpName;
    GLenum      mnReg;
    // Checked by Output() alone. "discard" is writable but Input() refuses it, so it can stand
    // only left of '='.
    bool        mbWritable;
} gRegisters[] = {
    { "tex0", GL_TEXTURE0_ARB, true },
    { "tex1", GL_TEXTURE1_ARB, true },
    { "tex2", GL_TEXTURE2_ARB, true },
    { "tex3", GL_TEXTURE3_ARB, true },
    { "col0", GL_PRIMARY_COLOR_NV, true },
    { "col1", GL_SECONDARY_COLOR_NV, true },
    { "fog", GL_FOG, false },
    { "spare0", GL_SPARE0_NV, true },
    { "spare1", GL_SPARE1_NV, true },
    { "const0", GL_CONSTANT_COLOR0_NV, false },
    { "const1", GL_CONSTANT_COLOR1_NV, false },
    { "zero", GL_ZERO, false },
    { "final_product", GL_E_TIMES_F_NV, false },
    { "color_sum", GL_SPARE0_PLUS_SECONDARY_COLOR_NV, false },
    { "discard", GL_DISCARD_NV, true },
};

class CRCParser : public CParser
{
public:
    CRCParser(const char* text, const SNVParseGL& gl) : CParser(text), mGL(gl) {}

    // Reads the script and issues GL calls as it goes, each stage after its closing brace. When a
    // later part fails, the calls for the earlier parts have already been made.
    void mfRun()
    {
        int stages = 0;
        // Set once per-stage constants are enabled, and passed by reference through all stages so
        // that the enable is issued only once.
        bool perStage = false;
        while (Peek().mnKind != T_END)
        {
            if (Is("const0") || Is("const1"))
                Constant(-1, perStage);
            else if (Is("{"))
            {
                if (stages == 8)
                    Fail("more than 8 general combiner stages");
                // Stages are numbered in script order from 0, so the eighth block goes to
                // GL_COMBINER0_NV + 7.
                Stage(stages++, perStage);
            }
            else if (Is("final_product") || Is("out"))
                Final();
            else
                Fail("unexpected '" + Peek().mText + "'");
        }
        if (!stages)
            throw SFail{ Peek().mnLine, "no general combiner stage" };
        // The stage count is known only at the end, so it is sent last, after a fully parsed
        // script.
        mGL.CombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, stages);
    }

private:
    const SNVParseGL& mGL;

    // Reads "const0 = (r, g, b, a);" with the cursor on the name. Stage -1 means a constant
    // outside a stage block, which is set for the combiners as a whole; otherwise it belongs to
    // that stage.
    void Constant(int stage, bool& perStage)
    {
        GLenum which = Next().mText == "const0" ? GL_CONSTANT_COLOR0_NV : GL_CONSTANT_COLOR1_NV;
        Expect("=");
        Expect("(");
        float v[4];
        for (int i = 0; i < 4; i++)
        {
            if (i)
                Expect(",");
            v[i] = Number();
        }
        Expect(")");
        Expect(";");
        if (stage < 0)
            mGL.CombinerParameterfvNV(which, v);
        else
        {
            // Per-stage constants take effect only while this mode is enabled. Scripts with only
            // global constants never switch it on here.
            if (!perStage)
            {
                mGL.Enable(GL_PER_STAGE_CONSTANTS_NV);
                perStage = true;
            }
            mGL.CombinerStageParameterfvNV(GL_COMBINER0_NV + stage, which, v);
        }
    }

    // A register name with its suffix; usage 0 when none was given.
    GLenum Register(GLenum& usage, bool& writable)
    {
        if (Peek().mnKind != T_NAME)
            Fail("expected a register" + Found());
        std::string name = Next().mText;
        GLenum reg = 0;
        bool found = false;
        for (const auto& r : gRegisters)
            if (name == r.mpName)
            {
                reg = r.mnReg;
                writable = r.mbWritable;
                found = true;
            }
        if (!found)
            Fail("unknown register '" + name + "'");
        usage = 0;
        // The point is also the dot product operator, so it is a suffix only before rgb, a or b.
        // In "col0 . tex0" it stays unread, and Portion() takes it as the operator.
        if (Is(".") && Peek(1).mnKind == T_NAME &&
            (Peek(1).mText == "rgb" || Peek(1).mText == "a" || Peek(1).mText == "b"))
        {
            Next();
            std::string s = Next().mText;
            usage = s == "rgb" ? GL_RGB : s == "a" ? GL_ALPHA : GL_BLUE;
        }
        return reg;
    }

    // Reads one operand, such as "tex0", "-col0.a" or "expand(tex1.rgb)". The sign comes before
    // the mapping name, and both together select one GL mapping.
    SInput Input()
    {
        SInput in;
        in.mbSet = true;
        bool negate = Accept("-");
        std::string map;
        // A name followed by '(' is a mapping, otherwise it is the register itself. The name is
        // checked only after the closing parenthesis.
        if (Peek().mnKind == T_NAME && Is("(", 1))
        {
            map = Next().mText;
            Next();
        }
        bool writable;
        in.mnReg = Register(in.mnUsage, writable);
        if (in.mnReg == GL_DISCARD_NV)
            Fail("discard is not an input");
        if (!map.empty())
            Expect(")");
        // "col0" and "unsigned(col0)" give the same mapping, but only the bare register may be
        // negated; "-unsigned(col0)" is refused further down.
        if (map.empty() || map == "unsigned")
            in.mnMapping = negate ? GL_SIGNED_NEGATE_NV : GL_UNSIGNED_IDENTITY_NV;
        else if (map == "unsigned_invert" && !negate)
            in.mnMapping = GL_UNSIGNED_INVERT_NV;
        else if (map == "expand")
            in.mnMapping = negate ? GL_EXPAND_NEGATE_NV : GL_EXPAND_NORMAL_NV;
        else if (map == "half_bias")
            in.mnMapping = negate ? GL_HALF_BIAS_NEGATE_NV : GL_HALF_BIAS_NORMAL_NV;
        else
            Fail("unknown mapping '" + (negate ? "-" + map : map) + "'");
        if (negate && map == "unsigned")
            Fail("unknown mapping '-unsigned'");
        return in;
    }

    // An operand without a suffix reads the portion's own channels. Of the explicit ones, alpha
    // portions may take .a or .b, and rgb portions .rgb or .a.
    GLenum Usage(const SInput& in, bool alpha, bool final)
    {
        if (in.mnUsage == 0)
            return alpha ? GL_ALPHA : GL_RGB;
        if (alpha && in.mnUsage == GL_RGB)
            Fail("an alpha portion cannot read .rgb");
        if (!alpha && !final && in.mnUsage == GL_BLUE)
            Fail("an rgb portion cannot read .b");
        return in.mnUsage;
    }

    void Stage(int stage, bool& perStage)
    {
        Expect("{");
        bool seenRgb = false, seenAlpha = false;
        // Both halves are gathered first and sent after the closing brace, so their order in the
        // script does not matter. Constants in the block are sent at once.
        SPortion portions[2];
        while (!Accept("}"))
        {
            if (Is("const0") || Is("const1"))
                Constant(stage, perStage);
            else if (Is("rgb") || Is("alpha"))
            {
                bool alpha = Next().mText == "alpha";
                bool& seen = alpha ? seenAlpha : seenRgb;
                if (seen)
                    Fail(std::string("a second ") + (alpha ? "alpha" : "rgb") + " portion");
                seen = true;
                Portion(portions[alpha ? 1 : 0], alpha);
            }
            else
                Fail("expected rgb, alpha or a constant" + Found());
        }
        // A portion missing from the script is still sent, with all outputs at discard, so outputs
        // from an earlier script do not survive in this stage.
        for (int p = 0; p < 2; p++)
        {
            bool alpha = p == 1;
            GLenum portion = alpha ? GL_ALPHA : GL_RGB;
            SPortion& po = portions[p];
            for (int v = 0; v < 4; v++)
                if (po.mVars[v].mbSet)
                    mGL.CombinerInputNV(GL_COMBINER0_NV + stage, portion, GL_VARIABLE_A_NV + v, po.mVars[v].mnReg,
                                        po.mVars[v].mnMapping, Usage(po.mVars[v], alpha, false));
            // AB, CD and the sum must go to different registers; discard may repeat, since nothing
            // is written there.
            GLenum outs[3] = { po.mnAB, po.mnCD, po.mnSum };
            for (int i = 0; i < 3; i++)
                for (int j = i + 1; j < 3; j++)
                    if (outs[i] == outs[j] && outs[i] != GL_DISCARD_NV)
                        Fail("a portion writes one register twice");
            // The bias can stand alone or with scale_by_two(). The check waits until here because
            // the two statements may come in either order.
            if (po.mnBias != GL_NONE && po.mnScale != GL_NONE && po.mnScale != GL_SCALE_BY_TWO_NV)
                Fail("bias_by_negative_one_half() goes only with no scale or scale_by_two()");
            mGL.CombinerOutputNV(GL_COMBINER0_NV + stage, portion, po.mnAB, po.mnCD, po.mnSum, po.mnScale, po.mnBias,
                                 po.mbABDot, po.mbCDDot, po.mbMux);
        }
    }

    // Reads the register left of '='. It refuses read-only ones such as const0 or fog, and an .rgb
    // suffix in an alpha portion.
    GLenum Output(bool alpha)
    {
        GLenum usage;
        bool writable = false;
        GLenum reg = Register(usage, writable);
        if (!writable)
            Fail("register cannot be written");
        if (alpha && usage == GL_RGB)
            Fail("an alpha portion cannot write .rgb");
        return reg;
    }

    // Fills po from the statements between the braces and makes no GL calls. A statement is a
    // scale or bias, a product, two products with a sum, or mux() or sum() over products already
    // stored.
    void Portion(SPortion& po, bool alpha)
    {
        Expect("{");
        while (!Accept("}"))
        {
            static const struct { const char* name; GLenum scale, bias; } scales[] = {
                { "scale_by_two", GL_SCALE_BY_TWO_NV, GL_NONE },
                { "scale_by_four", GL_SCALE_BY_FOUR_NV, GL_NONE },
                { "scale_by_one_half", GL_SCALE_BY_ONE_HALF_NV, GL_NONE },
                { "bias_by_negative_one_half", GL_NONE, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV },
            };
            bool done = false;
            // These words are tried before Output(), which would reject them as unknown registers.
            // A repeated scale replaces the earlier one.
            for (const auto& s : scales)
                if (Is(s.name))
                {
                    Next();
                    Expect("(");
                    Expect(")");
                    Expect(";");
                    if (s.scale != GL_NONE)
                        po.mnScale = s.scale;
                    else
                        po.mnBias = s.bias;
                    done = true;
                }
            if (done)
                continue;

            GLenum out = Output(alpha);
            Expect("=");
            if (Is("mux") || Is("sum"))
            {
                po.mbMux = Next().mText == "mux";
                Expect("(");
                Expect(")");
                Expect(";");
                // mux() and sum() take no operands: they work on AB and CD, which must both be
                // filled by then.
                if (po.mnProducts < 2)
                    Fail(std::string(po.mbMux ? "mux" : "sum") + "() needs two products before it");
                po.mnSum = out;
                continue;
            }
            SInput a = Input();
            bool dot = Is(".");
            if (!Accept(".") && !Accept("*"))
                Fail("expected '*' or '.'" + Found());
            SInput b = Input();
            // The form "out = a * b + c * d;" fills all four variables at once and writes just the
            // sum. AB and CD keep discard as their outputs.
            if (Accept("+"))
            {
                if (dot)
                    Fail("a dot product has no sum");
                SInput c = Input();
                Expect("*");
                SInput d = Input();
                Expect(";");
                // The combined form needs all four variables, so even one earlier product is too
                // many.
                if (po.mnProducts)
                    Fail("too many products in one portion");
                po.mVars[0] = a;
                po.mVars[1] = b;
                po.mVars[2] = c;
                po.mVars[3] = d;
                po.mnProducts = 2;
                po.mnSum = out;
                continue;
            }
            Expect(";");
            if (po.mnProducts == 2)
                Fail("too many products in one portion");
            if (dot && alpha)
                Fail("an alpha portion has no dot product");
            // The first product gets at = 0 and fills mVars[0] and [1], with its result in AB. The
            // second gets at = 2 and fills [2] and [3], with its result in CD.
            int at = po.mnProducts++ * 2;
            po.mVars[at] = a;
            po.mVars[at + 1] = b;
            (at ? po.mnCD : po.mnAB) = out;
            (at ? po.mbCDDot : po.mbABDot) = dot;
        }
    }

    // Reads one operand and sends it straight to the given final combiner variable, unlike the
    // general stages, which are gathered first. alpha picks the channel when no suffix is given.
    void FinalInput(GLenum variable, bool alpha)
    {
        SInput in = Input();
        if (in.mnMapping != GL_UNSIGNED_IDENTITY_NV && in.mnMapping != GL_UNSIGNED_INVERT_NV)
            Fail("the final combiner takes only unsigned() and unsigned_invert()");
        GLenum usage = in.mnUsage ? in.mnUsage : alpha ? GL_ALPHA : GL_RGB;
        mGL.FinalCombinerInputNV(variable, in.mnReg, in.mnMapping, usage);
    }

    // Handles one statement per call: final_product sets E and F, out.a sets G, and out.rgb sets A
    // to D. Their order in the script is free.
    void Final()
    {
        if (Accept("final_product"))
        {
            Expect("=");
            FinalInput(GL_VARIABLE_E_NV, false);
            Expect("*");
            FinalInput(GL_VARIABLE_F_NV, false);
            Expect(";");
            return;
        }
        Expect("out");
        Expect(".");
        if (Accept("a"))
        {
            Expect("=");
            FinalInput(GL_VARIABLE_G_NV, true);
            Expect(";");
            return;
        }
        Expect("rgb");
        Expect("=");
        Expect("lerp");
        Expect("(");
        FinalInput(GL_VARIABLE_A_NV, false);
        Expect(",");
        FinalInput(GL_VARIABLE_B_NV, false);
        Expect(",");
        FinalInput(GL_VARIABLE_C_NV, false);
        Expect(")");
        // Without "+ ..." D is set to zero explicitly, so that an old D does not add to the
        // colour.
        if (Accept("+"))
            FinalInput(GL_VARIABLE_D_NV, false);
        else
            mGL.FinalCombinerInputNV(GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
        Expect(";");
    }
};

// ---------------------------------------------------------------- TS1.0

const struct
{
    const char* mpName;
    GLenum      mnOperation;
    // The operation takes the result of an earlier unit, named as tex0 to tex3 in the parentheses.
    // For the others the parentheses must be empty.
    bool        mbInput;
} gOperations[] = {
    { "nop", GL_NONE, false },
    { "texture_1d", GL_TEXTURE_1D, false },
    { "texture_2d", GL_TEXTURE_2D, false },
    { "texture_rectangle", GL_TEXTURE_RECTANGLE_NV, false },
    { "texture_cube_map", GL_TEXTURE_CUBE_MAP_ARB, false },
    { "pass_through", GL_PASS_THROUGH_NV, false },
    { "dot_product_2d_1of2", GL_DOT_PRODUCT_NV, true },
    { "dot_product_2d_2of2", GL_DOT_PRODUCT_TEXTURE_2D_NV, true },
    { "dot_product_3d_1of3", GL_DOT_PRODUCT_NV, true },
    { "dot_product_3d_2of3", GL_DOT_PRODUCT_NV, true },
    { "dot_product_3d_3of3", GL_DOT_PRODUCT_TEXTURE_3D_NV, true },
    { "dot_product_cube_map_1of3", GL_DOT_PRODUCT_NV, true },
    { "dot_product_cube_map_2of3", GL_DOT_PRODUCT_NV, true },
    { "dot_product_cube_map_3of3", GL_DOT_PRODUCT_TEXTURE_CUBE_MAP_NV, true },
    { "dependent_ar", GL_DEPENDENT_AR_TEXTURE_2D_NV, true },
    { "dependent_gb", GL_DEPENDENT_GB_TEXTURE_2D_NV, true },
};

class CTSParser : public CParser
{
public:
    CTSParser(const char* text, const SNVParseGL& gl) : CParser(text), mGL(gl) {}

    // Gives each statement the next texture unit, from 0 up to 3, and sends it as soon as it is
    // parsed. An empty script makes no calls and is no error.
    void mfRun()
    {
        int unit = 0;
        while (Peek().mnKind != T_END)
        {
            if (unit == 4)
                Fail("more than 4 texture units");
            if (Peek().mnKind != T_NAME)
                Fail("expected an operation" + Found());
            std::string name = Next().mText;
            const auto* op = &gOperations[0];
            bool found = false;
            for (const auto& o : gOperations)
                if (name == o.mpName)
                {
                    op = &o;
                    found = true;
                }
            if (!found)
            {
                // Steps back onto the bad name so that Fail() reports its line, even if the next
                // token stands on a later one.
                mnAt--;
                Fail("unknown operation '" + name + "'");
            }
            Expect("(");
            int input = -1;
            if (op->mbInput)
            {
                const SToken& t = Peek();
                if (t.mnKind != T_NAME || t.mText.size() != 4 || t.mText.compare(0, 3, "tex") != 0 ||
                    t.mText[3] < '0' || t.mText[3] > '3')
                    Fail("expected tex0 to tex3" + Found());
                input = t.mText[3] - '0';
                // A unit can read only those before it: unit 2 accepts tex0 and tex1, and unit 0
                // accepts none.
                if (input >= unit)
                    Fail(t.mText + " is not an earlier unit");
                Next();
            }
            Expect(")");
            Expect(";");
            // The calls below act on the active unit, so this must come first. It stays selected
            // after the parse.
            mGL.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
            mGL.TexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, (GLint)op->mnOperation);
            if (input >= 0)
                mGL.TexEnvi(GL_TEXTURE_SHADER_NV, GL_PREVIOUS_TEXTURE_INPUT_NV, (GLint)(GL_TEXTURE0_ARB + input));
            unit++;
        }
    }

private:
    const SNVParseGL& mGL;
};

// Turns a failure into one entry of the error list; text that does not fit is cut off.
void Report(const SFail& f)
{
    char text[160];
    snprintf(text, sizeof text, "error on line %d: %s", f.mnLine, f.mText.c_str());
    nvAddError(text);
}

} // namespace

// Null counts as an empty script, which fails here for lack of a stage. Scanning happens in the
// parser's constructor, so the parser is built inside the try block. Errors are added to the list
// without clearing it, so a caller who wants only the new ones clears it first.
void nvParseRC(const char* text, const SNVParseGL& gl)
{
    try
    {
        CRCParser(text ? text : "", gl).mfRun();
    }
    catch (const SFail& f)
    {
        Report(f);
    }
}

// Works like nvParseRC, except that an empty or null script is accepted and changes nothing.
void nvParseTS(const char* text, const SNVParseGL& gl)
{
    try
    {
        CTSParser(text ? text : "", gl).mfRun();
    }
    catch (const SFail& f)
    {
        Report(f);
    }
}
